// The keys of the list pages, pressed in the real window: Ctrl+F, Ctrl+N,
// Enter, Delete, F5 and Esc on every page, what they leave to text fields,
// and Enter in a payment's entry row.
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/temp_root.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/debts_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/client_data_tab.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/project_delete_dialog.h"
#include "ui/panels/project_detail.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/widgets/amount_field.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

enum Page { Projects = 0, Clients = 1, Actors = 2, Debts = 3 };

const QString kClient = QStringLiteral("Альфа Медіа");
const QString kProject = QStringLiteral("Озвучення ролика");
const QString kActor = QStringLiteral("Борис Левченко");

// Types text key by key, letters outside ASCII included.
void type_text(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// What a key is expected to do on a page.
enum class Outcome { Acts, Nothing };

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestPageKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        MessageBox::set_test_mode(true);
    }

    void init()
    {
        studio_ = std::make_unique<TempStudio>();
        repo_ = std::make_unique<Repo>(*studio_->conn);
        client_id_ = client(*repo_, {.company = kClient, .email = QStringLiteral("office@alfa.example")});
        project_id_ = project(*repo_, client_id_, {.title = kProject, .date = QStringLiteral("2024-03-01"), .amount = 1500});
        actor_id_ = actor(*repo_, kActor);
        MessageBox::reset();
        ProjectDeleteDialog::reset();
        window_ = std::make_unique<MainWindow>(studio_->conn, studio_->paths);
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    void cleanup()
    {
        window_.reset();
        repo_.reset();
        studio_.reset();
        MessageBox::reset();
        ProjectDeleteDialog::reset();
    }

    // Every key on every page, as the user presses it with the focus on the
    // page's list (Esc: in a field of the open panel).
    void keys_on_every_page_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Outcome>("outcome");
        const struct {
            int page;
            const char* name;
            bool makes_records;
        } pages[] = {{Projects, "projects", true}, {Clients, "clients", true}, {Actors, "actors", true},
                     {Debts, "debts", false}};
        for (const auto& p : pages) {
            const Outcome records = p.makes_records ? Outcome::Acts : Outcome::Nothing;
            const auto row = [&](const char* key, Outcome outcome) {
                QTest::addRow("%s: %s", p.name, key) << p.page << QString::fromLatin1(key) << outcome;
            };
            row("Ctrl+F", records); // the debts page has no search field
            row("Ctrl+N", records);
            row("Enter", Outcome::Acts);
            row("Delete, yes", records);
            row("Delete, no", records);
            row("F5", Outcome::Acts);
            row("Esc", Outcome::Acts);
        }
    }

    void keys_on_every_page()
    {
        QFETCH(int, page);
        QFETCH(QString, key);
        QFETCH(Outcome, outcome);
        const bool acts = outcome == Outcome::Acts;
        show_page(page);
        QVERIFY(select_record(page));

        if (key == "Ctrl+F") {
            press(Qt::Key_F, Qt::ControlModifier);
            if (acts)
                QTRY_VERIFY(search_of(page)->hasFocus());
            else
                QVERIFY(list_of(page)->hasFocus());
            QVERIFY(!panel_open());
        } else if (key == "Ctrl+N") {
            press(Qt::Key_N, Qt::ControlModifier);
            if (acts) {
                QVERIFY(panel_open());
                QCOMPARE(panel_kind(), page);
                QVERIFY(panel_is_new());
            } else {
                QVERIFY(!panel_open());
            }
        } else if (key == "Enter") {
            press(Qt::Key_Return);
            QVERIFY(panel_open());
            // The debts page opens the client of its row.
            QCOMPARE(panel_kind(), page == Debts ? int(Clients) : page);
            QVERIFY(!panel_is_new());
            QCOMPARE(panel_name(), page == Projects ? kProject : page == Actors ? kActor : kClient);
        } else if (key.startsWith("Delete")) {
            const bool yes = key.endsWith("yes");
            // What the record's own delete button asks, answered no.
            QList<MessageBox::Shown> button_asks;
            if (acts) {
                press(Qt::Key_Return);
                QAbstractButton* button = delete_button();
                QVERIFY(button);
                answer_delete(page, false);
                button->click();
                QVERIFY(record_exists(page));
                button_asks = MessageBox::shown();
                MessageBox::clear_shown();
                ProjectDeleteDialog::reset();
                window_->close_right_panel();
                QVERIFY(select_record(page));
            }
            answer_delete(page, yes);
            press(Qt::Key_Delete);
            if (!acts) {
                QVERIFY(MessageBox::shown().isEmpty());
                QCOMPARE(ProjectDeleteDialog::asked_count(), 0);
                QVERIFY(record_exists(Projects) && record_exists(Clients) && record_exists(Actors));
                return;
            }
            // Asked as the record's delete button asks.
            if (page == Projects) {
                QCOMPARE(ProjectDeleteDialog::asked_count(), 1);
            } else {
                QCOMPARE(MessageBox::shown().size(), 1);
                QCOMPARE(MessageBox::shown().first().text, button_asks.value(0).text);
                QCOMPARE(MessageBox::shown().first().title, button_asks.value(0).title);
                const MessageBox::Shown& box = MessageBox::shown().first();
                QCOMPARE(box.kind, page == Clients ? QString("choose") : QString("question"));
                QCOMPARE(box.title, page == Clients ? QString("Підтвердження видалення") : QString("Видалити"));
                if (page == Actors)
                    QCOMPARE(box.text, QString("Видалити підрядника?"));
                else
                    QCOMPARE(box.buttons, QStringList({"Так", "Ні"}));
            }
            QCOMPARE(record_exists(page), !yes);
            QTRY_COMPARE(row_of(page) >= 0, !yes);
            // The next key acts on the list again.
            QVERIFY(list_of(page)->hasFocus());
        } else if (key == "F5") {
            // Written behind the page's back: F5 reads it.
            const qint64 other = client(*repo_, {.company = QStringLiteral("Бета Студія")});
            project(*repo_, other, {.title = QStringLiteral("Дубляж"), .amount = 900});
            actor(*repo_, QStringLiteral("Віра Коваль"));
            QCOMPARE(row_count(page), 1);
            press(Qt::Key_F5);
            QTRY_COMPARE(row_count(page), 2);
        } else if (key == "Esc") {
            press(Qt::Key_Return);
            QVERIFY(panel_open());
            // The cursor in a field of the panel, as after typing there.
            QLineEdit* field = window_->current_panel()->findChild<QLineEdit*>();
            QVERIFY(field);
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            press(Qt::Key_Escape);
            QVERIFY(!panel_open());
            QVERIFY(!window_->current_panel());
        } else {
            QFAIL(qPrintable("no such key in the table: " + key));
        }
    }

    // Esc asks the panel as any closing does: a new client or actor with
    // input but no name refuses, says why, and stays.
    void escape_keeps_a_panel_that_refuses_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("new client") << int(Clients);
        QTest::newRow("new actor") << int(Actors);
    }

    void escape_keeps_a_panel_that_refuses()
    {
        QFETCH(int, page);
        show_page(page);
        press(Qt::Key_N, Qt::ControlModifier);
        QWidget* panel = window_->current_panel();
        QVERIFY(panel && panel_is_new());
        QLineEdit* other_field = nullptr;
        if (auto* c = qobject_cast<ClientDetail*>(panel))
            other_field = c->data_tab->person_edit;
        else
            other_field = panel->findChild<QLineEdit*>("VoiceActorPhone");
        if (!other_field) // the actor's phone: the first field that is not the name
            for (QLineEdit* edit : panel->findChildren<QLineEdit*>())
                if (edit != static_cast<VoiceActorDetail*>(panel)->name_edit && edit->isVisible()) {
                    other_field = edit;
                    break;
                }
        QVERIFY(other_field);
        other_field->setFocus();
        QTest::keyClicks(other_field, "0671234567");
        MessageBox::clear_shown();
        press(Qt::Key_Escape);
        QVERIFY(panel_open());
        QCOMPARE(window_->current_panel(), panel);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().kind, QString("warning"));
        // Once the name is there, Esc closes it.
        MessageBox::clear_shown();
        QLineEdit* name = page == Clients ? static_cast<ClientDetail*>(panel)->data_tab->company_edit
                                          : static_cast<VoiceActorDetail*>(panel)->name_edit;
        name->setFocus();
        type_text(name, QStringLiteral("Гамма"));
        press(Qt::Key_Escape);
        QVERIFY(!panel_open());
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // Delete and Enter in a text field keep their meaning: a character goes,
    // nothing is asked, no row opens.
    void text_fields_keep_delete_and_enter()
    {
        show_page(Clients);
        QVERIFY(select_record(Clients));
        press(Qt::Key_Return);
        auto* panel = qobject_cast<ClientDetail*>(window_->current_panel());
        QVERIFY(panel);
        panel->tabs->setCurrentWidget(panel->data_tab);
        QLineEdit* company = panel->data_tab->company_edit;
        company->setFocus();
        QTRY_VERIFY(company->hasFocus());
        company->setCursorPosition(0);
        press(Qt::Key_Delete);
        QCOMPARE(company->text(), kClient.mid(1));
        press(Qt::Key_Return);
        QCOMPARE(window_->current_panel(), static_cast<QWidget*>(panel));
        QVERIFY(MessageBox::shown().isEmpty());
        QVERIFY(record_exists(Clients));

        // The page's own search field: Delete edits it, Enter opens nothing.
        window_->close_right_panel();
        QVERIFY(!panel_open());
        QLineEdit* search = search_of(Clients);
        search->setFocus();
        type_text(search, QStringLiteral("Альфа"));
        search->setCursorPosition(0);
        press(Qt::Key_Delete);
        QCOMPARE(search->text(), QString("льфа"));
        press(Qt::Key_Return);
        QVERIFY(!panel_open());
        QVERIFY(MessageBox::shown().isEmpty());
        QVERIFY(record_exists(Clients));
    }

    // After a deletion the row that took its place is the current one:
    // Delete again asks about that record.
    void delete_moves_on_to_the_next_row_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("projects") << int(Projects);
        QTest::newRow("clients") << int(Clients);
    }

    void delete_moves_on_to_the_next_row()
    {
        QFETCH(int, page);
        // Names after the first record's in the list's order: for projects,
        // older dates under it in the same group.
        const qint64 second = client(*repo_, {.company = QStringLiteral("Бета")});
        const qint64 second_project = project(*repo_, second, {.title = QStringLiteral("Дубляж"), .date = QStringLiteral("2023-05-01"), .amount = 10});
        client(*repo_, {.company = QStringLiteral("Гамма")});
        show_page(page);
        page_keys(page)->refresh_page();
        QVERIFY(select_record(page));
        const int row = row_of(page);
        answer_delete(page, true);
        press(Qt::Key_Delete);
        QVERIFY(!record_exists(page));
        QAbstractItemView* list = list_of(page);
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(list->currentIndex().row(), row);
        // The one under it moved up into its place.
        if (page == Projects)
            QCOMPARE(list->currentIndex().data(Qt::UserRole).toLongLong(), second_project);
        else
            QCOMPARE(window_->clients_page->table->verticalHeaderItem(row)->text().toLongLong(), second);
        // Answered no: it stays, and the list keeps the focus.
        answer_delete(page, false);
        press(Qt::Key_Delete);
        QVERIFY(page == Projects ? repo_->get_project(second_project).has_value() : row_count(page) == 2);
        QTRY_VERIFY(list->hasFocus());
    }

    // Esc closes a pop-up of the panel first, then the panel.
    void escape_closes_a_popup_first()
    {
        show_page(Projects);
        QVERIFY(select_record(Projects));
        press(Qt::Key_Return);
        auto* panel = qobject_cast<ProjectDetail*>(window_->current_panel());
        QVERIFY(panel);
        panel->client_combo->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(QApplication::activePopupWidget());
        press(Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY(panel_open());
        press(Qt::Key_Escape);
        QVERIFY(!panel_open());
    }

    // Delete while the shown panel refuses to go: the refusal stays, nothing
    // is asked about the row, nothing is deleted.
    void delete_waits_for_a_panel_that_refuses()
    {
        show_page(Clients);
        press(Qt::Key_N, Qt::ControlModifier);
        auto* panel = qobject_cast<ClientDetail*>(window_->current_panel());
        QVERIFY(panel);
        type_text(panel->data_tab->person_edit, QStringLiteral("Ірина"));
        QVERIFY(select_record(Clients));
        MessageBox::set_next_choice(0);
        press(Qt::Key_Delete);
        QCOMPARE(window_->current_panel(), static_cast<QWidget*>(panel));
        QVERIFY(record_exists(Clients));
        for (const MessageBox::Shown& box : MessageBox::shown())
            QVERIFY2(box.kind != "choose", qPrintable(box.text));
    }

    // Enter in the amount (or comment) of a payment's entry row adds the
    // payment, as the entry row's button does; Enter on a zero amount says
    // what the button says.
    void enter_adds_a_payment_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("field");
        QTest::newRow("client, amount") << int(Clients) << "payment_amount";
        QTest::newRow("client, comment") << int(Clients) << "payment_comment";
        QTest::newRow("actor, amount") << int(Actors) << "payment_amount";
    }

    void enter_adds_a_payment()
    {
        QFETCH(int, page);
        QFETCH(QString, field);
        show_page(page);
        QVERIFY(select_record(page));
        press(Qt::Key_Return);
        QWidget* panel = window_->current_panel();
        QVERIFY(panel);
        auto* amount = panel->findChild<AmountField*>("payment_amount");
        QVERIFY(amount);
        auto* tabs = panel->findChild<QTabWidget*>();
        QVERIFY(tabs);
        tabs->setCurrentWidget(amount->parentWidget());
        const auto payments = [&] {
            return page == Clients ? repo_->list_client_payments(client_id_).size()
                                   : repo_->list_voice_actor_payments(actor_id_).size();
        };
        QCOMPARE(payments(), 0);

        // Nothing typed yet: the button's own refusal.
        amount->setFocus();
        QTRY_VERIFY(amount->hasFocus());
        press(Qt::Key_Return);
        QCOMPARE(payments(), 0);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().text, QString("Вкажіть суму оплати більше нуля."));

        QTest::keyClicks(amount, "1250,50");
        if (field == "payment_comment") {
            auto* comment = panel->findChild<QLineEdit*>("payment_comment");
            QVERIFY(comment);
            comment->setFocus();
            type_text(comment, QStringLiteral("аванс"));
        }
        press(Qt::Key_Return);
        QCOMPARE(payments(), 1);
        const Row paid = page == Clients ? repo_->list_client_payments(client_id_).first()
                                         : repo_->list_voice_actor_payments(actor_id_).first();
        QCOMPARE(paid.value("amount").toDouble(), 1250.50);
        if (field == "payment_comment")
            QCOMPARE(paid.text("comment"), QString("аванс"));
        // The entry row is ready for the next payment.
        QCOMPARE(amount->amount(), 0.0);
        // The list of the panel shows it.
        auto* table = panel->findChild<QTableWidget*>("payments_table");
        QVERIFY(table);
        QTRY_COMPARE(table->rowCount(), 1);
    }

private:
    QWidget* page_widget(int page) const
    {
        switch (page) {
        case Projects:
            return window_->projects_page;
        case Clients:
            return window_->clients_page;
        case Actors:
            return window_->actors_page;
        default:
            return window_->debts_page;
        }
    }

    QAbstractItemView* list_of(int page) const
    {
        switch (page) {
        case Projects:
            return window_->projects_page->table;
        case Clients:
            return window_->clients_page->table;
        case Actors:
            return window_->actors_page->table;
        default:
            return window_->debts_page->clients_table;
        }
    }

    QLineEdit* search_of(int page) const { return page_widget(page)->findChild<QLineEdit*>("PageSearch"); }

    void show_page(int page)
    {
        window_->_switch_page(page);
        QTRY_VERIFY(page_widget(page)->isVisible());
        QTRY_VERIFY(row_count(page) > 0);
    }

    bool panel_open() const { return window_->findChild<QFrame*>("RightPanel")->isVisible(); }

    // The row of the page's record (the client's on the debts page), or -1.
    int row_of(int page) const
    {
        QAbstractItemModel* model = list_of(page)->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            switch (page) {
            case Projects:
                if (!window_->projects_page->model->is_group(r) && model->index(r, 0).data(Qt::UserRole).toLongLong() == project_id_)
                    return r;
                break;
            case Clients: {
                const QTableWidgetItem* item = window_->clients_page->table->verticalHeaderItem(r);
                if (item && item->text().toLongLong() == client_id_)
                    return r;
                break;
            }
            case Actors:
                if (model->index(r, 0).data(Qt::UserRole).toLongLong() == actor_id_)
                    return r;
                break;
            default:
                if (model->index(r, DebtsPage::NAME_COLUMN).data(DebtsPage::ROLE_ID).toLongLong() == client_id_
                    && model->index(r, DebtsPage::NAME_COLUMN).data(DebtsPage::ROLE_INDEX).toInt() >= 0)
                    return r;
            }
        }
        return -1;
    }

    // The records a page lists (group and total lines left out).
    int row_count(int page) const
    {
        QAbstractItemModel* model = list_of(page)->model();
        int count = 0;
        for (int r = 0; r < model->rowCount(); ++r) {
            if (page == Projects && window_->projects_page->model->is_group(r))
                continue;
            if (page == Debts && model->index(r, DebtsPage::NAME_COLUMN).data(DebtsPage::ROLE_INDEX).toInt() < 0)
                continue;
            ++count;
        }
        return count;
    }

    // The page's record as the current row of its focused list.
    bool select_record(int page)
    {
        QAbstractItemView* list = list_of(page);
        const int row = row_of(page);
        if (row < 0)
            return false;
        list->setFocus();
        list->setCurrentIndex(list->model()->index(row, page == Projects ? int(ProjectsPage::COL_TITLE) : 0));
        return QTest::qWaitFor([list] { return list->hasFocus(); });
    }

    PageKeys* page_keys(int page) const { return dynamic_cast<PageKeys*>(page_widget(page)); }

    // A key as the user presses it: to an open pop-up, else to the widget
    // with the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::activePopupWidget();
        if (!target)
            target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window_.get(), key, modifiers);
    }

    // The kind of the panel shown, as the page that makes it.
    int panel_kind() const
    {
        QWidget* panel = window_->current_panel();
        if (qobject_cast<ProjectDetail*>(panel))
            return Projects;
        if (qobject_cast<ClientDetail*>(panel))
            return Clients;
        if (qobject_cast<VoiceActorDetail*>(panel))
            return Actors;
        return -1;
    }

    QString panel_name() const
    {
        QWidget* panel = window_->current_panel();
        if (auto* p = qobject_cast<ProjectDetail*>(panel))
            return p->title_edit->text();
        if (auto* c = qobject_cast<ClientDetail*>(panel))
            return c->data_tab->company_edit->text();
        if (auto* a = qobject_cast<VoiceActorDetail*>(panel))
            return a->name_edit->text();
        return {};
    }

    // The delete button of the panel shown.
    QAbstractButton* delete_button() const
    {
        QWidget* panel = window_->current_panel();
        if (auto* p = qobject_cast<ProjectDetail*>(panel))
            return p->findChild<QPushButton*>("DeleteProjectButton");
        if (auto* c = qobject_cast<ClientDetail*>(panel))
            return c->data_tab->btn_delete_client;
        for (QPushButton* button : panel ? panel->findChildren<QPushButton*>("Danger") : QList<QPushButton*>())
            if (button->text() == QStringLiteral("Видалити підрядника"))
                return button;
        return nullptr;
    }

    bool panel_is_new() const { return panel_kind() >= 0 && panel_name().isEmpty(); }

    void answer_delete(int page, bool yes)
    {
        if (page == Projects)
            ProjectDeleteDialog::set_next_choice(yes ? ProjectDeleteDialog::Choice::KeepFiles
                                                     : ProjectDeleteDialog::Choice::Cancel);
        else if (page == Clients)
            MessageBox::set_next_choice(yes ? 0 : 1);
        else if (page == Actors)
            MessageBox::set_next_answer(yes ? QMessageBox::Yes : QMessageBox::No);
    }

    bool record_exists(int page) const
    {
        if (page == Projects)
            return repo_->get_project(project_id_).has_value();
        const Rows rows = page == Clients ? repo_->list_clients(QString(), false) : repo_->list_voice_actors(true);
        const qint64 id = page == Clients ? client_id_ : actor_id_;
        for (const Row& row : rows)
            if (row.integer("id") == id)
                return true;
        return false;
    }

    QTemporaryDir runtime_;
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    std::unique_ptr<MainWindow> window_;
    qint64 client_id_ = 0;
    qint64 project_id_ = 0;
    qint64 actor_id_ = 0;
};

QTEST_MAIN(TestPageKeys)
#include "test_page_keys.moc"

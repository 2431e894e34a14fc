// A studio's day through the real window: settings, a client with a contract,
// two voice actors, three projects, payments, documents sent by e-mail, a
// changed invoice template, an actor's report, a backup restored, and the
// archive written on close. Everything is driven the way a person would:
// clicks on buttons found by their text or tooltip, typing, and dialogs
// answered by filling their fields and pressing their buttons.
//
// Screenshots of the main screens are written to the folder named by
// KELVO_STUDIO_DAY_SHOTS, else to the test's temporary folder.
#include "core/backup_service.h"
#include "core/db.h"
#include "core/repository.h"
#include "support/smtp_fixture.h"
#include "support/temp_root.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/document_create_dialog.h"
#include "ui/dialogs/email_send_dialog.h"
#include "ui/dialogs/report_dialog.h"
#include "ui/dialogs/studio_settings_dialog.h"
#include "ui/dialogs/table_insert_dialog.h"
#include "ui/dialogs/template_editor_dialog.h"
#include "ui/file_chooser.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/actor_row.h"
#include "ui/panels/client_data_tab.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/client_documents_tab.h"
#include "ui/panels/client_projects_tab.h"
#include "ui/panels/project_detail.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/panels/voice_actor_projects_tab.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/payments_tab.h"
#include "ui/widgets/report_history_tab.h"
#include "ui/widgets/searchable_combo_box.h"
#include "ui/widgets/shortcode_text_edit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QToolButton>
#include <QtTest>

#include <deque>
#include <functional>

namespace {

// ---------------------------------------------------------------- a person's hands

// The visible button under `root` whose text or tooltip is `label`.
QAbstractButton* button(QWidget* root, const QString& label)
{
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (b->isVisibleTo(root) && (b->text() == label || b->toolTip() == label))
            return b;
    }
    return nullptr;
}

bool click(QWidget* root, const QString& label)
{
    QAbstractButton* b = button(root, label);
    if (!b || !b->isEnabled())
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

// Types characters one by one, as a keyboard in any layout would.
void type_text(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(widget, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Clicks into a field, selects what it holds and types over it.
void type_over(QWidget* field, const QString& text)
{
    field->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->selectAll();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) {
        spin->selectAll();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        plain->selectAll();
    }
    QWidget* target = field;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
        target = spin->findChild<QLineEdit*>();
    type_text(target, text);
}

void choose_tab(QTabWidget* tabs, const QString& title)
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title) {
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no tab ") + title));
}

void click_cell(QAbstractItemView* view, const QModelIndex& index)
{
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Clicks the painted action button of a cell found by its tooltip.
bool click_action(QAbstractItemView* view, ActionCellDelegate* delegate, const QModelIndex& index,
                  const QString& tooltip)
{
    const QVariantList buttons = index.data(ActionCellDelegate::ROLE_BUTTONS).toList();
    int at = -1;
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons[i].toMap().value(QStringLiteral("tooltip")).toString() == tooltip)
            at = i;
    }
    if (at < 0)
        return false;
    view->scrollTo(index);
    QCoreApplication::processEvents();
    const QRect rect = delegate->button_rect(view->visualRect(index), int(buttons.size()), at);
    QTest::mouseMove(view->viewport(), rect.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

// Types into a searchable box and takes the first entry the pop-up offers.
void pick_in_popup(SearchableComboBox* combo, const QString& query)
{
    combo->setFocus();
    combo->lineEdit()->selectAll();
    type_text(combo->lineEdit(), query);
    QTRY_VERIFY(combo->search_popup_visible());
    QAbstractItemView* popup = combo->search_completer()->popup();
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
}

int row_of(const QTableWidget* table, int column, const QString& text)
{
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, column) && table->item(r, column)->text() == text)
            return r;
    }
    return -1;
}

QString pdf_text(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(20000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One blank out of a PDF's text: runs of spaces and line breaks become one.
QString squeezed(const QString& text) { return text.simplified(); }

bool has_box(const QString& kind, const QString& title)
{
    for (const MessageBox::Shown& s : MessageBox::shown()) {
        if (s.kind == kind && s.title == title)
            return true;
    }
    return false;
}

QString boxes_text()
{
    QStringList lines;
    for (const MessageBox::Shown& s : MessageBox::shown())
        lines << s.kind + QStringLiteral(": ") + s.title + QStringLiteral(" / ") + s.text;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestStudioDay : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempStudio> studio;
    std::unique_ptr<Repo> repo;
    std::unique_ptr<MainWindow> window;
    SmtpTestServer smtp;
    QString shots_dir;
    QTemporaryDir files;
    QElapsedTimer clock;
    // The dialogs the person will meet next, answered in this order.
    std::deque<std::function<int(QDialog&)>> dialogs;
    int dialogs_met = 0;

    qint64 client_id = 0;
    qint64 actor_a = 0;
    qint64 actor_b = 0;
    QList<qint64> projects;  // two in UAH, then the USD one
    QString first_invoice_pdf;

    // The person will meet this dialog next and answer it like this.
    void expect_dialog(std::function<int(QDialog&)> answer) { dialogs.push_back(std::move(answer)); }

    void shot(QWidget* widget, const QString& name)
    {
        QCoreApplication::processEvents();
        const QString path = QDir(shots_dir).filePath(name + QStringLiteral(".png"));
        QVERIFY2(widget->grab().save(path), qPrintable(path));
    }

    // A dialog shown on the screen as it would be, so that it can be looked at.
    void show_dialog(QDialog& dialog)
    {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }

    QLabel* right_title() { return window->right_title; }
    template <class T> T* panel() { return qobject_cast<T*>(window->current_panel()); }

    void go_to(const QString& page)
    {
        QVERIFY2(click(window.get(), page), qPrintable(page));
    }

private slots:
    void initTestCase();
    void first_start_settings();
    void client_with_contract();
    void two_voice_actors();
    void three_projects();
    void client_payments();
    void invoice_act_and_email();
    void changed_invoice_template();
    void actor_payments_and_report();
    void backup_change_restore();
    void closing_writes_the_archive();
    void cleanupTestCase();
};

void TestStudioDay::initTestCase()
{
    clock.start();
    QVERIFY(files.isValid());
    shots_dir = qEnvironmentVariable("KELVO_STUDIO_DAY_SHOTS");
    if (shots_dir.isEmpty())
        shots_dir = files.filePath(QStringLiteral("shots"));
    QVERIFY(QDir().mkpath(shots_dir));

    MessageBox::set_test_mode(true);
    Desktop::set_test_mode(true);
    FileChooser::set_test_mode(true);
    Desktop::set_dialog_handler([this](QDialog& dialog) {
        ++dialogs_met;
        if (dialogs.empty()) {
            qWarning("an unexpected dialog: %s", qPrintable(dialog.windowTitle()));
            return int(QDialog::Rejected);
        }
        auto answer = std::move(dialogs.front());
        dialogs.pop_front();
        const int result = answer(dialog);
        dialog.hide();
        return result;
    });

    QString error;
    QVERIFY2(smtp.start({}, &error), qPrintable(error));

    studio = std::make_unique<TempStudio>();
    repo = std::make_unique<Repo>(*studio->conn);
    window = std::make_unique<MainWindow>(studio->conn, studio->paths);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

// 1. First start on an empty studio: the studio's own settings, and a test
// letter that reaches the mail server.
void TestStudioDay::first_start_settings()
{
    QCOMPARE(window->header_title->text(), QStringLiteral("Kelvo Studio Manager"));
    QCOMPARE(window->projects_page->model->rowCount(), 0);
    shot(window.get(), QStringLiteral("01-empty-studio"));

    bool letter_seen = false;
    expect_dialog([&](QDialog& d) {
        auto* dialog = qobject_cast<StudioSettingsDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        show_dialog(*dialog);
        choose_tab(dialog->tabs, QStringLiteral("Лого та назва"));
        type_over(dialog->title_edit, QStringLiteral("Студія Кельво"));
        choose_tab(dialog->tabs, QStringLiteral("Реквізити"));
        type_over(dialog->requisites_edit, QStringLiteral("ФОП Кельво О. І.\nIBAN UA213223130000026007233566001"));
        choose_tab(dialog->tabs, QStringLiteral("SMTP / Email"));
        type_over(dialog->smtp_host_edit, QStringLiteral("127.0.0.1"));
        type_over(dialog->smtp_port_edit, QString::number(smtp.port()));
        type_over(dialog->smtp_sender_name_edit, QStringLiteral("Студія Кельво"));
        type_over(dialog->smtp_sender_email_edit, QStringLiteral("office@kelvo.example"));
        shot(dialog, QStringLiteral("02-settings-smtp"));
        click(dialog, QStringLiteral("Надіслати тестовий лист"));
        letter_seen = has_box(QStringLiteral("information"), QStringLiteral("Тестовий лист"));
        click(dialog, QStringLiteral("Зберегти"));
        return dialog->result();
    });
    QVERIFY(click(window.get(), QStringLiteral("Налаштування")));
    QCOMPARE(dialogs_met, 1);
    QVERIFY2(letter_seen, qPrintable(boxes_text()));
    const QList<QJsonObject> received = smtp.messages();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0].value("subject").toString(), QStringLiteral("Тестовий лист"));
    QCOMPARE(received[0].value("from_address").toString(), QStringLiteral("office@kelvo.example"));

    // What the user sees: the studio's title in the header and the window's title.
    QCOMPARE(window->header_title->text(), QStringLiteral("Студія Кельво"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Студія Кельво"));
    QCOMPARE(repo->get_studio_profile().text("supplier_requisites_text"),
             QStringLiteral("ФОП Кельво О. І.\nIBAN UA213223130000026007233566001"));
    QCOMPARE(repo->get_email_settings().value("smtp_port"), QString::number(smtp.port()));
}

// 2. A client with company, contact person, e-mail and requisites, and the
// contract attached.
void TestStudioDay::client_with_contract()
{
    go_to(QStringLiteral("Замовники"));
    QCOMPARE(window->pages->currentWidget(), static_cast<QWidget*>(window->clients_page));
    QVERIFY(click(window->clients_page, QStringLiteral("Додати замовника")));
    auto* detail = panel<ClientDetail>();
    QVERIFY(detail);
    ClientDataTab* data = detail->data_tab;
    QCOMPARE(detail->tabs->currentWidget(), static_cast<QWidget*>(data));
    type_over(data->company_edit, QStringLiteral("ТОВ Медіа Хвиля"));
    type_over(data->person_edit, QStringLiteral("Ірина Коваль"));
    type_over(data->email_edit, QStringLiteral("iryna@media-hvylia.example"));
    type_over(data->requisites_edit, QStringLiteral("ТОВ «Медіа Хвиля»\nЄДРПОУ 12345678"));
    // The typed client is written shortly after the typing stops and shows in the list.
    QTRY_VERIFY(detail->client_id.has_value());
    client_id = *detail->client_id;
    QTRY_VERIFY(row_of(window->clients_page->table, 0, QStringLiteral("ТОВ Медіа Хвиля")) >= 0);
    const Row stored = repo->get_client(client_id);
    QCOMPARE(stored.text("responsible_person_name"), QStringLiteral("Ірина Коваль"));
    QCOMPARE(stored.text("email"), QStringLiteral("iryna@media-hvylia.example"));
    QCOMPARE(stored.text("requisites_text"), QStringLiteral("ТОВ «Медіа Хвиля»\nЄДРПОУ 12345678"));

    const QString contract = files.filePath(QStringLiteral("Договір 17.pdf"));
    write_file_bytes(contract, QByteArray("%PDF-1.4\n% a signed contract\n"));
    FileChooser::set_next_path(contract);
    QVERIFY(click(data, QStringLiteral("Додати договір")));
    QCOMPARE(data->btn_contract->text(), QStringLiteral("Видалити договір"));
    QVERIFY(data->btn_open_contract->isEnabled());
    QVERIFY(click(data, QStringLiteral("Відкрити договір")));
    QCOMPARE(Desktop::opened_files().size(), 1);
    QCOMPARE(read_file_bytes(Desktop::opened_files().last()), read_file_bytes(contract));
    shot(window.get(), QStringLiteral("03-client"));
}

// 3. Two voice actors.
void TestStudioDay::two_voice_actors()
{
    go_to(QStringLiteral("Підрядники"));
    const QStringList names = {QStringLiteral("Олена Дорош"), QStringLiteral("Богдан Ярош")};
    for (const QString& name : names) {
        QVERIFY(click(window->actors_page, QStringLiteral("Додати підрядника")));
        auto* detail = panel<VoiceActorDetail>();
        QVERIFY(detail);
        type_over(detail->name_edit, name);
        type_over(detail->email_edit, name == names[0] ? QStringLiteral("olena@voices.example")
                                                       : QStringLiteral("bohdan@voices.example"));
        QTRY_VERIFY(detail->voice_actor_id.has_value());
        (name == names[0] ? actor_a : actor_b) = *detail->voice_actor_id;
        QTRY_VERIFY(row_of(window->actors_page->table, 0, name) >= 0);
    }
    QCOMPARE(window->actors_page->table->rowCount(), 2);
    shot(window.get(), QStringLiteral("04-actors"));
}

// 4. Three projects of the client: two in UAH with both actors, one in USD.
void TestStudioDay::three_projects()
{
    go_to(QStringLiteral("Проєкти"));
    struct Plan {
        QString title;
        QString amount;
        QString currency;
        QString fee_a;
        QString fee_b;
    };
    const QList<Plan> plans = {
        {QStringLiteral("Рекламний ролик «Весна»"), QStringLiteral("10000"), QStringLiteral("UAH"),
         QStringLiteral("3000"), QStringLiteral("2000")},
        {QStringLiteral("Аудіокнига «Тиша»"), QStringLiteral("6000"), QStringLiteral("UAH"), QStringLiteral("1500"),
         QStringLiteral("1000")},
        {QStringLiteral("Трейлер для Європи"), QStringLiteral("500"), QStringLiteral("USD"), QString(), QString()},
    };
    for (const Plan& plan : plans) {
        QVERIFY(click(window->projects_page, QStringLiteral("Створити проєкт")));
        auto* detail = panel<ProjectDetail>();
        QVERIFY(detail);
        type_over(detail->title_edit, plan.title);
        pick_in_popup(detail->client_combo, QStringLiteral("хвиля"));
        QCOMPARE(detail->client_combo->currentData().toLongLong(), client_id);
        type_over(detail->amount_edit, plan.amount);
        if (plan.currency != QStringLiteral("UAH")) {
            const int index = detail->currency_combo->findData(plan.currency);
            QVERIFY(index >= 0);
            detail->currency_combo->setFocus();
            detail->currency_combo->setCurrentIndex(index);
        }
        if (!plan.fee_a.isEmpty()) {
            pick_in_popup(detail->_actor_rows[0]->actor_combo, QStringLiteral("олена"));
            type_over(detail->_actor_rows[0]->fee_edit, plan.fee_a);
            QCOMPARE(detail->_actor_rows.size(), 2);
            pick_in_popup(detail->_actor_rows[1]->actor_combo, QStringLiteral("богдан"));
            type_over(detail->_actor_rows[1]->fee_edit, plan.fee_b);
        }
        // The project is written shortly after the typing stops.
        QTRY_VERIFY(detail->_project.has_value());
        const qint64 id = detail->_project->integer("id");
        QTRY_COMPARE(repo->get_project(id)->real("total_amount"), plan.amount.toDouble());
        projects.append(id);
    }
    // Opening the list again writes what the last panel still held.
    go_to(QStringLiteral("Проєкти"));
    for (int i = 0; i < plans.size(); ++i) {
        const std::optional<Row> stored = repo->get_project(projects[i]);
        QVERIFY(stored);
        QCOMPARE(stored->text("title"), plans[i].title);
        QCOMPARE(stored->text("currency"), plans[i].currency);
        const QVariantList engagements = stored->value("actor_rows").toList();
        QCOMPARE(engagements.size(), plans[i].fee_a.isEmpty() ? 0 : 2);
        for (const QVariant& e : engagements) {
            const QVariantMap m = e.toMap();
            const bool is_a = m.value("voice_actor_id").toLongLong() == actor_a;
            QCOMPARE(m.value("fee").toDouble(), (is_a ? plans[i].fee_a : plans[i].fee_b).toDouble());
            QCOMPARE(m.value("fee_currency").toString(), QStringLiteral("UAH"));
        }
        // The list shows each one.
        QCOMPARE(window->projects_page->model
                     ->match(window->projects_page->model->index(0, ProjectsPage::COL_TITLE), Qt::DisplayRole,
                             plans[i].title, -1, Qt::MatchExactly)
                     .size(),
                 1);
    }
    shot(window.get(), QStringLiteral("05-projects"));
}
void TestStudioDay::client_payments() { QSKIP("later"); }
void TestStudioDay::invoice_act_and_email() { QSKIP("later"); }
void TestStudioDay::changed_invoice_template() { QSKIP("later"); }
void TestStudioDay::actor_payments_and_report() { QSKIP("later"); }
void TestStudioDay::backup_change_restore() { QSKIP("later"); }
void TestStudioDay::closing_writes_the_archive() { QSKIP("later"); }

void TestStudioDay::cleanupTestCase()
{
    window.reset();
    repo.reset();
    studio.reset();
    smtp.stop();
    Desktop::reset();
    Desktop::set_test_mode(false);
    FileChooser::reset();
    MessageBox::reset();
    qInfo("the walk took %lld ms", static_cast<long long>(clock.elapsed()));
}

QTEST_MAIN(TestStudioDay)
#include "test_studio_day.moc"

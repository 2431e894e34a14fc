// The journal on screen: each panel's history, the journal window, Ctrl+Z
// and the undo buttons, and the setting that trims the journal.
#include "core/store/journal.h"
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/temp_root.h"
#include "ui/dialogs/journal_dialog.h"
#include "ui/dialogs/studio_settings_dialog.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/client_data_tab.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/project_detail.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/history_tab.h"
#include "ui/widgets/journal_list.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// Read from the store on each call, not from a widget, so it tells what was really written while a
// panel may still show something else.
QString client_phone(Repo& repo, qint64 id) { return repo.get_client(id).text("phone"); }

// The result is dereferenced unchecked, so `id` must be that of a project that exists.
double project_price(Repo& repo, qint64 id) { return repo.get_project(id)->value("total_amount").toDouble(); }

// The words of every row a journal list shows, top to bottom.
QStringList shown_words(const JournalList* list)
{
    // The rows keep the order of the table, and the tests rely on index r here being the same
    // action as entries()[r].
    QStringList rows;
    for (int r = 0; r < list->table->rowCount(); ++r)
        rows << list->table->item(r, JournalList::COL_WHAT)->text();
    return rows;
}

// Clicks "Скасувати" of row `row` as a person would.
void click_undo(JournalList* list, int row)
{
    QTableWidget* table = list->table;
    // The undo button is found by asking the delegate for its rectangle inside the cell. The
    // scroll has to come first: visualRect() gives viewport coordinates for the current scroll
    // position, and a row out of view would put the click outside the viewport.
    const QModelIndex cell = table->model()->index(row, JournalList::COL_UNDO);
    table->scrollTo(cell);
    const QPoint at = list->delegate()->button_rect(table->visualRect(cell), 1, 0).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
}

// Makes the history tab current before returning it, so callers get it as a person would see it.
// Returns null both when no tab has this title and when the tab that has it is not a HistoryTab.
HistoryTab* show_history(QTabWidget* tabs)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("Історія")) {
            tabs->setCurrentIndex(i);
            return qobject_cast<HistoryTab*>(tabs->widget(i));
        }
    return nullptr;
}

qint64 count_of(Connection& conn, const char* sql) { return query_value(conn, sql).toLongLong(); }

} // namespace

// Each test makes its own TempStudio, writes its records through a Repo and opens the window or
// dialog on the same connection. What the screens write can therefore be read back at once by Repo
// or plain SQL. The one thing the tests share is the static state of MessageBox.
class TestJournalScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageBox::set_test_mode(true); }
    // Runs before every test and every data row, so that counts such as shown().size() == 1 cover
    // only the boxes of the current one.
    void init() { MessageBox::reset(); }

    void each_panel_shows_its_own_history_data()
    {
        QTest::addColumn<int>("page");
        // The number goes to _switch_page and also picks the branch of the test: 1 is clients, 0
        // is projects, and 2 falls to the last branch.
        QTest::newRow("client") << 1;
        QTest::newRow("project") << 0;
        QTest::newRow("voice actor") << 2;
    }
    // The panel's "Історія" lists the changes of its record and of what
    // belongs to it, newest first, and none of another record's.
    void each_panel_shows_its_own_history()
    {
        QFETCH(int, page);
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 lev = client(repo, ClientOptions{.company = "Студія Лев"});
        const qint64 other = client(repo, QStringLiteral("Інший замовник"));
        const qint64 olena = actor(repo, QStringLiteral("Олена Мирна"));
        // The order of these writes decides the order expected below: the project with its actor,
        // then the price change from 1500 to 1800, then the two payments. Moving one of them
        // changes what "newest first" means for the `want` lists.
        const qint64 dub = project(repo, lev,
                                   ProjectOptions{.title = "Дубляж",
                                                  .amount = 1500,
                                                  .actors = QVector<ActorRow>{{.voice_actor_id = olena,
                                                                               .voice_actor_name_snapshot = "Олена Мирна",
                                                                               .fee = 300}}});
        repo.update_project(dub, {.fields = {{"total_amount", 1800.0}}});
        repo.add_client_payment(lev, "2026-12-01", 500, "UAH");
        repo.add_voice_actor_payment(olena, "2026-12-02", 300, "UAH");
        // The other client's phone is the marker for a leak: it must appear in none of the three
        // histories.
        repo.update_client(other, {{"phone", "+380 50 111 22 33"}});

        MainWindow w(studio.conn, studio.paths);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w._switch_page(page);
        QTabWidget* tabs = nullptr;
        QStringList want; // lines every history of this record shows, newest first
        if (page == 1) {
            w.clients_page->_open_client(lev);
            tabs = qobject_cast<ClientDetail*>(w.current_panel())->tabs;
            want = {"Оплату 500.00 грн від 01.12.2026 додано", "Ціну змінено: 1500.00 грн → 1800.00 грн"};
        } else if (page == 0) {
            w.projects_page->_open_project(dub);
            tabs = qobject_cast<ProjectDetail*>(w.current_panel())->tabs;
            want = {"Ціну змінено: 1500.00 грн → 1800.00 грн", "Підрядника «Олена Мирна» додано до проєкту, гонорар 300.00 грн"};
        } else {
            w.actors_page->_open_voice_actor(olena);
            tabs = qobject_cast<VoiceActorDetail*>(w.current_panel())->tabs;
            want = {"Виплату 300.00 грн від 02.12.2026 додано", "Підрядника «Олена Мирна» додано до проєкту, гонорар 300.00 грн"};
        }
        QVERIFY(tabs);
        HistoryTab* history = show_history(tabs);
        QVERIFY(history);
        const QStringList rows = shown_words(history->list);
        QVERIFY2(!rows.isEmpty(), "the history is empty");
        const QString all = rows.join("\n---\n");
        QVERIFY2(!all.contains("+380 50 111 22 33"), "another client's change is in this history");
        // `found` is the first row holding the line, and it may not lie above the row of the line
        // before. Rows 0 then 1 pass, 1 then 0 fail. Equal rows pass too, so two expected lines
        // may stand in one row.
        int last = -1;
        for (const QString& line : want) {
            int found = -1;
            for (int r = 0; r < rows.size() && found < 0; ++r)
                if (rows[r].contains(line))
                    found = r;
            QVERIFY2(found >= 0, qPrintable("missing: " + line + "\nin:\n" + all));
            QVERIFY2(found >= last, qPrintable("not newest first: " + line));
            last = found;
        }
    }

    // "Скасувати" in a project's history puts the old price back, in the
    // store and in the panel, which is built again on the same tab.
    void undo_from_a_history_rebuilds_the_panel()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 lev = client(repo, QStringLiteral("Студія Лев"));
        const qint64 dub = project(repo, lev, ProjectOptions{.title = "Дубляж", .amount = 1500});
        repo.update_project(dub, {.fields = {{"total_amount", 1800.0}}});

        MainWindow w(studio.conn, studio.paths);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.projects_page->_open_project(dub);
        auto* panel = qobject_cast<ProjectDetail*>(w.current_panel());
        QVERIFY(panel);
        HistoryTab* history = show_history(panel->tabs);
        QVERIFY(history);
        // Two actions at least: the creation of the project and the change of its price. The price
        // change is the newer, so it is row 0, the row clicked below.
        QTRY_VERIFY(history->list->table->rowCount() >= 2);
        QVERIFY(shown_words(history->list).first().contains("1500.00 грн → 1800.00 грн"));
        // A QPointer turns null if the old panel is deleted, so the wait below never compares with
        // the address of a dead widget. With `old` null, the check still asks for a current panel
        // that is not null.
        QPointer<ProjectDetail> old = panel;
        click_undo(history->list, 0);
        // The click may take effect through the event loop, so both the price and the new panel
        // are waited for.
        QTRY_COMPARE(project_price(repo, dub), 1500.0);
        QTRY_VERIFY(w.current_panel() && w.current_panel() != old.data());
        auto* rebuilt = qobject_cast<ProjectDetail*>(w.current_panel());
        QVERIFY(rebuilt);
        QCOMPARE(rebuilt->tabs->tabText(rebuilt->tabs->currentIndex()), QStringLiteral("Історія"));
        // The field shows the amount with a decimal comma, while the history lines above write it
        // with a point.
        QCOMPARE(rebuilt->amount_edit->text(), QStringLiteral("1500,00"));
        // The undone action is greyed and its button is off; the undo is on top.
        HistoryTab* again = show_history(rebuilt->tabs);
        // The two earlier actions plus the undo, which is an action of its own: the undone one
        // stays in the list, now at index 1, and carries the id of the action that undid it.
        QTRY_VERIFY(again->list->table->rowCount() >= 3);
        QVERIFY(again->list->entries().front().kind == "undo");
        QVERIFY(again->list->entries()[1].undone_by_action_id.has_value());
        QVERIFY(shown_words(again->list)[1].endsWith("(скасовано)"));
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // Ctrl+Z takes back what was just typed in a panel, even while the
    // panel's timer still holds it: the change is written first, then undone.
    void ctrl_z_undoes_what_was_just_typed()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 lev = client(repo, ClientOptions{.company = "Студія Лев", .phone = QStringLiteral("+380 44 1")});
        MainWindow w(studio.conn, studio.paths);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w._switch_page(1);
        w.clients_page->_open_client(lev);
        auto* panel = qobject_cast<ClientDetail*>(w.current_panel());
        QVERIFY(panel);
        panel->tabs->setCurrentWidget(panel->data_tab);
        QLineEdit* phone = panel->data_tab->phone_edit;
        phone->setFocus();
        // Puts the cursor at the end and selects nothing, so the typed "23" is added to the
        // number, giving "+380 44 123", and does not replace it.
        phone->end(false);
        QTest::keyClicks(phone, "23");
        // If the typing were already stored here, the test would no longer show that Ctrl+Z writes
        // a pending change first.
        QCOMPARE(client_phone(repo, lev), QStringLiteral("+380 44 1")); // still on the panel's timer
        // The field's own Ctrl+Z undoes its typing; away from a text field
        // Ctrl+Z is the studio's.
        panel->tabs->setFocus();
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(client_phone(repo, lev), QStringLiteral("+380 44 1"));
        // The phone alone proves little: it reads the same whether the change was written and
        // undone or never written at all. The two newest actions tell these apart, an undo on top
        // of an update.
        const auto newest = read_journal(*studio.conn, {.limit = 2});
        QCOMPARE(int(newest.size()), 2);
        QCOMPARE(newest[0].kind, QStringLiteral("undo"));
        QCOMPARE(newest[1].kind, QStringLiteral("update_client"));
        auto* rebuilt = qobject_cast<ClientDetail*>(w.current_panel());
        QVERIFY(rebuilt && rebuilt != panel);
        QCOMPARE(rebuilt->data_tab->phone_edit->text(), QStringLiteral("+380 44 1"));
        QCOMPARE(rebuilt->tabs->currentWidget(), static_cast<QWidget*>(rebuilt->data_tab));

        // A second Ctrl+Z undoes the creation of the client itself: its
        // panel goes, as the client does.
        rebuilt->tabs->setFocus();
        // The newest actions are now an undo and the update it undid. This press must pass over
        // both and reach the creation, so repeated presses go further back and do not redo.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        // Checked before the counts, so that a refused undo fails with its own text. value(0)
        // gives a default entry when no box was shown, where first() would need one.
        QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(MessageBox::shown().value(0).text));
        QCOMPARE(count_of(*studio.conn, "SELECT count(*) FROM clients"), 0);
        QCOMPARE(w.current_panel(), nullptr);
    }

    void ctrl_z_with_nothing_to_undo_says_so()
    {
        TempStudio studio;
        MainWindow w(studio.conn, studio.paths);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Called without an action id, as nothing has been written to this studio yet. The result
        // is false, and exactly one box gives the reason.
        QVERIFY(!w.undo_journal_action());
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Немає дій, які можна скасувати."));
    }

    // An undo that a money rule stands against says which, in a warning, and
    // writes nothing; the panel stays as it was.
    void a_refused_undo_says_why_and_writes_nothing()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 lev = client(repo, QStringLiteral("Студія Лев"));
        const qint64 dub = project(repo, lev, ProjectOptions{.title = "Дубляж", .amount = 1000});
        repo.add_client_payment(lev, "2026-12-01", 1000, "UAH");
        // Taken right after the payment and before the project is marked paid, so the id is the
        // payment's. The payment of 1000 covers the price of 1000; without it a project marked
        // paid would have 0 against 1000.
        const qint64 payment_action = *last_undoable_action(*studio.conn);
        repo.set_project_client_paid(dub, 1);

        MainWindow w(studio.conn, studio.paths);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w._switch_page(1);
        w.clients_page->_open_client(lev);
        QWidget* panel = w.current_panel();
        // Counted once the panel is open, so the comparison below covers only what the refused
        // undo does. An equal count means that not even the attempt is journaled.
        const qint64 actions = count_of(*studio.conn, "SELECT count(*) FROM journal_actions");
        QVERIFY(!w.undo_journal_action(payment_action));
        QCOMPARE(count_of(*studio.conn, "SELECT count(*) FROM journal_actions"), actions);
        QCOMPARE(count_of(*studio.conn, "SELECT count(*) FROM client_payments"), 1);
        QCOMPARE(MessageBox::shown().size(), 1);
        const MessageBox::Shown box = MessageBox::shown().first();
        QCOMPARE(box.kind, QStringLiteral("warning"));
        QCOMPARE(box.title, QStringLiteral("Увага"));
        // Only the fixed beginning is compared; the rule named after it is not checked word for
        // word.
        QVERIFY2(box.text.startsWith(QStringLiteral("Дію не скасовано, нічого не змінено.\n\nСкасувати не можна: ")),
                 qPrintable(box.text));
        // The same pointer as before: unlike an undo that succeeds, a refused one does not build
        // the panel again.
        QCOMPARE(w.current_panel(), panel);
    }

    // Undoing the delete of a document whose file is gone brings its record
    // back and names the file that could not come back.
    void undo_of_a_delete_names_the_lost_file()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 lev = client(repo, QStringLiteral("Студія Лев"));
        // The test puts no file at this path; only the path goes into the record.
        const QString pdf = studio.root() + QStringLiteral("/documents/invoices/Р-1.pdf");
        const qint64 invoice = repo.create_document({.doc_type = "INVOICE",
                                                     .client_id = lev,
                                                     .doc_number = "Р-1",
                                                     .created_date = "01.12.2026",
                                                     .file_path = pdf});
        repo.delete_document(invoice);
        MainWindow w(studio.conn, studio.paths);
        // True although the file is lost: the undo counts as done once the record is back, and the
        // box, titled as a success, ends with the path.
        QVERIFY(w.undo_journal_action());
        QCOMPARE(count_of(*studio.conn, "SELECT count(*) FROM documents"), 1);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Готово"));
        QVERIFY2(MessageBox::shown().first().text.endsWith(pdf), qPrintable(MessageBox::shown().first().text));
    }

    // The journal window finds actions by a record's name and by period,
    // and undoes from its own button.
    void journal_window_searches_and_undoes()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 lev = client(repo, QStringLiteral("Студія Лев"));
        client(repo, QStringLiteral("Ромашка"));
        repo.update_client(lev, {{"phone", "+380 44 2"}});
        // One action of last spring.
        exec_sql(*studio.conn, "UPDATE journal_actions SET at = '2026-04-01T10:00:00' WHERE id = "
                               "(SELECT MIN(id) FROM journal_actions)");

        MainWindow w(studio.conn, studio.paths);
        // The dialog is handed the undo as a callback, so its button goes through the same
        // MainWindow method as the rest of the window.
        JournalDialog dialog(*w.repo, [&w](qint64 id) { return w.undo_journal_action(id); }, &w);
        QCOMPARE(dialog.list->table->rowCount(), 3);
        // Part of the name in lower case has to find «Ромашка», so the search ignores case for
        // Cyrillic too. The result is waited for, while the period changes below must show in the
        // list at once.
        dialog.search_edit->setText(QStringLiteral("ромаш"));
        QTRY_COMPARE(dialog.list->table->rowCount(), 1);
        QVERIFY(shown_words(dialog.list).first().contains("«Ромашка»"));
        dialog.search_edit->clear();
        QTRY_COMPARE(dialog.list->table->rowCount(), 3);
        dialog.period_combo->setCurrentIndex(1); // today
        QCOMPARE(dialog.list->table->rowCount(), 2);
        dialog.period_combo->setCurrentIndex(5); // chosen days
        // From 30 March to 2 April takes in the action moved to 1 April and leaves out the two of
        // today, so one row remains.
        dialog.from_edit->setDate(QDate(2026, 3, 30));
        dialog.to_edit->setDate(QDate(2026, 4, 2));
        QCOMPARE(dialog.list->table->rowCount(), 1);
        QCOMPARE(dialog.list->entries().front().kind, QStringLiteral("create_client"));

        dialog.period_combo->setCurrentIndex(0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.list->entries().front().kind, QStringLiteral("update_client"));
        click_undo(dialog.list, 0);
        QTRY_COMPARE(client_phone(repo, lev), QString());
        // The three earlier actions and the undo: the open dialog must refresh its list by itself.
        // The phone is empty again because the client was created without one.
        QTRY_COMPARE(dialog.list->table->rowCount(), 4);
        QCOMPARE(dialog.list->entries().front().kind, QStringLiteral("undo"));
    }

    void header_button_opens_the_journal()
    {
        TempStudio studio;
        MainWindow w(studio.conn, studio.paths);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* button = w.findChild<QPushButton*>("JournalButton");
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Журнал"));
        bool seen = false;
        // Queued before the click, because the click does not return while the modal dialog runs
        // its own event loop. The timer fires inside that loop, looks at the dialog and closes it.
        // `seen` may be captured by reference since the test is still waiting in mouseClick.
        QTimer::singleShot(0, &w, [&] {
            auto* dialog = qobject_cast<JournalDialog*>(QApplication::activeModalWidget());
            seen = dialog && dialog->windowTitle() == QStringLiteral("Журнал змін");
            // Closes whichever modal window is up, even one that is not the journal, so a wrong
            // dialog fails the check on `seen` and does not hang the test.
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(seen);
    }

    void keeping_less_trims_after_a_question_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("agreed") << true;
        QTest::newRow("refused") << false;
    }
    // The settings keep the journal for a chosen time; choosing less asks
    // first and then removes what is older at once.
    void keeping_less_trims_after_a_question()
    {
        QFETCH(bool, agree);
        TempStudio studio;
        Repo repo(*studio.conn);
        client(repo, QStringLiteral("Давній"));
        client(repo, QStringLiteral("Новий"));
        // Ages the first of the two creations far beyond 365 days, while the second stays new, so
        // a trim must remove exactly one.
        exec_sql(*studio.conn, "UPDATE journal_actions SET at = '2020-01-01T10:00:00' WHERE id = "
                               "(SELECT MIN(id) FROM journal_actions)");
        StudioSettingsDialog dialog(repo, nullptr);
        auto* combo = dialog.findChild<QComboBox*>("JournalKeepCombo");
        QVERIFY(combo);
        QCOMPARE(combo->currentData().toInt(), 0);
        // Set before the signal, because the question is asked and answered while activated() is
        // being handled.
        MessageBox::set_next_answer(agree ? QMessageBox::Yes : QMessageBox::No);
        combo->setCurrentIndex(combo->findData(365));
        // setCurrentIndex() from code does not emit activated(), which Qt keeps for a choice made
        // by the user, so the test emits it.
        emit combo->activated(combo->currentIndex());
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Видалення"));
        // Agreed: 2 - 1 = 1 action is left, so the trim adds none of its own. Refused: both stay,
        // the setting remains unwritten, and the combo goes back to the entry it started on, with
        // data 0.
        QCOMPARE(count_of(*studio.conn, "SELECT count(*) FROM journal_actions"), agree ? 1 : 2);
        QCOMPARE(repo.get_app_setting(JOURNAL_KEEP_DAYS_KEY), agree ? QStringLiteral("365") : QString());
        QCOMPARE(combo->currentData().toInt(), agree ? 365 : 0);
    }
};

// The .moc include below has to stay, as the Q_OBJECT class is declared in this .cpp and not in a
// header.
QTEST_MAIN(TestJournalScreens)
#include "test_journal_screens.moc"

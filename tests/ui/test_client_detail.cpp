// Client panel, client data: loading, the debounced autosave with its name
// rules, close protection, flush before the panel goes, contract files with
// their prefix renames, hostile names, and client deletion.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "support/builders.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/project_edit_dialog.h"
#include "ui/dialogs/report_dialog.h"
#include "ui/file_chooser.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/clients_page.h"
#include "ui/panels/client_contract_files.h"
#include "ui/panels/client_data_tab.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/client_documents_tab.h"
#include "ui/panels/client_projects_model.h"
#include "ui/panels/client_projects_tab.h"
#include "ui/panels/project_detail.h"
#include "ui/styles.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/money_labels.h"
#include "ui/widgets/payments_tab.h"

#include <sqlite3.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

namespace {

// Counts the statements that change the database while it is alive.
class WriteCounter {
public:
    // SQLite keeps one trace callback per connection, so a second counter on the same connection
    // would silence the first. The object hands its own address to SQLite and therefore must stay
    // where it is while it counts.
    explicit WriteCounter(Connection& conn) : db_(conn.handle())
    {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &WriteCounter::on_statement, this);
    }
    // An empty mask and a null callback end the tracing. The connection outlives the counter, and
    // a later statement would otherwise write into a destroyed object. For the same reason the
    // connection must still be open here.
    ~WriteCounter() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    int count() const { return count_; }
    const QList<qint64>& times() const { return times_; }
    // Started by the test that wants times. While it is not running, the recorded times are -1 and
    // just the count has a meaning.
    QElapsedTimer clock;

private:
    // Static, because SQLite calls a plain function. The second argument is the counter given at
    // registration and the third the statement about to run.
    static int on_statement(unsigned, void* self, void* stmt, void*)
    {
        auto* me = static_cast<WriteCounter*>(self);
        auto* statement = static_cast<sqlite3_stmt*>(stmt);
        // Sorts out the queries cheaply before any text is looked at.
        if (!sqlite3_stmt_readonly(statement)) {
            // Trimmed and in upper case, so the checks on the first word do not depend on how the
            // repository lays out its SQL.
            const QString sql = QString::fromUtf8(sqlite3_sql(statement)).trimmed().toUpper();
            // The journal's rows go with each save; they are not a save of their own.
            const bool journal = sql.contains("INTO JOURNAL_") || sql.startsWith("UPDATE JOURNAL_");
            // Counts statements by their first word, not changed rows: one UPDATE that touches
            // three rows is one write.
            if (!journal && (sql.startsWith("INSERT") || sql.startsWith("UPDATE") || sql.startsWith("DELETE"))) {
                ++me->count_;
                me->times_.append(me->clock.isValid() ? me->clock.elapsed() : -1);
            }
        }
        return 0;
    }
    sqlite3* db_;
    int count_ = 0;
    QList<qint64> times_;
};

// Writes a file together with its missing parent directories and, when a date is given, makes it
// look that old. The contract code picks the active file by its modification time, so the tests
// need control over it.
void touch(const QString& path, const QByteArray& bytes, const QDateTime& modified = QDateTime())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    write_file_bytes(path, bytes);
    // Comes after the writing, which would set the time to now again. An invalid date leaves the
    // file with the current time.
    if (modified.isValid()) {
        QFile f(path);
        // setFileTime needs an open file, and ReadWrite opens it without emptying it.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

// Hidden files are listed as well, so a leftover temporary file would show up in the comparisons.
// The names come back sorted.
QStringList names_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each test, and each data row, gets its own studio and repository from init. Panels are made
// through panel(), whose callbacks write to updated_ and deleted_. Message boxes, file choosers
// and desktop calls are answered in advance by the test and recorded for checking, so no test
// waits on a real dialog.
class TestClientDetail : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qApp->setStyleSheet(QSS);
        // Questions are answered from what the test has queued and kept in shown(). A real modal
        // box would block the run.
        MessageBox::set_test_mode(true);
    }
    void init();
    void cleanup();

    void layout_and_load();
    void open_and_close_writes_nothing();
    void new_client_comes_with_company_name();
    void close_protection_data();
    void close_protection();
    void name_rules_data();
    void name_rules();
    void one_write_after_a_burst();
    void key_typed_before_page_switch_is_stored();
    void balance_labels_of_a_new_and_a_paying_client();
    void contract_add_replace_delete();
    void contract_refusals_data();
    void contract_refusals();
    void contract_failed_copy_keeps_old();
    void contract_not_current_is_history();
    void contract_follows_company_rename();
    void hostile_names_data();
    void hostile_names();
    void delete_client();
    void delete_client_names_paid_engagements();
    void clients_page_opens_panels();
    void report_dialog_for_the_client();
    void default_choosers_go_through_the_desktop_seams();

private:
    std::unique_ptr<ClientDetail> panel(std::optional<qint64> id);
    QString contracts() const { return QDir(studio_->root()).filePath("documents/contracts"); }

    // Declared before repo_, which works on this studio's connection: members are destroyed in
    // reverse order, so the repository goes first.
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    // The ids reported by the panel's callbacks, in the order of the calls. An empty list
    // therefore also proves that nothing was reported.
    QList<qint64> updated_;
    QList<qint64> deleted_;
    QString picked_;
};

void TestClientDetail::init()
{
    // The recorded messages and queued answers are shared by the whole process and would leak from
    // one test into the next.
    MessageBox::reset();
    studio_ = std::make_unique<TempStudio>();
    repo_ = std::make_unique<Repo>(*studio_->conn);
    updated_.clear();
    deleted_.clear();
    picked_.clear();
    // Choosers are answered and files "opened" by the seams.
    FileChooser::set_test_mode(true);
    FileChooser::reset();
    Desktop::set_test_mode(true);
    Desktop::reset();
}

void TestClientDetail::cleanup()
{
    // The repository uses the connection owned by the studio, so it has to go first. The panels
    // are local to the tests and are gone by now.
    repo_.reset();
    studio_.reset();
}

// No id means a panel for a client that is not stored yet. The callbacks keep a pointer to this
// test object, and the deletion callback comes before the update callback. The panel is not shown;
// tests that depend on focus or visibility show it themselves.
std::unique_ptr<ClientDetail> TestClientDetail::panel(std::optional<qint64> id)
{
    auto p = std::make_unique<ClientDetail>(
        *repo_, id, [this](qint64 c) { deleted_ << c; }, [this](qint64 c) { updated_ << c; });
    p->resize(900, 700);
    return p;
}

void TestClientDetail::layout_and_load()
{
    // Display and company name differ on purpose, so that the title check below tells which of the
    // two was used.
    const qint64 id = repo_->create_client({.display_name = "Disp",
                                            .company_name = "Acme",
                                            .responsible_person_name = "Ivan",
                                            .phone = "+380",
                                            .email = "a@b.c",
                                            .requisites_text = "IBAN",
                                            .notes = "note"});
    auto p = panel(id);
    QCOMPARE(p->tabs->count(), 5);
    QCOMPARE(p->tabs->tabText(0), QStringLiteral("Проєкти"));
    QCOMPARE(p->tabs->tabText(1), QStringLiteral("Оплати"));
    QCOMPARE(p->tabs->tabText(2), QStringLiteral("Документи"));
    QCOMPARE(p->tabs->widget(2), static_cast<QWidget*>(p->documents_tab));
    QCOMPARE(p->tabs->tabText(3), QStringLiteral("Дані замовника"));
    QCOMPARE(p->tabs->tabText(4), QStringLiteral("Історія"));
    // A stored client opens on its projects. A new one, further down, opens on the data tab, as
    // there is nothing else to show yet.
    QCOMPARE(p->tabs->currentWidget(), p->projects_tab);
    ClientDataTab* d = p->data_tab;
    QCOMPARE(d->company_edit->text(), QStringLiteral("Acme"));
    QCOMPARE(d->person_edit->text(), QStringLiteral("Ivan"));
    QCOMPARE(d->phone_edit->text(), QStringLiteral("+380"));
    QCOMPARE(d->email_edit->text(), QStringLiteral("a@b.c"));
    QCOMPARE(d->requisites_edit->toPlainText(), QStringLiteral("IBAN"));
    QCOMPARE(d->notes_edit->toPlainText(), QStringLiteral("note"));
    QCOMPARE(p->panel_title, QStringLiteral("Acme"));
    QVERIFY(d->btn_delete_client->isEnabled());
    QCOMPARE(d->company_edit->width(), 160);
    QCOMPARE(d->requisites_edit->width(), 300);
    QCOMPARE(d->requisites_edit->placeholderText(), QStringLiteral("Реквізити замовника (одним текстом)"));
    QCOMPARE(d->notes_edit->placeholderText(), QStringLiteral("Коментар"));
    QCOMPARE(d->btn_contract->text(), QStringLiteral("Додати договір"));
    QCOMPARE(d->btn_contract->objectName(), QStringLiteral("Primary"));
    // There is no contract file yet, so the contract button offers to add one and there is nothing
    // to open.
    QVERIFY(!d->btn_open_contract->isEnabled());
    QCOMPARE(d->btn_delete_client->objectName(), QStringLiteral("Danger"));
    QVERIFY(p->payments_tab->currency_box->count() > 0);
    // The directory exists once a panel has been built, although no contract was stored.
    QVERIFY(QFileInfo(contracts()).isDir());

    // A company name of blanks gives the title from the display name.
    const qint64 other = repo_->create_client({.display_name = "Only display"});
    auto q = panel(other);
    QCOMPARE(q->panel_title, QStringLiteral("Only display"));
    // The contract file prefix consists of the client's id and the panel title, here taken from
    // the display name.
    QCOMPARE(q->_contract_prefix(), QStringLiteral("client_%1_Only display").arg(other));

    // A new panel: data tab in front, delete disabled, empty tables.
    auto n = panel(std::nullopt);
    QCOMPARE(n->tabs->currentWidget(), n->data_tab);
    QVERIFY(!n->data_tab->btn_delete_client->isEnabled());
    QCOMPARE(n->projects_tab->model->rowCount(), 0);
    QCOMPARE(n->payments_tab->table->rowCount(), 0);
    // An unsaved client has the id 0 and a fixed name in its prefix.
    QCOMPARE(n->_contract_prefix(), QStringLiteral("client_0_client_new"));

    // A client that vanished leaves the form empty.
    auto gone = panel(987654);
    QVERIFY(gone->data_tab->company_edit->text().isEmpty());
}

void TestClientDetail::open_and_close_writes_nothing()
{
    const qint64 id = ::client(*repo_, {.company = "Acme", .phone = "123"});
    repo_->add_client_payment(id, "2024-01-01", 10, "UAH", "");
    // Created after the client and the payment, so that the inserts of the preparation are not
    // counted.
    WriteCounter writes(*studio_->conn);
    {
        auto p = panel(id);
        p->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.get()));
        p->tabs->setCurrentWidget(p->data_tab);
        // Longer than the autosave delay, so a save started by merely loading the fields would
        // have happened by now.
        QTest::qWait(400);
        QVERIFY(p->can_close_panel());
        // With nothing pending, a flush must not write either. The block then ends and destroys
        // the panel, so a write during destruction would be counted as well.
        p->flush_pending();
    }
    QCOMPARE(writes.count(), 0);
    QVERIFY(updated_.isEmpty());
}

void TestClientDetail::new_client_comes_with_company_name()
{
    auto p = panel(std::nullopt);
    p->show();
    QTest::keyClicks(p->data_tab->phone_edit, "0501234567");
    // The autosave delay has passed, yet no row may appear: without a company name the client is
    // not stored.
    QTest::qWait(450);
    QVERIFY(repo_->list_clients().isEmpty());
    QVERIFY(!p->client_id);
    // The payment currencies are filled in when the client comes into being, not before.
    QVERIFY(p->payments_tab->currency_box->count() == 0);

    QTest::keyClicks(p->data_tab->company_edit, "Acme");
    // The typed name is saved by the timer, so the id turns up a moment later and the check has to
    // wait for it.
    QTRY_VERIFY(p->client_id.has_value());
    const Row c = repo_->get_client(*p->client_id);
    QCOMPARE(c.text("company_name"), QStringLiteral("Acme"));
    QCOMPARE(c.text("display_name"), QStringLiteral("Acme"));
    // The phone typed before there was a client was not lost; it is stored along with the name.
    QCOMPARE(c.text("phone"), QStringLiteral("0501234567"));
    QCOMPARE(c.text("legal_block_text"), QString());
    // Four letters were typed and one client exists, so the keys did not each create a row.
    QCOMPARE(repo_->list_clients().size(), 1);
    QVERIFY(p->data_tab->btn_delete_client->isEnabled());
    QCOMPARE(p->panel_title, QStringLiteral("Acme"));
    // Exactly one report for the whole creation.
    QCOMPARE(updated_, QList<qint64>{*p->client_id});
    // The payment currency box is ready at once, so a USD payment is USD.
    const int usd = p->payments_tab->currency_box->findData("USD");
    // findData gives -1 for a missing currency, and selecting -1 would leave the box without a
    // choice.
    QVERIFY(usd >= 0);
    p->payments_tab->currency_box->setCurrentIndex(usd);
    p->payments_tab->amount_edit->set_amount(25);
    QTest::mouseClick(p->payments_tab->btn_add, Qt::LeftButton);
    const Rows pays = repo_->list_client_payments(*p->client_id);
    QCOMPARE(pays.size(), 1);
    QCOMPARE(pays.first().text("currency"), QStringLiteral("USD"));
}

void TestClientDetail::close_protection_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<bool>("closes");
    QTest::newRow("nothing typed") << "" << "" << "" << true;
    // Blanks count as nothing typed, so there is nothing to protect and the panel closes.
    QTest::newRow("blanks only") << "   " << "  " << "" << true;
    QTest::newRow("phone only") << "" << "050" << "" << false;
    // A company name made of blanks does not count as a name, so the note would be lost and
    // closing is refused.
    QTest::newRow("notes only, blank company") << "  " << "" << "x" << false;
    QTest::newRow("company and phone") << "Acme" << "050" << "" << true;
}

void TestClientDetail::close_protection()
{
    QFETCH(QString, company);
    QFETCH(QString, phone);
    QFETCH(QString, notes);
    QFETCH(bool, closes);
    auto p = panel(std::nullopt);
    p->show();
    // The focus check at the end needs a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(p.get()));
    p->data_tab->company_edit->setText(company);
    p->data_tab->phone_edit->setText(phone);
    p->data_tab->notes_edit->setPlainText(notes);
    // Leaves the data tab, so that the checks below can tell a refused close, which brings it to
    // the front, from an allowed one, which leaves the tabs alone.
    p->tabs->setCurrentWidget(p->projects_tab);
    QCOMPARE(p->can_close_panel(), closes);
    if (closes) {
        QVERIFY(MessageBox::shown().isEmpty());
        QCOMPARE(p->tabs->currentWidget(), p->projects_tab);
    } else {
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Помилка"));
        QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Назва компанії є обов’язковою для заповнення"));
        QCOMPARE(p->tabs->currentWidget(), p->data_tab);
        // The focus may arrive later, through the event loop, so this waits.
        QTRY_VERIFY(p->data_tab->company_edit->hasFocus());
    }
}

void TestClientDetail::name_rules_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("display");
    // A stored client keeps the name exactly as typed, blanks included. The next row shows that a
    // new client's name is trimmed.
    QTest::newRow("existing keeps blanks") << true << "  Nova  " << "  Nova  " << "  Nova  ";
    QTest::newRow("new trims") << false << "  Nova  " << "Nova" << "Nova";
    // The company field may be emptied on a stored client, but the display name keeps the last
    // real name. Blanks, in the last row, are stored as typed and leave the display name alone
    // too.
    QTest::newRow("existing emptied keeps display") << true << "" << "" << "Old Co";
    QTest::newRow("existing blanked keeps display") << true << "   " << "   " << "Old Co";
}

void TestClientDetail::name_rules()
{
    QFETCH(bool, existing);
    QFETCH(QString, typed);
    QFETCH(QString, company);
    QFETCH(QString, display);
    std::optional<qint64> id;
    if (existing)
        id = ::client(*repo_, {.company = "Old Co"});
    auto p = panel(id);
    p->show();
    // With the old name selected, the first key replaces it and does not append to it.
    p->data_tab->company_edit->selectAll();
    // An empty string gives keyClicks nothing to press, so the selected name is removed with the
    // Delete key.
    if (typed.isEmpty())
        QTest::keyClick(p->data_tab->company_edit, Qt::Key_Delete);
    else
        QTest::keyClicks(p->data_tab->company_edit, typed);
    // The change is noted at once and waits for the timer. This also makes sure that the wait
    // below has something to wait for.
    QVERIFY(!p->_pending.isEmpty());
    // Both parts are needed: a stored client has its id from the start, so there the emptied list
    // marks the save, while for a new client the id has to appear.
    QTRY_VERIFY(p->client_id.has_value() && p->_pending.isEmpty());
    const Row c = repo_->get_client(*p->client_id);
    QCOMPARE(c.text("company_name"), company);
    QCOMPARE(c.text("display_name"), display);
}

void TestClientDetail::one_write_after_a_burst()
{
    const qint64 id = ::client(*repo_, {.company = "Acme"});
    auto p = panel(id);
    p->show();
    WriteCounter writes(*studio_->conn);
    writes.clock.start();
    qint64 last_key = 0;
    for (const char* key : {"1", "2", "3", "4", "5"}) {
        QTest::keyClicks(p->data_tab->phone_edit, key);
        last_key = writes.clock.elapsed();
        // Shorter than the autosave delay, so each key restarts the timer. The five keys take
        // about 400 ms; a timer started by the first key and not restarted would save in the
        // middle of the burst and add a second write.
        QTest::qWait(100);
    }
    QTRY_COMPARE(writes.count(), 1);
    // The wait above ends at the first write. This pause would reveal a late second one.
    QTest::qWait(400);
    QCOMPARE(writes.count(), 1);
    // The timer started while the last key was typed, a moment before last_key.
    QVERIFY2(writes.times().first() >= last_key + 290,
             qPrintable(QString("write at %1 ms, last key at %2 ms").arg(writes.times().first()).arg(last_key)));
    QCOMPARE(repo_->get_client(id).text("phone"), QStringLiteral("12345"));
}

void TestClientDetail::key_typed_before_page_switch_is_stored()
{
    const qint64 id = ::client(*repo_, {.company = "Acme", .phone = "050"});
    // The window works on the test's own connection, so repo_ sees what the window stores.
    MainWindow window(studio_->conn, studio_->paths);
    window.show();
    window._switch_page(1);
    window.clients_page->_open_client(id);
    auto* p = qobject_cast<ClientDetail*>(window.current_panel());
    QVERIFY(p);
    QCOMPARE(window.right_title->text(), QStringLiteral("Acme"));
    QTest::keyClicks(p->data_tab->phone_edit, "7");
    // Well below the autosave delay, so the timer has not fired yet. The stored value checked
    // below can come only from the flush made by the page switch.
    QTest::qWait(100);
    window._switch_page(0);
    // The key was added behind the loaded text: "050" and "7" give "0507".
    QCOMPARE(repo_->get_client(id).text("phone"), QStringLiteral("0507"));
}

void TestClientDetail::balance_labels_of_a_new_and_a_paying_client()
{
    auto n = panel(std::nullopt);
    // Without a client the labels show zero hryvnias, not an empty text.
    QCOMPARE(n->projects_tab->balance_label->text(), QStringLiteral("Баланс:\n0.00 грн"));
    QCOMPARE(n->projects_tab->debt_label->text(), QStringLiteral("Борг:\n0.00 грн"));
    QCOMPARE(n->payments_tab->balance_label->text(), QStringLiteral("Баланс:\n0.00 грн"));

    const qint64 id = ::client(*repo_, {.company = "Acme"});
    // Payments in two currencies and an unpaid project in a third. The balance has one line for
    // each currency paid, 150 UAH and 20 USD, and the 40 EUR stand as debt on their own: amounts
    // in different currencies are not set off against each other.
    repo_->add_client_payment(id, "2024-01-01", 150, "UAH", "");
    repo_->add_client_payment(id, "2024-01-01", 20, "USD", "");
    repo_->create_project({.client_id = id, .title = "P", .created_date = "2024-01-02", .currency = "EUR",
                           .total_amount = 40});
    auto p = panel(id);
    QCOMPARE(p->projects_tab->balance_label->text(), QStringLiteral("Баланс:\n150.00 грн\n20.00 $"));
    QCOMPARE(p->payments_tab->balance_label->text(), QStringLiteral("Баланс:\n150.00 грн\n20.00 $"));
    QCOMPARE(p->projects_tab->debt_label->text(), QStringLiteral("Борг:\n40.00 €"));
}

void TestClientDetail::contract_add_replace_delete()
{
    const qint64 id = ::client(*repo_, {.company = "Студія Звук"});
    auto p = panel(id);
    QTemporaryDir src;
    // The suffix is in capitals on purpose; the stored copy has it in small letters.
    picked_ = src.filePath("Договір.DOCX");
    FileChooser::set_next_path(picked_);
    // An old date shows whether the copy keeps the time of its source. That matters because the
    // newest contract file counts as the active one.
    const QDateTime stamp = QDateTime::currentDateTime().addDays(-30);
    touch(picked_, "first", stamp);
    QTest::mouseClick(p->data_tab->btn_contract, Qt::LeftButton);
    const QString stored = QDir(contracts()).filePath(QStringLiteral("client_%1_Студія Звук.docx").arg(id));
    QCOMPARE(names_in(contracts()), QStringList{QFileInfo(stored).fileName()});
    QCOMPARE(read_file_bytes(stored), QByteArray("first"));
    // Compared in whole seconds, as a file system may not keep finer parts.
    QCOMPARE(QFileInfo(stored).lastModified().toSecsSinceEpoch(), stamp.toSecsSinceEpoch());
    QCOMPARE(MessageBox::shown().last().title, QStringLiteral("Готово"));
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("Договір збережено."));
    // One button does both jobs: with an active contract it deletes, without one it adds. The
    // clicks below rely on this.
    QCOMPARE(p->data_tab->btn_contract->text(), QStringLiteral("Видалити договір"));
    QCOMPARE(p->data_tab->btn_contract->objectName(), QStringLiteral("Danger"));
    QVERIFY(p->data_tab->btn_open_contract->isEnabled());
    QTest::mouseClick(p->data_tab->btn_open_contract, Qt::LeftButton);
    QCOMPARE(Desktop::opened_files(), QStringList{stored});

    // Replace: a contract stored under another suffix goes, the new one stays.
    MessageBox::set_next_answer(QMessageBox::Yes);
    // The queued "yes" answers the question whether the contract may be deleted.
    QTest::mouseClick(p->data_tab->btn_contract, Qt::LeftButton); // deletes first
    QVERIFY(names_in(contracts()).isEmpty());
    picked_ = src.filePath("new.Pdf");
    FileChooser::set_next_path(picked_);
    touch(picked_, "second");
    QTest::mouseClick(p->data_tab->btn_contract, Qt::LeftButton);
    QCOMPARE(names_in(contracts()), QStringList{QStringLiteral("client_%1_Студія Звук.pdf").arg(id)});

    // Deleting asks; "No" keeps the file.
    MessageBox::clear_shown();
    // The answer is queued before the click, because the question is asked and answered within it.
    MessageBox::set_next_answer(QMessageBox::No);
    QTest::mouseClick(p->data_tab->btn_contract, Qt::LeftButton);
    QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Видалення"));
    QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Видалити договір цього замовника?"));
    QCOMPARE(names_in(contracts()).size(), 1);
    MessageBox::set_next_answer(QMessageBox::Yes);
    QTest::mouseClick(p->data_tab->btn_contract, Qt::LeftButton);
    QVERIFY(names_in(contracts()).isEmpty());
    QCOMPARE(p->data_tab->btn_contract->text(), QStringLiteral("Додати договір"));
    QVERIFY(!p->data_tab->btn_open_contract->isEnabled());
}

void TestClientDetail::contract_refusals_data()
{
    QTest::addColumn<bool>("stored_client");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // A valid PDF is offered here, so the missing client is the sole reason for the refusal.
    QTest::newRow("no id") << false << "a.pdf" << "Увага" << "Спочатку збережіть замовника.";
    QTest::newRow("txt") << true << "Договір.txt" << "Неприпустимий формат" << "Дозволені лише файли PDF, DOC та DOCX.";
    // The name is "pdf" without a dot: the word alone is not a suffix.
    QTest::newRow("no suffix") << true << "pdf" << "Неприпустимий формат" << "Дозволені лише файли PDF, DOC та DOCX.";
    // The last suffix decides, so "a.pdf.exe" is not taken for a PDF.
    QTest::newRow("pdf inside name") << true << "a.pdf.exe" << "Неприпустимий формат"
                                     << "Дозволені лише файли PDF, DOC та DOCX.";
}

void TestClientDetail::contract_refusals()
{
    QFETCH(bool, stored_client);
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QString, text);
    auto p = panel(stored_client ? std::optional<qint64>(::client(*repo_, {.company = "Acme"})) : std::nullopt);
    QTemporaryDir src;
    picked_ = src.filePath(file);
    FileChooser::set_next_path(picked_);
    touch(picked_, "x");
    QTest::mouseClick(p->data_tab->btn_contract, Qt::LeftButton);
    // One message and no more: the first reason for refusal ends the attempt, and no success
    // message follows it.
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, title);
    QCOMPARE(MessageBox::shown().first().text, text);
    QVERIFY(names_in(contracts()).isEmpty());
}

void TestClientDetail::contract_failed_copy_keeps_old()
{
    const qint64 id = ::client(*repo_, {.company = "Acme"});
    // Placed on disk before the panel exists. Contracts are found by their file names, with no
    // record in the database.
    const QString old = QDir(contracts()).filePath(QStringLiteral("client_%1_Acme.pdf").arg(id));
    touch(old, "old contract");
    auto p = panel(id);
    QCOMPARE(p->_active_contract(), old);
    // The stored contract is asked to go first; answer no so that the
    // replacement path runs with a source that cannot be copied.
    QTemporaryDir src;
    // Two sources that cannot be copied, for different reasons: one does not exist and the other
    // is a directory with an allowed suffix, so it passes a check of the name alone.
    for (const QString& bad : {src.filePath("missing.pdf"), src.filePath("folder.docx")}) {
        if (bad.endsWith(".docx"))
            QVERIFY(QDir().mkpath(bad));
        // Called directly with the current set as the files to replace. The old contract may go
        // only after the new copy has succeeded, otherwise a failed copy would leave the client
        // without any contract.
        const auto result = client_contracts::store_contract(contracts(), p->_contract_prefix(), bad, p->_contract_set());
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        // One name in the list also shows that no half-written copy is left behind.
        QCOMPARE(names_in(contracts()), QStringList{QFileInfo(old).fileName()});
        QCOMPARE(read_file_bytes(old), QByteArray("old contract"));
    }
    // Through the panel: the message names the failure, the old one stays.
    QFile::remove(old);
    // The file was removed behind the panel's back, so the buttons have to be brought up to date
    // by hand before the click.
    p->_update_contract_buttons();
    picked_ = src.filePath("missing.pdf");
    FileChooser::set_next_path(picked_);
    QTest::mouseClick(p->data_tab->btn_contract, Qt::LeftButton);
    QCOMPARE(MessageBox::shown().last().title, QStringLiteral("Помилка"));
    // Just the beginning is fixed; what follows depends on the cause of the failure.
    QVERIFY(MessageBox::shown().last().text.startsWith(QStringLiteral("Не вдалося зберегти договір.")));
    QVERIFY(names_in(contracts()).isEmpty());
}

void TestClientDetail::contract_not_current_is_history()
{
    const qint64 id = ::client(*repo_, {.company = "Acme"});
    // The words "Не актуальний" in the file name mark a contract as history. The other two files
    // differ in one respect each: the id of another client, and a suffix that is not a contract's.
    const QString history = QDir(contracts()).filePath(QStringLiteral("client_%1_Acme Не актуальний.pdf").arg(id));
    const QString other_client = QDir(contracts()).filePath(QStringLiteral("client_%1_Acme.pdf").arg(id + 1));
    const QString not_contract = QDir(contracts()).filePath(QStringLiteral("client_%1_Acme.txt").arg(id));
    touch(history, "h");
    touch(other_client, "o");
    touch(not_contract, "t");
    auto p = panel(id);
    // History belongs to the client's set but is never the active contract, as the next check
    // shows.
    QCOMPARE(p->_contract_set(), QStringList{history});
    QVERIFY(p->_active_contract().isEmpty());
    QCOMPARE(p->data_tab->btn_contract->text(), QStringLiteral("Додати договір"));
    // With history alone there is nothing to open, so the click must have no effect.
    QTest::mouseClick(p->data_tab->btn_open_contract, Qt::LeftButton);
    QVERIFY(Desktop::opened_files().isEmpty());

    // Newest unmarked file is active; deleting it makes the next one active.
    const QString older = QDir(contracts()).filePath(QStringLiteral("client_%1_Acme old.doc").arg(id));
    const QString newer = QDir(contracts()).filePath(QStringLiteral("client_%1_Acme.docx").arg(id));
    touch(older, "1", QDateTime::currentDateTime().addDays(-2));
    touch(newer, "2", QDateTime::currentDateTime().addDays(-1));
    // The history file was written just now and is the newest of the three, yet one day old beats
    // two days old here: the mark in the name excludes a file before the dates are compared.
    QCOMPARE(p->_active_contract(), newer);
    MessageBox::set_next_answer(QMessageBox::Yes);
    p->_update_contract_buttons();
    QTest::mouseClick(p->data_tab->btn_contract, Qt::LeftButton);
    // Deleting takes the active file alone. The two-day-old one moves up, and history stays.
    QCOMPARE(p->_active_contract(), older);
    QVERIFY(QFileInfo::exists(history));

    // Adding a new contract removes the whole set, history included.
    QTemporaryDir src;
    picked_ = src.filePath("c.pdf");
    FileChooser::set_next_path(picked_);
    touch(picked_, "new");
    // With the last unmarked file gone, the button offers to add a contract again, so the click
    // below opens the chooser and does not delete.
    QFile::remove(older);
    p->_update_contract_buttons();
    QTest::mouseClick(p->data_tab->btn_contract, Qt::LeftButton);
    // What must be left: the other client's contract, the text file and the new PDF. History is
    // replaced together with the set, unlike with a deletion.
    QStringList expected{QFileInfo(other_client).fileName(), QStringLiteral("client_%1_Acme.pdf").arg(id),
                         QFileInfo(not_contract).fileName()};
    // Both lists are sorted in the same way, so the comparison does not depend on the order of the
    // directory listing.
    expected.sort();
    QStringList left = names_in(contracts());
    left.sort();
    QCOMPARE(left, expected);
}

void TestClientDetail::contract_follows_company_rename()
{
    const qint64 id = ::client(*repo_, {.company = "Acme"});
    const QString active = QDir(contracts()).filePath(QStringLiteral("client_%1_Acme.pdf").arg(id));
    const QString history = QDir(contracts()).filePath(QStringLiteral("client_%1_Acme Не актуальний.doc").arg(id));
    touch(active, "a");
    touch(history, "h", QDateTime::currentDateTime().addDays(-3));
    // A file already under the new name blocks its rename: it stays.
    const QString blocker = QDir(contracts()).filePath(QStringLiteral("client_%1_Beta Не актуальний.doc").arg(id));
    touch(blocker, "b", QDateTime::currentDateTime().addDays(-5));
    auto p = panel(id);
    p->show();
    p->data_tab->company_edit->selectAll();
    QTest::keyClicks(p->data_tab->company_edit, "Beta");
    // The files are renamed as part of saving the name, so the wait covers both the emptied list
    // and the stored value.
    QTRY_VERIFY(p->_pending.isEmpty() && repo_->get_client(id).text("company_name") == "Beta");
    const QString renamed = QDir(contracts()).filePath(QStringLiteral("client_%1_Beta.pdf").arg(id));
    // The prefix changes from the old name to the new one, and the rest of the file name stays:
    // "_Acme.pdf" becomes "_Beta.pdf".
    QVERIFY(QFileInfo::exists(renamed));
    QCOMPARE(read_file_bytes(renamed), QByteArray("a"));
    QVERIFY(!QFileInfo::exists(active));
    QVERIFY(QFileInfo::exists(history)); // its new name was taken
    // The content proves that the file already there was not overwritten. One blocked rename does
    // not hold up the renaming of the active contract either.
    QCOMPARE(read_file_bytes(blocker), QByteArray("b"));
    QCOMPARE(p->_active_contract(), renamed);
    QCOMPARE(p->data_tab->btn_contract->text(), QStringLiteral("Видалити договір"));

    // Emptying the company field keeps the last company name as the title,
    // so the prefix and the contract stay as they are.
    p->data_tab->company_edit->selectAll();
    QTest::keyClick(p->data_tab->company_edit, Qt::Key_Delete);
    // The company name is really stored empty. The title and the file prefix do not follow it, so
    // the contract is not renamed to a nameless prefix and lost from view.
    QTRY_VERIFY(p->_pending.isEmpty() && repo_->get_client(id).text("company_name").isEmpty());
    QCOMPARE(p->panel_title, QStringLiteral("Beta"));
    QCOMPARE(p->_contract_prefix(), QStringLiteral("client_%1_Beta").arg(id));
    QCOMPARE(p->_active_contract(), renamed);
}

void TestClientDetail::hostile_names_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("cleaned");
    // Six characters that file names do not allow everywhere each become one underscore, so the
    // length stays the same.
    QTest::newRow("quotes and slashes") << "A\"B/C\\D:E*F?G" << "A_B_C_D_E_F_G";
    // The dots stay and the slashes go. Without slashes the name cannot lead out of the contracts
    // directory.
    QTest::newRow("dots and parent") << "../../etc" << ".._.._etc";
    QTest::newRow("emoji") << "Студія 🎙 Звук" << "Студія 🎙 Звук";
    // Ten thousand characters are cut to 80 for the file name; the database keeps them all.
    QTest::newRow("very long") << QString(10000, QChar('x')) << QString(80, QChar('x'));
}

void TestClientDetail::hostile_names()
{
    QFETCH(QString, company);
    QFETCH(QString, cleaned);
    auto p = panel(std::nullopt);
    p->show();
    // Makes room for the longest row, which setText would otherwise cut if the field had a lower
    // limit.
    p->data_tab->company_edit->setMaxLength(20000);
    p->data_tab->company_edit->setText(company);
    // setText does not send textEdited, the signal of a user's typing, so it is sent by hand to
    // make the change count as typed.
    emit p->data_tab->company_edit->textEdited(company);
    p->data_tab->requisites_edit->setPlainText(company);
    // Saves at once, without waiting for the timer, and creates the client on the way.
    p->flush_pending();
    QVERIFY(p->client_id);
    const Row c = repo_->get_client(*p->client_id);
    // The name is cleaned for the file name alone. The database holds it exactly as typed.
    QCOMPARE(c.text("company_name"), company);
    QCOMPARE(c.text("requisites_text"), company);

    QTemporaryDir src;
    picked_ = src.filePath("c.pdf");
    FileChooser::set_next_path(picked_);
    touch(picked_, "x");
    QTest::mouseClick(p->data_tab->btn_contract, Qt::LeftButton);
    const QStringList files = names_in(contracts());
    QCOMPARE(files, QStringList{QStringLiteral("client_%1_%2.pdf").arg(*p->client_id).arg(cleaned)});
    // The file lies directly in the contracts directory, neither above it nor in a directory made
    // from the name.
    QVERIFY(QFileInfo(QDir(contracts()).filePath(files.first())).absolutePath() == QFileInfo(contracts()).absoluteFilePath());
}

void TestClientDetail::delete_client()
{
    const qint64 id = ::client(*repo_, {.company = "Acme"});
    const qint64 project = repo_->create_project({.client_id = id, .title = "P", .created_date = "2024-01-01",
                                                  .total_amount = 10});
    repo_->add_client_payment(id, "2024-01-01", 10, "UAH", "");
    const QString contract = QDir(contracts()).filePath(QStringLiteral("client_%1_Acme.pdf").arg(id));
    touch(contract, "c");
    auto p = panel(id);

    // The choice is the position in the list of buttons: 1 is "Ні", so nothing may be deleted or
    // reported.
    MessageBox::set_next_choice(1);
    QTest::mouseClick(p->data_tab->btn_delete_client, Qt::LeftButton);
    QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Підтвердження видалення"));
    QCOMPARE(MessageBox::shown().first().text,
             QStringLiteral("Видалити замовника?\n\nУсі пов’язані проєкти, оплати та документи також будуть видалені."));
    QCOMPARE(MessageBox::shown().first().buttons, (QStringList{"Так", "Ні"}));
    QVERIFY(deleted_.isEmpty());
    QCOMPARE(repo_->list_clients().size(), 1);

    MessageBox::set_next_choice(0);
    // Position 0 is "Так". The client goes together with its project and payments, and the
    // callback gets the id once.
    QTest::mouseClick(p->data_tab->btn_delete_client, Qt::LeftButton);
    QCOMPARE(deleted_, QList<qint64>{id});
    QVERIFY(repo_->list_clients().isEmpty());
    QVERIFY(!repo_->get_project(project));
    QVERIFY(repo_->list_client_payments(id).isEmpty());
    // The contract file stays on disk; deleting a client removes records, not this file.
    QVERIFY(QFileInfo::exists(contract));

    // A new panel has nothing to delete.
    auto n = panel(std::nullopt);
    MessageBox::clear_shown();
    // Called directly because the button of a new panel is disabled. There is not even a question.
    n->_delete_client();
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestClientDetail::delete_client_names_paid_engagements()
{
    const qint64 id = ::client(*repo_, {.company = "Acme"});
    const qint64 olena = repo_->create_voice_actor({.display_name = "Olena"});
    const qint64 petro = repo_->create_voice_actor({.display_name = "Petro"});
    // Olena takes part in both projects, for 40 and 50, and Petro in the first for 30. Olena's
    // single payment of 90 covers both of her parts exactly, so her balance is 0 once they are
    // marked as paid. Petro is never paid.
    const qint64 p1 = repo_->create_project({.client_id = id, .title = "P1", .created_date = "2024-01-01", .total_amount = 100,
                                             .actor_rows = QVector<ActorRow>{{olena, "Olena", 40, "UAH", 0}, {petro, "Petro", 30, "UAH", 0}}});
    const qint64 p2 = repo_->create_project({.client_id = id, .title = "P2", .created_date = "2024-01-02", .total_amount = 100,
                                             .actor_rows = QVector<ActorRow>{{olena, "Olena", 50, "UAH", 0}}});
    repo_->add_voice_actor_payment(olena, "2024-01-03", 90, "UAH", "");
    repo_->set_voice_actor_project_paid(olena, p1, true);
    repo_->set_voice_actor_project_paid(olena, p2, true);
    QCOMPARE(repo_->get_voice_actor_balance_map(olena).value("UAH"), 0.0);
    auto p = panel(id);
    const QString question = p->_delete_client_question();
    // The first number counts the paid parts, and the number behind each name is that person's
    // share. Petro's unpaid part is left out, as no payment is affected.
    QVERIFY2(question.contains(QStringLiteral("Оплачених участей підрядників у цих проєктах: 2 (Olena (2))")), qPrintable(question));
    QVERIFY(!question.contains("Petro"));

    MessageBox::set_next_choice(0);
    p->_delete_client();
    QCOMPARE(MessageBox::shown().first().text, question);
    // The cascade stays: the actor's payment is free balance again.
    QCOMPARE(repo_->get_voice_actor_balance_map(olena).value("UAH"), 90.0);
}

void TestClientDetail::clients_page_opens_panels()
{
    const qint64 id = ::client(*repo_, {.company = "Acme"});
    QList<QPair<QWidget*, QString>> shown;
    // Stands in for the main window: it builds each panel at once and notes its widget and title.
    // The panels have no parent, so the test owns them and deletes them at the end.
    ClientsPage page(*repo_, [&](const PanelBuilder& build) {
        const PanelSpec built = build(nullptr);
        shown.append({built.widget, built.title});
    });
    page._open_client(id);
    QCOMPARE(shown.size(), 1);
    auto* p = qobject_cast<ClientDetail*>(shown.first().first);
    QVERIFY(p);
    QCOMPARE(shown.first().second, QStringLiteral("Acme"));
    QCOMPARE(p->client_id, std::optional<qint64>(id));
    page._create_client();
    auto* n = qobject_cast<ClientDetail*>(shown.last().first);
    QVERIFY(n && !n->client_id);
    // A client that is not stored yet has no name, so the panel comes without a title.
    QCOMPARE(shown.last().second, QString());
    // The panel's callbacks reach the page.
    p->show();
    QTest::keyClicks(p->data_tab->phone_edit, "1");
    // The saved key is reported to the page, which then selects the client's row in its table. The
    // save waits for the timer, so the check waits too.
    QTRY_VERIFY(page.table->selectionModel() && !page.table->selectionModel()->selectedRows().isEmpty());
    // Deleted while the page still exists, since the callbacks of the panels lead to it.
    for (auto& s : shown)
        delete s.first;
}

void TestClientDetail::report_dialog_for_the_client()
{
    Desktop::set_test_mode(true);
    QStringList runs;
    // The handler takes the place of running the dialog: it notes which entity the dialog was made
    // for and returns the result. It refers to the local list, so it must not be called after this
    // test.
    Desktop::set_dialog_handler([&](QDialog& dialog) {
        auto* report = qobject_cast<ReportDialog*>(&dialog);
        runs << (report ? QStringLiteral("%1/%2").arg(report->entity_type).arg(report->entity_id) : QStringLiteral("?"));
        return int(QDialog::Accepted);
    });
    auto n = panel(std::nullopt);
    // Without a stored client there is nothing to report on, so no dialog is made.
    n->_open_report_dialog();
    QVERIFY(runs.isEmpty());
    const qint64 id = ::client(*repo_, {.company = "Acme"});
    auto p = panel(id);
    p->_open_report_dialog();
    QCOMPARE(runs, QStringList{QStringLiteral("client/%1").arg(id)});
    Desktop::reset();
    // Switched off just for the moment: init turns the test mode on again before the next test.
    Desktop::set_test_mode(false);
}

// The contract chooser, the opening of a contract and the project editor of
// the panel go through the seams, so that nothing waits on a real dialog.
void TestClientDetail::default_choosers_go_through_the_desktop_seams()
{
    // The :: is needed: the variable's own name already hides the builder function in its
    // initialiser.
    const qint64 client = ::client(*repo_, {.company = "Acme"});
    auto p = panel(client);
    QTemporaryDir src;
    const QString picked = src.filePath("contract.pdf");
    touch(picked, "%PDF");
    FileChooser::set_next_path(picked);
    QTest::mouseClick(p->data_tab->btn_contract, Qt::LeftButton);
    // One click asks for one file. Kind, title and filter are checked because the seam records
    // what the user would have seen.
    QCOMPARE(FileChooser::asked().size(), 1);
    QCOMPARE(FileChooser::asked().first().kind, QStringLiteral("open"));
    QCOMPARE(FileChooser::asked().first().title, QStringLiteral("Оберіть договір"));
    QCOMPARE(FileChooser::asked().first().filter, QStringLiteral("Текстові документи (*.pdf *.doc *.docx)"));
    const QString contract = p->_active_contract();
    QVERIFY(!contract.isEmpty());
    // The message about the stored contract is dropped, so that the checks below see just what
    // opening produces.
    MessageBox::clear_shown();

    QTest::mouseClick(p->data_tab->btn_open_contract, Qt::LeftButton);
    QCOMPARE(Desktop::opened_files(), QStringList{contract});
    QVERIFY(MessageBox::shown().isEmpty());
    // A desktop without a viewer: the user is told where the file is.
    Desktop::set_open_succeeds(false);
    QTest::mouseClick(p->data_tab->btn_open_contract, Qt::LeftButton);
    QCOMPARE(MessageBox::shown().size(), 1);
    // The path is shown with the separators of the platform, so the expected text is converted the
    // same way.
    QVERIFY(MessageBox::shown().first().text.endsWith(QDir::toNativeSeparators(contract)));
    // The setting is shared by the process and would make later openings fail.
    Desktop::set_open_succeeds(true);
    MessageBox::clear_shown();

    NewProject args;
    args.client_id = client;
    args.title = QStringLiteral("Серіал");
    args.created_date = QStringLiteral("2024-01-01");
    const qint64 project = repo_->create_project(args);
    // The order matters. The accepted run renames the project, and the rejected run then opens the
    // editor and must find the new title.
    for (const int answer : {int(QDialog::Accepted), int(QDialog::Rejected)}) {
        QString seen;
        // Set anew in each round, because it refers to the local variable of that round.
        Desktop::set_dialog_handler([&](QDialog& dialog) {
            if (auto* edit = qobject_cast<ProjectEditDialog*>(&dialog)) {
                seen = edit->panel->title_edit->text();
                // The dialog is never really run, so the handler does the saving that an accepted
                // edit would have done.
                if (answer == int(QDialog::Accepted))
                    repo_->update_project(project, {.fields = {{"title", "Фільм"}}});
            }
            return answer;
        });
        p->_edit_project_from_client_tab(project);
        // The first round sees "Серіал", the title at creation. The second sees "Фільм", so the
        // editor loads the current state each time it is opened.
        QCOMPARE(seen, answer == int(QDialog::Accepted) ? QStringLiteral("Серіал") : QStringLiteral("Фільм"));
    }
    // The accepted edit shows in the panel's table; nothing was said.
    bool shown = false;
    // Looks through all rows, so the check does not depend on the sort order of the table.
    for (int r = 0; r < p->projects_tab->model->rowCount(); ++r)
        shown = shown || p->projects_tab->model->index(r, ClientProjectsTab::COL_TITLE).data().toString() == QStringLiteral("Фільм");
    QVERIFY(shown);
    QVERIFY(MessageBox::shown().isEmpty());
}

// Supplies the main function with the QApplication that the widgets need. The moc output is
// included after it because the test class is declared in this source file.
QTEST_MAIN(TestClientDetail)
#include "test_client_detail.moc"

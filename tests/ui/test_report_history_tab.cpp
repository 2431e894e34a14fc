// Report history: period labels, the list of an actor's reports, and the
// four actions with present and missing files.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/email_send_dialog.h"
#include "ui/message_box.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/panels/report_history_tab.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

// Drives a real ReportHistoryTab over a temporary store, with message boxes, file dialogs and
// opened files replaced by recording test modes. Qt Test runs init() and cleanup() around every
// test function and every data row, so each starts with one actor and no reports. The usual path
// is add_report() to fill the store, make_tab() to show it, click_action() to act, then checks on
// the table, the disk and the recorded calls.
class TestReportHistoryTab : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void period_label_data();
    void period_label();
    void lists_reports_newest_first();
    void empty_without_owner();
    void generate_button_calls_back();
    void open_and_save_existing_file();
    void missing_file_warns_on_open_and_save_data();
    void missing_file_warns_on_open_and_save();
    void save_cancelled_copies_nothing();
    void delete_asks_and_removes_row_and_file();
    void delete_of_missing_file_removes_row();
    void email_opens_send_dialog_for_actor();
    void shows_when_and_to_whom_each_report_was_last_sent();

private:
    // Returns the new document's id. With write_file false the record points at a path where
    // nothing exists.
    qint64 add_report(const QString& notes, const QString& file_name, bool write_file = true);
    std::unique_ptr<ReportHistoryTab> make_tab();
    void click_action(ReportHistoryTab& tab, int row, int action);

    // repo_ is built on the connection held by studio_, so it is declared after it and destroyed
    // before it.
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    // Read by the tab through a callback, so a test that wants no owner must reset it before
    // make_tab().
    std::optional<qint64> actor_id_;
    int generated_ = 0;
};

void TestReportHistoryTab::init()
{
    // Test modes go on before any tab exists. The resets drop what an earlier test recorded, which
    // lets tests compare counts such as shown().size() with 1.
    MessageBox::set_test_mode(true);
    MessageBox::reset();
    Desktop::set_test_mode(true);
    Desktop::reset();
    studio_ = std::make_unique<TempStudio>();
    repo_ = std::make_unique<Repo>(*studio_->conn);
    // The spaces around the address are deliberate: the email test expects the dialog to show it
    // trimmed.
    actor_id_ = repo_->create_voice_actor({.display_name = "Олена", .email = "  olena@example.com  "});
    generated_ = 0;
}

void TestReportHistoryTab::cleanup()
{
    // The store goes before the studio that owns its connection and folder.
    repo_.reset();
    studio_.reset();
}

qint64 TestReportHistoryTab::add_report(const QString& notes, const QString& file_name, bool write_file)
{
    const QString path = QDir(studio_->root()).filePath(file_name);
    if (write_file)
        write_file_bytes(path, "%PDF-1.4 report " + file_name.toUtf8());
    NewDocument d;
    d.doc_type = "ACTOR_REPORT";
    d.voice_actor_id = *actor_id_;
    d.doc_number = repo_->next_document_number("ACTOR_REPORT");
    // Every report gets the same date, so the newest-first test can't be satisfied by sorting on
    // created_date; the report added last must still come out on top.
    d.created_date = "15.12.2026";
    d.file_path = path;
    d.notes = notes;
    return repo_->create_document(d);
}

std::unique_ptr<ReportHistoryTab> TestReportHistoryTab::make_tab()
{
    // The owner callback reads actor_id_ each time it is called, and the last callback counts
    // presses of the generate button. Both capture this, so the tab must not outlive the test
    // object.
    auto tab = std::make_unique<ReportHistoryTab>(
        *repo_, "actor", [this] { return actor_id_; }, nullptr, [this] { ++generated_; });
    tab->resize(900, 400);
    tab->show();
    // Clicks are aimed at painted cells, so the table needs a shown, laid-out window. A timeout
    // only warns, because QVERIFY expands to a bare return and can't be used in a function that
    // returns a value.
    if (!QTest::qWaitForWindowExposed(tab.get()))
        qWarning("report history tab not exposed");
    return tab;
}

// Clicks a painted action button of a row, as the mouse would.
void TestReportHistoryTab::click_action(ReportHistoryTab& tab, int row, int action)
{
    // visualRect() gives viewport coordinates, so the click goes to the viewport and not to the
    // table itself. The delegate then works out where button number action sits among the 4 in
    // that cell. The row must exist and be in view for the click to land.
    QTableWidget* t = tab.table;
    const QRect cell = t->visualRect(t->model()->index(row, ReportHistoryTab::ACTIONS_COLUMN));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, tab.delegate->button_rect(cell, 4, action).center());
}

void TestReportHistoryTab::period_label_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("label");
    // A flag set to 1 adds its text after " | ", and a flag set to 0 adds nothing.
    QTest::newRow("period and unpaid") << "period_start=2025-01-01|period_end=2025-01-31|unpaid_only=1|free_only=0"
                                       << "2025-01-01 — 2025-01-31 | Усі неоплачені";
    QTest::newRow("both flags") << "period_start=2025-01-01|period_end=2025-01-31|unpaid_only=1|free_only=1"
                                << "2025-01-01 — 2025-01-31 | Усі неоплачені | Усі безкоштовні";
    // A missing end date is shown as a dash after the separator, hence the two dashes in a row.
    QTest::newRow("start only") << "period_start=2025-01-01|period_end=|unpaid_only=0|free_only=0"
                                << "2025-01-01 — —";
    // With both dates empty the period part is dropped whole, leaving no leading dash or " | ".
    QTest::newRow("free only, no dates") << "period_start=|period_end=|unpaid_only=0|free_only=1"
                                         << "Усі безкоштовні";
    // Empty notes yield neither period nor flags, so the label falls back to a single dash.
    QTest::newRow("nothing") << "" << "—";
}

void TestReportHistoryTab::period_label()
{
    QFETCH(QString, notes);
    QFETCH(QString, label);
    // The store is fresh for each data row, so first() below is this report.
    add_report(notes, "a.pdf");
    const Rows reports = repo_->list_actor_reports(*actor_id_);
    QCOMPARE(ReportHistoryTab::_period_label(reports.first()), label);
}

void TestReportHistoryTab::lists_reports_newest_first()
{
    add_report("period_start=2025-01-01|period_end=2025-01-31|unpaid_only=1|free_only=0", "a.pdf");
    add_report("period_start=2025-02-01|period_end=2025-02-28|unpaid_only=0|free_only=0", "b.pdf");
    // Made after the reports are stored, since nothing here asks the tab to reload.
    auto tab = make_tab();
    QCOMPARE(tab->table->rowCount(), 2);
    QCOMPARE(tab->table->horizontalHeaderItem(1)->text(), QString("Період звітності"));
    QCOMPARE(tab->table->item(0, 1)->text(), QString("2025-02-01 — 2025-02-28"));
    QCOMPARE(tab->table->item(1, 1)->text(), QString("2025-01-01 — 2025-01-31 | Усі неоплачені"));
    QCOMPARE(tab->table->item(0, 0)->text(), QString("15.12.2026"));
    // The buttons have no widgets to query, so their tooltips are read from the item data that the
    // delegate paints from. Their order is checked too.
    QStringList tooltips;
    for (const QVariant& b :
         tab->table->item(0, ReportHistoryTab::ACTIONS_COLUMN)->data(ActionCellDelegate::ROLE_BUTTONS).toList())
        tooltips << b.toMap().value("tooltip").toString();
    QCOMPARE(tooltips, (QStringList{"Відкрити звіт", "Скачати / зберегти звіт", "Надіслати звіт на Email",
                                    "Видалити звіт"}));
}

void TestReportHistoryTab::empty_without_owner()
{
    add_report("", "a.pdf");
    // The report stays in the store, so zero rows shows that the tab lists nothing without an
    // owner, rather than that there was nothing to list.
    actor_id_.reset();
    auto tab = make_tab();
    QCOMPARE(tab->table->rowCount(), 0);
}

void TestReportHistoryTab::generate_button_calls_back()
{
    auto tab = make_tab();
    QCOMPARE(tab->btn_generate->toolTip(), QString("Згенерувати звіт"));
    QTest::mouseClick(tab->btn_generate, Qt::LeftButton);
    QCOMPARE(generated_, 1);
}

void TestReportHistoryTab::open_and_save_existing_file()
{
    add_report("", "a.pdf");
    const QString source = QDir(studio_->root()).filePath("a.pdf");
    // Three days back, so a copy stamped with the current time can't pass the modification time
    // check below.
    const QDateTime old_time = QDateTime::currentDateTime().addDays(-3);
    {
        // setFileTime() needs an open file, and ReadWrite opens it without truncating the
        // contents. The block closes it before the tab uses it.
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(old_time, QFileDevice::FileModificationTime));
    }
    auto tab = make_tab();
    click_action(*tab, 0, ReportHistoryTab::ACTION_OPEN);
    // Polls the event loop, so the action need not have finished when the click returns.
    QTRY_COMPARE(Desktop::opened_files(), QStringList{source});

    QTemporaryDir target_dir;
    const QString target = QDir(target_dir.path()).filePath("copy.pdf");
    // Queued before the click, because the save action asks for its target while it runs.
    Desktop::set_next_save_file_name(target);
    click_action(*tab, 0, ReportHistoryTab::ACTION_SAVE);
    QTRY_VERIFY(QFileInfo::exists(target));
    QCOMPARE(read_file_bytes(target), read_file_bytes(source));
    // Compared in whole seconds, as file systems differ in how finely they store times.
    QCOMPARE(QFileInfo(target).lastModified().toSecsSinceEpoch(), old_time.toSecsSinceEpoch());
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestReportHistoryTab::missing_file_warns_on_open_and_save_data()
{
    QTest::addColumn<int>("action");
    QTest::newRow("open") << int(ReportHistoryTab::ACTION_OPEN);
    QTest::newRow("save") << int(ReportHistoryTab::ACTION_SAVE);
}

void TestReportHistoryTab::missing_file_warns_on_open_and_save()
{
    QFETCH(int, action);
    add_report("", "gone.pdf", false);
    QTemporaryDir target_dir;
    const QString target = QDir(target_dir.path()).filePath("copy.pdf");
    // A target is queued even though the source is missing. Its absence at the end then means the
    // copy was refused, not that the save dialog was cancelled.
    Desktop::set_next_save_file_name(target);
    auto tab = make_tab();
    QCOMPARE(tab->table->rowCount(), 1); // still listed
    click_action(*tab, 0, action);
    QTRY_COMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QString("Файл не знайдено"));
    QCOMPARE(MessageBox::shown().first().text, QString("Файл звіту не знайдено на диску."));
    QVERIFY(Desktop::opened_files().isEmpty());
    QVERIFY(!QFileInfo::exists(target));
}

void TestReportHistoryTab::save_cancelled_copies_nothing()
{
    add_report("", "a.pdf");
    auto tab = make_tab();
    // Called directly, not through a click, so the checks can follow without waiting.
    tab->_save_report(QDir(studio_->root()).filePath("a.pdf")); // no target queued: cancelled
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(QDir(studio_->root()).entryList({"*.pdf"}, QDir::Files), QStringList{"a.pdf"});
}

void TestReportHistoryTab::delete_asks_and_removes_row_and_file()
{
    add_report("", "a.pdf");
    const QString path = QDir(studio_->root()).filePath("a.pdf");
    auto tab = make_tab();

    // The answer has to be queued before the click that raises the question. No must leave both
    // the row and the file in place.
    MessageBox::set_next_answer(QMessageBox::No);
    click_action(*tab, 0, ReportHistoryTab::ACTION_DELETE);
    QTRY_COMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QString("Видалення"));
    QCOMPARE(MessageBox::shown().first().text, QString("Видалити звіт?"));
    QCOMPARE(tab->table->rowCount(), 1);
    QVERIFY(QFileInfo::exists(path));

    MessageBox::set_next_answer(QMessageBox::Yes);
    click_action(*tab, 0, ReportHistoryTab::ACTION_DELETE);
    // Waits on the row count, since the box from the first click is already recorded.
    QTRY_COMPARE(tab->table->rowCount(), 0);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(repo_->list_actor_reports(*actor_id_).isEmpty());
}

void TestReportHistoryTab::delete_of_missing_file_removes_row()
{
    add_report("", "gone.pdf", false);
    auto tab = make_tab();
    MessageBox::set_next_answer(QMessageBox::Yes);
    click_action(*tab, 0, ReportHistoryTab::ACTION_DELETE);
    QTRY_COMPARE(tab->table->rowCount(), 0);
    QCOMPARE(MessageBox::shown().size(), 1); // the question only, no error
    QVERIFY(repo_->list_actor_reports(*actor_id_).isEmpty());
}

void TestReportHistoryTab::email_opens_send_dialog_for_actor()
{
    add_report("", "a.pdf");
    const QString number = repo_->list_actor_reports(*actor_id_).first().text("doc_number");
    auto tab = make_tab();
    QString recipient, subject, body, attachment;
    // Runs in place of the user: it copies the fields out and rejects, so no letter is sent. The
    // strings are captured by reference and must outlive the handler's use. Any other dialog
    // leaves them empty, and the wait on recipient then fails.
    Desktop::set_dialog_handler([&](QDialog& dialog) {
        auto* send = qobject_cast<EmailSendDialog*>(&dialog);
        if (!send)
            return int(QDialog::Rejected);
        recipient = send->recipient_edit()->text();
        subject = send->subject_edit()->text();
        body = send->body_edit()->toPlainText();
        attachment = send->attachment_label()->text();
        return int(QDialog::Rejected);
    });
    click_action(*tab, 0, ReportHistoryTab::ACTION_EMAIL);
    // One handler run fills all four strings, so once recipient matches, the rest can be compared
    // at once.
    QTRY_COMPARE(recipient, QString("olena@example.com"));
    QCOMPARE(subject, QString("Звіт ") + number);
    QCOMPARE(body, repo_->build_email_body({.template_key = "actor_report", .doc_number = number,
                                            .recipient_name = "Олена"}));
    // The expected body comes from the same builder the store offers, so this separately checks
    // that the number really reaches the text.
    QVERIFY(body.contains(number));
    QVERIFY(attachment.contains("a.pdf"));
    // Sends to actors are not part of any client's history.
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestReportHistoryTab::shows_when_and_to_whom_each_report_was_last_sent()
{
    const qint64 older = add_report("", "a.pdf");
    const qint64 newer = add_report("", "b.pdf");
    const qint64 first = repo_->add_email_history({.document_id = older, .sent_to_email = "old@example.com"});
    repo_->add_email_history({.document_id = older, .sent_to_email = "olena@example.com"});
    // Moves the first send well into the past, so the second one is clearly the last and its
    // address is the one expected in the cell.
    exec_sql(*studio_->conn, "UPDATE email_send_history SET sent_at = '2024-05-01T10:00:00' WHERE id = ?", {first});
    // Another actor's send of the same kind is not this actor's.
    const qint64 other = repo_->create_voice_actor({.display_name = "Інший"});
    NewDocument foreign;
    foreign.doc_type = "ACTOR_REPORT";
    foreign.voice_actor_id = other;
    foreign.doc_number = repo_->next_document_number("ACTOR_REPORT");
    foreign.created_date = "15.12.2026";
    foreign.file_path = "/nowhere.pdf";
    repo_->add_email_history({.document_id = repo_->create_document(foreign), .sent_to_email = "x@example.com"});

    auto tab = make_tab();
    QTableWidget* t = tab->table;
    QCOMPARE(t->columnCount(), ReportHistoryTab::COLUMN_COUNT);
    QCOMPARE(t->horizontalHeaderItem(ReportHistoryTab::SENT_COLUMN)->text(), QString("Надіслано"));
    QCOMPARE(t->rowCount(), 2);
    // Finds a row by the document id kept in column 0, so the test doesn't depend on sort order.
    // The id must be listed: for row -1, item() returns null.
    const auto row_of = [&](qint64 id) {
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->data(Qt::UserRole).toLongLong() == id)
                return r;
        return -1;
    };
    QTableWidgetItem* sent = t->item(row_of(older), ReportHistoryTab::SENT_COLUMN);
    QVERIFY2(sent->text().endsWith(", olena@example.com"), qPrintable(sent->text()));
    QVERIFY(sent->toolTip().startsWith("Надіслано "));
    // A report that was never sent has an empty cell, which also gives the later send a known
    // starting point.
    QVERIFY(t->item(row_of(newer), ReportHistoryTab::SENT_COLUMN)->text().isEmpty());

    // A send made from the tab shows at once, with a short confirmation.
    Desktop::set_dialog_handler([&](QDialog& dialog) {
        auto* send = qobject_cast<EmailSendDialog*>(&dialog);
        if (!send)
            return int(QDialog::Rejected);
        // What the dialog records after the letter went out.
        repo_->add_email_history({.document_id = newer, .sent_to_email = send->recipient_edit()->text()});
        return int(QDialog::Accepted);
    });
    // Accepting the dialog makes the tab reread the history and confirm. The recipient came from
    // the dialog, so the address below is the actor's own, trimmed.
    click_action(*tab, row_of(newer), ReportHistoryTab::ACTION_EMAIL);
    QTRY_COMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QString("Лист надіслано"));
    // Row and item are looked up again, because a refresh may replace the items; sent from above
    // shouldn't be reused here.
    QVERIFY(t->item(row_of(newer), ReportHistoryTab::SENT_COLUMN)->text().endsWith(", olena@example.com"));
}

// Supplies main() with an application object, which widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestReportHistoryTab)
#include "test_report_history_tab.moc"

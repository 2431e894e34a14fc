// The client's documents tab and the invoice/act creation dialog, on a real
// database with real PDFs.
#include "core/credential_store.h"
#include "core/store/db.h"
#include "core/documents/pdf_documents.h"
#include "core/store/repository.h"
#include "ui/delegates.h"
#include "ui/desktop_seam.h"
#include "ui/file_chooser.h"
#include "ui/dialogs/document_create_dialog.h"
#include "ui/dialogs/email_send_dialog.h"
#include "ui/dialogs/template_editor_dialog.h"
#include "ui/message_box.h"
#include "ui/panels/client_documents_tab.h"
#include "ui/widgets/action_cell_delegate.h"
#include "support/pdf_tools.h"
#include "support/smtp_fixture.h"
#include "support/builders.h"
#include "support/float_sums.h"
#include "support/temp_root.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <SQLiteCpp/Database.h>

#include <memory>

namespace {

// Buttons are known by their tooltips, and a row offers just those that apply to it, so a missing
// tooltip means the action is not offered.
bool has_action(ClientDocumentsTab& tab, int row, const QString& tooltip)
{
    return tab.action_tooltips(row).contains(tooltip);
}

// Ticks the list entries whose text contains `needle`.
void tick(DocumentCreateDialog& dialog, const QString& needle)
{
    // Matching is by part of the text, so one needle can tick several entries, and a needle that
    // matches nothing is no error. Tests that depend on the result check ticked_count() or the
    // created document.
    for (int i = 0; i < dialog.list->count(); ++i) {
        QListWidgetItem* item = dialog.list->item(i);
        // Like a user: grey entries have no tick box to tick.
        if (item->text().contains(needle) && (item->flags() & Qt::ItemIsUserCheckable))
            item->setCheckState(Qt::Checked);
    }
}

int ticked_count(const DocumentCreateDialog& dialog)
{
    int n = 0;
    // An entry without a tick box reports Qt::Unchecked, so grey entries add nothing to the count.
    for (int i = 0; i < dialog.list->count(); ++i)
        n += dialog.list->item(i)->checkState() == Qt::Checked ? 1 : 0;
    return n;
}

}  // namespace

// Each test starts with a new database and one client, and most make their documents through the
// real dialog with make_document(), so PDFs are written and registered as in use. The tab is then
// driven by click_action() and checked against the store, the files on disk and the recorded
// message boxes. Modal dialogs, file choosers and the opening of files go through process-wide
// seams, which let a handler in the test play the user and which cleanup() switches off again.
class TestClientDocuments : public QObject {
    Q_OBJECT

    // Clicks the painted button with `tooltip` in a row's actions cell, as the
    // mouse would. A member: it reaches the tab's delegate as the tab's friend.
    static void click_action(ClientDocumentsTab& tab, int row, const QString& tooltip)
    {
        // The place of the tooltip in the list is the place of the button in the cell. The list's
        // length is passed on to button_rect() as the number of buttons, since rows differ: an
        // invoice covered by an act has no delete button.
        const QStringList tooltips = tab.action_tooltips(row);
        const int i = int(tooltips.indexOf(tooltip));
        QVERIFY2(i >= 0, qPrintable(tooltip));
        // A tab that was never shown has no layout to take coordinates from. Showing it here lets
        // tests that click nothing skip the window altogether.
        if (!tab.isVisible()) {
            tab.resize(1000, 600);
            tab.show();
            tab.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&tab));
        }
        // The header fits its sections after a pending layout pass.
        QCoreApplication::processEvents();
        const QModelIndex index = tab.table->model()->index(row, ClientDocumentsTab::COL_ACTIONS);
        // The cell must be scrolled into view before its rectangle is taken, since visualRect() is
        // relative to the viewport that receives the click.
        tab.table->scrollTo(index);
        const QRect button = tab.delegate->button_rect(tab.table->visualRect(index), int(tooltips.size()), i);
        QTest::mouseMove(tab.table->viewport(), button.center());
        QTest::mouseClick(tab.table->viewport(), Qt::LeftButton, {}, button.center());
    }

private:
    // Declared before repo_, which uses its connection, so that the reverse order of destruction
    // is the right one.
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    qint64 client_id_ = 0;

    // Makes a document through the dialog with the entries containing `needles` ticked.
    qint64 make_document(const QString& doc_type, const QStringList& needles)
    {
        DocumentCreateDialog dialog(*repo_, client_id_, doc_type);
        for (const QString& needle : needles)
            tick(dialog, needle);
        // The dialog is not run modally; its button is clicked directly. If nothing got ticked the
        // button is disabled, click() does nothing, and the result stays Rejected.
        dialog.generate_button->click();
        if (dialog.result() != QDialog::Accepted)
            return 0;
        // Document ids are positive, so the 0 returned above means that nothing was made. Callers
        // check for it before they pass the id to doc_number() or doc_file().
        return dialog.created_document_id();
    }

    // Both helpers dereference the optional unchecked, so the document must still be registered.
    // Tests that delete one read its file path beforehand.
    QString doc_number(qint64 id) { return repo_->get_document(id)->text("doc_number"); }
    QString doc_file(qint64 id) { return repo_->get_document(id)->text("file_path"); }

private slots:
    // The process id in the service name also keeps two test programs running at once from sharing
    // an entry.
    void initTestCase()
    {
        // Never touch the real credential store entry.
        set_credential_service_for_tests(
            QStringLiteral("kelvo-test-client-documents-%1").arg(QCoreApplication::applicationPid()));
    }

    void init()
    {
        studio_ = std::make_unique<TempStudio>();
        repo_ = std::make_unique<Repo>(*studio_->conn);
        // The blanks around the address are deliberate: email_subject_and_recipient_per_type()
        // expects the mail dialog to show it trimmed. The display name differs from the company
        // name, so a test can tell which of them a text uses.
        client_id_ = repo_->create_client({.display_name = "Студія Альфа",
                                           .company_name = QStringLiteral("ТОВ \"Альфа\""),
                                           .email = QStringLiteral("  alpha@example.org ")});
        MessageBox::reset();
        MessageBox::set_test_mode(true);
        Desktop::reset();
        Desktop::set_test_mode(true);
    }

    void cleanup()
    {
        // The seams are static and would carry a handler or a queued answer into whatever runs
        // next. FileChooser is switched on only by the tests that need it, but it is switched off
        // here for all of them.
        Desktop::set_test_mode(false);
        Desktop::reset();
        FileChooser::set_test_mode(false);
        FileChooser::reset();
        MessageBox::set_test_mode(false);
        MessageBox::reset();
        // The Repo goes before the studio whose connection it uses.
        repo_.reset();
        studio_.reset();
    }

    // ---------------------------------------------------------------- totals

    void currency_totals_data()
    {
        QTest::addColumn<QVariantList>("amounts");
        QTest::addColumn<QStringList>("currencies");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no rows") << QVariantList{} << QStringList{} << "—";
        QTest::newRow("active order first") << QVariantList{100, 50, 20} << QStringList{"UAH", "UAH", "USD"}
                                            << "150.00 грн\n20.00 $";
        // The rows give USD first and in lower case. The result still puts UAH first and counts
        // "usd" as USD.
        QTest::newRow("USD before UAH in the rows") << QVariantList{20, 100} << QStringList{"usd", "UAH"}
                                                    << "100.00 грн\n20.00 $";
        // Both an empty and a blank currency fall to UAH, and a missing amount counts as 0, so the
        // two rows give one line: 0 + 12.5 = 12.50.
        QTest::newRow("empty currency is UAH, blank amount 0")
            << QVariantList{QVariant(), 12.5} << QStringList{"", " "} << "12.50 грн";
        // UAH is the one active currency here and comes first. GBP and PLN follow in the order of
        // their codes, although PLN comes first in the rows.
        QTest::newRow("inactive codes after the active, by code")
            << QVariantList{1, 2, 3} << QStringList{"PLN", "GBP", "UAH"} << "3.00 грн\n2.00 £\n1.00 zł";
        // In hundredths this is 10 + 20 + 10030 - 10030 = 30. Neither 0.1 nor 0.2 has an exact
        // binary form, so the sum is a check on the rounding.
        QTest::newRow("hundredths add up exactly") << QVariantList{0.1, 0.2, 100.30, -100.30}
                                                   << QStringList{"UAH", "UAH", "UAH", "UAH"} << "0.30 грн";
    }

    void currency_totals()
    {
        QFETCH(QVariantList, amounts);
        QFETCH(QStringList, currencies);
        QFETCH(QString, expected);
        // UAH and USD active, in that order (the defaults); GBP and PLN not.
        Rows rows;
        // Amounts and currencies are paired by position, so the two lists of a case must have the
        // same length.
        for (int i = 0; i < amounts.size(); ++i)
            rows.append(Row::from_map({{"total_amount", amounts[i]}, {"currency", currencies[i]}}));
        const QString text = _format_currency_totals(*repo_, rows, "total_amount", {"currency"});
        // Symbols come from the store; compare with them rather than guess.
        QString want = expected;
        want.replace("грн", Repo::get_currency_symbol("UAH"))
            .replace("$", Repo::get_currency_symbol("USD"))
            .replace("£", Repo::get_currency_symbol("GBP"))
            .replace("zł", Repo::get_currency_symbol("PLN"));
        QCOMPARE(text, want);
    }

    void currency_totals_take_the_first_non_blank_key()
    {
        // The keys are tried from left to right for each row. The first row has an empty snapshot
        // and falls back to "USD"; the second has "USD" in its snapshot, which wins over its
        // "UAH". Both land in one currency: 5 + 7 = 12.
        const Rows rows{Row::from_map({{"amount_snapshot", 5}, {"currency_snapshot", ""}, {"currency", "USD"}}),
                        Row::from_map({{"amount_snapshot", 7}, {"currency_snapshot", "USD"}, {"currency", "UAH"}})};
        QCOMPARE(_format_currency_totals(*repo_, rows, "amount_snapshot", {"currency_snapshot", "currency"}),
                 "12.00 " + Repo::get_currency_symbol("USD"));
    }

    // ---------------------------------------------------------------- dialog

    void invoice_dialog_texts_and_grey_entries()
    {
        project(*repo_, client_id_, {.title = "Мультфільм", .date = QStringLiteral("2026-01-10"), .amount = 100});
        project(*repo_, client_id_, {.title = "Серіал", .date = QStringLiteral("2026-01-10"), .amount = 20,
                                     .currency = "USD"});
        // Both projects go on an invoice first, so the dialog opened next has nothing left to
        // offer and shows two grey entries.
        QVERIFY(make_document("INVOICE", {"Мультфільм", "Серіал"}) > 0);

        DocumentCreateDialog dialog(*repo_, client_id_, "INVOICE");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Створення рахунку"));
        QCOMPARE(dialog.info_label->text(), QStringLiteral("Оберіть один або кілька проєктів для рахунку."));
        QCOMPARE(dialog.hint_label->text(),
                 QStringLiteral("Зелені рядки доступні для рахунку. Сірі вже входять до інших рахунків і недоступні."));
        QCOMPARE(dialog.select_all_box->text(), QStringLiteral("Рахунок на всі неоплачені проєкти"));
        QCOMPARE(dialog.list->count(), 2);
        for (int i = 0; i < 2; ++i) {
            QListWidgetItem* item = dialog.list->item(i);
            // An entry is closed to the user by taking away its checkable flag; the colour and the
            // added text only tell why.
            QVERIFY(!(item->flags() & Qt::ItemIsUserCheckable));
            QCOMPARE(item->background().color(), QColor("#EBEBEB"));
            QVERIFY(item->text().contains(QStringLiteral(" • уже в рахунку Р")));
        }
        QVERIFY(!dialog.generate_button->isEnabled());
        // Ticking the box for all unpaid projects must pass over entries already on an invoice, so
        // nothing is ticked and the button stays off.
        dialog.select_all_box->setChecked(true);
        QCOMPARE(ticked_count(dialog), 0);
        QVERIFY(!dialog.generate_button->isEnabled());
    }

    void invoice_summary_per_currency()
    {
        project(*repo_, client_id_, {.title = "Альфа", .date = QStringLiteral("2026-01-10"), .amount = 100});
        project(*repo_, client_id_, {.title = "Бета", .date = QStringLiteral("2026-01-10"), .amount = 20,
                                     .currency = "USD"});
        DocumentCreateDialog dialog(*repo_, client_id_, "INVOICE");
        // With nothing ticked the sum is a dash and not a zero, and the button is off.
        QCOMPARE(dialog.sum_label->text(), QStringLiteral("Сума:\n—"));
        QVERIFY(!dialog.generate_button->isEnabled());
        tick(dialog, "Альфа");
        tick(dialog, "Бета");
        // Currencies are not added together: each has its own line, in the order used by the
        // totals above.
        QCOMPARE(dialog.sum_label->text(), "Сума:\n" + format_money(100, "UAH") + "\n" + format_money(20, "USD"));
        QVERIFY(dialog.generate_button->isEnabled());
        QVERIFY(dialog.list->item(0)->text().startsWith(QStringLiteral("№")));
        QVERIFY(dialog.list->item(0)->text().contains(QStringLiteral(" • 2026-01-10 • ")));
    }

    void select_all_and_preselection_tick_only_unpaid()
    {
        project(*repo_, client_id_, {.title = "Неоплачений", .date = QStringLiteral("2026-01-10"), .amount = 10});
        project(*repo_, client_id_, {.title = "Оплачений", .date = "2026-01-11", .paid = 1, .amount = 10});
        {
            DocumentCreateDialog dialog(*repo_, client_id_, "INVOICE");
            QCOMPARE(ticked_count(dialog), 0);
            dialog.select_all_box->setChecked(true);
            // The paid project is listed but not taken by the box, which is meant for unpaid ones.
            QCOMPARE(dialog.chosen_rows().size(), 1);
            QCOMPARE(dialog.chosen_rows().first().text("title"), QStringLiteral("Неоплачений"));
            // The paid one can still be ticked by hand.
            tick(dialog, "Оплачений");
            // The tick by hand adds to the one set by the box, so both entries are now chosen.
            QCOMPARE(ticked_count(dialog), 2);
            // Unticking the box clears every tick.
            dialog.select_all_box->setChecked(false);
            QCOMPARE(ticked_count(dialog), 0);
        }
        // Opened this way, the dialog must start with the box checked and the ticks already set,
        // as if the user had clicked it.
        DocumentCreateDialog preselected(*repo_, client_id_, "INVOICE", nullptr, true, true);
        QVERIFY(preselected.select_all_box->isChecked());
        QCOMPARE(preselected.chosen_rows().size(), 1);
        QCOMPARE(preselected.chosen_rows().first().text("title"), QStringLiteral("Неоплачений"));
    }

    void filter_rebuilds_and_drops_hand_ticks_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("shown");
        QTest::newRow("empty") << "" << 3;
        // The titles are written "Дубляж", so a filter in capitals also checks that Cyrillic
        // letters are compared without regard to case.
        QTest::newRow("title, any case") << "ДУБЛЯЖ" << 2;
        QTest::newRow("date") << "2026-02" << 1;
        // The words of the first drop-down entry mean no filter at all. They are not searched for
        // in the titles, and case and outer blanks do not matter, as the next case shows.
        QTest::newRow("all projects word") << "усі проєкти" << 3;
        QTest::newRow("all projects word, upper case") << "  УСІ ПРОЄКТИ " << 3;
        QTest::newRow("no match") << "zzz" << 0;
    }

    void filter_rebuilds_and_drops_hand_ticks()
    {
        QFETCH(QString, filter);
        QFETCH(int, shown);
        project(*repo_, client_id_, {.title = "Дубляж фільму", .date = "2026-01-05", .amount = 10});
        project(*repo_, client_id_, {.title = "Дубляж серіалу", .date = "2026-01-06", .amount = 10});
        project(*repo_, client_id_, {.title = "Озвучення", .date = "2026-02-01", .amount = 10});
        DocumentCreateDialog dialog(*repo_, client_id_, "INVOICE");
        tick(dialog, "Озвучення");
        QCOMPARE(ticked_count(dialog), 1);
        // The list is built again for the new text, and ticks made by hand are lost even if their
        // entry is still shown: "2026-02" keeps the ticked project in the list, yet the count
        // drops to 0.
        dialog.filter_box->setEditText(filter);
        QCOMPARE(dialog.list->count(), shown);
        if (!filter.isEmpty()) {
            QCOMPARE(ticked_count(dialog), 0);
        }
    }

    void choosing_an_entry_from_the_drop_down_shows_it()
    {
        project(*repo_, client_id_, {.title = "Перший", .date = "2026-01-05", .amount = 10});
        project(*repo_, client_id_, {.title = "Другий", .date = "2026-01-06", .amount = 20});
        DocumentCreateDialog dialog(*repo_, client_id_, "INVOICE");
        // Three entries for two projects: the first one stands for all of them. That moves the
        // projects up by one, so index 2 is the second project.
        QCOMPARE(dialog.filter_box->count(), 3);
        QCOMPARE(dialog.filter_box->itemText(0), QStringLiteral("Усі проєкти"));
        dialog.filter_box->setCurrentIndex(2);  // the second project's entry text
        QCOMPARE(dialog.list->count(), 1);
        QVERIFY(dialog.list->item(0)->text().contains(QStringLiteral("Другий")));
        dialog.filter_box->setCurrentIndex(0);
        QCOMPARE(dialog.list->count(), 2);
    }

    // The dialog's running sum, the registered total and the printed total of
    // an invoice and of the act made from it add the rows' hundredths.
    void totals_add_whole_hundredths_data() { add_float_sum_cases(); }

    void totals_add_whole_hundredths()
    {
        QFETCH(QList<double>, amounts);
        QFETCH(QString, currency);
        QFETCH(qint64, cents);
        QFETCH(QString, figure);
        QFETCH(QString, words);
        QFETCH(QString, plain);

        // The templates are cut down to the total, so the text read back from the PDF has the
        // printed figure without the rows that would surround it.
        for (const QString& type : {QStringLiteral("INVOICE"), QStringLiteral("ACT")})
            repo_->set_client_document_template(client_id_, type, QStringLiteral("Разом: [[TOTAL_AMOUNT]]"));
        // Thousands of rows, each made by the store in its own transaction: no
        // waiting for the disk at every commit.
        studio_->conn->db().exec("PRAGMA synchronous = OFF");
        for (double amount : amounts)
            project(*repo_, client_id_,
                    {.title = "Рядок", .date = QStringLiteral("2026-01-10"), .amount = amount, .currency = currency});
        // The running sum is compared with the plain figure and its symbol, while the printed
        // total also carries the amount in words.
        const QString sum = "Сума:\n" + plain + " " + Repo::get_currency_symbol(currency);
        const QString total = "Разом: " + figure + " (" + words + ")";

        // The invoice over every project, then the act over that invoice.
        qint64 invoice_id = 0;
        for (const QString& type : {QStringLiteral("INVOICE"), QStringLiteral("ACT")}) {
            DocumentCreateDialog dialog(*repo_, client_id_, type);
            // A zero id marks the first pass, the invoice, where every project is taken with the
            // box. The second pass ticks that invoice by its number, and the preview has to list
            // as many projects as went in.
            if (invoice_id == 0) {
                dialog.select_all_box->setChecked(true);
                QCOMPARE(ticked_count(dialog), int(amounts.size()));
            } else {
                tick(dialog, doc_number(invoice_id));
                QCOMPARE(dialog.preview_list->count(), int(amounts.size()));
            }
            QCOMPARE(dialog.sum_label->text(), sum);
            dialog.generate_button->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            const std::optional<Row> made = repo_->get_document(dialog.created_document_id());
            QVERIFY(made);
            // The doubles are compared with == on purpose: the stored total must be the very value
            // that belongs to the whole number of hundredths, with no drift from adding rows. The
            // message prints 17 digits, enough to tell any two doubles apart.
            QVERIFY2(made->real("total_amount") == exact_amount(cents),
                     qPrintable(type + ": " + QString::number(made->real("total_amount"), 'g', 17)));
            const QString text = pdf_text(made->text("file_path"));
            QVERIFY2(text.contains(total), qPrintable(type + "\n" + text));
            // The second pass needs this id to find the invoice, so the order of the two types
            // cannot be swapped.
            invoice_id = made->integer("id");
        }
    }

    void generate_invoice_registers_and_opens()
    {
        // The title holds markup characters and the name of a template placeholder. The PDF must
        // show it letter for letter: "<A>" is not a tag, "&" is not an entity, and
        // "[[CLIENT_NAME]]" inside a title is not filled in.
        const qint64 a = project(*repo_, client_id_, {.title = "Проєкт <A> & [[CLIENT_NAME]]",
                                                      .date = QStringLiteral("2026-01-10"), .amount = 1500.50});
        project(*repo_, client_id_, {.title = "Проєкт B", .date = QStringLiteral("2026-01-10"), .amount = 99.5});
        DocumentCreateDialog dialog(*repo_, client_id_, "INVOICE");
        tick(dialog, "Проєкт <A>");
        dialog.generate_button->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const std::optional<Row> doc = repo_->get_document(dialog.created_document_id());
        QVERIFY(doc);
        QCOMPARE(doc->text("doc_type"), QStringLiteral("INVOICE"));
        // Only the ticked project counts, so the total is 1500.50 and not the 1600.00 of both.
        QCOMPARE(doc->real("total_amount"), 1500.50);
        QCOMPARE(doc->text("currency"), QStringLiteral("UAH"));
        QVERIFY(QFileInfo(doc->text("file_path")).isFile());
        QCOMPARE(Desktop::opened_files(), QStringList{doc->text("file_path")});
        const Rows links = repo_->get_document_projects(doc->integer("id"));
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().integer("project_id"), a);
        const QString text = pdf_text(doc->text("file_path"));
        QVERIFY2(text.contains(QStringLiteral("Проєкт <A> & [[CLIENT_NAME]]")), qPrintable(text));
        QVERIFY(text.contains(doc->text("doc_number")));
        // The project is now on an invoice.
        DocumentCreateDialog again(*repo_, client_id_, "INVOICE");
        // The project now has a grey entry, which tick() passes over, so the count of 0 shows that
        // it cannot be invoiced twice.
        tick(again, "Проєкт <A>");
        QCOMPARE(ticked_count(again), 0);
    }

    void validation_warnings_keep_the_dialog_open()
    {
        project(*repo_, client_id_, {.title = "Один", .date = QStringLiteral("2026-01-10"), .amount = 10});
        DocumentCreateDialog dialog(*repo_, client_id_, "INVOICE");
        // Called directly because the button is disabled while nothing is ticked, so a click would
        // never reach this check.
        dialog._generate();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().last().title, QStringLiteral("Увага"));
        QCOMPARE(MessageBox::shown().last().text, QStringLiteral("Оберіть хоча б один проєкт."));

        DocumentCreateDialog act(*repo_, client_id_, "ACT");
        act._generate();
        QCOMPARE(MessageBox::shown().last().text, QStringLiteral("Оберіть хоча б один рахунок."));

        // An invoice made from the same list meanwhile: the act check asks the registry again.
        project(*repo_, client_id_, {.title = "Два", .date = QStringLiteral("2026-01-10"), .amount = 20});
        const qint64 invoice = make_document("INVOICE", {"Один"});
        // The order matters: this dialog lists and ticks the invoice while it is still free, and
        // the next step makes an act for it elsewhere. What the dialog shows is then out of date,
        // and the refusal has to come from the registry.
        DocumentCreateDialog act_dialog(*repo_, client_id_, "ACT");
        tick(act_dialog, doc_number(invoice));
        QVERIFY(make_document("ACT", {doc_number(invoice)}) > 0);
        // Clears the two earlier warnings, so the text checked below belongs to this attempt.
        MessageBox::clear_shown();
        act_dialog.generate_button->click();
        QCOMPARE(act_dialog.result(), int(QDialog::Rejected));
        QCOMPARE(MessageBox::shown().last().text,
                 QStringLiteral("Серед вибраних є рахунки, для яких акт уже створено."));
    }

    void failures_register_nothing_and_leave_no_file_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("registry write fails") << "registry";
        QTest::newRow("documents folder cannot be made") << "folder";
    }

    void failures_register_nothing_and_leave_no_file()
    {
        QFETCH(QString, fault);
        project(*repo_, client_id_, {.title = "Проєкт", .date = QStringLiteral("2026-01-10"), .amount = 10});
        const QString invoices = QDir(get_app_root()).filePath("documents/invoices");
        if (fault == "registry") {
            // The trigger makes the insert fail inside SQLite, after the dialog has started its
            // work. Its text "disk is full" has to come through to the message box.
            exec_sql(*studio_->conn,
                     "CREATE TRIGGER refuse BEFORE INSERT ON documents BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
        } else {
            QDir(get_app_root()).mkpath("documents");
            QDir(invoices).removeRecursively();
            // A plain file now has the name the invoices folder needs, so the folder cannot be
            // created and the PDF has nowhere to go.
            write_file_bytes(invoices, "not a folder");
        }
        DocumentCreateDialog dialog(*repo_, client_id_, "INVOICE");
        tick(dialog, "Проєкт");
        dialog.generate_button->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Помилка генерації PDF"));
        QVERIFY(MessageBox::shown().first().text.startsWith(QStringLiteral("Не вдалося згенерувати документ.\n\n")));
        if (fault == "registry")
            QVERIFY(MessageBox::shown().first().text.contains("disk is full"));
        QCOMPARE(ticked_count(dialog), 1);  // the choice as it was
        QVERIFY(repo_->list_client_documents(client_id_).isEmpty());
        // Once the registry has refused the document, no PDF may stay behind without a record. The
        // other case has no folder to look into, since a file stands in its place.
        if (fault == "registry")
            QCOMPARE(QDir(invoices).entryList(QDir::Files), QStringList());
        QVERIFY(Desktop::opened_files().isEmpty());
    }

    void act_preview_combines_shared_projects()
    {
        const qint64 shared = project(*repo_, client_id_, {.title = "Спільний", .date = "2026-01-01", .amount = 100});
        const qint64 second = project(*repo_, client_id_, {.title = "Другий", .date = "2026-01-02", .amount = 50});
        // Two invoices over one project: made directly, as an older program version could.
        const Rows rows = repo_->list_projects_for_ids({shared});
        const qint64 inv1 = repo_->create_document({.doc_type = "INVOICE", .client_id = client_id_, .doc_number = "Р-1",
                                                    .total_amount = 100, .created_date = "01.01.2026", .projects = rows});
        // The second invoice contains the shared project again, which the dialog itself would not
        // allow.
        Rows both = repo_->list_projects_for_ids({shared, second});
        repo_->create_document({.doc_type = "INVOICE", .client_id = client_id_, .doc_number = "Р-2",
                                .total_amount = 150, .created_date = "02.01.2026", .projects = both});
        Q_UNUSED(inv1);
        DocumentCreateDialog dialog(*repo_, client_id_, "ACT");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Створення акту"));
        // The preview only shows what the act will contain. It is disabled, so the projects cannot
        // be picked one by one.
        QVERIFY(dialog.preview_list && !dialog.preview_list->isEnabled());
        tick(dialog, "Р-1");
        tick(dialog, "Р-2");
        // The invoices hold three project lines between them, but the shared project is listed
        // once. The sum follows the projects and not the invoices: 100 + 50 = 150, where adding
        // the invoice totals would give 250.
        QCOMPARE(dialog.preview_list->count(), 2);
        QVERIFY(dialog.preview_list->item(0)->text().contains(QStringLiteral("Спільний")));
        QVERIFY(dialog.preview_list->item(0)->text().endsWith(format_money(100, "UAH")));
        QVERIFY(dialog.preview_list->item(1)->text().contains(QStringLiteral("Другий")));
        QCOMPARE(dialog.sum_label->text(), "Сума:\n" + format_money(150, "UAH"));
    }

    void act_links_notes_and_related_invoice_data()
    {
        QTest::addColumn<int>("invoices");
        QTest::newRow("one invoice") << 1;
        QTest::newRow("three invoices") << 3;
    }

    void act_links_notes_and_related_invoice()
    {
        QFETCH(int, invoices);
        QVector<qint64> ids;
        // The counter goes into a date with one digit for the day and into titles found by part of
        // their text. Both work up to nine invoices; beyond that "Проєкт 1" would also match
        // "Проєкт 10".
        for (int i = 0; i < invoices; ++i) {
            project(*repo_, client_id_, {.title = QStringLiteral("Проєкт %1").arg(i),
                                         .date = QStringLiteral("2026-01-0%1").arg(i + 1), .amount = 10.0 * (i + 1)});
            ids.append(make_document("INVOICE", {QStringLiteral("Проєкт %1").arg(i)}));
            QVERIFY(ids.last() > 0);
        }
        QStringList numbers;
        QStringList id_texts;
        for (qint64 id : ids) {
            numbers.append(doc_number(id));
            id_texts.append(QString::number(id));
        }
        const qint64 act = make_document("ACT", numbers);
        QVERIFY(act > 0);
        const Row doc = *repo_->get_document(act);
        // The act records its invoices in the notes as ids joined by commas, in the order checked
        // here; ids 1, 2 and 3 would read "[invoice_ids:1,2,3]".
        QCOMPARE(doc.text("notes"), "[invoice_ids:" + id_texts.join(",") + "]");
        // The related invoice field holds a single id, so it is filled for one invoice and null
        // for several. In both cases the linked ids can be read with
        // get_document_linked_invoice_ids().
        if (invoices == 1)
            QCOMPARE(doc.integer("related_invoice_id"), ids.first());
        else
            QVERIFY(doc.is_null("related_invoice_id"));
        QCOMPARE(repo_->get_document_projects(act).size(), invoices);
        QCOMPARE(repo_->get_document_linked_invoice_ids(act).size(), invoices);
    }

    void act_pdf_keeps_the_invoice_title_links_take_the_new()
    {
        const qint64 id = project(*repo_, client_id_, {.title = "Стара назва", .date = QStringLiteral("2026-01-10"),
                                                       .amount = 10});
        const qint64 invoice = make_document("INVOICE", {"Стара назва"});
        // The rename comes between the invoice and the act. The printed act has to agree with the
        // invoice the client already has, while the project link stored for the act takes the
        // title as it is now.
        repo_->update_project(id, {.fields = {{"title", QStringLiteral("Нова назва")}}});
        const qint64 act = make_document("ACT", {doc_number(invoice)});
        QVERIFY(act > 0);
        const QString text = pdf_text(doc_file(act));
        QVERIFY2(text.contains(QStringLiteral("Стара назва")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Нова назва")));
        const Rows links = repo_->get_document_projects(act);
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().text("project_title_snapshot"), QStringLiteral("Нова назва"));
    }

    // ---------------------------------------------------------------- tab

    void tab_without_client_is_empty_and_disabled()
    {
        // The tab asks this function for its client and must cope with getting none: an empty
        // table, buttons off, and a search or a direct call that does nothing.
        ClientDocumentsTab tab(*repo_, [] { return std::optional<qint64>(); });
        QCOMPARE(tab.table->rowCount(), 0);
        QVERIFY(!tab.btn_invoice->isEnabled());
        QVERIFY(!tab.btn_invoice_template->isEnabled());
        QVERIFY(tab.btn_invoice_all_unpaid->isHidden());
        tab.search->setText("Р");
        QCOMPARE(tab.table->rowCount(), 0);
        tab._add_invoice();  // nothing happens without a client
        QVERIFY(MessageBox::shown().isEmpty());
    }

    void act_with_two_invoices_is_bracketed()
    {
        project(*repo_, client_id_, {.title = "A", .date = "2026-01-01", .amount = 10});
        project(*repo_, client_id_, {.title = "B", .date = "2026-01-02", .amount = 20});
        project(*repo_, client_id_, {.title = "C", .date = "2026-01-03", .amount = 30});
        const qint64 i1 = make_document("INVOICE", {"A"});
        const qint64 i2 = make_document("INVOICE", {"B"});
        const qint64 lone = make_document("INVOICE", {"C"});
        // The act covers the first two invoices, so the table has to show those three as one block
        // and keep the third invoice, made in between, out of it.
        const qint64 act = make_document("ACT", {doc_number(i1), doc_number(i2)});
        QVERIFY(i1 && i2 && lone && act);

        ClientDocumentsTab tab(*repo_, [this] { return std::optional<qint64>(client_id_); });
        QCOMPARE(tab.table->rowCount(), 4);
        QCOMPARE(tab.table->horizontalHeaderItem(ClientDocumentsTab::COL_FILE)->text(), QStringLiteral("Файл"));
        // Rows 1 to 3 are the block: the invoices first, then their act, joined by the bracket
        // signs at the start of the type. Row 0 is the single invoice, which has no sign.
        const QStringList types{tab.table->item(1, 0)->text(), tab.table->item(2, 0)->text(),
                                tab.table->item(3, 0)->text()};
        QCOMPARE(types, (QStringList{"┏ Рахунок", "┃ Рахунок", "┗ Акт"}));
        QCOMPARE(tab.table->item(0, 0)->text(), QStringLiteral("Рахунок"));
        QCOMPARE(tab.table->item(1, 0)->data(RowTintDelegate::ROLE_BG_KEY).toString(), QStringLiteral("green"));
        QCOMPARE(tab.table->item(3, 5)->data(RowTintDelegate::ROLE_BG_KEY).toString(), QStringLiteral("yellow"));
        QVERIFY(tab.table->item(1, 0)->font().bold());
        QCOMPARE(tab.table->item(0, 3)->text(), format_money(30, "UAH"));
        QCOMPARE(tab.table->item(0, 4)->text(), QFileInfo(doc_file(lone)).fileName());
        // The invoices of the act cannot be deleted; the lone one and the act can.
        const QString del = QStringLiteral("Видалити документ");
        QVERIFY(has_action(tab, 0, del));
        QVERIFY(!has_action(tab, 1, del));
        QVERIFY(!has_action(tab, 2, del));
        QVERIFY(has_action(tab, 3, del));
        QVERIFY(has_action(tab, 1, QStringLiteral("Відкрити документ")));

        // Searching for the act's number keeps only the act, still marked.
        tab.search->setText(doc_number(act));
        QCOMPARE(tab.table->rowCount(), 1);
        QCOMPARE(tab.table->item(0, 0)->text(), QStringLiteral("┗ Акт"));
    }

    void actions_cell_colours()
    {
        project(*repo_, client_id_, {.title = "A", .date = QStringLiteral("2026-01-10"), .amount = 10});
        make_document("INVOICE", {"A"});
        ClientDocumentsTab tab(*repo_, [this] { return std::optional<qint64>(client_id_); });
        // The cell carries its own normal and hover colours as data for the delegate, which paints
        // the buttons itself.
        QTableWidgetItem* cell = tab.table->item(0, ClientDocumentsTab::COL_ACTIONS);
        QCOMPARE(cell->data(ActionCellDelegate::ROLE_CELL_BACKGROUND).value<QColor>(), QColor("#D2F2DC"));
        QCOMPARE(cell->data(ActionCellDelegate::ROLE_CELL_HOVER_BACKGROUND).value<QColor>(), QColor("#BFE7CC"));
        // The order of the tooltips is the order of the buttons, which click_action() relies on to
        // find its target.
        QCOMPARE(tab.action_tooltips(0), (QStringList{"Відкрити документ", "Скачати документ",
                                                      "Надіслати документ на Email", "Видалити документ"}));
    }

    void delete_act_both_ways_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("rows_left");
        QTest::addColumn<bool>("invoice_files_left");
        // The table starts with three rows, two invoices and their act. Choice 0 removes all
        // three, choice 1 the act alone, and choice 2 nothing.
        QTest::newRow("with all invoices") << 0 << 0 << false;
        QTest::newRow("without invoices") << 1 << 2 << true;
        QTest::newRow("cancel") << 2 << 3 << true;
    }

    void delete_act_both_ways()
    {
        QFETCH(int, choice);
        QFETCH(int, rows_left);
        QFETCH(bool, invoice_files_left);
        project(*repo_, client_id_, {.title = "A", .date = "2026-01-01", .amount = 10});
        project(*repo_, client_id_, {.title = "B", .date = "2026-01-02", .amount = 20});
        const qint64 i1 = make_document("INVOICE", {"A"});
        const qint64 i2 = make_document("INVOICE", {"B"});
        const qint64 act = make_document("ACT", {doc_number(i1), doc_number(i2)});
        // The paths are taken now because doc_file() cannot be asked about a document that is no
        // longer registered.
        const QString act_file = doc_file(act);
        const QStringList invoice_files{doc_file(i1), doc_file(i2)};

        ClientDocumentsTab tab(*repo_, [this] { return std::optional<qint64>(client_id_); });
        QCOMPARE(tab.table->rowCount(), 3);
        MessageBox::set_next_choice(choice);
        // Row 2 is the act, which stands below its two invoices.
        click_action(tab, 2, QStringLiteral("Видалити документ"));
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().last().title, QStringLiteral("Видалення акту"));
        QCOMPARE(MessageBox::shown().last().text, QStringLiteral("Оберіть спосіб видалення акту:"));
        QCOMPARE(MessageBox::shown().last().buttons,
                 (QStringList{"Видалити акт з усіма рахунками", "Видалити акт без рахунків", "Скасувати"}));
        QCOMPARE(tab.table->rowCount(), rows_left);
        // The act's file survives only the cancelled attempt, whichever way its invoices are
        // treated.
        QCOMPARE(QFileInfo::exists(act_file), choice == 2);
        for (const QString& f : invoice_files)
            QCOMPARE(QFileInfo::exists(f), invoice_files_left);
        if (choice == 1) {
            // The invoices stand alone again and can be deleted.
            QCOMPARE(tab.table->item(0, 0)->text(), QStringLiteral("Рахунок"));
            QVERIFY(has_action(tab, 0, QStringLiteral("Видалити документ")));
        }
    }

    void delete_invoice_frees_its_projects()
    {
        project(*repo_, client_id_, {.title = "A", .date = QStringLiteral("2026-01-10"), .amount = 10});
        const qint64 invoice = make_document("INVOICE", {"A"});
        // Read before the deletion, as the record that holds the path will be gone.
        const QString file = doc_file(invoice);
        ClientDocumentsTab tab(*repo_, [this] { return std::optional<qint64>(client_id_); });
        // "No" (the default) keeps everything.
        click_action(tab, 0, QStringLiteral("Видалити документ"));
        QCOMPARE(MessageBox::shown().last().title, QStringLiteral("Видалення"));
        QCOMPARE(MessageBox::shown().last().text, QStringLiteral("Видалити документ?"));
        QCOMPARE(tab.table->rowCount(), 1);
        // An ordinary yes/no question takes its answer as a standard button; the box for an act
        // has buttons of its own and takes an index instead.
        MessageBox::set_next_answer(QMessageBox::Yes);
        click_action(tab, 0, QStringLiteral("Видалити документ"));
        QCOMPARE(tab.table->rowCount(), 0);
        QVERIFY(!QFileInfo::exists(file));
        DocumentCreateDialog dialog(*repo_, client_id_, "INVOICE");
        // The entry can be ticked again, which shows that deleting the invoice also released its
        // project.
        tick(dialog, "A");
        QCOMPARE(ticked_count(dialog), 1);
    }

    void missing_file_warns_on_open_save_and_send_data()
    {
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("open") << "Відкрити документ";
        QTest::newRow("save") << "Скачати документ";
        QTest::newRow("send") << "Надіслати документ на Email";
    }

    void missing_file_warns_on_open_save_and_send()
    {
        QFETCH(QString, tooltip);
        project(*repo_, client_id_, {.title = "A", .date = QStringLiteral("2026-01-10"), .amount = 10});
        const qint64 invoice = make_document("INVOICE", {"A"});
        // Making the invoice already opened its PDF. The record is cleared here, so the empty list
        // checked at the end speaks for the click alone.
        Desktop::reset();
        Desktop::set_test_mode(true);
        QVERIFY(QFile::remove(doc_file(invoice)));
        // Set by the handler if a dialog opens. The check for the file has to come first, so
        // neither the mail dialog nor the file chooser may appear.
        bool asked = false;
        FileChooser::set_test_mode(true);
        Desktop::set_dialog_handler([&](QDialog&) {
            asked = true;
            return int(QDialog::Rejected);
        });
        ClientDocumentsTab tab(*repo_, [this] { return std::optional<qint64>(client_id_); });
        click_action(tab, 0, tooltip);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Файл не знайдено"));
        QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Файл документа не знайдено на диску."));
        QVERIFY(!asked);
        QVERIFY(FileChooser::asked().isEmpty());
        QVERIFY(Desktop::opened_files().isEmpty());
    }

    void desktop_without_a_viewer_says_where_the_file_is()
    {
        project(*repo_, client_id_, {.title = "A", .date = QStringLiteral("2026-01-10"), .amount = 10});
        const qint64 invoice = make_document("INVOICE", {"A"});
        // Drops the opening recorded while the invoice was made, so the list below holds only the
        // attempt made by the click.
        Desktop::reset();
        Desktop::set_test_mode(true);
        Desktop::set_open_succeeds(false);
        ClientDocumentsTab tab(*repo_, [this] { return std::optional<qint64>(client_id_); });
        click_action(tab, 0, QStringLiteral("Відкрити документ"));
        // The attempt is recorded even though it is set to fail, so the test can see which file
        // was tried before the message appeared.
        QCOMPARE(Desktop::opened_files(), QStringList{doc_file(invoice)});
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Не вдалося відкрити"));
        QVERIFY2(MessageBox::shown().first().text.contains(QStringLiteral("не знайдено програми")),
                 qPrintable(MessageBox::shown().first().text));
        // The message must end with the path as the platform writes it, so the user can find the
        // file without a viewer.
        QVERIFY(MessageBox::shown().first().text.endsWith(QDir::toNativeSeparators(doc_file(invoice))));

        // A desktop that opens it: no message.
        MessageBox::clear_shown();
        Desktop::set_open_succeeds(true);
        click_action(tab, 0, QStringLiteral("Відкрити документ"));
        QVERIFY(MessageBox::shown().isEmpty());
        Desktop::reset();
    }

    void save_copy_writes_the_file_or_says_why()
    {
        project(*repo_, client_id_, {.title = "A", .date = QStringLiteral("2026-01-10"), .amount = 10});
        const qint64 invoice = make_document("INVOICE", {"A"});
        ClientDocumentsTab tab(*repo_, [this] { return std::optional<qint64>(client_id_); });
        QTemporaryDir out;
        const QString target = out.filePath("копія.pdf");
        FileChooser::set_test_mode(true);
        // The queued path serves one question. The second save below finds none, which stands for
        // a user who cancels.
        FileChooser::set_next_path(target);
        const auto save = [&] { click_action(tab, 0, QStringLiteral("Скачати документ")); };
        save();
        QCOMPARE(FileChooser::asked().size(), 1);
        QCOMPARE(FileChooser::asked().first().title, QStringLiteral("Зберегти файл"));
        // The chooser's start value is the bare file name of the document, offered as the name of
        // the copy.
        QCOMPARE(FileChooser::asked().first().dir, QFileInfo(doc_file(invoice)).fileName());
        QCOMPARE(FileChooser::asked().first().filter, QStringLiteral("PDF Files (*.pdf)"));
        QCOMPARE(read_file_bytes(target), read_file_bytes(doc_file(invoice)));
        // The copy has to keep the time of the original as well as its bytes; a plain write would
        // give it the current time.
        QCOMPARE(QFileInfo(target).lastModified(), QFileInfo(doc_file(invoice)).lastModified());
        QVERIFY(MessageBox::shown().isEmpty());

        // Cancelled: nothing.
        save();
        QVERIFY(MessageBox::shown().isEmpty());

        // The folders in this path do not exist and are not to be created, so the copy fails and
        // the reason must be shown.
        FileChooser::set_next_path(out.filePath("no/such/folder/копія.pdf"));
        save();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Помилка"));
        QVERIFY(MessageBox::shown().first().text.startsWith(QStringLiteral("Не вдалося зберегти копію документа.\n\n")));
    }

    void email_subject_and_recipient_per_type_data()
    {
        QTest::addColumn<QString>("doc_type");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("template_key");
        QTest::newRow("invoice") << "INVOICE" << "Рахунок" << "client_invoice";
        QTest::newRow("act") << "ACT" << "Акт" << "client_act";
        QTest::newRow("client report") << "CLIENT_REPORT" << "Звіт" << "client_report";
    }

    void email_subject_and_recipient_per_type()
    {
        QFETCH(QString, doc_type);
        QFETCH(QString, word);
        QFETCH(QString, template_key);
        // The key is written into its own template, so the body of the mail shows which template
        // was picked for the type of document.
        repo_->set_email_template(template_key, QStringLiteral("Шаблон %1 для {name}: {doc_number}").arg(template_key));
        const QString file = QDir(studio_->root()).filePath("doc.pdf");
        write_file_bytes(file, "%PDF-1.4\n");
        std::optional<qint64> invoice;
        if (doc_type == "ACT") {  // an act is listed with the invoice it was made from
            invoice = repo_->create_document({.doc_type = "INVOICE", .client_id = client_id_, .doc_number = "N-6",
                                              .created_date = "01.02.2026", .file_path = file});
        }
        const qint64 id = repo_->create_document({.doc_type = doc_type, .client_id = client_id_, .doc_number = "N-7",
                                                  .related_invoice_id = invoice, .created_date = "01.02.2026",
                                                  .file_path = file});
        ClientDocumentsTab tab(*repo_, [this] { return std::optional<qint64>(client_id_); });
        QString subject, recipient, attachment, body;
        // The handler copies the fields while the dialog exists and then rejects it, so nothing is
        // sent. If another dialog came up the strings would stay empty and the comparisons fail.
        Desktop::set_dialog_handler([&](QDialog& dialog_ref) {
            QDialog* dialog = &dialog_ref;
            auto* email = qobject_cast<EmailSendDialog*>(dialog);
            if (email) {
                subject = email->subject_edit()->text();
                recipient = email->recipient_edit()->text();
                attachment = email->attachment_label()->text();
                body = email->body_edit()->toPlainText();
            }
            return int(QDialog::Rejected);
        });
        // The document under test is in the last row: an act stands below its invoice, and the
        // other types have the table to themselves.
        const int row = tab.table->rowCount() - 1;
        QCOMPARE(tab.rows().at(row).integer("id"), id);
        click_action(tab, row, QStringLiteral("Надіслати документ на Email"));
        QCOMPARE(subject, word + " N-7");
        // The client was stored with blanks around this address, so the dialog has to trim it.
        QCOMPARE(recipient, QStringLiteral("alpha@example.org"));
        QVERIFY(attachment.contains("doc.pdf"));
        QCOMPARE(body.trimmed(), repo_->build_email_body({.template_key = template_key,
                                                          .doc_number = "N-7",
                                                          .recipient_name = "Студія Альфа"})
                                     .trimmed());
        QVERIFY(body.contains(template_key));
    }

    void report_button_without_callback_says_so()
    {
        ClientDocumentsTab tab(*repo_, [this] { return std::optional<qint64>(client_id_); });
        tab.btn_report->click();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Звіт"));
        QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Функція генерації звіту недоступна."));
        int calls = 0;
        ClientDocumentsTab with_callback(*repo_, [this] { return std::optional<qint64>(client_id_); }, nullptr,
                                         [&] { ++calls; });
        // With a callback the button runs it and stays silent: the count of message boxes is still
        // the one from the first tab.
        with_callback.btn_report->click();
        QCOMPARE(calls, 1);
        QCOMPARE(MessageBox::shown().size(), 1);
    }

    void tab_create_buttons_open_the_dialog_and_refresh()
    {
        project(*repo_, client_id_, {.title = "A", .date = QStringLiteral("2026-01-10"), .amount = 10});
        project(*repo_, client_id_, {.title = "B", .date = "2026-01-12", .paid = 1, .amount = 20});
        ClientDocumentsTab tab(*repo_, [this] { return std::optional<qint64>(client_id_); });
        QString title;
        bool preselected = false;
        // One handler serves both buttons. It notes how the dialog opened, ticks a project only if
        // nothing was preselected, and presses the dialog's own button, so the tab gets a real
        // result and a real document.
        Desktop::set_dialog_handler([&](QDialog& dialog_ref) {
            QDialog* dialog = &dialog_ref;
            auto* create = qobject_cast<DocumentCreateDialog*>(dialog);
            if (!create)
                return int(QDialog::Rejected);
            title = create->windowTitle();
            preselected = create->select_all_box->isChecked();
            if (create->chosen_rows().isEmpty())
                tick(*create, "A");
            create->generate_button->click();
            return create->result();
        });
        tab.btn_invoice->click();
        QCOMPARE(title, QStringLiteral("Створення рахунку"));
        QVERIFY(!preselected);
        QCOMPARE(tab.table->rowCount(), 1);
        // The act is made from the invoice created just before. Its dialog must open with the box
        // checked, and the handler then leaves the ticks alone.
        tab._add_act_all_unpaid();
        QCOMPARE(title, QStringLiteral("Створення акту"));
        QVERIFY(preselected);
        QCOMPARE(tab.table->rowCount(), 2);
        QCOMPARE(tab.table->item(1, 0)->text(), QStringLiteral("┗ Акт"));
    }

    void template_buttons_open_the_editor_data()
    {
        QTest::addColumn<bool>("invoice");
        QTest::addColumn<QString>("title");
        QTest::newRow("invoice") << true << "Шаблон рахунку";
        QTest::newRow("act") << false << "Шаблон акту";
    }

    void template_buttons_open_the_editor()
    {
        QFETCH(bool, invoice);
        QFETCH(QString, title);
        ClientDocumentsTab tab(*repo_, [this] { return std::optional<qint64>(client_id_); });
        QString seen;
        // The handler notes the title only for the template editor, so opening any other dialog
        // leaves it empty and fails the comparison.
        Desktop::set_dialog_handler([&](QDialog& dialog_ref) {
            QDialog* dialog = &dialog_ref;
            if (qobject_cast<TemplateEditorDialog*>(dialog))
                seen = dialog->windowTitle();
            return int(QDialog::Rejected);
        });
        (invoice ? tab.btn_invoice_template : tab.btn_act_template)->click();
        QCOMPARE(seen, title);
    }

    void walk_invoice_act_and_email()
    {
        // A mail server run by the test itself on this machine, so the message is really sent and
        // can be read back.
        SmtpTestServer server;
        QString error;
        QVERIFY2(server.start({}, &error), qPrintable(error));
        repo_->set_app_setting("smtp_host", "127.0.0.1");
        // The port is known only once the server has started, so the settings have to be written
        // after start().
        repo_->set_app_setting("smtp_port", QString::number(server.port()));
        repo_->set_app_setting("smtp_username", "");
        repo_->set_app_setting("smtp_sender_name", "Студія");
        repo_->set_app_setting("smtp_sender_email", "studio@example.org");

        project(*repo_, client_id_, {.title = "Озвучення трейлера", .date = QStringLiteral("2026-01-10"),
                                     .amount = 1200});
        project(*repo_, client_id_, {.title = "Дубляж серії", .date = QStringLiteral("2026-01-10"), .amount = 800.5});
        project(*repo_, client_id_, {.title = "Інше", .date = QStringLiteral("2026-01-10"), .amount = 5,
                                     .currency = "USD"});
        ClientDocumentsTab tab(*repo_, [this] { return std::optional<qint64>(client_id_); });

        // The user ticks the two UAH projects in the invoice dialog, then the invoice in the act dialog,
        // then sends the act from its row.
        int sent_dialogs = 0;
        Desktop::set_dialog_handler([&](QDialog& dialog_ref) {
            QDialog* dialog = &dialog_ref;
            if (auto* create = qobject_cast<DocumentCreateDialog*>(dialog)) {
                // The invoice is ticked by titles, so the USD project stays out. The act takes
                // everything on offer, which is just the invoice made a step earlier.
                if (create->invoice_mode()) {
                    tick(*create, "Озвучення трейлера");
                    tick(*create, "Дубляж серії");
                } else {
                    create->select_all_box->setChecked(true);
                }
                create->generate_button->click();
                return create->result();
            }
            if (auto* email = qobject_cast<EmailSendDialog*>(dialog)) {
                ++sent_dialogs;
                email->send_button()->click();
                return email->result();
            }
            return int(QDialog::Rejected);
        });
        tab.btn_invoice->click();
        QCOMPARE(tab.table->rowCount(), 1);
        const QString invoice_pdf = pdf_text(tab.rows().first().text("file_path"));
        QVERIFY2(invoice_pdf.contains(QStringLiteral("Озвучення трейлера")), qPrintable(invoice_pdf));
        QVERIFY(!invoice_pdf.contains(QStringLiteral("Інше")));
        tab.btn_act->click();
        QCOMPARE(tab.table->rowCount(), 2);
        QCOMPARE(tab.table->item(1, 0)->text(), QStringLiteral("┗ Акт"));
        const Row act = tab.rows().at(1);
        // 1200 + 800.5 = 2000.5: the act takes over the invoice's two projects.
        QCOMPARE(act.real("total_amount"), 2000.5);

        // The sent column is checked before the mail as well, so the text found later must come
        // from this sending.
        QVERIFY(tab.table->item(1, ClientDocumentsTab::COL_SENT)->text().isEmpty());
        click_action(tab, 1, QStringLiteral("Надіслати документ на Email"));
        QCOMPARE(sent_dialogs, 1);
        // A short confirmation, and the row tells when and to whom.
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Лист надіслано"));
        QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Лист надіслано на alpha@example.org."));
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        QTableWidgetItem* sent = tab.table->item(1, ClientDocumentsTab::COL_SENT);
        QVERIFY2(sent->text().startsWith(today) && sent->text().endsWith(QStringLiteral(", alpha@example.org")),
                 qPrintable(sent->text()));
        QVERIFY(sent->toolTip().startsWith(QStringLiteral("Надіслано ") + today));
        // The mark belongs to the document that was sent; the invoice above it stays without one.
        QVERIFY(tab.table->item(0, ClientDocumentsTab::COL_SENT)->text().isEmpty());
        // The server may still be handing over the message when the dialog closes, so the count is
        // polled until it is reached or the time runs out.
        QTRY_COMPARE(server.messages().size(), 1);
        const QJsonObject message = server.messages().first();
        QCOMPARE(message.value("subject").toString(), "Акт " + act.text("doc_number"));
        QCOMPARE(message.value("rcpt_tos").toArray().first().toString(), QStringLiteral("alpha@example.org"));
        const QJsonArray attachments = message.value("attachments").toArray();
        QCOMPARE(attachments.size(), 1);
        const QByteArray data =
            QByteArray::fromBase64(attachments.first().toObject().value("data_base64").toString().toLatin1());
        // Decoded, the attachment must equal the act's file byte for byte, which rules out a wrong
        // document as well as damage on the way.
        QCOMPARE(data, read_file_bytes(act.text("file_path")));
        const Rows history = repo_->list_client_email_history(client_id_);
        QCOMPARE(history.size(), 1);
        // The history entry has to point at the act itself and keep the subject as it was sent.
        QCOMPARE(history.first().integer("document_id"), act.integer("id"));
        QCOMPARE(history.first().text("subject_snapshot"), "Акт " + act.text("doc_number"));
    }
};

// As the class is declared in this .cpp file, its moc output is included below it; the program
// would not link otherwise.
QTEST_MAIN(TestClientDocuments)
#include "test_client_documents.moc"

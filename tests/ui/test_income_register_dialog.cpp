// "Книга обліку доходів": the period's rows with the payments without a rate
// first, a rate typed in a row and kept at once, a rate file imported
// through the file chooser (and a malformed one refused), the PDF, and the
// two buttons that open the dialog.
#include "core/money/cents.h"
#include "core/store/income_register.h"
#include "core/store/repository.h"
#include "support/pdf_tools.h"
#include "support/builders.h"
#include "support/income_reference.h"
#include "support/table_reader.h"
#include "support/temp_root.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/income_register_dialog.h"
#include "ui/dialogs/studio_settings_dialog.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"
#include "ui/pages/debts_page.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Zero-based column of the rate in the model behind IncomeRows. The exported sheet has the rate at
// index 5 too, but that test spells the number out, so moving the column means changing both.
constexpr int RATE_COLUMN = 5;

} // namespace

// Each test starts from a fresh store with the same four payments: three fall in the fourth
// quarter of 2026 and one lies just before it. The tests drive the dialog through its model, its
// labels and its import and save methods, then check the result in the store, in the written file
// or in the recorded message boxes.
class TestIncomeRegisterDialog : public QObject {
    Q_OBJECT

private:
    // Declared before repo_, which is built on this studio's connection, so the default reverse
    // order of destruction also drops the repository first.
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    // Ids of the payments init() stores, named by currency; outside_ is the dollar payment of 30
    // September, one day before the quarter the tests look at.
    qint64 uah_ = 0, usd_ = 0, eur_ = 0, outside_ = 0;

    // Reads the rate straight from payment_rates, past the dialog, so it proves what was stored.
    // Gives rate and source as one text, such as "41.1234 typed" or "44 typed" (QString::number
    // drops the trailing zeros), and "-" when the payment has no row.
    QString rate_of(qint64 payment)
    {
        const Rows r = query_rows(*studio_->conn, "SELECT rate, source FROM payment_rates WHERE payment_id = ?",
                                  {payment});
        return r.isEmpty() ? QString("-") : QString::number(r[0].real("rate")) + " " + r[0].text("source");
    }
    // Finds the payment's place in the dialog's entries, which the tests use as the row of the
    // table model too. Gives -1 for a payment outside the chosen period. The place changes when a
    // rate comes or goes, so ask again after each edit.
    int row_of(const IncomeRegisterDialog& dialog, qint64 payment)
    {
        for (int i = 0; i < dialog.income().entries.size(); ++i)
            if (dialog.income().entries[i].payment_id == payment)
                return i;
        return -1;
    }

private slots:
    void init()
    {
        // The three test seams are static and outlive a single test. Without the resets, boxes or
        // answers left by one test would disturb the counts of the next.
        MessageBox::set_test_mode(true);
        MessageBox::reset();
        Desktop::set_test_mode(true);
        Desktop::reset();
        FileChooser::set_test_mode(true);
        FileChooser::reset();
        studio_ = std::make_unique<TempStudio>();
        repo_ = std::make_unique<Repo>(*studio_->conn);
        // This client has both a company and a display name; the register is expected to show the
        // company, "ТОВ Звук". It must stay the first client created, because the xlsx test finds
        // it by the lowest id.
        const qint64 sound = client(*repo_, {.company = QStringLiteral("ТОВ Звук"), .display = QStringLiteral("Звук")});
        const qint64 person = client(*repo_, QStringLiteral("Марія Коваль"));
        uah_ = repo_->add_client_payment(sound, "2026-12-01", 12000, "UAH");
        usd_ = repo_->add_client_payment(person, "2026-12-15", 1000, "USD");
        eur_ = repo_->add_client_payment(sound, "2026-11-16", 200.5, "EUR");
        outside_ = repo_->add_client_payment(sound, "2026-09-30", 300, "USD");
    }

    void cleanup()
    {
        // The repository works on the studio's connection, so it has to go first.
        repo_.reset();
        studio_.reset();
    }

    void shows_the_period_with_missing_rates_first()
    {
        IncomeRegisterDialog dialog(*repo_);
        dialog.choose_period(IncomeRegisterDialog::PeriodKind::Quarter, 2026, 4);
        QCOMPARE(dialog.period().from, QDate(2026, 10, 1));
        auto* table = dialog.findChild<QTableView*>("IncomeRows");
        // Three of the four payments: the one of 30 September is left out.
        QCOMPARE(table->model()->rowCount(), 3);
        // The two foreign payments without a rate, then the hryvnias.
        QCOMPARE(table->model()->index(0, 0).data().toString(), QString("16.11.2026"));
        // The dollars of 15 December come before the hryvnias of 1 December, so a missing rate
        // outranks the date in the order.
        QCOMPARE(table->model()->index(1, 1).data().toString(), QString("Марія Коваль"));
        QCOMPARE(table->model()->index(2, 1).data().toString(), QString("ТОВ Звук"));
        QCOMPARE(table->model()->index(2, RATE_COLUMN).data().toString(), QString("1.0000"));
        QCOMPARE(table->model()->index(2, 7).data().toString(), QString("12000.00"));
        // A hryvnia payment has the fixed rate 1 and nothing to type, so its cell is read-only,
        // while the foreign payment in row 0 can be edited.
        QVERIFY(!(table->model()->flags(table->model()->index(2, RATE_COLUMN)) & Qt::ItemIsEditable));
        QVERIFY(table->model()->flags(table->model()->index(0, RATE_COLUMN)) & Qt::ItemIsEditable);
        auto* warning = dialog.findChild<QLabel*>("IncomeMissingRates");
        // isHidden() is asked rather than isVisible(), because the dialog itself is never shown
        // and its children would count as not visible in any case.
        QVERIFY(!warning->isHidden());
        QVERIFY2(warning->text().contains(missing_rates_warning(2)), qPrintable(warning->text()));
        const QString total = dialog.findChild<QLabel*>("IncomeTotal")->text();
        // Payments without a rate add nothing to the total; they are only counted beside it.
        QVERIFY2(total.contains("12000.00 грн") && total.contains("без курсу: 2"), qPrintable(total));
        auto* months = dialog.findChild<QTableWidget*>("IncomeMonths");
        QCOMPARE(months->rowCount(), 3);
        // Rows are the quarter's months, so row 2 is December. Its sum is the hryvnia payment
        // alone, since the dollars of the same month have no rate yet.
        QCOMPARE(months->item(2, 3)->text(), QString("12000.00"));
        QCOMPARE(months->item(1, 2)->text(), QString("1"));

        // A month of its own.
        dialog.choose_period(IncomeRegisterDialog::PeriodKind::Month, 2026, 9);
        // The same dialog and table are reused: choosing another period has to replace the rows,
        // not add to them.
        QCOMPARE(table->model()->rowCount(), 1);
        QCOMPARE(dialog.income().entries[0].payment_id, outside_);
    }

    void a_typed_rate_is_kept_at_once()
    {
        IncomeRegisterDialog dialog(*repo_);
        dialog.choose_period(IncomeRegisterDialog::PeriodKind::Month, 2026, 12);
        auto* model = dialog.findChild<QTableView*>("IncomeRows")->model();
        // The row is looked up through the dialog's entries because the order depends on which
        // rates are missing.
        const QModelIndex rate = model->index(row_of(dialog, usd_), RATE_COLUMN);
        // Spaces around the number and a decimal comma are accepted; the stored value is 41.1234.
        QVERIFY(model->setData(rate, QString(" 41,1234 "), Qt::EditRole));
        QCOMPARE(rate_of(usd_), QString("41.1234 typed"));
        // The store is checked right after setData, but the dialog's own figures may follow only
        // once the event loop runs, so this waits for them. The checks below rely on that wait.
        QTRY_COMPARE(dialog.income().missing_rates, 0);
        QVERIFY(dialog.findChild<QLabel*>("IncomeMissingRates")->isHidden());
        // In hundredths: 12000.00 UAH is 1200000, and 1000 USD at 41.1234 is 41123.40 UAH, or
        // 4112340. Together they make 5312340, shown as 53123.40.
        QCOMPARE(dialog.income().total_uah_cents, qint64(1200000 + 4112340));
        QVERIFY(dialog.findChild<QLabel*>("IncomeTotal")->text().contains("53123.40 грн"));

        // Not a rate: told, nothing changes.
        for (const QString& bad : {QString("abc"), QString("-5"), QString("0")}) {
            // Cleared on every pass so that the count below means exactly one box for each refused
            // text.
            MessageBox::clear_shown();
            // A refusal is reported by setData returning false; the earlier rate has to survive
            // it.
            QVERIFY(!model->setData(model->index(row_of(dialog, usd_), RATE_COLUMN), bad, Qt::EditRole));
            QCOMPARE(MessageBox::shown().size(), 1);
            QVERIFY(MessageBox::shown().first().text.contains(QStringLiteral("«%1» не прийнято").arg(bad)));
            QCOMPARE(rate_of(usd_), QString("41.1234 typed"));
        }
        // Emptied: the rate goes, the payment is without one again.
        QVERIFY(model->setData(model->index(row_of(dialog, usd_), RATE_COLUMN), QString(""), Qt::EditRole));
        // Unlike a bad text, an empty one is a valid edit: setData gives true and the row in
        // payment_rates is gone.
        QCOMPARE(rate_of(usd_), QString("-"));
        QTRY_COMPARE(dialog.income().missing_rates, 1);
        // Without a rate the dollars move back above the hryvnias.
        QCOMPARE(row_of(dialog, usd_), 0);
    }

    void a_rate_file_is_imported()
    {
        set_payment_rate(*repo_, eur_, 44.0); // typed; the file has another rate for it
        QTemporaryDir dir;
        const QString file = dir.filePath("rates.json");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The records are matched to payments by currency and date. There is one for each foreign
        // payment in the store, the September one included, so the period's limit can be seen as
        // well.
        f.write(R"([{"r030":840,"txt":"Долар США","rate":41.1234,"cc":"USD","exchangedate":"15.12.2026"},
                    {"r030":978,"txt":"Євро","rate":45.5,"cc":"EUR","exchangedate":"16.11.2026"},
                    {"r030":840,"txt":"Долар США","rate":39.9,"cc":"USD","exchangedate":"30.09.2026"}])");
        // Closed before the import so that the buffered bytes are on disk when the dialog reads
        // the file.
        f.close();
        IncomeRegisterDialog dialog(*repo_);
        dialog.choose_period(IncomeRegisterDialog::PeriodKind::Quarter, 2026, 4);

        // Typed rates stay when the user says no.
        FileChooser::set_next_path(file);
        MessageBox::set_next_answer(QMessageBox::No);
        dialog._import_rates();
        QCOMPARE(rate_of(usd_), QString("41.1234 imported"));
        QCOMPARE(rate_of(eur_), QString("44 typed"));
        QCOMPARE(rate_of(outside_), QString("-")); // outside the chosen quarter
        // The euro payment counts as having a rate because its typed 44 was kept.
        QCOMPARE(dialog.income().missing_rates, 0);
        QCOMPARE(MessageBox::shown().last().kind, QString("information"));
        QVERIFY(MessageBox::shown().last().text.contains("Залишено введених вручну: 1"));
        QCOMPARE(FileChooser::asked().last().kind, QString("open"));

        // ... and are replaced when the user says yes.
        FileChooser::set_next_path(file);
        MessageBox::set_next_answer(QMessageBox::Yes);
        dialog._import_rates();
        // The replacement changes the source along with the rate, from typed to imported.
        QCOMPARE(rate_of(eur_), QString("45.5 imported"));
    }

    void a_malformed_rate_file_imports_nothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The dollar line alone could be imported; the euro line has a word where the rate should
        // be. The file must be refused as a whole, not up to the bad line.
        QTest::newRow("a good record, then a bad one")
            << QByteArray("cc;rate;exchangedate\nUSD;41,1;15.12.2026\nEUR;нуль;16.11.2026\n");
        // Not a table at all, although the test saves it under a .csv name.
        QTest::newRow("an html page") << QByteArray("<html><body>Курси</body></html>");
    }

    void a_malformed_rate_file_imports_nothing()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString file = dir.filePath("rates.csv");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        IncomeRegisterDialog dialog(*repo_);
        // The whole year covers all the payments, so an empty rate table afterwards cannot be put
        // down to the period.
        dialog.choose_period(IncomeRegisterDialog::PeriodKind::Year, 2026);
        FileChooser::set_next_path(file);
        dialog._import_rates();
        // init() stores no rates, so zero rows means that not even the valid dollar line was kept.
        QCOMPARE(query_value(*studio_->conn, "SELECT count(*) FROM payment_rates").toLongLong(), 0);
        // One box only: the refusal comes without a question before it or a report after it.
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().kind, QString("warning"));
        QVERIFY(MessageBox::shown().first().text.startsWith("Файл курсів не прийнято"));
    }

    void the_register_goes_out_as_pdf()
    {
        repo_->save_studio_branding("Студія Кельво", QString());
        // Only the euros get a rate; the dollars stay without one, so the PDF has to carry the
        // warning for one payment.
        set_payment_rate(*repo_, eur_, 45.5);
        IncomeRegisterDialog dialog(*repo_);
        dialog.choose_period(IncomeRegisterDialog::PeriodKind::Quarter, 2026, 4);
        QTemporaryDir dir;
        // The path has no suffix, so the dialog has to add ".pdf" itself.
        const QString path = dir.filePath("книга");
        FileChooser::set_next_path(path);
        dialog._save_pdf();
        QVERIFY(QFileInfo::exists(path + ".pdf"));
        const QString text = pdf_text(path + ".pdf");
        // 200.5 EUR at 45.5 is 9122.75 UAH, or 912275 hundredths; with the 12000.00 UAH payment
        // the total is 2112275.
        const qint64 total = 1200000 + money::to_cents(200.5 * 45.5);
        // Only the first 30 characters of the warning are searched for, so a line break further
        // along the sentence does not matter. A failure prints the missing part together with the
        // whole text of the PDF.
        for (const QString& part : {QString("Книга обліку доходів"), QString("Студія Кельво"), QString("IV квартал 2026"),
                                    QString("Марія Коваль"), QString("ТОВ Звук"), missing_rates_warning(1).left(30),
                                    money::cents_text(total)})
            QVERIFY2(text.contains(part), qPrintable(part + "\n" + text));
        QCOMPARE(MessageBox::shown().last().kind, QString("information"));

        // Cancelled: nothing written, nothing said.
        MessageBox::clear_shown();
        // No path is queued this time, which the chooser in test mode treats as a cancelled
        // choice.
        dialog._save_pdf();
        QVERIFY(MessageBox::shown().isEmpty());

        // A folder that cannot be written to: said, no file.
        FileChooser::set_next_path("/proc/no-such-dir/book.pdf");
        dialog._save_pdf();
        QCOMPARE(MessageBox::shown().last().kind, QString("critical"));
    }

    // The sheet read back by openpyxl, cell by cell against the store: a row
    // per payment (dates as dates, amounts and rates as numbers), then the
    // hryvnias per month and for the year as the raw rows add up.
    void the_register_goes_out_as_xlsx()
    {
        repo_->save_studio_branding("Студія Кельво", QString());
        // The lowest id belongs to the company client, which init() creates first.
        const qint64 sound = query_value(*studio_->conn, "SELECT min(id) FROM clients").toLongLong();
        set_payment_rate(*repo_, usd_, 41.1234);
        set_payment_rate(*repo_, outside_, 39.75, RATE_IMPORTED);
        // 99.99 at 10.1234 is 1012.238766, so this payment shows the rounding to hundredths. Its
        // date, 31 January, and the 1 February of the next payment sit on both sides of a month's
        // edge.
        set_payment_rate(*repo_, repo_->add_client_payment(sound, "2026-01-31", 99.99, "PLN"), 10.1234);
        repo_->add_client_payment(sound, "2026-02-01", 0.01, "UAH");
        // Same client, currency and amount as the hryvnia payment of 1 December and dated before
        // it, so the register can name the invoice as that payment's basis.
        repo_->create_document({.doc_type = "INVOICE", .client_id = sound, .doc_number = "Р-7", .currency = "UAH",
                                .total_amount = 12000, .created_date = "28.11.2026", .file_path = "/nowhere/7.pdf"});
        IncomeRegisterDialog dialog(*repo_);
        dialog.choose_period(IncomeRegisterDialog::PeriodKind::Year, 2026);
        QTemporaryDir dir;
        FileChooser::set_next_path(dir.filePath("книга.xlsx"));
        dialog._save_xlsx();
        QCOMPARE(MessageBox::shown().last().kind, QString("information"));
        const ReadTable sheet = read_table(dir.filePath("книга.xlsx"));
        QVERIFY2(sheet.ok(), qPrintable(sheet.error));
        QCOMPARE(sheet.meta.value("title").toString(), QString("Студія Кельво"));
        QCOMPARE(sheet.meta.value("freeze").toString(), QString("A2"));
        QCOMPARE(sheet.text(0, 0), QString("Дата"));
        QCOMPARE(sheet.text(0, 6), QString("Сума, грн"));

        // The payments of the store, each once, as the sheet has them.
        const Rows stored = query_rows(*studio_->conn,
                                       "SELECT cp.payment_date, cp.amount, cp.currency, r.rate, "
                                       "COALESCE(NULLIF(c.company_name, ''), c.display_name) AS payer "
                                       "FROM client_payments cp JOIN clients c ON c.id = cp.client_id "
                                       "LEFT JOIN payment_rates r ON r.payment_id = cp.id "
                                       "WHERE cp.payment_date BETWEEN '2026-01-01' AND '2026-12-31'");
        QStringList want;
        for (const Row& p : stored) {
            // Hryvnia payments have no row in payment_rates, so their null rate stands for 1; for
            // other currencies null means the rate is missing and becomes "-" below.
            const double rate = p.text("currency") == "UAH" ? 1.0 : p.real("rate");
            want << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(p.text("payment_date"), p.text("payer"))
                        .arg(p.real("amount"), 0, 'f', 2)
                        .arg(p.text("currency"))
                        .arg(p.is_null("rate") && p.text("currency") != "UAH" ? QString("-") : QString::number(rate));
        }
        QStringList got;
        qint64 sheet_sum = 0;
        // Row 0 is the header, so the payments take rows 1 to stored.size().
        for (int r = 1; r <= stored.size(); ++r) {
            const ReadCell& date = sheet.cell(r, 0);
            QCOMPARE(date.type, QString("date"));
            QCOMPARE(sheet.cell(r, 3).type, QString("number"));
            const ReadCell& rate = sheet.cell(r, 5);
            got << QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(date.value.toDate().toString(Qt::ISODate), sheet.text(r, 1))
                       .arg(sheet.cell(r, 3).value.toDouble(), 0, 'f', 2)
                       .arg(sheet.text(r, 4))
                       .arg(rate.type == "empty" ? QString("-") : QString::number(rate.value.toDouble()));
            // A payment without a rate has no hryvnia amount. Only numeric cells are summed, as in
            // the total of the period.
            if (sheet.cell(r, 6).type == "number")
                sheet_sum += money::to_cents(sheet.cell(r, 6).value.toDouble());
        }
        // The query has no ORDER BY and the sheet has its own order, so both lists are sorted.
        // They remain lists, not sets, so a payment written twice would still fail.
        want.sort();
        got.sort();
        QCOMPARE(got, want);
        // The invoice of the same total is the hryvnia payment's basis.
        QVERIFY(sheet.rows.size() > stored.size());
        bool basis_found = false;
        for (int r = 1; r <= stored.size(); ++r)
            basis_found = basis_found || (sheet.text(r, 2) == "Р-7" && sheet.text(r, 4) == "UAH");
        QVERIFY(basis_found);

        const IncomeReference ref = income_reference(*studio_->conn, IncomePeriod::year(2026));
        QCOMPARE(sheet_sum, ref.total);
        // An empty row, then twelve months and the year.
        const int months_from = int(stored.size()) + 2;
        for (int m = 1; m <= 12; ++m) {
            const int r = months_from + m - 1;
            QCOMPARE(sheet.text(r, 0), QStringLiteral("Разом за %1 2026").arg(ukrainian_month_name(m)));
            // Keys are zero-padded, such as "2026-01". Months without payments are expected too
            // and must read back as zero.
            QCOMPARE(money::to_cents(sheet.cell(r, 6).value.toDouble()),
                     ref.month_uah.value(QStringLiteral("2026-%1").arg(m, 2, 10, QLatin1Char('0'))));
        }
        QCOMPARE(sheet.text(months_from + 12, 0), QString("Разом за період"));
        QCOMPARE(money::to_cents(sheet.cell(months_from + 12, 6).value.toDouble()), ref.total);
        QCOMPARE(sheet.text(months_from + 12, 1), QStringLiteral("без курсу: %1").arg(ref.missing));
        QCOMPARE(sheet.text(months_from + 13, 0), missing_rates_warning(ref.missing));
    }

    void buttons_open_the_dialog()
    {
        QStringList opened;
        // The handler takes the place of running the dialog: it notes the object name and returns
        // Rejected at once, so no click blocks in a modal loop.
        Desktop::set_dialog_handler([&](QDialog& d) {
            opened << d.objectName();
            return int(QDialog::Rejected);
        });
        StudioSettingsDialog settings(*repo_, nullptr);
        settings.findChild<QPushButton*>("IncomeRegisterButton")->click();
        DebtsPage page(*repo_, OpenPanelFn{});
        auto* button = page.findChild<QPushButton*>("IncomeRegisterButton");
        QCOMPARE(button->text(), QString("Книга доходів"));
        button->click();
        // One entry from each button, so a button that opened nothing, or opened the dialog twice,
        // would fail.
        QCOMPARE(opened, (QStringList{"IncomeRegisterDialog", "IncomeRegisterDialog"}));
    }
};

// Supplies main() with a QApplication. The .moc include is needed because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_MAIN(TestIncomeRegisterDialog)
#include "test_income_register_dialog.moc"

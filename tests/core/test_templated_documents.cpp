// Invoices and acts from templates: shortcode expansion and the printed PDF.
#include "core/paths.h"
#include "core/documents/pdf_documents.h"
#include "support/pdf_tools.h"
#include "support/float_sums.h"
#include "support/temp_root.h"

#include <QtTest>

#include <QDir>
#include <QImage>
#include <QUrl>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace pdf_documents;

namespace {

// Exercises template expansion for invoices and acts twice over: as the HTML string from
// _expand_template, and as a PDF written by build_templated_client_document_pdf. Small row
// builders feed args(), which fills in a complete request, so a test changes just the fields it is
// about. Expansion tests compare exact markup, down to decimal separators and inline styles, so a
// change in the layout shows up here as a changed literal. PDF tests read the file back as text
// and also check its name, folder and registered amount. They look at what lies in the output
// folders, which is why init() gives each run its own application root.
Row project(qint64 number, const QString& title, const QString& date, double amount, const QString& currency)
{
    return Row::from_map({{"id", number + 100},
                          {"project_number", number},
                          {"title", title},
                          {"created_date", date},
                          {"total_amount", amount},
                          {"currency", currency}});
}

// Builds the same project in the shape an act stores it, with the values under *_snapshot keys.
// Its project_id equals the id that project() gives for the same number (number 5 gives 105 in
// both), while the row's own id is offset by 500 so that the two cannot be confused.
Row snapshot(qint64 number, const QString& title, const QString& date, double amount, const QString& currency)
{
    return Row::from_map({{"id", number + 500},
                          {"document_id", 9},
                          {"project_id", number + 100},
                          {"project_number_snapshot", number},
                          {"project_title_snapshot", title},
                          {"project_date_snapshot", date},
                          {"amount_snapshot", amount},
                          {"currency_snapshot", currency}});
}

// The default company name ends up in the PDF file name and the default requisites hold a line
// break, so tests that compare either one depend on these literals.
Row client(const QString& company = "ТОВ «Звук»", const QString& requisites = "ЄДРПОУ 123\nм. Київ")
{
    return Row::from_map({{"id", 7}, {"display_name", "Звук"}, {"company_name", company}, {"requisites_text", requisites}});
}

// A complete request with fixed number, date, client and supplier. The supplier text carries a
// Windows line ending on purpose, and the template comes through untouched. Tests that need
// another client or number change the returned struct before passing it on.
TemplatedDocumentArgs args(const Rows& projects, const QString& templ, const QString& type = "INVOICE")
{
    return {.doc_type = type,
            .doc_number = "Р-1",
            .created_date = "05.03.2025",
            .client = client(),
            .projects = projects,
            .supplier_requisites_text = "ФОП Студія\r\nIBAN UA00",
            .template_text = templ};
}

} // namespace

class TestTemplatedDocuments : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void single_currency_values();
    void group_table_markup();
    void two_currencies();
    void per_currency_shortcodes_data();
    void per_currency_shortcodes();
    void plain_text_and_html_templates();
    void empty_template();
    void no_projects();
    void running_numbers_across_groups();
    void act_from_snapshot_rows();
    void values_are_escaped_and_never_expanded_again();
    void requisites_and_fallbacks();
    void currency_totals_record();
    void totals_add_whole_hundredths_data();
    void totals_add_whole_hundredths();

    void invoice_pdf_written();
    void act_pdf_and_overwrite();
    void trillion_total_fails_without_file();
    void unwritable_documents_dir_is_an_error();
    void template_never_reads_local_images();

private:
    // Lives from init() to cleanup(), so files written by one test or one data row are not there
    // for the next. The folder checks that expect no file, or exactly one, rely on this.
    std::unique_ptr<TempAppRoot> root_;
};

// Qt Test calls this before each test function and again before each data row. When the QVERIFY
// fails, the test function itself is skipped, so nothing is written without a valid root.
void TestTemplatedDocuments::init()
{
    root_ = std::make_unique<TempAppRoot>();
    QVERIFY(root_->isValid());
}

void TestTemplatedDocuments::cleanup()
{
    root_.reset();
}

// "UAH" and "грн" name the same currency, so the two rows must fall into one group of 1500 + 500 =
// 2000. Every spelling of the total then gives that one sum, while [[PROJECT_PRICE]] stays at the
// first row's 1500.
void TestTemplatedDocuments::single_currency_values()
{
    const Rows projects = {project(12, "Ролик", "2025-03-01", 1500, "UAH"), project(13, "Пісня", "2025-03-02", 500, "грн")};
    const QString body = _expand_template(args(projects,
        "[[DOC_NUMBER]]|[[CREATED_DATE]]|[[TOTAL_AMOUNT]]|[[TOTAL_AMOUNT_NUMBER]]|[[TOTALS_BY_CURRENCY]]|"
        "[[TOTALS_WORDS_BY_CURRENCY]]|[[CURRENCIES_LIST]]|[[PROJECT_PRICE]]|[[TOTAL_AMOUNT_UAH]]|[[TOTAL_AMOUNT_WORDS_UAH]]"));
    const QStringList parts = body.split('|');
    // QCOMPARE returns from the test on a mismatch, so the indexing below cannot run past the end
    // of the list. It also proves that no expanded value brought in a "|" of its own.
    QCOMPARE(parts.size(), 10);
    QCOMPARE(parts[0], QString("Р-1"));
    QCOMPARE(parts[1], QString("05.03.2025"));
    const QString total = "2000,00 грн (дві тисячі гривень 00 копійок)";
    QCOMPARE(parts[2], total);
    QCOMPARE(parts[3], QString("2000,00 грн"));
    QCOMPARE(parts[4], QString("2000,00 грн"));
    QCOMPARE(parts[5], total);
    QCOMPARE(parts[6], QString("грн"));
    QCOMPARE(parts[7], QString("1500,00 грн"));
    QCOMPARE(parts[8], QString("2000,00 грн"));
    QCOMPARE(parts[9], total);

    // One group: the section has no currency title.
    const QString section = _expand_template(args(projects, "[[PROJECTS_TABLE]]"));
    QVERIFY(!section.contains("Валюта: "));
    QCOMPARE(_expand_template(args(projects, "[[PROJECTS_TABLE_ALL]]")), section);
    QCOMPARE(_expand_template(args(projects, "[[CURRENCY_SECTIONS]]")), section);
    // The section closes with the total line in figures and words. Comparing the end of the string
    // also shows that no separator trails after the last group.
    QVERIFY(section.endsWith("<div style=\"margin-top:6px;font-weight:700;\">" + total + "</div>"));
    QCOMPARE(_expand_template(args(projects, "[[CURRENCY_SECTION_UAH]]")), section);
}

// Pins the whole table as one literal. The six column widths add up to 100 % (6 + 42 + 13 + 8 + 15
// + 16), and the label of the sum row spans the first five columns. Item rows print the price with
// a point, "1500.00 грн", but the sum row uses a comma, "1500,00 грн"; both forms are expected.
void TestTemplatedDocuments::group_table_markup()
{
    const QString table = _expand_template(args({project(12, "Ролик", "2025-03-01", 1500, "UAH")}, "[[PROJECTS_TABLE_UAH]]"));
    const QString expected =
        "<table border=\"1\" style=\"width:100%;border-collapse:collapse;border:1.4px solid #000000;\">"
        "<tr><th style=\"text-align:center;width:6%;\">№</th><th style=\"text-align:center;width:42%;\">Найменування</th>"
        "<th style=\"text-align:center;width:13%;\">Одиниця виміру</th><th style=\"text-align:center;width:8%;\">К-сть</th>"
        "<th style=\"text-align:center;width:15%;\">Ціна</th><th style=\"text-align:center;width:16%;\">Сума</th></tr>"
        "<tr><td style=\"text-align:center;width:6%;\">1</td><td style=\"width:42%;\">Ролик</td>"
        "<td style=\"text-align:center;width:13%;\">послуга</td><td style=\"text-align:center;width:8%;\">1</td>"
        "<td style=\"text-align:center;width:15%;\">1500.00 грн</td><td style=\"text-align:center;width:16%;\">1500.00 грн</td></tr>"
        "<tr><td colspan=\"5\" style=\"text-align:right;font-weight:700;\">Сума (без ПДВ)</td>"
        "<td style=\"text-align:center;font-weight:700;\">1500,00 грн</td></tr></table>";
    QCOMPARE(table, expected);
}

// The dollar project comes first in the list, yet the hryvnia group is printed first. Grouping
// therefore sets the order of sections, totals and the currency list, while [[PROJECT_PRICE]]
// still follows the order of the input.
void TestTemplatedDocuments::two_currencies()
{
    const Rows projects = {project(1, "Долари", "2025-03-01", 100, "USD"), project(2, "Гривні", "2025-03-02", 1000, "UAH")};
    const QString body = _expand_template(args(projects, "[[PROJECTS_TABLE]]"));
    const QString uah_title = "<div style=\"font-weight:700;margin:8px 0 4px 0;\">Валюта: грн</div>";
    const QString usd_title = "<div style=\"font-weight:700;margin:8px 0 4px 0;\">Валюта: $</div>";
    QVERIFY(body.startsWith(uah_title));
    // The searched text is the end of the first group's total line, two breaks and the second
    // group's title. Its position divides the body, so each project title can be checked to lie on
    // its own group's side.
    const qsizetype join = body.indexOf("</div><br/><br/>" + usd_title);
    QVERIFY2(join > 0, qPrintable(body));
    QVERIFY(body.indexOf("Гривні") < join);
    QVERIFY(body.indexOf("Долари") > join);
    QCOMPARE(_expand_template(args(projects, "[[TOTAL_AMOUNT]]")),
             QString("1000,00 грн (одна тисяча гривень 00 копійок)<br/>100 USD (сто доларів США)"));
    // Totals name the dollar by its code and drop the zero cents, whereas the currency list and
    // the section titles use the symbol "$".
    QCOMPARE(_expand_template(args(projects, "[[TOTAL_AMOUNT_NUMBER]]")), QString("1000,00 грн<br/>100 USD"));
    QCOMPARE(_expand_template(args(projects, "[[CURRENCIES_LIST]]")), QString("грн, $"));
    // The first project of the list, in its own currency.
    QCOMPARE(_expand_template(args(projects, "[[PROJECT_PRICE]]")), QString("100 USD"));
}

// A per-currency code is expanded when the document has a group in that currency, and is otherwise
// left in the text as typed. The rows below run against hryvnia, dollar and yen projects, so EUR
// has no group and stays, while JPY works. Matching is exact: lower case or inner spaces leave the
// brackets alone.
void TestTemplatedDocuments::per_currency_shortcodes_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("usd figure") << "[[TOTAL_AMOUNT_USD]]" << "20 USD";
    QTest::newRow("usd words") << "[[TOTAL_AMOUNT_WORDS_USD]]" << "20 USD (двадцять доларів США)";
    QTest::newRow("uah figure") << "[[TOTAL_AMOUNT_UAH]]" << "100,00 грн";
    QTest::newRow("unknown per-currency code stays") << "[[PROJECTS_TABLE_EUR]] [[TOTAL_AMOUNT_EUR]]"
                                                     << "[[PROJECTS_TABLE_EUR]] [[TOTAL_AMOUNT_EUR]]";
    QTest::newRow("other bracketed text stays") << "[[SOMETHING]] [[doc_number]] [[ DOC_NUMBER ]]"
                                                << "[[SOMETHING]] [[doc_number]] [[ DOC_NUMBER ]]";
    // Just the innermost pair forms a code, so the outer brackets survive around the value: "[[" +
    // "Р-1" + "]]".
    QTest::newRow("nested brackets") << "[[[[DOC_NUMBER]]]]" << "[[Р-1]]";
    QTest::newRow("code outside the editor list") << "[[TOTAL_AMOUNT_JPY]]" << "7 JPY";
}

void TestTemplatedDocuments::per_currency_shortcodes()
{
    QFETCH(QString, templ);
    QFETCH(QString, expanded);
    // The currencies are given in lower case for two rows, yet the codes [[..._USD]] and
    // [[..._JPY]] must find them, so the group code is normalised to upper case.
    const Rows projects = {project(1, "A", "2025-01-01", 100, "UAH"), project(2, "B", "2025-01-02", 20, "usd"),
                           project(3, "C", "2025-01-03", 7, "jpy")};
    QCOMPARE(_expand_template(args(projects, templ)), expanded);
}

// A template counts as HTML when it has an html or body tag, in either letter case and even
// unclosed. Anything else is plain text: its markup is escaped and each line break becomes <br/>,
// so a lone <b> is printed as typed.
void TestTemplatedDocuments::plain_text_and_html_templates()
{
    const Rows projects = {project(1, "A", "2025-01-01", 100, "UAH")};
    QCOMPARE(_expand_template(args(projects, "Рахунок № [[DOC_NUMBER]]\n<b>жирно?</b> & так\n\nРазом: [[TOTAL_AMOUNT_UAH]]")),
             QString("Рахунок № Р-1<br/>&lt;b&gt;жирно?&lt;/b&gt; &amp; так<br/><br/>Разом: 100,00 грн"));
    // An HTML template keeps its markup.
    QCOMPARE(_expand_template(args(projects, "<html><body><p><b>[[DOC_NUMBER]]</b> &amp; x</p></body></html>")),
             QString("<html><body><p><b>Р-1</b> &amp; x</p></body></html>"));
    QCOMPARE(_expand_template(args(projects, "<BODY>[[DOC_NUMBER]]<b>x</b>")), QString("<BODY>Р-1<b>x</b>"));
    // Surrounding white space of the template goes.
    QCOMPARE(_expand_template(args(projects, "  \n[[DOC_NUMBER]]\n \n")), QString("Р-1"));
}

// A template that is empty or only white space falls back to a built-in layout: number, date,
// table and total. The expected text is put together from separately expanded codes, so this test
// checks the layout and leaves the table's markup to group_table_markup().
void TestTemplatedDocuments::empty_template()
{
    const Rows projects = {project(1, "A", "2025-01-01", 100, "UAH")};
    const QString table = _expand_template(args(projects, "[[PROJECTS_TABLE]]"));
    const QString total = _expand_template(args(projects, "[[TOTAL_AMOUNT]]"));
    const QString expected = "Р-1<br/>05.03.2025<br/><br/>" + table + "<br/><br/>" + total;
    QCOMPARE(_expand_template(args(projects, "")), expected);
    QCOMPARE(_expand_template(args(projects, " \n\t ")), expected);
}

// Without rows the lists become a dash and the general totals fall back to zero hryvnias. There is
// still no hryvnia group, so [[TOTAL_AMOUNT_UAH]] remains unexpanded. The price has neither a
// currency nor a comma, because there is no first row to take them from.
void TestTemplatedDocuments::no_projects()
{
    const QString body = _expand_template(args({},
        "[[PROJECTS_LIST]]|[[PROJECTS_TABLE]]|[[PROJECT_PRICE]]|[[TOTAL_AMOUNT]]|[[TOTAL_AMOUNT_NUMBER]]|"
        "[[CURRENCIES_LIST]]|[[TOTAL_AMOUNT_UAH]]"));
    QCOMPARE(body, QString("—|—|0.00|0,00 грн (нуль гривень 00 копійок)|0,00 грн|грн|[[TOTAL_AMOUNT_UAH]]"));
    // "MULTI" means any number of groups other than one, so an empty document gets it too.
    QCOMPARE(_currency_totals_blocks({}).currency, QString("MULTI"));
}

// Numbering follows the grouped order and does not restart per currency. The dollar row is first
// in the input but gets number 3, after the two hryvnia rows.
void TestTemplatedDocuments::running_numbers_across_groups()
{
    const Rows projects = {project(31, "USD-проєкт", "2025-01-03", 10, "USD"), project(11, "Перший", "2025-01-01", 100, "UAH"),
                           project(21, "Другий", "2025-01-02", 200, "UAH")};
    const QString list = _expand_template(args(projects, "[[PROJECTS_LIST]]"));
    QCOMPARE(list, QString("1. №11 • 2025-01-01 • Перший • 100.00 грн<br/>"
                           "2. №21 • 2025-01-02 • Другий • 200.00 грн<br/>"
                           "3. №31 • 2025-01-03 • USD-проєкт • 10.00 $"));
    const QString tables = _expand_template(args(projects, "[[PROJECTS_TABLE]]"));
    // Matches a number cell directly followed by its title cell. Header cells are th and the sum
    // row has another style, so only item rows are captured, each giving a pair such as
    // "1:Перший".
    const QRegularExpression number_cell("<td style=\"text-align:center;width:6%;\">(\\d+)</td><td style=\"width:42%;\">([^<]*)</td>");
    QStringList seen;
    for (auto it = number_cell.globalMatch(tables); it.hasNext();) {
        const auto m = it.next();
        seen << m.captured(1) + ":" + m.captured(2);
    }
    QCOMPARE(seen, QStringList({"1:Перший", "2:Другий", "3:USD-проєкт"}));
    // A single group's table keeps the numbers of the whole document.
    QVERIFY(_expand_template(args(projects, "[[PROJECTS_TABLE_USD]]")).contains("<td style=\"text-align:center;width:6%;\">3</td>"));
}

// Acts read the *_snapshot keys, so the old title is what gets printed. The second row has an
// empty currency and must count as hryvnia, which makes two groups: 250 EUR and 50,00 грн.
void TestTemplatedDocuments::act_from_snapshot_rows()
{
    const Rows rows = {snapshot(5, "Стара назва", "2024-12-01", 250, "EUR"), snapshot(6, "Друга", "2024-12-02", 50, "")};
    const QString list = _expand_template(args(rows, "[[PROJECTS_LIST]]", "ACT"));
    QCOMPARE(list, QString("1. №5 • 2024-12-01 • Стара назва • 250.00 €<br/>2. №6 • 2024-12-02 • Друга • 50.00 грн"));
    QCOMPARE(_expand_template(args(rows, "[[TOTAL_AMOUNT_EUR]]|[[TOTAL_AMOUNT_UAH]]", "ACT")), QString("250 EUR|50,00 грн"));
    // A row with both shapes takes the project's own values first, the snapshot when they are empty or zero.
    const Row mixed = Row::from_map({{"project_number", 8}, {"project_number_snapshot", 9}, {"title", " "},
                                     {"project_title_snapshot", "Знімок"}, {"created_date", ""},
                                     {"project_date_snapshot", "2024-01-01"}, {"total_amount", 0.0},
                                     {"amount_snapshot", 70.0}, {"currency", ""}, {"currency_snapshot", "USD"}});
    QCOMPARE(_expand_template(args({mixed}, "[[PROJECTS_LIST]]", "ACT")), QString("1. №8 • 2024-01-01 • Знімок • 70.00 $"));
}

// Inserted values are data, never template text. Titles and the number hold shortcodes themselves,
// and these must reach the output literally, so expansion has to be a single pass over the
// template and not a chain of replacements on the growing result. &, < and > are escaped; double
// quotes stay as they are.
void TestTemplatedDocuments::values_are_escaped_and_never_expanded_again()
{
    const Rows projects = {project(1, "A & B <C> \"D\" [[SUPPLIER_REQUISITES]]", "2025-01-01", 10, "UAH"),
                           project(2, "  ", "2025-01-02", 5, "UAH")};
    // "~~" separates the parts because neither the values nor the generated markup contain it.
    TemplatedDocumentArgs a = args(projects, "[[PROJECTS_LIST]]~~[[PROJECTS_TABLE]]~~[[SUPPLIER_REQUISITES]]");
    a.doc_number = "<Р&1> [[TOTAL_AMOUNT]]";
    a.supplier_requisites_text = "X [[DOC_NUMBER]]";
    const QString body = _expand_template(a);
    const QStringList parts = body.split("~~");
    QCOMPARE(parts.size(), 3);
    QVERIFY(parts[0].startsWith("1. №1 • 2025-01-01 • A &amp; B &lt;C&gt; \"D\" [[SUPPLIER_REQUISITES]] • 10.00 грн"));
    QVERIFY(parts[1].contains("<td style=\"width:42%;\">A &amp; B &lt;C&gt; \"D\" [[SUPPLIER_REQUISITES]]</td>"));
    QVERIFY(parts[1].contains("<td style=\"width:42%;\">—</td>")); // blank title
    QCOMPARE(parts[2], QString("X [[DOC_NUMBER]]"));
    // The requisites may appear once, at their own code. If the code inside the first title were
    // expanded as well, the list and the table would add further copies.
    QCOMPARE(_expand_template(a).count("X [[DOC_NUMBER]]"), 1);
    a.template_text = "[[DOC_NUMBER]]";
    QCOMPARE(_expand_template(a), QString("&lt;Р&amp;1&gt; [[TOTAL_AMOUNT]]"));
}

// Requisites are trimmed at both ends, and a CRLF or a Unicode line separator counts as one break
// each. Blank or absent text gives a dash; the second client has just a display name, which does
// not stand in for its requisites.
void TestTemplatedDocuments::requisites_and_fallbacks()
{
    TemplatedDocumentArgs a = args({}, "[[PAYER_REQUISITES]]|[[SUPPLIER_REQUISITES]]");
    a.client = client("ТОВ", "  Рядок <1>\r\nРядок 2\u2028Рядок 3\n\n");
    a.supplier_requisites_text = " ";
    QCOMPARE(_expand_template(a), QString("Рядок &lt;1&gt;<br/>Рядок 2<br/>Рядок 3|—"));
    a.client = Row::from_map({{"display_name", "Хтось"}});
    a.supplier_requisites_text = "Студія";
    QCOMPARE(_expand_template(a), QString("—|Студія"));
}

// Sums are kept as whole hundredths: 200 + 0.25 becomes 20025. total_cents adds the groups without
// conversion, 20025 + 10050 = 30075, so for a "MULTI" record it is a plain sum across different
// currencies and not an amount of money in one of them.
void TestTemplatedDocuments::currency_totals_record()
{
    const Rows projects = {project(1, "A", "2025-01-01", 100.5, "USD"), project(2, "B", "2025-01-02", 200, "UAH"),
                           project(3, "C", "2025-01-03", 0.25, "UAH")};
    const CurrencyTotals t = _currency_totals_blocks(projects);
    QCOMPARE(t.groups.size(), 2);
    QCOMPARE(t.groups[0].code, QString("UAH"));
    QCOMPARE(t.groups[0].symbol, QString("грн"));
    QCOMPARE(t.groups[0].subtotal_cents, qint64(20025));
    QCOMPARE(t.groups[0].figure, QString("200,25 грн"));
    // Dollars with cents are printed with a point and two digits, unlike the whole "100 USD" in
    // two_currencies().
    QCOMPARE(t.groups[1].total_line, QString("100.50 USD (сто доларів США 50 центів)"));
    QCOMPARE(t.total_cents, qint64(30075));
    QCOMPARE(t.currency, QString("MULTI"));
    QCOMPARE(_currency_totals_blocks({projects[0]}).currency, QString("USD"));
}

// The rows come from the shared float_sums helper, which must supply the five columns fetched
// below under exactly these names and types.
void TestTemplatedDocuments::totals_add_whole_hundredths_data()
{
    add_float_sum_cases();
}

// The invoice from project rows and the act from snapshot rows print the
// total that the rows' hundredths add up to, in figures and in words, and
// register exactly that amount.
void TestTemplatedDocuments::totals_add_whole_hundredths()
{
    QFETCH(QList<double>, amounts);
    QFETCH(QString, currency);
    QFETCH(qint64, cents);
    QFETCH(QString, figure);
    QFETCH(QString, words);

    // The same amounts are laid out in both shapes, so the invoice and the act are held to one
    // expected sum.
    Rows projects;
    Rows snapshots;
    for (int i = 0; i < amounts.size(); ++i) {
        projects << project(i + 1, "Рядок", "2025-03-01", amounts[i], currency);
        snapshots << snapshot(i + 1, "Рядок", "2025-03-01", amounts[i], currency);
    }
    const CurrencyTotals totals = _currency_totals_blocks(projects);
    // Each case uses a single currency. Checking this first protects groups[0] and lets the
    // group's subtotal equal the document total.
    QCOMPARE(totals.groups.size(), 1);
    QCOMPARE(totals.groups[0].subtotal_cents, cents);
    QCOMPARE(totals.total_cents, cents);

    const QString expected = figure + " (" + words + ")";
    for (const auto& [type, rows] : {qMakePair(QString("INVOICE"), projects), qMakePair(QString("ACT"), snapshots)}) {
        TemplatedDocumentArgs a = args(rows, "Разом: [[TOTAL_AMOUNT]]\nЦифрами: [[TOTAL_AMOUNT_NUMBER]]", type);
        const GeneratedDocument doc = build_templated_client_document_pdf(a);
        // Plain == is needed here, since QCOMPARE treats doubles that are nearly equal as equal
        // and would hide a rounding error in the last bits. The failure message prints 17
        // significant digits, enough to tell any two doubles apart.
        QVERIFY2(doc.total_amount == exact_amount(cents),
                 qPrintable(type + ": " + QString::number(doc.total_amount, 'g', 17)));
        QCOMPARE(doc.currency, currency);
        const QString text = pdf_text(doc.file_path);
        QVERIFY2(text.contains("Разом: " + expected), qPrintable(type + "\n" + text));
        // The line break after the figure makes sure that the number-only code prints nothing
        // behind it, such as the words.
        QVERIFY2(text.contains("Цифрами: " + figure + "\n"), qPrintable(type + "\n" + text));
    }
}

// Characters that cannot be in a file name are replaced in the name alone: "Р/14:30 05.03" becomes
// "Р_14_30 05.03" on disk but is printed unchanged. The registered amount is 1500 + 40 = 1540
// across both currencies, marked "MULTI".
void TestTemplatedDocuments::invoice_pdf_written()
{
    const Rows projects = {project(12, "Озвучення ролика & <тест>", "2025-03-01", 1500, "UAH"),
                           project(13, "Переклад", "2025-03-02", 40, "USD")};
    TemplatedDocumentArgs a = args(projects, QString());
    a.template_text = "Рахунок № [[DOC_NUMBER]]\nПлатник:\n[[PAYER_REQUISITES]]\nПроєкти:\n[[PROJECTS_TABLE]]\nРазом: [[TOTAL_AMOUNT]]";
    a.doc_number = "Р/14:30 05.03";
    const GeneratedDocument doc = build_templated_client_document_pdf(a);
    QCOMPARE(QFileInfo(doc.file_path).fileName(), QString("invoice_Р_14_30 05.03_ТОВ «Звук».pdf"));
    QCOMPARE(QFileInfo(doc.file_path).absolutePath(), invoice_dir());
    QCOMPARE(doc.total_amount, 1540.0);
    QCOMPARE(doc.currency, QString("MULTI"));
    QCOMPARE(doc.with_contract, false);
    // A4 in PDF points, compared by its start because the tool may add more after the size.
    QVERIFY(pdf_info_value(doc.file_path, "Page size").startsWith("595 x 842"));
    const QString text = pdf_text(doc.file_path);
    for (const QString& expected : {"Рахунок № Р/14:30 05.03", "ЄДРПОУ 123", "Озвучення ролика & <тест>", "Найменування",
                                    "1500.00 грн", "Валюта: $",
                                    "1500,00 грн (одна тисяча п'ятсот гривень 00 копійок)",
                                    "40 USD (сорок доларів США)"})
        QVERIFY2(text.contains(expected), qPrintable(expected + "\n---\n" + text));
}

// The type is trimmed and compared without regard to case, so " act " goes to the act folder. With
// both client names empty the file name falls back to "client".
void TestTemplatedDocuments::act_pdf_and_overwrite()
{
    const Rows rows = {snapshot(5, "Знімок назви", "2024-12-01", 250, "EUR")};
    TemplatedDocumentArgs a = args(rows, "Акт № [[DOC_NUMBER]]\n[[PROJECTS_TABLE]]", " act ");
    a.client = Row::from_map({{"company_name", ""}, {"display_name", ""}});
    const GeneratedDocument first = build_templated_client_document_pdf(a);
    QCOMPARE(QFileInfo(first.file_path).fileName(), QString("act_Р-1_client.pdf"));
    QCOMPARE(QFileInfo(first.file_path).absolutePath(), act_dir());
    QCOMPARE(first.currency, QString("EUR"));
    QVERIFY(pdf_text(first.file_path).contains("Знімок назви"));
    // The same number for the same client: one file, the later one.
    a.projects = {snapshot(6, "Нова версія", "2024-12-02", 10, "EUR")};
    const GeneratedDocument second = build_templated_client_document_pdf(a);
    QCOMPARE(second.file_path, first.file_path);
    // Counting the folder's files shows that the second build replaced the first and left no extra
    // file beside it.
    QCOMPARE(QDir(act_dir()).entryList(QDir::Files).size(), 1);
    const QString text = pdf_text(second.file_path);
    QVERIFY(text.contains("Нова версія"));
    QVERIFY(!text.contains("Знімок назви"));
    // Any type but INVOICE is an act; an empty type is an invoice.
    a.doc_type = "";
    QCOMPARE(QFileInfo(build_templated_client_document_pdf(a).file_path).absolutePath(), invoice_dir());
}

// Each row is below the limit, but 6e11 + 4e11 reaches 1e12, so the check must be on the sum. The
// template does not print the total at all; the build must fail regardless, and before a file
// appears.
void TestTemplatedDocuments::trillion_total_fails_without_file()
{
    TemplatedDocumentArgs a = args({project(1, "A", "2025-01-01", 6e11, "UAH"), project(2, "B", "2025-01-01", 4e11, "UAH")},
                                   "[[DOC_NUMBER]]");
    QVERIFY_THROWS_EXCEPTION(KelvoError, build_templated_client_document_pdf(a));
    QVERIFY(QDir(invoice_dir()).entryList(QDir::Files).isEmpty());
    // An earlier file of the same name is left as it was.
    a.projects = {project(1, "A", "2025-01-01", 5, "UAH")};
    const QString path = build_templated_client_document_pdf(a).file_path;
    // The lambda closes its handle on return, so the next build does not meet a file that this
    // test still holds open.
    const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    a.projects = {project(1, "A", "2025-01-01", 2e12, "USD")};
    QVERIFY_THROWS_EXCEPTION(KelvoError, build_templated_client_document_pdf(a));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

// Two obstacles are set up in turn. First a plain file takes the name of the documents folder, so
// the folders below it cannot be created; then that file is removed and a directory takes the
// PDF's exact name. The name follows from the number and company that args() supplies, so changing
// those defaults would defuse the second half.
void TestTemplatedDocuments::unwritable_documents_dir_is_an_error()
{
    QFile blocker(QDir(root_->path()).filePath("documents"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(KelvoError, build_templated_client_document_pdf(args({project(1, "A", "2025-01-01", 5, "UAH")}, "")));
    // A directory where the PDF should go.
    QVERIFY(QFile::remove(blocker.fileName()));
    QVERIFY(QDir().mkpath(QDir(invoice_dir()).filePath("invoice_Р-1_ТОВ «Звук».pdf")));
    QVERIFY_THROWS_EXCEPTION(KelvoError, build_templated_client_document_pdf(args({project(1, "A", "2025-01-01", 5, "UAH")}, "")));
}

void TestTemplatedDocuments::template_never_reads_local_images()
{
    // A template stored by hand may name a file on disk; printing it must
    // not read that file into the document.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString png = QDir(get_app_root()).filePath("secret.png");
    QVERIFY(image.save(png));
    TemplatedDocumentArgs a = args({project(1, "Проєкт", "2025-03-01", 10, "UAH")}, QString());
    // The image is named both ways, as a file URL and as a bare path, since the two could be
    // resolved by different routes.
    a.template_text = "<p>До рахунку <img src=\"" + QUrl::fromLocalFile(png).toString() + "\" width=\"40\"> "
                      "<img src=\"" + png + "\"> [[DOC_NUMBER]]</p>";
    const GeneratedDocument doc = build_templated_client_document_pdf(a);
    // The surrounding text must still be printed, otherwise a document without images would prove
    // nothing.
    QVERIFY(pdf_text(doc.file_path).contains(QStringLiteral("До рахунку")));
    const QString images = run_tool("pdfimages", {"-list", doc.file_path});
    QVERIFY2(!images.isEmpty(), "pdfimages gave no listing");
    // The listing is a two-line header and one line per image.
    QCOMPARE(images.trimmed().split('\n').size(), 2);
}

QTEST_MAIN(TestTemplatedDocuments)
#include "test_templated_documents.moc"

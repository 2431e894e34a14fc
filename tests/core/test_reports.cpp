// Client and voice-actor reports: totals, content, file names and the PDF.
#include "core/paths.h"
#include "core/documents/pdf_documents.h"
#include "support/pdf_tools.h"
#include "support/float_sums.h"
#include "support/temp_root.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace pdf_documents;

// Makes Row known to Qt's meta-type system, for the data column of Rows in totals_lines_data().
// The macro belongs outside any namespace, hence its place before the anonymous one.
Q_DECLARE_METATYPE(Row)

namespace {

// The number serves as both id and project_number, and paid is a 0 or 1 flag. The status and date
// defaults suit tests that look only at money.
Row client_row(qint64 number, const QString& title, double amount, const QString& currency, int paid,
               const QString& status = "IN_PROGRESS", const QString& date = "2024-03-01")
{
    return Row::from_map({{"id", number}, {"project_number", number}, {"created_date", date}, {"title", title},
                          {"work_status", status}, {"client_paid", paid}, {"total_amount", amount}, {"currency", currency}});
}

// The currency is written under two keys, because the totals are told which key to read while
// other code may look at the plain one. A fee of 0 makes the row a free one.
Row actor_row(qint64 id, const QString& title, double fee, const QString& currency, int paid, const QString& date = "2024-03-01")
{
    return Row::from_map({{"project_id", id}, {"created_date", date}, {"title", title}, {"fee", fee},
                          {"paid_to_actor", paid}, {"fee_currency", currency}, {"currency", currency}});
}

// Both names are set and differ, so the expected headings show that the company name wins over the
// display name.
Row client() { return Row::from_map({{"id", 3}, {"display_name", "Звук"}, {"company_name", "ТОВ «Звук»"}}); }

// The paragraphs of a story in order (tables as "[table N rows]").
QStringList story_lines(const Story& story)
{
    QStringList lines;
    // An element that is neither a paragraph nor a table adds no line, so the expected lists speak
    // of content and not of spacing. Header rows are subtracted from a table's count.
    for (const StoryElement& e : story) {
        if (const auto* p = std::get_if<StoryParagraph>(&e))
            lines << p->style + ": " + p->markup;
        else if (const auto* t = std::get_if<StoryTable>(&e))
            lines << QStringLiteral("[table %1 rows]").arg(t->rows.size() - t->header_rows);
    }
    return lines;
}

// Copies the tables out, so the result does not depend on the story staying alive.
QVector<StoryTable> story_tables(const Story& story)
{
    QVector<StoryTable> tables;
    for (const StoryElement& e : story) {
        if (const auto* t = std::get_if<StoryTable>(&e))
            tables << *t;
    }
    return tables;
}

} // namespace

class TestReports : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void totals_by_currency();
    void totals_lines_data();
    void totals_lines();

    void client_report_two_currencies();
    void client_report_table_content();
    void client_balance_blocks();
    void balance_deduction_data();
    void balance_deduction();
    void actor_report_content();
    void file_names_data();
    void file_names();

    void client_report_pdf_and_second_name();
    void totals_add_whole_hundredths_data();
    void totals_add_whole_hundredths();
    void long_actor_report_spans_pages();
    void literal_texts_in_pdf();
    void empty_report_is_valid();
    void billions_are_written_in_words();
    void trillion_fails_without_file();
    void unwritable_report_dir_is_an_error();

private:
    std::unique_ptr<TempAppRoot> root_;
};

// Every test function and data row gets a fresh root. The checks on file names rely on this: a
// report left over from another case would push the next one to a numbered name.
void TestReports::init()
{
    root_ = std::make_unique<TempAppRoot>();
    // A failure here makes QtTest skip the test function, so no report is built without a valid
    // root.
    QVERIFY(root_->isValid());
}

void TestReports::cleanup()
{
    root_.reset();
}

void TestReports::totals_by_currency()
{
    // Each row covers one rule: a lower-case code, an ordinary amount, a paid row to skip, an
    // empty currency that counts as UAH, a missing paid key, and a currency whose only row is
    // paid.
    const Rows rows = {client_row(1, "a", 100, "usd", 0), client_row(2, "b", 50, "UAH", 0), client_row(3, "c", 70, "UAH", 1),
                       client_row(4, "d", 5, "", 0), Row::from_map({{"total_amount", 1.5}, {"currency", "EUR"}}),
                       client_row(6, "f", 1000, "CHF", 1)};
    const auto totals = _totals_by_currency(rows, "total_amount", "client_paid");
    // CHF gets no entry at all, because its single row is paid.
    QCOMPARE(totals.size(), 3);
    QCOMPARE(totals[0], qMakePair(QString("EUR"), qint64(150))); // paid key missing: unpaid
    // Sums are in whole hundredths and sorted by currency code: 50 + 5 for the row without a
    // currency is 55, hence 5500; the paid 70 is left out.
    QCOMPARE(totals[1], qMakePair(QString("UAH"), qint64(5500)));
    QCOMPARE(totals[2], qMakePair(QString("USD"), qint64(10000)));
}

void TestReports::totals_lines_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one currency") << Rows{actor_row(1, "a", 1234.5, "UAH", 0)} << "UAH"
                                  << QStringList{"Разом до виплати: 1234,50 грн (одна тисяча двісті тридцять чотири гривні 50 копійок)"};
    // With nothing left to pay there is no currency to take from the totals, so the fallback
    // supplies it and a zero line is still printed.
    QTest::newRow("all paid, fallback UAH") << Rows{actor_row(1, "a", 10, "UAH", 1)} << "UAH"
                                            << QStringList{"Разом до виплати: 0,00 грн (нуль гривень 00 копійок)"};
    // Whole EUR and USD amounts are written without decimals, while UAH always shows its kopiykas
    // in these cases.
    QTest::newRow("nothing, fallback EUR") << Rows{} << "EUR" << QStringList{"Разом до виплати: 0 EUR (нуль євро)"};
    // The label stands only before the first line, and the lines follow the currency code, not the
    // order of the rows: EUR comes first though USD was given first.
    QTest::newRow("two currencies") << Rows{actor_row(1, "a", 20, "USD", 0), actor_row(2, "b", 1, "EUR", 0)} << "UAH"
                                    << QStringList{"Разом до виплати: 1 EUR (один євро)", "20 USD (двадцять доларів США)"};
}

void TestReports::totals_lines()
{
    QFETCH(Rows, rows);
    QFETCH(QString, fallback);
    QFETCH(QStringList, lines);
    // The key names are arguments, so the same function can serve rows that call their amount,
    // paid flag and currency differently.
    QCOMPARE(_totals_paragraph_lines(rows, "fee", "paid_to_actor", "fee_currency", "Разом до виплати:", fallback), lines);
}

void TestReports::client_report_two_currencies()
{
    // The USD row comes first on purpose: the groups in the story must still be ordered by code,
    // UAH before USD.
    const Rows rows = {client_row(1, "Долари", 20, "USD", 0), client_row(2, "Гривні", 100, "UAH", 0),
                       client_row(3, "Оплачено", 30, "UAH", 1)};
    const Story story = _client_report_story({.client = client(), .rows = rows, .start_date = "2024-01-01",
                                              .end_date = "", .unpaid_only = false, .balance_map = std::nullopt,
                                              .debt_map = std::nullopt});
    // The paid row of 30 is listed in the UAH table, which has 2 rows, but is not in the total of
    // 100. An empty end date prints as "...".
    QCOMPARE(story_lines(story),
             QStringList({"title: Звіт по замовнику", "bold: Замовник: ТОВ «Звук»", "normal: Період: 2024-01-01 — ...",
                          "normal: <b>Валюта: UAH</b>", "[table 2 rows]",
                          "bold: Разом до оплати: 100,00 грн (сто гривень 00 копійок)", "normal: <b>Валюта: USD</b>",
                          "[table 1 rows]", "bold: Разом до оплати: 20 USD (двадцять доларів США)"}));
    // One currency: no currency heading.
    const Story single = _client_report_story({.client = client(), .rows = {rows[2]}, .start_date = "", .end_date = "",
                                               .unpaid_only = true, .balance_map = std::nullopt, .debt_map = std::nullopt});
    // The flag for unpaid rows only adds a note to the period line. The story does not filter: the
    // paid row passed in is still listed, with a total of zero.
    QCOMPARE(story_lines(single),
             QStringList({"title: Звіт по замовнику", "bold: Замовник: ТОВ «Звук»",
                          "normal: Період: ... — ... | Усі неоплачені", "[table 1 rows]",
                          "bold: Разом до оплати: 0,00 грн (нуль гривень 00 копійок)"}));
}

void TestReports::client_report_table_content()
{
    // The second row gives the currency as "грн" and must land in the same table as "UAH". The
    // first has a lower-case status, which must be recognised all the same.
    const Rows rows = {client_row(7, "Ролик <&>", 1500, "UAH", 1, "completed", "2024-02-02"),
                       client_row(8, "", 99.5, "грн", 0, "IN_PROGRESS", "2024-02-03")};
    const Story story = _client_report_story({.client = client(), .rows = rows, .start_date = "", .end_date = "",
                                              .unpaid_only = false, .balance_map = std::nullopt, .debt_map = std::nullopt});
    const auto tables = story_tables(story);
    QCOMPARE(tables.size(), 1);
    const StoryTable& t = tables[0];
    // The widths add up to 188 mm, which has to stay within the 210 mm of an A4 page; widening one
    // column means narrowing another.
    QCOMPARE(t.column_widths_mm, QVector<double>({24, 14, 70, 26, 28, 26}));
    QCOMPARE(t.header_rows, 1);
    QCOMPARE(t.header_style, QString("bold"));
    QCOMPARE(t.body_style, QString("small"));
    QCOMPARE(t.grid_width_pt, 0.5);
    QCOMPARE(t.header_background, QColor("#EBEBEB"));
    QCOMPARE(t.rows[0], QStringList({"Дата", "№", "Проєкт", "Статус", "Сума", "Оплата"}));
    // Cells are markup, so the title's <, & and > must arrive escaped. Table amounts use a decimal
    // point, unlike the comma in the total lines.
    QCOMPARE(t.rows[1], QStringList({"2024-02-02", "7", "Ролик &lt;&amp;&gt;", "Завершено", "1500.00 грн", "Оплачено"}));
    QCOMPARE(t.rows[2], QStringList({"2024-02-03", "8", "", "В роботі", "99.50 грн", "Не оплачено"}));
}

void TestReports::client_balance_blocks()
{
    const Rows rows = {client_row(1, "a", 10, "UAH", 0)};
    // Returns only the lines between the fixed head and the table.
    auto lines = [&](std::optional<CurrencyMap> balance, std::optional<CurrencyMap> debt) {
        const QStringList all = story_lines(_client_report_story({.client = client(), .rows = rows, .start_date = "",
                                                                  .end_date = "", .unpaid_only = false,
                                                                  .balance_map = balance, .debt_map = debt}));
        // Skips the title, client and period lines. Without balance blocks the table stands at
        // index 3, so the length is 0 and the result is empty. This holds because all rows share
        // one currency and no currency heading comes before the table.
        return all.mid(3, all.indexOf("[table 1 rows]") - 3);
    };
    // A UAH balance of 0 only: the heading, no line; the debt block follows.
    QCOMPARE(lines(CurrencyMap{{"UAH", 0.0}}, CurrencyMap{{"UAH", 10.0}, {"USD", 0.0000001}}),
             QStringList({"bold: Залишковий баланс:", "bold: Загальна сума боргу з урахуванням балансу:", "normal: грн 10.00"}));
    // Amounts as tiny as 0.0000001 count as zero whatever their sign, so UAH gets no line. The
    // rest are sorted by code, EUR before USD, and an empty debt map drops the debt heading too.
    QCOMPARE(lines(CurrencyMap{{"USD", 5.0}, {"EUR", 1.25}, {"UAH", -0.0000001}}, CurrencyMap{}),
             QStringList({"bold: Залишковий баланс:", "normal: € 1.25", "normal: $ 5.00"}));
    // Without a balance map, or an empty one, neither block.
    QCOMPARE(lines(std::nullopt, CurrencyMap{{"UAH", 10.0}}), QStringList());
    // The debt block depends on the balance map: a debt of 10 alone prints nothing.
    QCOMPARE(lines(CurrencyMap{}, CurrencyMap{{"UAH", 10.0}}), QStringList());
}

void TestReports::balance_deduction_data()
{
    QTest::addColumn<double>("balance");
    QTest::addColumn<QString>("line");
    // The unpaid UAH rows are 600 + 400 = 1000, and 1000 - 300 leaves 700. The paid 50 plays no
    // part.
    QTest::newRow("300") << 300.0 << "До сплати з урахуванням балансу: 700,00 грн (сімсот гривень 00 копійок)";
    // A balance above the total stops at zero; 1000 - 1200 must not print a negative sum.
    QTest::newRow("1200") << 1200.0 << "До сплати з урахуванням балансу: 0,00 грн (нуль гривень 00 копійок)";
    // An empty expected text stands for no deduction line at all.
    QTest::newRow("zero balance: no line") << 0.0 << "";
}

void TestReports::balance_deduction()
{
    QFETCH(double, balance);
    QFETCH(QString, line);
    const Rows rows = {client_row(1, "a", 600, "UAH", 0), client_row(2, "b", 400, "UAH", 0), client_row(3, "c", 50, "UAH", 1),
                       client_row(4, "d", 5, "USD", 0)};
    const QStringList lines = story_lines(_client_report_story({.client = client(), .rows = rows, .start_date = "",
                                                                .end_date = "", .unpaid_only = false,
                                                                .balance_map = CurrencyMap{{"UAH", balance}},
                                                                .debt_map = std::nullopt}));
    // Gathers every deduction line in the story, so the comparison below also fails if the USD
    // group prints one of its own.
    const QStringList deductions = lines.filter("До сплати з урахуванням балансу");
    if (line.isEmpty()) {
        QVERIFY(deductions.isEmpty());
        // With no line expected there is no position to check.
        return;
    }
    QCOMPARE(deductions, QStringList({"bold: " + line}));
    // It follows the UAH total line, and the USD group has none (no USD balance).
    QCOMPARE(lines.indexOf("bold: " + line) - 1,
             lines.indexOf("bold: Разом до оплати: 1000,00 грн (одна тисяча гривень 00 копійок)"));
}

void TestReports::actor_report_content()
{
    // The UAH rows cover the three payment texts: paid, free and owed. Only the last adds to the
    // total, since 800 is already paid and the free fee is 0, which leaves 99.50.
    const Rows rows = {actor_row(1, "Платний", 800, "UAH", 1), actor_row(2, "Безкоштовний", 0, "UAH", 0),
                       actor_row(3, "Борг", 99.5, "UAH", 0), actor_row(4, "Євро", 10, "EUR", 0)};
    const Story story = _actor_report_story({.actor = Row::from_map({{"display_name", "Олена"}}), .rows = rows,
                                             .start_date = "", .end_date = "2024-12-31", .unpaid_only = true,
                                             .free_only = true});
    // Both flags are on, yet the paid row is still listed: they only add notes to the period line,
    // joined by a comma. The EUR group comes first, although its row was given last.
    QCOMPARE(story_lines(story),
             QStringList({"title: Звіт по підряднику", "bold: Підрядник: Олена",
                          "normal: Період: ... — 2024-12-31 | Усі неоплачені, Усі безкоштовні", "bold: Валюта: €",
                          "[table 1 rows]", "bold: Разом до виплати: 10 EUR (десять євро)", "bold: Валюта: грн",
                          "[table 3 rows]", "bold: Разом до виплати: 99,50 грн (дев'яносто дев'ять гривень 50 копійок)"}));
    const auto tables = story_tables(story);
    // Index 1 is the UAH table, as EUR sorts before it. These widths add up to 178 mm.
    QCOMPARE(tables[1].column_widths_mm, QVector<double>({26, 96, 28, 28}));
    QCOMPARE(tables[1].rows[0], QStringList({"Дата", "Проєкт", "Гонорар", "Оплата"}));
    QCOMPARE(tables[1].rows[1], QStringList({"2024-03-01", "Платний", "800,00 грн", "Оплачено"}));
    // A zero fee is shown as free, not as unpaid, even though its paid flag is 0.
    QCOMPARE(tables[1].rows[2], QStringList({"2024-03-01", "Безкоштовний", "0,00 грн", "Безкоштовно"}));
    QCOMPARE(tables[1].rows[3], QStringList({"2024-03-01", "Борг", "99,50 грн", "Не оплачено"}));
    QCOMPARE(tables[0].rows[1][2], QString("10 EUR"));
    // One flag only.
    const QStringList one = story_lines(_actor_report_story({.actor = Row(), .rows = {}, .start_date = "", .end_date = "",
                                                             .unpaid_only = false, .free_only = true}));
    // Without a name in the row the role word takes its place. With no rows there is neither a
    // table nor a total line.
    QCOMPARE(one, QStringList({"title: Звіт по підряднику", "bold: Підрядник: Підрядник",
                               "normal: Період: ... — ... | Усі безкоштовні"}));
}

// The columns serve both reports; the free flag has an effect only in the actor rows.
void TestReports::file_names_data()
{
    QTest::addColumn<bool>("actor");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("unpaid");
    QTest::addColumn<bool>("free");
    QTest::addColumn<QString>("file");
    QTest::newRow("client period") << false << "ТОВ «Звук»" << "2024-01-01" << "2024-03-31" << false << false
                                   << "client_report_ТОВ «Звук»_2024-01-01_2024-03-31.pdf";
    // A slash would split the name into a folder and a file, so it becomes an underscore. An empty
    // end date is written as "all".
    QTest::newRow("client open end") << false << "A/B" << "2024-01-01" << "" << false << false
                                     << "client_report_A_B_2024-01-01_all.pdf";
    // The unpaid flag replaces the whole period, even when both dates are given.
    QTest::newRow("client unpaid") << false << "A" << "2024-01-01" << "2024-02-01" << true << false
                                   << "client_report_A_all_unpaid.pdf";
    QTest::newRow("client no name") << false << "" << "" << "" << false << false << "client_report_Замовник_all_all.pdf";
    // When both flags are set, the free one decides the suffix.
    QTest::newRow("actor free and unpaid") << true << "Олена" << "" << "" << true << true << "actor_report_Олена_all_free.pdf";
    QTest::newRow("actor unpaid") << true << "Олена" << "2024-01-01" << "" << true << false
                                  << "actor_report_Олена_all_unpaid.pdf";
    // The colon and the question mark each become an underscore while the space stays, giving "О_
    // _"; the separator before "all" then makes two underscores in a row.
    QTest::newRow("actor period") << true << "О: ?" << "" << "2024-05-05" << false << false
                                  << "actor_report_О_ __all_2024-05-05.pdf";
    // A name of blanks counts as missing, just as an empty one does.
    QTest::newRow("actor no name") << true << " " << "" << "" << false << false << "actor_report_Підрядник_all_all.pdf";
}

void TestReports::file_names()
{
    QFETCH(bool, actor);
    QFETCH(QString, name);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, unpaid);
    QFETCH(bool, free);
    QFETCH(QString, file);
    if (actor) {
        QCOMPARE(_actor_report_file_name({.actor = Row::from_map({{"display_name", name}}), .rows = {}, .start_date = start,
                                          .end_date = end, .unpaid_only = unpaid, .free_only = free}),
                 file);
    } else {
        // The company name is left empty so that the display name is used; with that empty too,
        // the role word steps in.
        QCOMPARE(_client_report_file_name({.client = Row::from_map({{"company_name", ""}, {"display_name", name}}),
                                           .rows = {}, .start_date = start, .end_date = end, .unpaid_only = unpaid,
                                           .balance_map = std::nullopt, .debt_map = std::nullopt}),
                 file);
    }
}

void TestReports::client_report_pdf_and_second_name()
{
    // Uses both currencies and both maps, so a single PDF contains every block of the client
    // report. The same arguments are used twice to provoke a name clash.
    const ClientReportArgs args{.client = client(),
                                .rows = {client_row(1, "Долари", 20, "USD", 0), client_row(2, "Гривні", 1000, "UAH", 0)},
                                .start_date = "2024-01-01",
                                .end_date = "2024-12-31",
                                .unpaid_only = false,
                                .balance_map = CurrencyMap{{"UAH", 300.0}},
                                .debt_map = CurrencyMap{{"UAH", 700.0}, {"USD", 20.0}}};
    const QString first = build_client_report_pdf(args);
    QCOMPARE(QFileInfo(first).absolutePath(), report_dir("clients"));
    QCOMPARE(QFileInfo(first).fileName(), QString("client_report_ТОВ «Звук»_2024-01-01_2024-12-31.pdf"));
    // 595 x 842 points is A4 upright. Only the start is compared, as the tool may print more after
    // the numbers.
    QVERIFY(pdf_info_value(first, "Page size").startsWith("595 x 842"));
    const QString text = pdf_text(first);
    // The texts are listed in page order, as the loop below searches forward only.
    const QStringList expected = {"Звіт по замовнику", "Замовник: ТОВ «Звук»", "Період: 2024-01-01 — 2024-12-31",
                                  "Залишковий баланс:", "грн 300.00", "Загальна сума боргу з урахуванням балансу:",
                                  "$ 20.00", "Валюта: UAH", "Дата", "Статус", "1000.00 грн", "Не оплачено",
                                  "Разом до оплати: 1000,00 грн (одна тисяча гривень 00 копійок)",
                                  "До сплати з урахуванням балансу: 700,00 грн (сімсот гривень 00 копійок)",
                                  "Валюта: USD", "Разом до оплати: 20 USD (двадцять доларів США)"};
    qsizetype at = 0;
    for (const QString& e : expected) {
        const qsizetype found = text.indexOf(e, at);
        QVERIFY2(found >= 0, qPrintable(e + "\n---\n" + text));
        // The next search starts where this match began, not behind it. Later texts may therefore
        // overlap this one but cannot stand before it.
        at = found;
    }
    // The same client and period again: the next free name.
    const QString second = build_client_report_pdf(args);
    // The number goes before the extension, and the first free one is taken.
    QCOMPARE(QFileInfo(second).fileName(), QString("client_report_ТОВ «Звук»_2024-01-01_2024-12-31_1.pdf"));
    // The first report must still be there after the second was written.
    QVERIFY(QFileInfo(first).size() > 0);
    QVERIFY(QFileInfo(second).size() > 0);
}

void TestReports::totals_add_whole_hundredths_data()
{
    // The shared cases supply the columns fetched below: amounts, currency, total in hundredths,
    // and the expected figure and words.
    add_float_sum_cases();
}

// Both reports print the total that the rows' hundredths add up to, in
// figures and in words; a balance of exactly that total leaves nothing to pay.
void TestReports::totals_add_whole_hundredths()
{
    QFETCH(QList<double>, amounts);
    QFETCH(QString, currency);
    QFETCH(qint64, cents);
    QFETCH(QString, figure);
    QFETCH(QString, words);

    Rows client_rows;
    Rows actor_rows;
    // The same amounts feed both reports, so the two have to agree on the total.
    for (int i = 0; i < amounts.size(); ++i) {
        client_rows << client_row(i + 1, "Рядок", amounts[i], currency, 0);
        actor_rows << actor_row(i + 1, "Рядок", amounts[i], currency, 0);
    }
    const QString total = figure + " (" + words + ")";
    // The texts expected when nothing is left to pay; only UAH is written with decimals.
    const QMap<QString, QString> nothing = {{"UAH", "0,00 грн (нуль гривень 00 копійок)"},
                                            {"USD", "0 USD (нуль доларів США)"},
                                            {"EUR", "0 EUR (нуль євро)"}};
    // Looking up an unknown currency would give an empty string, and the check on the remainder
    // would then pass on its label alone.
    QVERIFY(nothing.contains(currency));

    // The balance is made from the exact hundredths. If the rows were summed as doubles and
    // drifted upwards, a remainder such as 0,01 could appear instead of zero.
    const QString client_path = build_client_report_pdf({.client = client(), .rows = client_rows, .start_date = "",
                                                         .end_date = "", .unpaid_only = true,
                                                         .balance_map = CurrencyMap{{currency, exact_amount(cents)}},
                                                         .debt_map = std::nullopt});
    const QString client_text = pdf_text(client_path);
    // The totals stand at the end of the report, so its last 2000 characters are enough for the
    // failure message.
    QVERIFY2(client_text.contains("Разом до оплати: " + total), qPrintable(client_text.right(2000)));
    QVERIFY2(client_text.contains("До сплати з урахуванням балансу: " + nothing[currency]),
             qPrintable(client_text.right(2000)));

    const QString actor_path = build_actor_report_pdf({.actor = Row::from_map({{"display_name", "Олена"}}),
                                                       .rows = actor_rows, .start_date = "", .end_date = "",
                                                       .unpaid_only = true, .free_only = false});
    const QString actor_text = pdf_text(actor_path);
    QVERIFY2(actor_text.contains("Разом до виплати: " + total), qPrintable(actor_text.right(2000)));
}

// Checks that a table broken over pages repeats its header and neither loses nor doubles a row.
void TestReports::long_actor_report_spans_pages()
{
    Rows rows;
    // Every fifth row is free, and every tenth is also in USD. That makes 15 USD rows, all of them
    // free, and 135 UAH rows, enough to carry one table past the first page.
    for (int i = 1; i <= 150; ++i)
        rows << actor_row(i, QStringLiteral("Проєкт %1").arg(i), i % 5 == 0 ? 0 : 100, i % 10 == 0 ? "USD" : "UAH", i % 2);
    const QString path = build_actor_report_pdf({.actor = Row::from_map({{"display_name", "Олена"}}), .rows = rows,
                                                 .start_date = "", .end_date = "", .unpaid_only = false, .free_only = false});
    QCOMPARE(QFileInfo(path).absolutePath(), report_dir("actors"));
    const int pages = pdf_info_value(path, "Pages").toInt();
    // Only a lower limit is set, so small changes in row height do not break the test.
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    QVERIFY(pdf_info_value(path, "Page size").startsWith("595 x 842"));
    // The table header opens page two.
    const QString page2 = pdf_text(path, 2, 2).trimmed();
    // Takes the first line of the page, where the repeated header must stand.
    const QString head = page2.section('\n', 0, 0);
    QVERIFY2(head.contains("Дата") && head.contains("Проєкт") && head.contains("Гонорар") && head.contains("Оплата"),
             qPrintable(head));
    const QString all = pdf_text(path);
    // Each title appears once, so a row dropped or drawn twice at a page break changes the count.
    // The header word has no number after it and does not match.
    QCOMPARE(all.count(QRegularExpression("Проєкт \\d+")), 150);
    QVERIFY(all.contains("Безкоштовно"));
    QVERIFY(all.contains("Разом до виплати:"));
}

void TestReports::literal_texts_in_pdf()
{
    // The title must be escaped exactly once. Unescaped, the <b> would be taken as markup and
    // vanish from the page; escaped twice, entities such as &amp; would be printed.
    const QString title = "A&B <b>не жирно</b> \"лапки\"";
    const QString path = build_client_report_pdf({.client = Row::from_map({{"company_name", "<Студія & Ко>"}}),
                                                  .rows = {client_row(1, title, 5, "UAH", 0)},
                                                  .start_date = "", .end_date = "", .unpaid_only = false,
                                                  .balance_map = std::nullopt, .debt_map = std::nullopt});
    const QString text = pdf_text(path);
    QVERIFY2(text.contains("Замовник: <Студія & Ко>"), qPrintable(text));
    QVERIFY2(text.contains("A&B <b>не жирно</b>"), qPrintable(text));
    QVERIFY2(text.contains("\"лапки\""), qPrintable(text));
    // The angle brackets become underscores while & and the blanks stay. Together with the
    // separators this gives the doubled underscores on both sides.
    QCOMPARE(QFileInfo(path).fileName(), QString("client_report__Студія & Ко__all_all.pdf"));
}

void TestReports::empty_report_is_valid()
{
    // Neither a name nor rows: the builder must still write a readable one-page file instead of
    // failing.
    const QString path = build_actor_report_pdf({.actor = Row(), .rows = {}, .start_date = "", .end_date = "",
                                                 .unpaid_only = false, .free_only = false});
    QCOMPARE(pdf_info_value(path, "Pages"), QString("1"));
    QVERIFY(pdf_text(path).contains("Підрядник: Підрядник"));
}

void TestReports::billions_are_written_in_words()
{
    // A project total may reach a billion, and totals add up beyond it.
    const QString path =
        build_client_report_pdf({.client = client(), .rows = {client_row(1, "a", 1e9, "UAH", 0), client_row(2, "b", 2.5e9, "UAH", 0)},
                                 .start_date = "", .end_date = "", .unpaid_only = false, .balance_map = std::nullopt,
                                 .debt_map = std::nullopt});
    // Long words wrap in the PDF, so line breaks are folded into single blanks before the phrase
    // is searched. The sum is 1 000 000 000 + 2 500 000 000 = 3 500 000 000.
    const QString text = pdf_text(path).simplified();
    QVERIFY2(text.contains(QStringLiteral("три мільярди п'ятсот мільйонів гривень 00 копійок")), qPrintable(text));
}

void TestReports::trillion_fails_without_file()
{
    // A single row of 1 000 000 000 000 is already beyond what can be written in words, so the
    // build must throw.
    QVERIFY_THROWS_EXCEPTION(KelvoError,
        build_client_report_pdf({.client = client(), .rows = {client_row(1, "a", 1e12, "UAH", 0)}, .start_date = "",
                                 .end_date = "", .unpaid_only = false, .balance_map = std::nullopt, .debt_map = std::nullopt}));
    // Here each row is below the limit and only the sum, 1 200 000 000 000, is beyond it. The
    // total must be checked, not just the rows.
    QVERIFY_THROWS_EXCEPTION(KelvoError,
        build_actor_report_pdf({.actor = Row(), .rows = {actor_row(1, "a", 6e11, "EUR", 0), actor_row(2, "b", 6e11, "EUR", 0)},
                                .start_date = "", .end_date = "", .unpaid_only = false, .free_only = false}));
    // A failed build must leave no file, not even a partial one. The folders may exist or not, as
    // either is harmless; only files inside them count.
    QDir docs(QDir(root_->path()).filePath("documents/reports"));
    QVERIFY(docs.entryList(QDir::Files).isEmpty());
    QVERIFY(!docs.exists("clients") || QDir(docs.filePath("clients")).entryList(QDir::Files).isEmpty());
    QVERIFY(!docs.exists("actors") || QDir(docs.filePath("actors")).entryList(QDir::Files).isEmpty());
}

void TestReports::unwritable_report_dir_is_an_error()
{
    QVERIFY(QDir().mkpath(QDir(root_->path()).filePath("documents/reports")));
    // A plain file takes the place of the folder, so the folder cannot be created. Unlike removed
    // write permissions, this also blocks an administrator account.
    QFile blocker(QDir(root_->path()).filePath("documents/reports/actors"));
    // Opening for writing creates the file; it needs no content.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(KelvoError, build_actor_report_pdf({.actor = Row(), .rows = {}, .start_date = "",
                                                                 .end_date = "", .unpaid_only = false, .free_only = false}));
    // The builder must report the error and leave the file in its way alone, not delete or replace
    // it.
    QVERIFY(QFileInfo(blocker.fileName()).isFile());
}

// Laying out text for a PDF needs Qt's fonts, so this test runs with a GUI application object
// rather than a core one.
QTEST_MAIN(TestReports)
#include "test_reports.moc"

// The shared layer of the printed documents: escaping, directories, free file
// names, currency groups, fonts and the PDF layout writer.
#include "core/paths.h"
#include "core/documents/pdf_documents.h"
#include "support/pdf_tools.h"
#include "support/temp_root.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace pdf_documents;

namespace {

// Runs pdfinfo and turns its "Key: value" lines into a map.
QMap<QString, QString> pdf_info(const QString& path)
{
    QMap<QString, QString> info;
    for (const QString& line : run_tool("pdfinfo", {path}).split('\n')) {
        // Only the first colon separates, so values that contain colons, such as times, stay
        // whole.
        const int colon = line.indexOf(':');
        if (colon > 0)
            info.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return info;
}

// xMin (in points) of the first word of a page that equals `word`; -1 when absent.
double word_x(const QString& path, const QString& word, int page = 1)
{
    // The -bbox mode prints one element per word with its coordinates; equal -f and -l limit it to
    // one page, and the final "-" sends the result to standard output.
    const QString html = run_tool("pdftotext", {"-bbox", "-f", QString::number(page), "-l", QString::number(page), path, "-"});
    // The word is escaped and has to fill the whole element, so "Дата" does not match a longer
    // word that contains it.
    const QRegularExpression re(QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]*>%1</word>").arg(QRegularExpression::escape(word)));
    const auto m = re.match(html);
    // The value -1 is outside the page, so a position check on an absent word fails instead of
    // passing by chance.
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// Leaves a one-byte file that is already closed on return, because the QFile is destroyed here. An
// existing file is overwritten.
void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

Row row(const QVariantMap& map) { return Row::from_map(map); }

} // namespace

// Checks the layer under the printed documents, from text escaping and file names up to finished
// PDF files. The string and grouping checks compare return values, while the PDF checks build a
// Story, write it with _build_pdf and read the result back with pdfinfo and pdftotext. Each test
// and each data row gets its own application root, made in init and dropped in cleanup, so files
// from one cannot cause a name clash in another. Tests put their files under that root and must
// not expect anything left there earlier.
class TestPdfLayout : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void escape_data();
    void escape();
    void multiline_data();
    void multiline();

    void output_dirs();
    void output_dir_blocked_by_file();
    void available_path_free();
    void available_path_clashes();
    void available_path_all_999_taken();
    void available_path_name_shapes_data();
    void available_path_name_shapes();

    void grouping_order();
    void grouping_keys();

    void fonts_and_styles();

    void story_pdf_text_and_page();
    void story_table_centred_and_paragraph_in_frame();
    void long_table_repeats_header();
    void tall_row_split_over_pages();
    void unwritable_target_is_an_error_and_leaves_no_file();

private:
    // Holds a root only between init and cleanup; tests reach it through path().
    std::unique_ptr<TempAppRoot> root_;
};

void TestPdfLayout::init()
{
    // This comes before the test body because the output directory functions resolve to paths
    // below this root, as output_dirs confirms.
    root_ = std::make_unique<TempAppRoot>();
    QVERIFY(root_->isValid());
}

void TestPdfLayout::cleanup()
{
    // Qt Test calls cleanup after a failed test too, so the next init starts without the old root.
    root_.reset();
}

void TestPdfLayout::escape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("three chars") << "a & b < c > d" << "a &amp; b &lt; c &gt; d";
    // Text that already looks like an entity is escaped again, so the reader sees the characters
    // that were typed. The ampersand must be replaced before the angle brackets; otherwise "<"
    // would turn into "&lt;" and then into "&amp;lt;".
    QTest::newRow("ampersand first") << "&lt;" << "&amp;lt;";
    QTest::newRow("quotes stay") << "\"x\" 'y'" << "\"x\" 'y'";
    QTest::newRow("markup") << "<b>bold</b>" << "&lt;b&gt;bold&lt;/b&gt;";
    // QCOMPARE treats null and empty strings as equal, so this row accepts either.
    QTest::newRow("null") << QString() << QString();
}

void TestPdfLayout::escape()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(_escape(text), escaped);
}

void TestPdfLayout::multiline_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    // A CRLF pair is one break, and the text around the breaks is escaped while the inserted <br/>
    // stays markup.
    QTest::newRow("crlf and <") << "ТОВ <Звук>\r\nм. Київ" << "ТОВ &lt;Звук&gt;<br/>м. Київ";
    QTest::newRow("lf") << "a\nb" << "a<br/>b";
    QTest::newRow("cr") << "a\rb" << "a<br/>b";
    QTest::newRow("cr cr") << "a\r\rb" << "a<br/><br/>b";
    // In this order the two characters are not a pair, so they count as two breaks.
    QTest::newRow("lf cr") << "a\n\rb" << "a<br/><br/>b";
    QTest::newRow("vt") << "a\vb" << "a<br/>b";
    QTest::newRow("ff") << "a\fb" << "a<br/>b";
    // The literal is split because a hex escape takes in all hex digits that follow: "\x1cb" would
    // be read as one character code and not as 0x1c and the letter b.
    QTest::newRow("1c") << "a\x1c" "b" << "a<br/>b";
    QTest::newRow("1d") << "a\x1d" "b" << "a<br/>b";
    QTest::newRow("1e") << "a\x1e" "b" << "a<br/>b";
    // The character is added by its code point, as a lone byte 0x85 in the literal would not be
    // valid UTF-8.
    QTest::newRow("nel") << QString("a") + QChar(0x85) + "b" << "a<br/>b";
    QTest::newRow("ls") << QString("a") + QChar(0x2028) + "b" << "a<br/>b";
    QTest::newRow("ps") << QString("a") + QChar(0x2029) + "b" << "a<br/>b";
    // The separators 0x1c to 0x1e break lines, but the next control character, 0x1f, passes
    // through unchanged.
    QTest::newRow("1f is no break") << "a\x1f" "b" << "a\x1f" "b";
    QTest::newRow("tab is no break") << "a\tb" << "a\tb";
    QTest::newRow("blank line kept") << "a\n\nb" << "a<br/><br/>b";
    // A break ends a line and does not open another, so a final one leaves no trace and a text of
    // a single break becomes empty.
    QTest::newRow("final break") << "a\n" << "a";
    QTest::newRow("only a break") << "\n" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("null") << QString() << "";
}

void TestPdfLayout::multiline()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(_multiline_to_html(text), html);
}

void TestPdfLayout::output_dirs()
{
    const QDir docs(QDir(root_->path()).filePath("documents"));
    // The functions return canonical paths, so the expectation starts from the resolved root. With
    // a temporary directory behind a symbolic link, the plain path would differ.
    const QString canonical_docs = QFileInfo(root_->path()).canonicalFilePath() + "/documents";
    QCOMPARE(invoice_dir(), canonical_docs + "/invoices");
    QCOMPARE(act_dir(), canonical_docs + "/acts");
    QCOMPARE(report_dir("clients"), canonical_docs + "/reports/clients");
    QCOMPARE(report_dir("actors"), canonical_docs + "/reports/actors");
    // The calls above must have created the directories as well as named them.
    for (const QString& sub : {"invoices", "acts", "reports/clients", "reports/actors"})
        QVERIFY2(QFileInfo(docs.filePath(sub)).isDir(), qPrintable(sub));
    // A report kind that climbs out of its parent directory is refused with an error.
    QVERIFY_THROWS_EXCEPTION(KelvoError, report_dir("../clients"));
    QVERIFY(!QFileInfo::exists(QDir(root_->path()).filePath("clients")));
}

void TestPdfLayout::output_dir_blocked_by_file()
{
    // A plain file now holds the name of the documents directory, so nothing can be created below
    // it. Both functions must report this and not return an unusable path.
    touch(QDir(root_->path()).filePath("documents"));
    QVERIFY_THROWS_EXCEPTION(KelvoError, invoice_dir());
    QVERIFY_THROWS_EXCEPTION(KelvoError, report_dir("clients"));
}

void TestPdfLayout::available_path_free()
{
    const QString path = QDir(root_->path()).filePath("report.pdf");
    QCOMPARE(_available_output_path(path), path);
    // The function only picks a name; creating the file is left to the caller.
    QVERIFY(!QFileInfo::exists(path));
}

void TestPdfLayout::available_path_clashes()
{
    const QDir dir(root_->path());
    touch(dir.filePath("report.pdf"));
    QCOMPARE(_available_output_path(dir.filePath("report.pdf")), dir.filePath("report_1.pdf"));
    touch(dir.filePath("report_1.pdf"));
    // With report, report_1 and report_2 present, the first free number is 3.
    touch(dir.filePath("report_2.pdf"));
    QCOMPARE(_available_output_path(dir.filePath("report.pdf")), dir.filePath("report_3.pdf"));
    // A gap is taken first.
    touch(dir.filePath("report_4.pdf"));
    QCOMPARE(_available_output_path(dir.filePath("report.pdf")), dir.filePath("report_3.pdf"));
    // The four are report, report_1, report_2 and report_4.
    QCOMPARE(dir.entryList(QDir::Files).size(), 4); // nothing was made
}

void TestPdfLayout::available_path_all_999_taken()
{
    const QDir dir(root_->path());
    touch(dir.filePath("report.pdf"));
    // Takes each numbered name, so the search has to leave its 1 to 999 range.
    for (int i = 1; i <= 999; ++i)
        touch(dir.filePath(QStringLiteral("report_%1.pdf").arg(i)));
    // Taken before the call, so the time in the name can be bounded from both sides.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString path = _available_output_path(dir.filePath("report.pdf"));
    const QFileInfo info(path);
    QCOMPARE(info.absolutePath(), dir.absolutePath());
    const auto m = QRegularExpression("^report_(\\d+)\\.pdf$").match(info.fileName());
    QVERIFY2(m.hasMatch(), qPrintable(path));
    // Past 999 the suffix is the current time in nanoseconds, which needs 64 bits.
    const qint64 ns = m.captured(1).toLongLong();
    // Dividing by 1000000 turns nanoseconds into milliseconds; a second of slack on each side
    // allows for clocks that differ in resolution.
    QVERIFY(ns / 1000000 >= before - 1000);
    QVERIFY(ns / 1000000 <= QDateTime::currentMSecsSinceEpoch() + 1000);
    QVERIFY(!info.exists());
    // One plain name and 999 numbered ones: the call itself added no file.
    QCOMPARE(dir.entryList(QDir::Files).size(), 1000);
}

void TestPdfLayout::available_path_name_shapes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("next");
    // The number goes before the last dot only, so the dot in "A.B" stays part of the base name.
    QTest::newRow("dotted base") << "client_report_A.B_2024-01-01_all.pdf" << "client_report_A.B_2024-01-01_all_1.pdf";
    QTest::newRow("no extension") << "report" << "report_1";
    // A leading dot starts the name and not an extension, so the number goes to the end.
    QTest::newRow("leading dot") << ".hidden" << ".hidden_1";
}

void TestPdfLayout::available_path_name_shapes()
{
    QFETCH(QString, name);
    QFETCH(QString, next);
    const QDir dir(root_->path());
    touch(dir.filePath(name));
    QCOMPARE(_available_output_path(dir.filePath(name)), dir.filePath(next));
}

void TestPdfLayout::grouping_order()
{
    // The currencies come unsorted and in several spellings. Rows 1, 3 and 6 all mean UAH, as
    // "UAH", an empty value and "грн"; rows 2 and 7 mean USD.
    const Rows rows = {row({{"id", 1}, {"currency", "UAH"}}),  row({{"id", 2}, {"currency", "usd"}}),
                       row({{"id", 3}, {"currency", ""}}),     row({{"id", 4}, {"currency", "EUR"}}),
                       row({{"id", 5}, {"currency", "chf"}}),  row({{"id", 6}, {"currency", "грн"}}),
                       row({{"id", 7}, {"currency", " $ "}})};
    const CurrencyGroups groups = _group_rows_by_currency(rows);
    QStringList codes;
    for (const auto& g : groups)
        codes << g.first;
    // Groups are ordered by code, not by first appearance, which keeps printed reports stable when
    // the rows are reordered.
    QCOMPARE(codes, QStringList({"CHF", "EUR", "UAH", "USD"}));
    auto ids = [](const Rows& rs) {
        QList<int> out;
        for (const Row& r : rs)
            out << r.integer("id");
        return out;
    };
    // Within a group the rows keep their input order.
    QCOMPARE(ids(groups[2].second), QList<int>({1, 3, 6}));
    QCOMPARE(ids(groups[3].second), QList<int>({2, 7}));
    QVERIFY(_group_rows_by_currency({}).isEmpty());
}

void TestPdfLayout::grouping_keys()
{
    // By default currency is read first and currency_snapshot next. The blank currency of row 1
    // counts as absent, so it takes usd from the snapshot; fee_currency in row 3 is not consulted.
    const Rows rows = {row({{"id", 1}, {"currency", " "}, {"currency_snapshot", "usd"}}),
                       row({{"id", 2}, {"currency_snapshot", "EUR"}}),
                       row({{"id", 3}, {"fee_currency", "GBP"}, {"currency", "USD"}})};
    CurrencyGroups groups = _group_rows_by_currency(rows);
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0].first, QString("EUR"));
    QCOMPARE(groups[1].first, QString("USD"));
    // These are rows 1 and 3.
    QCOMPARE(groups[1].second.size(), 2);
    // Other keys: the snapshot currency is not looked at any more.
    groups = _group_rows_by_currency(rows, {"fee_currency", "currency"});
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0].first, QString("GBP"));
    QCOMPARE(groups[0].second.first().integer("id"), 3);
    // Row 1 has only a blank currency among these keys and row 2 has neither key, so both fall
    // back to UAH.
    QCOMPARE(groups[1].first, QString("UAH"));
    QCOMPARE(groups[1].second.size(), 2);
}

void TestPdfLayout::fonts_and_styles()
{
    // The expected family name holds only where these fonts are present, so other machines skip
    // the test instead of failing it.
    if (!QFileInfo::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        QSKIP("DejaVu fonts are not installed");
    QCOMPARE(REG_FONT(), QString("KelvoRegular"));
    QCOMPARE(BOLD_FONT(), QString("KelvoBold"));
    QCOMPARE(font_family(REG_FONT()), QString("DejaVu Sans"));
    const auto& styles = STYLES();
    QCOMPARE(styles.size(), 4);
    // Only the title is centred and leaves space after itself; the other three differ in font and
    // size alone. Sizes and leading are compared exactly, as the values are whole numbers.
    const struct {
        const char* name;
        QString font;
        double size, leading, after;
        Qt::Alignment align;
    } expected[] = {{"title", BOLD_FONT(), 13, 16, 6, Qt::AlignHCenter},
                    {"normal", REG_FONT(), 10, 13, 0, Qt::AlignLeft},
                    {"small", REG_FONT(), 9, 11, 0, Qt::AlignLeft},
                    {"bold", BOLD_FONT(), 10, 13, 0, Qt::AlignLeft}};
    for (const auto& e : expected) {
        // Checked first because value() returns a default style for a missing name, which would
        // fail later with a less clear message.
        QVERIFY2(styles.contains(e.name), e.name);
        const ParagraphStyle st = styles.value(e.name);
        QCOMPARE(st.font, e.font);
        QCOMPARE(st.size, e.size);
        QCOMPARE(st.leading, e.leading);
        QCOMPARE(st.space_after, e.after);
        QCOMPARE(st.alignment, e.align);
    }
}

void TestPdfLayout::story_pdf_text_and_page()
{
    const QString path = QDir(root_->path()).filePath("story.pdf");
    Story story;
    // Paragraph text is markup: <b> and <br/> are acted on, so literal text has to pass through
    // _escape before it is joined in.
    story << StoryParagraph{"Звіт по підряднику", "title"} << StorySpacer{3}
          << StoryParagraph{"<b>Жирний</b> і звичайний<br/>" + _escape("<b> & \"лапки\"\tтаб"), "normal"};
    // The return value is the number of pages written.
    QCOMPARE(_build_pdf(path, story), 1);
    const auto info = pdf_info(path);
    // A4 is 210 x 297 mm, which at 72 points to 25.4 mm rounds to 595 x 842 points.
    QVERIFY2(info.value("Page size").startsWith("595 x 842"), qPrintable(info.value("Page size")));
    QCOMPARE(info.value("Pages"), QString("1"));
    const QString text = pdf_text(path);
    QVERIFY2(text.contains("Звіт по підряднику"), qPrintable(text));
    QVERIFY2(text.contains("Жирний і звичайний"), qPrintable(text));
    QVERIFY2(!text.contains("<b>Жирний"), qPrintable(text));
    // The escaped tag has to come out as visible characters, unlike the real one before it.
    QVERIFY2(text.contains("<b> & \"лапки\""), qPrintable(text));
    // Looked for on its own, so the test does not depend on what white space the tab turns into.
    QVERIFY2(text.contains("таб"), qPrintable(text));
    // The explicit break put the escaped part on a line of its own.
    const QStringList lines = text.split('\n');
    int bold_line = -1, literal_line = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains("Жирний"))
            bold_line = i;
        if (lines[i].contains("лапки"))
            literal_line = i;
    }
    QVERIFY(bold_line >= 0 && literal_line > bold_line);
}

void TestPdfLayout::story_table_centred_and_paragraph_in_frame()
{
    const QString path = QDir(root_->path()).filePath("table.pdf");
    StoryTable table;
    table.column_widths_mm = {26, 96, 28, 28}; // 178 mm: wider than the 174 mm frame
    // The first row is the header.
    table.rows = {{"Дата", "Проєкт", "Гонорар", "Оплата"}, {"2024-01-01", "Перший", "100 USD", "Оплачено"}};
    Story story;
    story << StoryParagraph{"Початок", "normal"} << table;
    _build_pdf(path, story);
    // Converts millimetres to the points that pdftotext reports: 18 mm is about 51.0 points.
    const double mm = 72 / 25.4;
    // Paragraphs start at the 18 mm margin.
    QVERIFY2(qAbs(word_x(path, "Початок") - 18 * mm) < 1.0, qPrintable(QString::number(word_x(path, "Початок"))));
    // The table is centred on the page, reaching into both margins:
    // (210 - 178) / 2 = 16 mm, plus the cell padding of 4 pt.
    const double cell_x = word_x(path, "Дата");
    QVERIFY2(qAbs(cell_x - (16 * mm + 4)) < 1.0, qPrintable(QString::number(cell_x)));
    // The fourth column starts after the left edge and three widths: 16 + 26 + 96 + 28 = 166 mm,
    // about 470.6 points, plus 4 for the padding.
    QVERIFY2(qAbs(word_x(path, "Оплата") - ((16 + 26 + 96 + 28) * mm + 4)) < 1.0,
             qPrintable(QString::number(word_x(path, "Оплата"))));
}

void TestPdfLayout::long_table_repeats_header()
{
    const QString path = QDir(root_->path()).filePath("long.pdf");
    StoryTable table;
    table.column_widths_mm = {24, 14, 70, 26, 28, 26};
    table.rows.append({"Дата", "№", "Проєкт", "Статус", "Сума", "Оплата"});
    // Each row carries its own number in the project text, so single rows can be found again in
    // the extracted text.
    for (int i = 1; i <= 200; ++i)
        table.rows.append({"2024-02-01", QString::number(i), QStringLiteral("Проєкт номер %1").arg(i), "В роботі",
                           "10.00 грн", "Не оплачено"});
    Story story;
    story << StoryParagraph{"Звіт", "title"} << table << StoryParagraph{"Кінець звіту", "bold"};
    const int pages = _build_pdf(path, story);
    // Only a lower bound, so small changes in row height do not break the test.
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    QCOMPARE(pdf_info(path).value("Pages"), QString::number(pages));
    // Page 1 has the title above the header, so the check starts at page 2. It includes the last
    // page, which therefore has to begin with table rows too.
    for (int page = 2; page <= pages; ++page) {
        const QString text = pdf_text(path, page, page).trimmed();
        const QString first_line = text.section('\n', 0, 0);
        QVERIFY2(first_line.contains("Дата") && first_line.contains("Проєкт") && first_line.contains("Оплата"),
                 qPrintable(QStringLiteral("page %1: %2").arg(page).arg(first_line)));
    }
    // Every row is printed exactly once.
    const QString all = pdf_text(path);
    // The word boundary keeps "номер 1" from also counting 10 to 19 and 100 to 199. The first, a
    // middle and the last row stand for the rest.
    for (int i : {1, 57, 200})
        QCOMPARE(all.count(QRegularExpression(QStringLiteral("Проєкт номер %1\\b").arg(i))), 1);
    // Content after the table has to continue on the page where the table ends.
    QVERIFY(pdf_text(path, pages, pages).contains("Кінець звіту"));
}

void TestPdfLayout::tall_row_split_over_pages()
{
    const QString path = QDir(root_->path()).filePath("tall.pdf");
    QStringList lines;
    // An A4 page is 842 points high, so 150 lines would have less than 6 points each; the row
    // cannot fit on one page and has to be split.
    for (int i = 1; i <= 150; ++i)
        lines << QStringLiteral("рядок %1").arg(i);
    StoryTable table;
    table.column_widths_mm = {30, 100};
    table.rows = {{"Дата", "Проєкт"}, {"2024-01-01", _escape(lines.join('\n'))}, {"2024-01-02", "Після"}};
    const int pages = _build_pdf(path, Story{table});
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    const QString all = pdf_text(path);
    // The first and last line of the cell and the row after it must all be present, so nothing is
    // lost at the split.
    QVERIFY(all.contains(QRegularExpression("рядок 1\\b")));
    QVERIFY(all.contains("рядок 150"));
    QVERIFY(all.contains("Після"));
    // A page that starts in the middle of a row still gets the header above it.
    QVERIFY(pdf_text(path, 2, 2).trimmed().startsWith("Дата"));
}

void TestPdfLayout::unwritable_target_is_an_error_and_leaves_no_file()
{
    const QDir dir(root_->path());
    const Story story{StoryParagraph{"Текст", "normal"}};
    // The directory does not exist.
    QVERIFY_THROWS_EXCEPTION(PdfWriteError, _build_pdf(dir.filePath("missing/out.pdf"), story));
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
    // A directory stands where the file should go.
    QVERIFY(dir.mkpath("taken.pdf"));
    QVERIFY_THROWS_EXCEPTION(PdfWriteError, _build_pdf(dir.filePath("taken.pdf"), story));
    // The failed write must neither remove nor replace the directory.
    QVERIFY(QFileInfo(dir.filePath("taken.pdf")).isDir());
    // A file stands where the directory should be.
    touch(dir.filePath("plain"));
    QVERIFY_THROWS_EXCEPTION(PdfWriteError, _build_pdf(dir.filePath("plain/out.pdf"), story));
    // Only the file made by this test may remain, so no partial or temporary output is left after
    // the three failures. The listing covers files, so the directory taken.pdf does not appear in
    // it.
    QCOMPARE(dir.entryList(QDir::Files), QStringList({"plain"}));
}

// Fonts and text layout need a GUI application object, so this test cannot use the guiless entry
// point.
QTEST_MAIN(TestPdfLayout)
#include "test_pdf_layout.moc"

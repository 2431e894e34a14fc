/*
 * Tests the steps that turn clipboard data into markup the rich-text editor can take. Raw bytes
 * are decoded to text, the copied fragment is cut out of its page, and normalizing then rewrites
 * the tags: tables and cells get a fixed border, references to outside resources go, and deep
 * table nesting is flattened. Extracting from mime data covers the first two steps only, so its
 * result still has to be normalized. Most steps are checked through data rows of input and exact
 * output, while the last tests load the result into Qt documents to see what the engine makes of
 * it.
 */
#include "core/template_text/html_paste.h"
#include "core/documents/offline_text_document.h"

#include <QMimeData>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTemporaryDir>
#include <QFile>
#include <QtTest>

using namespace html_paste;

namespace {

// Expected results are compared character by character, so this string and the next must match
// what the merge functions append, down to the closing semicolon.
const QString CELL_BORDER = QStringLiteral("border:1.4px solid #000000;padding:4px;");
const QString TABLE_BORDER = QStringLiteral("border-collapse:collapse;border:1.4px solid #000000;");

// The Windows clipboard form of an HTML text: a header with byte offsets
// into the UTF-8 data, then the page with its fragment markers.
QByteArray windows_clipboard(const QString& fragment, const QString& before = QStringLiteral("<html><body>"),
                             const QString& after = QStringLiteral("</body></html>"))
{
    // The four placeholders are filled twice: first with zeros to learn the header's length, then
    // with the real offsets.
    const QByteArray head_template =
        "Version:0.9\r\nStartHTML:%1\r\nEndHTML:%2\r\nStartFragment:%3\r\nEndFragment:%4\r\n";
    // The parts are converted to UTF-8 before they are measured, because the offsets count bytes:
    // a Cyrillic letter adds two.
    const QByteArray pre = (before + QStringLiteral("<!--StartFragment-->")).toUtf8();
    const QByteArray frag = fragment.toUtf8();
    const QByteArray post = (QStringLiteral("<!--EndFragment-->") + after).toUtf8();
    // Padding every number to ten digits keeps the header's length the same whatever the offsets
    // are. Without it, writing the offsets would move the very positions they name.
    const auto field = [](qsizetype n) { return QByteArray::number(n).rightJustified(10, '0'); };
    const qsizetype head_size = QString::fromLatin1(head_template).arg(field(0), field(0), field(0), field(0)).size();
    const qsizetype start_html = head_size;
    // The fragment starts after its opening marker, which is part of the preceding piece, and ends
    // before the closing one.
    const qsizetype start_fragment = start_html + pre.size();
    const qsizetype end_fragment = start_fragment + frag.size();
    const qsizetype end_html = end_fragment + post.size();
    const QByteArray head = QString::fromLatin1(head_template)
                                .arg(field(start_html), field(end_html), field(start_fragment), field(end_fragment))
                                .toLatin1();
    return head + pre + frag + post;
}

// A text whose Windows header names the given offsets, and a page whose
// marked fragment is "<p>marked</p>".
QString header_with(const QString& start, const QString& end)
{
    // The offsets are taken as strings so that rows can pass values that are no numbers. The
    // markers enclose a text of their own, so a fallback to them can be told from returning the
    // whole input.
    return QStringLiteral("Version:0.9\r\nStartFragment:%1\r\nEndFragment:%2\r\n"
                          "<html><body><!--StartFragment--><p>marked</p><!--EndFragment--></body></html>")
        .arg(start, end);
}

// Records every resource the rich-text engine asks for.
class RecordingDocument : public QTextDocument {
public:
    QList<QUrl> requested;

protected:
    // The request is noted before the base class handles it, so a resource that can't be loaded is
    // recorded too, and loading itself stays as Qt does it.
    QVariant loadResource(int type, const QUrl& name) override
    {
        requested.append(name);
        return QTextDocument::loadResource(type, name);
    }
};

// Counts the tables on the deepest path below and including the frame. Frames that aren't tables
// add nothing: a root holding one table gives 1, and a table within that table gives 2.
int nesting_depth(QTextFrame* frame)
{
    int deepest = 0;
    for (QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, nesting_depth(child));
    return deepest + (qobject_cast<QTextTable*>(frame) ? 1 : 0);
}

} // namespace

// QtTest runs a slot once for each row its partner with the _data suffix supplies; a slot without
// such a partner runs once.
class TestHtmlPaste : public QObject {
    Q_OBJECT

private slots:
    void decode_mime_bytes_data();
    void decode_mime_bytes();
    void extract_fragment_data();
    void extract_fragment();
    void extract_fragment_office_table();
    void merge_css_data();
    void merge_css();
    void replace_style_attr_data();
    void replace_style_attr();
    void normalize_data();
    void normalize();
    void pasted_html_loads_nothing_from_outside();
    void extract_from_mime_data();
    void extract_from_mime();
    void deep_nesting_and_large_input();
    void tables_outside_cells_do_not_stack_data();
    void tables_outside_cells_do_not_stack();
};

// The rows fix the order in which encodings are tried: a byte order mark, UTF-8, little-endian
// UTF-16, Windows-1251, Windows-1252, Latin-1. The first that fits wins, so changing the order
// changes how ambiguous bytes are read.
void TestHtmlPaste::decode_mime_bytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("utf-8") << QStringLiteral("<p>Рахунок</p>").toUtf8() << QStringLiteral("<p>Рахунок</p>");
    // The length is given because the data contains zero bytes, at which a plain literal would
    // end.
    QTest::newRow("utf-16 le with mark") << QByteArray("\xFF\xFEh\0i\0", 6) << QStringLiteral("hi");
    QTest::newRow("utf-16 be with mark") << QByteArray("\xFE\xFF\0h\0i", 6) << QStringLiteral("hi");
    // A letter cut off at the end is no UTF-8 (it once decoded as nothing).
    QTest::newRow("utf-8 cut at the end") << QByteArray("\xE3") << QStringLiteral("г");
    // D0 96 is a whole letter but the last D0 is half of one, so the entire input is refused as
    // UTF-8 and read by the Cyrillic code page, not just its tail.
    QTest::newRow("utf-8 cut after a letter") << QByteArray("\xD0\x96\xD0") << QStringLiteral("Р–Р");
    // E9 00 is no UTF-8; without a mark UTF-16 is read little-endian.
    QTest::newRow("utf-16 without mark") << QByteArray("\xE9\0<\0", 4) << QStringLiteral("é<");
    // Odd length rules out UTF-16; the Cyrillic code page reads it.
    QTest::newRow("windows-1251") << QByteArray("\xD0\xE0\xF5\xF3\xED\xEE\xEA") << QStringLiteral("Рахунок");
    // 0x98 is undefined in Windows-1251 only.
    QTest::newRow("windows-1252") << QByteArray("\x98\x61\x62") << QStringLiteral("˜ab");
    // 0x98 and 0x81 leave only Latin-1.
    QTest::newRow("latin-1") << QByteArray("\x98\x81\x41") << QStringLiteral("\u0098\u0081A");
    // A lone high surrogate is no UTF-16 either.
    QTest::newRow("lone surrogate") << QByteArray("\0\xD8\x41\0", 4)
                                    << QString(QChar(0)) + QStringLiteral("ШA") + QChar(0);
}

void TestHtmlPaste::decode_mime_bytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const auto text = _decode_mime_bytes(bytes);
    // Even empty input must give a value, namely an empty string.
    QVERIFY(text.has_value());
    QCOMPARE(*text, expected);
}

void TestHtmlPaste::extract_fragment_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");

    // The text is a QString but the offsets count UTF-8 bytes. The four letters of the cell take
    // eight bytes, so an end offset applied to characters would reach four places too far, into
    // the closing marker.
    QTest::newRow("windows header") << QString::fromUtf8(windows_clipboard(QStringLiteral("<table><tr><td>Ціна</td></tr></table>")))
                                    << QStringLiteral("<table><tr><td>Ціна</td></tr></table>");
    QTest::newRow("markers") << QStringLiteral("<html><body><!--StartFragment--><b>x</b><!--EndFragment--></body></html>")
                             << QStringLiteral("<b>x</b>");
    // The last end marker closes the fragment; an earlier one stays in the result as ordinary
    // content.
    QTest::newRow("markers any case, last end")
        << QStringLiteral("<!--startfragment-->a<!--EndFragment-->b<!--ENDFRAGMENT-->") << QStringLiteral("a<!--EndFragment-->b");
    QTest::newRow("no markers") << QStringLiteral("<p>whole</p>") << QStringLiteral("<p>whole</p>");
    // Markers in the wrong order enclose nothing, so the text comes back whole.
    QTest::newRow("end before start") << QStringLiteral("<!--EndFragment--><p>x</p><!--StartFragment-->")
                                      << QStringLiteral("<!--EndFragment--><p>x</p><!--StartFragment-->");
    // Offsets that name no sound span fall back to the markers.
    QTest::newRow("negative") << header_with(QStringLiteral("-5"), QStringLiteral("40")) << QStringLiteral("<p>marked</p>");
    QTest::newRow("past the end") << header_with(QStringLiteral("10"), QStringLiteral("99999")) << QStringLiteral("<p>marked</p>");
    QTest::newRow("reversed") << header_with(QStringLiteral("60"), QStringLiteral("20")) << QStringLiteral("<p>marked</p>");
    // One usable offset isn't enough: the start doesn't fit an integer, so the valid 40 is ignored
    // as well.
    QTest::newRow("beyond 64 bits") << header_with(QStringLiteral("99999999999999999999999"), QStringLiteral("40"))
                                    << QStringLiteral("<p>marked</p>");
    // "Version:0.9" fills positions 0 to 10, so the span from 11 to 12 holds only the carriage
    // return. A fragment of nothing but blanks is not accepted.
    QTest::newRow("blank span") << header_with(QStringLiteral("11"), QStringLiteral("12")) << QStringLiteral("<p>marked</p>");
    QTest::newRow("no number") << header_with(QStringLiteral("x"), QStringLiteral("y")) << QStringLiteral("<p>marked</p>");
}

void TestHtmlPaste::extract_fragment()
{
    QFETCH(QString, raw);
    QFETCH(QString, expected);
    QCOMPARE(_extract_html_fragment(raw), expected);
}

void TestHtmlPaste::extract_fragment_office_table()
{
    // Offsets that fall inside a two-byte letter move to whole letters
    // within the span; nothing half-decoded comes out.
    const QByteArray body = QStringLiteral("<html><body><td>Жовтень</td></body></html>").toUtf8();
    const QString head = QStringLiteral("Version:0.9\r\nStartFragment:%1\r\nEndFragment:%2\r\n");
    // Both numbers are padded to ten digits, so the header measured with zeros is as long as the
    // final one. It is plain ASCII, so its characters equal its bytes.
    const qsizetype head_size = head.arg(0, 10, 10, QLatin1Char('0')).arg(0, 10, 10, QLatin1Char('0')).size();
    const qsizetype start = head_size + body.indexOf("<td>") + 4 + 1; // the second byte of "Ж"
    // The end offset is exclusive, so the span keeps the first byte of the last letter and loses
    // its second.
    const qsizetype end = head_size + body.indexOf("</td>") - 1;      // the second byte of "ь"
    const QString raw = head.arg(start, 10, 10, QLatin1Char('0')).arg(end, 10, 10, QLatin1Char('0')) +
                        QString::fromUtf8(body);
    // The span is 12 bytes long: half of the first letter, five whole letters of two bytes, half
    // of the last. Both halves are dropped and the five letters remain.
    QCOMPARE(_extract_html_fragment(raw), QStringLiteral("овтен"));
}

void TestHtmlPaste::merge_css_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("cell");

    QTest::newRow("empty") << QString() << TABLE_BORDER << CELL_BORDER;
    // Both merges drop the old border. Padding stays for a table but goes for a cell, because the
    // cell's fixed style sets its own.
    QTest::newRow("cell of the office program")
        << QStringLiteral("border:none;padding:0;color:red") << QStringLiteral("padding:0;color:red;") + TABLE_BORDER
        << QStringLiteral("color:red;") + CELL_BORDER;
    // A property is matched without regard to case and by its beginning, so Border-Top counts as a
    // border. Surrounding blanks and empty declarations vanish.
    QTest::newRow("blanks, trailing semicolons, any case")
        << QStringLiteral("  Border-Top : 1px dotted;  width:50% ; ;; ") << QStringLiteral("width:50%;") + TABLE_BORDER
        << QStringLiteral("width:50%;") + CELL_BORDER;
    // A declaration that is kept retains its own spelling, here the capitals of PADDING.
    QTest::newRow("collapse and padding sides")
        << QStringLiteral("border-collapse:separate;PADDING-left:9px;font-weight:700;")
        << QStringLiteral("PADDING-left:9px;font-weight:700;") + TABLE_BORDER << QStringLiteral("font-weight:700;") + CELL_BORDER;
}

void TestHtmlPaste::merge_css()
{
    QFETCH(QString, style);
    QFETCH(QString, table);
    QFETCH(QString, cell);
    QCOMPARE(_merge_table_css(style), table);
    QCOMPARE(_merge_cell_css(style), cell);
    // Merging twice changes nothing more.
    QCOMPARE(_merge_table_css(table), table);
    // This holds because the old border is removed before the same one is appended at the end;
    // merging without the removal would add another copy each time.
    QCOMPARE(_merge_cell_css(cell), cell);
}

// The callback in the test wraps its argument in brackets, so the expected text shows exactly
// which value was handed over and where the result was put.
void TestHtmlPaste::replace_style_attr_data()
{
    QTest::addColumn<QString>("attrs");
    QTest::addColumn<QString>("expected");

    QTest::newRow("double quotes") << QStringLiteral(" class=x style=\"a\" id=1") << QStringLiteral(" class=x style=\"[a]\" id=1");
    QTest::newRow("single quotes, blanks") << QStringLiteral(" STYLE = 'a:1'") << QStringLiteral(" STYLE = '[a:1]'");
    // Only the first style attribute is rewritten; a later one is left as it is.
    QTest::newRow("first of two") << QStringLiteral(" style='a' style='b'") << QStringLiteral(" style='[a]' style='b'");
    // The value ends at the same kind of quote that opened it, so the single quotes of the font
    // name don't cut it short.
    QTest::newRow("other quote inside") << QStringLiteral(" style=\"font-family:'Arial'\"")
                                        << QStringLiteral(" style=\"[font-family:'Arial']\"");
    // Without a style attribute the callback gets an empty value, and its result is appended as a
    // new attribute in double quotes.
    QTest::newRow("none") << QStringLiteral(" border=1") << QStringLiteral(" border=1 style=\"[]\"");
    QTest::newRow("part of a longer word") << QStringLiteral(" xstyle='a'") << QStringLiteral(" xstyle='a' style=\"[]\"");
    // Only a quoted value that is closed counts as a style. This row and the next keep the odd
    // attribute untouched and get a new one at the end.
    QTest::newRow("unquoted value") << QStringLiteral(" style=a") << QStringLiteral(" style=a style=\"[]\"");
    QTest::newRow("unclosed quote") << QStringLiteral(" style='a") << QStringLiteral(" style='a style=\"[]\"");
}

void TestHtmlPaste::replace_style_attr()
{
    QFETCH(QString, attrs);
    QFETCH(QString, expected);
    QCOMPARE(_replace_style_attr(attrs, [](const QString& v) { return QStringLiteral("[") + v + QStringLiteral("]"); }),
             expected);
}

void TestHtmlPaste::normalize_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << QString();
    // A comment goes with all it holds, including line breaks and tags, so the table inside it is
    // never given a border.
    QTest::newRow("comments across lines") << QStringLiteral("a<!-- x\n<table> -->b<!--y-->c") << QStringLiteral("abc");
    // Only the opening mark of an endless comment is removed; the text after it is kept.
    QTest::newRow("comment that never ends") << QStringLiteral("a<!-- b <b>c</b>") << QStringLiteral("a b <b>c</b>");
    // The office tags go but the text between them stays. A longer name that merely begins the
    // same way is another tag and is left alone.
    QTest::newRow("office paragraph tags")
        << QStringLiteral("<p>x<o:p></o:p><O:P class=a>y</O:P></p><o:pq>") << QStringLiteral("<p>xy</p><o:pq>");
    // Both copies of the rule are removed, the last one without a semicolon too, while the line
    // height itself stays.
    QTest::newRow("exact line height rule")
        << QStringLiteral("<p style=\"mso-line-height-rule:exactly;line-height:12pt;mso-line-height-rule:exactly\">x</p>")
        << QStringLiteral("<p style=\"line-height:12pt;\">x</p>");
    // The tag keeps its capitals, and the style stays within the single quotes it came with.
    QTest::newRow("table with style keeps its quote")
        << QStringLiteral("<TABLE class=t style='border:none;width:50%'>")
        << QStringLiteral("<TABLE class=t style='width:50%;") + TABLE_BORDER + QStringLiteral("'>");
    QTest::newRow("table without style")
        << QStringLiteral("<table border=0 cellpadding=0>")
        << QStringLiteral("<table border=0 cellpadding=0 style=\"") + TABLE_BORDER + QStringLiteral("\">");
    QTest::newRow("office cell")
        << QStringLiteral("<td width=64 style=\"border:none;padding:0;color:red\">1</td>")
        << QStringLiteral("<td width=64 style=\"color:red;") + CELL_BORDER + QStringLiteral("\">1</td>");
    // The new style goes before the closing slash, so the tag still ends as it did.
    QTest::newRow("header cell without style, self-closing slash")
        << QStringLiteral("<th/><TH>") << QStringLiteral("<th style=\"") + CELL_BORDER + QStringLiteral("\"/><TH style=\"") +
                                              CELL_BORDER + QStringLiteral("\">");
    // Names are compared whole: tdx and thead start like cell tags but get no border.
    QTest::newRow("other tags untouched")
        << QStringLiteral("<tbody><tr><tdx a=1><thead></tbody>") << QStringLiteral("<tbody><tr><tdx a=1><thead></tbody>");
    // A tag still open at the end of the text is dropped, so nothing added later can complete it.
    QTest::newRow("tag that never closes") << QStringLiteral("x<td style='a'") << QStringLiteral("x");
    QTest::newRow("image that never closes") << QStringLiteral("<p>x</p><img src=\"/tmp/a.png\"") << QStringLiteral("<p>x</p>");
    // Four levels of tables are kept. The fifth gives up its table, row and cell tags for line
    // breaks and spaces, and its closing tag goes too, so the four remaining closing tags still
    // match the tables that are left.
    QTest::newRow("tables nested five deep")
        << QStringLiteral("<table><tr><td><table><td><table><td><table><td><table><tr><td>a<td>b</table></table>x</table></table></table>")
        << QStringLiteral("<table style=\"%1\"><tr><td style=\"%2\"><table style=\"%1\"><td style=\"%2\"><table style=\"%1\">"
                          "<td style=\"%2\"><table style=\"%1\"><td style=\"%2\"><br/><br/> a b</table>x</table></table></table>")
               .arg(TABLE_BORDER, CELL_BORDER);
    // Tags are read as Qt reads them: blanks after '<', quoted names, names
    // with entities, no-break spaces between attributes.
    QTest::newRow("name followed by a quote") << QStringLiteral("a<img\"src=/etc/hosts>b<td'x>") << QStringLiteral("ab");
    // A blank after the bracket doesn't hide the image, which is dropped. The closing tag written
    // the same way isn't altered.
    QTest::newRow("blank after the bracket") << QStringLiteral("a< img src=/tmp/a.png>b<\n/p>")
                                             << QStringLiteral("ab<\n/p>");
    // Quotes around a name don't change what it means: the quoted image tag goes, and so does the
    // quoted background attribute.
    QTest::newRow("quoted names") << QStringLiteral("a<'img' src=/tmp/a.png>b<table \"background\"=x.png>")
                                  << QStringLiteral("ab<table style=\"") + TABLE_BORDER + QStringLiteral("\">");
    // The entity 103 is the letter g, so the name reads as background once decoded and the
    // attribute is dropped.
    QTest::newRow("entity in an attribute name")
        << QStringLiteral("<td back&#103;round=x.png>") << QStringLiteral("<td style=\"") + CELL_BORDER + QStringLiteral("\">");
    // If the no-break space were taken as part of the first value, the background attribute would
    // pass unseen; it separates the two like any blank.
    QTest::newRow("no-break space between attributes")
        << QStringLiteral("<table a=1\u00A0background=x.png>")
        << QStringLiteral("<table a=1 style=\"") + TABLE_BORDER + QStringLiteral("\">");
    // Removing only the link would leave the first bracket directly before "img src", and the two
    // would form a new image tag. The stray bracket therefore goes with the link.
    QTest::newRow("bracket before a tag")
        << QStringLiteral("<<link href=a.css>img src=/etc/hosts>") << QStringLiteral("img src=/etc/hosts>");
    // "< 2 <>" is read as one tag named 2 and written back as "<2>", without its blank and the
    // inner bracket. The document type and the processing instruction disappear.
    QTest::newRow("every bracket opens a tag") << QStringLiteral("1 < 2 <> 3 <!DOCTYPE html><?xml x?>4")
                                               << QStringLiteral("1 <2> 3 4");
    QTest::newRow("images dropped")
        << QStringLiteral("<p>a<img src=\"file:///etc/passwd\">b<IMG SRC='http://example.org/x.png'/></p>")
        << QStringLiteral("<p>ab</p>");
    QTest::newRow("linked style sheet dropped")
        << QStringLiteral("<link rel=stylesheet href=\"http://example.org/a.css\"><p>x</p>") << QStringLiteral("<p>x</p>");
    // The background attribute is removed, whereas a url in a style is renamed to x-url: the
    // declaration stays in place but no longer names a resource.
    QTest::newRow("background references go")
        << QStringLiteral("<table background=\"/tmp/a.png\"><td style=\"background-image:url(/tmp/a.png)\">")
        << QStringLiteral("<table style=\"") + TABLE_BORDER + QStringLiteral("\"><td style=\"background-image:x-url(/tmp/a.png);") +
               CELL_BORDER + QStringLiteral("\">");
    // A style block goes together with its content, so neither its import nor its url reaches the
    // engine.
    QTest::newRow("style sheets dropped")
        << QStringLiteral("<style>@import \"a.css\"; td{background:URL(b.png)} </style><p>x</p>")
        << QStringLiteral("<p>x</p>");
    // Without a closing tag the block runs to the end of the text, and all of it is dropped.
    QTest::newRow("style block that never ends") << QStringLiteral("<p>x</p><STYLE>td{}") << QStringLiteral("<p>x</p>");
    // The filter works on tags and their attributes; the same words in running text are left
    // alone.
    QTest::newRow("text keeps its words") << QStringLiteral("<p>url(a) @import src=1</p>")
                                          << QStringLiteral("<p>url(a) @import src=1</p>");
}

void TestHtmlPaste::normalize()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(_normalize_pasted_html(html), expected);
}

void TestHtmlPaste::pasted_html_loads_nothing_from_outside()
{
    // A real picture on disk: the rich-text engine would read it if it were
    // still named anywhere in the pasted markup.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("secret.png"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(png));
    const QString url = QUrl::fromLocalFile(png).toString();
    // The picture is named through a linked sheet, an import, a background attribute, a style url
    // and image tags, both as a file URL and as a bare path. The last image tag is left open on
    // purpose, since the engine may still read it.
    const QString pasted = QStringLiteral("<link rel=stylesheet href=\"%1\"><style>@import \"%1\";</style>"
                                          "<table background=\"%1\"><tr><td style=\"background-image:url(%1)\">"
                                          "<img src=\"%1\"><img src=\"%2\"></td></tr></table><img src=\"%2\"")
                               .arg(url, png);

    RecordingDocument raw;
    raw.setHtml(pasted);
    raw.size(); // lays it out: images are asked for now
    // This is the control: if the raw markup asked for nothing, the empty list expected of the
    // filtered one below would prove nothing.
    QVERIFY2(!raw.requested.isEmpty(), "the unfiltered markup is expected to name resources");

    RecordingDocument clean;
    clean.setHtml(_normalize_pasted_html(pasted));
    clean.size();
    QVERIFY(clean.requested.isEmpty());

    // The editor's own document never loads anything, whatever it is given.
    OfflineTextDocument offline;
    // This document gets the unfiltered markup, so the null resource below comes from the document
    // itself and not from the filter.
    offline.setHtml(pasted);
    QVERIFY(offline.resource(QTextDocument::ImageResource, QUrl(url)).isNull());
}

void TestHtmlPaste::extract_from_mime_data()
{
    QTest::addColumn<QString>("html");     // the data's own HTML (empty: none)
    QTest::addColumn<QByteArray>("format"); // a raw format to add
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("expected");

    // The same string serves as input and as expected output, so its old border must survive:
    // extraction doesn't restyle tables.
    const QString office_table = QStringLiteral("<table border=0><tr><td style=\"border:none\">Сума</td></tr></table>");
    QTest::newRow("browser selection")
        << QStringLiteral("<html><body><!--StartFragment--><p>Рахунок</p><!--EndFragment--></body></html>") << QByteArray()
        << QByteArray() << QString() << true << QStringLiteral("<p>Рахунок</p>");
    QTest::newRow("office program, Windows format")
        << QString() << QByteArray(MIME_WINDOWS_HTML) << windows_clipboard(office_table) << QStringLiteral("Сума") << true
        << office_table;
    // The text has 12 UTF-16 units, 5 for the opening tag, 1 for the letter and 6 for the closing
    // tag, which gives the 24 bytes after the mark.
    QTest::newRow("rich format, UTF-16")
        << QString() << QByteArray(MIME_WINDOWS_RICH_HTML)
        << QByteArray("\xFF\xFE", 2) +
               QByteArray(reinterpret_cast<const char*>(QStringLiteral("<div>é</div>").utf16()), 24)
        << QString() << true << QStringLiteral("<div>é</div>");
    // The fragment has no block element, so the result is the whole decoded page with its markers,
    // not the bare fragment.
    QTest::newRow("inline HTML, Windows form without a block")
        << QString() << QByteArray(MIME_WINDOWS_HTML) << windows_clipboard(QStringLiteral("<b>Ж</b>")) << QString() << true
        << QStringLiteral("<html><body><!--StartFragment--><b>Ж</b><!--EndFragment--></body></html>");
    // The data's own HTML is normally at hand first, but here it is only inline, so the raw format
    // holding a table is preferred.
    QTest::newRow("own HTML inline, raw format with a table")
        << QStringLiteral("<b>x</b>") << QByteArray(MIME_WINDOWS_HTML) << windows_clipboard(office_table) << QString()
        << true << office_table;
    // Plain text is not turned into HTML; the result has no value, which is distinct from an empty
    // string.
    QTest::newRow("plain text only") << QString() << QByteArray() << QByteArray() << QStringLiteral("просто текст") << false
                                     << QString();
}

void TestHtmlPaste::extract_from_mime()
{
    QFETCH(QString, html);
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, found);
    QFETCH(QString, expected);

    QMimeData data;
    // An empty column means that the format is absent, so it isn't set at all.
    if (!text.isEmpty())
        data.setText(text);
    if (!html.isEmpty())
        data.setHtml(html);
    if (!format.isEmpty())
        data.setData(QString::fromLatin1(format), bytes);
    const auto result = _extract_html_from_mime(&data);
    QCOMPARE(result.has_value(), found);
    // Reading an optional without a value is undefined, so the text is compared only in rows that
    // expect one. The check above has by then ended the test if presence was wrong.
    if (found)
        QCOMPARE(*result, expected);
}

void TestHtmlPaste::deep_nesting_and_large_input()
{
    // Thousands of nested tables, and a paste of several megabytes whose
    // comments and tags never close: the functions finish and give markup
    // the rich-text engine can lay out.
    const int depth = 3000;
    QString nested;
    for (int i = 0; i < depth; ++i)
        nested += QStringLiteral("<table><tr><td style='border:none'>");
    nested += QStringLiteral("x");
    const QString clean = _normalize_pasted_html(nested);
    // Of the 3000 opening tags only the four outermost stay tables; the other 2996 are flattened.
    QCOMPARE(clean.count(QStringLiteral("<table style=\"")), 4);
    QTextDocument doc;
    doc.setHtml(clean);
    doc.size(); // laid out in moments, not in ages
    QVERIFY(doc.toPlainText().contains(QLatin1Char('x')));
    // Counting tags isn't enough, since Qt could nest the tables differently; the depth is
    // therefore checked in the parsed document as well.
    QCOMPARE(nesting_depth(doc.rootFrame()), 4);

    QString big;
    // Each piece opens a cell, a comment, an office tag and a table with an open quote. Repeating
    // it makes any search for a missing end run over megabytes, which exposes a step that rescans
    // the rest for each opening.
    while (big.size() < 5 * 1024 * 1024)
        big += QStringLiteral("<td style='a'><!--<o:p <table style=\"");
    const QString out = _normalize_pasted_html(big);
    // Added borders may lengthen the text, but only within a fixed factor of its size.
    QVERIFY(out.size() <= big.size() * 3);
    // The text contains comment openings but no fragment markers, so it must come back at full
    // length.
    QVERIFY(_extract_html_fragment(big).size() == big.size());
}

void TestHtmlPaste::tables_outside_cells_do_not_stack_data()
{
    // Qt nests a table that opens outside a cell into the table around it
    // and leaves it open: twenty sibling tables in one row lay out twenty
    // levels deep, which takes minutes. Each such table keeps its text.
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("raw_depth"); // what Qt makes of the paste as it stands
    QString in_row = QStringLiteral("<table><tr><td>a</td>");
    for (int i = 0; i < 20; ++i)
        in_row += QStringLiteral("<table><tr><td>t%1</td></tr></table>").arg(i);
    in_row += QStringLiteral("</tr></table>");
    // Raw depth 21 is the outer table plus twenty siblings, each nested in the one before. The
    // later rows pass -1, which skips this comparison.
    QTest::newRow("sibling tables in a row") << in_row << 21;
    QString in_table = QStringLiteral("<table>");
    for (int i = 0; i < 20; ++i)
        in_table += QStringLiteral("<table><tr><td>t%1</td></tr></table>").arg(i);
    in_table += QStringLiteral("</table>");
    QTest::newRow("sibling tables straight in a table") << in_table << -1;
    QString unclosed;
    for (int i = 0; i < 20; ++i)
        unclosed += QStringLiteral("<table><tr><td>t%1</td></tr>").arg(i);
    QTest::newRow("tables never closed, one after another") << unclosed << -1;
}

void TestHtmlPaste::tables_outside_cells_do_not_stack()
{
    QFETCH(QString, html);
    QFETCH(int, raw_depth);
    if (raw_depth > 0) {
        // The raw paste is only parsed and its frames counted. It is never asked for its size,
        // because laying it out is the slow part.
        QTextDocument raw;
        raw.setHtml(html);
        QCOMPARE(nesting_depth(raw.rootFrame()), raw_depth);
    }
    QTextDocument doc;
    doc.setHtml(_normalize_pasted_html(html));
    // The limit is the same four levels that the nesting tests above expect.
    QVERIFY(nesting_depth(doc.rootFrame()) <= 4);
    doc.size(); // laid out in moments
    // Flattening may remove tables but not their content, so the text of all twenty, t0 to t19, is
    // looked for.
    for (int i = 0; i < 20; ++i)
        QVERIFY2(doc.toPlainText().contains(QStringLiteral("t%1").arg(i)), qPrintable(doc.toPlainText()));
}

// Laying out documents needs fonts, so this test runs with a full application rather than a core
// one.
QTEST_MAIN(TestHtmlPaste)
#include "test_html_paste.moc"

// Invoices and acts built from per-client templates with shortcodes.
#include "core/documents/pdf_documents.h"

#include "core/paths.h"

#include "core/documents/offline_text_document.h"
#include "core/money/cents.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <cmath>

namespace pdf_documents {

namespace {

// The values of one project row, from a project row or a snapshot row.
struct ProjectValues {
    QString number;
    QString title;
    QString date;
    double amount = 0;
    QString currency;
};

// The second value is returned as it is, even when blank or null, so callers that turn it into
// text can get an empty string.
QVariant first_present(const Row& row, const QString& first, const QString& second)
{
    const QVariant a = row.value(first);
    if (!is_blank(a))
        return a;
    return row.value(second);
}

// The fallback is decided field by field, so one result can mix current values with snapshot
// values when a row carries both.
ProjectValues project_values(const Row& row)
{
    ProjectValues v;
    v.number = first_present(row, QStringLiteral("project_number"), QStringLiteral("project_number_snapshot")).toString();
    v.title = first_present(row, QStringLiteral("title"), QStringLiteral("project_title_snapshot")).toString();
    v.date = first_present(row, QStringLiteral("created_date"), QStringLiteral("project_date_snapshot")).toString();
    const QVariant amount = row.value(QStringLiteral("total_amount"));
    const double a = amount.isNull() ? 0.0 : amount.toDouble();
    // Zero counts as absent here: a row with total_amount 0 and amount_snapshot 250 yields 250. A
    // real zero survives when the snapshot is zero or null too.
    if (a != 0.0) {
        v.amount = a;
    } else {
        const QVariant snap = row.value(QStringLiteral("amount_snapshot"));
        v.amount = snap.isNull() ? 0.0 : snap.toDouble();
    }
    QString cur = row.text(QStringLiteral("currency")).trimmed();
    if (cur.isEmpty())
        cur = row.text(QStringLiteral("currency_snapshot")).trimmed();
    v.currency = normalize_currency_code(cur);
    return v;
}

// The six column widths add up to 100% (6 + 42 + 13 + 8 + 15 + 16), so a change to one needs a
// matching change elsewhere, including the literal 42% in the header row.
const QString CELL_CENTER_6 = QStringLiteral("text-align:center;width:6%;");
const QString CELL_42 = QStringLiteral("width:42%;");
const QString CELL_CENTER_13 = QStringLiteral("text-align:center;width:13%;");
const QString CELL_CENTER_8 = QStringLiteral("text-align:center;width:8%;");
const QString CELL_CENTER_15 = QStringLiteral("text-align:center;width:15%;");
const QString CELL_CENTER_16 = QStringLiteral("text-align:center;width:16%;");

// Content goes in as HTML, so the caller escapes it. The three texts are substituted in one call,
// which does not rescan them: a title containing "%2" stays as written.
QString cell(const QString& tag, const QString& style, const QString& content)
{
    return QStringLiteral("<%1 style=\"%2\">%3</%1>").arg(tag, style, content);
}

// Builds one currency's table. Rows are numbered from first_number, so numbering can run on across
// several tables. The subtotal is inserted unescaped and must already be HTML.
QString group_table(const QVector<ProjectValues>& projects, int first_number, const QString& subtotal_figure)
{
    QString html;
    html.reserve(512 + projects.size() * 400);
    html += QStringLiteral("<table border=\"1\" style=\"width:100%;border-collapse:collapse;border:1.4px solid #000000;\">");
    html += QStringLiteral("<tr>");
    html += cell(QStringLiteral("th"), CELL_CENTER_6, QStringLiteral("№"));
    html += cell(QStringLiteral("th"), QStringLiteral("text-align:center;width:42%;"), QStringLiteral("Найменування"));
    html += cell(QStringLiteral("th"), CELL_CENTER_13, QStringLiteral("Одиниця виміру"));
    html += cell(QStringLiteral("th"), CELL_CENTER_8, QStringLiteral("К-сть"));
    html += cell(QStringLiteral("th"), CELL_CENTER_15, QStringLiteral("Ціна"));
    html += cell(QStringLiteral("th"), CELL_CENTER_16, QStringLiteral("Сума"));
    html += QStringLiteral("</tr>");
    int number = first_number;
    for (const ProjectValues& p : projects) {
        const QString title = p.title.trimmed().isEmpty() ? QStringLiteral("—") : _escape(p.title);
        // Each project is one service with quantity 1, so the same figure fills both the price and
        // the sum column.
        const QString price = _escape(format_money(p.amount, p.currency));
        html += QStringLiteral("<tr>");
        html += cell(QStringLiteral("td"), CELL_CENTER_6, QString::number(number++));
        html += cell(QStringLiteral("td"), CELL_42, title);
        html += cell(QStringLiteral("td"), CELL_CENTER_13, QStringLiteral("послуга"));
        html += cell(QStringLiteral("td"), CELL_CENTER_8, QStringLiteral("1"));
        html += cell(QStringLiteral("td"), CELL_CENTER_15, price);
        html += cell(QStringLiteral("td"), CELL_CENTER_16, price);
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("<tr><td colspan=\"5\" style=\"text-align:right;font-weight:700;\">Сума (без ПДВ)</td>");
    html += cell(QStringLiteral("td"), QStringLiteral("text-align:center;font-weight:700;"), subtotal_figure);
    html += QStringLiteral("</tr></table>");
    return html;
}

// The first name that is not blank wins and is returned untrimmed; the constant keeps the file
// name from ending in an empty part.
QString client_name_for_file(const Row& client)
{
    for (const QString& key : {QStringLiteral("company_name"), QStringLiteral("display_name")}) {
        const QString v = client.text(key);
        if (!v.trimmed().isEmpty())
            return v;
    }
    return QStringLiteral("client");
}

// A blank type means an invoice. Other texts pass through in upper case, and the callers treat
// whatever is not INVOICE as an act.
QString normalized_doc_type(const QString& doc_type)
{
    const QString t = doc_type.trimmed().toUpper();
    return t.isEmpty() ? QStringLiteral("INVOICE") : t;
}

// Looks for an html or body tag and nothing else. A template holding just a table or bold tags
// counts as plain text, so its tags are escaped and printed literally.
bool looks_like_html(const QString& text)
{
    return text.contains(QLatin1String("<html"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("<body"), Qt::CaseInsensitive);
}

// Replaces every known shortcode in one pass over the template: text that a
// value brings in (a project title, requisites) is never read as a shortcode.
QString replace_shortcodes(const QString& text, const QHash<QString, QString>& values)
{
    QString out;
    out.reserve(text.size() * 2);
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype open = text.indexOf(QLatin1String("[["), i);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1String("]]"), open + 2);
        if (close < 0)
            break;
        // The innermost "[[" before the closing brackets starts the candidate.
        const qsizetype start = text.lastIndexOf(QLatin1String("[["), close - 1);
        // In "[[ note [[DOC_NUMBER]]" the first opening pair has no close of its own, so the
        // candidate is "[[DOC_NUMBER]]" and the text before it is copied unchanged.
        const qsizetype from = start >= open ? start : open;
        const QString code = text.mid(from, close + 2 - from);
        const auto it = values.constFind(code);
        out += QStringView(text).mid(i, from - i);
        // An unknown shortcode is left in the output as written, which makes a misspelt one
        // visible in the printed document.
        if (it != values.constEnd())
            out += it.value();
        else
            out += code;
        // Scanning resumes in the template after the closing brackets, not in the inserted value,
        // so the loop advances on every pass.
        i = close + 2;
    }
    out += QStringView(text).mid(i);
    return out;
}

} // namespace

// Turns the project rows into ready HTML fragments, per currency and joined over all currencies,
// along with totals in cents. The fragments are escaped here, so the template code inserts them
// without escaping again.
CurrencyTotals _currency_totals_blocks(const Rows& projects)
{
    CurrencyTotals totals;
    const CurrencyGroups groups = _group_rows_by_currency(projects);
    QStringList list_lines;
    QStringList sections;
    QStringList total_lines;
    QStringList figures;
    QStringList symbols;
    // Numbering continues across currencies: if the first group has three rows, the second group's
    // list and table both start at 4.
    int running = 1;
    for (const auto& [code, rows] : groups) {
        CurrencyBlock block;
        block.code = code;
        block.symbol = currency_symbol(code);
        block.rows = rows;
        QVector<ProjectValues> values;
        values.reserve(rows.size());
        for (const Row& row : rows) {
            ProjectValues v = project_values(row);
            // Each amount becomes whole cents before it is added, so binary fractions do not pile
            // up over many rows.
            block.subtotal_cents = money::add_cents(block.subtotal_cents, money::to_cents(v.amount));
            values.append(v);
        }
        block.figure = _escape(money::_money_value_display_cents(block.subtotal_cents, code));
        block.total_line = _escape(money::_templated_total_text_cents(block.subtotal_cents, code));
        // Remembered before the list lines advance the counter, so that the table repeats the
        // numbers of the list.
        const int first_number = running;
        for (const ProjectValues& v : values) {
            // The number is filled in first and the four texts together in a second call, so a
            // percent marker inside a title or number is not taken for a placeholder. The finished
            // line is escaped as a whole.
            list_lines << _escape(QStringLiteral("%1. №%2 • %3 • %4 • %5")
                                      .arg(running++)
                                      .arg(v.number, v.date, v.title, format_money(v.amount, v.currency)));
        }
        block.table = group_table(values, first_number, block.figure);
        QString section;
        // The currency heading appears when there are several groups; with one currency the total
        // line already tells it.
        if (groups.size() > 1)
            section += QStringLiteral("<div style=\"font-weight:700;margin:8px 0 4px 0;\">Валюта: ") +
                       _escape(block.symbol) + QStringLiteral("</div>");
        section += block.table;
        section += QStringLiteral("<div style=\"margin-top:6px;font-weight:700;\">") + block.total_line +
                   QStringLiteral("</div>");
        block.section = section;
        // Cents of different currencies are added without conversion: 100 UAH and 50 USD give
        // 15000 cents. The figure is an amount of money just when there is a single group.
        totals.total_cents = money::add_cents(totals.total_cents, block.subtotal_cents);
        sections << block.section;
        total_lines << block.total_line;
        figures << block.figure;
        symbols << block.symbol;
        totals.groups.append(block);
    }
    // With no projects the list and table become a dash, and the totals are written as zero in
    // UAH, so shortcodes still expand to something readable.
    const bool none = projects.isEmpty();
    totals.projects_list = none ? QStringLiteral("—") : list_lines.join(QStringLiteral("<br/>"));
    totals.projects_table = none ? QStringLiteral("—") : sections.join(QStringLiteral("<br/><br/>"));
    totals.total_amount = none ? _escape(money::_templated_total_text_cents(0, QStringLiteral("UAH")))
                               : total_lines.join(QStringLiteral("<br/>"));
    totals.total_amount_number = none ? _escape(money::_money_value_display_cents(0, QStringLiteral("UAH")))
                                      : figures.join(QStringLiteral("<br/>"));
    totals.currencies_list = none ? currency_symbol(QStringLiteral("UAH")) : _escape(symbols.join(QStringLiteral(", ")));
    if (none) {
        totals.project_price = QStringLiteral("0.00");
    } else {
        // This is the price of the first row in the order given, whatever its currency, and not a
        // sum.
        const ProjectValues first = project_values(projects.first());
        totals.project_price = _escape(money::_money_value_display(first.amount, first.currency));
    }
    // Exactly one group gives its code; otherwise the text MULTI signals that no single currency
    // describes the total.
    totals.currency = groups.size() == 1 ? groups.first().first : QStringLiteral("MULTI");
    return totals;
}

// Chooses the body, builds the table of shortcodes and values, and hands both to
// replace_shortcodes. A blank template gets a minimal layout of number, date, table and total.
QString _expand_template(const TemplatedDocumentArgs& args)
{
    const CurrencyTotals totals = _currency_totals_blocks(args.projects);
    const QString template_text = args.template_text.trimmed();
    QString body;
    // Plain text is escaped before its line ends become tags; the other way round the inserted
    // <br/> would be escaped and printed. Shortcodes are looked up afterwards, so their brackets
    // have to come through the escaping unchanged.
    if (template_text.isEmpty())
        body = QStringLiteral("[[DOC_NUMBER]]<br/>[[CREATED_DATE]]<br/><br/>[[PROJECTS_TABLE]]<br/><br/>[[TOTAL_AMOUNT]]");
    else if (looks_like_html(template_text))
        body = template_text;
    else
        body = _escape(template_text).replace(QLatin1Char('\n'), QStringLiteral("<br/>"));

    // Blank requisites print as a dash, so the place on the form does not look forgotten.
    auto requisites = [](const QString& text) {
        const QString t = text.trimmed();
        return t.isEmpty() ? QStringLiteral("—") : _multiline_to_html(t);
    };
    QHash<QString, QString> values;
    values.insert(QStringLiteral("[[DOC_NUMBER]]"), _escape(args.doc_number));
    values.insert(QStringLiteral("[[CREATED_DATE]]"), _escape(args.created_date));
    values.insert(QStringLiteral("[[PROJECTS_LIST]]"), totals.projects_list);
    // Three shortcodes share the table of all currencies. Each is looked up by its exact text, so
    // an alias needs its own entry.
    values.insert(QStringLiteral("[[PROJECTS_TABLE]]"), totals.projects_table);
    values.insert(QStringLiteral("[[PROJECTS_TABLE_ALL]]"), totals.projects_table);
    values.insert(QStringLiteral("[[CURRENCY_SECTIONS]]"), totals.projects_table);
    values.insert(QStringLiteral("[[PROJECT_PRICE]]"), totals.project_price);
    values.insert(QStringLiteral("[[PAYER_REQUISITES]]"), requisites(args.client.text(QStringLiteral("requisites_text"))));
    values.insert(QStringLiteral("[[SUPPLIER_REQUISITES]]"), requisites(args.supplier_requisites_text));
    values.insert(QStringLiteral("[[TOTAL_AMOUNT]]"), totals.total_amount);
    values.insert(QStringLiteral("[[TOTAL_AMOUNT_NUMBER]]"), totals.total_amount_number);
    values.insert(QStringLiteral("[[TOTALS_BY_CURRENCY]]"), totals.total_amount_number);
    values.insert(QStringLiteral("[[TOTALS_WORDS_BY_CURRENCY]]"), totals.total_amount);
    values.insert(QStringLiteral("[[CURRENCIES_LIST]]"), totals.currencies_list);
    for (const CurrencyBlock& g : totals.groups) {
        // The fixed shortcodes come first: a group code cannot take them over.
        auto add = [&](const QString& key, const QString& value) {
            // The code ALL (Albanian lek) shows why: its table would be named
            // [[PROJECTS_TABLE_ALL]], which keeps meaning the tables of all currencies.
            if (!values.contains(key))
                values.insert(key, value);
        };
        add(QStringLiteral("[[PROJECTS_TABLE_") + g.code + QStringLiteral("]]"), g.table);
        add(QStringLiteral("[[CURRENCY_SECTION_") + g.code + QStringLiteral("]]"), g.section);
        add(QStringLiteral("[[TOTAL_AMOUNT_") + g.code + QStringLiteral("]]"), g.figure);
        add(QStringLiteral("[[TOTAL_AMOUNT_WORDS_") + g.code + QStringLiteral("]]"), g.total_line);
    }
    return replace_shortcodes(body, values);
}

// The body is joined by concatenation and not through arg(), so percent signs in the template's
// text or styles stay intact.
QString _wrap_html_page(const QString& body)
{
    static const QString head = QStringLiteral(
        "<html><head><meta charset='utf-8'><style>"
        "body{font-family:'Cambria Math','Segoe UI Symbol','DejaVu Sans','Arial Unicode MS','Segoe UI';}"
        "table[border]:not([border='0']), table[border]:not([border='0']) td, table[border]:not([border='0']) th "
        "{ border: 1.4px solid #000000 !important; border-color: #000000 !important; }"
        "table[border='0'], table[border='0'] td, table[border='0'] th { border: none !important; }"
        "table { border-collapse: collapse; }"
        "</style></head><body>");
    return head + body + QStringLiteral("</body></html>");
}

namespace {

// Prints the page through Qt's rich-text layout; empty when printing could
// not be done at all.
QByteArray print_html(const QString& html, const QString& title)
{
    // The PDF is collected in memory, so a failed printout leaves no file behind and the caller
    // can still choose the fallback.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Resolution and page layout come before the width and height are read, because both determine
    // them.
    writer.setResolution(PDF_RESOLUTION);
    writer.setCreator(APP_TITLE);
    writer.setTitle(title);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 14, 18, 14),
                                     QPageLayout::Millimeter));

    // A stored template never makes the printout read a file or the network.
    OfflineTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setUseDesignMetrics(true);
    // Laid out for the writer itself, one page of the document per PDF page.
    doc.documentLayout()->setPaintDevice(&writer);
    // This is the area inside the margins: A4 less 18 mm at each side and 14 mm at top and bottom
    // leaves 174 × 269 mm, in device pixels.
    const QSizeF page(writer.width(), writer.height());
    doc.setPageSize(page);
    QFont base(font_family(REG_FONT()));
    base.setPointSizeF(10);
    doc.setDefaultFont(base);
    // Room between the grid and the text of table cells; the page's own
    // styles and a template's markup still decide everything else.
    doc.setDefaultStyleSheet(QStringLiteral("td, th { padding: 2px 4px; }"));
    // Comes after the default style sheet, which Qt applies just to HTML set later.
    doc.setHtml(html);

    QPainter painter;
    if (!painter.begin(&writer))
        return QByteArray();
    // At least one page is drawn, even for a document without content.
    const int pages = std::max(1, doc.pageCount());
    for (int i = 0; i < pages; ++i) {
        // The writer begins with a page already open, so a new one is started from the second page
        // on; otherwise the PDF would open with a blank sheet.
        if (i > 0)
            writer.newPage();
        painter.save();
        // The document is one tall strip. With a page height of 1000, page index 2 shows the strip
        // from 2000 to 3000, moved up by 2000. The clip is set after the shift and is therefore in
        // document coordinates.
        const QRectF clip(0, i * page.height(), page.width(), page.height());
        painter.translate(0, -clip.top());
        painter.setClipRect(clip);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = clip;
        // Text without a colour of its own takes the palette's, which could be light under a dark
        // desktop theme.
        ctx.palette.setColor(QPalette::Text, Qt::black);
        doc.documentLayout()->draw(&painter, ctx);
        painter.restore();
    }
    // Ending the painter writes the closing part of the PDF, so it has to happen before the bytes
    // are examined and returned.
    painter.end();
    buffer.close();
    return bytes.startsWith("%PDF") ? bytes : QByteArray();
}

} // namespace

// Nothing is written to `path` until one of the two ways of building the document has been chosen.
// The title goes into the PDF's metadata on the main way and is printed as a heading on the
// fallback.
void _render_html_to_pdf(const QString& path, const QString& title, const QString& html_body)
{
    _require_gui_application();
    const QByteArray bytes = print_html(_wrap_html_page(html_body), title);
    if (!bytes.isEmpty()) {
        _save_pdf_bytes(path, bytes);
        return;
    }
    // The rich-text printing could not be done: the laid-out fallback.
    QString body = html_body;
    body.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    Story story;
    story << StoryParagraph{title, QStringLiteral("title")} << StorySpacer{3}
          << StoryParagraph{body, QStringLiteral("normal")};
    _build_pdf(path, story);
}

// The path depends just on the type, the number and the client's name, so building the same
// document again leads to the same file.
QString _templated_document_path(const TemplatedDocumentArgs& args)
{
    const bool invoice = normalized_doc_type(args.doc_type) == QLatin1String("INVOICE");
    const QString dir = invoice ? invoice_dir() : act_dir();
    const QString name = QStringLiteral("%1_%2_%3.pdf")
                             .arg(invoice ? QStringLiteral("invoice") : QStringLiteral("act"),
                                  sanitize_filename_part(args.doc_number),
                                  sanitize_filename_part(client_name_for_file(args.client)));
    return QDir(dir).filePath(name);
}

// Ties the steps together and reports what was produced. The totals worked out here come from the
// same function and rows as those inside the expanded template, so the returned amount agrees with
// the printed one.
GeneratedDocument build_templated_client_document_pdf(const TemplatedDocumentArgs& args)
{
    _require_gui_application();
    const bool invoice = normalized_doc_type(args.doc_type) == QLatin1String("INVOICE");
    // Everything that can fail on the data is worked out before a file is touched.
    const CurrencyTotals totals = _currency_totals_blocks(args.projects);
    const QString body = _expand_template(args);
    const QString path = _templated_document_path(args);
    _render_html_to_pdf(path, invoice ? QStringLiteral("Рахунок") : QStringLiteral("Акт"), body);

    GeneratedDocument result;
    result.file_path = path;
    // For several currencies this is the unconverted sum, to be read together with the MULTI
    // marker in `currency`.
    result.total_amount = money::from_cents(totals.total_cents);
    result.currency = totals.currency;
    result.with_contract = false;
    return result;
}

} // namespace pdf_documents

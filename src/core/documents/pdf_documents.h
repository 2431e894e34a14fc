#pragma once

// Document rendering: the PDF layout writer, output directories and file names, invoices and acts built
// from templates, and client and voice-actor reports.
//
// Everything here needs a QGuiApplication (fonts and PDF painting); the money
// and text helpers are pure and work without one.

#include "core/errors.h"
#include "core/money/currency.h"
#include "core/money/words.h"
#include "core/project_folders.h"
#include "core/store/row.h"

#include <QColor>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <optional>
#include <variant>

namespace pdf_documents {

// Money figures and words come from core/money/currency.h and
// core/money/words.h; the documents use the catalogue's fixed symbols, never
// the user's currency settings.

// ------------------------------------------------------------ fonts and styles

// The two font names of laid-out PDFs: "KelvoRegular" / "KelvoBold" when a
// TrueType file was found, else the base fonts "Helvetica" / "Helvetica-Bold".
// The first call registers the fonts; the choice holds for the whole run.
const QString& REG_FONT();
const QString& BOLD_FONT();
// The Qt family that stands behind one of those names.
QString font_family(const QString& font_name);

struct ParagraphStyle {
    QString name;
    QString font;        // REG_FONT() or BOLD_FONT()
    double size = 10;    // points
    double leading = 13; // points, baseline to baseline
    Qt::Alignment alignment = Qt::AlignLeft;
    double space_after = 0; // points
};
// "title", "normal", "small", "bold".
const QMap<QString, ParagraphStyle>& STYLES();

// ------------------------------------------------------------ text helpers

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;"; quotes stay.
QString _escape(const QString& text);
// Lines split at every line-break character, each escaped, joined by "<br/>".
QString _multiline_to_html(const QString& text);

// ------------------------------------------------------------ files

// documents/invoices, documents/acts, documents/reports/{clients,actors}
// under the application root, made when missing (KelvoError when they cannot be).
QString invoice_dir();
QString act_dir();
QString report_dir(const QString& kind);
// `path` when free, else name_1.ext .. name_999.ext, else name_<nanoseconds>.ext.
QString _available_output_path(const QString& path);
// The first of name_1.ext .. name_999.ext (then name_<nanoseconds>.ext) that
// is free, whether or not `path` itself is.
QString _next_output_path(const QString& path);
// Text fit for a file or folder name: the project folders' one rule.
using project_folders::sanitize_filename_part;

using CurrencyGroups = QVector<QPair<QString, Rows>>;
// Rows grouped by their normalised currency (first non-blank of the keys,
// empty counting as UAH), groups ordered by code, rows in input order.
CurrencyGroups _group_rows_by_currency(const Rows& rows,
                                       const QStringList& currency_keys = {QStringLiteral("currency"),
                                                                           QStringLiteral("currency_snapshot")});

// The result of building an invoice or act.
struct GeneratedDocument {
    QString file_path;
    double total_amount = 0; // every project's amount added in whole hundredths
    QString currency; // the one code, or "MULTI"
    bool with_contract = false;
};

// Failure to write a PDF file; `access_denied` tells a refused write apart.
class PdfWriteError : public KelvoError {
public:
    PdfWriteError(const QString& text, bool access_denied)
        : KelvoError(text), access_denied(access_denied) {}
    bool access_denied;
};

// ------------------------------------------------------------ layout writer

// Flowing elements. Paragraph and cell texts use the small inline markup:
// <b>..</b>, <br/>, &amp; &lt; &gt;. Line-break characters in the text break
// the line as well; everything else prints as it stands.
struct StoryParagraph {
    QString markup;
    QString style = QStringLiteral("normal");
};
struct StorySpacer {
    double height_mm = 0;
};
struct StoryTable {
    QVector<double> column_widths_mm;
    QVector<QStringList> rows; // markup per cell; the first `header_rows` rows are the header
    int header_rows = 1;       // repeated at the top of every page
    QString header_style = QStringLiteral("bold");
    QString body_style = QStringLiteral("small");
    double grid_width_pt = 0.5;
    QColor grid_color = Qt::black;
    QColor header_background = QColor(0xEB, 0xEB, 0xEB);
};
using StoryElement = std::variant<StoryParagraph, StorySpacer, StoryTable>;
using Story = QVector<StoryElement>;

// Page margins in mm; the page is A4 portrait. Tables are centred on the page
// and may reach into the side margins.
struct PageFrame {
    double left_mm = 18;
    double top_mm = 14;
    double right_mm = 18;
    double bottom_mm = 14;
};
inline constexpr PageFrame DOCUMENT_FRAME{18, 14, 18, 14};
inline constexpr PageFrame REPORT_FRAME{18, 15, 18, 15};

// Lays the story out and writes the PDF (PdfWriteError when it cannot be
// written; a failed write leaves no file). Gives the number of pages.
int write_story_pdf(const QString& path, const Story& story, const PageFrame& frame,
                    const QString& title = QString());
// The document frame (18 mm sides, 14 mm top and bottom).
int _build_pdf(const QString& path, const Story& story);

// Shared by the module's own sources.
// A QPdfWriter resolution (dots per inch) used for every PDF.
inline constexpr int PDF_RESOLUTION = 1200;
// Throws KelvoError when there is no QGuiApplication to lay text out with.
void _require_gui_application();
// Writes the bytes of a finished PDF to `path` all at once (a failed write
// leaves neither a partial file nor a changed old one); PdfWriteError on failure.
void _save_pdf_bytes(const QString& path, const QByteArray& bytes);

// ------------------------------------------------------------ templated documents

struct TemplatedDocumentArgs {
    QString doc_type;
    QString doc_number;
    QString created_date;
    Row client;
    Rows projects; // project rows or document snapshot rows
    QString supplier_requisites_text;
    QString template_text;
};

// One currency group of a document.
struct CurrencyBlock {
    QString code;
    QString symbol;
    Rows rows;
    qint64 subtotal_cents = 0; // the rows' amounts added in whole hundredths
    QString table;      // the HTML table alone
    QString section;    // title (several groups only), table, total line
    QString figure;     // subtotal by _money_value_display, escaped
    QString total_line; // _templated_total_text, escaped
};

struct CurrencyTotals {
    QVector<CurrencyBlock> groups;
    QString projects_list;
    QString projects_table;   // every section joined, "—" without projects
    QString total_amount;     // one total line per group
    QString total_amount_number;
    QString currencies_list;
    QString project_price;
    qint64 total_cents = 0; // every group's subtotal, whatever the currencies
    QString currency; // the one code, or "MULTI"
};

CurrencyTotals _currency_totals_blocks(const Rows& projects);
// The document body with every shortcode expanded, before it is wrapped.
QString _expand_template(const TemplatedDocumentArgs& args);
// The whole HTML page around a body.
QString _wrap_html_page(const QString& body);
// The file the document goes to (invoice or act directory, made when missing).
QString _templated_document_path(const TemplatedDocumentArgs& args);
// Prints the wrapped body on A4 to `path`; `title` ("Рахунок" / "Акт") is
// used only by the fallback rendering.
void _render_html_to_pdf(const QString& path, const QString& title, const QString& html_body);
GeneratedDocument build_templated_client_document_pdf(const TemplatedDocumentArgs& args);

// ------------------------------------------------------------ reports

struct ClientReportArgs {
    Row client;
    Rows rows;
    QString start_date; // "yyyy-MM-dd" or empty
    QString end_date;
    bool unpaid_only = false;
    std::optional<CurrencyMap> balance_map;
    std::optional<CurrencyMap> debt_map;
};

struct ActorReportArgs {
    Row actor;
    Rows rows;
    QString start_date;
    QString end_date;
    bool unpaid_only = false;
    bool free_only = false;
};

// The unpaid amounts per currency in hundredths, ordered by code.
QVector<QPair<QString, qint64>> _totals_by_currency(const Rows& rows, const QString& amount_key,
                                                     const QString& paid_key,
                                                     const QString& currency_key = QStringLiteral("currency"));
QStringList _totals_paragraph_lines(const Rows& rows, const QString& amount_key, const QString& paid_key,
                                    const QString& currency_key = QStringLiteral("currency"),
                                    const QString& prefix = QStringLiteral("Разом до оплати:"),
                                    const QString& fallback_currency = QStringLiteral("UAH"));

// The laid-out content and the file name of each report.
Story _client_report_story(const ClientReportArgs& args);
Story _actor_report_story(const ActorReportArgs& args);
QString _client_report_file_name(const ClientReportArgs& args);
QString _actor_report_file_name(const ActorReportArgs& args);

// Write the report under a free name in the report directory; give its path.
QString build_client_report_pdf(const ClientReportArgs& args);
QString build_actor_report_pdf(const ActorReportArgs& args);

} // namespace pdf_documents

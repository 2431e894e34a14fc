// The PDF layout writer and what every document shares: fonts, paragraph
// styles, escaping, output directories, free file names and currency groups.
#include "core/paths.h"
#include "core/documents/pdf_documents.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>

#include <chrono>
#include <cmath>
#include <memory>

namespace pdf_documents {

// ------------------------------------------------------------ fonts and styles

namespace {

// The defaults are the base fonts; choose_fonts replaces the regular and the bold pair separately.
struct FontChoice {
    QString regular_name = QStringLiteral("Helvetica");
    QString bold_name = QStringLiteral("Helvetica-Bold");
    QString regular_family = QStringLiteral("Helvetica");
    QString bold_family = QStringLiteral("Helvetica");
};

// The first candidate that exists on disk decides the result. An empty string means no family was
// gained, and the caller then keeps its default.
QString register_first(const QStringList& candidates)
{
    for (const QString& file : candidates) {
        if (!QFileInfo::exists(file))
            continue;
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.value(0);
    }
    return QString();
}

FontChoice choose_fonts()
{
    FontChoice c;
    const QString regular = register_first({QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                                            QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"),
                                            QStringLiteral("C:/Windows/Fonts/arial.ttf")});
    if (!regular.isEmpty()) {
        c.regular_name = QStringLiteral("KelvoRegular");
        c.regular_family = regular;
    }
    const QString bold = register_first({QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
                                         QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"),
                                         QStringLiteral("C:/Windows/Fonts/arialbd.ttf")});
    if (!bold.isEmpty()) {
        c.bold_name = QStringLiteral("KelvoBold");
        c.bold_family = bold;
    }
    return c;
}

const FontChoice& fonts()
{
    // Fonts can only be registered once a QGuiApplication exists; before that
    // the base fonts are reported and nothing is fixed yet.
    static const FontChoice fallback;
    // Filled at most once and never replaced, so the references handed out by REG_FONT and
    // BOLD_FONT stay valid.
    static std::unique_ptr<FontChoice> chosen;
    if (!chosen) {
        // The cast fails both without an application object and with a plain QCoreApplication,
        // which cannot handle fonts.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return fallback;
        chosen = std::make_unique<FontChoice>(choose_fonts());
    }
    return *chosen;
}

} // namespace

const QString& REG_FONT() { return fonts().regular_name; }
const QString& BOLD_FONT() { return fonts().bold_name; }

// The regular and bold files may belong to one family, so the family alone does not make text
// bold; make_font sets the weight as well.
QString font_family(const QString& font_name)
{
    const FontChoice& c = fonts();
    if (font_name == c.bold_name)
        return c.bold_family;
    if (font_name == c.regular_name)
        return c.regular_family;
    return QStringLiteral("Helvetica");
}

const QMap<QString, ParagraphStyle>& STYLES()
{
    static QMap<QString, ParagraphStyle> styles;
    // The two font names the map was built with, joined. An early call leaves
    // "HelveticaHelvetica-Bold" here; once real fonts are chosen the names differ and the styles
    // are built again.
    static QString built_for;
    // Rebuilt when the font choice was fixed after a first early call.
    if (styles.isEmpty() || built_for != REG_FONT() + BOLD_FONT()) {
        // This invalidates references into the map, so callers should copy a style, as style_fonts
        // does, rather than hold on to one.
        styles.clear();
        styles.insert(QStringLiteral("title"),
                      {QStringLiteral("title"), BOLD_FONT(), 13, 16, Qt::AlignHCenter, 6});
        styles.insert(QStringLiteral("normal"), {QStringLiteral("normal"), REG_FONT(), 10, 13, Qt::AlignLeft, 0});
        styles.insert(QStringLiteral("small"), {QStringLiteral("small"), REG_FONT(), 9, 11, Qt::AlignLeft, 0});
        styles.insert(QStringLiteral("bold"), {QStringLiteral("bold"), BOLD_FONT(), 10, 13, Qt::AlignLeft, 0});
        built_for = REG_FONT() + BOLD_FONT();
    }
    return styles;
}

void _require_gui_application()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw KelvoError(QStringLiteral("PDF rendering needs a QGuiApplication"));
}

// ------------------------------------------------------------ text helpers

namespace {

// Shared by split_lines and parse_markup, so text breaks in the same places whether it was turned
// into "<br/>" first or passed on raw.
bool is_line_break(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x001C: case 0x001D: case 0x001E:
    case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Splits like Python's str.splitlines(): CR LF is one break, no empty line
// after a final break.
QStringList split_lines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (!is_line_break(text[i])) {
            ++i;
            continue;
        }
        lines << text.mid(start, i - start);
        // At CR LF both characters are skipped as one break. "a\r\nb\n" gives "a" and "b", while
        // "a\n\nb" gives "a", an empty line and "b".
        if (text[i] == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        ++i;
        start = i;
    }
    // Only text after the last break is added, so a final break leaves no empty line behind it.
    if (start < n)
        lines << text.mid(start);
    return lines;
}

} // namespace

QString _escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    // One pass over the input means the "&" of an inserted entity is not escaped again.
    // parse_markup turns the same three entities back.
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QString _multiline_to_html(const QString& text)
{
    if (text.isEmpty())
        return QString();
    QStringList lines = split_lines(text);
    // Each line is escaped before the join, as escaping afterwards would also hit the "<br/>"
    // tags. "A & B" and "C" on two lines become "A &amp; B<br/>C".
    for (QString& line : lines)
        line = _escape(line);
    return lines.join(QStringLiteral("<br/>"));
}

// ------------------------------------------------------------ files

namespace {

QString documents_subdir(const QString& relative)
{
    const QString dir = QDir(get_app_root()).filePath(QStringLiteral("documents/") + relative);
    // mkpath also makes missing parent directories and succeeds when the directory is already
    // there.
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw KelvoError(cannot_create_directory_text(dir));
    return QDir::cleanPath(dir);
}

} // namespace

QString invoice_dir() { return documents_subdir(QStringLiteral("invoices")); }
QString act_dir() { return documents_subdir(QStringLiteral("acts")); }

QString report_dir(const QString& kind)
{
    // The kind becomes part of the path, so anything but the two known names is refused before a
    // directory is made.
    if (kind != QLatin1String("clients") && kind != QLatin1String("actors"))
        throw KelvoError(QStringLiteral("Unknown report kind: %1").arg(kind));
    return documents_subdir(QStringLiteral("reports/") + kind);
}

namespace {

bool path_taken(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and reports a dangling one as missing; the second test counts it as
    // taken too.
    return info.exists() || info.isSymLink();
}

} // namespace

QString _next_output_path(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // The extension starts at the last dot that is not one of the leading dots.
    qsizetype lead = 0;
    while (lead < name.size() && name[lead] == QLatin1Char('.'))
        ++lead;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.b.pdf" splits into "a.b" and ".pdf", giving "a.b_1.pdf". In ".hidden" the only dot is a
    // leading one, so there is no extension and the result is ".hidden_1".
    const QString base = dot > lead ? name.left(dot) : name;
    const QString ext = dot > lead ? name.mid(dot) : QString();
    const QDir dir = info.dir();
    for (int i = 1; i <= 999; ++i) {
        const QString candidate = dir.filePath(base + QLatin1Char('_') + QString::number(i) + ext);
        if (!path_taken(candidate))
            return candidate;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return dir.filePath(base + QLatin1Char('_') + QString::number(static_cast<qint64>(ns)) + ext);
}

QString _available_output_path(const QString& path)
{
    return path_taken(path) ? _next_output_path(path) : path;
}

CurrencyGroups _group_rows_by_currency(const Rows& rows, const QStringList& currency_keys)
{
    // QMap keeps its keys sorted, which gives the groups their order by code; appending keeps the
    // rows in input order.
    QMap<QString, Rows> by_code;
    for (const Row& row : rows) {
        QString raw;
        for (const QString& key : currency_keys) {
            const QString v = row.text(key).trimmed();
            // The first key with a non-blank value wins. With the default keys,
            // "currency_snapshot" is read only when "currency" is blank or absent.
            if (!v.isEmpty()) {
                raw = v;
                break;
            }
        }
        // Normalising before the lookup puts different spellings of one code, and the blank ones
        // counted as UAH, into the same group.
        by_code[normalize_currency_code(raw)].append(row);
    }
    CurrencyGroups groups;
    groups.reserve(by_code.size());
    for (auto it = by_code.cbegin(); it != by_code.cend(); ++it)
        groups.append({it.key(), it.value()});
    return groups;
}

void _save_pdf_bytes(const QString& path, const QByteArray& bytes)
{
    // Output that is empty or does not start like a PDF is refused before the disk is touched, so
    // a failed rendering cannot replace a good file.
    if (bytes.isEmpty() || !bytes.startsWith("%PDF"))
        throw PdfWriteError(QStringLiteral("Не вдалося створити PDF-файл %1.").arg(path), false);
    const QFileInfo info(path);
    const QFileInfo dir_info(info.absolutePath());
    if (!dir_info.isDir())
        throw PdfWriteError(QStringLiteral("Теки для PDF-файлу немає: %1.").arg(info.absolutePath()), false);
    // Worked out before opening, so a later failure can be reported as refused access even when
    // QSaveFile gives another error code.
    const bool refused = !dir_info.isWritable() || (info.exists() && !info.isWritable());
    // A directory in the way gets its own message, and is not reported as refused access whatever
    // the permissions are.
    if (info.isDir())
        throw PdfWriteError(QStringLiteral("Не вдалося записати PDF-файл %1: на його місці є тека з такою самою назвою.")
                                .arg(path),
                            false);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so every throw before
    // that leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PdfWriteError(with_detail(QStringLiteral("Не вдалося записати PDF-файл %1. Перевірте, чи є місце на диску і чи можна писати в цю теку.").arg(path), file.errorString()),
                            refused || file.error() == QFileDevice::PermissionsError);
    if (file.write(bytes) != bytes.size()) {
        // The message is taken before cancelWriting() so that it describes the failed write.
        const QString why = file.errorString();
        file.cancelWriting();
        throw PdfWriteError(with_detail(QStringLiteral("Не вдалося записати PDF-файл %1. Перевірте, чи є місце на диску і чи можна писати в цю теку.").arg(path), why), false);
    }
    if (!file.commit())
        throw PdfWriteError(with_detail(QStringLiteral("Не вдалося записати PDF-файл %1. Перевірте, чи є місце на диску і чи можна писати в цю теку.").arg(path), file.errorString()),
                            refused || file.error() == QFileDevice::PermissionsError);
    // A fresh QFileInfo is needed, since info may still hold what it read before the write.
    if (QFileInfo(path).size() <= 0)
        throw PdfWriteError(QStringLiteral("PDF-файл %1 порожній після запису. Перевірте, чи є місце на диску.").arg(path),
                            false);
}

// ------------------------------------------------------------ layout writer

namespace {

// Inline markup turned into plain text with bold ranges. Line-break
// characters become line separators so they break the line in place.
struct RichText {
    QString text;
    // Positions count in the plain text, after tags and entities are gone. Ranges do not overlap,
    // because nested bold counts as one.
    QVector<QPair<int, int>> bold; // start, length
};

bool starts_with_ci(const QString& s, qsizetype at, QLatin1String what)
{
    // The length test comes first so that mid() is not asked for text past the end.
    return s.size() - at >= what.size() &&
           QStringView(s).mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// Walks the markup once, copying text and noting where bold begins and ends. "a<b>b</b>&amp;"
// gives the text "ab&" with one bold range that starts at 1 and has length 1.
RichText parse_markup(const QString& markup)
{
    RichText out;
    out.text.reserve(markup.size());
    int depth = 0;
    int bold_start = -1;
    const qsizetype n = markup.size();
    auto open_bold = [&] {
        // Only the outermost <b> sets the start; inner ones just raise the depth.
        if (depth++ == 0)
            bold_start = static_cast<int>(out.text.size());
    };
    auto close_bold = [&] {
        // A </b> without an open <b> is dropped.
        if (depth == 0)
            return;
        // The range ends when the outermost tag closes, and an empty <b></b> leaves none.
        if (--depth == 0 && out.text.size() > bold_start)
            out.bold.append({bold_start, static_cast<int>(out.text.size()) - bold_start});
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = markup[i];
        if (c == QLatin1Char('<')) {
            if (starts_with_ci(markup, i, QLatin1String("<b>"))) {
                open_bold();
                i += 3;
                continue;
            }
            if (starts_with_ci(markup, i, QLatin1String("</b>"))) {
                close_bold();
                i += 4;
                continue;
            }
            bool matched = false;
            for (QLatin1String br : {QLatin1String("<br/>"), QLatin1String("<br />"), QLatin1String("<br>")}) {
                if (starts_with_ci(markup, i, br)) {
                    // QTextLayout breaks a line at this character, not at a plain line feed.
                    out.text += QChar::LineSeparator;
                    i += br.size();
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        } else if (c == QLatin1Char('&')) {
            bool matched = false;
            const std::pair<QLatin1String, QChar> entities[] = {{QLatin1String("&amp;"), QLatin1Char('&')},
                                                                {QLatin1String("&lt;"), QLatin1Char('<')},
                                                                {QLatin1String("&gt;"), QLatin1Char('>')}};
            for (const auto& [entity, ch] : entities) {
                // Decoded text is not scanned again, so "&amp;lt;" prints as "&lt;". Unlike the
                // tags, entities must be in lower case.
                if (markup.mid(i, entity.size()) == entity) {
                    out.text += ch;
                    i += entity.size();
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        } else if (is_line_break(c)) {
            out.text += QChar::LineSeparator;
            if (c == QLatin1Char('\r') && i + 1 < n && markup[i + 1] == QLatin1Char('\n'))
                ++i;
            ++i;
            continue;
        }
        // Reached by ordinary characters and also by a "<" or "&" that begins nothing known, which
        // therefore print as they stand.
        out.text += c;
        ++i;
    }
    // A <b> that is never closed runs to the end of the text.
    if (depth > 0 && out.text.size() > bold_start)
        out.bold.append({bold_start, static_cast<int>(out.text.size()) - bold_start});
    return out;
}

// At 1200 dots per inch this is about 47.2, so the 210 mm page width is about 9921 pixels.
constexpr double MM = PDF_RESOLUTION / 25.4; // device pixels per millimetre
// At 1200 dots per inch this is about 16.67, so a leading of 13 points is about 217 pixels.
constexpr double PT = PDF_RESOLUTION / 72.0; // device pixels per point
constexpr double CELL_PAD_H = 4 * PT;
constexpr double CELL_PAD_V = 3 * PT;

// Leading and space after are already in device pixels here, unlike in ParagraphStyle, which holds
// points.
struct StyleFonts {
    QFont regular;
    QFont bold;
    double leading = 0;
    double space_after = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
};

QFont make_font(const QString& font_name, double size, bool bold)
{
    QFont f(font_family(font_name));
    f.setPointSizeF(size);
    // Regular and bold faces often share a family name, so the weight is what selects the bold
    // one.
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setKerning(true);
    return f;
}

// The fonts of a style, resolved for the paint device's resolution.
StyleFonts style_fonts(const QString& name, const QPaintDevice* device)
{
    const auto& styles = STYLES();
    // An unknown style name falls back to "normal".
    const ParagraphStyle st = styles.value(name, styles.value(QStringLiteral("normal")));
    StyleFonts s;
    // A style set in the bold font draws all of its text bold, so <b> makes no difference inside
    // it.
    const bool style_bold = st.font == BOLD_FONT();
    // Tying the font to the writer makes its point size follow the writer's resolution instead of
    // the screen's.
    s.regular = QFont(make_font(st.font, st.size, style_bold), device);
    s.bold = QFont(make_font(BOLD_FONT(), st.size, true), device);
    s.leading = st.leading * PT;
    s.space_after = st.space_after * PT;
    s.alignment = st.alignment;
    return s;
}

// A block of text broken into lines of one width.
class TextBlock {
public:
    TextBlock(const QString& markup, const StyleFonts& fonts, double width)
        : layout_(std::make_unique<QTextLayout>())
    {
        // The layout is finished in the constructor, so line_count() is known before drawing and a
        // table can size its rows first.
        const RichText rich = parse_markup(markup);
        layout_->setText(rich.text);
        layout_->setFont(fonts.regular);
        if (!rich.bold.isEmpty()) {
            QList<QTextLayout::FormatRange> formats;
            for (const auto& [start, length] : rich.bold) {
                QTextLayout::FormatRange r;
                r.start = start;
                r.length = length;
                r.format.setFont(fonts.bold);
                formats.append(r);
            }
            layout_->setFormats(formats);
        }
        QTextOption option(fonts.alignment);
        // Breaks inside a word only when the word alone is wider than the line, so long names or
        // numbers stay within their cell.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Measures text without rounding to the pixel grid, as suits scalable output.
        option.setUseDesignMetrics(true);
        option.setTabStopDistance(12.5 * MM);
        layout_->setTextOption(option);
        layout_->beginLayout();
        for (;;) {
            // Gives an invalid line once all the text has been used, which ends the loop.
            QTextLine line = layout_->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // Every line sits at the origin of the layout; draw_line adds the real position. This
            // lets a block be split over pages.
            line.setPosition(QPointF(0, 0));
        }
        layout_->endLayout();
        lines_ = layout_->lineCount();
    }

    int line_count() const { return lines_; }
    // Draws line `i` with the top of its leading box at `top_left`.
    void draw_line(QPainter& p, int i, QPointF top_left, double leading) const
    {
        const QTextLine line = layout_->lineAt(i);
        // Centres the line in its leading: 13 points of leading and an 11-point line leave 1 point
        // above. A line taller than its leading starts at the top instead of moving up.
        const double offset = std::max(0.0, (leading - line.height()) / 2);
        line.draw(&p, top_left + QPointF(0, offset));
    }

private:
    std::unique_ptr<QTextLayout> layout_;
    int lines_ = 0;
};

// Places elements one below another and starts a new page when the next piece does not fit. y_ is
// the distance already used from the top of the page body, in device pixels, and each drawing
// method leaves it below what it drew.
class StoryPainter {
public:
    StoryPainter(QPdfWriter& writer, QPainter& painter, const PageFrame& frame)
        : writer_(writer), painter_(painter), frame_(frame),
          page_width_(writer.width()), body_height_(writer.height())
    {
    }

    int pages() const { return pages_; }

    void paragraph(const StoryParagraph& para)
    {
        const StyleFonts fonts = style_fonts(para.style, &writer_);
        const double x = frame_.left_mm * MM;
        // With 18 mm on each side of an A4 page this leaves 174 mm for text.
        const double width = page_width_ - (frame_.left_mm + frame_.right_mm) * MM;
        // An empty paragraph takes no room at all, not even its space after.
        if (para.markup.isEmpty())
            return;
        const TextBlock block(para.markup, fonts, width);
        for (int i = 0; i < block.line_count(); ++i) {
            // Without the y_ test, a line taller than the page would leave an empty page before
            // it.
            if (y_ + fonts.leading > body_height_ && y_ > 0)
                new_page();
            block.draw_line(painter_, i, QPointF(x, y_), fonts.leading);
            y_ += fonts.leading;
        }
        // This may carry y_ past the end of the body; the next element then starts a new page.
        y_ += fonts.space_after;
    }

    void spacer(const StorySpacer& sp)
    {
        const double h = sp.height_mm * MM;
        if (y_ + h > body_height_)
            new_page(); // what does not fit is dropped: a page never starts with space
        else
            y_ += h;
    }

    void table(const StoryTable& t)
    {
        // The table fields are shared by all tables of the story, so each table resets them first.
        widths_.clear();
        table_width_ = 0;
        for (double w : t.column_widths_mm) {
            widths_.append(w * MM);
            table_width_ += w * MM;
        }
        if (widths_.isEmpty())
            return;
        // A table of 190 mm on the 210 mm page starts 10 mm from the edge, inside the 18 mm margin
        // that paragraphs keep.
        x0_ = (page_width_ - table_width_) / 2;
        grid_pen_ = QPen(t.grid_color, t.grid_width_pt * PT);
        grid_pen_.setJoinStyle(Qt::MiterJoin);
        header_bg_ = t.header_background;

        const StyleFonts header_fonts = style_fonts(t.header_style, &writer_);
        const StyleFonts body_fonts = style_fonts(t.body_style, &writer_);
        // Keeps the header loop within the rows when a table has fewer rows than its header_rows
        // says.
        const int header_rows = std::clamp(t.header_rows, 0, static_cast<int>(t.rows.size()));

        header_.clear();
        header_height_ = 0;
        for (int r = 0; r < header_rows; ++r) {
            LaidRow row = lay_row(t.rows[r], header_fonts);
            header_height_ += row.height;
            // The laid-out header is kept so that it can be drawn again on each page without
            // breaking its lines anew.
            header_.push_back(std::move(row));
        }

        // The header and the first body row go to the page together.
        double first_needed = header_height_;
        // The row is laid out here only to measure it; the loop below lays it out again to draw
        // it.
        if (t.rows.size() > header_rows)
            first_needed += lay_row(t.rows[header_rows], body_fonts).height;
        if (y_ + first_needed > body_height_ && y_ > 0)
            new_page();
        draw_header();

        for (int r = header_rows; r < t.rows.size(); ++r) {
            LaidRow row = lay_row(t.rows[r], body_fonts);
            // A new page helps only if a body row already stands on this one. Directly under the
            // header there is no more room to gain, and the row is split instead.
            if (y_ + row.height > body_height_ && rows_on_page_ > 0) {
                new_page();
                draw_header();
            }
            if (y_ + row.height <= body_height_) {
                draw_row(row, false, nullptr, row.height);
                continue;
            }
            // Taller than what is left of a fresh page: split it by lines.
            QVector<int> from(row.cells.size(), 0);
            for (;;) {
                const double avail = body_height_ - y_ - 2 * CELL_PAD_V;
                // The number of whole lines that fit below y_ once the padding is taken off.
                int k = static_cast<int>(std::floor(avail / row.leading));
                if (k < 1) {
                    new_page();
                    draw_header();
                    // At least one line is drawn per page even if it does not fit, so the loop
                    // always moves forward.
                    k = std::max(1, static_cast<int>(std::floor((body_height_ - y_ - 2 * CELL_PAD_V) / row.leading)));
                }
                int shown = 0;
                bool rest = false;
                for (int c = 0; c < static_cast<int>(row.cells.size()); ++c) {
                    // Falls to 0 for a cell whose text is finished while a longer neighbour goes
                    // on.
                    const int left = row.cells[c]->line_count() - from[c];
                    shown = std::max(shown, std::min(left, k));
                    rest = rest || left > k;
                }
                // The piece is only as tall as the lines it shows. Cells of 12 and 3 lines with k
                // at 5 on each page give pieces of 5, 5 and 2 lines, and the shorter cell is empty
                // after the first.
                const double h = std::max(1, shown) * row.leading + 2 * CELL_PAD_V;
                draw_row(row, false, &from, h, k);
                for (int c = 0; c < static_cast<int>(row.cells.size()); ++c)
                    from[c] = std::min(row.cells[c]->line_count(), from[c] + k);
                if (!rest)
                    break;
                new_page();
                draw_header();
            }
        }
    }

private:
    struct LaidRow {
        std::vector<std::unique_ptr<TextBlock>> cells;
        double height = 0;
        double leading = 0;
    };

    // Lays out one cell per column width: a missing cell counts as empty and surplus cells are
    // ignored. draw_row relies on this when it indexes the cells by column.
    LaidRow lay_row(const QStringList& cells, const StyleFonts& fonts)
    {
        LaidRow row;
        row.leading = fonts.leading;
        // Even a row without text is one line high.
        int max_lines = 1;
        for (int c = 0; c < widths_.size(); ++c) {
            // Padding could use up a very narrow column, so the text keeps a width of at least one
            // pixel.
            const double inner = std::max(1.0, widths_[c] - 2 * CELL_PAD_H);
            auto block = std::make_unique<TextBlock>(cells.value(c), fonts, inner);
            max_lines = std::max(max_lines, block->line_count());
            row.cells.push_back(std::move(block));
        }
        row.height = max_lines * fonts.leading + 2 * CELL_PAD_V;
        return row;
    }

    void draw_header()
    {
        for (const LaidRow& row : header_)
            draw_row(row, true, nullptr, row.height);
        // Header rows do not count as body rows, so the row after them is not moved to yet another
        // page.
        rows_on_page_ = 0;
    }

    // Draws a row (or the lines [from, from + max_lines) of each cell) with
    // its top at the current position and moves below it.
    void draw_row(const LaidRow& row, bool header, const QVector<int>* from, double height, int max_lines = -1)
    {
        double x = x0_;
        for (int c = 0; c < widths_.size(); ++c) {
            const QRectF cell(x, y_, widths_[c], height);
            // The background goes first, then the text, then the grid, so that neither text nor
            // lines are painted over.
            if (header && header_bg_.isValid())
                painter_.fillRect(cell, header_bg_);
            const TextBlock& block = *row.cells[c];
            const int first = from ? (*from)[c] : 0;
            // A negative max_lines means the whole cell.
            const int last = max_lines < 0 ? block.line_count() : std::min(block.line_count(), first + max_lines);
            painter_.setPen(Qt::black);
            // Lines are placed relative to first, so a continued cell starts at the top of its
            // piece.
            for (int i = first; i < last; ++i)
                block.draw_line(painter_, i, QPointF(x + CELL_PAD_H, y_ + CELL_PAD_V + (i - first) * row.leading),
                                row.leading);
            painter_.setPen(grid_pen_);
            // A brush left on the painter would fill the rectangle and hide the text.
            painter_.setBrush(Qt::NoBrush);
            painter_.drawRect(cell);
            x += widths_[c];
        }
        // Moves down only after all cells are drawn, as they share one top edge.
        y_ += height;
        if (!header)
            ++rows_on_page_;
    }

    void new_page()
    {
        // The painter stays active across the page change. A table's header is not repeated here;
        // table() calls draw_header itself.
        writer_.newPage();
        ++pages_;
        y_ = 0;
        rows_on_page_ = 0;
    }

    // Writer and painter are only referenced, so both must outlive this object.
    QPdfWriter& writer_;
    QPainter& painter_;
    PageFrame frame_;
    double page_width_;
    double body_height_;
    double y_ = 0;
    // A document has its first page from the start, so an empty story also counts as one.
    int pages_ = 1;

    // The table being laid out.
    QVector<double> widths_;
    double table_width_ = 0;
    double x0_ = 0;
    QPen grid_pen_;
    QColor header_bg_;
    std::vector<LaidRow> header_;
    double header_height_ = 0;
    int rows_on_page_ = 0;
};

} // namespace

int write_story_pdf(const QString& path, const Story& story, const PageFrame& frame, const QString& title)
{
    _require_gui_application();
    QByteArray bytes;
    int pages = 0;
    {
        // The whole PDF is built in memory first, so a failure while laying out never touches the
        // file at path. The block closes the buffer and the writer before the bytes are used.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(PDF_RESOLUTION);
        writer.setCreator(APP_TITLE);
        if (!title.isEmpty())
            writer.setTitle(title);
        // The sides stay free of margins so that wide tables can be centred on
        // the page; paragraphs keep to the frame themselves.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(0, frame.top_mm, 0, frame.bottom_mm), QPageLayout::Millimeter));
        // Declared after the writer, so it is destroyed first when an exception leaves the block.
        QPainter painter;
        if (!painter.begin(&writer))
            throw PdfWriteError(QStringLiteral("Не вдалося почати запис PDF-файлу %1.").arg(path), false);
        StoryPainter sp(writer, painter, frame);
        for (const StoryElement& element : story) {
            if (const auto* para = std::get_if<StoryParagraph>(&element))
                sp.paragraph(*para);
            else if (const auto* spacer = std::get_if<StorySpacer>(&element))
                sp.spacer(*spacer);
            else if (const auto* table = std::get_if<StoryTable>(&element))
                sp.table(*table);
        }
        // Ending the painter finishes the document; until then the bytes are not a complete PDF.
        painter.end();
        pages = sp.pages();
    }
    _save_pdf_bytes(path, bytes);
    return pages;
}

int _build_pdf(const QString& path, const Story& story) { return write_story_pdf(path, story, DOCUMENT_FRAME); }

} // namespace pdf_documents

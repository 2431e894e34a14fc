#include "core/template_text/html_paste.h"

#include <algorithm>
#include <vector>
#include <QMimeData>
#include <QStringDecoder>
#include <QStringList>

#include <limits>

namespace html_paste {

namespace {

constexpr char16_t UNDEFINED = 0;

// Deepest nesting of pasted tables that keeps its table markup.
constexpr int MAX_TABLE_DEPTH = 4;

// Bytes 0x80..0xFF of Windows-1251; 0 marks the one byte it leaves undefined.
constexpr char16_t CP1251_HIGH[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Bytes 0x80..0x9F of Windows-1252 (0xA0..0xFF are Latin-1's own).
constexpr char16_t CP1252_C1[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
};

std::optional<QString> decode_utf8(const QByteArray& data)
{
    // Stateless: a sequence cut off at the end is an error, not a
    // character kept back for more input that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> decode_utf16(const QByteArray& data)
{
    if (data.size() % 2 != 0)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    qsizetype i = 0;
    bool little = true;
    if (data.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        i = 2;
    } else if (data.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        little = false;
        i = 2;
    }
    QString text;
    text.reserve((data.size() - i) / 2);
    bool pending_high = false;
    for (; i < data.size(); i += 2) {
        const char16_t unit = little ? char16_t(bytes[i] | (bytes[i + 1] << 8))
                                     : char16_t((bytes[i] << 8) | bytes[i + 1]);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (pending_high != low)
            return std::nullopt; // a lone half of a surrogate pair
        pending_high = high;
        text.append(QChar(unit));
    }
    if (pending_high)
        return std::nullopt;
    return text;
}

std::optional<QString> decode_single_byte(const QByteArray& data, bool cyrillic)
{
    QString text;
    text.reserve(data.size());
    for (const char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        char16_t unit = byte;
        if (cyrillic && byte >= 0x80)
            unit = CP1251_HIGH[byte - 0x80];
        else if (!cyrillic && byte >= 0x80 && byte < 0xA0)
            unit = CP1252_C1[byte - 0x80];
        if (unit == UNDEFINED && byte != 0)
            return std::nullopt;
        text.append(QChar(unit));
    }
    return text;
}

// The decimal number that follows the first "<name>:" directly, if any
// (nothing when it does not fit into 63 bits).
std::optional<qint64> header_number(const QString& text, QLatin1StringView name)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(name, from, Qt::CaseInsensitive);
        if (at < 0)
            return std::nullopt;
        qsizetype p = at + name.size();
        if (p < text.size() && text.at(p).unicode() >= '0' && text.at(p).unicode() <= '9') {
            qint64 value = 0;
            bool too_big = false;
            for (; p < text.size() && text.at(p).unicode() >= '0' && text.at(p).unicode() <= '9'; ++p) {
                const int digit = text.at(p).unicode() - '0';
                if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
                    too_big = true;
                else if (!too_big)
                    value = value * 10 + digit;
            }
            if (too_big)
                return std::nullopt;
            return value;
        }
        from = at + name.size();
    }
}

bool is_utf8_continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The span of the Windows clipboard header, when it names a sound one.
std::optional<QString> windows_header_fragment(const QString& raw_html)
{
    const auto start = header_number(raw_html, QLatin1StringView("StartFragment:"));
    if (!start)
        return std::nullopt;
    const auto end = header_number(raw_html, QLatin1StringView("EndFragment:"));
    if (!end)
        return std::nullopt;
    const QByteArray utf8 = raw_html.toUtf8();
    qint64 from = *start;
    qint64 to = *end;
    if (from > to || to > utf8.size())
        return std::nullopt;
    // Offsets inside a character move inwards to the nearest whole one.
    while (from < to && is_utf8_continuation(utf8.at(from)))
        ++from;
    while (to > from && to < utf8.size() && is_utf8_continuation(utf8.at(to)))
        --to;
    return QString::fromUtf8(utf8.constData() + from, to - from);
}

bool is_name_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ':' || u == '-' ||
           u == '_';
}

// White space as Qt's HTML parser reads it (any Unicode space, the
// no-break space included), so that tags and attributes split where Qt
// splits them.
bool is_space(QChar c)
{
    return c.isSpace();
}

bool is_word_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || c.isLetterOrNumber();
}

// Every piece of a style, split at ";", trimmed, without empty ones and
// without those that begin with one of `dropped` (any case).
QStringList style_pieces(const QString& style, std::initializer_list<QLatin1StringView> dropped)
{
    QString text = style.trimmed();
    while (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    QStringList kept;
    for (const QString& raw : text.split(QLatin1Char(';'))) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            continue;
        bool drop = false;
        for (const auto prefix : dropped)
            drop = drop || piece.startsWith(prefix, Qt::CaseInsensitive);
        if (!drop)
            kept.append(piece);
    }
    return kept;
}

QString remove_comments(const QString& html)
{
    static const QLatin1StringView open("<!--");
    static const QLatin1StringView close("-->");
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype start = html.indexOf(open, i);
        if (start < 0) {
            out.append(QStringView(html).mid(i));
            break;
        }
        out.append(QStringView(html).mid(i, start - i));
        const qsizetype end = html.indexOf(close, start + open.size());
        if (end < 0) {
            // A comment that never ends: drop its opening only, so what
            // follows it can still be read.
            out.append(QStringView(html).mid(start + open.size()));
            break;
        }
        i = end + close.size();
    }
    return out;
}

// Removes Office's <o:p> and </o:p> tags with whatever attributes they carry.
QString remove_office_paragraph_tags(const QString& html)
{
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            out.append(QStringView(html).mid(i));
            break;
        }
        qsizetype p = lt + 1;
        if (p < html.size() && html.at(p) == QLatin1Char('/'))
            ++p;
        const bool office_tag = QStringView(html).mid(p, 3).compare(QLatin1StringView("o:p"), Qt::CaseInsensitive) == 0 &&
                                (p + 3 >= html.size() || html.at(p + 3) == QLatin1Char('>') ||
                                 html.at(p + 3) == QLatin1Char('/') || is_space(html.at(p + 3)));
        if (!office_tag) {
            out.append(QStringView(html).mid(i, lt + 1 - i));
            i = lt + 1;
            continue;
        }
        const qsizetype gt = html.indexOf(QLatin1Char('>'), p + 3);
        if (gt < 0) {
            // No tag closes any more: nothing further can be removed.
            out.append(QStringView(html).mid(i));
            break;
        }
        out.append(QStringView(html).mid(i, lt - i));
        i = gt + 1;
    }
    return out;
}

// References to outside resources inside style text lose their meaning:
// url(...) no longer names anything Qt would load.
QString neutralise_css(QString css)
{
    css.replace(QLatin1StringView("url("), QLatin1StringView("x-url("), Qt::CaseInsensitive);
    return css;
}

bool is_resource_attribute(QStringView name)
{
    static const QLatin1StringView names[] = {QLatin1StringView("src"), QLatin1StringView("background"),
                                              QLatin1StringView("lowsrc"), QLatin1StringView("dynsrc"),
                                              QLatin1StringView("srcset")};
    for (const auto candidate : names) {
        if (name.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The attribute text of a tag without attributes that name an image or
// other resource, and with url() in what remains made harmless.
QString strip_resource_attributes(const QString& attrs)
{
    QString out;
    out.reserve(attrs.size());
    qsizetype i = 0;
    const qsizetype n = attrs.size();
    while (i < n) {
        const qsizetype token_start = i;
        while (i < n && is_space(attrs.at(i)))
            ++i;
        const qsizetype name_start = i;
        while (i < n && !is_space(attrs.at(i)) && attrs.at(i) != QLatin1Char('=') && attrs.at(i) != QLatin1Char('/'))
            ++i;
        const QStringView name = QStringView(attrs).mid(name_start, i - name_start);
        if (name.isEmpty() && i < n && attrs.at(i) == QLatin1Char('/'))
            ++i;
        // An optional value: blanks, "=", blanks, then a quoted or bare value.
        qsizetype j = i;
        while (j < n && is_space(attrs.at(j)))
            ++j;
        if (!name.isEmpty() && j < n && attrs.at(j) == QLatin1Char('=')) {
            ++j;
            while (j < n && is_space(attrs.at(j)))
                ++j;
            if (j < n && (attrs.at(j) == QLatin1Char('"') || attrs.at(j) == QLatin1Char('\''))) {
                const qsizetype close = attrs.indexOf(attrs.at(j), j + 1);
                j = close < 0 ? n : close + 1;
            } else {
                while (j < n && !is_space(attrs.at(j)))
                    ++j;
            }
            i = j;
        }
        if (i == token_start)
            ++i; // never stand still
        // Names Qt would read differently (quoted, with entities, ...) go too.
        bool plain = true;
        for (const QChar c : name)
            plain = plain && is_name_char(c);
        if (plain && !is_resource_attribute(name))
            out.append(QStringView(attrs).mid(token_start, i - token_start));
    }
    return neutralise_css(out);
}

// Whether the attribute text may name an outside resource (a cheap,
// generous check: a false alarm only costs the full clean-up).
bool names_resource(QStringView attrs)
{
    return attrs.contains(QLatin1Char('&')) || attrs.contains(QLatin1StringView("src"), Qt::CaseInsensitive) ||
           attrs.contains(QLatin1StringView("background"), Qt::CaseInsensitive) ||
           attrs.contains(QLatin1StringView("url("), Qt::CaseInsensitive);
}

bool name_is(QStringView name, const char* expected)
{
    return name.compare(QLatin1StringView(expected), Qt::CaseInsensitive) == 0;
}

// Tags whose only purpose is to show or pull in an outside resource.
bool is_resource_tag(QStringView name)
{
    return name_is(name, "img") || name_is(name, "image") || name_is(name, "link") || name_is(name, "object") ||
           name_is(name, "embed") || name_is(name, "iframe") || name_is(name, "base");
}

bool is_table_part(QStringView name)
{
    for (const char* part : {"table", "tr", "td", "th", "thead", "tbody", "tfoot", "caption", "col", "colgroup"}) {
        if (name_is(name, part))
            return true;
    }
    return false;
}

// Tables and cells get the template's borders; resource references go.
//
// The scanner reads tags the way Qt's HTML parser does, so that the two never
// disagree about what is a tag: every '<' opens one, blanks may follow it,
// and it ends at the next '>'. A tag whose name Qt would read differently
// (quoted, spelled with entities or other characters), declarations ("<!")
// and processing instructions ("<?") go as a whole; none of them shows.
QString normalise_tags(const QString& html)
{
    QString out;
    out.reserve(html.size() + html.size() / 8);
    const qsizetype n = html.size();
    // The table parts kept open, innermost last: 't'able, 'r'ow, 'c'ell.
    // Qt nests a table that opens outside a cell (straight inside a table or
    // row) into the one around it and leaves the nesting open, so sibling
    // tables there stack up level on level. Such a table, and any table
    // deeper than MAX_TABLE_DEPTH, loses its table markup with everything in
    // it (`flattening` counts its own tables) and keeps its text.
    std::vector<char> open_parts;
    int flattening = 0;
    const auto pop_through = [&](char part) {
        // Closes the innermost open `part` (and what is open inside it), but
        // never past the innermost table unless the table itself is closed.
        for (size_t k = open_parts.size(); k-- > 0;) {
            if (open_parts[k] == part) {
                open_parts.resize(k);
                return;
            }
            if (open_parts[k] == 't')
                return;
        }
    };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            out.append(QStringView(html).mid(i));
            break;
        }
        out.append(QStringView(html).mid(i, lt - i));
        const qsizetype gt = html.indexOf(QLatin1Char('>'), lt + 1);
        if (gt < 0) {
            // A tag that never closes: Qt would read it, attributes and all,
            // as a tag (an image, say) at the end of the text. It shows
            // nothing, so it goes.
            break;
        }
        i = gt + 1;
        qsizetype p = lt + 1;
        while (p < gt && is_space(html.at(p)))
            ++p;
        const bool closing = p < gt && html.at(p) == QLatin1Char('/');
        if (closing)
            ++p;
        const qsizetype name_start = p;
        while (p < gt && is_name_char(html.at(p)))
            ++p;
        const QStringView name = QStringView(html).mid(name_start, p - name_start);
        if (closing) {
            const bool table = name_is(name, "table");
            const bool flattened = is_table_part(name) && flattening > 0;
            if (flattened) {
                if (table)
                    --flattening;
            } else if (table) {
                pop_through('t');
            } else if (name_is(name, "tr")) {
                pop_through('r');
            } else if (name_is(name, "td") || name_is(name, "th")) {
                pop_through('c');
            }
            // A closing tag loads nothing; only names that never stand alone go.
            if (!name.isEmpty() && !is_resource_tag(name) && !name_is(name, "style") && !flattened)
                out.append(QStringView(html).mid(lt, gt + 1 - lt));
            continue;
        }
        const bool plain_name = !name.isEmpty() && (p == gt || is_space(html.at(p)) || html.at(p) == QLatin1Char('/') ||
                                                    html.at(p) == QLatin1Char('<') || html.at(p) == QLatin1Char('='));
        if (!plain_name || is_resource_tag(name))
            continue;
        if (is_table_part(name)) {
            // Qt lays a nested table out again for every level around it, so
            // the time grows exponentially with the depth: tables deeper than
            // MAX_TABLE_DEPTH lose their table markup and keep their text.
            const bool table = name_is(name, "table");
            if (table && flattening == 0) {
                const bool in_cell = open_parts.empty() || open_parts.back() == 'c';
                const auto kept_tables = std::count(open_parts.begin(), open_parts.end(), 't');
                if (!in_cell || kept_tables >= MAX_TABLE_DEPTH)
                    flattening = 1;
                else
                    open_parts.push_back('t');
            } else if (table) {
                ++flattening;
            } else if (flattening == 0 && name_is(name, "tr")) {
                pop_through('r');
                open_parts.push_back('r');
            } else if (flattening == 0 && (name_is(name, "td") || name_is(name, "th"))) {
                pop_through('c');
                open_parts.push_back('c');
            }
            if (flattening > 0) {
                if (name_is(name, "td") || name_is(name, "th"))
                    out.append(QLatin1Char(' '));
                else if (name_is(name, "tr") || table)
                    out.append(QLatin1StringView("<br/>"));
                continue;
            }
        }
        if (name_is(name, "style")) {
            // Style sheets can pull in other files (Qt follows @import in any
            // spelling it recognises): a pasted one goes as a whole, and the
            // inline styles of the elements carry their look.
            const qsizetype end = html.indexOf(QLatin1StringView("</style"), i, Qt::CaseInsensitive);
            const qsizetype end_gt = end < 0 ? -1 : html.indexOf(QLatin1Char('>'), end);
            i = end_gt < 0 ? n : end_gt + 1;
            continue;
        }
        const QStringView raw_attrs = QStringView(html).mid(p, gt - p);
        const bool is_table = name_is(name, "table");
        const bool is_cell = !is_table && (name_is(name, "td") || name_is(name, "th"));
        if (!is_table && !is_cell && !names_resource(raw_attrs) && name_start == lt + 1) {
            out.append(QStringView(html).mid(lt, gt + 1 - lt)); // nothing to change
            continue;
        }
        if (raw_attrs.isEmpty()) {
            static const QString table_style = QStringLiteral(" style=\"") + _merge_table_css(QString()) + QLatin1Char('"');
            static const QString cell_style = QStringLiteral(" style=\"") + _merge_cell_css(QString()) + QLatin1Char('"');
            out.append(QLatin1Char('<'));
            out.append(name);
            if (is_table || is_cell)
                out.append(is_table ? table_style : cell_style);
            out.append(QLatin1Char('>'));
            continue;
        }
        QString attrs = raw_attrs.toString();
        bool self_closing = false;
        if (attrs.endsWith(QLatin1Char('/'))) {
            attrs.chop(1);
            self_closing = true;
        }
        attrs = strip_resource_attributes(attrs);
        if (is_table)
            attrs = _replace_style_attr(attrs, _merge_table_css);
        else if (is_cell)
            attrs = _replace_style_attr(attrs, _merge_cell_css);
        out.append(QLatin1Char('<'));
        out.append(name);
        out.append(attrs);
        if (self_closing)
            out.append(QLatin1Char('/'));
        out.append(QLatin1Char('>'));
    }
    return out;
}

} // namespace

std::optional<QString> _decode_mime_bytes(const QByteArray& data)
{
    if (data.isEmpty())
        return QString();
    if (auto text = decode_utf8(data))
        return text;
    if (auto text = decode_utf16(data))
        return text;
    if (auto text = decode_single_byte(data, true))
        return text;
    if (auto text = decode_single_byte(data, false))
        return text;
    return QString::fromLatin1(data);
}

QString _extract_html_fragment(const QString& raw_html)
{
    if (const auto fragment = windows_header_fragment(raw_html); fragment && !fragment->trimmed().isEmpty())
        return *fragment;
    static const QLatin1StringView start_marker("<!--StartFragment-->");
    static const QLatin1StringView end_marker("<!--EndFragment-->");
    const qsizetype start = raw_html.indexOf(start_marker, 0, Qt::CaseInsensitive);
    if (start >= 0) {
        const qsizetype end = raw_html.lastIndexOf(end_marker, -1, Qt::CaseInsensitive);
        const qsizetype from = start + start_marker.size();
        if (end >= from)
            return raw_html.mid(from, end - from);
    }
    return raw_html;
}

namespace {

bool holds_block_markup(const QString& fragment)
{
    static const QLatin1StringView tags[] = {QLatin1StringView("<table"), QLatin1StringView("<p"),
                                             QLatin1StringView("<div"), QLatin1StringView("<span")};
    for (const auto tag : tags) {
        if (fragment.contains(tag, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A whole candidate without the Windows clipboard header ("Version:0.9
// StartHTML:..." lines) in front of its markup: those lines are no content.
QString without_windows_header(const QString& candidate)
{
    const QString head = candidate.left(64).trimmed();
    if (!head.startsWith(QLatin1StringView("Version:"), Qt::CaseInsensitive))
        return candidate;
    const qsizetype lt = candidate.indexOf(QLatin1Char('<'));
    return lt < 0 ? QString() : candidate.mid(lt);
}

} // namespace

PastedData _pasted_data_from_mime(const QMimeData* source)
{
    PastedData data;
    if (!source)
        return data;
    if (source->hasHtml())
        data.own_html = source->html();
    for (const char* format : {MIME_TEXT_HTML, MIME_WINDOWS_HTML, MIME_WINDOWS_RICH_HTML}) {
        const QString name = QString::fromLatin1(format);
        if (source->hasFormat(name))
            data.raw_formats.append(source->data(name));
    }
    return data;
}

std::optional<QString> _extract_html_from_parts(const PastedData& data)
{
    QStringList candidates;
    if (data.own_html)
        candidates.append(*data.own_html);
    for (const QByteArray& raw : data.raw_formats) {
        if (auto text = _decode_mime_bytes(raw))
            candidates.append(*text);
    }
    for (const QString& candidate : candidates) {
        const QString fragment = _extract_html_fragment(candidate);
        if (holds_block_markup(fragment))
            return fragment;
    }
    if (candidates.isEmpty())
        return std::nullopt;
    return without_windows_header(candidates.first());
}

std::optional<QString> _extract_html_from_mime(const QMimeData* source)
{
    return _extract_html_from_parts(_pasted_data_from_mime(source));
}

QString _merge_table_css(const QString& style)
{
    QStringList pieces = style_pieces(style, {QLatin1StringView("border")});
    pieces << QStringLiteral("border-collapse:collapse") << QStringLiteral("border:1.4px solid #000000");
    return pieces.join(QLatin1Char(';')) + QLatin1Char(';');
}

QString _merge_cell_css(const QString& style)
{
    QStringList pieces = style_pieces(style, {QLatin1StringView("border"), QLatin1StringView("padding")});
    pieces << QStringLiteral("border:1.4px solid #000000") << QStringLiteral("padding:4px");
    return pieces.join(QLatin1Char(';')) + QLatin1Char(';');
}

QString _replace_style_attr(const QString& attrs, const std::function<QString(const QString&)>& transform)
{
    static const QLatin1StringView word("style");
    const qsizetype n = attrs.size();
    // Once a quote character has no closing partner after some point, it
    // has none after any later point either: remember that instead of
    // searching to the end again.
    bool no_more_double = false;
    bool no_more_single = false;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = attrs.indexOf(word, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        from = at + word.size();
        if (at > 0 && is_word_char(attrs.at(at - 1)))
            continue;
        qsizetype p = from;
        while (p < n && is_space(attrs.at(p)))
            ++p;
        if (p >= n || attrs.at(p) != QLatin1Char('='))
            continue;
        ++p;
        while (p < n && is_space(attrs.at(p)))
            ++p;
        if (p >= n || (attrs.at(p) != QLatin1Char('"') && attrs.at(p) != QLatin1Char('\'')))
            continue;
        const QChar quote = attrs.at(p);
        bool& exhausted = quote == QLatin1Char('"') ? no_more_double : no_more_single;
        if (exhausted)
            continue;
        const qsizetype close = attrs.indexOf(quote, p + 1);
        if (close < 0) {
            exhausted = true;
            continue;
        }
        const QString value = attrs.mid(p + 1, close - p - 1);
        return attrs.left(p + 1) + transform(value) + attrs.mid(close);
    }
    return attrs + QStringLiteral(" style=\"") + transform(QString()) + QLatin1Char('"');
}

QString _normalize_pasted_html(const QString& html)
{
    if (html.isEmpty())
        return html;
    QString text = remove_comments(html);
    text = remove_office_paragraph_tags(text);
    text.replace(QLatin1StringView("mso-line-height-rule:exactly;"), QString());
    text.replace(QLatin1StringView("mso-line-height-rule:exactly"), QString());
    return normalise_tags(text);
}

} // namespace html_paste

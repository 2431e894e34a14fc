#pragma once

// Clipboard HTML for the template editor: finding the HTML in pasted data,
// decoding raw clipboard bytes, cutting out the copied fragment and making
// pasted tables print with borders. Text and bytes in, text out: nothing
// here touches a widget, a file or the network, so every function can be
// tested and fuzzed on its own. Every function runs in time linear in its
// input and accepts any input whatever.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMimeData;

namespace html_paste {

// The raw clipboard formats that may hold HTML, in the order they are tried.
inline constexpr const char* MIME_TEXT_HTML = "text/html";
inline constexpr const char* MIME_WINDOWS_HTML = "application/x-qt-windows-mime;value=\"HTML Format\"";
inline constexpr const char* MIME_WINDOWS_RICH_HTML = "application/x-qt-windows-mime;value=\"Rich HTML Format\"";

// What a paste offers: the data's own HTML (when it has some) and the raw
// bytes of each HTML format it holds, in the order of the formats above.
struct PastedData {
    std::optional<QString> own_html;
    QList<QByteArray> raw_formats;
};

// Collects the candidates of a QMimeData (QtCore only, no widgets).
PastedData _pasted_data_from_mime(const QMimeData* source);

// The HTML to insert for a paste, or nothing when the data holds none:
// the first candidate whose fragment holds a table, paragraph, division or
// span; otherwise the first candidate whole (without a Windows clipboard
// header in front of it).
std::optional<QString> _extract_html_from_parts(const PastedData& data);
std::optional<QString> _extract_html_from_mime(const QMimeData* source);

// Raw clipboard bytes as text: the first of UTF-8, UTF-16 (byte-order mark,
// else little-endian), Windows-1251, Windows-1252 and Latin-1 that reads
// them without error. Empty bytes give empty text.
std::optional<QString> _decode_mime_bytes(const QByteArray& data);

// The copied part of a clipboard HTML text: the span named by the Windows
// header ("StartFragment:"/"EndFragment:" byte offsets into the UTF-8 data),
// else the text between "<!--StartFragment-->" and "<!--EndFragment-->",
// else the whole text. Offsets that do not name a sound span are ignored;
// offsets inside a multi-byte character move to the nearest whole character
// within the span.
QString _extract_html_fragment(const QString& raw_html);

// Pasted HTML made fit for a template: comments, Office's o:p tags and its
// exact line-height rule removed; every table, td and th made to print with
// a black 1.4 px border; images, style sheets and every other reference to
// an outside resource (src and background attributes, url() in inline
// styles) taken out, so that neither the editor nor the printed document
// ever reads a file or the network for it. Tags are read the way Qt's
// parser reads them (every '<' opens one); declarations ("<!...>",
// "<?...>") and tags whose names Qt would read differently go, and a tag
// that never closes goes with the rest of the text. Tables nested more than four
// deep keep their text but lose their table markup (laying them out would
// take time exponential in the depth).
QString _normalize_pasted_html(const QString& html);

// The style of a pasted table / cell with its borders (and a cell's padding)
// replaced by the template's own: "color:red;border:1.4px solid #000000;padding:4px;".
QString _merge_table_css(const QString& style);
QString _merge_cell_css(const QString& style);

// The attribute text of one tag with the value of its first style attribute
// passed through `transform` (the quote character kept), or with
// ` style="<transform of empty text>"` appended when it has none.
QString _replace_style_attr(const QString& attrs, const std::function<QString(const QString&)>& transform);

} // namespace html_paste

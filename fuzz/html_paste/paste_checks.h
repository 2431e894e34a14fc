#pragma once

// What must hold for any bytes whatever that reach the paste path of the
// template editor. Shared by the libFuzzer entry point and the seeded
// random-mutation test of the ordinary suite.

#include "core/template_text/html_paste.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QString>
#include <QTextDocument>
#include <QUrl>

namespace paste_checks {

// A rich-text document that records every resource it is asked for and
// loads none.
class ResourceRecorder : public QTextDocument {
public:
    QList<QUrl> requested;

protected:
    QVariant loadResource(int, const QUrl& name) override
    {
        requested.append(name);
        return QVariant();
    }
};

inline QString ends_with(const QString& text, const QString& tail, const char* what)
{
    return text.endsWith(tail) ? QString() : QStringLiteral("%1 lost its tail: %2").arg(QLatin1String(what), text.right(80));
}

// Runs `bytes` through every paste function as clipboard data; gives the
// first broken promise, or empty text when all held. With `lay_out`, the
// normalised HTML is also laid out by Qt's rich text (a QGuiApplication must
// exist) and must ask for no resource at all.
inline QString check_paste_input(const QByteArray& bytes, bool lay_out)
{
    using namespace html_paste;

    const std::optional<QString> text = _decode_mime_bytes(bytes);
    if (!text)
        return QStringLiteral("bytes could not be decoded at all");
    if (bytes.isEmpty() != text->isEmpty() && !bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF") &&
        !bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("decoding lost every character");

    const QString fragment = _extract_html_fragment(*text);
    if (fragment.size() > text->size())
        return QStringLiteral("the fragment is longer than its text");

    const QString clean = _normalize_pasted_html(fragment);
    const QString again = _normalize_pasted_html(*text);
    Q_UNUSED(again);

    // Every way the data can arrive: as the data's own HTML, as raw bytes of
    // each HTML format, and all at once.
    PastedData as_html;
    as_html.own_html = *text;
    PastedData as_raw;
    as_raw.raw_formats = {bytes, bytes.left(bytes.size() / 2), bytes.mid(bytes.size() / 2)};
    for (const PastedData& data : {as_html, as_raw}) {
        const std::optional<QString> html = _extract_html_from_parts(data);
        if (!html)
            return QStringLiteral("data with candidates gave no HTML");
        _normalize_pasted_html(*html);
    }

    // The style merges always end in the template's border and are stable.
    const QString cell = _merge_cell_css(fragment.left(4096));
    if (QString error = ends_with(cell, QStringLiteral("border:1.4px solid #000000;padding:4px;"), "cell style");
        !error.isEmpty())
        return error;
    if (_merge_cell_css(cell) != cell)
        return QStringLiteral("merging a cell style twice changed it");
    const QString table = _merge_table_css(fragment.left(4096));
    if (QString error = ends_with(table, QStringLiteral("border-collapse:collapse;border:1.4px solid #000000;"),
                                  "table style");
        !error.isEmpty())
        return error;
    if (_merge_table_css(table) != table)
        return QStringLiteral("merging a table style twice changed it");
    const QString attrs = _replace_style_attr(fragment.left(4096), [](const QString& v) { return v; });
    if (attrs.size() < fragment.left(4096).size())
        return QStringLiteral("replacing a style attribute lost text");

    if (lay_out && qGuiApp) {
        ResourceRecorder document;
        document.setHtml(clean);
        document.size(); // lays it out: pictures and backgrounds are asked for now
        if (!document.requested.isEmpty())
            return QStringLiteral("the pasted HTML asked for %1").arg(document.requested.first().toString());
    }
    return QString();
}

} // namespace paste_checks

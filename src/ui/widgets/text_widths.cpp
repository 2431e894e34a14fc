/*
 * Measures texts in one font, keeps each width by its text, and tells whether a text fits a given
 * room, first by a cheap estimate.
 */
#include "ui/widgets/text_widths.h"

#include <algorithm>

namespace {
constexpr int kCacheLimit = 50000;
}

TextWidths::TextWidths(const QFont& font)
    : font_(font), metrics_(font), max_char_(std::max(1, metrics_.maxWidth()))
{
}

void TextWidths::set_font(const QFont& font)
{
    if (font == font_)
        return;
    font_ = font;
    // The metrics, the widest glyph and the kept widths all belong to one font and must change
    // together.
    metrics_ = QFontMetrics(font);
    max_char_ = std::max(1, metrics_.maxWidth());
    cache_.clear();
}

int TextWidths::width(const QString& text)
{
    if (text.isEmpty())
        return 0;
    auto it = cache_.constFind(text);
    if (it != cache_.constEnd())
        return it.value();
    // A full cache is emptied whole, so it never exceeds the limit.
    if (cache_.size() >= kCacheLimit)
        cache_.clear();
    const int w = metrics_.horizontalAdvance(text);
    cache_.insert(text, w);
    return w;
}

bool TextWidths::fits(const QString& text, int room)
{
    if (text.contains(QLatin1Char('\n')))
        return false;
    if (qsizetype(text.size()) * max_char_ <= room)
        return true;
    return width(text) <= room;
}

#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QString>

// Text widths for sizing table rows and columns without shaping every text
// on every refresh: a text whose length times the widest glyph fits is known
// to fit without measuring, and measured widths are kept per text (tables
// are rebuilt with mostly the same texts after each change).
class TextWidths {
public:
    explicit TextWidths(const QFont& font = QFont());

    // Starts over when the font differs from the one measured with.
    void set_font(const QFont& font);

    int width(const QString& text);
    // True when `text` fits in one line of `room` pixels.
    bool fits(const QString& text, int room);

    // The widest of a column's texts. Only the longest texts are measured
    // (those within `slack` characters of the longest): texts of digits and
    // a few symbols differ little in width per character.
    template <typename Texts>
    int widest(const Texts& texts, int slack = 2)
    {
        qsizetype longest = 0;
        for (const QString& t : texts)
            longest = std::max(longest, t.size());
        int best = 0;
        for (const QString& t : texts) {
            if (t.size() + slack >= longest)
                best = std::max(best, width(t));
        }
        return best;
    }

private:
    QFont font_;
    QFontMetrics metrics_;
    int max_char_;
    QHash<QString, int> cache_;
};

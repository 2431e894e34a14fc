/*
 * Turns typed queries and stored texts into forms that can be compared character by character.
 * search_fold comes first: the two layout functions look characters up in maps of lower-case
 * letters, so they expect its result. The maps are built once, on first use, from two parallel
 * strings of keys. The phone and amount readers stand apart: they pick digits out of text as it
 * was typed and need no folding.
 */
#include "core/search/search_text.h"

#include <QHash>

namespace {

// The Latin keys of a US keyboard and what the Ukrainian layout gives on each.
const char16_t* const LATIN_KEYS = u"qwertyuiop[]asdfghjkl;'zxcvbnm,./`\\";
// Parallel to LATIN_KEYS: the maps pair index i of one string with index i of the other, so a key
// added or moved in one must be added or moved in both.
const char16_t* const CYRILLIC_KEYS = u"йцукенгшщзхїфівапролджєячсмитьбю.'ґ";

bool is_apostrophe(QChar c)
{
    return c == QChar(0x2019) || c == QChar(0x02BC) || c == QLatin1Char('\'');
}

bool is_quote(QChar c)
{
    switch (c.unicode()) {
    case u'"':
    case 0x00AB: // «
    case 0x00BB: // »
    case 0x201C: // “
    case 0x201D: // ”
    case 0x201E: // „
        return true;
    default:
        return false;
    }
}

const QHash<QChar, QChar>& to_cyrillic_map()
{
    static const QHash<QChar, QChar> map = [] {
        QHash<QChar, QChar> m;
        const QString latin = QString::fromUtf16(LATIN_KEYS);
        const QString cyrillic = QString::fromUtf16(CYRILLIC_KEYS);
        for (qsizetype i = 0; i < latin.size(); ++i)
            m.insert(latin[i], cyrillic[i]);
        // The shifted keys whose letter has no lower case of its own in a
        // folded query.
        m.insert(QLatin1Char(':'), QChar(u'ж'));
        m.insert(QLatin1Char('<'), QChar(u'б'));
        m.insert(QLatin1Char('>'), QChar(u'ю'));
        m.insert(QLatin1Char('{'), QChar(u'х'));
        m.insert(QLatin1Char('}'), QChar(u'ї'));
        return m;
    }();
    return map;
}

const QHash<QChar, QChar>& to_latin_map()
{
    static const QHash<QChar, QChar> map = [] {
        QHash<QChar, QChar> m;
        const QString latin = QString::fromUtf16(LATIN_KEYS);
        const QString cyrillic = QString::fromUtf16(CYRILLIC_KEYS);
        for (qsizetype i = 0; i < latin.size(); ++i) {
            // The full stop and the apostrophe are typed the same on both
            // layouts' texts; only the letters are taken back.
            if (cyrillic[i].isLetter())
                m.insert(cyrillic[i], latin[i]);
        }
        // The Russian layout's own letters sit on the same keys.
        m.insert(QChar(u'ы'), QLatin1Char('s'));
        m.insert(QChar(u'э'), QLatin1Char('\''));
        m.insert(QChar(u'ъ'), QLatin1Char(']'));
        m.insert(QChar(u'ё'), QLatin1Char('`'));
        return m;
    }();
    return map;
}

QString mapped(const QString& text, const QHash<QChar, QChar>& map)
{
    QString out = text;
    for (QChar& c : out) {
        const auto found = map.constFind(c);
        if (found != map.constEnd())
            c = *found;
    }
    return out;
}

bool is_group_space(QChar c)
{
    return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009)
        || is_apostrophe(c);
}

} // namespace

QString search_fold(const QString& text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    bool blank = false;
    for (QChar c : lower) {
        if (c.isSpace()) {
            // A run of blanks is remembered here and written just before the next kept character,
            // so leading and trailing blanks vanish.
            blank = !out.isEmpty();
            continue;
        }
        // Stands after the blank test because tabs and line breaks are control characters too and
        // must count as blanks. It also keeps U+0001, the separator of the search index, out of
        // folded text.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        if (blank) {
            out += QLatin1Char(' ');
            blank = false;
        }
        if (is_apostrophe(c))
            out += QLatin1Char('\'');
        else if (is_quote(c))
            out += QLatin1Char('"');
        else
            out += c;
    }
    return out;
}

QString layout_to_cyrillic(const QString& folded)
{
    return mapped(folded, to_cyrillic_map());
}

QString layout_to_latin(const QString& folded)
{
    return mapped(folded, to_latin_map());
}

QString phone_digits(const QString& text)
{
    QString out;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out += c;
    return out;
}

// Reads the whole part, then an optional decimal part that must reach the end of the text. "1
// 500,5" collects "1500", giving 150000, then adds 5 * 10 + 0 for the single decimal: 150050.
// "1500 грн" stops at the blank, which is no decimal sign, and gives none.
std::optional<qint64> query_amount_cents(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    const qsizetype n = t.size();
    auto digit = [&](qsizetype k) { return k < n && t[k] >= QLatin1Char('0') && t[k] <= QLatin1Char('9'); };
    // The whole part: digits, and groups of three after a group separator.
    QString whole;
    qsizetype run = 0;
    bool grouped = false;
    while (i < n) {
        if (digit(i)) {
            whole += t[i];
            ++run;
            ++i;
            continue;
        }
        if (is_group_space(t[i]) && run > 0 && digit(i + 1)) {
            // The first group may have one to three digits, a later one exactly three: "1500 000"
            // fails here with a run of 4.
            if (grouped ? run != 3 : run > 3)
                return std::nullopt;
            grouped = true;
            run = 0;
            ++i;
            continue;
        }
        break;
    }
    // The last group is checked here because no separator follows it. Twelve digits at most keep
    // the multiplication by 100 far inside 64 bits.
    if (whole.isEmpty() || (grouped && run != 3) || whole.size() > 12)
        return std::nullopt;
    qint64 cents = whole.toLongLong() * 100;
    if (i < n) {
        if (t[i] != QLatin1Char(',') && t[i] != QLatin1Char('.'))
            return std::nullopt;
        ++i;
        const qsizetype decimals = n - i;
        if (decimals < 1 || decimals > 2 || !digit(i) || (decimals == 2 && !digit(i + 1)))
            return std::nullopt;
        const int first = t[i].unicode() - u'0';
        const int second = decimals == 2 ? t[i + 1].unicode() - u'0' : 0;
        cents += first * 10 + second;
    }
    return cents;
}

bool starts_word_after(QChar before)
{
    // A combining mark belongs to the letter before it, so what follows is still the same word.
    // The index's field separator is none of these, so a field's start counts as a word's start.
    return !(before.isLetterOrNumber() || before == QLatin1Char('\'') || before.isMark());
}

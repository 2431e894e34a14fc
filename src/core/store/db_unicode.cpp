// Unicode-aware text functions for SQLite: the "UKR" collation orders names in
// Ukrainian alphabetical order without regard to case, and like() folds case
// over all of Unicode (so "студія" finds "Студія"), keeping "%" and "_".
#include "core/store/db.h"

#include <sqlite3.h>

#include <QChar>
#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <memory>
#include <vector>
#include <vector>

namespace {

// ---------------------------------------------------------------- collation

QCollator& ukrainian_collator()
{
    static QCollator collator = [] {
        QCollator c(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

int collate_ukr(void*, int len_a, const void* a, int len_b, const void* b)
{
    const QString sa = QString::fromUtf8(static_cast<const char*>(a), len_a);
    const QString sb = QString::fromUtf8(static_cast<const char*>(b), len_b);
    const int c = ukrainian_collator().compare(sa, sb);
    if (c != 0)
        return c < 0 ? -1 : 1;
    // Equal without regard to case: keep a stable, total order.
    const int raw = sa.compare(sb);
    return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

// ---------------------------------------------------------------- like()

// Decodes UTF-8 into case-folded code points (simple folding, one code point
// for one). Malformed bytes become U+FFFD, one per byte.
void fold_utf8(const unsigned char* s, int len, std::vector<char32_t>& out)
{
    out.clear();
    if (!s || len <= 0)
        return;
    out.reserve(static_cast<size_t>(len));
    int i = 0;
    while (i < len) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b >= 'A' && b <= 'Z' ? char32_t(b + 32) : char32_t(b));
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (i + extra >= len) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cb = s[i + k];
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(QChar::toCaseFolded(cp));
        i += extra + 1;
    }
}

// A LIKE pattern as tokens: any run ('%'), one code point ('_') or a literal.
struct Token {
    enum Kind : unsigned char { Any, One, Literal } kind;
    char32_t cp;
};

struct Pattern {
    std::vector<Token> tokens;
    bool valid = true; // false: an escape character ends the pattern (matches nothing)
};

Pattern compile_pattern(const std::vector<char32_t>& chars, bool has_escape, char32_t escape)
{
    Pattern p;
    p.tokens.reserve(chars.size());
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (has_escape && c == escape) {
            if (i + 1 >= chars.size()) {
                p.valid = false;
                break;
            }
            p.tokens.push_back({Token::Literal, chars[++i]});
        } else if (c == U'%') {
            if (p.tokens.empty() || p.tokens.back().kind != Token::Any)
                p.tokens.push_back({Token::Any, 0});
        } else if (c == U'_') {
            p.tokens.push_back({Token::One, 0});
        } else {
            p.tokens.push_back({Token::Literal, c});
        }
    }
    return p;
}

// Wildcard matching without recursion: on a mismatch, the last '%' takes one
// more code point. Linear in most cases, at worst pattern length times text length.
bool like_match(const Pattern& p, const std::vector<char32_t>& s)
{
    if (!p.valid)
        return false;
    const size_t pn = p.tokens.size();
    const size_t sn = s.size();
    size_t pi = 0, si = 0;
    size_t star_pi = SIZE_MAX, star_si = 0;
    while (si < sn) {
        if (pi < pn) {
            const Token& t = p.tokens[pi];
            if (t.kind == Token::Any) {
                star_pi = pi++;
                star_si = si;
                continue;
            }
            if (t.kind == Token::One || t.cp == s[si]) {
                ++pi;
                ++si;
                continue;
            }
        }
        if (star_pi == SIZE_MAX)
            return false;
        pi = star_pi + 1;
        si = ++star_si;
    }
    while (pi < pn && p.tokens[pi].kind == Token::Any)
        ++pi;
    return pi == pn;
}

std::vector<char32_t>& text_buffer()
{
    static thread_local std::vector<char32_t> buffer;
    return buffer;
}

// Folds an SQL value read as UTF-8 text (the text is read before its length).
void fold_value(sqlite3_value* value, std::vector<char32_t>& out)
{
    const unsigned char* text = sqlite3_value_text(value);
    const int bytes = sqlite3_value_bytes(value);
    fold_utf8(text, bytes, out);
}

void like_function(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // like(pattern, text [, escape]) as SQLite calls it for "text LIKE pattern".
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto* pattern = static_cast<Pattern*>(sqlite3_get_auxdata(ctx, 0));
    std::unique_ptr<Pattern> local;
    if (!pattern) {
        bool has_escape = false;
        char32_t escape = 0;
        if (argc == 3 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
            std::vector<char32_t> esc;
            fold_value(argv[2], esc);
            if (esc.size() != 1) {
                sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
                return;
            }
            has_escape = true;
            escape = esc[0];
        }
        std::vector<char32_t> chars;
        fold_value(argv[0], chars);
        local = std::make_unique<Pattern>(compile_pattern(chars, has_escape, escape));
        pattern = local.get();
    }
    // The text is read after the pattern: reading a value as text may convert it.
    std::vector<char32_t>& text = text_buffer();
    fold_value(argv[1], text);
    sqlite3_result_int(ctx, like_match(*pattern, text) ? 1 : 0);
    if (local) {
        // Keep the compiled pattern for the next rows of this statement;
        // SQLite frees it (at once, if it will not keep it).
        sqlite3_set_auxdata(ctx, 0, local.release(), [](void* p) { delete static_cast<Pattern*>(p); });
    }
}

} // namespace

std::vector<qsizetype> ukr_order(const QStringList& names, const QVector<qint64>& ids)
{
    struct Entry {
        QCollatorSortKey key;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        entries.push_back({ukrainian_collator().sortKey(names[i]), i});
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const int c = a.key.compare(b.key);
        if (c != 0)
            return c < 0;
        const int raw = names[a.index].compare(names[b.index]);
        if (raw != 0)
            return raw < 0;
        return ids[a.index] < ids[b.index];
    });
    std::vector<qsizetype> order;
    order.reserve(entries.size());
    for (const Entry& e : entries)
        order.push_back(e.index);
    return order;
}

void sort_rows_ukr(Rows& rows, const std::function<QString(const Row&)>& name)
{
    QStringList names;
    QVector<qint64> ids;
    names.reserve(rows.size());
    ids.reserve(rows.size());
    for (const Row& row : rows) {
        names.append(name(row));
        ids.append(row.integer(QStringLiteral("id")));
    }
    Rows sorted;
    sorted.reserve(rows.size());
    for (qsizetype i : ukr_order(names, ids))
        sorted.append(std::move(rows[i]));
    rows = std::move(sorted);
}

void register_unicode_functions(sqlite3* db)
{
    sqlite3_create_collation(db, "UKR", SQLITE_UTF8, nullptr, collate_ukr);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "like", 2, flags, nullptr, like_function, nullptr, nullptr);
    sqlite3_create_function(db, "like", 3, flags, nullptr, like_function, nullptr, nullptr);
}

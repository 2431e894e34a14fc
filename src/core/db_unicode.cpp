// Unicode-aware text functions for SQLite: the "UKR" collation orders names in
// Ukrainian alphabetical order without regard to case, and like() folds case
// over all of Unicode (so "студія" finds "Студія"), keeping "%" and "_".
#include "core/db.h"

#include <sqlite3.h>

#include <QCollator>
#include <QLocale>
#include <QString>

#include <memory>

namespace {

QCollator& ukrainian_collator()
{
    // Built on first use and then shared by all comparisons, as a sort calls the collation many
    // times.
    static QCollator collator = [] {
        QCollator c(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        // Digits compare as characters, so "10" sorts before "2".
        c.setNumericMode(false);
        return c;
    }();
    return collator;
}

int collate_ukr(void*, int len_a, const void* a, int len_b, const void* b)
{
    // SQLite passes lengths in bytes and the text is not zero-terminated, so the length must be
    // given.
    const QString sa = QString::fromUtf8(static_cast<const char*>(a), len_a);
    const QString sb = QString::fromUtf8(static_cast<const char*>(b), len_b);
    const int c = ukrainian_collator().compare(sa, sb);
    if (c != 0)
        return c < 0 ? -1 : 1;
    // Equal without regard to case: keep a stable, total order.
    const int raw = sa.compare(sb);
    // Compares by UTF-16 code units and gives 0 only for identical strings. "Ірина" and "ірина"
    // tie in the collator, but the capital has the lower code and comes first. Queries and indexes
    // that use UKR therefore treat the two as different values.
    return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

// A LIKE pattern that is already case-folded, so it can be matched against many rows without being
// prepared again.
struct FoldedPattern {
    QList<uint> chars;
    uint escape = 0;
    bool has_escape = false;
};

QList<uint> fold(const unsigned char* text, int len)
{
    // Code points rather than UTF-16 units make "_" match one whole character outside the basic
    // plane. Pattern, escape and text must all pass through here, or their case would not agree.
    return QString::fromUtf8(reinterpret_cast<const char*>(text), len).toCaseFolded().toUcs4();
}

// Classic LIKE matching over code points; '%' any run, '_' one code point.
bool like_match(const FoldedPattern& p, int pi, const QList<uint>& s, int si)
{
    const int pn = static_cast<int>(p.chars.size());
    const int sn = static_cast<int>(s.size());
    while (pi < pn) {
        uint c = p.chars[pi];
        // The escape is tested before the wildcards, so the character after it matches only
        // itself. A pattern that ends in a lone escape matches nothing.
        if (p.has_escape && c == p.escape) {
            if (pi + 1 >= pn)
                return false;
            c = p.chars[pi + 1];
            if (si >= sn || s[si] != c)
                return false;
            pi += 2;
            ++si;
            continue;
        }
        if (c == '%') {
            // A run of "%" means the same as one; skipping it avoids needless recursion.
            while (pi < pn && p.chars[pi] == '%')
                ++pi;
            if (pi == pn)
                return true;
            // Tries the rest of the pattern at every remaining position, the end of the text
            // included. For "a%c" on "abc", "c" fails at position 1 and matches at position 2.
            for (int k = si; k <= sn; ++k) {
                if (like_match(p, pi, s, k))
                    return true;
            }
            return false;
        }
        if (si >= sn)
            return false;
        if (c != '_' && c != s[si])
            return false;
        ++pi;
        ++si;
    }
    // The pattern is used up, so it matches only if the text is too.
    return si == sn;
}

void like_function(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // like(pattern, text [, escape]) as SQLite calls it for "text LIKE pattern".
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        // As in SQLite's own LIKE, a NULL on either side gives NULL, not false.
        sqlite3_result_null(ctx);
        return;
    }
    // SQLite keeps this data between rows while the pattern argument is constant, so a scan folds
    // the pattern once.
    auto* pattern = static_cast<FoldedPattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!pattern) {
        auto fresh = std::make_unique<FoldedPattern>();
        fresh->chars = fold(sqlite3_value_text(argv[0]), sqlite3_value_bytes(argv[0]));
        // A NULL escape is treated as if none had been given.
        if (argc == 3 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
            const QList<uint> esc = fold(sqlite3_value_text(argv[2]), sqlite3_value_bytes(argv[2]));
            if (esc.size() != 1) {
                sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
                return;
            }
            fresh->escape = esc[0];
            fresh->has_escape = true;
        }
        pattern = fresh.get();
        // Ownership passes to SQLite here, which calls the lambda when it drops the pattern.
        sqlite3_set_auxdata(ctx, 0, fresh.release(), [](void* p) { delete static_cast<FoldedPattern*>(p); });
        // set_auxdata may discard the value at once; read it back.
        pattern = static_cast<FoldedPattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!pattern) {
            // SQLite did not keep the pattern, so it is built again on the stack for this call
            // alone. The escape was already checked to be one character above.
            FoldedPattern local;
            local.chars = fold(sqlite3_value_text(argv[0]), sqlite3_value_bytes(argv[0]));
            if (argc == 3 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
                local.escape = fold(sqlite3_value_text(argv[2]), sqlite3_value_bytes(argv[2])).value(0);
                local.has_escape = true;
            }
            const QList<uint> text = fold(sqlite3_value_text(argv[1]), sqlite3_value_bytes(argv[1]));
            sqlite3_result_int(ctx, like_match(local, 0, text, 0) ? 1 : 0);
            return;
        }
    }
    const QList<uint> text = fold(sqlite3_value_text(argv[1]), sqlite3_value_bytes(argv[1]));
    sqlite3_result_int(ctx, like_match(*pattern, 0, text, 0) ? 1 : 0);
}

} // namespace

void register_unicode_functions(sqlite3* db)
{
    sqlite3_create_collation(db, "UKR", SQLITE_UTF8, nullptr, collate_ukr);
    // SQLITE_DETERMINISTIC tells SQLite that equal arguments give equal results, so it may reuse a
    // result instead of calling again.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // SQLite picks a function by its number of arguments, so both forms are replaced; with only
    // this one, LIKE with ESCAPE would still use the built-in matching.
    sqlite3_create_function(db, "like", 2, flags, nullptr, like_function, nullptr, nullptr);
    sqlite3_create_function(db, "like", 3, flags, nullptr, like_function, nullptr, nullptr);
}

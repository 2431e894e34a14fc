#pragma once

// How the studio-wide search reads texts: what counts as the same letter, the
// other keyboard layout of a query, and the amount a query may spell.

#include <QString>

#include <optional>

// The text as the search compares it: lower case over all of Unicode, the
// three apostrophes (', ’, ʼ) one, the quotation marks one ("), every run of
// blanks one space, control characters gone, trimmed. "е" and "є", "і" and
// "ї", "г" and "ґ" stay different letters.
QString search_fold(const QString& text);

// A folded query typed on the wrong keyboard layout, as the keys meant it on
// the other one (the Ukrainian ЙЦУКЕН layout beside the US one):
// "gfdkj" → "павло", "шмфт" → "ivan". Characters with no key of their own
// stay as they are.
QString layout_to_cyrillic(const QString& folded);
QString layout_to_latin(const QString& folded);

// Only the digits of a phone ("+380 (67) 104-20-00" → "380671042000").
QString phone_digits(const QString& text);

// The hundredths of an amount however a person writes it: "1500", "1 500",
// "1500,00", "1500.00", "1 500,5" (blanks, no-break and thin spaces or an
// apostrophe between groups of three; a comma or a full stop before one or
// two decimals). None for anything else.
std::optional<qint64> query_amount_cents(const QString& text);

// Whether a match that starts right after `before` starts a word: after a
// blank, a field's edge or any sign that is neither a letter, a digit nor an
// apostrophe.
bool starts_word_after(QChar before);

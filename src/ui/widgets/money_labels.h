#pragma once

#include "core/store/repository.h"

#include <QLabel>
#include <QString>
#include <QStringList>

// Which currencies of a money map get a line. Every line reads as the
// store's money format writes it: "1500.00 грн" (amount, blank, symbol).
enum class MoneyLineForm {
    // Only currencies with a non-zero amount.
    NonZero,
    // Every currency the map holds, a zero one too.
    EveryCurrency,
};

// The lines of a money map: first the currencies of `order` (for instance the
// active currencies in their order) that the map holds, then every other
// currency of the map by code. When no line is left the only line is
// "0.00 грн". Symbols: `Repo::get_currency_symbol`, or the code itself for
// every currency other than UAH, USD and EUR when `plain_symbols` is set.
QStringList money_lines(const CurrencyMap& map, const QStringList& order, MoneyLineForm form,
                        bool plain_symbols = false);

// The lines of `format_currency_map` side by side on one line, for sums
// that must not push a table down by a line per currency.
QString money_side_by_side(const CurrencyMap& map);

// A caption with money per currency underneath: "Баланс:\n1500.00 грн\n20.00 $".
// Bold 11 pt in the currency font, colour #111827, plain text.
class MoneyLabel : public QLabel {
    Q_OBJECT
public:
    MoneyLabel(const QString& caption, MoneyLineForm form, QWidget* parent = nullptr);

    // Shows the map's lines under the caption (see money_lines).
    void set_map(const CurrencyMap& map, const QStringList& order = {});
    // Shows the caption over "0.00 грн" (an owner that is not stored yet).
    void set_zero();

    void set_plain_symbols(bool on) { plain_symbols_ = on; }
    // The caption stands alone on its line ("Баланс"), without the colon
    // ("Баланс:") the client panel shows.
    void set_caption_colon(bool on) { caption_colon_ = on; }
    const QString& caption() const { return caption_; }

private:
    QString caption_;
    MoneyLineForm form_;
    bool plain_symbols_ = false;
    bool caption_colon_ = true;
};

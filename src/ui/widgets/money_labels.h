#pragma once

#include "core/repository.h"

#include <QLabel>
#include <QString>
#include <QStringList>

// How one currency line of a money label reads.
enum class MoneyLineForm {
    // "1500.00 грн": amount, blank, symbol (the store's money format); only
    // currencies with a non-zero amount get a line.
    AmountSymbol,
    // "грн 1500.00": symbol, blank, amount; every currency the map holds gets
    // a line, a zero one too.
    SymbolAmount,
};

// The lines of a money map: first the currencies of `order` (for instance the
// active currencies in their order) that the map holds, then every other
// currency of the map by code. When no line is left the only line is
// "0.00 грн". Symbols: `Repo::get_currency_symbol`, or the code itself for
// every currency other than UAH, USD and EUR when `plain_symbols` is set.
QStringList money_lines(const CurrencyMap& map, const QStringList& order, MoneyLineForm form,
                        bool plain_symbols = false);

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

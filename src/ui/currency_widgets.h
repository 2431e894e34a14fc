#pragma once

#include "core/store/row.h"

#include <QFont>
#include <QString>
#include <QVariantMap>

#include <optional>

struct CurrencyInfo;

// How a currency with a symbol of its own is labelled in a currency
// drop-down: "$USD" (client and project panels) or "$ USD" (voice actor panel).
enum class CurrencyLabelForm { Joined, Spaced };

namespace currency_look {

// The text of a currency in a currency drop-down. "UAH" stays "UAH"; a
// currency whose symbol is empty or equals its code is shown by its code.
QString _currency_label_for_combo(const QString& code, CurrencyLabelForm form = CurrencyLabelForm::Joined);
QString _currency_label_for_combo(const QVariantMap& cur, CurrencyLabelForm form = CurrencyLabelForm::Joined);
QString _currency_label_for_combo(const Row& cur, CurrencyLabelForm form = CurrencyLabelForm::Joined);
QString _currency_label_for_combo(const CurrencyInfo& cur, CurrencyLabelForm form = CurrencyLabelForm::Joined);

// The two module forms by name.
inline QString _currency_label_joined(const QVariantMap& cur)
{
    return _currency_label_for_combo(cur, CurrencyLabelForm::Joined);
}
inline QString _currency_label_spaced(const QVariantMap& cur)
{
    return _currency_label_for_combo(cur, CurrencyLabelForm::Spaced);
}

// The font for amounts with currency signs: the first installed of a list of
// families with wide symbol coverage, at `point_size` when that is a whole
// number above 0, else 9 pt.
QFont _best_currency_font(std::optional<double> point_size = std::nullopt, bool bold = false);

} // namespace currency_look

/*
 * Turns a map of amounts by currency into text lines and shows them under a caption. money_lines
 * does the selecting, ordering and merging, and MoneyLabel adds the caption and its own settings.
 * The label's setters do not redraw, so a changed setting shows from the next set_map or set_zero.
 */
#include "ui/widgets/money_labels.h"

#include "core/money/cents.h"
#include "ui/currency_widgets.h"

#include <QSet>

#include <cmath>

namespace {

QString symbol_of(const QString& code, bool plain_symbols)
{
    if (!plain_symbols)
        return Repo::get_currency_symbol(code);
    if (code == QLatin1String("UAH"))
        return QStringLiteral("грн");
    if (code == QLatin1String("USD"))
        return QStringLiteral("$");
    if (code == QLatin1String("EUR"))
        return QStringLiteral("€");
    return code;
}

} // namespace

QStringList money_lines(const CurrencyMap& map, const QStringList& order, MoneyLineForm form, bool plain_symbols)
{
    QStringList lines;
    // Codes that have had their turn, so that a currency named in both the order and the map gets
    // one line.
    QSet<QString> done;
    auto add = [&](const QString& raw_code) {
        const QString code = raw_code.trimmed().toUpper();
        if (code.isEmpty() || done.contains(code))
            return;
        // The map's own key may differ in case from the order's entry.
        double value = 0;
        bool held = false;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (it.key().trimmed().toUpper() == code) {
                // Keys that differ in case or outer blanks are one currency: "usd" with 5 and
                // "USD" with 10 give one line of 15.00.
                value += it.value();
                held = true;
            }
        }
        if (!held)
            return;
        done.insert(code);
        // The test is made on whole cents, so a tiny remainder of floating-point sums does not
        // produce a line reading 0.00.
        if (form == MoneyLineForm::NonZero && money::to_cents(value) == 0)
            return;
        lines.append(plain_symbols ? money::cents_text(money::to_cents(value)) + QLatin1Char(' ') + symbol_of(code, true)
                                   : format_money(value, code));
    };
    for (const QString& code : order)
        add(code);
    QStringList rest;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        rest.append(it.key().trimmed().toUpper());
    // The rest still holds the codes already handled and possible repeats; add skips them.
    rest.sort();
    for (const QString& code : rest)
        add(code);
    if (lines.isEmpty())
        lines.append(QStringLiteral("0.00 грн"));
    return lines;
}

QString money_side_by_side(const CurrencyMap& map)
{
    return format_currency_map(map).split(QLatin1Char('\n')).join(QStringLiteral(" · "));
}

MoneyLabel::MoneyLabel(const QString& caption, MoneyLineForm form, QWidget* parent)
    : QLabel(parent), caption_(caption), form_(form)
{
    setTextFormat(Qt::PlainText);
    setFont(currency_look::_best_currency_font(11, true));
    setStyleSheet(QStringLiteral("color: #111827; font-weight: bold;"));
    set_zero();
}

void MoneyLabel::set_map(const CurrencyMap& map, const QStringList& order)
{
    setText(caption_ + (caption_colon_ ? QStringLiteral(":\n") : QStringLiteral("\n")) +
            money_lines(map, order, form_, plain_symbols_).join(QLatin1Char('\n')));
}

void MoneyLabel::set_zero()
{
    setText(caption_ + (caption_colon_ ? QStringLiteral(":\n") : QStringLiteral("\n")) + QStringLiteral("0.00 грн"));
}

/*
 * Builds the text shown for a currency and picks a font that can draw its sign. The overloads take
 * code and symbol out of their own source type and hand them to label_from, which holds the
 * labelling rules; a bare code comes with no symbol, so it yields just the code.
 */
#include "ui/currency_widgets.h"

#include "core/store/repository.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

#include <cmath>

namespace {

// Code " usd " with symbol "$" gives "$USD" joined and "$ USD" spaced. A blank code counts as UAH,
// and UAH drops its symbol.
QString label_from(const QString& raw_code, const QString& raw_symbol, CurrencyLabelForm form)
{
    QString code = raw_code.trimmed().toUpper();
    if (code.isEmpty())
        code = QStringLiteral("UAH");
    const QString symbol = raw_symbol.trimmed();
    if (code == QStringLiteral("UAH"))
        return code;
    if (symbol.isEmpty() || symbol == code)
        return code;
    return form == CurrencyLabelForm::Spaced ? symbol + QLatin1Char(' ') + code : symbol + code;
}

} // namespace

namespace currency_look {

QString _currency_label_for_combo(const QString& code, CurrencyLabelForm form)
{
    return label_from(code, QString(), form);
}

QString _currency_label_for_combo(const QVariantMap& cur, CurrencyLabelForm form)
{
    return label_from(cur.value(QStringLiteral("code")).toString(), cur.value(QStringLiteral("symbol")).toString(),
                      form);
}

QString _currency_label_for_combo(const Row& cur, CurrencyLabelForm form)
{
    return label_from(cur.text(QStringLiteral("code")), cur.text(QStringLiteral("symbol")), form);
}

QString _currency_label_for_combo(const CurrencyInfo& cur, CurrencyLabelForm form)
{
    return label_from(cur.code, cur.symbol, form);
}

QFont _best_currency_font(std::optional<double> point_size, bool bold)
{
    int size = 9;
    // 12.0 gives 12, while 10.5, 0, NaN and 2000 leave 9. The finite and upper-bound tests keep
    // the cast to int in range.
    if (point_size && std::isfinite(*point_size) && *point_size > 0 && std::floor(*point_size) == *point_size
        && *point_size <= 1000)
        size = static_cast<int>(*point_size);

    // In order of preference: the first installed family wins, and the application font is used
    // when none is installed.
    static const QStringList kFamilies = {
        QStringLiteral("Cambria Math"),     QStringLiteral("Segoe UI Symbol"), QStringLiteral("Segoe UI Emoji"),
        QStringLiteral("DejaVu Sans"),      QStringLiteral("Arial Unicode MS"), QStringLiteral("Segoe UI"),
    };
    const QStringList installed = QFontDatabase::families();
    QFont font = QGuiApplication::font();
    for (const QString& family : kFamilies) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            font = QFont(family);
            break;
        }
    }
    font.setPointSize(size);
    font.setBold(bold);
    return font;
}

} // namespace currency_look

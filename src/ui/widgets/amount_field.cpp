/*
 * Keeps a money amount in step between the text the user types and the number a record stores.
 * Typed text goes through normalized and parse_amount in validate, valueFromText and fixup alike,
 * so all three read it the same way, and textFromValue writes values in a form they accept.
 * set_amount remembers both the number given and the value the field settled on, and amount uses
 * that pair to tell an untouched field from an edited one.
 */
#include "ui/widgets/amount_field.h"

#include "core/money/cents.h"

#include <QLineEdit>
#include <QLocale>

#include <cmath>

namespace {

// The text without blanks (also the no-break ones of grouped numbers) and
// with "." read as the decimal comma.
QString normalized(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar(0x00A0) || c == QChar(0x202F))
            continue;
        // With both marks turned into commas, "1.234,5" holds two of them and parse_amount refuses
        // it.
        out.append(c == QLatin1Char('.') ? QLatin1Char(',') : c);
    }
    return out;
}

// Parses "digits[,digits]"; false when the text is not of that shape.
bool parse_amount(const QString& text, double* value, int* decimals)
{
    const int comma = static_cast<int>(text.indexOf(QLatin1Char(',')));
    const QString whole = comma < 0 ? text : text.left(comma);
    const QString frac = comma < 0 ? QString() : text.mid(comma + 1);
    if (frac.contains(QLatin1Char(',')))
        return false;
    for (const QChar c : whole + frac) {
        // isDigit also accepts the decimal digits of other scripts; the second test leaves only 0
        // to 9.
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    }
    if (decimals)
        *decimals = static_cast<int>(frac.size());
    const QString plain = (whole.isEmpty() ? QStringLiteral("0") : whole) + QLatin1Char('.') +
                          (frac.isEmpty() ? QStringLiteral("0") : frac);
    bool ok = false;
    const double v = plain.toDouble(&ok);
    if (!ok)
        return false;
    if (value)
        *value = v;
    return true;
}

} // namespace

AmountField::AmountField(QWidget* parent) : QDoubleSpinBox(parent)
{
    setDecimals(2);
    setRange(0.0, MAX_AMOUNT);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setPrefix(QString());
    setSuffix(QString());
    setGroupSeparatorShown(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    QLocale locale(QLocale::Ukrainian, QLocale::Ukraine);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(locale);
    lineEdit()->setPlaceholderText(QStringLiteral("0,00"));
    setValue(0.0);
    lineEdit()->clear();
}

void AmountField::set_amount(double amount)
{
    double shown = std::isfinite(amount) ? amount : 0.0;
    if (shown < 0.0)
        shown = 0.0;
    if (shown > MAX_AMOUNT)
        shown = MAX_AMOUNT;
    setValue(shown);
    // Read back after setValue has rounded, so amount can compare with ==: 12.346 is shown as
    // 12.35, and while value() stays there amount returns 12.346, provided money::amount_fits
    // accepts it.
    shown_ = value();
    // A negative amount, or one the store could not take back (not a number,
    // or beyond what it accepts), is not kept: the field's value replaces it.
    given_ = money::amount_fits(amount) && amount >= 0.0 ? amount : shown_;
}

double AmountField::amount() const
{
    const double now = value();
    return now == shown_ ? given_ : now;
}

QString AmountField::textFromValue(double value) const
{
    // Less than half a cent would print as "0,00"; empty text lets the placeholder show instead.
    if (std::fabs(value) < 0.005)
        return QString();
    QString text = QString::number(value, 'f', 2);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

double AmountField::valueFromText(const QString& text) const
{
    double v = 0.0;
    if (!parse_amount(normalized(text), &v, nullptr))
        return 0.0;
    if (v > MAX_AMOUNT)
        return MAX_AMOUNT;
    return std::round(v * 100.0) / 100.0;
}

QValidator::State AmountField::validate(QString& text, int& pos) const
{
    Q_UNUSED(pos);
    const QString plain = normalized(text);
    if (plain.isEmpty())
        return QValidator::Acceptable; // empty is 0
    double v = 0.0;
    int decimals = 0;
    if (!parse_amount(plain, &v, &decimals))
        return QValidator::Invalid;
    if (decimals > 2 || v > MAX_AMOUNT)
        return QValidator::Invalid;
    // A lone comma may be the start of ",5", so typing can go on; fixup turns it into empty text.
    if (plain == QLatin1String(","))
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

void AmountField::fixup(QString& text) const
{
    const QString plain = normalized(text);
    double v = 0.0;
    if (!parse_amount(plain, &v, nullptr))
        v = 0.0;
    text = textFromValue(std::min(v, MAX_AMOUNT));
}

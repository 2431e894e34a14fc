#pragma once

#include <QDoubleSpinBox>

// The money amount field of every editor (project price, actor fees, client
// and actor payments): two decimals, 0 to MAX_AMOUNT, no step buttons, empty
// text while the value is 0 with the placeholder "0,00".
//
// Typing accepts digits with one decimal separator ("," or ".") and at most
// two decimals; blanks are ignored; a minus sign or a value above MAX_AMOUNT
// is refused, so the field never holds a negative or too large amount. The
// value is shown with a decimal comma and without thousands separators.
// Prefix and suffix stay empty.
//
// Listen to valueChanged(double) for changes; set values with set_amount,
// which also turns NaN and infinities into 0.
//
// An amount the field cannot hold (above MAX_AMOUNT or with more than two
// decimals: a record from an older file or a restored archive) is
// shown as near as the field allows, and amount() gives it back unchanged
// while the shown value is left as it is: saving a form writes what the user
// changed and keeps every stored amount that was not touched.
class AmountField : public QDoubleSpinBox {
    Q_OBJECT
public:
    static constexpr double MAX_AMOUNT = 1'000'000'000.0;

    explicit AmountField(QWidget* parent = nullptr);

    // Shows the value, clamped to 0..MAX_AMOUNT and rounded to two decimals.
    void set_amount(double amount);
    // The amount given to set_amount while the shown value is unchanged,
    // else the shown value.
    double amount() const;

    // The edit field (for tests: its text and placeholder).
    QLineEdit* edit() const { return lineEdit(); }

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

private:
    double given_ = 0.0; // the amount set_amount was given
    double shown_ = 0.0; // what the field showed for it
};

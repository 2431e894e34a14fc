#pragma once

#include <QWidget>

class QAbstractSpinBox;
class QLineEdit;
class QSpinBox;
class QToolButton;

// An integer spin box whose arrows are two separate buttons beside the
// field, so a click always lands on the arrow it aims at however small the
// field is drawn. The field itself behaves as a plain spin box.
class ClickSafeSpinBox : public QWidget {
    Q_OBJECT
public:
    explicit ClickSafeSpinBox(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    void setValue(int value);
    int value() const;
    void setSuffix(const QString& suffix);
    QLineEdit* lineEdit() const;
    void setFocus();
    // The arrows are the two buttons; the inner box never shows its own.
    void setButtonSymbols(int symbols);
    // Fixes the height of the whole and of the field; each arrow becomes
    // 18 px wide and max(16, h - 2) px high.
    void setFixedHeight(int h);

    // Up to the maximum / down to the minimum by one step.
    void stepUp();
    void stepDown();

    QSpinBox* spin_box() const { return spin_; }
    QToolButton* up_button() const { return up_; }
    QToolButton* down_button() const { return down_; }

signals:
    void valueChanged(int value);

private:
    QSpinBox* spin_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
};

/*
 * Builds a spin box from a plain QSpinBox without arrows and two tool buttons to its right. The
 * inner box holds the value, range and suffix; the outer widget stores none of them and passes
 * calls through. A button click goes to stepUp or stepDown, which set the inner box, and its
 * valueChanged is then re-emitted as this widget's own.
 */
#include "ui/widgets/click_safe_spin_box.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int ARROW_SIZE = 18;

const char* const ARROW_STYLE =
    "QToolButton { background: #F6F6F6; border: 1px solid #BEBEBE; border-radius: 1px; padding: 0px;"
    " font-size: 8px; color: #111827; }"
    "QToolButton:hover { background: #EDEDED; }"
    "QToolButton:pressed { background: #DCDCDC; }";

QToolButton* arrow_button(const QString& text, const QString& tooltip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tooltip);
    // Holding the button down repeats clicked, so the value keeps stepping until release.
    button->setAutoRepeat(true);
    button->setFixedSize(ARROW_SIZE, ARROW_SIZE);
    // A QToolButton can take focus by Tab unless told otherwise; with this, Tab leaves the field
    // and passes over the arrows.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QString::fromLatin1(ARROW_STYLE));
    return button;
}

} // namespace

ClickSafeSpinBox::ClickSafeSpinBox(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    spin_ = new QSpinBox(this);
    spin_->setObjectName(QStringLiteral("ClickSafeSpinField"));
    spin_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(spin_, 1);

    up_ = arrow_button(QStringLiteral("▲"), QStringLiteral("Збільшити на 1"), QStringLiteral("ClickSafeSpinUp"), this);
    down_ = arrow_button(QStringLiteral("▼"), QStringLiteral("Зменшити на 1"), QStringLiteral("ClickSafeSpinDown"), this);
    layout->addWidget(up_);
    layout->addWidget(down_);

    setFocusProxy(spin_);
    connect(up_, &QToolButton::clicked, this, &ClickSafeSpinBox::stepUp);
    connect(down_, &QToolButton::clicked, this, &ClickSafeSpinBox::stepDown);
    connect(spin_, &QSpinBox::valueChanged, this, &ClickSafeSpinBox::valueChanged);
}

void ClickSafeSpinBox::setRange(int minimum, int maximum) { spin_->setRange(minimum, maximum); }
void ClickSafeSpinBox::setValue(int value) { spin_->setValue(value); }
int ClickSafeSpinBox::value() const { return spin_->value(); }
void ClickSafeSpinBox::setSuffix(const QString& suffix) { spin_->setSuffix(suffix); }
// QSpinBox keeps its own lineEdit() protected, so the editor is found as its child.
QLineEdit* ClickSafeSpinBox::lineEdit() const { return spin_->findChild<QLineEdit*>(); }
void ClickSafeSpinBox::setFocus() { spin_->setFocus(); }
void ClickSafeSpinBox::setButtonSymbols(int) {}

// QWidget::setFixedHeight is not virtual, so a call through a QWidget pointer bypasses this and
// leaves the field and arrows as they were. With h = 30 the arrows are 28 px high, with h = 16
// they stay at 16.
void ClickSafeSpinBox::setFixedHeight(int h)
{
    QWidget::setFixedHeight(h);
    spin_->setFixedHeight(h);
    const int arrow_height = std::max(16, h - 2);
    up_->setFixedSize(ARROW_SIZE, arrow_height);
    down_->setFixedSize(ARROW_SIZE, arrow_height);
}

void ClickSafeSpinBox::stepUp()
{
    // Summed in 64 bits, since a value near the int limit plus the step would overflow int. From 9
    // with a step of 3 and a maximum of 10, next is 12 and the box gets 10.
    const qint64 next = qint64(spin_->value()) + spin_->singleStep();
    spin_->setValue(int(std::min<qint64>(spin_->maximum(), next)));
}

void ClickSafeSpinBox::stepDown()
{
    const qint64 next = qint64(spin_->value()) - spin_->singleStep();
    spin_->setValue(int(std::max<qint64>(spin_->minimum(), next)));
}

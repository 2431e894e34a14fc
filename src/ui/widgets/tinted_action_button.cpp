/*
 * Gives a button fixed colours in place of those of the action look. One table of colour names
 * feeds both the QColor values and the style sheet, so the two agree. The sheet is set at once and
 * again from a zero timer, because the action look is reapplied in between.
 */
#include "ui/widgets/tinted_action_button.h"

#include "ui/action_buttons.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

struct TintNames {
    const char* background;
    const char* text;
    const char* border;
    const char* hover; // null: no hover change
};

TintNames colors_of(ButtonTint tint)
{
    switch (tint) {
    case ButtonTint::Orange:
        return {"#FFD8A8", "#8E6129", "#E5BF90", "#E5BF90"};
    case ButtonTint::Grey:
        return {"#EBEBEB", "#6B7280", "#D7D7D7", nullptr};
    case ButtonTint::Green:
        return {"#4FAF7A", "#FFFFFF", "#459E6E", "#459E6E"};
    case ButtonTint::Red:
        return {"#FFA8A8", "#7C2D12", "#E59494", "#E59494"};
    case ButtonTint::LightBlue:
        break;
    }
    // LightBlue leaves the switch to get here, as does a value outside the enum, so every call
    // returns usable colours.
    return {"#A0CFFF", "#1C4064", "#8CB7E6", "#8CB7E6"};
}

} // namespace

TintColors tint_colors(ButtonTint tint)
{
    const TintNames c = colors_of(tint);
    // A null hover name falls back to the background, which is how callers recognise a tint
    // without a hover change.
    return {QColor(c.background), QColor(c.text), QColor(c.border), QColor(c.hover ? c.hover : c.background)};
}

QString tint_style_sheet(ButtonTint tint)
{
    const TintNames c = colors_of(tint);
    QString sheet = QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                   " border-radius: 6px; padding: 0px; font-weight: 600; }\n")
                        .arg(QLatin1String(c.background), QLatin1String(c.text), QLatin1String(c.border));
    const char* hover = c.hover ? c.hover : c.background;
    sheet += QStringLiteral("QPushButton:hover { background: %1; }\n").arg(QLatin1String(hover));
    sheet += QStringLiteral("QToolTip { background: #FFFFFF; color: #111827; border: 1px solid #CFCFCF;"
                            " border-radius: 4px; padding: 4px 7px; }");
    return sheet;
}

QPushButton* set_tinted_action_button(QPushButton* button, const QString& icon, const QString& tooltip,
                                      ButtonTint tint, int width, int height)
{
    if (!button)
        return button;
    // This comes before the tint because it sets a look of its own, which the tint's sheet then
    // replaces.
    set_action_button(button, icon, tooltip, width, height);
    const QString sheet = tint_style_sheet(tint);
    button->setStyleSheet(sheet);
    // The action look is applied once more after the current event; this
    // runs after it and puts the tint back.
    QPointer<QPushButton> guard(button);
    // With the button as context, the timer's call is dropped if the button is destroyed first.
    // The sheet is captured by value, as it outlives this function.
    QTimer::singleShot(0, button, [guard, sheet] {
        if (guard)
            guard->setStyleSheet(sheet);
    });
    return button;
}

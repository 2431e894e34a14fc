#pragma once

#include <QColor>
#include <QString>

class QPushButton;

// Fixed colours for action buttons whose colour says what they do in a
// panel (pay, cancel a payment, open a folder, send a report), instead of
// the look the tooltip would choose.
enum class ButtonTint {
    Orange,    // #FFD8A8 / #8E6129, border and hover #E5BF90
    Grey,      // #EBEBEB / #6B7280, border #D7D7D7, no hover change
    Green,     // #4FAF7A / white, border and hover #459E6E
    Red,       // #FFA8A8 / #7C2D12, border and hover #E59494
    LightBlue, // #A0CFFF / #1C4064, border and hover #8CB7E6
};

struct TintColors {
    QColor background;
    QColor text;
    QColor border;
    QColor hover; // equal to background: no hover change
};
TintColors tint_colors(ButtonTint tint);

// The style sheet of a tint.
QString tint_style_sheet(ButtonTint tint);

// set_action_button with the tint's colours; the colours stay when the
// action look is applied again after the current event.
QPushButton* set_tinted_action_button(QPushButton* button, const QString& icon, const QString& tooltip,
                                      ButtonTint tint, int width, int height);

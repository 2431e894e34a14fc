#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QPushButton;

// Small icon buttons whose icon, colour and enabled state follow from their
// tooltip text.

inline constexpr int ICON_SIZE = 18; // icon of an action button, square
inline constexpr int DEFAULT_W = 26; // button width
inline constexpr int DEFAULT_H = 24; // button height

namespace action_look {

// Trimmed, lower case, "ё" read as "е".
QString _norm(const QString& text);

// The icon key chosen by the tooltip and the hint (see the rule table in
// action_buttons.cpp).
QString _icon_key(const QString& icon, const QString& tooltip);

// Destructive: the trash or cancel icon, or a tooltip about removing
// something or cancelling a payment.
bool _is_danger(const QString& key, const QString& tooltip);

// The tooltip says the action cannot be taken now.
bool _is_unavailable(const QString& tooltip);

// The directory of the icon files: <application root>/assets/icons.
QString _icons_dir();

// The file of an icon key: "{key}_red.svg" for danger, else "{key}.svg".
QString _icon_file_path(const QString& key, bool danger);

// The icon of a file, read once per path for the whole run; a null icon
// when the file is missing. Painted buttons and real ones share it.
QIcon _cached_icon(const QString& path);

// The four looks of an action button.
enum class ActionStyle { Green, Red, Yellow, Grey };

// The look for a key and tooltip: grey when unavailable, else red when
// danger, else yellow for folder_open, else green.
ActionStyle _action_style_for(const QString& key, const QString& tooltip);

// The colours of a look (used by painted buttons in item views as well).
struct ActionColors {
    QColor background;
    QColor border;
    QColor hover_background;
    QColor hover_border;
    QColor pressed_background; // invalid: no pressed look
    QColor disabled_background; // invalid: no disabled look
    QColor disabled_border;
};
ActionColors _action_colors(ActionStyle style);

// The style sheet that an action button of that look carries.
QString _action_style_sheet(ActionStyle style);

// Puts the action style sheet chosen by the button's kelvo_action_icon
// property and tooltip on the button, replacing any style sheet it had.
void _apply_action_style(QPushButton* button);

} // namespace action_look

// Makes `button` an action button and gives it back. Calling it again on the
// same button recomputes everything from the new tooltip.
QPushButton* set_action_button(QPushButton* button, const QString& icon, const QString& tooltip,
                               int width = DEFAULT_W, int height = DEFAULT_H);

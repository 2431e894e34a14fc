#pragma once

#include <QString>
#include <QStyle>
#include <QWidget>

// The application style sheet, installed at start-up.
extern const QString QSS;

// The one look of a disabled push button: grey, with grey text, whatever
// colour the button has while enabled. The application style sheet holds it
// for its own button rules; a button with a style sheet of its own (which Qt
// prefers to the application's) gets it through `with_disabled_look`.
extern const QString DISABLED_BUTTON_RULE;
QString with_disabled_look(const QString& sheet);

// Applies the style sheet again after a dynamic property that it selects on
// (`active`, `kelvo_action_icon`) has changed.
inline void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

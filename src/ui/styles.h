#pragma once

#include <QString>
#include <QStyle>
#include <QWidget>

// The application style sheet, installed at start-up.
extern const QString QSS;

// Applies the style sheet again after a dynamic property that it selects on
// (`active`, `kelvo_action_icon`) has changed.
inline void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

/*
 * Widgets reach the shared events object through their top-level window, so a nested panel needs
 * no pointer to it.
 */
#include "ui/studio_events.h"

#include <QWidget>

StudioEvents::StudioEvents(QObject* parent) : QObject(parent) {}

StudioEvents* StudioEvents::of(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    // Only an object parented directly to the window is found.
    return widget->window()->findChild<StudioEvents*>(QString(), Qt::FindDirectChildrenOnly);
}

void StudioEvents::announce_projects_changed(QWidget* source)
{
    if (StudioEvents* events = of(source))
        emit events->projects_changed(source);
}

void StudioEvents::refresh_on_projects_changed(QObject* page, std::function<void()> refresh)
{
    // Passing page as context disconnects the lambda when page is destroyed.
    connect(this, &StudioEvents::projects_changed, page, [page, refresh = std::move(refresh)](QObject* source) {
        if (source == page)
            return;
        // Qt does not support exceptions leaving a slot.
        try {
            refresh();
        } catch (...) {
        }
    });
}

bool StudioEvents::request_undo(QWidget* source, qint64 action_id)
{
    StudioEvents* events = of(source);
    if (!events)
        return false;
    emit events->undo_requested(action_id);
    // True means the signal was emitted, not that the undo succeeded.
    return true;
}

/*
 * Shows the journal of one record, whose id is asked from the provider on each refresh because the
 * panel may have moved to another record. Showing the tab reads the journal, and while it is
 * visible a journal_changed signal reads it again. An undo click goes to the window first and is
 * handled here when the window does not take it.
 */
#include "ui/widgets/history_tab.h"

#include "core/store/journal.h"
#include "core/store/repository.h"
#include "ui/studio_events.h"
#include "ui/widgets/journal_list.h"
#include "ui/widgets/journal_undo.h"

#include <QVBoxLayout>

HistoryTab::HistoryTab(Repo& repo, HistoryOwner owner, IdProvider id_provider, QWidget* parent)
    : QWidget(parent), repo_(repo), owner_(owner), id_provider_(std::move(id_provider))
{
    setObjectName(QStringLiteral("HistoryTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    list = new JournalList(this);
    layout->addWidget(list, 1);
    connect(list, &JournalList::undo_clicked, this, &HistoryTab::_undo);
}

void HistoryTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window is known once the tab is shown in it.
    if (!listening_) {
        // Tried on each show until the events object is found; listening_ then prevents a second
        // connection, which would refresh twice per change.
        if (StudioEvents* events = StudioEvents::of(this)) {
            connect(events, &StudioEvents::journal_changed, this, [this] {
                // A hidden tab skips the read, since showEvent reads anyway.
                if (isVisible())
                    refresh();
            });
            listening_ = true;
        }
    }
    refresh();
}

void HistoryTab::refresh()
{
    // A missing provider counts as a record without an id.
    const std::optional<qint64> id = id_provider_ ? id_provider_() : std::nullopt;
    if (!id) {
        list->show_entries({});
        return;
    }
    JournalQuery query;
    switch (owner_) {
    case HistoryOwner::Client:
        query.client_id = id;
        break;
    case HistoryOwner::Project:
        query.project_id = id;
        break;
    case HistoryOwner::VoiceActor:
        query.voice_actor_id = id;
        break;
    }
    list->show_query(repo_.conn, query, LIMIT);
}

void HistoryTab::_undo(qint64 action_id)
{
    // Inside the window, the window undoes: it writes what the panel still
    // holds first and shows every page afresh.
    if (StudioEvents::request_undo(this, action_id))
        return;
    if (undo_with_messages(this, repo_.conn, action_id))
        refresh();
}

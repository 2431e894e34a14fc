#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class JournalList;
class Repo;

// Whose history a HistoryTab shows.
enum class HistoryOwner { Client, Project, VoiceActor };

// The "Історія" tab of the client, project and voice actor panels: the
// journal's changes of the record and of what belongs to it (a client's
// projects, payments and documents; a project's engagements; an actor's
// engagements and payments), newest first, each with "Скасувати". It reads
// whenever it is shown, so it always includes what the panel just saved.
class HistoryTab : public QWidget {
    Q_OBJECT
public:
    using IdProvider = std::function<std::optional<qint64>()>;
    // The most actions one history lists.
    static constexpr int LIMIT = 300;

    HistoryTab(Repo& repo, HistoryOwner owner, IdProvider id_provider, QWidget* parent = nullptr);

    // Reads the history again (empty for a record not stored yet).
    void refresh();

    JournalList* list = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _undo(qint64 action_id);

    Repo& repo_;
    HistoryOwner owner_;
    IdProvider id_provider_;
    bool listening_ = false;
};

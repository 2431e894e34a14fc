#pragma once

#include "core/store/journal.h"

#include <QWidget>

#include <vector>

class ActionCellDelegate;
class QLabel;
class QTableWidget;

// The journal's actions as the histories of the panels and the journal
// window show them: the local time, what was done in Ukrainian words (the
// action's title and a line per change) and "Скасувати". An action that an
// undo took back is greyed and says so; its button is off while that undo
// stands (undo the undo to bring it back).
class JournalList : public QWidget {
    Q_OBJECT
public:
    enum Column { COL_TIME = 0, COL_WHAT = 1, COL_UNDO = 2 };
    static constexpr int COLUMN_COUNT = 3;

    explicit JournalList(QWidget* parent = nullptr);

    // Shows `entries` (newest first, as read_journal gives them); `more`
    // says that older ones were left out.
    void show_entries(std::vector<JournalEntry> entries, bool more = false);
    // Reads `query` (at most `limit` actions, saying when there are more)
    // and shows it; an unreadable journal shows as empty.
    void show_query(Connection& conn, JournalQuery query, int limit);
    const std::vector<JournalEntry>& entries() const { return entries_; }

    // The words of one action's cell: its title, then a line per change.
    static QString words_of(const JournalEntry& entry);
    // What the line under the list says when older actions were left out.
    void set_more_text(const QString& text) { more_text_ = text; }

    QTableWidget* table = nullptr;
    ActionCellDelegate* delegate() const { return delegate_; }

signals:
    // "Скасувати" of the action `action_id` was clicked.
    void undo_clicked(qint64 action_id);

private:
    ActionCellDelegate* delegate_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QLabel* more_label_ = nullptr;
    std::vector<JournalEntry> entries_;
    QString more_text_ = QStringLiteral("Показано найновіші %1 дій; усі давніші — у журналі змін.");
    int fitted_width_ = -1;
    bool fit_queued_ = false;

    // Wrapped rows take the height their text needs at the width they have:
    // fitted again whenever the width changes.
    void _fit_rows();
    void _queue_fit();
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The local time of a journal time stamp (UTC), "dd.MM.yyyy HH:mm".
QString journal_local_time(const QString& at_utc);

#pragma once

#include <QObject>

#include <functional>

class QWidget;

// What a write changed, announced by whoever wrote it so that the lists that
// show it read again. The main window owns one and wires its pages to it;
// pages and panels find it through the window that holds them and emit after
// a write. A widget outside such a window (a page or panel on its own, as in
// the tests) finds none and announces nothing.
class StudioEvents : public QObject {
    Q_OBJECT
public:
    explicit StudioEvents(QObject* parent = nullptr);

    // The events object of the window that holds `widget`, or null.
    static StudioEvents* of(const QWidget* widget);

    // Emits projects_changed(source) on the events object of the window that
    // holds `source`, when there is one.
    static void announce_projects_changed(QWidget* source);

    // Calls `refresh` whenever projects changed through another than `page`
    // (for as long as `page` lives). A failed read is left to the next one.
    void refresh_on_projects_changed(QObject* page, std::function<void()> refresh);

    // Asks the window that holds `source` to undo the journal's action
    // `action_id` (it writes what its panel still holds first, undoes, and
    // shows everything afresh). False when `source` is in no such window.
    static bool request_undo(QWidget* source, qint64 action_id);

signals:
    // Projects were created, changed or deleted (with them the debts of
    // their clients and the fees of their actors). `source` already shows the
    // change and need not read again.
    void projects_changed(QObject* source);
    // A history or the journal asks for an undo (see request_undo).
    void undo_requested(qint64 action_id);
    // An undo changed the studio's records: histories and the journal read
    // again.
    void journal_changed();
};

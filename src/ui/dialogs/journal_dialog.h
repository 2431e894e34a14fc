#pragma once

#include <QDialog>

#include <functional>

class DateField;
class JournalList;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class Repo;

// "Журнал змін": every action of the studio, newest first, with a search over
// the records' names and numbers and a period; any action can be undone from
// here.
class JournalDialog : public QDialog {
    Q_OBJECT
public:
    // Undoes an action the way the window does (true when it was undone);
    // empty: the dialog undoes by itself.
    using UndoFn = std::function<bool(qint64 action_id)>;
    static constexpr int LIMIT = 500;

    JournalDialog(Repo& repo, UndoFn undo, QWidget* parent = nullptr);

    // Reads the list again with the search and the period as they stand.
    void refresh();

    QLineEdit* search_edit = nullptr;
    // "Увесь час", "Сьогодні", "Останні 7 днів", "Останні 30 днів", "Цей рік", "Вибрані дати".
    QComboBox* period_combo = nullptr;
    DateField* from_edit = nullptr;
    DateField* to_edit = nullptr;
    JournalList* list = nullptr;

private:
    void _undo(qint64 action_id);
    void _period_changed();

    Repo& repo_;
    UndoFn undo_;
    QTimer* search_timer_ = nullptr;
    QLabel* dates_label_ = nullptr;
};

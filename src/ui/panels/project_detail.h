#pragma once

#include "core/store/row.h"
#include "ui/panel_host.h"
#include "ui/widgets/searchable_combo_box.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class HistoryTab;
class QTabWidget;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class AmountField;
class DateField;
class Repo;
namespace ui {
class ActorRow;
}

// Edits one project, stored or new: number, date, title, client, price with
// its currency, and the voice actors engaged with their fees. Saves itself
// 650 ms after the last change (when autosave is on), makes and opens the
// project's folder, and deletes the project.
class ProjectDetail : public QWidget, public RightPanelProtocol {
    Q_OBJECT
public:
    using SavedFn = std::function<void(const Row&)>;
    using DeletedFn = std::function<void(qint64)>;

    static constexpr int AUTOSAVE_MS = 650;

    // `project`: the map get_project gives, or nullopt for a new project.
    // Builds the form and fills it; filling stores nothing.
    ProjectDetail(Repo& repo, std::optional<Row> project, SavedFn on_saved, DeletedFn on_deleted,
                  QWidget* parent = nullptr, bool autosave_enabled = true, bool show_delete = true);
    ~ProjectDetail() override;

    // Stops the autosave and saves with messages, also when nothing changed.
    // True when the project was stored.
    bool save_changes();

    // A change still waiting on the timer is written now when it can be
    // (title and client set).
    void flush_pending() override;
    std::optional<PanelRecord> shown_record() const override;

    // The delete button's question, then the deletion it asks for; the
    // lists' Delete key asks the same.
    void delete_record() { _delete(); }

    // The client box and the actor rows; the benchmarks count their items.
    SearchableComboBox* client_combo = nullptr;
    QVector<ui::ActorRow*> _actor_rows;
    // The title field; the projects page puts the cursor there for a new
    // project.
    QLineEdit* title_edit = nullptr;
    // The form's tab and the project's history beside it.
    QTabWidget* tabs = nullptr;
    HistoryTab* history_tab = nullptr;

private:
    friend class TestProjectDetail;
    friend class TestClientDetailMoney;
    friend class TestMainWindow;
    friend class TestStudioDay;
    friend class TestSmallScreens;
    friend class TestJournalScreens;

    Repo& repo;
    std::optional<Row> _project;
    bool _loading = false;
    bool _dirty = false;
    bool _autosave_enabled = true;
    bool _show_delete = true;
    Rows _all_actors;
    QTimer* _autosave_timer = nullptr;

    QLabel* number_label = nullptr;
    QPushButton* btn_folder = nullptr;
    DateField* date_edit = nullptr;
    AmountField* amount_edit = nullptr;
    QComboBox* currency_combo = nullptr;
    QPushButton* btn_delete = nullptr;

    void _load();
    // Saves; with messages a missing title or client or a refused write is
    // told in a warning. True on success.
    bool _save(bool with_messages);
    void _on_change();
    void _mark_dirty();
    void _on_autosave_timeout();
    void _ensure_trailing_blank_actor_row();
    ui::ActorRow* _add_actor_row(const QVariantMap* engagement);
    // Whether the actor's balance covers the paid mark of `row` coming back
    // (its original actor chosen again).
    bool _paid_mark_covered(const ui::ActorRow& row);
    // The project is stored, the title is not blank and a client is chosen.
    bool _may_act_on_folder() const;
    void _update_project_folder_button();
    void _on_folder_clicked();
    void _delete();

    QWidget* _build_form(QWidget* parent);
    QLabel* _form_label(const QString& text, QWidget* parent);
    Rows _currencies_for(const QString& code);
    void _fill_currency_combo(const QString& code);
    void _remove_actor_rows();
    void _after_stored(const Row& project);

    SavedFn on_saved_;
    DeletedFn on_deleted_;
    QVector<SearchItem> actor_items_;    // shared by every actor row
    QHash<QString, Rows> currency_cache_; // selectable currencies by current code, per load
    QFrame* actors_frame_ = nullptr;
    QVBoxLayout* actor_rows_layout_ = nullptr;
    bool saving_ = false;
    bool deleted_ = false;
    QString reported_error_; // the refused-save error already shown
};

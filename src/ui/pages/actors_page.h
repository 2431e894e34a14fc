#pragma once

#include "ui/page_keys.h"
#include "ui/pages/first_fill.h"
#include "ui/panel_host.h"

#include <QVariant>
#include <QWidget>

#include <optional>

#include "core/export/table_export.h"
#include "core/store/row.h"

class ExportAction;
class HeaderSort;
class QLineEdit;
class QPushButton;
class QTableWidget;
class Repo;
class RowTintDelegate;
class VoiceActorDetail;

// The third page: the voice actors and what the studio owes each of them.
class VoiceActorsPage : public QWidget, public PageKeys {
    Q_OBJECT
public:
    VoiceActorsPage(Repo& repo, OpenPanelFn open_right_panel, QWidget* parent = nullptr,
                FirstFill first_fill = FirstFill::AtOnce);

    // Reads the list again; with an actor id, that actor's row is selected.
    void refresh(std::optional<qint64> select_voice_actor_id = std::nullopt);

    // The list; the benchmarks drive the page through it.
    QTableWidget* table = nullptr;
    // "Експорт…" and Ctrl+E: the list as shown, a row per actor and currency
    // of what the studio owes.
    ExportAction* export_action = nullptr;
    ExportTable export_table() const;

    // Opening an actor in the detail panel (titled with the panel's name
    // field) and starting a new one (empty title).
    virtual void _open_voice_actor(qint64 voice_actor_id);
    virtual void _create_voice_actor();

    // PageKeys
    bool focus_search() override;
    bool new_record() override;
    void open_selected(QAbstractItemView* list) override;
    void delete_selected(QAbstractItemView* list) override;
    // Reads the list again in the page's order (a header sort is undone).
    void refresh_page() override;
    QList<QAbstractItemView*> key_lists() const override;

    // The header's sort of the list, or the page's order.
    HeaderSort* sorter = nullptr;

private:
    friend class TestActorsPage;
    friend class TestListExports;
    friend class TestVoiceActorDetail;
    friend class TestMainWindow;

    Repo& repo;
    OpenPanelFn open_right_panel;

    bool _debtors_only = false;
    QLineEdit* search = nullptr;
    QPushButton* btn_toggle_debtors = nullptr;
    QPushButton* btn_add = nullptr;
    RowTintDelegate* delegate = nullptr;

    // The whole-number part of the actor's total debt, cut toward zero; 0
    // when missing or unreadable. Above 0 the actor counts as owed.
    static qint64 _owed_amount(const QVariant& debt_to_actor);

    // A click on a cell: opens the actor of that row.
    void _on_cell_clicked(int row, int column);
    // The unpaid toggle: flips between all actors and the owed ones.
    void _toggle_debtors();

    // What the voice actor detail panel reports back.
    void _on_voice_actor_saved(qint64 voice_actor_id);
    void _on_voice_actor_deleted(qint64 voice_actor_id);

    VoiceActorDetail* _make_voice_actor_panel(std::optional<qint64> voice_actor_id, QWidget* parent);
    // Shows the actor's panel (read after the shown panel was flushed); null
    // when the shown panel refused to go.
    VoiceActorDetail* _show_voice_actor(qint64 voice_actor_id);
    // Puts _read in the header's order into _shown, and shows _shown.
    void _sort();
    void _fill_table();

protected:
    void showEvent(QShowEvent* event) override;
    Rows _read;  // the actors kept by the search and the toggle, in the page's order
    Rows _shown; // the actors of the list, in its order
    bool _fill_pending = false; // the list has not been read yet; the first show reads it
};

#pragma once

#include "ui/page_keys.h"
#include "ui/pages/first_fill.h"
#include "ui/panel_host.h"

#include <QWidget>

#include <optional>

#include "core/export/table_export.h"
#include "core/store/row.h"

class ClientDetail;
class ExportAction;
class HeaderSort;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class Repo;
class RowTintDelegate;

// The second page: the studio's clients with their debts and advances.
class ClientsPage : public QWidget, public PageKeys {
    Q_OBJECT
public:
    ClientsPage(Repo& repo, OpenPanelFn open_right_panel, QWidget* parent = nullptr,
                FirstFill first_fill = FirstFill::AtOnce);

    // Reads the list again; with a client id, that client's row is selected.
    void refresh(std::optional<qint64> select_client_id = std::nullopt);

    // The list; the benchmarks drive the page through it.
    QTableWidget* table = nullptr;
    // "Експорт…" and Ctrl+E: the list as shown, out to XLSX or CSV.
    ExportAction* export_action = nullptr;
    // The clients shown, a row per client and currency of its debt or balance.
    ExportTable export_table() const;

    // Opening a client in the detail panel (titled with the panel's company
    // name) and starting a new one (empty title); the panel is made after the
    // shown one was flushed.
    virtual void _open_client(qint64 client_id);
    virtual void _create_client();

    // PageKeys
    bool focus_search() override;
    bool new_record() override;
    void open_selected(QAbstractItemView* list) override;
    void delete_selected(QAbstractItemView* list) override;
    // Reads the list again in the store's order (a header sort is undone).
    void refresh_page() override;
    QList<QAbstractItemView*> key_lists() const override;

    // The header's sort of the list, or the store's order.
    HeaderSort* sorter = nullptr;

private:
    friend class TestClientsPage;
    friend class TestListExports;
    friend class TestSmallScreens;
    friend class TestMainWindow;

    Repo& repo;
    OpenPanelFn open_right_panel;

    bool _debtors_only = false;
    QTimer* _search_timer = nullptr;
    QLineEdit* search = nullptr;
    QPushButton* btn_debtors = nullptr;
    QPushButton* btn_new = nullptr;
    QLabel* footer = nullptr;
    RowTintDelegate* delegate = nullptr;

    // "green" for a debt, else "blue" for an advance, else "white".
    static QString _client_color_key(const QVariant& debt, const QVariant& balance);

    // The client id of a row (from its vertical header item), or nothing.
    std::optional<qint64> _client_id_at(int row) const;

    // A click on a cell: makes it current and opens the row's client.
    void _on_cell_clicked(int row, int column);

    // What the client detail panel reports back.
    void _on_client_updated(qint64 client_id);
    void _on_client_deleted(qint64 client_id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _on_toggle_debtors(bool on);
    ClientDetail* _make_client_panel(std::optional<qint64> client_id, QWidget* parent);
    // Shows the client's panel (read after the shown panel was flushed); null
    // when the shown panel refused to go.
    ClientDetail* _show_client(qint64 client_id);
    // Shows _shown in the table, in its order.
    void _fill_table();
    // Puts _shown in the header's order (the store's: _read).
    void _sort();
    // The client of the list's current row.
    std::optional<qint64> _current_client_id() const;
    Rows _read;  // the clients as the store listed them
    Rows _shown; // the clients of the list, in its order
    bool _fill_pending = false; // the list has not been read yet; the first show reads it
};

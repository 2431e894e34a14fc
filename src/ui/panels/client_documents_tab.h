#pragma once

#include "core/store/row.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QTableWidget;
class Repo;
#include "core/export/table_export.h"

class ActionCellDelegate;
class ExportAction;
class ViewportColumns;

// Totals of `rows` per currency, one "symbol amount" line each: the active
// currencies first in their order, then the rest by code; "—" when there is
// nothing to show. The currency of a row is the first non-blank of
// `currency_keys`, else UAH.
QString _format_currency_totals(Repo& repo, const Rows& rows, const QString& amount_key,
                                const QStringList& currency_keys);

// The "Документи" tab of the client panel: the client's invoices, acts and
// reports, every act together with the invoices it was made from; creating
// invoices and acts, the template editors, and per document open, save a
// copy, send by e-mail and delete. Holds no document data: every refresh
// reads the registry again.
class ClientDocumentsTab : public QWidget {
    Q_OBJECT
public:
    using ClientIdProvider = std::function<std::optional<qint64>()>;

    ClientDocumentsTab(Repo& repo, ClientIdProvider client_id_provider, QWidget* parent = nullptr,
                       std::function<void()> generate_report_callback = {});

    void refresh();

    // The rows shown, in table order.
    const Rows& rows() const { return rows_; }

    // The documents' table; the benchmarks count its rows.
    QTableWidget* table = nullptr;
    // "Експорт…" and Ctrl+E on the tab: the documents as listed (the search applied).
    ExportAction* export_action = nullptr;
    ExportTable export_table() const;

    static constexpr int COL_TYPE = 0;
    static constexpr int COL_NUMBER = 1;
    static constexpr int COL_DATE = 2;
    static constexpr int COL_SUM = 3;
    static constexpr int COL_FILE = 4;
    // When and to whom the document was last sent (empty: never).
    static constexpr int COL_SENT = 5;
    static constexpr int COL_ACTIONS = 6;
    static constexpr int COLUMN_COUNT = 7;

    // The tooltips of the buttons in a row's actions cell, in their order
    // (an empty text for the place of a missing delete button).
    QStringList action_tooltips(int row) const;

private:
    friend class TestClientDocuments;
    friend class TestListExports;
    friend class TestStudioDay;
    friend class TestPaintedButtons;

    void _add_invoice();
    void _add_act();
    void _add_invoice_all_unpaid();
    void _add_act_all_unpaid();
    void _generate_report();
    void _open_template_editor(const QString& doc_type);

    void _open_document(int row);
    void _save_document_copy(int row);
    void _send_document(int row);
    void _delete_document(int row);

    QPushButton* btn_invoice = nullptr;
    QPushButton* btn_act = nullptr;
    QPushButton* btn_report = nullptr;
    QPushButton* btn_invoice_template = nullptr;
    QPushButton* btn_act_template = nullptr;
    QPushButton* btn_invoice_all_unpaid = nullptr;
    QPushButton* btn_act_all_unpaid = nullptr;
    QLineEdit* search = nullptr;

    // What a click on the button with `tooltip` in that row does.
    void _run_action(int row, const QString& tooltip);

    ActionCellDelegate* delegate = nullptr;

    ViewportColumns* columns_ = nullptr;
    void _open_create_dialog(const QString& doc_type, bool select_all_unpaid, bool select_all_available);
    void _render();
    bool _file_exists_or_warn(const Row& document);

    Repo& repo_;
    ClientIdProvider client_id_provider_;
    std::function<void()> generate_report_callback_;
    Rows rows_;
};

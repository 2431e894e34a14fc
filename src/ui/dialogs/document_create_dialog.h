#pragma once

#include "core/store/row.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class Repo;

// Makes one invoice (from the client's projects on no invoice yet) or one
// act (from invoices without an act, covering their projects): the
// candidates as tick boxes with a filter and a running total per currency,
// the PDF through the client's own template, the registry entry with its
// project links. Closes accepted only after a document has been registered.
class DocumentCreateDialog : public QDialog {
    Q_OBJECT
public:
    DocumentCreateDialog(Repo& repo, qint64 client_id, const QString& doc_type, QWidget* parent = nullptr,
                         bool select_all_unpaid = false, bool select_all_available = false);

    bool invoice_mode() const { return invoice_mode_; }

    // The ticked candidates' rows, in list order.
    Rows chosen_rows() const;
    // Act mode: the project links of the chosen invoices, each project once.
    Rows combined_links() const;
    // The id of the document registered by the last successful generation.
    qint64 created_document_id() const { return created_document_id_; }

    // The projects' or invoices' list and "Сформувати"; the benchmarks tick
    // and press them.
    QListWidget* list = nullptr;
    QPushButton* generate_button = nullptr;

private:
    friend class TestClientDocuments;

    // Rebuilds the list from the filter box's text.
    void _build_list();
    void _on_select_all(bool checked);
    void _update_summary();
    void _generate();

    qint64 client_id;
    QString doc_type;
    bool select_all_unpaid;
    bool select_all_available;
    Rows _project_rows;
    Rows _invoice_rows;

    QLabel* info_label = nullptr;
    QComboBox* filter_box = nullptr;
    QCheckBox* select_all_box = nullptr;
    QLabel* hint_label = nullptr;
    QLabel* preview_caption = nullptr;
    QListWidget* preview_list = nullptr;
    QLabel* sum_label = nullptr;
    QPushButton* cancel_button = nullptr;

    QString _entry_text(const Row& row) const;
    QString _key_text(const Row& row) const;
    bool _available(const Row& row) const;
    void _generate_invoice();
    void _generate_act();
    // Registers the written PDF; a PDF whose registration failed is removed.
    void _register(const QString& file_path, const std::function<qint64()>& create);

    Repo& repo_;
    bool invoice_mode_ = true;
    bool building_ = false;
    bool initial_ticks_done_ = false;
    qint64 created_document_id_ = 0;
};

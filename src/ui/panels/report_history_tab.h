#pragma once

#include "core/store/repository.h"
#include "core/store/row.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class ActionCellDelegate;
class QTableWidget;

// The list of an owner's registered reports with the actions open, save a
// copy, send by e-mail and delete, and the button that makes a new report.
class ReportHistoryTab : public QWidget {
    Q_OBJECT
public:
    using IdProvider = std::function<std::optional<qint64>()>;
    using GenerateCallback = std::function<void()>;

    // `owner_type` is "actor".
    ReportHistoryTab(Repo& repo, const QString& owner_type, IdProvider id_provider, QWidget* parent = nullptr,
                     GenerateCallback generate_callback = nullptr);

    // Reads the owner's reports again (empty without an owner id).
    void refresh();

    // "2025-01-01 — 2025-01-31 | Усі неоплачені", "—" without any part.
    static QString _period_label(const Row& report);

    // The actions of a row, left to right, as the painted buttons order them.
    enum Action { ACTION_OPEN, ACTION_SAVE, ACTION_EMAIL, ACTION_DELETE };
    static constexpr int SENT_COLUMN = 2;
    static constexpr int ACTIONS_COLUMN = 3;
    static constexpr int COLUMN_COUNT = 4;

private:
    friend class TestReportHistoryTab;
    friend class TestVoiceActorDetail;
    friend class TestStudioDay;

    Repo& repo;
    QString owner_type;
    IdProvider id_provider;
    GenerateCallback generate_callback;

    QPushButton* btn_generate = nullptr;
    QTableWidget* table = nullptr;
    ActionCellDelegate* delegate = nullptr;

    void _open_report(const QString& file_path);
    void _save_report(const QString& file_path);
    void _email_report(const Row& report);
    void _delete_report(qint64 document_id, const QString& file_path);

    bool _file_present(const QString& file_path);
    void _run_action(int row, int action);

    Rows reports_;
    class ViewportColumns* columns_ = nullptr;
};

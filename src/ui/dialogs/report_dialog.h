#pragma once

#include "core/store/repository.h"
#include "core/store/row.h"

#include <QDate>
#include <QDialog>
#include <QString>

#include "core/export/table_export.h"

class ExportAction;
class QCheckBox;
class QDateEdit;
class QPushButton;

// The registered currency and total of a report: the unpaid rows summed per
// currency as stored, in whole hundredths; one currency gives its code and
// sum, anything else "MULTI" and the plain sum of all sums (0 without unpaid
// rows).
struct ReportTotal {
    QString currency;
    double total = 0;
};

// Asks for the period and the filters of a client or voice-actor report,
// picks the rows, writes the PDF, registers it and opens it. Accepted once a
// report is made; on an empty choice or an error it stays open.
class ReportDialog : public QDialog {
    Q_OBJECT
public:
    // `entity_type` is "client" or "actor".
    ReportDialog(Repo& repo, const QString& entity_type, qint64 entity_id, QWidget* parent = nullptr);

    // The period; the benchmarks widen it before they press "Згенерувати".
    QDateEdit* date_from = nullptr;
    QDateEdit* date_to = nullptr;

    // The registry row and file of the last report made (0 / empty before).
    qint64 created_document_id = 0;
    QString created_file_path;

    // "Згенерувати": builds, registers and opens the report.
    void _generate();
    // "Експорт…" and Ctrl+E: the rows the report would hold for the period
    // and filters chosen, out to XLSX or CSV.
    ExportAction* export_action = nullptr;
    ExportTable export_table();

private:
    friend class TestReportDialog;
    friend class TestListExports;
    friend class TestSmallScreens;
    friend class TestClientDetail;
    friend class TestVoiceActorDetail;

    Repo& repo;
    QString entity_type;
    qint64 entity_id = 0;

    QCheckBox* chk_unpaid = nullptr;
    QCheckBox* chk_free = nullptr; // hidden for clients
    QPushButton* btn_generate = nullptr;
    QPushButton* btn_cancel = nullptr;

    // Row choice: dates compared as "yyyy-MM-dd" texts, both ends included.
    static Rows _choose_client_rows(const Rows& rows, const QString& start, const QString& end, bool unpaid_only);
    static Rows _choose_actor_rows(const Rows& rows, const QString& start, const QString& end, bool unpaid_only,
                                   bool free_only);
    static ReportTotal _report_total(const Rows& rows, const QString& amount_key, const QString& paid_key);

    void _generate_client(const QString& start, const QString& end, bool unpaid_only);
    void _generate_actor(const QString& start, const QString& end, bool unpaid_only, bool free_only);
    // The actor's chosen engagements completed for the report (project
    // number, currency, the fee as the amount).
    Rows _actor_report_rows(const QString& start, const QString& end, bool unpaid_only, bool free_only);
    // Registers the written file; on failure the file is removed and the error rethrown.
    void _register(const NewDocument& document);
    void _show_error(const std::exception& e);
};

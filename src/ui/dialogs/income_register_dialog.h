#pragma once

// "Книга обліку доходів": the client payments of a month, a quarter or a
// year in hryvnias, the official rate typed in a foreign payment's row (kept
// at once) or imported from a National Bank rate file, a warning for the
// payments still without a rate, the totals per month and for the period,
// and the register out as PDF (the report writer) or XLSX.

#include "core/store/income_register.h"

#include <QDialog>

#include <functional>

class QAbstractTableModel;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class QTableWidget;
class Repo;

class IncomeRegisterDialog : public QDialog {
    Q_OBJECT
public:
    explicit IncomeRegisterDialog(Repo& repo, QWidget* parent = nullptr);

    enum class PeriodKind { Month = 0, Quarter = 1, Year = 2 };
    // Chooses the period (`part`: the month 1..12 or the quarter 1..4) and reads it.
    void choose_period(PeriodKind kind, int year, int part = 1);
    IncomePeriod period() const;
    // Reads the register of the chosen period again and shows it.
    void reload();
    const IncomeRegister& income() const { return income_; }

    // The buttons' work, callable without a click.
    void _import_rates();
    void _save_pdf();
    void _save_xlsx();
    // The rate typed in row `row` ("41,1234", "41.1234"; empty clears it).
    // False, with the reason told, when it is not a rate.
    bool _type_rate(int row, const QString& text);

private:
    friend class TestIncomeRegisterDialog;

    Repo& repo_;
    IncomeRegister income_;

    QComboBox* kind_combo = nullptr;
    QSpinBox* year_spin = nullptr;
    QComboBox* part_combo = nullptr;
    QLabel* warning_label = nullptr;
    QTableView* table = nullptr;
    QAbstractTableModel* model = nullptr;
    QTableWidget* months_table = nullptr;
    QLabel* total_label = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* pdf_button = nullptr;
    QPushButton* xlsx_button = nullptr;
    QPushButton* close_button = nullptr;
    bool choosing_ = false;

    void _fill_parts();
    void _show();
    QString _file_stem() const;
    // Asks where (FileChooser), writes through `write(path, studio title)`
    // and says where it went or why not.
    void _save_as(const QString& format, const QString& filter,
                  const std::function<void(const QString& path, const QString& studio)>& write);
};

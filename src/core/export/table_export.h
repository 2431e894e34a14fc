#pragma once
// A list as it is shown, out to XLSX (libxlsxwriter) or CSV (UTF-8 with BOM, ";").
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>

struct ExportColumn {
    enum class Kind { Text, Integer, Money, Decimal, Date };
    QString title;
    Kind kind = Kind::Text;
    // Money only: the currency of every cell of this column (e.g. "UAH"); when
    // empty, each row's currency is the text in the table's currency_column.
    QString currency = {};
    int decimals = 2; // Decimal only (a rate: 4)
};

// One cell per column: QString (Text), qint64 (Integer), qint64 whole
// hundredths (Money), double (Decimal), QDate (Date). A null QVariant is an
// empty cell.
using ExportRow = QVector<QVariant>;

struct ExportTable {
    QString name;                   // sheet name, and the default file name
    QVector<ExportColumn> columns;
    QVector<ExportRow> rows;
    int currency_column = -1;       // the column holding each row's currency code
    bool totals_per_currency = true; // rows of totals per currency under the list (Money columns)
};

struct ExportProperties {
    QString title;       // the studio's title (XLSX document properties)
    QDateTime exported;  // the export time (XLSX properties)
};

// Both write under a temporary name in the target's folder and rename into
// place; on any failure nothing is left and a KelvoError with a Ukrainian
// message is thrown (a locked or unwritable target says so).
void write_xlsx(const ExportTable& table, const QString& path, const ExportProperties& properties);
void write_csv(const ExportTable& table, const QString& path);

#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVector>

// A spreadsheet read back by tests/support/read_table.py (openpyxl for XLSX,
// Python's csv module for CSV): what another program opening the file sees.
struct ReadCell {
    QString type;      // "empty", "text", "number", "date" (XLSX); "text" (CSV)
    QVariant value;    // QString, double or QDate
    QString format;    // the number format (XLSX)
    bool bold = false; // (XLSX)
};

struct ReadTable {
    QString error;                    // empty when the file was read
    QJsonObject meta;                 // sheets, freeze, title, created, widths, bom
    QVector<QVector<ReadCell>> rows;  // every row of the sheet or file, the header first

    bool ok() const { return error.isEmpty(); }
    // The cell's text ("" for an empty or missing cell).
    QString text(int row, int column) const;
    const ReadCell& cell(int row, int column) const;
};

ReadTable read_table(const QString& path);

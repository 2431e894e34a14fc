/*
 * Turns a spreadsheet on disk into a ReadTable by running a Python script and parsing the JSON it
 * prints. read_table gives up at the first stage that fails and leaves an error text; otherwise it
 * converts the rows to typed cells and keeps the rest of the JSON as metadata. The accessors check
 * their bounds, so a caller can ask for a cell outside the table and get an empty one.
 */
#include "table_reader.h"

#include "smtp_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

QString ReadTable::text(int row, int column) const
{
    if (row < 0 || row >= rows.size() || column < 0 || column >= rows.at(row).size())
        return {};
    return rows.at(row).at(column).value.toString();
}

const ReadCell& ReadTable::cell(int row, int column) const
{
    static const ReadCell empty{QStringLiteral("empty"), {}, {}, false};
    if (row < 0 || row >= rows.size() || column < 0 || column >= rows.at(row).size())
        return empty;
    return rows.at(row).at(column);
}

ReadTable read_table(const QString& path)
{
    ReadTable table;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QDir(test_support_dir()).filePath(QStringLiteral("read_table.py")), path});
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        table.error = QStringLiteral("read_table.py failed: ") + QString::fromUtf8(python.readAllStandardError());
        return table;
    }
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(python.readAllStandardOutput(), &parse_error);
    if (!doc.isObject()) {
        table.error = QStringLiteral("read_table.py gave no JSON: ") + parse_error.errorString();
        return table;
    }
    table.meta = doc.object();
    // CSV rows arrive as arrays of plain strings, other rows as arrays of objects with a type.
    const bool csv = table.meta.value(QStringLiteral("kind")).toString() == QStringLiteral("csv");
    for (const QJsonValue& row_value : table.meta.value(QStringLiteral("rows")).toArray()) {
        QVector<ReadCell> row;
        for (const QJsonValue& cell_value : row_value.toArray()) {
            ReadCell cell;
            if (csv) {
                cell.type = QStringLiteral("text");
                cell.value = cell_value.toString();
            } else {
                const QJsonObject o = cell_value.toObject();
                cell.type = o.value(QStringLiteral("type")).toString();
                cell.format = o.value(QStringLiteral("format")).toString();
                cell.bold = o.value(QStringLiteral("bold")).toBool();
                // A type outside these three leaves the value an invalid QVariant, which text()
                // reads as "".
                if (cell.type == QStringLiteral("number"))
                    cell.value = o.value(QStringLiteral("value")).toDouble();
                else if (cell.type == QStringLiteral("date"))
                    cell.value = QDate::fromString(o.value(QStringLiteral("value")).toString(), Qt::ISODate);
                else if (cell.type == QStringLiteral("text"))
                    cell.value = o.value(QStringLiteral("value")).toString();
            }
            row.append(cell);
        }
        table.rows.append(row);
    }
    table.meta.remove(QStringLiteral("rows"));
    return table;
}

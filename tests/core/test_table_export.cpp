// The table writer: what XLSX and CSV files hold, read back by openpyxl and
// Python's csv module, and what is left on disk when a write cannot be done.
#include "core/errors.h"
#include "core/export/table_export.h"
#include "support/table_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

#include <unistd.h>

namespace {

using Kind = ExportColumn::Kind;

// Amounts travel as a whole number of cents in a qint64, so 150000 stands for 1500.00 and the sums
// in these tests stay exact.
QVariant money(qint64 cents) { return QVariant::fromValue<qint64>(cents); }

// Payments in two currencies, Cyrillic text, a separator and a quote in a
// text, an empty cell, a negative amount and a rate with four places.
ExportTable sample_table()
{
    // Both currencies get more than one amount, so a total has something to add: the amount column
    // gives 150000 - 1999 = 148001 cents in UAH and 4250 + 1 = 4251 in USD. The tests below build
    // their expectations on these rows and on the column positions, so a change here must be
    // carried through to them.
    ExportTable table;
    table.name = QStringLiteral("Платежі");
    table.columns = {
        {QStringLiteral("Дата"), Kind::Date},
        {QStringLiteral("Клієнт"), Kind::Text},
        {QStringLiteral("№"), Kind::Integer},
        {QStringLiteral("Сума"), Kind::Money},
        {QStringLiteral("Валюта"), Kind::Text},
        {QStringLiteral("Курс"), Kind::Decimal, {}, 4},
        {QStringLiteral("Ціна, UAH"), Kind::Money, QStringLiteral("UAH")},
    };
    // Index 4 is the column of currency codes. A money column without a currency of its own, such
    // as column 3, takes the code of each row from there.
    table.currency_column = 4;
    table.rows = {
        {QDate(2025, 1, 31), QStringLiteral("ТОВ «Голос»; студія"), qint64(7), money(150000), QStringLiteral("UAH"),
         QVariant(), money(1000)},
        {QDate(2024, 12, 1), QStringLiteral("Ґанна \"Є\" Їжак"), qint64(12), money(4250), QStringLiteral("USD"),
         41.1234, money(250)},
        {QDate(2025, 2, 28), QStringLiteral("Ярослав"), qint64(3), money(-1999), QStringLiteral("UAH"), QVariant(),
         QVariant()},
        {QVariant(), QStringLiteral("Без дати"), QVariant(), money(1), QStringLiteral("USD"), 39.5, money(5)},
    };
    return table;
}

// The sums per currency worked out here from the rows: {code: cents}.
std::map<QString, qint64> sums_of(const ExportTable& table, int column)
{
    // A currency gets an entry only when a row has an amount for it. Callers look codes up with
    // at(), which throws on an unknown code, so a total for a currency the rows do not have cannot
    // pass unnoticed.
    std::map<QString, qint64> sums;
    for (const ExportRow& row : table.rows) {
        // An empty cell is no amount: it must not create a zero entry for its currency.
        if (row.at(column).isNull())
            continue;
        // The column's own currency wins over the row's. Column 6 is priced in UAH, so its 1000 +
        // 250 + 5 = 1255 cents all go under UAH, although two of those rows are in USD.
        const QString code = table.columns.at(column).currency.isEmpty() ? row.at(table.currency_column).toString()
                                                                          : table.columns.at(column).currency;
        sums[code] += row.at(column).toLongLong();
    }
    return sums;
}

QStringList entries(const QString& dir)
{
    // Hidden entries are listed too, or a forgotten temporary file whose name starts with a dot
    // would be missed. Sorting by name lets the lists be compared directly.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each test writes into its own temporary folder and reads the file back with read_table(), so the
// tests share no state and can run in any order. What is expected comes from the table that was
// written or from literals, not from the writer.
class TestTableExport : public QObject {
    Q_OBJECT

private slots:
    void xlsx_cells_are_typed();
    void xlsx_totals_per_currency();
    void xlsx_properties_and_sheet();
    void csv_rows_as_text();
    void csv_guards_formulas();
    void replaces_an_existing_file();
    // Qt Test pairs this slot with the one of the same name without _data and runs that one once
    // for each row added here.
    void refuses_what_cannot_be_written_data();
    void refuses_what_cannot_be_written();
    void sheet_names_excel_accepts_data();
    void sheet_names_excel_accepts();
};

void TestTableExport::xlsx_cells_are_typed()
{
    QTemporaryDir dir;
    const ExportTable table = sample_table();
    const QString path = dir.filePath(QStringLiteral("Платежі.xlsx"));
    write_xlsx(table, path, {QStringLiteral("Студія"), QDateTime::currentDateTime()});
    const ReadTable read = read_table(path);
    QVERIFY2(read.ok(), qPrintable(read.error));

    // The header: bold, the columns' titles.
    for (int c = 0; c < table.columns.size(); ++c) {
        // Row 0 of what was read is the header, so row r of the table is looked up at r + 1 below.
        QCOMPARE(read.text(0, c), table.columns.at(c).title);
        QVERIFY(read.cell(0, c).bold);
    }
    for (int r = 0; r < table.rows.size(); ++r) {
        const ExportRow& row = table.rows.at(r);
        for (int c = 0; c < table.columns.size(); ++c) {
            const ReadCell& cell = read.cell(r + 1, c);
            const QVariant& want = row.at(c);
            const QString where = QStringLiteral("row %1 column %2").arg(r + 1).arg(c);
            // Emptiness is settled before the kind: a missing date, number or amount must give an
            // empty cell, not a zero or an empty text.
            if (want.isNull()) {
                QVERIFY2(cell.type == QStringLiteral("empty"), qPrintable(where));
                continue;
            }
            QVERIFY2(!cell.bold, qPrintable(where));
            switch (table.columns.at(c).kind) {
            case Kind::Text:
                QCOMPARE(cell.type, QStringLiteral("text"));
                QCOMPARE(cell.value.toString(), want.toString());
                break;
            case Kind::Integer:
                QCOMPARE(cell.type, QStringLiteral("number"));
                QCOMPARE(cell.value.toDouble(), double(want.toLongLong()));
                break;
            case Kind::Money:
                QCOMPARE(cell.type, QStringLiteral("number"));
                QCOMPARE(cell.format, QStringLiteral("0.00"));
                // The cell holds units, not cents, and most fractions such as -19.99 have no exact
                // double. Rounding after the multiplication brings it back to exactly -1999.
                QCOMPARE(qRound64(cell.value.toDouble() * 100), want.toLongLong());
                break;
            case Kind::Decimal:
                QCOMPARE(cell.type, QStringLiteral("number"));
                // The four places come from the column's definition in sample_table(), not from
                // the value: 39.5 must get the same format as 41.1234.
                QCOMPARE(cell.format, QStringLiteral("0.0000"));
                QCOMPARE(cell.value.toDouble(), want.toDouble());
                break;
            case Kind::Date:
                // The type is checked first, so a date written as text fails here and the message
                // shows what type it was read as.
                QVERIFY2(cell.type == QStringLiteral("date"), qPrintable(where + QStringLiteral(": ") + cell.type));
                QCOMPARE(cell.value.toDate(), want.toDate());
                QCOMPARE(cell.format, QStringLiteral("dd.mm.yyyy"));
                break;
            }
        }
    }

    // Every column is at least as wide as its longest text.
    const QJsonObject widths = read.meta.value(QStringLiteral("widths")).toObject();
    // The first row has the longest client text, 19 characters, so it alone decides the least
    // width of column B.
    const int client_chars = int(table.rows.at(0).at(1).toString().size());
    QVERIFY2(widths.value(QStringLiteral("B")).toDouble() >= client_chars,
             qPrintable(QString::number(widths.value(QStringLiteral("B")).toDouble())));
    // A date shown as dd.mm.yyyy takes 10 characters.
    QVERIFY(widths.value(QStringLiteral("A")).toDouble() >= 10);
}

void TestTableExport::xlsx_totals_per_currency()
{
    QTemporaryDir dir;
    const ExportTable table = sample_table();
    const QString path = dir.filePath(QStringLiteral("t.xlsx"));
    write_xlsx(table, path, {});
    const ReadTable read = read_table(path);
    QVERIFY2(read.ok(), qPrintable(read.error));

    // Under the list: an empty row, then one bold row per currency.
    const int first_total = int(table.rows.size()) + 2;
    QCOMPARE(read.text(first_total - 1, 0), QString());
    const auto amounts = sums_of(table, 3);
    // This map has UAH only, so the loop below may ask it for that code and no other.
    const auto prices = sums_of(table, 6);
    // Six rows and two currencies make exactly 8, so an extra row after the totals fails as well
    // as a missing one.
    QCOMPARE(read.rows.size(), qsizetype(first_total + amounts.size()));
    QSet<QString> seen;
    for (int r = first_total; r < read.rows.size(); ++r) {
        const QString label = read.text(r, 0);
        QVERIFY2(label.startsWith(QStringLiteral("Разом, ")), qPrintable(label));
        // The label's prefix is 7 characters long with its comma and space; what follows is the
        // currency code.
        const QString code = label.mid(7);
        // The codes are gathered in a set, so the order of the totals is left open. As there are
        // exactly two total rows, finding both codes at the end also rules out a currency listed
        // twice.
        seen.insert(code);
        QCOMPARE(read.text(r, 4), code);
        QVERIFY(read.cell(r, 0).bold);
        QCOMPARE(read.cell(r, 3).type, QStringLiteral("number"));
        QCOMPARE(read.cell(r, 3).format, QStringLiteral("0.00"));
        // The expected cents are 148001 for UAH and 4251 for USD.
        QCOMPARE(qRound64(read.cell(r, 3).value.toDouble() * 100), amounts.at(code));
        // The column priced in hryvnias adds up only under the hryvnias.
        if (code == QStringLiteral("UAH"))
            QCOMPARE(qRound64(read.cell(r, 6).value.toDouble() * 100), prices.at(code));
        else
            QCOMPARE(read.cell(r, 6).type, QStringLiteral("empty"));
    }
    QCOMPARE(seen, (QSet<QString>{QStringLiteral("UAH"), QStringLiteral("USD")}));

    // No totals when the table asks for none.
    ExportTable plain = table;
    plain.totals_per_currency = false;
    write_xlsx(plain, path, {});
    // The header and the four data rows make 5: the empty row goes together with the totals. The
    // same path is written again, so this also reads a replaced file.
    QCOMPARE(read_table(path).rows.size(), qsizetype(table.rows.size() + 1));
}

void TestTableExport::xlsx_properties_and_sheet()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.xlsx"));
    // A fixed moment in UTC keeps the expected text independent of the clock and the time zone of
    // the machine.
    const QDateTime when(QDate(2026, 3, 4), QTime(10, 20, 30), Qt::UTC);
    write_xlsx(sample_table(), path, {QStringLiteral("Студія «Кельво»"), when});
    const ReadTable read = read_table(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.meta.value(QStringLiteral("title")).toString(), QStringLiteral("Студія «Кельво»"));
    // Only the start is compared, which leaves open how the reader writes the zone after the
    // seconds.
    QVERIFY2(read.meta.value(QStringLiteral("created")).toString().startsWith(QStringLiteral("2026-03-04T10:20:30")),
             qPrintable(read.meta.value(QStringLiteral("created")).toString()));
    // Freezing at A2 keeps the first row, the header, in view while the list scrolls.
    QCOMPARE(read.meta.value(QStringLiteral("freeze")).toString(), QStringLiteral("A2"));
    // The sheet is named after the table, while the title above comes from the properties passed
    // to write_xlsx(); the two must not be mixed up.
    QCOMPARE(read.meta.value(QStringLiteral("sheets")).toArray().first().toString(), QStringLiteral("Платежі"));
    // Only the file itself is left in the folder.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("p.xlsx")});
}

void TestTableExport::csv_rows_as_text()
{
    QTemporaryDir dir;
    const ExportTable table = sample_table();
    const QString path = dir.filePath(QStringLiteral("Платежі.csv"));
    write_csv(table, path);
    // The raw bytes are taken as well, because the parsed table no longer shows the order of the
    // byte order mark, the first title and the semicolon.
    const QByteArray bytes = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF" "Дата;Клієнт;"));
    const ReadTable read = read_table(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QVERIFY(read.meta.value(QStringLiteral("bom")).toBool());

    const QStringList header = [&] {
        QStringList titles;
        for (const ExportColumn& c : table.columns)
            titles << c.title;
        return titles;
    }();
    for (int c = 0; c < header.size(); ++c)
        QCOMPARE(read.text(0, c), header.at(c));
    // Every cell as the user reads it: the separator and the quote inside a
    // text survive, money has two places, dates are day.month.year.
    const QList<QStringList> want = {
        {"31.01.2025", "ТОВ «Голос»; студія", "7", "1500.00", "UAH", "", "10.00"},
        {"01.12.2024", "Ґанна \"Є\" Їжак", "12", "42.50", "USD", "41.1234", "2.50"},
        {"28.02.2025", "Ярослав", "3", "-19.99", "UAH", "", ""},
        {"", "Без дати", "", "0.01", "USD", "39.5000", "0.05"},
    };
    for (int r = 0; r < want.size(); ++r) {
        // An empty cell still takes its field, even at the end of a line: the third row ends in
        // two empty ones and must have all 7 fields.
        QCOMPARE(read.rows.at(r + 1).size(), qsizetype(header.size()));
        for (int c = 0; c < header.size(); ++c)
            QCOMPARE(read.text(r + 1, c), want.at(r).at(c));
    }
    // The totals, as in the XLSX: an empty line, then a line per currency.
    const int first_total = int(want.size()) + 2;
    // Python's csv module gives a blank line as a row without fields, so a line of bare separators
    // would fail here.
    QCOMPARE(read.rows.at(first_total - 1).size(), qsizetype(0));
    const auto amounts = sums_of(table, 3);
    QCOMPARE(read.rows.size(), qsizetype(first_total + amounts.size()));
    for (int r = first_total; r < read.rows.size(); ++r) {
        const QString code = read.text(r, 4);
        QCOMPARE(read.text(r, 0), QStringLiteral("Разом, ") + code);
        const qint64 c = amounts.at(code);
        // Whole units and cents are split with integer arithmetic and the cents padded to two
        // digits: 148001 gives 1480 and 01. This works for sums of zero or more only; a negative
        // one would put a second minus before the cents.
        QCOMPARE(read.text(r, 3), QStringLiteral("%1.%2").arg(c / 100).arg(c % 100, 2, 10, QLatin1Char('0')));
    }
}

void TestTableExport::csv_guards_formulas()
{
    // A text that a spreadsheet would run as a formula goes out as plain text.
    QTemporaryDir dir;
    ExportTable table;
    table.name = QStringLiteral("x");
    // The amount column names its own currency, so this table needs no currency column.
    table.columns = {{QStringLiteral("Назва"), Kind::Text}, {QStringLiteral("Сума"), Kind::Money, QStringLiteral("UAH")}};
    // The four texts begin with =, @, + and -, one for each opening character tested; the last row
    // is the ordinary text that must come through unchanged.
    table.rows = {{QStringLiteral("=HYPERLINK(\"http://x\")"), money(-500)},
                  {QStringLiteral("@SUM(A1)"), money(100)},
                  {QStringLiteral("+1"), money(0)},
                  {QStringLiteral("-2"), money(0)},
                  {QStringLiteral("звичайна"), money(0)}};
    const QString path = dir.filePath(QStringLiteral("x.csv"));
    write_csv(table, path);
    const ReadTable read = read_table(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.text(1, 0), QStringLiteral("'=HYPERLINK(\"http://x\")"));
    QCOMPARE(read.text(2, 0), QStringLiteral("'@SUM(A1)"));
    QCOMPARE(read.text(3, 0), QStringLiteral("'+1"));
    // The guard goes by the column's kind, not by how the text looks: "-2" in a text column gets
    // the apostrophe, while the amount of -500 cents in the first row does not.
    QCOMPARE(read.text(4, 0), QStringLiteral("'-2"));
    QCOMPARE(read.text(5, 0), QStringLiteral("звичайна"));
    // Amounts are numbers, not texts: a negative one keeps its sign.
    QCOMPARE(read.text(1, 1), QStringLiteral("-5.00"));
    // In the XLSX the same texts are text cells as typed.
    const QString xlsx = dir.filePath(QStringLiteral("x.xlsx"));
    write_xlsx(table, xlsx, {});
    const ReadTable sheet = read_table(xlsx);
    // A cell in an XLSX carries its type, so the text needs no apostrophe and must not get one.
    QCOMPARE(sheet.cell(1, 0).type, QStringLiteral("text"));
    QCOMPARE(sheet.text(1, 0), table.rows.at(0).at(0).toString());
}

void TestTableExport::replaces_an_existing_file()
{
    QTemporaryDir dir;
    for (const QString name : {QStringLiteral("a.xlsx"), QStringLiteral("a.csv")}) {
        const QString path = dir.filePath(name);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
        old.close();
        if (name.endsWith(QStringLiteral(".csv")))
            write_csv(sample_table(), path);
        else
            write_xlsx(sample_table(), path, {});
        const ReadTable read = read_table(path);
        QVERIFY2(read.ok(), qPrintable(read.error));
        // The 4 added to the data rows are the header, the empty row and the two totals.
        QCOMPARE(read.rows.size(), qsizetype(sample_table().rows.size() + 4));
    }
    QCOMPARE(entries(dir.path()), (QStringList{QStringLiteral("a.csv"), QStringLiteral("a.xlsx")}));
}

void TestTableExport::refuses_what_cannot_be_written_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("said");
    // Each obstacle is tried with both formats, as the two writers must refuse alike. The first
    // value picks the setup in the test by its exact spelling, and the last is a part of the
    // message the user must see.
    for (const QString format : {QStringLiteral("xlsx"), QStringLiteral("csv")}) {
        QTest::addRow("directory %s", qPrintable(format)) << "directory" << format << "це тека";
        QTest::addRow("read-only file %s", qPrintable(format)) << "locked" << format << "заблоковано";
        QTest::addRow("open in LibreOffice %s", qPrintable(format)) << "libreoffice-lock" << format << "заблоковано";
        QTest::addRow("open in Excel %s", qPrintable(format)) << "excel-lock" << format << "заблоковано";
        QTest::addRow("read-only folder %s", qPrintable(format)) << "readonly-folder" << format << "Не вдалося записати файл";
        QTest::addRow("system folder %s", qPrintable(format)) << "proc" << format << "Не вдалося записати файл";
        QTest::addRow("missing folder %s", qPrintable(format)) << "missing-folder" << format << "немає";
    }
}

void TestTableExport::refuses_what_cannot_be_written()
{
    QFETCH(QString, target);
    QFETCH(QString, format);
    QFETCH(QString, said);
    QTemporaryDir dir;
    // The target sits in a folder inside the temporary one, so its permissions can be taken away
    // without touching the outer folder.
    const QString folder = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    QString path = QDir(folder).filePath(QStringLiteral("Проєкти.") + format);
    const QByteArray old_contents = "the user's file";
    if (target == QStringLiteral("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (target == QStringLiteral("locked")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old_contents);
        f.close();
        // On Unix a read-only file can still be replaced by a rename when its folder is writable,
        // so a writer that works that way has to look at the file's own permissions.
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (target.endsWith(QStringLiteral("-lock"))) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old_contents);
        f.close();
        // The markers for a target in xlsx are .~lock.Проєкти.xlsx# and ~$Проєкти.xlsx. They are
        // left empty, so their names alone must be enough for the refusal.
        const QString lock = target == QStringLiteral("libreoffice-lock")
                                 ? QStringLiteral(".~lock.Проєкти.") + format + QLatin1Char('#')
                                 : QStringLiteral("~$Проєкти.") + format;
        QFile marker(QDir(folder).filePath(lock));
        QVERIFY(marker.open(QIODevice::WriteOnly));
    } else if (target == QStringLiteral("readonly-folder")) {
        // Permission bits do not stop root, so the write would succeed and the row would fail for
        // no fault of the writer.
        if (::geteuid() == 0)
            QSKIP("root writes into any folder (the system folder row covers it)");
        // The folder can still be listed and entered, but no file can be created in it.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else if (target == QStringLiteral("proc")) {
        // The kernel lets nobody create files here, root included, so this row tests a failed
        // write under any user.
        path = QStringLiteral("/proc/Проєкти.") + format;
    } else if (target == QStringLiteral("missing-folder")) {
        path = QDir(folder).filePath(QStringLiteral("немає/Проєкти.") + format);
    }
    // The snapshot is taken after the setup, so it includes the user's file and the lock marker
    // but nothing the writer may add.
    const QStringList before = entries(folder);

    // It stays empty when nothing is thrown, so a write that wrongly succeeds fails the check of
    // the message below.
    QString message;
    try {
        if (format == QStringLiteral("csv"))
            write_csv(sample_table(), path);
        else
            write_xlsx(sample_table(), path, {QStringLiteral("Студія"), QDateTime::currentDateTime()});
    } catch (const KelvoError& e) {
        message = e.text();
    }
    // The permissions come back before the first check: a failed check leaves the function at
    // once, and the temporary folder could not then clear out anything left in a read-only one.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(message.contains(said), qPrintable(message));
    // The message has to name the file as well as the reason, so the user knows which one was
    // refused.
    QVERIFY2(message.contains(QStringLiteral("Проєкти.") + format), qPrintable(message));
    // Nothing new in the folder, no temporary file, the old file as it was.
    QCOMPARE(entries(folder), before);
    if (target == QStringLiteral("locked") || target.endsWith(QStringLiteral("-lock"))) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old_contents);
    }
    // The directory must still be there with nothing written inside it.
    if (target == QStringLiteral("directory"))
        QVERIFY(QFileInfo(path).isDir() && entries(path).isEmpty());
}

void TestTableExport::sheet_names_excel_accepts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("plain") << "Клієнти" << "Клієнти";
    // Each forbidden character turns into a space: the colon, the blank after it and the bracket
    // give the three in the middle, the slash gives one, and those left by ]?* at the end are
    // trimmed.
    QTest::newRow("forbidden characters") << "Борги: [2025/26]?*" << "Борги   2025 26";
    // Excel allows at most 31 characters in a sheet name, so 40 letters are cut to the first 31.
    QTest::newRow("too long") << QString(40, QChar(0x0416)) << QString(31, QChar(0x0416));
    QTest::newRow("quotes at the ends") << "'Звіт'" << "Звіт";
    QTest::newRow("empty") << "" << "Аркуш1";
}

void TestTableExport::sheet_names_excel_accepts()
{
    QFETCH(QString, name);
    QFETCH(QString, sheet);
    QTemporaryDir dir;
    ExportTable table = sample_table();
    // Only the name differs from the sample, so a failure points to how the sheet's name is made.
    table.name = name;
    const QString path = dir.filePath(QStringLiteral("s.xlsx"));
    write_xlsx(table, path, {});
    const ReadTable read = read_table(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.meta.value(QStringLiteral("sheets")).toArray().first().toString(), sheet);
}

// The tests need no window system, so this main() creates a plain QCoreApplication. The class is
// declared in this source file, which is why moc's output has to be included after it.
QTEST_GUILESS_MAIN(TestTableExport)
#include "test_table_export.moc"

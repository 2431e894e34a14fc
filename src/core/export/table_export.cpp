#include "core/export/table_export.h"

#include "core/errors.h"
#include "core/money/cents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

namespace {

using Kind = ExportColumn::Kind;

// Excel's limits: a sheet name of 31 characters without []:*?/\, a text cell
// of 32 767 characters, 1 048 576 rows.
constexpr int SHEET_NAME_MAX = 31;
constexpr int CELL_TEXT_MAX = 32767;
constexpr qint64 SHEET_ROWS_MAX = 1048576;

// ---- checks before anything is written ------------------------------------

// Refuses a target that cannot take the file, before a byte is written: a
// folder in its place, a read-only (locked) file, a missing folder.
void check_target(const QString& path)
{
    const QFileInfo info(path);
    if (path.trimmed().isEmpty())
        throw KelvoError(QStringLiteral("Не вказано, куди зберегти файл."), ErrorKind::Refused);
    if (info.isDir())
        throw KelvoError(
            QStringLiteral("Не вдалося зберегти файл: %1 — це тека, а не файл. Виберіть інше ім'я файлу.").arg(path),
            ErrorKind::Refused);
    // A file marked read-only for everybody counts as locked even for a user
    // the system would let write it.
    const auto write_bits = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (info.exists() && (!info.isWritable() || (info.permissions() & write_bits) == 0))
        throw KelvoError(QStringLiteral("Не вдалося зберегти файл %1: його заблоковано або відкрито лише для "
                                        "читання. Закрийте його в іншій програмі або виберіть інше ім'я.")
                             .arg(path));
    const QDir dir = info.absoluteDir();
    // A spreadsheet program that has the file open marks it with a lock file
    // beside it (LibreOffice ".~lock.<name>#", Excel "~$<name>"); replacing
    // the file under it would lose the export when it saves.
    if (info.exists() && (QFileInfo::exists(dir.filePath(QStringLiteral(".~lock.") + info.fileName() + QLatin1Char('#'))) ||
                          QFileInfo::exists(dir.filePath(QStringLiteral("~$") + info.fileName()))))
        throw KelvoError(QStringLiteral("Не вдалося зберегти файл %1: його заблоковано, він відкритий в іншій "
                                        "програмі. Закрийте його там або виберіть інше ім'я.")
                             .arg(path));
    if (!dir.exists())
        throw KelvoError(QStringLiteral("Не вдалося зберегти файл %1: теки %2 немає.")
                             .arg(path, QDir::toNativeSeparators(dir.absolutePath())));
}

// A file beside the target, under a hidden temporary name, removed with the
// object unless it was moved into place.
class PendingFile {
public:
    explicit PendingFile(const QString& path)
        : path_(path),
          temp_(QFileInfo(path).absoluteDir().filePath(QLatin1Char('.') + QFileInfo(path).fileName() +
                                                       QStringLiteral(".XXXXXX")))
    {
        check_target(path);
        if (!temp_.open())
            throw KelvoError(cannot_write_file_text(path, temp_.errorString()));
    }

    QTemporaryFile& file() { return temp_; }
    QString temp_name() const { return temp_.fileName(); }

    // Moves the written file over the target (an old file of that name is
    // replaced in one step).
    void commit()
    {
        if (temp_.isOpen()) {
            if (!temp_.flush() || ::fsync(temp_.handle()) != 0)
                throw KelvoError(cannot_write_file_text(path_, temp_.errorString()));
            temp_.close();
        }
        // The target may have become a folder or a locked file meanwhile.
        check_target(path_);
        if (std::rename(QFile::encodeName(temp_.fileName()).constData(), QFile::encodeName(path_).constData()) != 0)
            throw KelvoError(cannot_write_file_text(path_, QString::fromLocal8Bit(std::strerror(errno))));
        temp_.setAutoRemove(false);
    }

private:
    QString path_;
    QTemporaryFile temp_;
};

// ---- the rows as written ---------------------------------------------------

// Whole hundredths; a real (a caller's amount) is rounded the store's way.
qint64 cents_of(const QVariant& value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return money::to_cents(value.toDouble());
    return value.toLongLong();
}

bool is_text(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// A cell as text: what the CSV holds, and what the column width is measured on.
QString cell_text(const ExportColumn& column, const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    if (is_text(value) && column.kind != Kind::Text)
        return value.toString();
    switch (column.kind) {
    case Kind::Text:
        return value.toString();
    case Kind::Integer:
        return QString::number(value.toLongLong());
    case Kind::Money:
        return money::cents_text(cents_of(value));
    case Kind::Decimal:
        return QString::number(value.toDouble(), 'f', std::clamp(column.decimals, 0, 10));
    case Kind::Date:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    }
    return value.toString();
}

QString row_currency(const ExportTable& table, const ExportColumn& column, const ExportRow& row)
{
    if (!column.currency.isEmpty())
        return column.currency;
    if (table.currency_column >= 0 && table.currency_column < row.size())
        return row.at(table.currency_column).toString().trimmed();
    return {};
}

// The rows of totals: one per currency met in the Money columns, in the order
// the currencies first appear; each Money column sums only its cells of that
// currency.
QVector<ExportRow> totals_rows(const ExportTable& table)
{
    QVector<ExportRow> totals;
    if (!table.totals_per_currency || table.columns.isEmpty())
        return totals;
    QStringList codes;
    QHash<QString, QVector<std::optional<qint64>>> sums;
    const int width = int(table.columns.size());
    for (const ExportRow& row : table.rows) {
        for (int c = 0; c < width && c < row.size(); ++c) {
            const ExportColumn& column = table.columns.at(c);
            if (column.kind != Kind::Money || row.at(c).isNull() || is_text(row.at(c)))
                continue;
            const QString code = row_currency(table, column, row);
            if (code.isEmpty())
                continue;
            auto found = sums.find(code);
            if (found == sums.end()) {
                codes.append(code);
                found = sums.insert(code, QVector<std::optional<qint64>>(width));
            }
            (*found)[c] = money::add_cents(found->at(c).value_or(0), cents_of(row.at(c)));
        }
    }
    for (const QString& code : std::as_const(codes)) {
        ExportRow total(width);
        const auto& column_sums = sums.value(code);
        for (int c = 1; c < width; ++c) {
            if (column_sums.at(c))
                total[c] = QVariant::fromValue<qint64>(*column_sums.at(c));
        }
        if (table.currency_column > 0 && table.currency_column < width)
            total[table.currency_column] = code;
        total[0] = QStringLiteral("Разом, %1").arg(code);
        totals.append(total);
    }
    return totals;
}

// ---- XLSX ------------------------------------------------------------------

QString sheet_name(const QString& name)
{
    QString sheet = name;
    for (QChar& ch : sheet) {
        if (QStringLiteral("[]:*?/\\").contains(ch) || ch.category() == QChar::Other_Control)
            ch = QLatin1Char(' ');
    }
    sheet = sheet.trimmed();
    while (sheet.startsWith(QLatin1Char('\'')))
        sheet.remove(0, 1);
    while (sheet.endsWith(QLatin1Char('\'')))
        sheet.chop(1);
    sheet = sheet.left(SHEET_NAME_MAX).trimmed();
    return sheet.isEmpty() ? QStringLiteral("Аркуш1") : sheet;
}

struct Workbook {
    lxw_workbook* book = nullptr;
    ~Workbook()
    {
        // A workbook given up on is freed without writing anything.
        if (book != nullptr)
            lxw_workbook_free(book);
    }
};

void check_lxw(lxw_error error, const QString& path)
{
    if (error != LXW_NO_ERROR)
        throw KelvoError(cannot_write_file_text(path, QString::fromUtf8(lxw_strerror(error))));
}

double column_width(int chars)
{
    // Excel's width is in characters of the default font; a little room for
    // the cell's padding, and no column wider than a screen.
    return std::clamp(chars * 1.1 + 2.0, 8.0, 80.0);
}

} // namespace

void write_xlsx(const ExportTable& table, const QString& path, const ExportProperties& properties)
{
    const QVector<ExportRow> totals = totals_rows(table);
    const qint64 sheet_rows = 1 + table.rows.size() + (totals.isEmpty() ? 0 : 1 + totals.size());
    if (sheet_rows > SHEET_ROWS_MAX)
        throw KelvoError(QStringLiteral("Список завеликий для аркуша XLSX: %1 рядків, а вміщається %2. "
                                        "Звузьте його фільтром або збережіть як CSV.")
                             .arg(sheet_rows)
                             .arg(SHEET_ROWS_MAX),
                         ErrorKind::Refused);

    PendingFile pending(path);
    const QString temp_name = pending.temp_name();
    pending.file().close();

    // libxlsxwriter keeps its working files in the system's temporary folder.
    const QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options = {};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    Workbook workbook;
    workbook.book = workbook_new_opt(QFile::encodeName(temp_name).constData(), &options);
    if (workbook.book == nullptr)
        throw KelvoError(cannot_write_file_text(path, QString()));
    lxw_workbook* book = workbook.book;

    const QByteArray title = properties.title.toUtf8();
    lxw_doc_properties doc = {};
    doc.title = const_cast<char*>(title.constData());
    doc.company = const_cast<char*>(title.constData());
    doc.created = properties.exported.isValid() ? time_t(properties.exported.toSecsSinceEpoch()) : 0;
    check_lxw(workbook_set_properties(book, &doc), path);

    const QByteArray name = sheet_name(table.name).toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(book, name.constData());
    if (sheet == nullptr)
        throw KelvoError(cannot_write_file_text(path, QString()));

    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* money = workbook_add_format(book);
    format_set_num_format(money, "0.00");
    lxw_format* money_bold = workbook_add_format(book);
    format_set_num_format(money_bold, "0.00");
    format_set_bold(money_bold);
    lxw_format* integer = workbook_add_format(book);
    format_set_num_format(integer, "0");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    QVector<lxw_format*> decimal_formats;
    for (const ExportColumn& column : table.columns) {
        lxw_format* format = nullptr;
        if (column.kind == Kind::Decimal) {
            const int places = std::clamp(column.decimals, 0, 10);
            format = workbook_add_format(book);
            const QByteArray pattern =
                places == 0 ? QByteArray("0") : QByteArray("0.") + QByteArray(places, '0');
            format_set_num_format(format, pattern.constData());
        }
        decimal_formats.append(format);
    }

    const int width = int(table.columns.size());
    QVector<int> widths(width, 0);
    for (int c = 0; c < width; ++c) {
        const QByteArray text = table.columns.at(c).title.toUtf8();
        check_lxw(worksheet_write_string(sheet, 0, lxw_col_t(c), text.constData(), header), path);
        widths[c] = int(table.columns.at(c).title.size());
    }

    auto write_row = [&](lxw_row_t r, const ExportRow& row, bool is_total) {
        for (int c = 0; c < width && c < row.size(); ++c) {
            const ExportColumn& column = table.columns.at(c);
            const QVariant& value = row.at(c);
            if (value.isNull() || !value.isValid())
                continue;
            const auto col = lxw_col_t(c);
            lxw_error error = LXW_NO_ERROR;
            if (is_text(value) || column.kind == Kind::Text) {
                const QString text = value.toString().left(CELL_TEXT_MAX);
                widths[c] = std::max(widths[c], int(text.size()));
                const QByteArray bytes = text.toUtf8();
                error = worksheet_write_string(sheet, r, col, bytes.constData(), is_total ? bold : nullptr);
            } else {
                switch (column.kind) {
                case Kind::Text:
                    break;
                case Kind::Integer:
                    error = worksheet_write_number(sheet, r, col, double(value.toLongLong()), integer);
                    break;
                case Kind::Money:
                    error = worksheet_write_number(sheet, r, col, money::from_cents(cents_of(value)),
                                                   is_total ? money_bold : money);
                    break;
                case Kind::Decimal:
                    error = worksheet_write_number(sheet, r, col, value.toDouble(), decimal_formats.at(c));
                    break;
                case Kind::Date: {
                    const QDate d = value.toDate();
                    if (!d.isValid())
                        continue;
                    lxw_datetime when = {d.year(), d.month(), d.day(), 0, 0, 0.0};
                    error = worksheet_write_datetime(sheet, r, col, &when, date);
                    break;
                }
                }
                if (column.kind != Kind::Date)
                    widths[c] = std::max(widths[c], int(cell_text(column, value).size()));
                else
                    widths[c] = std::max(widths[c], 10);
            }
            check_lxw(error, path);
        }
    };

    lxw_row_t r = 1;
    for (const ExportRow& row : table.rows)
        write_row(r++, row, false);
    if (!totals.isEmpty()) {
        ++r; // an empty row between the list and its totals
        for (const ExportRow& row : totals)
            write_row(r++, row, true);
    }
    for (int c = 0; c < width; ++c)
        check_lxw(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), column_width(widths[c]), nullptr), path);
    worksheet_freeze_panes(sheet, 1, 0);

    lxw_workbook* closing = workbook.book;
    workbook.book = nullptr;
    check_lxw(workbook_close(closing), path);
    pending.commit();
}

namespace {

// A field as the spreadsheet programs read it: quoted when it holds the
// separator, a quote or a line break. A text that a spreadsheet would take
// for a formula (=, +, -, @ first) gets an apostrophe before it, so opening
// the file never runs what a record's text says.
QString csv_field(const QString& text, bool is_text_cell)
{
    QString field = text;
    if (is_text_cell && !field.isEmpty()) {
        const QChar first = field.front();
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
            first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
            field.prepend(QLatin1Char('\''));
    }
    if (field.contains(QLatin1Char(';')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\n')) ||
        field.contains(QLatin1Char('\r'))) {
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

} // namespace

void write_csv(const ExportTable& table, const QString& path)
{
    PendingFile pending(path);
    QByteArray out;
    out.reserve(64 * (table.rows.size() + 2));
    out.append("\xEF\xBB\xBF");
    const int width = int(table.columns.size());
    auto append_row = [&](const ExportRow& row, bool is_header) {
        QString line;
        for (int c = 0; c < width; ++c) {
            if (c > 0)
                line.append(QLatin1Char(';'));
            const ExportColumn& column = table.columns.at(c);
            if (is_header) {
                line.append(csv_field(column.title, true));
                continue;
            }
            const QVariant value = c < row.size() ? row.at(c) : QVariant();
            const bool text_cell = column.kind == Kind::Text || is_text(value);
            line.append(csv_field(cell_text(column, value), text_cell));
        }
        line.append(QStringLiteral("\r\n"));
        out.append(line.toUtf8());
    };
    append_row({}, true);
    for (const ExportRow& row : table.rows)
        append_row(row, false);
    const QVector<ExportRow> totals = totals_rows(table);
    if (!totals.isEmpty()) {
        out.append("\r\n");
        for (const ExportRow& row : totals)
            append_row(row, false);
    }
    QTemporaryFile& file = pending.file();
    if (file.write(out) != out.size())
        throw KelvoError(cannot_write_file_text(path, file.errorString()));
    pending.commit();
}

/*
 * Turns list contents into export cells and runs the export of a list to a file. The export_cell
 * functions convert raw values for code that builds an ExportTable, and give an empty QVariant
 * when there is nothing to show. ExportAction ties a button and Ctrl+E to run, which builds the
 * table, asks for a path, picks the writer by suffix and reports the result. The folder of the
 * last successful export is shared by all instances through last_folder.
 */
#include "ui/widgets/export_action.h"

#include "core/errors.h"
#include "core/money/cents.h"
#include "core/money/currency.h"
#include "core/store/repository.h"
#include "core/store/stored_date.h"
#include "ui/action_buttons.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QStandardPaths>

#include <cmath>

namespace {

const QString EXPORT_TITLE = QStringLiteral("Експорт");
const QString XLSX_FILTER = QStringLiteral("Книга Excel (*.xlsx)");
const QString CSV_FILTER = QStringLiteral("CSV, розділювач «;» (*.csv)");

// The folder of the last export in this run, where the next one is proposed.
QString& last_folder()
{
    static QString folder;
    return folder;
}

QString start_folder()
{
    // The remembered folder may have been removed since, so it is checked again before use;
    // Documents and then home follow.
    if (!last_folder().isEmpty() && QDir(last_folder()).exists())
        return last_folder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists())
        return documents;
    return QDir::homePath();
}

} // namespace

namespace export_cell {

QVariant date(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const QDate d = stored_date(t.toUtf8());
    if (d.isValid())
        return d;
    return t;
}

QVariant money(double amount)
{
    // NaN and infinity cannot be expressed in cents, so they end here before the conversion.
    if (!std::isfinite(amount))
        return {};
    // Name lookup before "::" skips functions, so this reaches the money namespace although the
    // enclosing function is called money too.
    return QVariant::fromValue<qint64>(money::to_cents(amount));
}

QVariant money(const QVariant& amount)
{
    if (amount.isNull() || !amount.isValid())
        return {};
    bool ok = false;
    const double value = amount.toDouble(&ok);
    // value is a double, so this picks the money(double) overload, which also turns non-finite
    // values into an empty cell.
    return ok ? money(value) : QVariant();
}

// "42" and "0" become numbers, "007" stays a text. The limit of 15 characters, sign included,
// matters because Excel keeps 15 significant digits and would alter longer numbers.
QVariant number_or_text(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    // Leading zeros are part of how it is shown: such a number stays a text.
    if (ok && t.size() <= 15 && !(t.size() > 1 && t.startsWith(QLatin1Char('0'))))
        return QVariant::fromValue<qint64>(n);
    return t;
}

QStringList currencies(const QVector<QVariantMap>& maps)
{
    QSet<QString> present;
    for (const QVariantMap& map : maps)
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            if (money::to_cents(it.value().toDouble()) != 0)
                present.insert(it.key());
    QStringList codes;
    // remove() both tests for the code and takes it out, so after the loop present holds just the
    // codes absent from the catalogue. Those are sorted because QSet has no fixed order.
    for (const CurrencyInfo& info : CURRENCY_CATALOG)
        if (present.remove(info.code))
            codes.append(info.code);
    QStringList others(present.begin(), present.end());
    others.sort();
    return codes + others;
}

} // namespace export_cell

ExportAction::ExportAction(QWidget* scope, Repo* repo, MakeTable make_table)
    : QObject(scope), scope_(scope), repo_(repo), make_table_(std::move(make_table))
{
    button_ = new QPushButton(scope);
    set_action_button(button_, QString(), QStringLiteral("Експорт…"));
    button_->setToolTip(QStringLiteral("Експорт… (Ctrl+E)"));
    connect(button_, &QPushButton::clicked, this, [this] { run(); });
    shortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), scope);
    // Active only while the focus is inside scope, so several pages of one window can each have
    // their own Ctrl+E without ambiguity.
    shortcut_->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut_, &QShortcut::activated, this, [this] { run(); });
}

QString ExportAction::proposed_file_name(const QString& list_name)
{
    QString name = list_name;
    for (QChar& ch : name) {
        if (QStringLiteral("/\\:*?\"<>|").contains(ch) || ch.category() == QChar::Other_Control)
            ch = QLatin1Char(' ');
    }
    // "A/B: list" arrives here with spaces for the slash and the colon; folding the double space
    // gives "A B list".
    name = name.simplified();
    // A name starting with a dot would be a hidden file on Unix, and an empty one would leave
    // nothing but the suffix.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("Список"));
    return name + QStringLiteral(".xlsx");
}

QString ExportAction::run()
{
    QWidget* parent = scope_.data();
    ExportTable table;
    try {
        // Read before the file dialog opens, so a list that cannot be read is reported without
        // asking for a path first.
        table = make_table_();
    } catch (const std::exception& e) {
        MessageBox::critical(parent, EXPORT_TITLE, MessageBox::with_error(QStringLiteral("Не вдалося прочитати список."), error_text(e)));
        return {};
    }
    const QString proposed = QDir(start_folder()).filePath(proposed_file_name(table.name));
    QString chosen = FileChooser::save_file(parent, QStringLiteral("Експорт списку"), proposed,
                                            XLSX_FILTER + QStringLiteral(";;") + CSV_FILTER);
    if (chosen.isEmpty())
        return {};
    // The format follows the name's suffix; a name without one is a workbook.
    const QString suffix = QFileInfo(chosen).suffix().toLower();
    const bool csv = suffix == QStringLiteral("csv");
    // "report" becomes "report.xlsx" and "report.2024" becomes "report.2024.xlsx", while
    // "Report.XLSX" stays as typed because the suffix was lowercased for the comparison.
    if (!csv && suffix != QStringLiteral("xlsx"))
        chosen += QStringLiteral(".xlsx");
    try {
        if (csv) {
            write_csv(table, chosen);
        } else {
            // The title is read inside the try, so a store failure is reported as a list not
            // saved; without a store the title is empty.
            const ExportProperties properties{
                repo_ != nullptr ? repo_->get_studio_branding().value(QStringLiteral("studio_title")) : QString(),
                QDateTime::currentDateTime()};
            write_xlsx(table, chosen, properties);
        }
    } catch (const std::exception& e) {
        MessageBox::critical(parent, EXPORT_TITLE,
                             MessageBox::with_error(QStringLiteral("Список не збережено."), error_text(e)));
        return {};
    }
    // Reached only after the writer returned without throwing, so a failed export leaves the
    // proposed folder as it was.
    last_folder() = QFileInfo(chosen).absolutePath();
    MessageBox::information(parent, EXPORT_TITLE,
                            QStringLiteral("Список збережено:\n") + chosen);
    return chosen;
}

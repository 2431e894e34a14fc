// The backup tab of the studio settings dialog: its actions take effect at once.
#include "ui/dialogs/studio_settings_dialog.h"

#include "core/backup/backup_service.h"
#include "core/backup/backup_settings.h"
#include "core/credential_store.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/store/journal.h"
#include "ui/busy_progress.h"
#include "ui/desktop_seam.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLocale>
#include <QSpinBox>
#include <QTableWidget>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryFile>

namespace {

const QString BACKUP_TITLE = QStringLiteral("Резервна копія");
const QString EXPORT_TITLE = QStringLiteral("Експорт бази");
const QString RESTORE_TITLE = QStringLiteral("Відновлення");

// Gives two spellings of one file the same key. The canonical path resolves links and ".." but is
// empty for a file that does not exist yet, as an export target often is; the cleaned absolute
// path then takes its place.
QString same_file_key(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The live database and its companions: no export may write over them.
bool is_live_database(const QString& target)
{
    const QString live = QDir(get_app_root()).filePath(QStringLiteral("data/db/") + QString::fromLatin1(DB_FILE_NAME));
    const QString key = same_file_key(target);
    // SQLite keeps its write-ahead log, shared memory and rollback journal beside the database
    // under these suffixes. Overwriting one of them can damage the data as much as overwriting the
    // database itself, so each is compared; the empty suffix stands for the database file.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                  QStringLiteral("-journal")}) {
        if (key == same_file_key(live + suffix))
            return true;
    }
    return false;
}

// Whether a file can be made in an existing folder.
bool folder_takes_files(const QString& dir)
{
    // Really creating a file tests what the system allows, which permission flags alone may not
    // show. The X's become a unique name, so no existing file is touched, and the probe's
    // destructor removes the file again.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".kelvo_write_test_XXXXXX")));
    return probe.open();
}

// While it lives, the service's archive work moves the bar of `progress`.
class ProgressLink {
public:
    // The handler keeps a reference to `progress`, so the link has to be destroyed first: declare
    // it after the BusyProgress in the same scope. Its destructor takes the handler away, and the
    // service is not left calling into a dead object.
    ProgressLink(BackupService& service, BusyProgress& progress) : service_(service)
    {
        service_.set_progress_handler([&progress](double fraction) { progress.set_fraction(fraction); });
    }
    ~ProgressLink() { service_.set_progress_handler(nullptr); }
    ProgressLink(const ProgressLink&) = delete;
    ProgressLink& operator=(const ProgressLink&) = delete;

private:
    BackupService& service_;
};

// Below 1 MB the size is rounded up to whole kilobytes, so that a small file does not read as 0: 1
// byte gives 1 and 1025 bytes give 2. From 1048576 bytes on it is megabytes with one decimal,
// 1572864 giving "1,5 МБ".
QString size_text(qint64 bytes)
{
    const QLocale ukrainian(QLocale::Ukrainian, QLocale::Ukraine);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 КБ").arg(ukrainian.toString((bytes + 1023) / 1024));
    return QStringLiteral("%1 МБ").arg(ukrainian.toString(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1));
}

// A negative count means that the number is not known, which differs from an archive holding 0
// records.
QString count_text(qint64 count)
{
    return count < 0 ? QStringLiteral("невідомо") : QString::number(count);
}

// What the restore question shows of the archive before anything is replaced.
QString archive_preview(const ArchiveInfo& info)
{
    QString text = QStringLiteral("Резервна копія: %1\n").arg(QFileInfo(info.path).fileName());
    text += QStringLiteral("Створено: %1").arg(info.made.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    text += info.program_version.isEmpty() ? QStringLiteral(" (версія програми невідома)\n")
                                           : QStringLiteral(" програмою версії %1\n").arg(info.program_version);
    text += QStringLiteral("Замовників: %1, проєктів: %2, підрядників: %3, документів: %4\n")
                .arg(count_text(info.clients), count_text(info.projects), count_text(info.actors),
                     count_text(info.documents));
    text += QStringLiteral("Розмір: %1; %2%3\n\n")
                .arg(size_text(info.size),
                     info.verified ? QStringLiteral("перевірена після створення")
                                   : QStringLiteral("не перевірена (створена без перевірки)"),
                     info.encrypted ? QStringLiteral("; зашифрована") : QString());
    return text;
}

} // namespace

// Fills the tab from the stored settings. Without a backup service the values are still shown, but
// none of these controls can be used.
void StudioSettingsDialog::_load_backup_settings()
{
    const BackupSettings settings = read_backup_settings(repo_.conn);
    _show_second_dir(settings.second_dir);
    // findData gives -1 for an interval that the combo does not offer; the first entry is then
    // chosen instead of leaving the combo blank.
    backup_interval_combo->setCurrentIndex(std::max(0, backup_interval_combo->findData(settings.interval_minutes)));
    keep_daily_spin->setValue(settings.retention.daily);
    keep_weekly_spin->setValue(settings.retention.weekly);
    keep_monthly_spin->setValue(settings.retention.monthly);
    encrypt_box->setChecked(settings.encrypt);
    const bool live = backup_service_ != nullptr;
    for (QWidget* control : std::initializer_list<QWidget*>{choose_second_dir_button, clear_second_dir_button,
                                                            backup_interval_combo, keep_daily_spin, keep_weekly_spin,
                                                            keep_monthly_spin, encrypt_box, change_password_button})
        control->setEnabled(live);
    // These two need more than a running service: a second folder to clear, and encryption turned
    // on. They come after the loop because it would enable them again.
    clear_second_dir_button->setEnabled(live && !settings.second_dir.isEmpty());
    change_password_button->setEnabled(live && settings.encrypt);
}

void StudioSettingsDialog::_show_second_dir(const QString& dir)
{
    // The property carries the real path, since the label's text is a placeholder when there is
    // none. _store_backup_settings and the folder chooser read the property, never the text.
    second_dir_label->setProperty("dir", dir);
    second_dir_label->setText(dir.isEmpty() ? QStringLiteral("не задано") : dir);
}

// Writes the tab's present state at once; the handlers for the second folder and for encryption
// end here after their own checks.
void StudioSettingsDialog::_store_backup_settings()
{
    // After a restore the controls still show what was read before it, so nothing may be written
    // from them any more.
    if (!backup_service_ || backup_service_->restored())
        return;
    // Starts from the stored settings and not from an empty object, so that a field not set below
    // keeps its value.
    BackupSettings settings = read_backup_settings(repo_.conn);
    settings.second_dir = second_dir_label->property("dir").toString();
    settings.interval_minutes = backup_interval_combo->currentData().toInt();
    settings.retention = {.daily = keep_daily_spin->value(),
                          .weekly = keep_weekly_spin->value(),
                          .monthly = keep_monthly_spin->value()};
    settings.encrypt = encrypt_box->isChecked();
    try {
        write_backup_settings(repo_.conn, settings);
    } catch (const std::exception& e) {
        MessageBox::critical(this, BACKUP_TITLE,
                             QStringLiteral("Не вдалося зберегти налаштування резервних копій:\n") + error_text(e));
    }
    // Both buttons depend on values that may just have changed, so they are brought in line here
    // as well as on loading.
    clear_second_dir_button->setEnabled(!settings.second_dir.isEmpty());
    change_password_button->setEnabled(settings.encrypt);
}

// Takes a second folder only if it exists, accepts a file and is not the main backup folder. A
// folder that fails one of these is named with the reason, and the former choice stays.
void StudioSettingsDialog::_choose_second_dir()
{
    const QString chosen = FileChooser::directory(
        this, QStringLiteral("Оберіть другу папку для резервних копій"), second_dir_label->property("dir").toString());
    if (chosen.isEmpty())
        return;
    // An absolute path is kept, because a relative one would change its meaning with the working
    // directory.
    const QString dir = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    // The first problem found is the one told. Existence is tested before writing, as the write
    // probe fails in a missing folder too and the user would be told about permissions instead.
    QString problem;
    if (!QFileInfo(dir).isDir())
        problem = QStringLiteral("Папки не існує: %1").arg(dir);
    else if (!folder_takes_files(dir))
        problem = QStringLiteral("Немає дозволу на запис у папку: %1").arg(dir);
    else if (backup_service_ && QDir(dir) == QDir(backup_service_->get_backup_dir()))
        problem = QStringLiteral("Це та сама папка, що й основна: друга копія має лежати на іншому диску.");
    if (!problem.isEmpty()) {
        MessageBox::warning(this, BACKUP_TITLE, QStringLiteral("Цю папку не можна взяти другою:\n") + problem);
        return;
    }
    _show_second_dir(dir);
    _store_backup_settings();
}

// Asks for the password twice and gives true only when the credential store has accepted it. Every
// way out before credential_write leaves the password stored earlier untouched.
bool StudioSettingsDialog::_ask_new_archive_password()
{
    const std::optional<QString> first = MessageBox::ask_password(
        this, BACKUP_TITLE, QStringLiteral("Пароль для шифрування резервних копій:"));
    if (!first)
        return false;
    // An empty password cannot be accepted: _toggle_encryption and _password_for both treat an
    // empty stored value as no password at all.
    if (first->isEmpty()) {
        MessageBox::warning(this, BACKUP_TITLE, QStringLiteral("Пароль не може бути порожнім."));
        return false;
    }
    const std::optional<QString> second =
        MessageBox::ask_password(this, BACKUP_TITLE, QStringLiteral("Повторіть пароль:"));
    if (!second)
        return false;
    if (*second != *first) {
        MessageBox::warning(this, BACKUP_TITLE, QStringLiteral("Паролі не збігаються. Пароль не змінено."));
        return false;
    }
    const CredentialStoreResult result = credential_write(BACKUP_PASSWORD_KEY, *first);
    if (!result.stored) {
        // The password is kept nowhere else: without the store there is no encryption.
        MessageBox::critical(this, BACKUP_TITLE,
                             MessageBox::with_error(QStringLiteral("Пароль не вдалося зберегти в сховищі паролів "
                                                                   "системи, тож шифрування не ввімкнено."),
                                                    result.error));
        return false;
    }
    MessageBox::information(this, BACKUP_TITLE,
                            QStringLiteral("Пароль збережено. Запам'ятайте його: без нього зашифровану копію "
                                           "не відновити на іншому комп'ютері."));
    return true;
}

// Encryption may be stored as on only when there is a password to encrypt with. One that is
// already in the credential store is used again without asking.
void StudioSettingsDialog::_toggle_encryption(bool on)
{
    if (on) {
        const CredentialRead stored = credential_read(BACKUP_PASSWORD_KEY);
        // The question on the right runs only when no usable password was found; reading fails
        // over to it both for a missing entry and for an empty one.
        if (!(stored.found && !stored.value.isEmpty()) && !_ask_new_archive_password()) {
            // The user cancelled or the password was not stored: the tick is taken back and the
            // return skips storing this attempt.
            encrypt_box->setChecked(false);
            return;
        }
    }
    // Turning it off keeps the password: the archives made with it still need it.
    _store_backup_settings();
}

// Finds a password that opens this archive, or nothing. The stored one is tried first without a
// word; the user is asked when it does not fit, for instance because the archive was made under an
// earlier password. There is one attempt, and a typed password is not put into the credential
// store.
std::optional<QString> StudioSettingsDialog::_password_for(const QString& archive)
{
    const CredentialRead stored = credential_read(BACKUP_PASSWORD_KEY);
    if (stored.found && !stored.value.isEmpty() && BackupService::password_opens(archive, stored.value))
        return stored.value;
    const std::optional<QString> typed = MessageBox::ask_password(
        this, RESTORE_TITLE, QStringLiteral("Резервна копія зашифрована. Введіть її пароль:"));
    if (!typed)
        return std::nullopt;
    // Tested here, before the restore is even confirmed, so that a wrong password is found while
    // the data is still as it was.
    if (!BackupService::password_opens(archive, *typed)) {
        MessageBox::critical(this, RESTORE_TITLE,
                             QStringLiteral("Неправильний пароль резервної копії. Дані не змінено."));
        return std::nullopt;
    }
    return typed;
}

// Rebuilds the list from the service. The rows are removed first, so that neither a missing
// service nor a folder that cannot be read leaves old archives on show.
void StudioSettingsDialog::_reload_backups()
{
    backups_list->setRowCount(0);
    const QList<QPushButton*> buttons = {choose_dir_button, create_backup_button, export_button, restore_button,
                                         open_dir_button};
    if (!backup_service_) {
        backup_dir_label->setText(QStringLiteral("—"));
        for (QPushButton* button : buttons)
            button->setEnabled(false);
        return;
    }
    try {
        backup_dir_label->setText(backup_service_->get_backup_dir());
        const QVector<ArchiveInfo> archives = backup_service_->list_archive_infos();
        backups_list->setRowCount(static_cast<int>(archives.size()));
        for (int row = 0; row < archives.size(); ++row) {
            const ArchiveInfo& info = archives[row];
            auto* date = new QTableWidgetItem(info.made.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
            // The row's archive path lives in the first column's item; _archive_to_restore takes
            // it from there, so moving this column means changing both.
            date->setData(Qt::UserRole, info.path);
            date->setToolTip(info.path);
            backups_list->setItem(row, 0, date);
            backups_list->setItem(row, 1,
                                  new QTableWidgetItem(info.kind == BackupKind::Automatic ? QStringLiteral("автоматична")
                                                                                          : QStringLiteral("вручну")));
            auto* size = new QTableWidgetItem(size_text(info.size));
            size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            backups_list->setItem(row, 2, size);
            auto* verified = new QTableWidgetItem(info.verified ? QStringLiteral("✓ так") : QStringLiteral("ні"));
            if (info.encrypted)
                verified->setText(verified->text() + QStringLiteral(", зашифр."));
            backups_list->setItem(row, 3, verified);
        }
    } catch (const std::exception& e) {
        // The reason stands where the folder would. The buttons are left as they are, so another
        // folder can still be chosen to get out of this state.
        backup_dir_label->setText(QStringLiteral("— (") + error_text(e) + ")");
    }
}

void StudioSettingsDialog::_choose_backup_dir()
{
    if (!backup_service_)
        return;
    QString start;
    // The current folder is just the starting point of the chooser. If it cannot be had, the
    // chooser must open all the same, as this is how the user picks another one.
    try {
        start = backup_service_->get_backup_dir();
    } catch (const std::exception&) {
    }
    const QString chosen =
        FileChooser::directory(this, QStringLiteral("Оберіть папку для резервних копій"), start);
    if (chosen.isEmpty())
        return;
    try {
        // The probe is made only in a folder that exists; otherwise the path goes straight to
        // set_backup_dir. The error thrown here lands in the catch below and so gets the same
        // message as a refusal by the service.
        if (QFileInfo(chosen).isDir() && !folder_takes_files(chosen))
            throw KelvoError(QStringLiteral("Немає дозволу на запис у папку: %1").arg(chosen));
        backup_service_->set_backup_dir(chosen);
    } catch (const std::exception& e) {
        MessageBox::critical(this, BACKUP_TITLE,
                             QStringLiteral("Не вдалося змінити папку резервних копій:\n") + error_text(e));
        return;
    }
    _reload_backups();
}

void StudioSettingsDialog::_create_backup()
{
    if (!backup_service_)
        return;
    QString made;
    // The outcome is carried out of the block in `made` and `failure`, because a message must wait
    // until the busy cursor and progress dialog are gone.
    QString failure;
    {
        // The block ends before any message box opens: its end destroys the link and then the
        // progress, which gives the user a normal pointer and no progress window over the message.
        BusyProgress progress(this, QStringLiteral("Створення резервної копії…"));
        ProgressLink link(*backup_service_, progress);
        try {
            made = backup_service_->create_backup(QString(), include_documents_box->isChecked(),
                                                  include_media_box->isChecked());
        } catch (const std::exception& e) {
            failure = error_text(e);
        }
    }
    if (!failure.isEmpty()) {
        MessageBox::critical(this, BACKUP_TITLE, QStringLiteral("Не вдалося створити резервну копію:\n") + failure);
        return;
    }
    // Read again before the message, so the new archive is already listed behind it.
    _reload_backups();
    MessageBox::information(this, BACKUP_TITLE, QStringLiteral("Резервну копію створено:\n") + made);
}

// Writes a copy of the database to a file the user names. An empty `failure` at the end means
// success, whichever branch was taken.
void StudioSettingsDialog::_export_database()
{
    if (!backup_service_)
        return;
    const QString proposed = QDir(get_app_root()).filePath(QStringLiteral("data/backups/kelvo_database_export.sqlite"));
    const QString chosen = FileChooser::save_file(this, QStringLiteral("Експорт бази даних"), proposed,
                                                  QStringLiteral("SQLite база (*.sqlite *.db);;Усі файли (*)"));
    if (chosen.isEmpty())
        return;
    QString written;
    QString failure;
    // Checked before the service is called. Choosing the working database, or a companion file of
    // it, ends in the common error message with nothing written.
    if (is_live_database(chosen)) {
        failure = QStringLiteral("Це файл робочої бази програми: оберіть інший файл.");
    } else {
        BusyProgress progress(this, QStringLiteral("Експорт бази даних…"));
        ProgressLink link(*backup_service_, progress);
        try {
            written = backup_service_->export_database(chosen);
        } catch (const std::exception& e) {
            failure = error_text(e);
        }
    }
    if (!failure.isEmpty()) {
        MessageBox::critical(this, EXPORT_TITLE, QStringLiteral("Не вдалося експортувати базу:\n") + failure);
        return;
    }
    _reload_backups();
    MessageBox::information(this, EXPORT_TITLE, QStringLiteral("Базу даних експортовано:\n") + written);
}

// Gives the archive of the selected row, or asks for a file when no row is selected; empty when
// the user cancels. The caller must have checked backup_service_, which is used here without a
// test.
QString StudioSettingsDialog::_archive_to_restore()
{
    const QList<QTableWidgetItem*> chosen = backups_list->selectedItems();
    if (!chosen.isEmpty()) {
        // Any cell of the row may be the selected one, but the path is held by column 0, so the
        // lookup goes through the row number.
        if (QTableWidgetItem* first = backups_list->item(chosen.first()->row(), 0))
            return first->data(Qt::UserRole).toString();
    }
    QString start;
    // A failure here costs no more than the starting folder; an archive elsewhere can still be
    // picked.
    try {
        start = backup_service_->get_backup_dir();
    } catch (const std::exception&) {
    }
    return FileChooser::open_file(this, QStringLiteral("Оберіть резервну копію"), start,
                                  QStringLiteral("ZIP архів (*.zip)"));
}

// Replaces the data from an archive. Reading the archive, finding its password and asking the user
// all come before restore_from_backup, so giving up at any of these points changes nothing.
void StudioSettingsDialog::_restore_backup()
{
    if (!backup_service_)
        return;
    const QString archive = _archive_to_restore();
    if (archive.isEmpty())
        return;
    // Read first, since it tells whether a password is needed and supplies what the question
    // shows. An archive that cannot be read stops the restore here.
    ArchiveInfo info;
    try {
        info = BackupService::read_archive_info(archive);
    } catch (const std::exception& e) {
        MessageBox::critical(this, RESTORE_TITLE,
                             QStringLiteral("Не вдалося прочитати резервну копію:\n") + error_text(e));
        return;
    }
    QString password;
    if (info.encrypted) {
        const std::optional<QString> opening = _password_for(archive);
        if (!opening)
            return;
        password = *opening;
    }
    // "No" is the default button, so a hasty Enter does not replace the data.
    const auto answer = MessageBox::question(
        this, RESTORE_TITLE,
        archive_preview(info)
            + QStringLiteral("Програма відновить дані з резервної копії. Після відновлення програму потрібно буде "
                             "закрити й запустити знову. Продовжити?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    QString failure;
    {
        BusyProgress progress(this, QStringLiteral("Відновлення з резервної копії…"));
        ProgressLink link(*backup_service_, progress);
        try {
            backup_service_->restore_from_backup(archive, password);
        } catch (const std::exception& e) {
            failure = error_text(e);
        }
    }
    if (!failure.isEmpty()) {
        MessageBox::critical(this, RESTORE_TITLE,
                             QStringLiteral("Не вдалося відновити резервну копію:\n") + failure);
        // An error does not prove that the database is still the old one, so the service's state
        // decides whether the dialog may go on.
        _close_if_database_gone();
        return;
    }
    MessageBox::information(this, QStringLiteral("Відновлення завершено"),
                            QStringLiteral("Дані відновлено. Програму потрібно запустити знову."));
    // Closes the dialog, since what it shows was read before the restore and the program has to be
    // started again.
    accept();
}

// Used after a failed restore. If the service reports the database as restored, the dialog closes
// as cancelled; otherwise work goes on and the list is read again.
void StudioSettingsDialog::_close_if_database_gone()
{
    if (backup_service_ && backup_service_->restored())
        reject();
    else
        _reload_backups();
}

void StudioSettingsDialog::_open_backup_dir()
{
    if (!backup_service_)
        return;
    // Finding the folder and opening it can fail separately: the first throws and is told with its
    // error, the second returns false and is told with the path, so the user can go there by hand.
    QString dir;
    try {
        dir = backup_service_->get_backup_dir();
    } catch (const std::exception& e) {
        MessageBox::warning(this, BACKUP_TITLE, QStringLiteral("Не вдалося відкрити папку:\n") + error_text(e));
        return;
    }
    if (!Desktop::open_file(dir))
        MessageBox::warning(this, BACKUP_TITLE, QStringLiteral("Не вдалося відкрити папку:\n") + dir);
}

// ---------------------------------------------------------------- journal

void StudioSettingsDialog::_load_journal_setting()
{
    // 0 stands for no limit. It is also the result when the setting cannot be read or is not a
    // number, so such a case never leads to a shorter journal.
    int days = 0;
    try {
        days = repo_.get_app_setting(JOURNAL_KEEP_DAYS_KEY).toInt();
    } catch (const std::exception&) {
    }
    int index = journal_keep_combo->findData(days);
    // A stored number that the combo does not offer gets an entry of its own: 45 adds "за останні
    // 45 дн.". Without it another entry would be shown, and storing would change the setting
    // without the user's wish.
    if (index < 0 && days > 0) {
        journal_keep_combo->addItem(QStringLiteral("за останні %1 дн.").arg(days), days);
        index = journal_keep_combo->count() - 1;
    }
    journal_keep_combo->setCurrentIndex(std::max(0, index));
    // Remembers what the database holds, so that _store_journal_setting can tell a change from an
    // untouched combo and go back after a refusal.
    journal_keep_combo->setProperty("stored_days", days);
}

// Does nothing after a restore, when the combo shows a value read before it, or when the choice
// equals the stored one.
void StudioSettingsDialog::_store_journal_setting()
{
    if (backup_service_ && backup_service_->restored())
        return;
    const int stored = journal_keep_combo->property("stored_days").toInt();
    const int days = journal_keep_combo->currentData().toInt();
    if (days == stored)
        return;
    // Keeping less removes what is older at once: asked first, as a deletion.
    if (days > 0 && (stored == 0 || days < stored)) {
        // Going from no limit to 90 days or from 365 to 90 gets here; going from 90 to 365, or
        // from 90 to no limit, removes nothing the user still had and is not asked about.
        const auto answer = MessageBox::question(
            this, QStringLiteral("Видалення"),
            QStringLiteral("Записи журналу змін, давніші за %1 дн., буде видалено, і ці дії вже не вийде скасувати. "
                           "Продовжити?")
                .arg(days),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            // The refused choice is taken back, so the combo shows again what is really stored.
            journal_keep_combo->setCurrentIndex(std::max(0, journal_keep_combo->findData(stored)));
            return;
        }
    }
    try {
        // The setting is saved before the trimming: if saving throws, no record has been removed
        // and stored_days still holds the old number, so the change can be tried again.
        repo_.set_app_setting(JOURNAL_KEEP_DAYS_KEY, QString::number(days));
        journal_keep_combo->setProperty("stored_days", days);
        trim_journal(repo_.conn, days);
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Налаштування студії"),
                             MessageBox::with_error(QStringLiteral("Не вдалося зберегти, скільки зберігати журнал."),
                                                    error_text(e)));
    }
}

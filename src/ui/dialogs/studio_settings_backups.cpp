// The backup tab of the studio settings dialog: its actions take effect at once.
#include "ui/dialogs/studio_settings_dialog.h"

#include "core/backup/backup_service.h"
#include "core/errors.h"
#include "core/paths.h"
#include "ui/busy_progress.h"
#include "ui/desktop_seam.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryFile>

namespace {

const QString BACKUP_TITLE = QStringLiteral("Резервна копія");
const QString EXPORT_TITLE = QStringLiteral("Експорт бази");
const QString RESTORE_TITLE = QStringLiteral("Відновлення");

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
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".kelvo_write_test_XXXXXX")));
    return probe.open();
}

// While it lives, the service's archive work moves the bar of `progress`.
class ProgressLink {
public:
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

} // namespace

void StudioSettingsDialog::_reload_backups()
{
    backups_list->clear();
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
        for (const QString& path : backup_service_->list_backups()) {
            auto* item = new QListWidgetItem(QFileInfo(path).fileName(), backups_list);
            item->setData(Qt::UserRole, path);
            item->setToolTip(path);
        }
    } catch (const std::exception& e) {
        backup_dir_label->setText(QStringLiteral("— (") + error_text(e) + ")");
    }
}

void StudioSettingsDialog::_choose_backup_dir()
{
    if (!backup_service_)
        return;
    QString start;
    try {
        start = backup_service_->get_backup_dir();
    } catch (const std::exception&) {
    }
    const QString chosen =
        FileChooser::directory(this, QStringLiteral("Оберіть папку для резервних копій"), start);
    if (chosen.isEmpty())
        return;
    try {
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
    QString failure;
    {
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
    _reload_backups();
    MessageBox::information(this, BACKUP_TITLE, QStringLiteral("Резервну копію створено:\n") + made);
}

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

QString StudioSettingsDialog::_archive_to_restore()
{
    if (QListWidgetItem* item = backups_list->currentItem(); item && item->isSelected())
        return item->data(Qt::UserRole).toString();
    QString start;
    try {
        start = backup_service_->get_backup_dir();
    } catch (const std::exception&) {
    }
    return FileChooser::open_file(this, QStringLiteral("Оберіть резервну копію"), start,
                                  QStringLiteral("ZIP архів (*.zip)"));
}

void StudioSettingsDialog::_restore_backup()
{
    if (!backup_service_)
        return;
    const QString archive = _archive_to_restore();
    if (archive.isEmpty())
        return;
    const auto answer = MessageBox::question(
        this, RESTORE_TITLE,
        QStringLiteral("Програма відновить дані з резервної копії. Після відновлення програму потрібно буде "
                       "закрити й запустити знову. Продовжити?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    QString failure;
    {
        BusyProgress progress(this, QStringLiteral("Відновлення з резервної копії…"));
        ProgressLink link(*backup_service_, progress);
        try {
            backup_service_->restore_from_backup(archive);
        } catch (const std::exception& e) {
            failure = error_text(e);
        }
    }
    if (!failure.isEmpty()) {
        MessageBox::critical(this, RESTORE_TITLE,
                             QStringLiteral("Не вдалося відновити резервну копію:\n") + failure);
        _close_if_database_gone();
        return;
    }
    MessageBox::information(this, QStringLiteral("Відновлення завершено"),
                            QStringLiteral("Дані відновлено. Програму потрібно запустити знову."));
    accept();
}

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

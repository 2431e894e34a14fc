#pragma once

// The studio's automatic archives during a run: after the data have changed
// and the program has been idle for a while (at most once per the chosen
// interval), an archive is written in the background, verified, copied to the
// second folder and the old automatic ones pruned; on close, one more. Keeps
// what the window's status line shows. Lives on the main thread; the archive
// itself is written on a thread of its own, through its own connection.

#include "core/backup/backup_service.h"
#include "core/backup/backup_settings.h"
#include "core/backup/backup_status.h"
#include "core/store/db.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AutoBackupScheduler;
class QThread;
class QTimer;

class BackupKeeper : public QObject {
    Q_OBJECT
public:
    BackupKeeper(BackupService& service, ConnectionPtr conn, QObject* parent = nullptr);
    // Waits for a running archive.
    ~BackupKeeper() override;

    // The settings from the store and, when archives are encrypted, the
    // password from the credential store. Called at start and after the
    // settings dialog.
    void reload_settings();
    const BackupSettings& settings() const { return settings_; }

    // A key or mouse press somewhere in the program.
    void note_activity();
    // Starts an archive at once in the background, as one made by hand (the
    // status line's button). Nothing when one is running already.
    void archive_now();
    // The archive on close: waits for one that runs, then writes, verifies,
    // copies and prunes on the calling thread. Failures are kept in the
    // status only: the window closes all the same.
    void archive_on_close();

    // An archive is being written.
    bool running() const;
    // Until the running archive has ended and its outcome is applied.
    void wait();
    // While paused (the settings dialog is open, the data were restored),
    // nothing new starts; resuming lets the schedule go on.
    void set_paused(bool paused);
    // For good: the data were restored, the connection is gone.
    void stop();

    // Reads the backup folder again (the settings dialog made or removed
    // archives there) in the background.
    void rescan();

    BackupStatusView status() const;
    // The last archive's failure, empty when it went well.
    QString last_failure() const { return last_failure_; }

    AutoBackupScheduler& scheduler() { return *scheduler_; }
    // Tests: how often the store's change count is looked at, and "now".
    void set_change_poll_ms_for_tests(int ms);
    void set_clock_for_tests(std::function<QDateTime()> now);

signals:
    void status_changed();
    // An archive (automatic or by hand) could not be made or verified; the
    // previous ones are kept.
    void archive_failed(const QString& message);
    void archive_made(const QString& path);

private:
    struct Outcome {
        std::optional<ArchiveInfo> made;
        QString failure;
        bool second_tried = false;
        QString second_failure;
        std::optional<ArchiveInfo> newest_verified;
        bool scanned = false; // the backup folder was read (newest_verified is its answer)
    };
    struct Request {
        std::optional<ArchiveJob> job;
        QString backup_dir;
        QString second_dir;
        RetentionPolicy retention;
    };
    // The whole of one run, on any thread.
    static Outcome work(const Request& request);

    std::optional<Request> _request(BackupKind kind, QString* failure);
    void _start(Request request);
    void _finished();
    void _apply(const Outcome& outcome);
    void _poll_changes();
    void _on_due();
    void _write_setting(const char* key, const QString& value);
    QDateTime _now() const;

    BackupService& service_;
    ConnectionPtr conn_;
    BackupSettings settings_;
    QString password_;
    QString password_failure_;
    AutoBackupScheduler* scheduler_ = nullptr;
    QTimer* poll_ = nullptr;
    qint64 changes_seen_ = 0;

    std::unique_ptr<QThread> thread_;
    mutable std::mutex outcome_mutex_;
    std::optional<Outcome> outcome_;

    bool archiving_ = false; // the thread writes an archive (not only reads the folder)
    bool paused_ = false;
    bool stopped_ = false;
    std::optional<QDateTime> last_verified_;
    QString last_verified_dir_;
    QString last_failure_;
    QString second_failure_;
    // Kept in the store as BACKUP_SECOND_MISSING_KEY; read with the settings.
    std::optional<QDateTime> second_missing_since_;
    std::function<QDateTime()> now_;
};

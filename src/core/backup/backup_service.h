#pragma once

#include "core/backup/backup_manifest.h"
#include "core/store/db.h"
#include "core/paths.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

inline constexpr const char* BACKUP_DIR_KEY = "backup_dir";
inline constexpr const char* LAST_AUTO_BACKUP_KEY = "last_auto_backup_path";

// What an archive says of itself, read cheaply (the central directory and
// the small manifest entry; never the whole archive).
struct ArchiveInfo {
    QString path;
    QDateTime made;             // manifest; else from the name's timestamp; else the file's mtime
    BackupKind kind = BackupKind::Manual;  // from the file name
    qint64 size = 0;            // bytes on disk
    // Carries this program's manifest, i.e. it passed the check after writing
    // (an archive gets its final name only once its check has passed).
    bool verified = false;
    bool encrypted = false;     // its entries are AES-256 encrypted
    QString program_version;    // the version that made it, empty when unknown
    // Row counts recorded with it; -1 unknown (older archives).
    qint64 clients = -1, projects = -1, actors = -1, documents = -1;
};

// Everything one archive needs, taken on the main thread, so that the
// archive itself can be written on any thread.
struct ArchiveJob {
    QString db_path;            // the live database file (read through a connection of the job's own, read-only)
    QString docs_dir, media_dir;
    QString work_dir;           // where the copy of the database is made (the data folder); empty: the target's folder
    QString target;             // final path of the .zip
    BackupKind kind = BackupKind::Manual;
    bool include_documents = true, include_media = true;
    // A target named by the user (who was asked about replacing it) replaces
    // a file of that name; a name the program picked never does: the next
    // second's name is taken instead.
    bool replace_existing = false;
    QString password;           // non-empty: every entry but the manifest AES-256
    std::function<void(double)> progress; // 0..1, may be empty; called on the job's thread
};

// ZIP backups of the open database with data/docs and data/media, the
// database export, and restore. Works on the program's one connection; an
// archive's writing (run_job) works on a connection of its own.
class BackupService {
public:
    BackupService(ConnectionPtr conn, DataPaths paths);

    QString get_backup_dir();
    QString set_backup_dir(const QString& directory);
    QString export_database(const QString& destination);
    // An archive asked for (prepare_job + run_job, on the calling thread).
    QString create_backup(const QString& destination = QString(), bool include_documents = true,
                          bool include_media = true);
    // Every *.zip of the backup folder (or of `folder`, on any thread), by
    // name, last first.
    QStringList list_backups();
    static QStringList list_backups(const QString& folder);
    // An automatic archive (prepare_job + run_job), recorded under
    // LAST_AUTO_BACKUP_KEY. Older archives are left alone: pruning is not
    // this function's business.
    QString create_auto_backup(bool include_documents = true, bool include_media = true);

    // The password of archives made from now on (empty: unencrypted). The
    // service keeps it in memory only.
    void set_archive_password(const QString& password);
    // On the main thread: waits for the live file's integrity verdict, picks
    // the target ("kelvo_autobackup_<yyyyMMdd_HHmmss>.zip" or
    // "kelvo_backup_..." in the backup folder, a name no file has; or
    // `destination`), takes the current password. Throws KelvoError.
    ArchiveJob prepare_job(BackupKind kind, bool include_documents = true, bool include_media = true,
                           const QString& destination = {});
    // Any thread; never uses the service's connection. Copies the database
    // through a read-only connection of its own inside one read transaction
    // (a consistent snapshot: the main connection's writes go on meanwhile in
    // the log), counts the rows of every table in the same snapshot, writes
    // the archive with its manifest under a temporary name in the target's
    // folder ("<name>.XXXXXX.part", never taken for an archive), verifies it
    // and only then renames it to the target. A failure removes the
    // temporary file, leaves every older archive as it was and throws a
    // KelvoError saying what failed.
    static ArchiveInfo run_job(const ArchiveJob& job);
    // run_job's writing alone, at `path`, without the check and the rename
    // (for measurements; nothing else wants an unchecked archive).
    static ArchiveInfo write_archive(const ArchiveJob& job, const QString& path);
    // The check after writing, usable on any archive: every entry read back
    // (its CRC, or an AES entry's authentication code), the database entry
    // extracted to a temporary folder beside the archive, PRAGMA
    // integrity_check on it, and each table's row count equal to the
    // manifest's (when there is one). Throws KelvoError
    // ("Резервна копія пошкоджена: …").
    static void verify_archive(const QString& path, const QString& password = {},
                               const std::function<void(double fraction)>& progress = {});
    // Throws KelvoError for a file that is not a readable ZIP.
    static ArchiveInfo read_archive_info(const QString& path);
    // The backup folder's archives, newest first; unreadable ones are listed
    // with verified=false.
    QVector<ArchiveInfo> list_archive_infos();
    static QVector<ArchiveInfo> list_archive_infos(const QString& folder);
    // Whether `password` opens the archive's encrypted entries (true for an
    // archive without any).
    static bool password_opens(const QString& archive_path, const QString& password);

    // Replaces the database and data/docs, data/media with the archive's
    // contents. On success the connection is closed for the rest of the run.
    // An encrypted archive needs its password: a wrong or missing one is
    // refused (ErrorKind::Refused) before anything changes.
    void restore_from_backup(const QString& archive_path, const QString& password = {});

    // The checks a restore makes before it replaces anything, in two steps.
    // unpack_archive unpacks the archive's database and the files under docs/
    // and media/ into a new folder below `work_dir` and gives that folder;
    // check_unpacked then checks that this program can open, bring up to date
    // and read the database found there (on a copy in `work_dir`). Both throw
    // the user's message when the archive is refused; neither touches
    // anything outside `work_dir`.
    static QString unpack_archive(const QString& archive_path, const QString& work_dir,
                                  const std::function<void(double fraction)>& progress = {},
                                  const QString& password = {});
    static void check_unpacked(const QString& unpacked_dir, const QString& work_dir);

    // True once a restore has closed the connection to replace the database:
    // nothing may write any more.
    bool restored() const { return restored_; }

    // Called with a fraction 0..1 while an archive is written, while a
    // restore extracts one and while the database is exported. Null: none.
    void set_progress_handler(std::function<void(double fraction)> handler);

    // Tests only: the next restore fails at the given step of replacing the
    // live data (0 the database, 1 documents, 2 media), as a refused rename would.
    static void fail_swap_step_for_tests(int step);
    // Tests only: called with the number of each rename of the swap (from 1)
    // just before it is made, e.g. to kill the process there.
    static void set_rename_hook_for_tests(std::function<void(int rename)> hook);

    // At start, before the database is opened: a restore whose final renames
    // a killed run left half-done (its journal is there) is finished, or
    // undone when it cannot be; the work folders of restores and backups
    // that were killed are removed. Gives the one message for the user (empty
    // when there was nothing to finish).
    static QString finish_interrupted_restore(const DataPaths& paths);

    // Tests only: called with the temporary archive after it is written and
    // before it is checked (e.g. to damage it, or to kill the process there).
    static void set_before_check_hook_for_tests(std::function<void(const QString& partial)> hook);

    // Removes what a killed run left in the backup folder: half-written
    // archives and the folders of checks. Only while no archive is written.
    void remove_unfinished_archives();

private:
    QString db_path() const;
    QString read_setting(const QString& key, const QString& fallback = QString());

    void report_progress(double fraction) const;

    ConnectionPtr conn_;
    DataPaths paths_;
    QString password_;
    bool restored_ = false;
    std::function<void(double)> progress_;
    // The part of the whole run the current step stands for (a restore
    // reports its safety archive and its extraction as one run).
    double progress_from_ = 0.0;
    double progress_to_ = 1.0;
};

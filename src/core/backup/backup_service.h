#pragma once

#include "core/store/db.h"
#include "core/paths.h"

#include <QString>
#include <QStringList>

#include <functional>

inline constexpr const char* BACKUP_DIR_KEY = "backup_dir";
inline constexpr const char* LAST_AUTO_BACKUP_KEY = "last_auto_backup_path";

// ZIP backups of the open database with data/docs and data/media, the
// database export, and restore. Works on the program's one connection.
class BackupService {
public:
    BackupService(ConnectionPtr conn, DataPaths paths);

    QString get_backup_dir();
    QString set_backup_dir(const QString& directory);
    QString export_database(const QString& destination);
    QString create_backup(const QString& destination = QString(), bool include_documents = true,
                          bool include_media = true);
    QStringList list_backups();
    QString create_auto_backup(bool include_documents = true, bool include_media = true);
    // Replaces the database and data/docs, data/media with the archive's
    // contents. On success the connection is closed for the rest of the run.
    void restore_from_backup(const QString& archive_path);

    // The checks a restore makes before it replaces anything, in two steps.
    // unpack_archive unpacks the archive's database and the files under docs/
    // and media/ into a new folder below `work_dir` and gives that folder;
    // check_unpacked then checks that this program can open, bring up to date
    // and read the database found there (on a copy in `work_dir`). Both throw
    // the user's message when the archive is refused; neither touches
    // anything outside `work_dir`.
    static QString unpack_archive(const QString& archive_path, const QString& work_dir,
                                  const std::function<void(double fraction)>& progress = {});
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

    // Removes archives that a killed run left half-written in the backup folder.
    void remove_unfinished_archives();

private:
    QString db_path() const;
    QString read_setting(const QString& key, const QString& fallback = QString());

    void report_progress(double fraction) const;

    ConnectionPtr conn_;
    DataPaths paths_;
    bool restored_ = false;
    std::function<void(double)> progress_;
    // The part of the whole run the current step stands for (a restore
    // reports its safety archive and its extraction as one run).
    double progress_from_ = 0.0;
    double progress_to_ = 1.0;
};

#pragma once

// What an archive says of itself: a small JSON entry at its root, written
// with the archive and never encrypted, so that the list of archives and the
// restore preview read it without the password. It holds dates, the
// program's version and row counts only.
//
// An archive gets its final name only after its check has passed, and only
// this program's archives carry the manifest: an archive with a manifest is
// a verified one.

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

struct sqlite3;

// automatic = "kelvo_autobackup_*.zip" (on close, during work); manual = "kelvo_backup_*.zip"
enum class BackupKind { Automatic, Manual };

inline constexpr const char* MANIFEST_ENTRY = "kelvo_manifest.json";
// A manifest is a few hundred bytes; anything much larger is not one.
inline constexpr quint64 MANIFEST_LIMIT = 64 * 1024;

// The version of this program, as archives record it.
QString program_version();

struct BackupManifest {
    QDateTime made;                // with the local offset
    BackupKind kind = BackupKind::Manual;
    QString program_version;
    bool encrypted = false;
    QMap<QString, qint64> tables;  // every table of the database and its row count
};

QByteArray manifest_json(const BackupManifest& manifest);
// Nothing when `bytes` is not a manifest of this program's form.
std::optional<BackupManifest> parse_manifest(const QByteArray& bytes);

// The row count of every table of the database open on `db` (SQLite's own
// tables left out), read in whatever transaction `db` has open.
QMap<QString, qint64> count_table_rows(sqlite3* db);

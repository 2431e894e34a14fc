/*
 * Writes the description of a backup as JSON, reads it back, and counts the rows of a database's
 * tables in the form that description holds. Reading answers with nothing when the format, date,
 * kind or a row count does not fit, while SQLite errors met in preparing or counting are thrown as
 * KelvoError.
 */
#include "core/backup/backup_manifest.h"

#include "core/errors.h"

#include <sqlite3.h>

#include <QJsonDocument>
#include <QJsonObject>

#ifndef KELVO_PROGRAM_VERSION
// A build that sets no version gets an empty one.
#define KELVO_PROGRAM_VERSION ""
#endif

namespace {

constexpr int MANIFEST_FORMAT = 1;

QString kind_name(BackupKind kind)
{
    return kind == BackupKind::Automatic ? QStringLiteral("automatic") : QStringLiteral("manual");
}

// A statement of `db`, finalised when the object goes.
class Statement {
public:
    Statement(sqlite3* db, const QByteArray& sql)
    {
        // If this throws, the destructor does not run, but nothing leaks: SQLite sets the
        // statement to null when preparing fails.
        if (sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            throw KelvoError(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalise the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace

QString program_version() { return QStringLiteral(KELVO_PROGRAM_VERSION); }

QByteArray manifest_json(const BackupManifest& manifest)
{
    QJsonObject tables;
    for (auto it = manifest.tables.begin(); it != manifest.tables.end(); ++it)
        tables.insert(it.key(), it.value());
    // The time is written with its offset from UTC, as in 10:00:00+02:00, so it names the same
    // moment on a computer in another time zone. Qt::ISODate leaves out milliseconds, so a time
    // read back is in whole seconds.
    const QJsonObject object{
        {QStringLiteral("format"), MANIFEST_FORMAT},
        {QStringLiteral("made"), manifest.made.toOffsetFromUtc(manifest.made.offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("kind"), kind_name(manifest.kind)},
        {QStringLiteral("program_version"), manifest.program_version},
        {QStringLiteral("encrypted"), manifest.encrypted},
        {QStringLiteral("tables"), tables},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<BackupManifest> parse_manifest(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing or non-numeric format reads as 0 and is refused too.
    if (object.value(QStringLiteral("format")).toInt() != MANIFEST_FORMAT)
        return std::nullopt;
    BackupManifest manifest;
    manifest.made = QDateTime::fromString(object.value(QStringLiteral("made")).toString(), Qt::ISODate);
    if (!manifest.made.isValid())
        return std::nullopt;
    const QString kind = object.value(QStringLiteral("kind")).toString();
    if (kind != kind_name(BackupKind::Automatic) && kind != kind_name(BackupKind::Manual))
        return std::nullopt;
    manifest.kind = kind == kind_name(BackupKind::Automatic) ? BackupKind::Automatic : BackupKind::Manual;
    // A missing version or encryption mark is no reason to refuse: they read as empty and false.
    manifest.program_version = object.value(QStringLiteral("program_version")).toString();
    manifest.encrypted = object.value(QStringLiteral("encrypted")).toBool();
    const QJsonObject tables = object.value(QStringLiteral("tables")).toObject();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        const double count = it.value().toDouble(-1);
        // JSON numbers arrive as doubles, so a count must survive the trip through an integer: 12
        // does, while 2.5 becomes 2 and is refused.
        if (!it.value().isDouble() || count < 0 || count != static_cast<double>(static_cast<qint64>(count)))
            return std::nullopt;
        manifest.tables.insert(it.key(), static_cast<qint64>(count));
    }
    return manifest;
}

QMap<QString, qint64> count_table_rows(sqlite3* db)
{
    QStringList names;
    {
        // In LIKE a bare underscore matches any character, so it is escaped; otherwise a table
        // named "sqlitex" would be left out as well.
        const Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                                   "ESCAPE '\\' ORDER BY name");
        while (sqlite3_step(tables.get()) == SQLITE_ROW)
            names.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0))));
    }
    QMap<QString, qint64> counts;
    for (const QString& name : names) {
        // The name comes from the database itself: quoted as an identifier.
        QString quoted = name;
        // Doubling keeps a quote inside the name: a"b becomes "a""b" in the statement.
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        const Statement count(db, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(quoted).toUtf8());
        // count(*) gives one row even for an empty table, so any other answer is an error.
        if (sqlite3_step(count.get()) != SQLITE_ROW)
            throw KelvoError(QString::fromUtf8(sqlite3_errmsg(db)));
        counts.insert(name, sqlite3_column_int64(count.get(), 0));
    }
    return counts;
}

#pragma once

#include "core/store/db.h"
#include "core/paths.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A throw-away application root: the program writes under it while the
// object lives, and forgets it when the object goes.
class TempAppRoot : public QTemporaryDir {
public:
    TempAppRoot() { set_app_root_for_tests(path()); }
    ~TempAppRoot() { set_app_root_for_tests(QString()); }
};

// A throw-away application root with the data directories and a fresh,
// migrated database. Everything goes when the object does.
class TempStudio {
public:
    TempStudio();
    ~TempStudio();

    QString root() const { return dir_.path(); }
    QString db_path() const;
    DataPaths paths;
    ConnectionPtr conn;

private:
    QTemporaryDir dir_;
};

// Reads a whole file (empty when it cannot be read).
QByteArray read_file_bytes(const QString& path);
void write_file_bytes(const QString& path, const QByteArray& bytes);

// Writes at `path` a database with the program's current schema and a few
// thousand clients, then scribbles over some of the clients' pages: the file
// opens, its schema reads as current, and its integrity check fails.
// Gives false when the file could not be made so.
bool write_damaged_database(const QString& path);

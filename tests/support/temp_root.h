#pragma once

#include "core/db.h"
#include "core/paths.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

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

#include "support/temp_root.h"

#include <QDir>
#include <QFile>

TempStudio::TempStudio()
{
    set_app_root_for_tests(dir_.path());
    paths = ensure_dirs();
    conn = connect(db_path());
    init_db(*conn);
}

TempStudio::~TempStudio()
{
    conn.reset();
    set_app_root_for_tests(QString());
}

QString TempStudio::db_path() const { return QDir(paths.value("db")).filePath(DB_FILE_NAME); }

QByteArray read_file_bytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void write_file_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

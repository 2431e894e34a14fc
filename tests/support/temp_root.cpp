/*
 * Gives tests a temporary application root with an open database, plus helpers that read, write
 * and damage files. TempStudio points the program at its directory, creates the data directories,
 * then opens and initialises the database; its destructor undoes this in reverse.
 */
#include "support/temp_root.h"

#include <QDir>
#include <QFile>

TempStudio::TempStudio()
{
    set_app_root_for_tests(dir_.path());
    // db_path() reads paths, so this must come before connect.
    paths = ensure_dirs();
    conn = connect(db_path());
    init_db(*conn);
}

TempStudio::~TempStudio()
{
    // dir_ is declared last and so destroyed first; without this reset the directory would go
    // while the connection was still held.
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

bool write_damaged_database(const QString& path)
{
    {
        ConnectionPtr conn = connect(path);
        init_db(*conn);
        exec_sql(*conn, "BEGIN");
        for (int i = 0; i < 3000; ++i)
            exec_sql(*conn,
                     "INSERT INTO clients (display_name, requisites_text, created_at, updated_at) "
                     "VALUES (?, ?, 'x', 'x')",
                     {QStringLiteral("Клієнт %1").arg(i), QString(QStringLiteral("реквізити ")).repeated(20)});
        exec_sql(*conn, "COMMIT");
    } // closed: everything is in the main file
    QByteArray bytes = read_file_bytes(path);
    const int page = 4096;
    const int pages = int(bytes.size() / page);
    // With 100 pages, the loop below overwrites bytes 200 to 1699 of pages 88 to 97.
    if (pages < 60)
        return false;
    // The last pages hold clients; the schema lives in the first ones.
    for (int p = pages - 12; p < pages - 2; ++p)
        for (int i = 0; i < 1500; ++i)
            bytes[p * page + 200 + i] = static_cast<char>(0xA5 ^ i);
    write_file_bytes(path, bytes);
    return true;
}

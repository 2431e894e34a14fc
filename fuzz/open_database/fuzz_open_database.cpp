// libFuzzer target: the database file the program finds at start. Every input
// is taken as the bytes of that file and goes through `connect` and `init_db`
// as at start. The answer may be an error, never a crash; a file that these
// two refuse stays byte for byte as it was.

#include "fuzz_support.h"

#include "core/store/db.h"
#include "core/errors.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <exception>

namespace {

QString db_path;

QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fuzz_support::fail(QStringLiteral("cannot read %1").arg(path));
    return file.readAll();
}

void remove_database()
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(db_path + QLatin1String(suffix));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz_support::start_application(argc, argv);
    db_path = QDir(fuzz_support::scratch_dir()).filePath(QStringLiteral("app.sqlite"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    remove_database();
    const QByteArray input = fuzz_support::bytes_of(data, size);
    {
        QFile file(db_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
            fuzz_support::fail(QStringLiteral("cannot write the input"));
    }
    ConnectionPtr conn;
    try {
        conn = connect(db_path);
        init_db(*conn);
    } catch (const std::exception& e) {
        // Refused at the door: the file is exactly as it was.
        if (error_text(e).isEmpty())
            fuzz_support::fail(QStringLiteral("a refusal without a message"));
        if (conn)
            conn->close();
        conn.reset();
        if (read_file(db_path) != input)
            fuzz_support::fail(QStringLiteral("a refused file was changed: %1").arg(error_text(e)));
    }
    if (conn) {
        // Taken in: it is read like one of ours. Damage the quick check does
        // not see may still show here, as an error.
        try {
            get_next_project_number(*conn);
        } catch (const std::exception& e) {
            if (error_text(e).isEmpty())
                fuzz_support::fail(QStringLiteral("an error without a message"));
        }
        conn->close();
    }
    remove_database();
    return 0;
}

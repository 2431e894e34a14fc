// libFuzzer target: the archive a user picks for a restore. Every input is
// taken as the bytes of that ZIP file and goes through the checks a restore
// makes before it replaces anything: unpacking (names, links, duplicates,
// sizes, checksums) and the check of the database it holds. The answer may be
// an error, never a crash; nothing may be written outside the work folder,
// and the live data folder of the run must stay exactly as it was.

#include "fuzz_support.h"

#include "core/backup/backup_service.h"
#include "core/store/db.h"
#include "core/errors.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>

#include <cstdint>

namespace {

QString live_data;        // the run's own data folder: db/, docs/, media/
QByteArray live_print;    // its fingerprint before the first input
QString archive_path;     // where each input is written
unsigned long long runs = 0;

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz_support::fail(QStringLiteral("cannot write %1").arg(path));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz_support::start_application(argc, argv);
    const QDir scratch(fuzz_support::scratch_dir());
    set_app_root_for_tests(scratch.filePath(QStringLiteral("root")));
    const DataPaths paths = ensure_dirs();
    live_data = paths.value(QStringLiteral("data"));
    {
        ConnectionPtr conn = connect(QDir(paths.value(QStringLiteral("db"))).filePath(QString::fromLatin1(DB_FILE_NAME)));
        init_db(*conn);
        conn->close();
    }
    write_file(QDir(paths.value(QStringLiteral("docs"))).filePath(QStringLiteral("invoice.pdf")), "%PDF-1.4 live");
    write_file(QDir(paths.value(QStringLiteral("media"))).filePath(QStringLiteral("logo.png")), "live media");
    live_print = fuzz_support::fingerprint(live_data);
    archive_path = scratch.filePath(QStringLiteral("chosen.zip"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_file(archive_path, fuzz_support::bytes_of(data, size));
    // A restore works in a folder of its own inside the data folder, so that
    // its last steps are renames; the same here.
    const QString work = QDir(live_data).filePath(QStringLiteral(".kelvo_restore_fuzz"));
    if (!QDir().mkpath(work))
        fuzz_support::fail(QStringLiteral("cannot make %1").arg(work));
    try {
        const QString unpacked = BackupService::unpack_archive(archive_path, work);
        if (!QDir(unpacked).canonicalPath().startsWith(QDir(work).canonicalPath() + QLatin1Char('/')))
            fuzz_support::fail(QStringLiteral("unpacked outside the work folder: %1").arg(unpacked));
        BackupService::check_unpacked(unpacked, work);
    } catch (const KelvoError& e) {
        if (e.text().isEmpty())
            fuzz_support::fail(QStringLiteral("a refusal without a message"));
    }
    if (!QDir(work).removeRecursively())
        fuzz_support::fail(QStringLiteral("cannot remove the work folder"));
    // Whatever the archive held, the live data are untouched (checked every
    // so often: the fingerprint reads every file).
    if (++runs % 256 == 1 && fuzz_support::fingerprint(live_data) != live_print)
        fuzz_support::fail(QStringLiteral("the live data folder changed"));
    return 0;
}

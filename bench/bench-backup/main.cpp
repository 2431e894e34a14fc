// bench-backup DIR [--runs N] [--media-mb M] [--progress]
//
// Times BackupService::create_backup (the whole archive as the user waits
// for it: the database copy, the ZIP and its check after writing) against
// `zip -r -6` of the same files.
// DIR is a seeded studio (DIR/data/db/app.sqlite, made by seed-studio). It is
// copied to a temporary directory and about M MB (default 200) of generated
// media are added to the copy: half incompressible (like recorded audio and
// photos), half compressible (like uncompressed audio and text). Each side is
// run once to warm up, then N times (default 3), alternating; one line:
//
//   op=backup bytes=<input bytes> ms=<median> zip_ms=<median> ratio=<ms / zip_ms>
//
// Then the check after writing against the writing itself, each N times:
// backup_ms is BackupService::write_archive (the database copy and the ZIP,
// without the check), ms is BackupService::verify_archive on that archive
// (every entry read back, the database extracted, its integrity check and
// row counts):
//
//   op=backup_verify ms=<median> backup_ms=<median> ratio=<ms / backup_ms>
//
// With --progress the archive is also made with a progress handler set (in
// the same alternation) and the line adds progress_ms=<median> and
// progress_ratio=<progress_ms / ms>.

#include "core/backup/backup_service.h"
#include "core/store/db.h"
#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

int usage(const QString& problem)
{
    QTextStream err(stderr);
    if (!problem.isEmpty())
        err << "bench-backup: " << problem << "\n";
    err << "usage: bench-backup DIR [--runs N] [--media-mb M] [--progress]\n";
    return 2;
}

bool copy_tree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir base(from);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(base.relativeFilePath(file));
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray incompressible(qsizetype size, QRandomGenerator& gen)
{
    QByteArray bytes(size, Qt::Uninitialized);
    auto* words = reinterpret_cast<quint32*>(bytes.data());
    gen.fillRange(words, size / 4);
    return bytes;
}

// Something between text and raw audio: a slow wave with noise in the low bits.
QByteArray compressible(qsizetype size, QRandomGenerator& gen)
{
    QByteArray bytes(size, Qt::Uninitialized);
    int level = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (i % 64 == 0)
            level = static_cast<int>(gen.bounded(16));
        bytes[i] = static_cast<char>(((i / 512) % 96) + 32 + (gen.bounded(4) == 0 ? level : 0));
    }
    return bytes;
}

qint64 tree_bytes(const QString& dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString dir;
    int runs = 3;
    int media_mb = 200;
    bool with_progress = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--runs" || a == "--media-mb") {
            if (i + 1 >= args.size())
                return usage(a + " needs a value");
            bool ok = false;
            const int v = args[++i].toInt(&ok);
            if (!ok || v < 1)
                return usage(a + " needs a positive number");
            (a == "--runs" ? runs : media_mb) = v;
        } else if (a == "--progress") {
            with_progress = true;
        } else if (dir.isEmpty()) {
            dir = a;
        } else {
            return usage("unexpected argument " + a);
        }
    }
    if (dir.isEmpty())
        return usage(QString());
    const QString source_data = QDir(dir).filePath("data");
    if (!QFileInfo(QDir(source_data).filePath("db/app.sqlite")).isFile())
        return usage("no database at " + QDir(source_data).filePath("db/app.sqlite"));

    QTemporaryDir work;
    if (!work.isValid())
        return usage("cannot make a temporary directory");
    const QString data = work.filePath("data");
    if (!copy_tree(source_data, data))
        return usage("cannot copy " + source_data);

    // The generated media: files of 1 to 4 MB under voice_actors and a few
    // documents, alternating between the two kinds until the size is reached.
    QRandomGenerator gen(20250314);
    const qint64 wanted = qint64(media_mb) * 1024 * 1024;
    qint64 made = 0;
    for (int n = 0; made < wanted; ++n) {
        const qsizetype size = std::min<qint64>(wanted - made, 1024 * 1024 + gen.bounded(3 * 1024 * 1024));
        const bool noisy = n % 2 == 0;
        const QString path = n % 10 == 9
            ? QDir(data).filePath(QStringLiteral("docs/contracts/contract_%1.txt").arg(n))
            : QDir(data).filePath(QStringLiteral("media/voice_actors/actor_%1/%2_%3.%4")
                                      .arg(n % 17)
                                      .arg(noisy ? "take" : "raw")
                                      .arg(n)
                                      .arg(noisy ? "mp3" : "wav"));
        if (!write_file(path, noisy ? incompressible(size, gen) : compressible(size, gen)))
            return usage("cannot write " + path);
        made += size;
    }
    QDir().mkpath(QDir(data).filePath("backups"));

    DataPaths paths;
    paths["root"] = work.path();
    paths["data"] = data;
    paths["db"] = QDir(data).filePath("db");
    paths["docs"] = QDir(data).filePath("docs");
    paths["media"] = QDir(data).filePath("media");
    paths["backups"] = QDir(data).filePath("backups");

    const qint64 input_bytes = tree_bytes(paths["db"]) + tree_bytes(paths["docs"]) + tree_bytes(paths["media"]);

    ConnectionPtr conn;
    try {
        conn = connect(QDir(paths["db"]).filePath("app.sqlite"));
    } catch (const std::exception& e) {
        return usage(QString::fromUtf8(e.what()));
    }
    BackupService service(conn, paths);

    const QString ours = work.filePath("ours.zip");
    const QString theirs = work.filePath("theirs.zip");
    const auto run_ours = [&]() -> double {
        QElapsedTimer t;
        t.start();
        service.create_backup(ours);
        return static_cast<double>(t.nsecsElapsed()) / 1e6;
    };
    qint64 progress_calls = 0;
    const auto run_ours_with_progress = [&]() -> double {
        service.set_progress_handler([&progress_calls](double) { ++progress_calls; });
        const double ms = run_ours();
        service.set_progress_handler(nullptr);
        return ms;
    };
    const auto run_zip = [&]() -> double {
        QFile::remove(theirs);  // zip would otherwise update the old archive
        QProcess zip;
        zip.setWorkingDirectory(data);
        QElapsedTimer t;
        t.start();
        zip.start("zip", {"-r", "-6", "-q", theirs, "db", "docs", "media"});
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0)
            throw std::runtime_error("zip failed: " + zip.readAllStandardError().toStdString());
        return static_cast<double>(t.nsecsElapsed()) / 1e6;
    };

    std::vector<double> ours_ms;
    std::vector<double> zip_ms;
    std::vector<double> progress_ms;
    try {
        run_ours();
        run_zip();
        if (with_progress)
            run_ours_with_progress();
        for (int i = 0; i < runs; ++i) {
            ours_ms.push_back(run_ours());
            zip_ms.push_back(run_zip());
            if (with_progress)
                progress_ms.push_back(run_ours_with_progress());
        }
    } catch (const std::exception& e) {
        return usage(QString::fromUtf8(e.what()));
    }
    // The check against the writing it follows.
    std::vector<double> write_ms;
    std::vector<double> verify_ms;
    const QString unchecked = work.filePath("unchecked.zip");
    try {
        const ArchiveJob job = service.prepare_job(BackupKind::Manual, true, true, unchecked);
        for (int i = 0; i < runs; ++i) {
            QFile::remove(unchecked);
            QElapsedTimer t;
            t.start();
            BackupService::write_archive(job, unchecked);
            write_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            t.start();
            BackupService::verify_archive(unchecked);
            verify_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
    } catch (const std::exception& e) {
        return usage(QString::fromUtf8(e.what()));
    }

    const double ms = median(ours_ms);
    const double zms = median(zip_ms);
    QTextStream out(stdout);
    out << "op=backup bytes=" << input_bytes << " ms=" << QString::number(ms, 'f', 1)
        << " zip_ms=" << QString::number(zms, 'f', 1) << " ratio=" << QString::number(ms / zms, 'f', 3)
        << " archive_bytes=" << QFileInfo(ours).size() << " zip_archive_bytes=" << QFileInfo(theirs).size();
    if (with_progress) {
        const double pms = median(progress_ms);
        out << " progress_ms=" << QString::number(pms, 'f', 1)
            << " progress_ratio=" << QString::number(pms / ms, 'f', 3)
            << " progress_calls=" << progress_calls;
    }
    out << "\n";
    const double vms = median(verify_ms);
    const double wms = median(write_ms);
    out << "op=backup_verify ms=" << QString::number(vms, 'f', 1) << " backup_ms=" << QString::number(wms, 'f', 1)
        << " ratio=" << QString::number(vms / wms, 'f', 3) << "\n";
    return 0;
}

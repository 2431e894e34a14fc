/*
 * Finds the folders for the program's data and its own files, builds the data tree and supplies
 * low-level file steps. Both folder lookups first consult one shared override, then follow the
 * choice made at build time. Nothing is cached, so an override must be set before ensure_dirs,
 * whose map keeps the paths of that moment.
 */
#include "core/paths.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString& root_override()
{
    static QString value;
    return value;
}

QString executable_dir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists: ask the kernel where we run from.
    QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return QFileInfo(exe.canonicalFilePath()).absolutePath();
}
} // namespace

void set_app_root_for_tests(const QString& root) { root_override() = root; }

namespace {
// canonicalFilePath is empty for a path that does not exist, so a folder not yet made falls back
// to its plain absolute path.
QString resolved(const QString& dir)
{
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return canonical.isEmpty() ? QDir(dir).absolutePath() : canonical;
}
} // namespace

QString get_app_root()
{
    if (!root_override().isEmpty())
        return resolved(root_override());
#ifdef KELVO_USER_DATA_DIR
    // The per-user data location of the application (QStandardPaths'
    // application data folder for this program's name).
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("kelvo-studio-manager"));
#else
    return resolved(executable_dir());
#endif
}

QString get_program_files_dir()
{
    if (!root_override().isEmpty())
        return resolved(root_override());
#ifdef KELVO_USER_DATA_DIR
    return resolved(QDir(executable_dir()).filePath(QStringLiteral("../share/kelvo-studio-manager")));
#else
    return resolved(executable_dir());
#endif
}

DataPaths ensure_dirs()
{
    const QDir root(get_app_root());
    DataPaths paths;
    paths["root"] = root.absolutePath();
    paths["data"] = root.filePath("data");
    paths["db"] = root.filePath("data/db");
    paths["docs"] = root.filePath("data/docs");
    paths["media"] = root.filePath("data/media");
    paths["backups"] = root.filePath("data/backups");
    const QStringList made = {paths["data"], paths["db"], paths["docs"], paths["media"],
                              root.filePath("data/media/voice_actors"), paths["backups"]};
    for (const QString& dir : made) {
        if (!QDir().mkpath(dir))
            throw KelvoError(cannot_create_directory_text(dir));
    }
    return paths;
}

void sync_folder(const QString& dir)
{
    // A rename or removal changes the folder's own entries, so the folder itself is opened and
    // synced.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

int rename_without_replacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These errors mean the system or file system lacks the flag; any other, EEXIST among them, is
    // the real answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // A hard link also fails when the target exists, so nothing is replaced. Folders cannot be
    // linked and go on to the last way.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return 0;
    }
    if (errno != EPERM && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
    struct stat st {};
    // lstat does not follow links, so even a dangling link counts as taken.
    if (::lstat(target.constData(), &st) == 0)
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

bool write_all(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // One write may take only part of the data; the loop continues behind what was accepted.
        data += n;
        size -= n;
    }
    return true;
}

#include "core/paths.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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

QString get_app_root()
{
    const QString base = root_override().isEmpty() ? executable_dir() : root_override();
    const QString canonical = QFileInfo(base).canonicalFilePath();
    return canonical.isEmpty() ? QDir(base).absolutePath() : canonical;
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
            throw KelvoError(QStringLiteral("Cannot create directory: %1").arg(dir));
    }
    return paths;
}

/*
 * Copies a chosen image into the branding folder under a name built from its content hash, and
 * deletes the other files there. The path returned by keep_studio_logo() is the one to hand to
 * prune_studio_logos(); given the original source path instead, pruning would delete the fresh
 * copy. The folder itself is the only state they share.
 */
#include "core/studio_logo.h"

#include "core/errors.h"
#include "core/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

namespace {

QString canonical_dir(const QString& path)
{
    // canonicalFilePath() resolves links and ".." but is empty for a path that does not exist,
    // hence the fallback.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

} // namespace

QString studio_logo_dir()
{
    return QDir(get_app_root()).filePath(QStringLiteral("data/media/branding"));
}

QString keep_studio_logo(const QString& source)
{
    const QString path = source.trimmed();
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    const QString dir = studio_logo_dir();
    // A missing file inside the folder fails this test and ends in the read error below.
    if (info.exists() && canonical_dir(info.absolutePath()) == canonical_dir(dir))
        return info.absoluteFilePath();

    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw KelvoError(with_detail(QStringLiteral("Не вдалося прочитати файл %1.").arg(path), in.errorString()));
    const QByteArray bytes = in.readAll();
    in.close();
    QImageReader reader(path);
    if (!reader.canRead())
        throw KelvoError(QStringLiteral("Файл %1 не є зображенням. Виберіть файл PNG, JPG, BMP або SVG.").arg(path));

    if (!QDir().mkpath(dir))
        throw KelvoError(cannot_create_directory_text(dir));
    // A file named "logo" has no suffix, so the detected format, such as "png", supplies it.
    QString suffix = info.suffix().toLower();
    if (suffix.isEmpty() || suffix.contains(QLatin1Char('/')))
        suffix = QString::fromLatin1(reader.format()).toLower();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
    const QString target = QDir(dir).filePath(QStringLiteral("logo_%1.%2").arg(digest, suffix));
    if (QFileInfo(target).isFile() && QFileInfo(target).size() == bytes.size())
        return target;

    // QSaveFile replaces the target only on commit(), so a failed write leaves no partial logo.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw KelvoError(cannot_write_file_text(target, out.errorString()));
    return target;
}

void prune_studio_logos(const QString& keep)
{
    const QDir dir(studio_logo_dir());
    if (!dir.exists())
        return;
    // With an empty `keep` nothing matches, so every file goes.
    const QString kept = keep.trimmed().isEmpty() ? QString() : canonical_dir(keep.trimmed());
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (canonical_dir(file.absoluteFilePath()) != kept)
            QFile::remove(file.absoluteFilePath());
    }
}

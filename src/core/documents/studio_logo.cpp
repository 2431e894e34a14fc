/*
 * Vets a picked picture, copies it into one branding folder under a name derived from its content,
 * and clears out the copies no longer wanted. The refusal check reads the file's size and the
 * image header, so an oversized picture is turned away before it is hashed or decoded. Pruning
 * deletes whatever differs from the path it is given, so it relies on being handed the path that
 * keeping a logo returned.
 */
#include "core/documents/studio_logo.h"

#include "core/errors.h"
#include "core/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

namespace {

// Resolves links so that two spellings of one place compare equal. Qt gives an empty canonical
// path for something that does not exist, so the absolute path stands in then.
QString canonical_dir(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

} // namespace

QString studio_logo_dir()
{
    return QDir(get_app_root()).filePath(QStringLiteral("data/media/branding"));
}

QString studio_logo_refusal(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("Файл лого не знайдено: %1").arg(path);
    if (info.size() > STUDIO_LOGO_MAX_BYTES)
        return QStringLiteral("Файл лого завеликий (%1 МБ): лого може бути не більшим за %2 МБ. Оберіть менше "
                              "зображення.")
            .arg(QString::number(static_cast<double>(info.size()) / (1024.0 * 1024.0), 'f', 1))
            .arg(STUDIO_LOGO_MAX_BYTES / (1024 * 1024));
    QImageReader reader(path);
    if (!reader.canRead())
        return QStringLiteral("Файл не є зображенням, яке програма може прочитати: %1").arg(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return QStringLiteral("Не вдалося прочитати розміри зображення: %1").arg(path);
    // Widened before multiplying: 50000 × 50000 is 2.5 billion, past a 32-bit int. Exactly
    // 40,000,000 pixels still pass.
    if (static_cast<qint64>(size.width()) * size.height() > STUDIO_LOGO_MAX_PIXELS)
        return QStringLiteral("Зображення лого завелике (%1 × %2 пікселів): оберіть менше зображення.")
            .arg(size.width())
            .arg(size.height());
    return QString();
}

QString keep_studio_logo(const QString& source)
{
    if (source.trimmed().isEmpty())
        return QString();
    const QString& path = source;
    const QFileInfo info(path);
    const QString dir = studio_logo_dir();
    if (info.exists() && canonical_dir(info.absolutePath()) == canonical_dir(dir))
        return info.absoluteFilePath();

    if (const QString refusal = studio_logo_refusal(path); !refusal.isEmpty())
        throw KelvoError(refusal);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw KelvoError(with_detail(QStringLiteral("Не вдалося прочитати файл %1.").arg(path), in.errorString()));
    // Read twice in pieces (the name, then the copy), never whole.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&in))
        throw KelvoError(with_detail(QStringLiteral("Не вдалося прочитати файл %1.").arg(path), in.errorString()));
    const qint64 size = in.size();

    if (!QDir().mkpath(dir))
        throw KelvoError(cannot_create_directory_text(dir));
    QString suffix = info.suffix().trimmed().toLower();
    if (suffix.isEmpty() || suffix.contains(QLatin1Char('/')))
        suffix = QString::fromLatin1(QImageReader(path).format()).toLower();
    const QString digest = QString::fromLatin1(hash.result().toHex().left(16));
    const QString target = QDir(dir).filePath(QStringLiteral("logo_%1.%2").arg(digest, suffix));
    // The name holds 64 bits of the digest, so an equal size is asked for as well before the copy
    // is reused; a file of another length is written anew.
    if (QFileInfo(target).isFile() && QFileInfo(target).size() == size)
        return target;

    QSaveFile out(target);
    // Hashing left the input at its end, so it is rewound before the copy.
    if (!out.open(QIODevice::WriteOnly) || !in.seek(0))
        throw KelvoError(cannot_write_file_text(target, out.errorString()));
    QByteArray chunk;
    while (!(chunk = in.read(256 * 1024)).isEmpty()) {
        if (out.write(chunk) != chunk.size())
            throw KelvoError(cannot_write_file_text(target, out.errorString()));
    }
    // An empty read means end of file or an error; without this test a cut-off copy would be
    // committed.
    if (in.error() != QFileDevice::NoError)
        throw KelvoError(with_detail(QStringLiteral("Не вдалося прочитати файл %1.").arg(path), in.errorString()));
    if (!out.commit())
        throw KelvoError(cannot_write_file_text(target, out.errorString()));
    return target;
}

void prune_studio_logos(const QString& keep)
{
    const QDir dir(studio_logo_dir());
    if (!dir.exists())
        return;
    // A blank `keep` leaves this empty, which matches no path, so all files in the folder go.
    const QString kept = keep.trimmed().isEmpty() ? QString() : canonical_dir(keep);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (canonical_dir(file.absoluteFilePath()) != kept)
            QFile::remove(file.absoluteFilePath());
    }
}

/*
 * Keeps a client's contracts as plain files that are found by name prefix and ranked by
 * modification time, with no other index. The prefix built from the client's id and name selects
 * the files in contract_set, and active_contract takes the first current one from that
 * newest-first list. When the client's name changes, rename_prefix has to move the files to the
 * new prefix, or a search by it would miss them. Because the order rests on time stamps, both
 * storing and renaming take care to carry them over.
 */
#include "ui/panels/client_contract_files.h"

#include "core/paths.h"
#include "core/documents/pdf_documents.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace client_contracts {

namespace {

const QString kNotCurrent = QStringLiteral("Не актуальний");

// The name without its last suffix ("a.b.pdf" -> "a.b").
QString stem_of(const QString& file_name)
{
    const int dot = file_name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? file_name : file_name.left(dot);
}

// Keeps the dot and lowers the case: "Scan.PDF" gives ".pdf", and a name without a dot gives an
// empty string.
QString suffix_of(const QString& file_name)
{
    const int dot = file_name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : file_name.mid(dot).toLower();
}

} // namespace

QString contracts_dir()
{
    const QString dir = QDir(get_app_root()).filePath(QStringLiteral("documents/contracts"));
    QDir().mkpath(dir);
    return dir;
}

QString prefix(std::optional<qint64> client_id, const QString& company_field, const QString& panel_title)
{
    const QString id_text = client_id ? QString::number(*client_id) : QStringLiteral("new");
    QString chosen;
    for (const QString& text : {company_field, panel_title, QStringLiteral("client_") + id_text}) {
        if (!text.isEmpty()) {
            chosen = text;
            break;
        }
    }
    return QStringLiteral("client_%1_%2")
        .arg(client_id ? *client_id : 0)
        .arg(pdf_documents::sanitize_filename_part(chosen.trimmed()));
}

bool allowed_suffix(const QString& file_name)
{
    const QString suffix = suffix_of(QFileInfo(file_name).fileName());
    return suffix == QLatin1String(".pdf") || suffix == QLatin1String(".doc") || suffix == QLatin1String(".docx");
}

QStringList contract_set(const QString& dir, std::optional<qint64> client_id, const QString& prefix)
{
    if (!client_id)
        return {};
    QList<QFileInfo> found;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        if (!info.isFile() || info.isSymLink())
            continue;
        const QString name = info.fileName();
        // A prefix made by prefix() has an underscore after the id, so "client_1_" does not match
        // files of client 12. The match is open at the end: "client_1_Ab" also finds
        // "client_1_Abc.pdf".
        if (!allowed_suffix(name) || !stem_of(name).startsWith(prefix))
            continue;
        found.append(info);
    }
    // Files with equal times keep the order of the directory listing, so the same folder gives a
    // steady result.
    std::stable_sort(found.begin(), found.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    QStringList paths;
    for (const QFileInfo& info : found)
        paths.append(info.absoluteFilePath());
    return paths;
}

// Relies on the set being newest first: if the newest file is marked as history and the second is
// not, the second is returned.
QString active_contract(const QStringList& set)
{
    for (const QString& path : set) {
        if (!stem_of(QFileInfo(path).fileName()).contains(kNotCurrent))
            return path;
    }
    return {};
}

StoreResult store_contract(const QString& dir, const QString& prefix, const QString& source,
                           const QStringList& old_set)
{
    StoreResult result;
    const QFileInfo source_info(source);
    const QString target = QDir(dir).filePath(prefix + suffix_of(source_info.fileName()));
    // The temporary name has no contract suffix, so it never counts as a
    // contract while the copy runs or if it is left behind.
    const QString temp = QDir(dir).filePath(QStringLiteral(".%1.%2.part")
                                                .arg(prefix, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    QFile in(source);
    if (!source_info.isFile()) {
        result.error = QStringLiteral("Файл не знайдено: %1").arg(source);
        return result;
    }
    if (!QFile::copy(source, temp)) {
        QFile::remove(temp);
        // Opening the source here tells the two causes apart: if it can be read, the trouble lies
        // with the target folder; if not, the source's own error is shown.
        result.error = in.open(QIODevice::ReadOnly) ? QStringLiteral("Не вдалося скопіювати файл у %1").arg(dir)
                                                    : in.errorString();
        return result;
    }
    if (QFileInfo(temp).size() != source_info.size()) {
        QFile::remove(temp);
        result.error = QStringLiteral("Копія файлу неповна.");
        return result;
    }
    {
        QFile copy(temp);
        if (copy.open(QIODevice::ReadWrite)) {
            // The times are set on the temporary file, so the contract already has them when it
            // appears under its final name. A copy that cannot be opened for this is still stored,
            // with the times it has.
            copy.setFileTime(source_info.lastModified(), QFileDevice::FileModificationTime);
            copy.setFileTime(source_info.lastRead(), QFileDevice::FileAccessTime);
        }
    }
    for (const QString& old : old_set)
        QFile::remove(old); // a file that cannot go stays; the new one is newer
    // QFile::rename does not overwrite, so the target name must be free. It may still be taken by
    // a file outside `old_set`, or by one the loop could not remove.
    if (QFileInfo::exists(target) && !QFile::remove(target)) {
        QFile::remove(temp);
        result.error = QStringLiteral("Не вдалося замінити файл %1").arg(target);
        return result;
    }
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        result.error = QStringLiteral("Не вдалося перейменувати копію на %1").arg(target);
        return result;
    }
    result.ok = true;
    result.path = target;
    return result;
}

int rename_prefix(const QString& dir, qint64 client_id, const QString& old_prefix, const QString& new_prefix)
{
    if (old_prefix == new_prefix)
        return 0;
    int renamed = 0;
    for (const QString& path : contract_set(dir, client_id, old_prefix)) {
        const QFileInfo info(path);
        const QString name = info.fileName();
        // The old prefix can be the beginning of the new one. Going from "client_7_Ab" to
        // "client_7_Abc", the file "client_7_Abc.pdf" matches both, and without this test it would
        // become "client_7_Abcc.pdf".
        if (stem_of(name).startsWith(new_prefix))
            continue;
        const QString target = QDir(dir).filePath(new_prefix + name.mid(old_prefix.size()));
        if (QFileInfo::exists(target))
            continue;
        // Read before the rename, because afterwards nothing is left at the old path to ask.
        const QDateTime modified = info.lastModified();
        if (!QFile::rename(path, target))
            continue;
        // A rename keeps the time stamp on every file system we know, but the
        // order of the set depends on it, so make sure.
        QFile moved(target);
        if (moved.open(QIODevice::ReadWrite))
            moved.setFileTime(modified, QFileDevice::FileModificationTime);
        ++renamed;
    }
    return renamed;
}

} // namespace client_contracts

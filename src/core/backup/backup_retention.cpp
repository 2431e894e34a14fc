#include "core/backup/backup_retention.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// The day, ISO week or month an archive belongs to, as one number that grows with time.
qint64 day_key(const QDate& d) { return d.toJulianDay(); }

qint64 week_key(const QDate& d)
{
    int year = 0;
    const int week = d.weekNumber(&year); // the ISO week's own year, not the calendar year
    return qint64(year) * 100 + week;
}

qint64 month_key(const QDate& d) { return qint64(d.year()) * 100 + d.month(); }

// Marks in `keep` the newest archive of each of the `count` newest periods.
// `newest_first` holds indexes into `archives`, newest first.
template <typename KeyOf>
void keep_newest_per_period(const QVector<int>& newest_first, const QVector<QDate>& days, int count, KeyOf key_of,
                            QSet<int>& keep)
{
    QSet<qint64> periods;
    for (const int index : newest_first) {
        if (periods.size() >= count)
            return;
        const qint64 key = key_of(days[index]);
        if (periods.contains(key))
            continue; // a newer archive already stands for this period
        periods.insert(key);
        keep.insert(index);
    }
}

} // namespace

bool is_automatic_archive_name(const QString& file_name)
{
    static const QRegularExpression automatic(QStringLiteral("^kelvo_autobackup_\\d{8}_\\d{6}\\.zip$"));
    return automatic.match(file_name).hasMatch();
}

QStringList archives_to_prune(const QVector<ArchiveStamp>& archives, const RetentionPolicy& policy)
{
    // The newest verified archive of them all stays.
    int newest_verified = -1;
    for (int i = 0; i < archives.size(); ++i) {
        const ArchiveStamp& a = archives[i];
        if (a.verified && a.made.isValid()
            && (newest_verified < 0 || a.made > archives[newest_verified].made))
            newest_verified = i;
    }

    QVector<int> automatic;
    QVector<QDate> days(archives.size());
    for (int i = 0; i < archives.size(); ++i) {
        if (!archives[i].automatic || !archives[i].made.isValid())
            continue;
        automatic.append(i);
        days[i] = archives[i].made.toLocalTime().date();
    }
    // Newest first; archives of the same second in a fixed order.
    std::sort(automatic.begin(), automatic.end(), [&](int a, int b) {
        if (archives[a].made != archives[b].made)
            return archives[a].made > archives[b].made;
        return archives[a].path > archives[b].path;
    });

    QSet<int> keep;
    keep_newest_per_period(automatic, days, std::max(policy.daily, 0), day_key, keep);
    keep_newest_per_period(automatic, days, std::max(policy.weekly, 0), week_key, keep);
    keep_newest_per_period(automatic, days, std::max(policy.monthly, 0), month_key, keep);
    if (newest_verified >= 0)
        keep.insert(newest_verified);

    QStringList prune;
    for (const int index : automatic) {
        if (!keep.contains(index))
            prune.append(archives[index].path);
    }
    return prune;
}

QStringList prune_archives(const QVector<ArchiveStamp>& archives, const RetentionPolicy& policy)
{
    QStringList deleted;
    for (const QString& path : archives_to_prune(archives, policy)) {
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isFile() || !is_automatic_archive_name(info.fileName()))
            continue;
        if (QFile::remove(path))
            deleted.append(path);
    }
    return deleted;
}

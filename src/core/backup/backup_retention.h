#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// How many automatic archives are kept by age: the newest of each of the
// last `daily` days, `weekly` ISO weeks and `monthly` months that have one.
// A negative number counts as 0.
struct RetentionPolicy {
    int daily = 7;
    int weekly = 4;
    int monthly = 12;
};

// One archive in the backup folder, as the caller knows it.
struct ArchiveStamp {
    QString path;
    QDateTime made;
    bool automatic = true;
    bool verified = false;
};

// True for the name of an automatic archive: "kelvo_autobackup_<yyyyMMdd_HHmmss>.zip".
bool is_automatic_archive_name(const QString& file_name);

// The archives the rule lets go, newest first.
//
// The rule looks at the automatic archives alone. Each of them is kept when it
// is the newest of one of the `daily` newest local days that have an automatic
// archive, of one of the `weekly` newest ISO weeks (Monday to Sunday; a week
// that spans New Year is one week) or of one of the `monthly` newest months;
// the three are added together, and every other automatic archive goes.
// Whether an archive was verified does not matter to the rule: an unverified
// archive is the newest of its day like any other. Two things are never let
// go, whatever the rule says: an archive made by hand, and the newest verified
// archive of them all (by hand or automatic). An archive whose time is unknown
// (an invalid `made`) is kept too.
QStringList archives_to_prune(const QVector<ArchiveStamp>& archives, const RetentionPolicy& policy);

// Deletes what archives_to_prune names, but only plain files (no links, no
// folders) whose name is an automatic archive's; gives the paths deleted. A
// file that cannot be deleted is left and not given.
QStringList prune_archives(const QVector<ArchiveStamp>& archives, const RetentionPolicy& policy);

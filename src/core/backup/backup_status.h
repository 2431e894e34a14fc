#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The state of the backups as the window's header shows it, worked out from
// plain values so the header itself only draws it.
enum class BackupHealth {
    Good,           // a verified archive within `stale_days`, and the second folder (if any) not long missing
    NoRecentBackup, // no verified archive for `stale_days` days, or none at all
    SecondMissing,  // the second folder has failed for `second_missing_days` days without a success since
};

struct BackupStatusInput {
    std::optional<QDateTime> last_verified;         // newest verified archive
    QString where;                                  // its folder, shown as given
    bool second_configured = false;
    std::optional<QDateTime> second_missing_since;  // first failure of the second folder not yet followed by a success
    QDateTime now;
    int stale_days = 7, second_missing_days = 3;
};

struct BackupStatusView {
    BackupHealth health = BackupHealth::Good;
    QString text;     // the header's line
    QString tooltip;  // the details behind it
    bool warning = false; // shown as a warning, with the button that makes an archive now
};

// The header's status line. Days are counted from moment to moment in local
// time: a verified archive exactly `stale_days` days old is already too old,
// and so is a second folder missing exactly `second_missing_days` days.
// "сьогодні" and "вчора" follow local midnight.
//
// When both warnings hold, NoRecentBackup wins: without a recent verified
// archive there is nothing for the second folder to hold, and making one is
// the first thing to do. A second folder missing for a shorter time, or no
// longer configured, is named in the tooltip only.
BackupStatusView backup_status(const BackupStatusInput& in);

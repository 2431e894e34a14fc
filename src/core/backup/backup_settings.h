#pragma once

// How the studio's archives are kept: the choices of the settings dialog's
// backup tab, stored in the database's settings; the archive password lives
// in the operating system's credential store only.

#include "core/backup/backup_retention.h"

#include <QList>
#include <QString>

class Connection;

inline constexpr const char* BACKUP_INTERVAL_KEY = "backup_interval_minutes";
inline constexpr const char* BACKUP_SECOND_DIR_KEY = "backup_second_dir";
inline constexpr const char* BACKUP_KEEP_DAILY_KEY = "backup_keep_daily";
inline constexpr const char* BACKUP_KEEP_WEEKLY_KEY = "backup_keep_weekly";
inline constexpr const char* BACKUP_KEEP_MONTHLY_KEY = "backup_keep_monthly";
inline constexpr const char* BACKUP_ENCRYPT_KEY = "backup_encrypt";
// When the second folder was first found missing since its last good copy
// (ISO 8601); empty while it takes copies.
inline constexpr const char* BACKUP_SECOND_MISSING_KEY = "backup_second_missing_since";
// The credential store's entry of the archive password.
inline const QString BACKUP_PASSWORD_KEY = QStringLiteral("backup_password");

struct BackupSettings {
    int interval_minutes = 30; // 0: no archives during work
    QString second_dir;        // empty: none
    RetentionPolicy retention;
    bool encrypt = false;
};

// The intervals the settings offer, in minutes (0: off).
const QList<int>& backup_interval_choices();

// Unset, unreadable or out-of-range values read as the defaults.
BackupSettings read_backup_settings(Connection& conn);
void write_backup_settings(Connection& conn, const BackupSettings& settings);

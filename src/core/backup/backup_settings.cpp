/*
 * Reads the backup choices from the database's settings and writes them back, one text value under
 * each key. Reading passes the numbers through a range check, and the interval through the list of
 * offered choices as well, so a bad value costs only its own field. Writing compares first and
 * leaves a value that is already stored alone.
 */
#include "core/backup/backup_settings.h"

#include "core/store/db.h"

namespace {

int number_setting(Connection& conn, const char* key, int fallback, int low, int high)
{
    bool ok = false;
    // toInt() gives 0 for text it cannot parse or that overflows an int, and 0 is a valid setting
    // here, so `ok` has to be tested along with the range.
    const int value = get_setting(conn, QString::fromLatin1(key)).trimmed().toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

// More archives of one kind than a studio could ever want are not kept.
constexpr int MAX_KEPT = 999;

} // namespace

const QList<int>& backup_interval_choices()
{
    static const QList<int> choices = {0, 15, 30, 60};
    return choices;
}

BackupSettings read_backup_settings(Connection& conn)
{
    const BackupSettings defaults;
    BackupSettings settings;
    const int interval = number_setting(conn, BACKUP_INTERVAL_KEY, defaults.interval_minutes, 0, 24 * 60);
    // Being in range is not enough: a stored 45 passes the check for 0 to 1440 but is not offered,
    // so it reads as 30.
    settings.interval_minutes = backup_interval_choices().contains(interval) ? interval : defaults.interval_minutes;
    settings.second_dir = get_setting(conn, QString::fromLatin1(BACKUP_SECOND_DIR_KEY)).trimmed();
    settings.retention.daily = number_setting(conn, BACKUP_KEEP_DAILY_KEY, defaults.retention.daily, 0, MAX_KEPT);
    settings.retention.weekly = number_setting(conn, BACKUP_KEEP_WEEKLY_KEY, defaults.retention.weekly, 0, MAX_KEPT);
    settings.retention.monthly =
        number_setting(conn, BACKUP_KEEP_MONTHLY_KEY, defaults.retention.monthly, 0, MAX_KEPT);
    // Compared untrimmed: anything but exactly "1" reads as off.
    settings.encrypt = get_setting(conn, QString::fromLatin1(BACKUP_ENCRYPT_KEY)) == QLatin1String("1");
    return settings;
}

void write_backup_settings(Connection& conn, const BackupSettings& settings)
{
    const auto put = [&conn](const char* key, const QString& value) {
        if (get_setting(conn, QString::fromLatin1(key)) != value)
            set_setting(conn, QString::fromLatin1(key), value);
    };
    put(BACKUP_INTERVAL_KEY, QString::number(settings.interval_minutes));
    put(BACKUP_SECOND_DIR_KEY, settings.second_dir.trimmed());
    put(BACKUP_KEEP_DAILY_KEY, QString::number(settings.retention.daily));
    put(BACKUP_KEEP_WEEKLY_KEY, QString::number(settings.retention.weekly));
    put(BACKUP_KEEP_MONTHLY_KEY, QString::number(settings.retention.monthly));
    put(BACKUP_ENCRYPT_KEY, settings.encrypt ? QStringLiteral("1") : QStringLiteral("0"));
}

/*
 * Formats the current UTC moment and local day with fixed patterns, and parses the day pattern
 * back after trimming.
 */
#include "core/timeutil.h"

#include <QDateTime>

QString now_iso()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString today_local_date()
{
    return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
}

QDate parse_day_first_date(const QString& text)
{
    return QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
}

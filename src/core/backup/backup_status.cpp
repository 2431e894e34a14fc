/*
 * Turns the times of the newest verified archive and of the second folder's first failure into the
 * header's line, its tooltip and the warning flag. Times are made local and invalid ones dropped
 * first, then the two age tests are made. The tooltip's facts are gathered whatever the verdict,
 * and the first case that holds picks the line. The clock is not read here: `now` comes with the
 * input.
 */
#include "core/backup/backup_status.h"

#include <QStringList>

namespace {

QString date_text(const QDateTime& local) { return local.toString(QStringLiteral("dd.MM.yyyy")); }

// "сьогодні 14:30", "вчора 09:05" or "12.12.2026 14:30".
QString moment_text(const QDateTime& local, const QDateTime& now_local)
{
    const QString time = local.toString(QStringLiteral("HH:mm"));
    // Calendar dates are compared, not hours: a copy made at 23:50 reads as "вчора" at 00:10,
    // twenty minutes later. A date after today gives a negative count and falls through to the
    // full date.
    const qint64 days_ago = local.date().daysTo(now_local.date());
    if (days_ago == 0)
        return QStringLiteral("сьогодні %1").arg(time);
    if (days_ago == 1)
        return QStringLiteral("вчора %1").arg(time);
    return date_text(local) + QLatin1Char(' ') + time;
}

// True when `days` days have passed from `since` to `now`.
bool days_passed(const QDateTime& since, const QDateTime& now, int days) { return since.addDays(days) <= now; }

} // namespace

BackupStatusView backup_status(const BackupStatusInput& in)
{
    const QDateTime now = in.now.toLocalTime();
    std::optional<QDateTime> last;
    if (in.last_verified && in.last_verified->isValid())
        last = in.last_verified->toLocalTime();
    std::optional<QDateTime> missing_since;
    if (in.second_configured && in.second_missing_since && in.second_missing_since->isValid())
        missing_since = in.second_missing_since->toLocalTime();

    // With 7 stale days, a copy made on 1 May at 10:00 is still recent on 8 May at 09:59 and stale
    // at 10:00. The test of `last` comes first because it guards the dereference.
    const bool stale = !last || days_passed(*last, now, in.stale_days);
    const bool second_long_missing = missing_since && days_passed(*missing_since, now, in.second_missing_days);

    QStringList details;
    if (last) {
        QString made = QStringLiteral("Остання перевірена копія зроблена %1 %2")
                           .arg(date_text(*last), last->toString(QStringLiteral("HH:mm")));
        if (!in.where.isEmpty())
            made += QStringLiteral(" у папці %1").arg(in.where);
        details << made + QLatin1Char('.');
    }
    if (missing_since)
        details << QStringLiteral("Друга папка резервних копій недоступна з %1: копії туди не потрапляють. "
                                  "Під'єднайте диск або виберіть іншу папку в налаштуваннях.")
                       .arg(date_text(*missing_since));

    BackupStatusView view;
    if (stale) {
        view.health = BackupHealth::NoRecentBackup;
        view.text = last ? QStringLiteral("Немає перевіреної резервної копії з %1").arg(date_text(*last))
                         : QStringLiteral("Перевіреної резервної копії ще немає");
        // Put in front, so that the advice leads and the facts gathered above follow it.
        details.prepend(QStringLiteral("Зробіть резервну копію зараз, щоб не втратити дані."));
    } else if (second_long_missing) {
        view.health = BackupHealth::SecondMissing;
        view.text = QStringLiteral("Друга папка резервних копій недоступна з %1").arg(date_text(*missing_since));
    } else {
        view.health = BackupHealth::Good;
        // `last` is set here: without it `stale` would have been true.
        view.text = QStringLiteral("Остання перевірена копія: %1").arg(moment_text(*last, now));
        if (!in.where.isEmpty())
            view.text += QStringLiteral(", ") + in.where;
    }
    view.warning = view.health != BackupHealth::Good;
    view.tooltip = details.join(QLatin1Char('\n'));
    return view;
}

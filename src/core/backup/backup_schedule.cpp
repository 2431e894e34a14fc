#include "core/backup/backup_schedule.h"

#include <algorithm>

AutoBackupScheduler::AutoBackupScheduler(QObject* parent) : QObject(parent)
{
    clock_.start();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &AutoBackupScheduler::check);
    next_allowed_ms_ = interval_ms_;
}

void AutoBackupScheduler::set_interval_minutes(int minutes)
{
    set_interval_ms_for_tests(qint64(std::max(minutes, 0)) * 60 * 1000);
}

void AutoBackupScheduler::set_interval_ms_for_tests(qint64 ms)
{
    interval_ms_ = std::max<qint64>(ms, 0);
    // A new interval counts from the last archive; a pending retry keeps its shorter wait.
    if (failures_ == 0)
        next_allowed_ms_ = last_archive_ms_ + interval_ms_;
    else
        next_allowed_ms_ = std::min(next_allowed_ms_, last_archive_ms_ + interval_ms_);
    reschedule();
}

void AutoBackupScheduler::set_idle_ms(qint64 ms)
{
    idle_ms_ = std::max<qint64>(ms, 0);
    reschedule();
}

void AutoBackupScheduler::note_activity() { last_activity_ms_ = clock_.elapsed(); }

void AutoBackupScheduler::note_changed()
{
    changed_ = true;
    if (!timer_.isActive())
        reschedule();
}

void AutoBackupScheduler::archive_started()
{
    running_ = true;
    changed_before_run_ = changed_;
    changed_ = false;
    timer_.stop();
}

void AutoBackupScheduler::archive_finished(bool ok)
{
    running_ = false;
    const qint64 now = clock_.elapsed();
    last_archive_ms_ = now;
    if (ok) {
        failures_ = 0;
        next_allowed_ms_ = now + interval_ms_;
    } else {
        changed_ = changed_ || changed_before_run_;
        ++failures_;
        const qint64 wait = std::max<qint64>(idle_ms_, 1) << std::min(failures_ - 1, 20);
        next_allowed_ms_ = now + std::min(wait, interval_ms_);
    }
    changed_before_run_ = false;
    reschedule();
}

// The decision is always made from the timer, never inside the caller's own
// call (a change notification, a setting being saved).
void AutoBackupScheduler::reschedule() { timer_.start(0); }

void AutoBackupScheduler::check()
{
    if (interval_ms_ <= 0 || running_ || !changed_)
        return; // note_changed(), archive_finished() or a new interval look again
    const qint64 now = clock_.elapsed();
    const qint64 due = std::max(next_allowed_ms_, last_activity_ms_ + idle_ms_);
    if (now < due) {
        // Activity in the meantime moves `due` on; the timer then looks again.
        timer_.start(static_cast<int>(std::min<qint64>(due - now, 24LL * 60 * 60 * 1000)));
        return;
    }
    // Once per occasion: the next one comes from archive_finished(), or after
    // another interval when no archive was started.
    next_allowed_ms_ = now + interval_ms_;
    emit archive_due();
    reschedule();
}

#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// When to write an automatic archive during work: once the data have changed,
// the interval has passed since the last archive (or since the program
// started), the user has left the keyboard and mouse alone for the idle time,
// and no archive is being written. It only says when (archive_due); the
// caller writes the archive and reports its start and end.
//
// Times are measured on the monotonic clock, so a change of the wall clock
// neither brings an archive forward nor holds it back. note_activity() costs
// a clock read and may be called for every key and mouse press.
class AutoBackupScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULT_INTERVAL_MINUTES = 30;
    static constexpr qint64 DEFAULT_IDLE_MS = 60 * 1000;

    explicit AutoBackupScheduler(QObject* parent = nullptr);

    // 0 = off; the settings offer 0/15/30/60 (default 30). A negative number is off.
    void set_interval_minutes(int minutes);
    void set_interval_ms_for_tests(qint64 ms);
    // How long without user input counts as idle (default 60 s).
    void set_idle_ms(qint64 ms);

    qint64 interval_ms() const { return interval_ms_; }
    qint64 idle_ms() const { return idle_ms_; }
    bool running() const { return running_; }

    void note_activity(); // a key or mouse press in the program
    void note_changed();  // the data changed

    // No second archive is due while one runs. Changes made while it runs
    // are not taken as saved by it: they make the next one due.
    void archive_started();
    // ok: the interval starts again from now. Failed: the changes are still
    // unsaved and the archive is due again after a short wait instead of a
    // whole interval: the idle time after the first failure, twice that after
    // the second, and so on, never longer than the interval (a folder that
    // keeps failing is not written to every minute).
    void archive_finished(bool ok);

signals:
    // The data changed since the last archive, the interval has passed since
    // the last one, the user has been idle long enough and none is running.
    // Given once per occasion: when the caller does not start an archive, it
    // is given again after another interval.
    void archive_due();

private:
    void reschedule();
    void check();

    QElapsedTimer clock_;
    QTimer timer_;
    qint64 interval_ms_ = DEFAULT_INTERVAL_MINUTES * 60 * 1000;
    qint64 idle_ms_ = DEFAULT_IDLE_MS;
    qint64 last_activity_ms_ = 0;
    // The last archive's end (the start of the run at first), and the
    // earliest moment the next one may come.
    qint64 last_archive_ms_ = 0;
    qint64 next_allowed_ms_ = 0;
    bool changed_ = false;
    bool changed_before_run_ = false;
    bool running_ = false;
    int failures_ = 0;
};

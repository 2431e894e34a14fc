/*
 * Runs one archive at a time and turns its result into the status shown to the user. A timer
 * watches SQLite's change counter and tells the scheduler, whose signal leads to a request built
 * on the keeper's own thread. A worker thread carries the request out and leaves an outcome behind
 * a mutex, and a queued call brings control back to apply it to the status, the stored notes and
 * the signals. Archives by hand and folder scans take the same path, while the one on close does
 * the work directly on the calling thread.
 */
#include "core/backup/backup_keeper.h"

#include "core/backup/backup_mirror.h"
#include "core/backup/backup_retention.h"
#include "core/backup/backup_schedule.h"
#include "core/background_thread.h"
#include "core/credential_store.h"
#include "core/errors.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace {

constexpr int CHANGE_POLL_MS = 2000;

// The archives in `folder` (none when it is not set).
QVector<ArchiveInfo> archives_in(const QString& folder)
{
    return folder.isEmpty() ? QVector<ArchiveInfo>() : BackupService::list_archive_infos(folder);
}

// Unverified archives are passed over, so the answer is empty when none is verified. With equal
// times the first in the list stays.
std::optional<ArchiveInfo> newest_verified(const QVector<ArchiveInfo>& infos)
{
    std::optional<ArchiveInfo> newest;
    for (const ArchiveInfo& info : infos) {
        if (info.verified && (!newest || info.made > newest->made))
            newest = info;
    }
    return newest;
}

// Prunes `infos` by the rule and leaves in it what is still there.
void prune(QVector<ArchiveInfo>& infos, const RetentionPolicy& policy)
{
    QVector<ArchiveStamp> stamps;
    stamps.reserve(infos.size());
    for (const ArchiveInfo& info : infos)
        stamps.append({.path = info.path,
                       .made = info.made,
                       .automatic = info.kind == BackupKind::Automatic,
                       .verified = info.verified});
    // The paths that come back are taken out of the list, so that a later look for the newest
    // archive does not choose one of them.
    const QStringList gone = prune_archives(stamps, policy);
    infos.removeIf([&gone](const ArchiveInfo& info) { return gone.contains(info.path); });
}

} // namespace

BackupKeeper::BackupKeeper(BackupService& service, ConnectionPtr conn, QObject* parent)
    : QObject(parent), service_(service), conn_(std::move(conn))
{
    scheduler_ = new AutoBackupScheduler(this);
    connect(scheduler_, &AutoBackupScheduler::archive_due, this, [this] { _on_due(); });
    poll_ = new QTimer(this);
    poll_->setInterval(CHANGE_POLL_MS);
    connect(poll_, &QTimer::timeout, this, [this] { _poll_changes(); });
    // The counter runs from the opening of the connection. Starting from its present value keeps
    // earlier writes, such as those made at start, from counting as a change.
    if (conn_ && conn_->is_open())
        changes_seen_ = sqlite3_total_changes64(conn_->handle());
    poll_->start();
}

BackupKeeper::~BackupKeeper()
{
    // The worker's lambda holds `this`, so the thread must end before the members go. Its outcome
    // is not applied here.
    if (thread_)
        thread_->wait();
}

QDateTime BackupKeeper::_now() const { return now_ ? now_() : QDateTime::currentDateTime(); }

void BackupKeeper::set_change_poll_ms_for_tests(int ms) { poll_->setInterval(ms); }
void BackupKeeper::set_clock_for_tests(std::function<QDateTime()> now) { now_ = std::move(now); }

void BackupKeeper::reload_settings()
{
    if (stopped_ || !conn_ || !conn_->is_open())
        return;
    try {
        settings_ = read_backup_settings(*conn_);
    } catch (const std::exception&) {
        // Settings that cannot be read fall back to the defaults, and the keeper goes on working.
        settings_ = BackupSettings();
    }
    scheduler_->set_interval_minutes(settings_.interval_minutes);
    // Both are cleared first, so that neither an old password nor an old failure outlives a change
    // of the settings.
    password_.clear();
    password_failure_.clear();
    if (settings_.encrypt) {
        const CredentialRead read = credential_read(BACKUP_PASSWORD_KEY);
        if (read.found && !read.value.isEmpty())
            password_ = read.value;
        else
            password_failure_ = read.reachable
                ? QStringLiteral("Резервні копії мають бути зашифровані, але пароль шифрування не знайдено в "
                                 "сховищі паролів системи. Задайте його в налаштуваннях, на вкладці резервних копій.")
                : QStringLiteral("Резервні копії мають бути зашифровані, але сховище паролів системи недоступне: %1")
                      .arg(read.error);
    }
    // Passed on even when empty. If encryption is wanted but no password was found,
    // password_failure_ makes _request() refuse, so no archive is started without it.
    service_.set_archive_password(password_);
    second_missing_since_.reset();
    try {
        const QDateTime at = QDateTime::fromString(
            get_setting(*conn_, QString::fromLatin1(BACKUP_SECOND_MISSING_KEY)), Qt::ISODate);
        // An empty or unreadable date leaves the value unset, which means that no failure of the
        // second folder is on record.
        if (at.isValid())
            second_missing_since_ = at;
    } catch (const std::exception&) {
    }
    emit status_changed();
}

void BackupKeeper::note_activity() { scheduler_->note_activity(); }

bool BackupKeeper::running() const { return archiving_; }

void BackupKeeper::set_paused(bool paused) { paused_ = paused; }

void BackupKeeper::stop()
{
    // The wait comes before the flag: applying the last outcome may write settings, and
    // _write_setting() does nothing once stopped_ is set.
    wait();
    stopped_ = true;
    poll_->stop();
}

void BackupKeeper::_poll_changes()
{
    if (stopped_ || !conn_ || !conn_->is_open())
        return;
    // SQLite counts only the rows changed through this connection, so writes made through another
    // one do not show here.
    const qint64 now = sqlite3_total_changes64(conn_->handle());
    if (now != changes_seen_) {
        changes_seen_ = now;
        scheduler_->note_changed();
    }
}

void BackupKeeper::_write_setting(const char* key, const QString& value)
{
    if (stopped_ || !conn_ || !conn_->is_open())
        return;
    // The keeper's own notes are no change of the studio's data: they never
    // call for another archive.
    const qint64 before = sqlite3_total_changes64(conn_->handle());
    try {
        if (get_setting(*conn_, QString::fromLatin1(key)) != value)
            set_setting(*conn_, QString::fromLatin1(key), value);
    } catch (const std::exception&) {
        return;
    }
    const qint64 after = sqlite3_total_changes64(conn_->handle());
    // The mark moves only if nothing else was pending. With 40 seen, 40 before and 41 after, it
    // becomes 41 and the note goes unnoticed. With 40 seen but 42 before, two changes still wait
    // for the poll, so the mark stays at 40 and the next poll reports them.
    if (changes_seen_ == before)
        changes_seen_ = after;
}

// Collects what the worker needs while still on the caller's thread, so that work() reads no
// member of the keeper. When it returns nothing, `failure` holds the reason.
std::optional<BackupKeeper::Request> BackupKeeper::_request(BackupKind kind, QString* failure)
{
    if (!password_failure_.isEmpty()) {
        *failure = password_failure_;
        return std::nullopt;
    }
    Request request;
    try {
        request.backup_dir = service_.get_backup_dir();
        request.job = service_.prepare_job(kind);
    } catch (const std::exception& e) {
        *failure = error_text(e);
        return std::nullopt;
    }
    request.second_dir = settings_.second_dir;
    request.retention = settings_.retention;
    return request;
}

void BackupKeeper::_on_due()
{
    if (paused_ || stopped_ || running())
        return;
    wait(); // a reading of the folder, which ends soon
    QString failure;
    std::optional<Request> request = _request(BackupKind::Automatic, &failure);
    if (!request) {
        scheduler_->archive_started();
        scheduler_->archive_finished(false);
        _apply({.failure = failure});
        return;
    }
    _start(std::move(*request));
}

void BackupKeeper::archive_now()
{
    if (stopped_ || running())
        return;
    wait();
    QString failure;
    std::optional<Request> request = _request(BackupKind::Manual, &failure);
    if (!request) {
        _apply({.failure = failure});
        return;
    }
    _start(std::move(*request));
}

void BackupKeeper::rescan()
{
    if (stopped_ || thread_)
        return;
    // A request without a job makes work() skip the archive and the copy and only read the folder.
    Request request;
    try {
        request.backup_dir = service_.get_backup_dir();
    } catch (const std::exception&) {
        return;
    }
    _start(std::move(request));
}

void BackupKeeper::_start(Request request)
{
    // Tells an archive from a mere scan: running() stays false during a scan, and the scheduler
    // hears nothing of it.
    archiving_ = request.job.has_value();
    if (archiving_)
        scheduler_->archive_started();
    thread_.reset(QThread::create([this, request = std::move(request)] {
        lower_current_thread_priority();
        Outcome outcome = work(request);
        {
            const std::lock_guard<std::mutex> lock(outcome_mutex_);
            outcome_ = std::move(outcome);
        }
        // Queued, so that _finished() runs on the keeper's thread and not on the worker. The
        // outcome is stored before this call, so it is there when the call arrives.
        QMetaObject::invokeMethod(this, [this] { _finished(); }, Qt::QueuedConnection);
    }));
    thread_->start();
    if (archiving_)
        emit status_changed();
}

void BackupKeeper::wait()
{
    if (!thread_)
        return;
    thread_->wait();
    // Applied at once, without the event loop. The call the worker queued still arrives later, and
    // finds the outcome already taken.
    _finished();
}

void BackupKeeper::_finished()
{
    std::optional<Outcome> outcome;
    {
        const std::lock_guard<std::mutex> lock(outcome_mutex_);
        outcome.swap(outcome_);
    }
    if (!outcome)
        return; // applied already (wait() came first)
    if (thread_) {
        // The queued call can arrive while the worker is still in its last steps, and a QThread
        // must not be destroyed while it runs.
        thread_->wait();
        thread_.reset();
    }
    archiving_ = false;
    _apply(*outcome);
}

// Static, and fed by the request alone, so it can run on the worker or, at close, on the calling
// thread. Exceptions from making or copying the archive become texts in the outcome.
BackupKeeper::Outcome BackupKeeper::work(const Request& request)
{
    Outcome outcome;
    if (request.job) {
        try {
            outcome.made = BackupService::run_job(*request.job);
        } catch (const std::exception& e) {
            outcome.failure = error_text(e);
        }
    }
    // Copying needs a finished archive. A failed copy is noted separately and does not turn the
    // archive itself into a failure.
    if (outcome.made && !request.second_dir.isEmpty()) {
        outcome.second_tried = true;
        try {
            copy_archive_to(outcome.made->path, request.second_dir);
        } catch (const std::exception& e) {
            outcome.second_failure = error_text(e);
        }
    }
    QVector<ArchiveInfo> infos = archives_in(request.backup_dir);
    // Old archives go only after a new automatic one has succeeded; a failed run, a manual archive
    // or a scan removes nothing. The second folder is pruned only if it has just received its
    // copy.
    if (outcome.made && outcome.made->kind == BackupKind::Automatic) {
        prune(infos, request.retention);
        if (outcome.second_tried && outcome.second_failure.isEmpty()) {
            QVector<ArchiveInfo> copies = archives_in(request.second_dir);
            prune(copies, request.retention);
        }
    }
    // Looked up after pruning, so that the status does not point to an archive that was just
    // removed.
    outcome.newest_verified = newest_verified(infos);
    outcome.scanned = true;
    return outcome;
}

void BackupKeeper::_apply(const Outcome& outcome)
{
    // An outcome that comes from a refused request has not read the folder, so the last known
    // verified archive stays.
    if (outcome.scanned) {
        if (outcome.newest_verified) {
            last_verified_ = outcome.newest_verified->made;
            last_verified_dir_ = QFileInfo(outcome.newest_verified->path).absolutePath();
        } else {
            last_verified_.reset();
            last_verified_dir_.clear();
        }
    }
    // A scan has neither an archive nor a failure, so it leaves the scheduler and the last failure
    // as they were.
    const bool was_archive = outcome.made || !outcome.failure.isEmpty();
    if (was_archive)
        scheduler_->archive_finished(outcome.made.has_value());
    if (outcome.made) {
        last_failure_.clear();
        if (outcome.made->kind == BackupKind::Automatic)
            _write_setting(LAST_AUTO_BACKUP_KEY, outcome.made->path);
    } else if (!outcome.failure.isEmpty()) {
        last_failure_ = outcome.failure;
    }
    if (outcome.second_tried) {
        // The day the folder first failed stays until a copy succeeds.
        if (outcome.second_failure.isEmpty())
            second_missing_since_.reset();
        else if (!second_missing_since_)
            second_missing_since_ = _now();
        // An empty text clears the stored date, and reload_settings() reads it back as unset.
        _write_setting(BACKUP_SECOND_MISSING_KEY,
                       second_missing_since_ ? second_missing_since_->toString(Qt::ISODate) : QString());
        second_failure_ = outcome.second_failure;
    }
    // The signals come last, so that a slot that asks for status() already gets the new state.
    emit status_changed();
    if (outcome.made)
        emit archive_made(outcome.made->path);
    else if (!outcome.failure.isEmpty())
        emit archive_failed(outcome.failure);
}

void BackupKeeper::archive_on_close()
{
    wait();
    if (stopped_)
        return;
    QString failure;
    std::optional<Request> request = _request(BackupKind::Automatic, &failure);
    if (!request) {
        _apply({.failure = failure});
        return;
    }
    // Makes, copies and prunes before returning, so the result does not depend on an event loop
    // that may be about to end.
    _apply(work(*request));
}

BackupStatusView BackupKeeper::status() const
{
    BackupStatusInput in;
    in.last_verified = last_verified_;
    in.where = last_verified_dir_;
    in.second_configured = !settings_.second_dir.isEmpty();
    in.now = _now();
    in.second_missing_since = second_missing_since_;
    BackupStatusView view = backup_status(in);
    // A failed archive replaces the text and tooltip worked out from the last verified one, until
    // a later archive succeeds.
    if (!last_failure_.isEmpty()) {
        view.warning = true;
        view.text = QStringLiteral("Резервну копію не вдалося створити, попередні збережено");
        view.tooltip = QStringLiteral("Останню резервну копію не вдалося створити або перевірити; попередні копії "
                                      "збережено. Буде повторено за наступної нагоди.\n")
            + last_failure_;
    }
    // The second folder is added to the short text only when all else is well, so it does not
    // crowd out a graver message. The tooltip names it in either case.
    if (!second_failure_.isEmpty() && view.health == BackupHealth::Good && last_failure_.isEmpty())
        view.text += QStringLiteral("; друга папка недоступна");
    if (!second_failure_.isEmpty())
        view.tooltip += (view.tooltip.isEmpty() ? QString() : QStringLiteral("\n")) + second_failure_;
    return view;
}

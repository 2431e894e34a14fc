// The operating system's credential store through QtKeychain.
#include "core/credential_store.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <type_traits>

namespace {

// A store that asks the user to unlock it may take a while; one that never
// answers must not hang the program for ever.
constexpr int STORE_TIMEOUT_MS = 120 * 1000;

QMutex g_mutex;
QString g_service_override;
// The SMTP password of this process when the last save could not reach the
// store. Never written anywhere.
std::optional<QString> g_process_password;

struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString error_text;
    QString text;
};

QString describe_error(QKeychain::Error error, const QString& text)
{
    if (!text.trimmed().isEmpty())
        return text.trimmed();
    switch (error) {
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("У системі немає сховища облікових даних");
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("Доступ до сховища облікових даних відхилено користувачем");
    case QKeychain::AccessDenied:
        return QStringLiteral("Доступ до сховища облікових даних заборонено");
    case QKeychain::CouldNotDeleteEntry:
        return QStringLiteral("Сховище облікових даних не змогло видалити запис");
    case QKeychain::NotImplemented:
        return QStringLiteral("Сховище облікових даних не підтримує цієї дії");
    default:
        return QStringLiteral("Помилка сховища облікових даних (код %1)").arg(static_cast<int>(error));
    }
}

// Runs one QtKeychain job to its end in a local event loop.
template <typename JobT, typename Setup>
JobOutcome run_job(const QString& key, Setup&& setup)
{
    JobOutcome out;
    if (!QCoreApplication::instance()) {
        out.error_text = QStringLiteral("Сховище облікових даних доступне лише з запущеної програми");
        return out;
    }
    auto* job = new JobT(credential_service());
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a plain-text file in place of the store
    job->setKey(key);
    setup(*job);

    QEventLoop loop;
    // The loop is the context: should the job outlive a time-out, the
    // connection goes with the loop and the job only deletes itself.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&out, &loop](QKeychain::Job* done) {
        out.finished = true;
        out.error = done->error();
        out.error_text = done->errorString();
        if constexpr (std::is_same_v<JobT, QKeychain::ReadPasswordJob>)
            out.text = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
        loop.quit();
    });
    QTimer::singleShot(STORE_TIMEOUT_MS, &loop, &QEventLoop::quit);
    job->start();
    if (!out.finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!out.finished) {
        out.error = QKeychain::OtherError;
        out.error_text = QStringLiteral("Сховище облікових даних не відповіло вчасно");
    }
    return out;
}

CredentialStoreResult store_result(const JobOutcome& out, bool missing_is_success)
{
    CredentialStoreResult result;
    if (out.error == QKeychain::NoError || (missing_is_success && out.error == QKeychain::EntryNotFound)) {
        result.stored = true;
        return result;
    }
    result.stored = false;
    result.error = describe_error(out.error, out.error_text);
    return result;
}

} // namespace

// ---------------------------------------------------------------- store access

QString credential_service()
{
    QMutexLocker lock(&g_mutex);
    return g_service_override.isEmpty() ? CREDENTIAL_SERVICE : g_service_override;
}

void set_credential_service_for_tests(const QString& service)
{
    QMutexLocker lock(&g_mutex);
    g_service_override = service;
}

CredentialRead credential_read(const QString& key)
{
    const JobOutcome out = run_job<QKeychain::ReadPasswordJob>(key, [](QKeychain::ReadPasswordJob&) {});
    CredentialRead read;
    if (out.error == QKeychain::NoError) {
        read.reachable = true;
        read.found = true;
        read.value = out.text;
    } else if (out.error == QKeychain::EntryNotFound) {
        read.reachable = true;
    } else {
        read.error = describe_error(out.error, out.error_text);
    }
    return read;
}

CredentialStoreResult credential_write(const QString& key, const QString& value)
{
    const JobOutcome out = run_job<QKeychain::WritePasswordJob>(
        key, [&value](QKeychain::WritePasswordJob& job) { job.setTextData(value); });
    return store_result(out, false);
}

CredentialStoreResult credential_delete(const QString& key)
{
    const JobOutcome out = run_job<QKeychain::DeletePasswordJob>(key, [](QKeychain::DeletePasswordJob&) {});
    return store_result(out, true);
}

std::optional<QString> process_password()
{
    QMutexLocker lock(&g_mutex);
    return g_process_password;
}

void set_process_password(std::optional<QString> password)
{
    QMutexLocker lock(&g_mutex);
    g_process_password = std::move(password);
}

bool smtp_password_held_in_process()
{
    return process_password().has_value();
}

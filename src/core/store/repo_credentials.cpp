// SMTP settings, with the SMTP password in the operating system's credential store.
#include "core/store/repository.h"

#include "core/credential_store.h"
#include "core/store/db.h"

#include <SQLiteCpp/Transaction.h>

#include <optional>

namespace {

QVariant plain_password_row(Connection& conn)
{
    return query_value(conn, "SELECT value FROM app_settings WHERE key = ?", {SMTP_PASSWORD_KEY});
}

} // namespace

QMap<QString, QString> Repo::get_email_settings()
{
    QMap<QString, QString> settings;
    settings["smtp_host"] = get_app_setting("smtp_host", QString(""));
    settings["smtp_port"] = get_app_setting("smtp_port", QStringLiteral("587"));
    settings["smtp_username"] = get_app_setting("smtp_username", QString(""));
    settings["smtp_sender_name"] = get_app_setting("smtp_sender_name", QString(""));
    settings["smtp_sender_email"] = get_app_setting("smtp_sender_email", QString(""));

    // A password in the clear (an older database or a restored backup) moves
    // into the store once.
    const QVariant plain = plain_password_row(conn);
    if (!plain.isNull()) {
        const QString value = plain.toString();
        if (!value.isEmpty()) {
            const CredentialStoreResult moved = credential_write(SMTP_PASSWORD_KEY, value);
            if (!moved.stored) {
                // No store: the row stays where it already was, deleting it
                // would lose the password.
                settings["smtp_password"] = value;
                return settings;
            }
            set_process_password(std::nullopt);
        }
        exec_sql(conn, "DELETE FROM app_settings WHERE key = ?", {SMTP_PASSWORD_KEY});
    }

    if (const std::optional<QString> held = process_password()) {
        settings["smtp_password"] = *held;
        return settings;
    }
    const CredentialRead read = credential_read(SMTP_PASSWORD_KEY);
    settings["smtp_password"] = read.found ? read.value : QString("");
    return settings;
}

CredentialStoreResult Repo::save_email_settings(const QMap<QString, QString>& settings)
{
    CredentialStoreResult result;
    bool drop_plain_row = false;
    if (settings.contains(SMTP_PASSWORD_KEY)) {
        const QString password = settings.value(SMTP_PASSWORD_KEY);
        result = password.isEmpty() ? credential_delete(SMTP_PASSWORD_KEY)
                                    : credential_write(SMTP_PASSWORD_KEY, password);
        if (result.stored) {
            set_process_password(std::nullopt);
            drop_plain_row = true; // the store holds the password now
        } else {
            // Kept for this process only. A clear-text row that still holds
            // this very password stays (it was there already); one that holds
            // another (stale) password goes.
            set_process_password(password);
            const QVariant plain = plain_password_row(conn);
            drop_plain_row = !plain.isNull() && plain.toString() != password;
        }
    }

    JournalAction action(conn, "save_email_settings");
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) {
        if (it.key() == SMTP_PASSWORD_KEY)
            continue;
        set_setting(conn, it.key(), it.value());
    }
    if (drop_plain_row)
        exec_sql(conn, "DELETE FROM app_settings WHERE key = ?", {SMTP_PASSWORD_KEY});
    action.commit();
    return result;
}

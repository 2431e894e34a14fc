#pragma once

// The operating system's per-user credential store (Secret Service on Linux,
// Credential Manager on Windows), reached through QtKeychain. Every call blocks
// until the store has answered; it needs a QCoreApplication instance.
//
// No secret is ever written anywhere else: when no store can be reached the
// SMTP password lives in this process only (see Repo::save_email_settings).

#include <QString>

#include <optional>

// The entry of the SMTP password: service name and key.
inline const QString CREDENTIAL_SERVICE = QStringLiteral("Kelvo Studio Manager");
inline const QString SMTP_PASSWORD_KEY = QStringLiteral("smtp_password");

// What happened to a write or a removal.
struct CredentialStoreResult {
    bool stored = true;  // false: no credential store; kept for this process only
    QString error;       // the store's own error text when stored is false
};

// The result of reading one entry.
struct CredentialRead {
    bool reachable = false; // the store answered (also when the entry is missing)
    bool found = false;     // the entry exists
    QString value;          // its text when found
    QString error;          // the store's error text when not reachable
};

// The service name in use: CREDENTIAL_SERVICE unless a test set its own, so
// that tests never touch a real entry.
QString credential_service();
void set_credential_service_for_tests(const QString& service);

CredentialRead credential_read(const QString& key);
// Writes (replacing) the entry.
CredentialStoreResult credential_write(const QString& key, const QString& value);
// Removes the entry; a missing entry counts as success.
CredentialStoreResult credential_delete(const QString& key);

// The SMTP password of this process while the last save could not reach the
// store; never written anywhere. nullopt lets go of it.
std::optional<QString> process_password();
void set_process_password(std::optional<QString> password);
// True while the SMTP password of this process is held in memory only because
// the last save could not reach the store.
bool smtp_password_held_in_process();

// The SMTP password in the operating system's credential store.
//
// The Secret Service cases need a D-Bus session with an unlocked keyring
// (scripts/test makes a private one); without a session they are skipped.
// The case without any store runs in a child process whose D-Bus address
// points at nothing, so the store is unreachable from its first use on.
#include "core/credential_store.h"
#include "core/store/repository.h"
#include "support/no_credential_store.h"
#include "support/temp_root.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char* const CHILD_ENV = "KELVO_NO_STORE_CHILD";
const QString CHILD_PASSWORD = QStringLiteral("only-in-memory-пароль-7Q");
const QString LEGACY_PASSWORD = QStringLiteral("legacy-clear-text-3Z");

QVariant plain_row(Connection& conn)
{
    return query_value(conn, "SELECT value FROM app_settings WHERE key = 'smtp_password'");
}

// True when any file below `dir` holds `needle` (UTF-8 or UTF-16).
QStringList files_containing(const QString& dir, const QString& needle)
{
    QStringList hits;
    const QByteArray utf8 = needle.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char*>(needle.utf16()), needle.size() * 2);
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = read_file_bytes(path);
        if (bytes.contains(utf8) || bytes.contains(utf16))
            hits.append(path);
    }
    return hits;
}

// The database file and its write-ahead log.
bool database_holds(const TempStudio& studio, const QString& needle)
{
    const QByteArray utf8 = needle.toUtf8();
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        if (read_file_bytes(studio.db_path() + suffix).contains(utf8))
            return true;
    }
    return false;
}

QMap<QString, QString> six(const QString& password)
{
    return {{"smtp_host", "smtp.example.ua"},     {"smtp_port", "465"},
            {"smtp_username", "studio"},           {"smtp_password", password},
            {"smtp_sender_name", "Студія Кельво"}, {"smtp_sender_email", "studio@example.ua"}};
}

// Skips the current test when no Secret Service can be reached; under
// scripts/test (KELVO_TEST_KEYRING_HOME set) that is a failure instead.
#define REQUIRE_STORE()                                                                                     \
    do {                                                                                                    \
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))                                        \
            QSKIP("No D-Bus session (DBUS_SESSION_BUS_ADDRESS is unset): the Secret Service cases run "     \
                  "under scripts/test");                                                                    \
        const CredentialRead probe = credential_read(QStringLiteral("probe"));                              \
        if (!probe.reachable) {                                                                             \
            if (!qEnvironmentVariableIsEmpty("KELVO_TEST_KEYRING_HOME"))                                    \
                QFAIL(qPrintable("The test keyring of scripts/test is unreachable: " + probe.error));       \
            QSKIP(qPrintable("No reachable Secret Service: " + probe.error));                               \
        }                                                                                                   \
    } while (false)

} // namespace

// ---------------------------------------------------------------- with the real store

class TestCredentialStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void entryNameOfTheProgram();
    void writeReadDelete();
    void plainPasswordMovesIntoTheStore();
    void saveKeepsThePasswordOutOfTheDatabase();
    void emptyPasswordRemovesTheEntry();
    void noStoreKeepsThePasswordInThisProcessOnly();
};

void TestCredentialStore::initTestCase()
{
    // Never the real entry of the program, even on a developer's desktop.
    set_credential_service_for_tests(
        QStringLiteral("Kelvo Studio Manager tests %1").arg(QCoreApplication::applicationPid()));
}

void TestCredentialStore::cleanup()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        credential_delete(SMTP_PASSWORD_KEY);
}

void TestCredentialStore::entryNameOfTheProgram()
{
    const QString testing = credential_service();
    set_credential_service_for_tests(QString());
    QCOMPARE(credential_service(), QString("Kelvo Studio Manager"));
    set_credential_service_for_tests(testing);
    QVERIFY(credential_service() != CREDENTIAL_SERVICE);
    QCOMPARE(SMTP_PASSWORD_KEY, QString("smtp_password"));
}

void TestCredentialStore::writeReadDelete()
{
    REQUIRE_STORE();
    CredentialRead read = credential_read(SMTP_PASSWORD_KEY);
    QVERIFY(read.reachable);
    QVERIFY(!read.found);

    CredentialStoreResult written = credential_write(SMTP_PASSWORD_KEY, "first-пароль");
    QVERIFY2(written.stored, qPrintable(written.error));
    read = credential_read(SMTP_PASSWORD_KEY);
    QVERIFY(read.found);
    QCOMPARE(read.value, QString("first-пароль"));

    written = credential_write(SMTP_PASSWORD_KEY, "second");
    QVERIFY2(written.stored, qPrintable(written.error));
    QCOMPARE(credential_read(SMTP_PASSWORD_KEY).value, QString("second"));

    QVERIFY(credential_delete(SMTP_PASSWORD_KEY).stored);
    read = credential_read(SMTP_PASSWORD_KEY);
    QVERIFY(read.reachable);
    QVERIFY(!read.found);
    QVERIFY(credential_delete(SMTP_PASSWORD_KEY).stored); // nothing left to delete is fine
}

void TestCredentialStore::plainPasswordMovesIntoTheStore()
{
    REQUIRE_STORE();
    TempStudio studio;
    Repo repo(*studio.conn);
    repo.set_app_setting("smtp_password", LEGACY_PASSWORD);
    repo.set_app_setting("smtp_host", "mail.example.ua");

    QMap<QString, QString> settings = repo.get_email_settings();
    QCOMPARE(settings.value("smtp_password"), LEGACY_PASSWORD);
    QCOMPARE(settings.value("smtp_host"), QString("mail.example.ua"));
    QVERIFY(plain_row(*studio.conn).isNull());
    QCOMPARE(credential_read(SMTP_PASSWORD_KEY).value, LEGACY_PASSWORD);
    QVERIFY(!smtp_password_held_in_process());

    // Read again: now from the store alone.
    QCOMPARE(repo.get_email_settings().value("smtp_password"), LEGACY_PASSWORD);

    // An empty clear-text row is only removed; the stored password stays.
    repo.set_app_setting("smtp_password", "");
    settings = repo.get_email_settings();
    QVERIFY(plain_row(*studio.conn).isNull());
    QCOMPARE(settings.value("smtp_password"), LEGACY_PASSWORD);
}

void TestCredentialStore::saveKeepsThePasswordOutOfTheDatabase()
{
    REQUIRE_STORE();
    TempStudio studio;
    Repo repo(*studio.conn);
    const QMap<QString, QString> fresh = repo.get_email_settings();
    QCOMPARE(fresh, (QMap<QString, QString>{{"smtp_host", ""},
                                           {"smtp_port", "587"},
                                           {"smtp_username", ""},
                                           {"smtp_password", ""},
                                           {"smtp_sender_name", ""},
                                           {"smtp_sender_email", ""}}));

    // A stale clear-text row goes once the store holds the new password.
    repo.set_app_setting("smtp_password", "stale-one");
    const QString password = QStringLiteral("saved-in-keyring-9K");
    const CredentialStoreResult result = repo.save_email_settings(six(password));
    QVERIFY2(result.stored, qPrintable(result.error));
    QVERIFY(result.error.isEmpty());
    QVERIFY(plain_row(*studio.conn).isNull());
    QCOMPARE(repo.get_app_setting("smtp_sender_name"), QString("Студія Кельво"));
    QCOMPARE(repo.get_app_setting("smtp_port"), QString("465"));
    QCOMPARE(credential_read(SMTP_PASSWORD_KEY).value, password);
    QCOMPARE(repo.get_email_settings(), six(password));
    QVERIFY(!database_holds(studio, password));

    // Settings without a password leave the stored one alone.
    repo.save_email_settings({{"smtp_host", "other.example.ua"}});
    QCOMPARE(repo.get_email_settings().value("smtp_password"), password);
    QCOMPARE(repo.get_email_settings().value("smtp_host"), QString("other.example.ua"));
}

void TestCredentialStore::emptyPasswordRemovesTheEntry()
{
    REQUIRE_STORE();
    TempStudio studio;
    Repo repo(*studio.conn);
    QVERIFY(repo.save_email_settings(six("to-be-removed")).stored);
    QVERIFY(credential_read(SMTP_PASSWORD_KEY).found);
    const CredentialStoreResult cleared = repo.save_email_settings(six(""));
    QVERIFY2(cleared.stored, qPrintable(cleared.error));
    QVERIFY(!credential_read(SMTP_PASSWORD_KEY).found);
    QCOMPARE(repo.get_email_settings().value("smtp_password"), QString(""));
}

void TestCredentialStore::noStoreKeepsThePasswordInThisProcessOnly()
{
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString base = sandbox.path();
    // A bus address that leads nowhere: every D-Bus store (Secret Service,
    // KWallet) fails, and nothing else may take the password.
    QProcessEnvironment env = no_credential_store_environment(base);
    QVERIFY(!env.isEmpty());
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert(CHILD_ENV, "1");

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QVERIFY2(child.waitForFinished(300 * 1000), "the child process did not end");
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    // Every case of the child ran; none was skipped.
    QVERIFY2(output.contains(QRegularExpression("Totals: [1-9][0-9]* passed, 0 failed, 0 skipped")),
             qPrintable(output));

    // Nothing of the child's, and nothing it printed, holds the password.
    QVERIFY2(!output.contains(CHILD_PASSWORD), "the password reached the output");
    const QStringList hits = files_containing(base, CHILD_PASSWORD);
    QVERIFY2(hits.isEmpty(), qPrintable(hits.join(", ")));
}

// ---------------------------------------------------------------- child: no store at all

class NoStoreChild : public QObject {
    Q_OBJECT

private slots:
    void storeIsUnreachable();
    void saveKeepsThePasswordInMemory();
    void plainPasswordStaysWhileThereIsNoStore();
};

void NoStoreChild::storeIsUnreachable()
{
    const CredentialRead read = credential_read(SMTP_PASSWORD_KEY);
    QVERIFY(!read.reachable);
    QVERIFY(!read.found);
    QVERIFY(!read.error.isEmpty());
    const CredentialStoreResult written = credential_write(SMTP_PASSWORD_KEY, "x");
    QVERIFY(!written.stored);
    QVERIFY(!written.error.isEmpty());
}

void NoStoreChild::saveKeepsThePasswordInMemory()
{
    TempStudio studio;
    Repo repo(*studio.conn);
    QVERIFY(!smtp_password_held_in_process());
    const CredentialStoreResult result = repo.save_email_settings(six(CHILD_PASSWORD));
    QVERIFY(!result.stored);
    QVERIFY(!result.error.isEmpty());
    QVERIFY(smtp_password_held_in_process());

    // The other settings are saved; the password is not, anywhere.
    QCOMPARE(repo.get_app_setting("smtp_host"), QString("smtp.example.ua"));
    QVERIFY(plain_row(*studio.conn).isNull());
    QVERIFY(!database_holds(studio, CHILD_PASSWORD));
    QCOMPARE(repo.get_email_settings(), six(CHILD_PASSWORD)); // for this process

    // Another store object over another database sees it too: it belongs to the process.
    TempStudio other;
    Repo other_repo(*other.conn);
    QCOMPARE(other_repo.get_email_settings().value("smtp_password"), CHILD_PASSWORD);
}

void NoStoreChild::plainPasswordStaysWhileThereIsNoStore()
{
    TempStudio studio;
    Repo repo(*studio.conn);
    repo.set_app_setting("smtp_password", LEGACY_PASSWORD);

    // Unmovable: the row stays (deleting it would lose the password) and is used.
    QCOMPARE(repo.get_email_settings().value("smtp_password"), LEGACY_PASSWORD);
    QCOMPARE(plain_row(*studio.conn).toString(), LEGACY_PASSWORD);

    // Saving the same password keeps the row as it was.
    QVERIFY(!repo.save_email_settings(six(LEGACY_PASSWORD)).stored);
    QCOMPARE(plain_row(*studio.conn).toString(), LEGACY_PASSWORD);

    // A new password replaces it in memory only; the stale clear text goes.
    QVERIFY(!repo.save_email_settings(six("newer-in-memory")).stored);
    QVERIFY(plain_row(*studio.conn).isNull());
    QCOMPARE(repo.get_email_settings().value("smtp_password"), QString("newer-in-memory"));
    QVERIFY(!database_holds(studio, "newer-in-memory"));
}

// The child run (no store reachable) and the normal run share one executable.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(CHILD_ENV)) {
        NoStoreChild child;
        return QTest::qExec(&child, argc, argv);
    }
    TestCredentialStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_credential_store.moc"

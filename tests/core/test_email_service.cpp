/*
 * Drives the letter-sending code end to end: most tests start a scripted SMTP server on this
 * machine, send a letter to it and compare what the server decoded with what was typed.
 * Certificates are made once before the first test and shared, as is a directory for attachment
 * files. A test starts its server first, because the client settings take their port from it, then
 * changes the one setting or option it is about. Successful sends are judged by the messages the
 * server recorded; failures by the KelvoError thrown and, where a server runs, usually by its
 * having recorded nothing. A few tests need no server, as they check URL building, the From header
 * or settings that are refused outright.
 */
#include "core/mail/email_service.h"
#include "core/mail/mime_message.h"
#include "core/errors.h"
#include "support/smtp_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString USER = QStringLiteral("studio");
// Partly Cyrillic, so a login with it also depends on both sides encoding the password to the same
// bytes.
const QString PASSWORD = QStringLiteral("s3cret-пароль");
// Holds Cyrillic letters and double quotes, so it can stand in a header neither as plain text nor
// simply put in quotes.
const QString SENDER_NAME = QStringLiteral("Продакшн студія \"Кельво\"");
// 72 bytes in UTF-8, more than the 45 that one base64 encoded word can carry, so this subject
// arrives in at least two encoded words wherever it is used.
const QString SUBJECT = QStringLiteral("Рахунок Р-0931-14.03.2025 за послуги озвучення");
// Its line ends are bare LF while SMTP carries CRLF, so the received text goes through
// received_body before it is compared with this.
const QString BODY = QStringLiteral("Добрий день!\n\nНадсилаємо вам рахунок Р-1.\nФайл додано у вкладенні.\n\nЗ повагою");

// The body as the server decoded it, with the wire's CRLF line ends as LF.
QString received_body(const QJsonObject& m)
{
    // Only CRLF pairs are turned into LF. A stray CR stays in the text and makes the comparison
    // fail, and a message with no body field gives an empty string.
    return m.value("body").toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The values differ on each run and cover 0 to 255, so an attachment built from them is likely to
// hold NUL, CR, LF and bytes above 0x7F, which survive only if the file is encoded for transport.
QByteArray random_bytes(int size)
{
    // The buffer starts uninitialized, which is fine only because the loop below writes each of
    // its bytes.
    QByteArray bytes(size, Qt::Uninitialized);
    auto* gen = QRandomGenerator::global();
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(gen->bounded(256));
    return bytes;
}

// The text of the KelvoError that `run` throws; empty (and a failed test)
// when it throws none.
template <typename F>
QString failure_text(F run)
{
    // Only KelvoError is caught. An exception of another type leaves this helper and is not
    // mistaken for the expected failure.
    try {
        run();
    } catch (const KelvoError& e) {
        return e.text();
    }
    // Calls the function behind QFAIL because the macro ends in a plain return, which does not
    // compile in a function that returns a QString. It records the failure and goes on, hence the
    // empty string after it.
    QTest::qFail("no KelvoError was thrown", __FILE__, __LINE__);
    return QString();
}

} // namespace

// Qt Test runs initTestCase first and then the private slots in the order they are declared; a
// slot named with the suffix _data fills the table for the slot of the same name and is not run as
// a test itself.
class TestEmailService : public QObject {
    Q_OBJECT

private:
    // Removed from disk when the test object is destroyed, so the certificate files made in it
    // last for the whole run.
    QTemporaryDir pki_dir_;
    // Filled by initTestCase. It holds a good server certificate, one from a foreign authority and
    // one for the wrong host name, each with its key, and the authority file the client is told to
    // trust.
    TestPki pki_;
    // Shared by all tests and not emptied between them: writing a name again replaces the file.
    // The name gone.pdf must stay unwritten, because the attachments test counts on it being
    // absent.
    QTemporaryDir files_;

    // Call this only after the server has started, since the port is read from it here. The result
    // is a copy, so a test can change single fields without affecting others.
    SmtpSettings settings_for(const SmtpTestServer& server, bool with_login) const
    {
        SmtpSettings s;
        s.smtp_host = QStringLiteral("127.0.0.1");
        s.smtp_port = server.port();
        // Without a login the user name and password keep their defaults, and the client then
        // sends without authenticating.
        if (with_login) {
            s.smtp_username = USER;
            s.smtp_password = PASSWORD;
        }
        s.sender_name = SENDER_NAME;
        s.sender_email = QStringLiteral("office@kelvo.example");
        // Makes the client trust the test authority. Without it the good server certificate would
        // be refused just like the foreign one.
        s.ca_file_for_tests = pki_.ca_file;
        // A limit for sends that should succeed. Tests that wait for a failure set their own, such
        // as 3 seconds, to end sooner.
        s.timeout_seconds = 10;
        return s;
    }

    // Returns the full path, or an empty string when the file can't be opened or is written short.
    // An empty path also stands for a letter without an attachment, so a failed write would
    // otherwise look like a different case.
    QString write_file(const QString& name, const QByteArray& bytes)
    {
        const QString path = files_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        // The file object is destroyed on return, which flushes and closes it, so the bytes are on
        // disk before the caller sends the path.
        return path;
    }

    // The braced lists that callers pass fill the options by position: mode, certificate, key,
    // user name, password. Tests without TLS or a login pass empty strings in those places.
    void start(SmtpTestServer& server, SmtpServerOptions options)
    {
        QString error;
        QVERIFY2(server.start(options, &error), qPrintable(error));
    }

private slots:
    // When one of these checks fails, Qt Test skips the test functions altogether, so the tests
    // can rely on the directories and certificates being there.
    void initTestCase()
    {
        QVERIFY(pki_dir_.isValid());
        QVERIFY(files_.isValid());
        QString error;
        QVERIFY2(pki_.make(pki_dir_.path(), &error), qPrintable(error));
    }

    void url_by_port_data()
    {
        // Only 465 gives smtps, where TLS starts with the first byte. The other ports give smtp,
        // and an unusual one such as 2525 is kept as it is.
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url");
        QTest::newRow("465 implicit TLS") << 465 << "smtps://mail.example.com:465";
        QTest::newRow("587 STARTTLS") << 587 << "smtp://mail.example.com:587";
        QTest::newRow("25 STARTTLS") << 25 << "smtp://mail.example.com:25";
        QTest::newRow("0 counts as 587") << 0 << "smtp://mail.example.com:587";
        QTest::newRow("2525") << 2525 << "smtp://mail.example.com:2525";
    }
    void url_by_port()
    {
        QFETCH(int, port);
        QFETCH(QString, url);
        // The host is passed with a blank on each side while the expected URLs have none, so each
        // row also checks the trimming.
        QCOMPARE(smtp_url(QStringLiteral(" mail.example.com "), port), url);
    }

    void url_refuses_bad_hosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("path in host") << "mail.example.com/x" << 587;
        QTest::newRow("credentials in host") << "user@mail.example.com" << 587;
        // Blanks alone trim down to an empty host, which is refused rather than turned into a URL
        // without a host.
        QTest::newRow("blank") << "   " << 587;
        QTest::newRow("port too large") << "mail.example.com" << 70000;
        // Below zero is an error, unlike 0, which the table above accepts as a way to say 587.
        QTest::newRow("negative port") << "mail.example.com" << -1;
    }
    void url_refuses_bad_hosts()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QVERIFY_THROWS_EXCEPTION(KelvoError, smtp_url(host, port));
    }

    void header_words_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("from");
        QTest::newRow("no name") << "" << "a@b.example" << "a@b.example";
        QTest::newRow("ascii name") << "Kelvo Studio" << "a@b.example" << "Kelvo Studio <a@b.example>";
        // A bare comma would separate two addresses in a From header, so the name has to be
        // quoted.
        QTest::newRow("ascii name with specials") << "Kelvo, Ltd." << "a@b.example"
                                                  << "\"Kelvo, Ltd.\" <a@b.example>";
        // Six Cyrillic letters are 12 bytes in UTF-8, which base64 turns into 16 characters with
        // no padding. The address stays outside the encoded word, since a reader would not decode
        // it there.
        QTest::newRow("cyrillic name") << "Кельво" << "a@b.example" << "=?UTF-8?B?0JrQtdC70YzQstC+?= <a@b.example>";
    }
    void header_words()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, from);
        QCOMPARE(format_from_header(name, email), from);
    }

    // STARTTLS with login, Ukrainian headers and a PDF attachment: what the
    // server receives decodes to exactly what was sent.
    void starttls_with_login_delivers_message()
    {
        SmtpTestServer server;
        start(server, {QStringLiteral("starttls"), pki_.server_cert, pki_.server_key, USER, PASSWORD});
        // A text signature followed by random bytes, about 50 KB, so the attachment spans many
        // base64 lines and can't pass as text.
        const QByteArray pdf = "%PDF-1.4\n" + random_bytes(50000);
        const QString path = write_file(QStringLiteral("Рахунок Р-1.pdf"), pdf);
        QVERIFY(!path.isEmpty());

        // The call returns only when the send is over, so the server's list can be read right
        // after it.
        send_email_with_attachment(settings_for(server, true),
                                   {QStringLiteral("client@example.org"), SUBJECT, BODY, path});

        const QList<QJsonObject> got = server.messages();
        QCOMPARE(got.size(), 1);
        const QJsonObject m = got.first();
        QVERIFY(m.value("tls").toBool());
        QVERIFY(m.value("authenticated").toBool());
        QCOMPARE(m.value("auth_user").toString(), USER);
        QCOMPARE(m.value("mail_from").toString(), QStringLiteral("office@kelvo.example"));
        QCOMPARE(m.value("rcpt_tos").toArray().first().toString(), QStringLiteral("client@example.org"));
        QCOMPARE(m.value("from_name").toString(), SENDER_NAME);
        QCOMPARE(m.value("from_address").toString(), QStringLiteral("office@kelvo.example"));
        QCOMPARE(m.value("to").toString(), QStringLiteral("client@example.org"));
        QCOMPARE(m.value("subject").toString(), SUBJECT);
        // With an attachment the letter is multipart/mixed; without one it is plain text, as
        // server_without_starttls checks.
        QCOMPARE(m.value("content_type").toString(), QStringLiteral("multipart/mixed"));
        QCOMPARE(received_body(m), BODY);
        QCOMPARE(m.value("body_charset").toString().toLower(), QStringLiteral("utf-8"));
        QCOMPARE(m.value("mime_version").toString(), QStringLiteral("1.0"));
        // Taken after the send, so the Date header is normally a little earlier. The 300 second
        // margin allows for slow runs and still catches a wrong time zone, which would be off by
        // at least a quarter of an hour.
        const qint64 sent_at = QDateTime::currentSecsSinceEpoch();
        // Checked before the number is used: a date the server could not turn into a number then
        // fails with the header's own text shown, not with a meaningless distance from zero.
        QVERIFY2(m.value("date_epoch").isDouble(), qPrintable(m.value("date").toString()));
        QVERIFY(qAbs(qint64(m.value("date_epoch").toDouble()) - sent_at) < 300);
        QVERIFY(m.value("message_id").toString().endsWith(QStringLiteral("@kelvo.example>")));
        const QJsonArray attachments = m.value("attachments").toArray();
        QCOMPARE(attachments.size(), 1);
        const QJsonObject a = attachments.first().toObject();
        QCOMPARE(a.value("filename").toString(), QStringLiteral("Рахунок Р-1.pdf"));
        QCOMPARE(a.value("content_type").toString(), QStringLiteral("application/pdf"));
        QCOMPARE(QByteArray::fromBase64(a.value("data_base64").toString().toLatin1()), pdf);

        // Headers travel as ASCII only: the Ukrainian text is encoded.
        const QByteArray raw = server.raw_message(0);
        // The first empty line ends the headers. The body and the attachment parts after it are
        // left out of this check.
        const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
        // The cast matters where char is signed: a byte such as 0xD0 would be negative there,
        // count as less than 0x80 and slip through.
        for (const char c : head)
            QVERIFY2(static_cast<unsigned char>(c) < 0x80, head.constData());
    }

    void implicit_tls_delivers_message()
    {
        SmtpTestServer server;
        start(server, {QStringLiteral("implicit"), pki_.server_cert, pki_.server_key, USER, PASSWORD});
        SmtpSettings s = settings_for(server, true);
        // The test server does not listen on 465, the port that selects TLS from the first byte,
        // so this names the server's own port as one to treat the same way.
        s.implicit_tls_port_for_tests = server.port();
        // Cleared so that the From header has no display name and must hold the address without
        // angle brackets.
        s.sender_name.clear();

        send_email_with_attachment(s, {QStringLiteral("client@example.org"), QStringLiteral("Invoice"),
                                       QStringLiteral("Hello"), QString()});

        const QList<QJsonObject> got = server.messages();
        QCOMPARE(got.size(), 1);
        QVERIFY(got.first().value("tls").toBool());
        QVERIFY(got.first().value("authenticated").toBool());
        // No sender name: the bare address.
        QCOMPARE(got.first().value("from").toString(), QStringLiteral("office@kelvo.example"));
    }

    // A plain client would not get through an implicit-TLS server, and the
    // STARTTLS client does not speak TLS from the first byte: the port decides.
    void starttls_client_fails_on_implicit_tls_server()
    {
        SmtpTestServer server;
        start(server, {QStringLiteral("implicit"), pki_.server_cert, pki_.server_key, QString(), QString()});
        // The port override for implicit TLS is left unset, so the client waits for the server's
        // greeting while an implicit-TLS server waits for the client's handshake. With neither
        // side speaking first, it is the short time-out that ends the send.
        SmtpSettings s = settings_for(server, false);
        s.timeout_seconds = 3;
        QVERIFY_THROWS_EXCEPTION(KelvoError, send_email_with_attachment(
            s, {QStringLiteral("client@example.org"), QStringLiteral("x"), QStringLiteral("y"), QString()}));
        QCOMPARE(server.messages().size(), 0);
    }

    void server_without_starttls_data()
    {
        QTest::addColumn<bool>("with_login");
        QTest::addColumn<bool>("delivered");
        // With a login, encryption is a must: the send fails rather than show the password on an
        // open connection. Without one there is no password to protect, and the letter goes
        // unencrypted.
        QTest::newRow("login required: refused") << true << false;
        QTest::newRow("no login: sent in the clear") << false << true;
    }
    void server_without_starttls()
    {
        QFETCH(bool, with_login);
        QFETCH(bool, delivered);
        SmtpTestServer server;
        // The server would even accept the login in the clear.
        start(server, {QStringLiteral("plain"), QString(), QString(), with_login ? USER : QString(),
                       with_login ? PASSWORD : QString()});
        const SmtpSettings s = settings_for(server, with_login);
        const EmailMessage msg{QStringLiteral("client@example.org"), SUBJECT, BODY, QString()};
        if (delivered) {
            send_email_with_attachment(s, msg);
            const QList<QJsonObject> got = server.messages();
            // One message, marked neither as TLS nor as authenticated, shows that the client
            // really used the open connection and did not try to log in.
            QCOMPARE(got.size(), 1);
            QVERIFY(!got.first().value("tls").toBool());
            QVERIFY(!got.first().value("authenticated").toBool());
            QCOMPARE(got.first().value("subject").toString(), SUBJECT);
            QCOMPARE(received_body(got.first()), BODY);
            QCOMPARE(got.first().value("content_type").toString(), QStringLiteral("text/plain"));
            QCOMPARE(got.first().value("attachments").toArray().size(), 0);
        } else {
            QVERIFY_THROWS_EXCEPTION(KelvoError, send_email_with_attachment(s, msg));
            // An exception alone would not prove that nothing went out, so the server's list is
            // checked as well.
            QCOMPARE(server.messages().size(), 0);
        }
    }

    void rejected_certificates_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("with_login");
        QTest::newRow("STARTTLS, unknown authority") << "starttls" << "foreign" << true;
        QTest::newRow("STARTTLS, wrong host name") << "starttls" << "wrong_host" << true;
        // Having no login permits a server that offers no TLS, but not a bad certificate from one
        // that does: the client must not fall back to an open connection.
        QTest::newRow("STARTTLS without login, unknown authority") << "starttls" << "foreign" << false;
        QTest::newRow("implicit, unknown authority") << "implicit" << "foreign" << true;
        QTest::newRow("implicit, wrong host name") << "implicit" << "wrong_host" << true;
    }
    void rejected_certificates()
    {
        QFETCH(QString, mode);
        QFETCH(QString, which);
        QFETCH(bool, with_login);
        // A value other than foreign selects the wrong-host pair, so a new kind of certificate
        // needs its own branch here. The certificate and key must come from the same pair, or the
        // server itself could not use them.
        const QString cert = which == "foreign" ? pki_.foreign_cert : pki_.wrong_host_cert;
        const QString key = which == "foreign" ? pki_.foreign_key : pki_.wrong_host_key;
        SmtpTestServer server;
        start(server, {mode, cert, key, with_login ? USER : QString(), with_login ? PASSWORD : QString()});
        SmtpSettings s = settings_for(server, with_login);
        if (mode == "implicit")
            s.implicit_tls_port_for_tests = server.port();
        // Written out instead of using QVERIFY_THROWS_EXCEPTION because the text of the error is
        // needed too.
        try {
            send_email_with_attachment(s, {QStringLiteral("client@example.org"), SUBJECT, BODY, QString()});
            QFAIL("a certificate the client cannot trust was accepted");
        } catch (const KelvoError& e) {
            QVERIFY2(!e.text().isEmpty(), "the error says what went wrong");
        }
        QCOMPARE(server.messages().size(), 0);
    }

    void wrong_password_fails()
    {
        SmtpTestServer server;
        start(server, {QStringLiteral("starttls"), pki_.server_cert, pki_.server_key, USER, PASSWORD});
        SmtpSettings s = settings_for(server, true);
        // Only the client's copy changes; the server still expects PASSWORD. The certificate is
        // good, so the login is the step that fails.
        s.smtp_password = QStringLiteral("wrong");
        QVERIFY_THROWS_EXCEPTION(KelvoError, send_email_with_attachment(
            s, {QStringLiteral("client@example.org"), SUBJECT, BODY, QString()}));
        QCOMPARE(server.messages().size(), 0);
    }

    void silent_server_times_out()
    {
        SmtpTestServer server;
        start(server, {QStringLiteral("silent"), QString(), QString(), QString(), QString()});
        SmtpSettings s = settings_for(server, false);
        // Three seconds against a ceiling of thirty below: wide enough for a slow machine, yet far
        // under the default it has to rule out.
        s.timeout_seconds = 3;
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(KelvoError, send_email_with_attachment(
            s, {QStringLiteral("client@example.org"), SUBJECT, BODY, QString()}));
        // Bounded by the time-out rather than curl's own two-minute default.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    }

    // A server that goes silent in the middle of DATA or after the final dot
    // holds the whole send no longer than its time-out.
    void a_server_silent_during_the_message_holds_the_send_no_longer_than_the_time_out_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("in the middle of DATA") << "stall-in-data";
        QTest::newRow("after the final dot") << "stall-after-dot";
    }
    void a_server_silent_during_the_message_holds_the_send_no_longer_than_the_time_out()
    {
        QFETCH(QString, mode);
        SmtpTestServer server;
        // Plain mode without a login, so no handshake or authentication takes up part of the time
        // being measured.
        start(server, {mode, QString(), QString(), QString(), QString()});
        SmtpSettings s = settings_for(server, false);
        s.timeout_seconds = 3;
        // Big enough to fill the socket's buffers while the server reads nothing.
        const QString attachment = write_file("big.bin", QByteArray(16 * 1024 * 1024, 'k'));
        // Started after the 16 MiB file is written but before the send, so the time spent encoding
        // the letter counts towards the limit below.
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(KelvoError, send_email_with_attachment(
            s, {QStringLiteral("client@example.org"), SUBJECT, BODY, attachment}));
        // The 3 second time-out plus 1.5 seconds of slack. If the limit started afresh for a
        // second stage, two waits would take about 6 seconds and fail here.
        QVERIFY2(clock.elapsed() < 4500, qPrintable(QString::number(clock.elapsed())));
    }

    // The caller can stop a send that waits on a server: it ends within a
    // second or so, with its own words.
    void a_send_can_be_cancelled()
    {
        SmtpTestServer server;
        start(server, {QStringLiteral("stall-after-dot"), QString(), QString(), QString(), QString()});
        SmtpSettings s = settings_for(server, false);
        // Far above the 10 seconds allowed below, so an end within that time can't come from the
        // time-out.
        s.timeout_seconds = 60;
        QElapsedTimer clock;
        clock.start();
        QString error;
        try {
            // The last argument is a question the send asks repeatedly while it waits; true means
            // stop. It turns true after half a second and stays so, which means it does not matter
            // at which moment it is asked.
            send_email_with_attachment(s, {QStringLiteral("client@example.org"), SUBJECT, BODY, QString()},
                                       [&clock] { return clock.elapsed() > 500; });
        } catch (const KelvoError& e) {
            error = e.text();
        }
        // Compared as a whole: a cancelled send must not carry the extra library line that a
        // connection failure has. If nothing was thrown, the text is still empty and this fails.
        QCOMPARE(error, QStringLiteral("Надсилання листа скасовано."));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    void connection_refused_fails()
    {
        // A real server is started only to learn a port. The inner block destroys it before the
        // send, so the port was valid a moment ago and now has no listener.
        int port = 0;
        {
            SmtpTestServer server;
            start(server, {QStringLiteral("plain"), QString(), QString(), QString(), QString()});
            port = server.port();
        }
        // Filled by hand because settings_for needs a server to read the port from, and that one
        // is already gone.
        SmtpSettings s;
        s.smtp_host = QStringLiteral("127.0.0.1");
        s.smtp_port = port;
        s.sender_email = QStringLiteral("office@kelvo.example");
        s.timeout_seconds = 5;
        const QString text = failure_text([&] {
            send_email_with_attachment(s, {QStringLiteral("client@example.org"), SUBJECT, BODY, QString()});
        });
        // What happened and what to do, then curl's own reason on its own line.
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Exactly two lines, so neither the advice nor the library's reason may contain a line
        // break of its own.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("Лист не надіслано: не вдалося зв'язатися з поштовим сервером. "
                                             "Перевірте з'єднання з інтернетом і SMTP-налаштування."));
        // Only the word is looked for, in any letter case, because the rest of curl's wording can
        // differ between its versions.
        QVERIFY2(lines.at(1).contains(QStringLiteral("connect"), Qt::CaseInsensitive), qPrintable(text));
    }

    // A line break let through would end the header and start another, so the text after it would
    // become a Bcc header of its own. CR, LF and the pair are each tried, since a server may take
    // any of them as a line end.
    void line_breaks_are_refused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("recipient LF") << "recipient" << "a@b.example\nBcc: x@evil.example";
        QTest::newRow("recipient CR") << "recipient" << "a@b.example\rBcc: x@evil.example";
        QTest::newRow("subject CRLF") << "subject" << "Hi\r\nBcc: x@evil.example";
        QTest::newRow("sender name LF") << "sender_name" << "Kelvo\nBcc: x@evil.example";
        QTest::newRow("sender address CR") << "sender_email" << "o@kelvo.example\rX: y";
    }
    void line_breaks_are_refused()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        SmtpTestServer server;
        start(server, {QStringLiteral("plain"), QString(), QString(), QString(), QString()});
        SmtpSettings s = settings_for(server, false);
        EmailMessage m{QStringLiteral("client@example.org"), SUBJECT, BODY, QString()};
        // One field is replaced and the rest stay valid, so the refusal can only come from that
        // field. A name not listed here falls through to the sender address.
        if (field == "recipient")
            m.recipient_email = value;
        else if (field == "subject")
            m.subject = value;
        else if (field == "sender_name")
            s.sender_name = value;
        else
            s.sender_email = value;
        const QString text = failure_text([&] { send_email_with_attachment(s, m); });
        // Only the part common to the fields is matched, which leaves the message free to name the
        // field it is about.
        QVERIFY2(text.contains(QStringLiteral("не може містити розриву рядка")), qPrintable(text));
        QCOMPARE(server.messages().size(), 0);
    }

    // What the user reads when a letter cannot go: Ukrainian words first,
    // the library's own line after them.
    void failures_are_told_in_ukrainian_data()
    {
        // No server is started: the settings themselves are at fault in each row, and the expected
        // first line shows that they are checked before a connection is tried.
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("first_line");
        // A single blank, so a host that is empty only after trimming must count as missing, not
        // as malformed.
        QTest::newRow("no host") << " " << 587 << "o@k.example"
                                 << "Не вказано адресу SMTP-сервера: заповніть її в SMTP-налаштуваннях студії.";
        QTest::newRow("no sender") << "127.0.0.1" << 587 << ""
                                   << "Не вказано адресу відправника: заповніть її в SMTP-налаштуваннях студії.";
        QTest::newRow("port") << "127.0.0.1" << 70000 << "o@k.example"
                              << "Неправильний порт SMTP-сервера: «70000». Вкажіть число від 1 до 65535 (зазвичай 587 "
                                 "або 465).";
        QTest::newRow("host") << "mail.example/x" << 587 << "o@k.example"
                              << "Неправильна адреса SMTP-сервера: «mail.example/x». Вкажіть лише ім'я або IP-адресу "
                                 "сервера, без пробілів і знаків / @ ? #.";
    }
    void failures_are_told_in_ukrainian()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, sender);
        QFETCH(QString, first_line);
        SmtpSettings s;
        s.smtp_host = host;
        s.smtp_port = port;
        s.sender_email = sender;
        s.timeout_seconds = 5;
        const QString text = failure_text([&] {
            send_email_with_attachment(s, {QStringLiteral("client@example.org"), SUBJECT, BODY, QString()});
        });
        // Takes the text up to the first line break, so a library line after it, if there is one,
        // does not affect the comparison.
        QCOMPARE(text.section(QLatin1Char('\n'), 0, 0), first_line);
    }

    void attachments_data()
    {
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("content_type");
        QTest::newRow("pdf") << "act-5.pdf" << true << "application/pdf";
        // An extension without a known type and a name without an extension both fall back to the
        // general binary type.
        QTest::newRow("unknown extension") << "data.kelvoq" << true << "application/octet-stream";
        QTest::newRow("no extension") << "kelvo_export" << true << "application/octet-stream";
        // A path to a file that does not exist is not an error: the letter goes out with its body
        // and no attachment.
        QTest::newRow("missing file: sent without") << "gone.pdf" << false << "";
    }
    void attachments()
    {
        QFETCH(QString, file_name);
        QFETCH(bool, exists);
        QFETCH(QString, content_type);
        SmtpTestServer server;
        start(server, {QStringLiteral("plain"), QString(), QString(), QString(), QString()});
        const QByteArray bytes = random_bytes(3000);
        // For the missing file only the path is built and nothing is written. The path is still
        // not empty, which sets this case apart from a letter that asks for no attachment.
        const QString path = exists ? write_file(file_name, bytes) : files_.filePath(file_name);
        QVERIFY(!path.isEmpty());

        send_email_with_attachment(settings_for(server, false),
                                   {QStringLiteral("client@example.org"), SUBJECT, BODY, path});

        const QList<QJsonObject> got = server.messages();
        QCOMPARE(got.size(), 1);
        const QJsonArray attachments = got.first().value("attachments").toArray();
        // Placed before the branch so that the body is checked in the row without a file too.
        QCOMPARE(received_body(got.first()), BODY);
        if (!exists) {
            QCOMPARE(attachments.size(), 0);
            return;
        }
        QCOMPARE(attachments.size(), 1);
        const QJsonObject a = attachments.first().toObject();
        QCOMPARE(a.value("filename").toString(), file_name);
        QCOMPARE(a.value("content_type").toString(), content_type);
        QCOMPARE(QByteArray::fromBase64(a.value("data_base64").toString().toLatin1()), bytes);
    }

    // A subject too long for one encoded word is split and still decodes whole.
    void long_subject_round_trips()
    {
        SmtpTestServer server;
        start(server, {QStringLiteral("plain"), QString(), QString(), QString(), QString()});
        QString subject;
        // Twelve rounds of 58 bytes, less the trimmed last blank, make 695 bytes, or at least 16
        // encoded words of 45 bytes. The emoji is two UTF-16 units and four UTF-8 bytes, so a
        // split that ignores character borders would damage it.
        for (int i = 0; i < 12; ++i)
            subject += QStringLiteral("Звіт за березень ґудзик їжак 😀 ");
        subject = subject.trimmed();
        send_email_with_attachment(settings_for(server, false),
                                   {QStringLiteral("client@example.org"), subject, BODY, QString()});
        const QList<QJsonObject> got = server.messages();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().value("subject").toString(), subject);
    }

    // ------------------------------------------------ recipients

    // Anything but one address or a list of them is refused before a
    // connection is made, with a message naming the text.
    void malformed_recipients_are_refused_data()
    {
        QTest::addColumn<QString>("recipient");
        // Pasted unchecked into the RCPT command, this text would close the address early and add
        // parameters and a second recipient of its own.
        QTest::newRow("smtp parameters") << "a@x.example> NOTIFY=SUCCESS ORCPT=rfc822;b@y.example";
        QTest::newRow("two addresses by a blank") << "a@x.example b@y.example";
        QTest::newRow("no at sign") << "client.example.org";
        QTest::newRow("empty domain") << "a@";
        QTest::newRow("empty local part") << "@x.example";
        QTest::newRow("two at signs") << "a@b@x.example";
        QTest::newRow("angle brackets") << "<a@x.example>";
        QTest::newRow("display name") << "Client <a@x.example>";
        // Splitting this leaves no address at all, which must be refused just like a malformed
        // one.
        QTest::newRow("only separators") << " ; , ";
        QTest::newRow("leading dot") << ".a@x.example";
        QTest::newRow("double dot") << "a..b@x.example";
        QTest::newRow("hyphen starts a label") << "a@-x.example";
        QTest::newRow("empty label") << "a@x..example";
        // One bad address refuses the whole list, so the good one does not get a letter while the
        // other is silently dropped.
        QTest::newRow("one good, one bad") << "a@x.example, b@";
    }
    void malformed_recipients_are_refused()
    {
        QFETCH(QString, recipient);
        SmtpTestServer server;
        start(server, {QStringLiteral("plain"), QString(), QString(), QString(), QString()});
        try {
            send_email_with_attachment(settings_for(server, false), {recipient, SUBJECT, BODY, QString()});
            QFAIL("the recipient was accepted");
        } catch (const KelvoError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("адреса одержувача")), qPrintable(e.text()));
        }
        // Shows that nothing was delivered, not even to the valid address in a mixed list.
        QCOMPARE(server.messages().size(), 0);
    }

    // A list separated by commas or semicolons: one RCPT per address, all of
    // them in To.
    void recipient_lists_data()
    {
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("one") << " client@example.org " << QStringList{"client@example.org"};
        QTest::newRow("one with a trailing separator") << "client@example.org;" << QStringList{"client@example.org"};
        // After splitting, the blanks around each address are dropped, and the order typed is the
        // order kept.
        QTest::newRow("three, mixed separators")
            << "a@x.example, b@y.example;c@z.example" << QStringList{"a@x.example", "b@y.example", "c@z.example"};
    }
    void recipient_lists()
    {
        QFETCH(QString, recipient);
        QFETCH(QStringList, addresses);
        SmtpTestServer server;
        start(server, {QStringLiteral("plain"), QString(), QString(), QString(), QString()});
        send_email_with_attachment(settings_for(server, false), {recipient, SUBJECT, BODY, QString()});
        const QList<QJsonObject> got = server.messages();
        // Several recipients still make one message, with one RCPT for each address, not a
        // separate letter for each.
        QCOMPARE(got.size(), 1);
        QStringList rcpt;
        for (const QJsonValue& v : got.first().value("rcpt_tos").toArray())
            rcpt.append(v.toString());
        QCOMPARE(rcpt, addresses);
        // No address may bring RCPT parameters with it, the counterpart of the refused row with
        // NOTIFY in it.
        QCOMPARE(got.first().value("rcpt_options").toArray().size(), 0);
        QCOMPARE(got.first().value("to").toString(), addresses.join(", "));
    }

    // Domains outside ASCII travel in their ASCII form, in the envelope and the
    // header; a local part outside ASCII needs a server that offers SMTPUTF8.
    void international_addresses_data()
    {
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<bool>("smtputf8");
        QTest::addColumn<QString>("envelope");  // empty: refused before sending
        QTest::addColumn<QString>("to");
        // Each label of the domain is converted by itself and gets its own xn-- prefix, while the
        // dot and the local part stay as they are. The result is plain ASCII, so no server
        // extension is needed.
        QTest::newRow("cyrillic domain") << "client@студія.укр" << false << "client@xn--d1azde5dyb.xn--j1amh"
                                         << "client@xn--d1azde5dyb.xn--j1amh";
        // A local part has no ASCII form to fall back on, so without the extension the only choice
        // left is to refuse.
        QTest::newRow("cyrillic local part, no SMTPUTF8") << "оля@studio.example" << false << "" << "";
        QTest::newRow("cyrillic local part with SMTPUTF8")
            << "оля@studio.example" << true << "оля@studio.example" << "оля@studio.example";
    }
    void international_addresses()
    {
        QFETCH(QString, recipient);
        QFETCH(bool, smtputf8);
        QFETCH(QString, envelope);
        QFETCH(QString, to);
        SmtpTestServer server;
        SmtpServerOptions options{QStringLiteral("plain"), QString(), QString(), QString(), QString()};
        // Set by name because it is not among the five values filled by position, and before
        // start, which is handed the options.
        options.smtputf8 = smtputf8;
        start(server, options);
        const EmailMessage message{recipient, SUBJECT, BODY, QString()};
        if (envelope.isEmpty()) {
            try {
                send_email_with_attachment(settings_for(server, false), message);
                QFAIL("sent without SMTPUTF8");
            } catch (const KelvoError& e) {
                // The message has to name the extension, so that the reader can tell a server
                // limitation from a mistyped address.
                QVERIFY2(e.text().contains("SMTPUTF8"), qPrintable(e.text()));
            }
            QCOMPARE(server.messages().size(), 0);
            return;
        }
        send_email_with_attachment(settings_for(server, false), message);
        const QList<QJsonObject> got = server.messages();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().value("rcpt_tos").toArray().first().toString(), envelope);
        QCOMPARE(got.first().value("to").toString(), to);
        QCOMPARE(got.first().value("subject").toString(), SUBJECT);
        // The client must ask for the extension in its MAIL command; that the server offers it is
        // not enough.
        const bool utf8_envelope = got.first().value("mail_options").toArray().contains(QJsonValue("SMTPUTF8"));
        // One flag serves for both sides because the delivered row whose server offers SMTPUTF8 is
        // also the one whose address needs it. A row with an ASCII address and such a server would
        // need its own expected value.
        QCOMPARE(utf8_envelope, smtputf8);
        // With SMTPUTF8 the Cyrillic address may stand unencoded in the To header, so the ASCII
        // rule is checked only without it.
        if (!smtputf8) {
            const QByteArray raw = server.raw_message(0);
            const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
            for (const char c : head)
                QVERIFY2(static_cast<unsigned char>(c) < 0x80, head.constData());
        }
    }

    // ------------------------------------------------ header lengths

    // Every header line stays within 78 characters, and each header still
    // decodes to exactly what was typed.
    void headers_are_folded_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QString>("sender_name");
        QString words;
        // The counter in each phrase keeps the pieces distinct, so a lost or repeated fold shows
        // up in the comparison. At 1200 characters the subject is also beyond the 998 that a mail
        // line may hold at all.
        for (int i = 0; words.size() < 1200; ++i)
            words += QStringLiteral("Invoice %1 for dubbing services, ").arg(i);
        words = words.trimmed();
        const QString ukrainian_name = QStringLiteral("Акт виконаних робіт з озвучення серіалу «Тіні забутих предків» "
                                                      "для ТОВ Кельво за березень.pdf");
        QTest::newRow("long ascii subject") << words << "act.pdf" << "Kelvo";
        // With no blank in 1100 characters there is nowhere to fold, so plain text can't stay
        // within the limit. It has to be cut into encoded words even though it is ASCII.
        QTest::newRow("one ascii word longer than a line") << QString(1100, QLatin1Char('x')) << "" << "Kelvo";
        QTest::newRow("cyrillic subject") << SUBJECT << "" << SENDER_NAME;
        // Sent as it is, this text would be decoded by the reader and shown as something else. It
        // must itself be encoded to arrive as typed.
        QTest::newRow("looks like an encoded word") << "=?UTF-8?B?0JrQtdC70YzQstC+?= and =?utf-8?q?x?=" << ""
                                                    << "=?UTF-8?B?0JrQtdC70YzQstC+?=";
        QTest::newRow("long ukrainian attachment name") << SUBJECT << ukrainian_name << SENDER_NAME;
        // The name is 7 + 180 + 4 = 191 characters, too long for one line, so the file name
        // parameter must be split across lines and put together again by the reader.
        QTest::newRow("long ascii attachment name")
            << "Report" << QStringLiteral("report_%1.pdf").arg(QString(180, QLatin1Char('r'))) << "Kelvo";
        QTest::newRow("long sender name")
            << "Report" << "" << QStringLiteral("Студія звукозапису та дубляжу «Кельво» — відділ документів і розрахунків");
    }
    void headers_are_folded()
    {
        QFETCH(QString, subject);
        QFETCH(QString, file_name);
        QFETCH(QString, sender_name);
        SmtpTestServer server;
        start(server, {QStringLiteral("plain"), QString(), QString(), QString(), QString()});
        const QByteArray bytes = random_bytes(2000);
        const QString path = file_name.isEmpty() ? QString() : write_file(file_name, bytes);
        // Passes when no file is wanted or when the file was written; only a failed write stops
        // the test here.
        QVERIFY(file_name.isEmpty() || !path.isEmpty());
        SmtpSettings s = settings_for(server, false);
        s.sender_name = sender_name;

        send_email_with_attachment(s, {QStringLiteral("client@example.org"), subject, BODY, path});

        const QList<QJsonObject> got = server.messages();
        QCOMPARE(got.size(), 1);
        const QByteArray raw = server.raw_message(0);
        // Goes through the whole raw message, so the body and the base64 lines of the attachment
        // are held to the same limit as the headers.
        for (const QByteArray& line : raw.split('\n')) {
            const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
            // The 78 characters do not include the line end, which is why the CR is taken off
            // first; the LF is gone with the split.
            QVERIFY2(text.size() <= 78, text.constData());
        }
        QCOMPARE(got.first().value("subject").toString(), subject);
        QCOMPARE(got.first().value("from_name").toString(), sender_name);
        QCOMPARE(received_body(got.first()), BODY);
        const QJsonArray attachments = got.first().value("attachments").toArray();
        QCOMPARE(attachments.size(), file_name.isEmpty() ? 0 : 1);
        if (!file_name.isEmpty()) {
            QCOMPARE(attachments.first().toObject().value("filename").toString(), file_name);
            QCOMPARE(QByteArray::fromBase64(attachments.first().toObject().value("data_base64").toString().toLatin1()),
                     bytes);
        }
    }

    // Encoded words end at a blank of the text whenever the next word fits
    // one: a reader that joins them with a blank (Python's address parser)
    // still shows every word whole.
    void encoded_words_end_at_blanks_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("sender_name");
        QTest::newRow("studio of dubbing")
            << QStringLiteral("Рахунок за послуги озвучення та дубляжу серіалу «Тіні забутих предків», березень 2025")
            << QStringLiteral("Студія звукозапису та дубляжу «Кельво» — відділ документів і розрахунків");
        // These words are 40 and 30 letters of two bytes each, 80 and 60 bytes, so neither fits
        // into 45 and a cut inside them can't be avoided.
        QTest::newRow("one word longer than an encoded word")
            << QStringLiteral("Звіт %1 за березень").arg(QString(40, QChar(0x0436)))
            << QStringLiteral("Студія %1 дубляжу").arg(QString(30, QChar(0x0449)));
        // Double and triple blanks must come back in the same number, so a cut next to them may
        // neither drop nor add one.
        QTest::newRow("runs of blanks and emoji")
            << QStringLiteral("Акт   виконаних робіт 😀 з озвучення   рекламних роликів для мережі магазинів")
            << QStringLiteral("Продакшн  студія  дубляжу  «Кельво»  😀  відділ розрахунків з клієнтами");
    }
    void encoded_words_end_at_blanks()
    {
        QFETCH(QString, subject);
        QFETCH(QString, sender_name);
        SmtpTestServer server;
        start(server, {QStringLiteral("plain"), QString(), QString(), QString(), QString()});
        SmtpSettings s = settings_for(server, false);
        s.sender_name = sender_name;
        send_email_with_attachment(s, {QStringLiteral("client@example.org"), subject, BODY, QString()});
        const QList<QJsonObject> got = server.messages();
        QCOMPARE(got.size(), 1);

        QByteArray head = server.raw_message(0);
        // Undoes the folding: a line end followed by a blank becomes the blank alone, so each
        // header is one line and can be found by its name.
        head = head.left(head.indexOf("\r\n\r\n")).replace("\r\n ", " ");
        // Captures the base64 text of each encoded word. The blanks between words lie outside the
        // match and so don't count as part of the text.
        const QRegularExpression encoded(QStringLiteral("=\\?UTF-8\\?B\\?([^?]*)\\?="));
        for (const auto& [field, typed] : {std::pair{QByteArray("Subject: "), subject},
                                           std::pair{QByteArray("From: "), sender_name}}) {
            QString line;
            for (const QByteArray& l : head.split('\n')) {
                if (l.startsWith(field))
                    line = QString::fromLatin1(l.trimmed());
            }
            // Each piece is decoded by itself, not after joining. A character cut between two
            // pieces would decode to replacement characters in both and break the comparison with
            // the typed text.
            QStringList pieces;
            for (auto it = encoded.globalMatch(line); it.hasNext();)
                pieces << QString::fromUtf8(QByteArray::fromBase64(it.next().captured(1).toLatin1()));
            // With a single piece there would be no cut to examine, and the loop below would pass
            // without checking anything.
            QVERIFY2(pieces.size() > 1, qPrintable(line));
            QCOMPARE(pieces.join(QString()), typed);
            // The position in the typed text where the current piece ends and the next one begins.
            // The last piece is left out of the loop, as no cut follows it.
            qsizetype at = 0;
            for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
                at += pieces.at(i).size();
                // The blank belongs to the piece before the cut. A piece that ends in a whole word
                // but leaves the blank to the next one counts as a wrong cut.
                if (pieces.at(i).endsWith(QLatin1Char(' ')))
                    continue;
                // Cut inside a word: only one too long for any encoded word.
                const qsizetype from = typed.lastIndexOf(QLatin1Char(' '), at - 1) + 1;
                // Finds the word around the cut. In "Звіт жжж…ж за березень" with 40 letters and a
                // cut at 25, the blank before is at 4, so the word starts at 5; the blank after is
                // at 45, giving 40 letters or 80 bytes, and the cut is allowed.
                qsizetype to = typed.indexOf(QLatin1Char(' '), at);
                // The last word has no blank after it, so it runs to the end of the text. Likewise
                // a first word starts at 0, because a search that finds nothing gives -1 and one
                // is added.
                if (to < 0)
                    to = typed.size();
                const QString word = typed.mid(from, to - from);
                // An encoded word may be 75 characters long. Its frame takes 12, which leaves 63;
                // base64 comes in groups of four, so 60 are usable, and they carry 45 bytes.
                QVERIFY2(word.toUtf8().size() > 45, qPrintable(field + QStringLiteral("cut inside «%1»").arg(word)));
            }
        }
        QCOMPARE(got.first().value("subject").toString(), subject);
        QCOMPARE(got.first().value("from_name").toString(), sender_name);
        bool words_fit = true;
        for (const QString& word : sender_name.split(QLatin1Char(' ')))
            words_fit = words_fit && word.toUtf8().size() <= 45;
        // That parser puts a blank between pieces, so a word cut in two would show a gap. The
        // comparison is made only when each word fits into one piece, and runs of blanks are
        // collapsed on both sides because the added blanks lengthen them.
        if (words_fit)
            QCOMPARE(got.first().value("python_from_name").toString().simplified(), sender_name.simplified());
    }

    // ------------------------------------------------ server replies

    // A refusal by the server is reported with the server's own last line.
    void server_refusal_is_quoted_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("reply");
        // The two rows cover a permanent refusal of the address and a temporary one of the
        // message, so the reply must be quoted from either stage and for either class of code.
        QTest::newRow("recipient refused") << "rcpt" << "550 5.1.1 Mailbox client@example.org does not exist";
        QTest::newRow("message refused") << "data" << "451 4.3.0 Temporary local problem, try later";
    }
    void server_refusal_is_quoted()
    {
        QFETCH(QString, stage);
        QFETCH(QString, reply);
        SmtpTestServer server;
        // The stage then picks which of the two replies is replaced; the other keeps its default,
        // so the exchange fails at that one point.
        SmtpServerOptions options{QStringLiteral("plain"), QString(), QString(), QString(), QString()};
        (stage == "rcpt" ? options.rcpt_reply : options.data_reply) = reply;
        start(server, options);
        try {
            send_email_with_attachment(settings_for(server, false),
                                       {QStringLiteral("client@example.org"), SUBJECT, BODY, QString()});
            QFAIL("the refusal was not reported");
        } catch (const KelvoError& e) {
            // Searches for the reply inside the error, since the client may put its own
            // explanation before it.
            QVERIFY2(e.text().contains(reply), qPrintable(e.text()));
        }
        QCOMPARE(server.messages().size(), 0);
    }
};

// Runs the class with a QCoreApplication and no GUI, so no display is needed. The moc file has to
// be included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEmailService)
#include "test_email_service.moc"

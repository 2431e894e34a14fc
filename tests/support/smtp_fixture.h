#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A certificate authority made for one test run with openssl, and server
// certificates for 127.0.0.1: one it signed, one it signed for another host
// name, and one signed by a second authority the client is never given.
struct TestPki {
    QString ca_file;            // give this to the client
    QString server_cert;        // 127.0.0.1 / localhost, signed by ca_file
    QString server_key;
    QString wrong_host_cert;    // only "mail.example.invalid", signed by ca_file
    QString wrong_host_key;
    QString foreign_cert;       // 127.0.0.1, signed by an authority the client does not know
    QString foreign_key;

    // Writes everything into `dir`; false with `error` set when openssl fails.
    bool make(const QString& dir, QString* error);
};

struct SmtpServerOptions {
    QString mode = QStringLiteral("plain");  // plain, starttls, implicit, silent
    QString cert_file;
    QString key_file;
    QString user;       // when set, the server requires this login
    QString password;
    bool smtputf8 = false;  // offer SMTPUTF8
    QString rcpt_reply;     // when set, every RCPT is answered with this line
    QString data_reply;     // when set, DATA is answered with this line
};

// Runs tests/support/smtp_server.py (Debian's /usr/bin/python3 with aiosmtpd)
// on a free loopback port and reads back what it received.
class SmtpTestServer {
public:
    SmtpTestServer();
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // Starts the server and waits until it listens.
    bool start(const SmtpServerOptions& options, QString* error);
    void stop();
    int port() const { return port_; }

    // The received messages in arrival order, as the server parsed them:
    // mail_from, mail_options, rcpt_tos, rcpt_options, tls, authenticated, auth_user, from, from_name,
    // from_address, to, subject, date, date_epoch (null when the Date header
    // does not parse), message_id, mime_version,
    // content_type, body, body_charset, header_names, and attachments
    // (filename, content_type, data_base64).
    QList<QJsonObject> messages() const;
    // The raw bytes of message `index` (0-based) as they arrived.
    QByteArray raw_message(int index) const;

private:
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QTemporaryDir> out_;  // fresh for every start
    int port_ = 0;
};

// The directory of the test support sources (from KELVO_SOURCE_DIR).
QString test_support_dir();

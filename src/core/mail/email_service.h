#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Where and as whom a message is sent. The field names follow the keys of
// the studio's SMTP settings.
struct SmtpSettings {
    QString smtp_host;
    int smtp_port = 587;  // 465: implicit TLS; any other (0 counts as 587): STARTTLS
    QString smtp_username;  // empty: no login, and STARTTLS is tried but not required
    QString smtp_password;
    QString sender_name;
    QString sender_email;

    // Only tests set these: a certificate authority file trusted instead of
    // the system store; a shorter limit than the program's 30 seconds for
    // the whole send; and the port that means implicit TLS
    // (a test server cannot listen on 465).
    QString ca_file_for_tests;
    int timeout_seconds = 30;
    int implicit_tls_port_for_tests = 465;
};

struct EmailMessage {
    QString recipient_email;  // "a@x.example" or "a@x.example, b@y.example; ..."
    QString subject;
    QString body;
    QString attachment_path;  // may be empty; a missing file is left out
    QStringList more_attachment_paths; // after the first, in order; a missing file is left out
};

// Builds one MIME message (plain-text UTF-8 body, then the attachments) and
// hands it to the SMTP server. The recipient text is one address or several
// separated by "," or ";": each is checked before a connection is made and
// gets its own RCPT. Every failure is a KelvoError; a refusal by the server
// quotes the server's line. The whole send, every connection it makes
// included, ends within smtp.timeout_seconds. `cancelled` is asked (on the
// sending thread, at least once a second) whether to stop: when it says yes
// the send ends with "Надсилання листа скасовано.".
void send_email_with_attachment(const SmtpSettings& smtp, const EmailMessage& message,
                                const std::function<bool()>& cancelled = {});

// The server URL: smtps:// for the implicit-TLS port, smtp:// otherwise,
// port 0 counting as 587. Fails on a host that cannot be part of a URL.
QString smtp_url(const QString& host, int port, int implicit_tls_port = 465);
// The user's message for a port that is no port number.
QString bad_smtp_port_text(const QString& port);

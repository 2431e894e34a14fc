#pragma once

// One e-mail message as it goes to the SMTP server: the headers (text
// outside ASCII as encoded words, lines folded within 76 characters), a
// plain-text UTF-8 body and its attachments, all with CRLF line ends.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

struct MimeAttachment {
    QString name;
    QByteArray data;
};

struct MimeMessageOptions {
    QString sender_name;    // may be empty: the From header is the bare address
    QString sender_address; // checked already, as it goes on the wire
    QString sender_domain;  // names the Message-ID
    QStringList recipients; // checked addresses, one To header
    QString subject;
    QString body;           // any line ends
    QString attachment_name; // the first attachment; empty: none
    QByteArray attachment;
    QVector<MimeAttachment> more_attachments; // after the first, in order
    QDateTime date;         // invalid: now
};

// The whole message: the headers, then the body (multipart/mixed with the
// attachments, each typed by a guess from its name; a single plain-text part
// without any).
QByteArray build_mime_message(const MimeMessageOptions& options);

// The header text of a subject: plain ASCII as typed, folded at its blanks;
// anything else (text outside ASCII, text a reader would take for an encoded
// word, a word too long to fold) as RFC 2047 encoded words (UTF-8, base64).
// Lines stay within 76 characters.
QString encode_header_words(const QString& text);

// The From header value: "name <address>" or the bare address.
QString format_from_header(const QString& sender_name, const QString& sender_email);

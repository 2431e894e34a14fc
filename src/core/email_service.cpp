/*
 * Sends one plain-text mail, with or without an attachment, over SMTP through libcurl. The
 * settings are checked and the headers built first; then libcurl's MIME builder assembles text and
 * attachment, or a message without one is laid out in memory and fed through a read callback.
 * libcurl keeps pointers to the recipient list, header list, MIME tree and upload state, so they
 * have to stay alive until the transfer returns. Failures are thrown as KelvoError, and the owning
 * handles release the curl objects on the way out.
 */
#include "core/email_service.h"

#include "core/errors.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QTimeZone>
#include <QUuid>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// On the first port TLS begins with the connection itself; on the second the session begins in the
// clear and is upgraded with STARTTLS.
constexpr int IMPLICIT_TLS_PORT = 465;
constexpr int DEFAULT_PORT = 587;

// The outcome is kept in a static, so a failed initialisation is reported again on each later call
// and not retried.
void init_curl_once()
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        throw KelvoError(QStringLiteral("Cannot initialise the mail library: %1")
                             .arg(QString::fromUtf8(curl_easy_strerror(result))));
}

// DEL (0x7f) counts as non-ASCII here, while control characters below 0x20 pass; line breaks are
// caught separately by refuse_line_breaks.
bool is_ascii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7e)
            return false;
    }
    return true;
}

bool has_line_break(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// A line break inside a header value or address would end that line and turn the rest into a
// header or SMTP command of its own.
void refuse_line_breaks(const QString& what, const QString& value)
{
    if (has_line_break(value))
        throw KelvoError(QStringLiteral("The %1 must not contain a line break").arg(what));
}

// Splits UTF-8 text into encoded words short enough for one header line each.
QStringList encoded_words(const QString& text)
{
    constexpr int max_bytes = 45;  // 60 base64 characters + 12 of framing stays within 75
    QStringList words;
    QByteArray chunk;
    const auto flush = [&] {
        if (!chunk.isEmpty()) {
            words.append(QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64())
                         + QStringLiteral("?="));
            chunk.clear();
        }
    };
    for (int i = 0; i < text.size(); ++i) {
        QString unit(text.at(i));
        // Both halves of a surrogate pair are taken together: each encoded word must decode by
        // itself, so a character may not be split between two.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            unit.append(text.at(++i));
        const QByteArray bytes = unit.toUtf8();
        // A Cyrillic letter takes 2 bytes, so 22 letters (44 bytes) fill a word, and the 23rd
        // would make 46 and starts the next one.
        if (chunk.size() + bytes.size() > max_bytes)
            flush();
        chunk.append(bytes);
    }
    flush();
    return words;
}

// Quotes a name just when it holds a character with a meaning in address syntax, such as a comma,
// which would otherwise separate two addresses.
QString quote_display_name(const QString& name)
{
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    bool needs_quotes = false;
    for (const QChar c : name) {
        if (specials.contains(c)) {
            needs_quotes = true;
            break;
        }
    }
    if (!needs_quotes)
        return name;
    QString escaped = name;
    // Backslashes are doubled before the quotes are escaped; in the other order the backslashes
    // added for the quotes would be doubled too.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The C locale keeps day and month names in English, as mail headers require, whatever the user's
// language. The offset is the one valid at that moment, so summer time is included.
QString rfc2822_date(const QDateTime& when)
{
    const QDateTime local = when.toLocalTime();
    const int offset = local.offsetFromUtc() / 60;
    const QChar sign = offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    // The sign is taken off before dividing: an offset of -210 minutes gives 3 and 30, written as
    // -0330.
    const int minutes = qAbs(offset);
    return QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss "))
        + sign + QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString message_id(const QString& sender_email)
{
    // Takes the text after the last "@". An address without one would come back whole, which is
    // why its presence is tested below before the result is used.
    QString domain = sender_email.section(QLatin1Char('@'), -1);
    QString clean;
    for (const QChar c : domain) {
        // Keeps ASCII letters, digits, dots and hyphens, so nothing in the address can break the
        // angle-bracketed form. If nothing is left, the fixed domain is used.
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            clean.append(c);
        else if (c == QLatin1Char('.') || c == QLatin1Char('-'))
            clean.append(c);
    }
    if (!sender_email.contains(QLatin1Char('@')) || clean.isEmpty())
        clean = QStringLiteral("kelvo.local");
    return QLatin1Char('<') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') + clean
        + QLatin1Char('>');
}

// Unlike a display name, a parameter value is quoted every time, so spaces in a file name need no
// special case.
QString quoted_parameter(const QString& value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// RFC 2231 percent form of a UTF-8 parameter value.
QString extended_parameter(const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    // The prefix names the character set and leaves the language between the two apostrophes
    // empty.
    QString out = QStringLiteral("UTF-8''");
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')
            || b == '.' || b == '-' || b == '_' || b == '~';
        // Other bytes become a percent sign and two upper-case hex digits: "é" is the bytes C3 A9
        // and comes out as %C3%A9. In the pattern the first percent sign is literal and %1 is the
        // placeholder.
        if (plain)
            out.append(QLatin1Char(static_cast<char>(b)));
        else
            out.append(QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper());
    }
    return out;
}

// Cuts the base64 text into lines of 76 characters, the limit MIME sets. For example, 100 bytes
// encode to 136 characters, giving lines of 76 and 60, each ended by CRLF. Empty data gives no
// line.
QByteArray base64_lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        out.append(encoded.mid(i, 76));
        out.append("\r\n");
    }
    return out;
}

// These deleters let unique_ptr free the C objects when a later step throws.
struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using MimeHandle = std::unique_ptr<curl_mime, MimeDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_slist_append copies the string, so the line may be a temporary. On failure it returns null
// and leaves the old list to its owner. On success the result usually has the same head, so the
// old pointer is released before reset; otherwise reset would free the list just grown.
void append(Slist& list, const QByteArray& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        throw KelvoError(QStringLiteral("Out of memory while building the message"));
    (void)list.release();
    list.reset(grown);
}

// Names the option that failed, so a libcurl built without some feature is reported before a
// connection is made.
void check(CURLcode code, const char* what)
{
    if (code != CURLE_OK)
        throw KelvoError(QStringLiteral("Cannot set up the mail transfer (%1): %2")
                             .arg(QLatin1String(what), QString::fromUtf8(curl_easy_strerror(code))));
}

// The offset is the next unsent byte and stays between 0 and the size of the data.
struct Upload {
    QByteArray data;
    qsizetype offset = 0;
};

// libcurl calls this repeatedly until it returns 0, which means the end. With 20000 bytes and a
// buffer of 16384, the calls return 16384, 3616 and 0.
size_t read_upload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const qsizetype left = upload->data.size() - upload->offset;
    const qsizetype n = qMin<qsizetype>(left, static_cast<qsizetype>(size * count));
    memcpy(buffer, upload->data.constData() + upload->offset, static_cast<size_t>(n));
    upload->offset += n;
    return static_cast<size_t>(n);
}

// Refuses characters that would change how the URL is split: text before an "@" would be read as a
// login, and text after a "/" as a path.
QString host_for_url(const QString& host)
{
    for (const QChar c : host) {
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('@') || c == QLatin1Char('?')
            || c == QLatin1Char('#') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            throw KelvoError(QStringLiteral("Invalid SMTP host: %1").arg(host));
    }
    // A bare IPv6 address such as ::1 needs brackets, or its colons would be confused with the one
    // before the port.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

} // namespace

// Port 0 stands for the default 587. The scheme follows from the port: the one equal to
// implicit_tls_port gives smtps, any other gives smtp.
QString smtp_url(const QString& host, int port, int implicit_tls_port)
{
    const int effective = port == 0 ? DEFAULT_PORT : port;
    if (effective < 0 || effective > 65535)
        throw KelvoError(QStringLiteral("Invalid SMTP port: %1").arg(port));
    if (host.trimmed().isEmpty())
        throw KelvoError(QStringLiteral("The SMTP host is empty"));
    return QStringLiteral("%1://%2:%3")
        .arg(effective == implicit_tls_port ? QStringLiteral("smtps") : QStringLiteral("smtp"),
             host_for_url(host.trimmed()))
        .arg(effective);
}

// Words are joined with a CRLF and a space, which makes each a continuation of the same header.
// Mail readers drop the white space between neighbouring encoded words, so the text comes back
// whole.
QString encode_header_words(const QString& text)
{
    if (is_ascii(text))
        return text;
    return encoded_words(text).join(QStringLiteral("\r\n "));
}

QString format_from_header(const QString& sender_name, const QString& sender_email)
{
    if (sender_name.isEmpty())
        return sender_email;
    // A non-ASCII name is not quoted as well, because encoded words are not decoded inside
    // quotation marks.
    const QString name = is_ascii(sender_name) ? quote_display_name(sender_name)
                                               : encode_header_words(sender_name);
    return name + QStringLiteral(" <") + sender_email + QLatin1Char('>');
}

// Blocks until the server has taken the message or the transfer fails. Nothing reaches the network
// before curl_easy_perform, so an error in the settings, attachment or setup leaves no half-sent
// mail.
void send_email_with_attachment(const SmtpSettings& smtp, const EmailMessage& message)
{
    refuse_line_breaks(QStringLiteral("recipient address"), message.recipient_email);
    refuse_line_breaks(QStringLiteral("subject"), message.subject);
    refuse_line_breaks(QStringLiteral("sender name"), smtp.sender_name);
    refuse_line_breaks(QStringLiteral("sender address"), smtp.sender_email);
    refuse_line_breaks(QStringLiteral("user name"), smtp.smtp_username);
    if (smtp.smtp_host.trimmed().isEmpty())
        throw KelvoError(QStringLiteral("The SMTP host is empty"));
    if (smtp.sender_email.trimmed().isEmpty())
        throw KelvoError(QStringLiteral("The sender address is empty"));
    if (message.recipient_email.trimmed().isEmpty())
        throw KelvoError(QStringLiteral("The recipient address is empty"));
    const int port = smtp.smtp_port == 0 ? DEFAULT_PORT : smtp.smtp_port;
    if (port < 0 || port > 65535)
        throw KelvoError(QStringLiteral("Invalid SMTP port: %1").arg(smtp.smtp_port));
    // Zero or a negative value means 30 seconds.
    const int timeout = smtp.timeout_seconds > 0 ? smtp.timeout_seconds : 30;

    init_curl_once();

    // ---- the attachment (a missing file is left out)
    QByteArray attachment;
    QString attachment_name;
    bool with_attachment = false;
    if (!message.attachment_path.isEmpty() && QFileInfo(message.attachment_path).isFile()) {
        QFile file(message.attachment_path);
        if (!file.open(QIODevice::ReadOnly))
            throw KelvoError(QStringLiteral("Cannot read the attachment %1: %2")
                                 .arg(message.attachment_path, file.errorString()));
        attachment = file.readAll();
        attachment_name = QFileInfo(message.attachment_path).fileName();
        with_attachment = true;
    }

    // ---- the top-level headers
    QList<QByteArray> headers;
    // The lines carry no closing CRLF here; libcurl adds it in the MIME case and the loop for
    // plain messages adds it there. A folded subject does contain breaks within its one entry.
    headers << (QStringLiteral("From: ") + format_from_header(smtp.sender_name, smtp.sender_email)).toUtf8();
    headers << (QStringLiteral("To: ") + message.recipient_email).toUtf8();
    headers << (QStringLiteral("Subject: ") + encode_header_words(message.subject)).toUtf8();
    headers << (QStringLiteral("Date: ") + rfc2822_date(QDateTime::currentDateTime())).toUtf8();
    headers << (QStringLiteral("Message-ID: ") + message_id(smtp.sender_email)).toUtf8();
    headers << QByteArray("MIME-Version: 1.0");

    CurlHandle curl(curl_easy_init());
    if (!curl)
        throw KelvoError(QStringLiteral("Cannot start a mail transfer"));
    CURL* h = curl.get();
    char error_buffer[CURL_ERROR_SIZE] = {0};

    const int implicit_port = smtp.implicit_tls_port_for_tests > 0 ? smtp.implicit_tls_port_for_tests
                                                                     : IMPLICIT_TLS_PORT;
    const bool implicit_tls = port == implicit_port;
    const QByteArray url = smtp_url(smtp.smtp_host.trimmed(), port, implicit_port).toUtf8();
    const QByteArray from = (QLatin1Char('<') + smtp.sender_email.trimmed() + QLatin1Char('>')).toUtf8();
    const QByteArray user = smtp.smtp_username.toUtf8();
    const QByteArray password = smtp.smtp_password.toUtf8();
    const QByteArray ca_file = QFile::encodeName(smtp.ca_file_for_tests);

    check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer), "error buffer");
    // Keeps libcurl from using signals for time-outs, which would be unsafe in a program with
    // several threads.
    check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L), "signals");
    check(curl_easy_setopt(h, CURLOPT_URL, url.constData()), "url");
    check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps"), "protocols");
    // An smtps URL brings TLS by itself. In the other case TRY continues unencrypted if the server
    // offers no STARTTLS, while ALL makes the transfer fail.
    if (!implicit_tls) {
        // Required when a login would otherwise go over the wire in the clear.
        check(curl_easy_setopt(h, CURLOPT_USE_SSL,
                               static_cast<long>(user.isEmpty() ? CURLUSESSL_TRY : CURLUSESSL_ALL)),
              "STARTTLS");
    }
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L), "peer verification");
    // The value 2 demands that the certificate carries the host's name, in addition to the trusted
    // chain asked for above.
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L), "host verification");
    if (!ca_file.isEmpty())
        check(curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.constData()), "certificate authority");
    // Without a user name no login is set up, and a password given alone is ignored.
    if (!user.isEmpty()) {
        check(curl_easy_setopt(h, CURLOPT_USERNAME, user.constData()), "user name");
        check(curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData()), "password");
    }
    // There is no limit on the total time, so a large attachment on a slow line can finish. The
    // time-out bounds connecting, waiting for a reply, and a stretch during which less than one
    // byte per second moves.
    check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout)), "connect time-out");
    check(curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeout)), "response time-out");
    check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L), "low speed limit");
    check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout)), "low speed time");
    check(curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData()), "sender");

    Slist recipients;
    // The whole recipient text becomes a single envelope address; a comma-separated list is not
    // split up.
    append(recipients, (QLatin1Char('<') + message.recipient_email.trimmed() + QLatin1Char('>')).toUtf8());
    check(curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get()), "recipient");

    // Text parts use CRLF line ends on the wire.
    QString canonical_body = message.body;
    // The order matters: all endings first become a lone LF, then CRLF. "a\r\nb\rc" turns into
    // "a\r\nb\r\nc"; replacing CR first would make two breaks of each CRLF.
    canonical_body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    canonical_body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    canonical_body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray body = canonical_body.toUtf8();
    // Declared outside the branches because the transfer further down still uses whatever the
    // chosen branch filled in.
    Slist header_list;
    MimeHandle mime;
    Slist attachment_headers;
    Upload upload;
    if (with_attachment) {
        for (const QByteArray& line : headers)
            append(header_list, line);
        check(curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get()), "headers");

        mime.reset(curl_mime_init(h));
        if (!mime)
            throw KelvoError(QStringLiteral("Out of memory while building the message"));
        curl_mimepart* text = curl_mime_addpart(mime.get());
        // libcurl copies the data here and is given the length, so zero bytes do not cut it short.
        check(curl_mime_data(text, body.constData(), static_cast<size_t>(body.size())), "body");
        check(curl_mime_type(text, "text/plain; charset=UTF-8"), "body type");
        // Base64 keeps non-ASCII text and long lines within what mail servers accept.
        check(curl_mime_encoder(text, "base64"), "body encoding");

        // The type is guessed from the name alone. An unknown extension gives the default type,
        // which ends up as application/octet-stream.
        const QMimeType guessed = QMimeDatabase().mimeTypeForFile(attachment_name, QMimeDatabase::MatchExtension);
        const QString type = guessed.isValid() && !guessed.isDefault() ? guessed.name()
                                                                        : QStringLiteral("application/octet-stream");
        QString type_header;
        QString disposition;
        // A non-ASCII name is sent twice: as encoded words in `name`, which many older readers
        // understand, and in the RFC 2231 form as `filename*`.
        if (is_ascii(attachment_name)) {
            type_header = type + QStringLiteral("; name=") + quoted_parameter(attachment_name);
            disposition = QStringLiteral("attachment; filename=") + quoted_parameter(attachment_name);
        } else {
            type_header = type + QStringLiteral("; name=")
                + quoted_parameter(encoded_words(attachment_name).join(QLatin1Char(' ')));
            disposition = QStringLiteral("attachment; filename*=") + extended_parameter(attachment_name);
        }
        curl_mimepart* file = curl_mime_addpart(mime.get());
        check(curl_mime_data(file, attachment.constData(), static_cast<size_t>(attachment.size())), "attachment");
        check(curl_mime_type(file, type_header.toUtf8().constData()), "attachment type");
        check(curl_mime_encoder(file, "base64"), "attachment encoding");
        append(attachment_headers, (QStringLiteral("Content-Disposition: ") + disposition).toUtf8());
        // The final 1 hands the list over to the MIME part, which frees it. It is therefore
        // released from its handle, or it would be freed twice.
        check(curl_mime_headers(file, attachment_headers.release(), 1), "attachment headers");
        check(curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get()), "message");
    } else {
        // Without an attachment the message is a single plain-text part.
        for (const QByteArray& line : headers)
            upload.data.append(line).append("\r\n");
        upload.data.append("Content-Type: text/plain; charset=UTF-8\r\n");
        // The second CRLF makes the empty line that separates the headers from the body.
        upload.data.append("Content-Transfer-Encoding: base64\r\n\r\n");
        upload.data.append(base64_lines(body));
        // Upload mode makes libcurl send a message whose bytes, headers included, come from the
        // reader.
        check(curl_easy_setopt(h, CURLOPT_UPLOAD, 1L), "upload");
        check(curl_easy_setopt(h, CURLOPT_READFUNCTION, read_upload), "reader");
        check(curl_easy_setopt(h, CURLOPT_READDATA, &upload), "reader data");
        // The size is taken once the data is complete, so nothing may be appended to it after this
        // point.
        check(curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.data.size())),
              "size");
    }

    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) {
        QString text = QString::fromUtf8(curl_easy_strerror(result));
        // The buffer usually holds a more specific reason, such as the server's reply; it is added
        // unless it is empty or repeats the general text.
        const QString detail = QString::fromUtf8(error_buffer).trimmed();
        if (!detail.isEmpty() && detail != text)
            text += QStringLiteral(": ") + detail;
        throw KelvoError(QStringLiteral("SMTP send failed: %1").arg(text));
    }
}

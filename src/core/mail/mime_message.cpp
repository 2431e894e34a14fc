#include "core/mail/mime_message.h"

#include <QLocale>
#include <QMimeDatabase>
#include <QUuid>

#include <algorithm>

namespace {

// Header lines are kept within this many characters (RFC 2047 asks 76 of
// lines with encoded words; RFC 5322 recommends 78 for all).
constexpr int LINE_LIMIT = 76;
constexpr int ENCODED_WORD_FRAME = 12;  // "=?UTF-8?B?" and "?="

// One header field built token by token, folded at the blanks between tokens.
class HeaderField {
public:
    explicit HeaderField(const QByteArray& name) : text_(name + ':'), line_(text_.size()) {}

    // Appends `token`, after a blank unless `joined`; the blank is where the
    // line may be folded.
    void add(const QByteArray& token, bool joined = false)
    {
        if (!joined) {
            if (line_ + 1 + token.size() > LINE_LIMIT && line_ > 0 && !token.isEmpty() && !only_name()) {
                text_ += "\r\n ";
                line_ = 1;
            } else {
                text_ += ' ';
                ++line_;
            }
        }
        text_ += token;
        line_ += static_cast<int>(token.size());
    }

    // Text as RFC 2047 encoded words (UTF-8, base64); whitespace between
    // them is not part of the text. Each word ends at a blank of the text
    // (the blank inside it) whenever the next word fits: readers that join
    // adjacent encoded words with a blank (Python's address parser does)
    // then never cut a word in two. Only a word too long for one encoded
    // word is split inside.
    void add_encoded(const QString& text)
    {
        // Pieces of the text: a word with the blanks after it.
        QList<QByteArray> pieces;
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool blank = text.at(i) == QLatin1Char(' ');
            const bool next_is_word = i + 1 < text.size() && text.at(i + 1) != QLatin1Char(' ');
            if (blank && next_is_word) {
                pieces << text.mid(start, i + 1 - start).toUtf8();
                start = i + 1;
            }
        }
        if (start < text.size())
            pieces << text.mid(start).toUtf8();

        const int full_line = (std::min(LINE_LIMIT - 1, 75) - ENCODED_WORD_FRAME) / 4 * 3;
        QByteArray chunk;
        int max_bytes = 0;
        auto flush = [&] {
            if (!chunk.isEmpty())
                add("=?UTF-8?B?" + chunk.toBase64() + "?=");
            chunk.clear();
        };
        auto start_chunk = [&](qsizetype wanted) {
            // A fresh line when the piece does not fit what is left of this one.
            int room = LINE_LIMIT - line_ - 1;
            if (!only_name() && (room < ENCODED_WORD_FRAME + 8 || (room - ENCODED_WORD_FRAME) / 4 * 3 < wanted)) {
                text_ += "\r\n";
                line_ = 0;
                room = LINE_LIMIT - 1;
            }
            max_bytes = (std::min(room, 75) - ENCODED_WORD_FRAME) / 4 * 3;
        };
        for (const QByteArray& piece : pieces) {
            if (!chunk.isEmpty() && chunk.size() + piece.size() <= max_bytes) {
                chunk += piece;
                continue;
            }
            flush();
            start_chunk(std::min<qsizetype>(piece.size(), full_line));
            if (piece.size() <= max_bytes) {
                chunk = piece;
                continue;
            }
            // Longer than one encoded word: split between characters, never
            // inside one.
            const QString long_word = QString::fromUtf8(piece);
            for (qsizetype i = 0; i < long_word.size();) {
                const qsizetype n = long_word.at(i).isHighSurrogate() && i + 1 < long_word.size() ? 2 : 1;
                const QByteArray bytes = long_word.mid(i, n).toUtf8();
                if (!chunk.isEmpty() && chunk.size() + bytes.size() > max_bytes) {
                    flush();
                    start_chunk(full_line);
                }
                chunk += bytes;
                i += n;
            }
        }
        flush();
    }

    // Plain text folded at its blanks, kept exactly as typed.
    void add_plain(const QString& text)
    {
        const QStringList words = text.split(QLatin1Char(' '));
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QByteArray word = words.at(i).toUtf8();
            if (word.isEmpty() && i > 0) {
                // A run of blanks: never a line of blanks alone.
                text_ += ' ';
                ++line_;
                continue;
            }
            add(word);
        }
    }

    QByteArray text() const { return text_; }

private:
    bool only_name() const { return !text_.contains(' ') && !text_.contains('\n'); }

    QByteArray text_;
    int line_;
};

// Whether text can go into a header as it stands: printable ASCII without
// anything a reader would take for an encoded word, and no word too long to
// fold.
bool plain_header_text(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    if (text.contains(QLatin1String("=?")))
        return false;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        if (word.size() > LINE_LIMIT - 20)
            return false;
    }
    return true;
}

void add_unstructured(HeaderField& field, const QString& text)
{
    if (plain_header_text(text))
        field.add_plain(text);
    else
        field.add_encoded(text);
}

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
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

void add_mailbox(HeaderField& field, const QString& name, const QString& address)
{
    if (name.isEmpty()) {
        field.add(address.toUtf8());
        return;
    }
    const QString quoted = quote_display_name(name);
    if (plain_header_text(quoted))
        field.add_plain(quoted);
    else
        field.add_encoded(name);
    field.add(QByteArray("<") + address.toUtf8() + '>');
}

// RFC 2231 percent form of one character's UTF-8 bytes.
QByteArray percent_encoded(const QString& unit)
{
    QByteArray out;
    for (const char ch : unit.toUtf8()) {
        const auto b = static_cast<unsigned char>(ch);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.'
            || b == '-' || b == '_' || b == '~';
        if (plain)
            out += static_cast<char>(b);
        else
            out += '%' + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

bool simple_parameter(const QString& value)
{
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            return false;
    }
    return !value.contains(QLatin1String("=?"));
}

// A file-name parameter: quoted when it is short plain ASCII, otherwise in
// RFC 2231 continuations ("name*0*=UTF-8''...; name*1*=..."), each on a line
// of its own and no character split between two of them.
void add_name_parameter(HeaderField& field, const QByteArray& parameter, const QString& value)
{
    const QByteArray simple = parameter + "=\"" + value.toLatin1() + '"';
    if (simple_parameter(value) && simple.size() + 1 < LINE_LIMIT) {
        field.add(simple);
        return;
    }
    QVector<QByteArray> segments;
    QByteArray current = "UTF-8''";
    const auto head = [&](qsizetype n) { return parameter + '*' + QByteArray::number(n) + "*="; };
    for (qsizetype i = 0; i < value.size();) {
        qsizetype n = value.at(i).isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
        const QByteArray encoded = percent_encoded(value.mid(i, n));
        // One blank, the head, the segment and ";" on each line.
        if (current.size() > 0 && 1 + head(segments.size()).size() + current.size() + encoded.size() + 1 > LINE_LIMIT
            && current != "UTF-8''") {
            segments.append(current);
            current.clear();
        }
        current += encoded;
        i += n;
    }
    segments.append(current);
    for (qsizetype n = 0; n < segments.size(); ++n)
        field.add(head(n) + segments.at(n) + (n + 1 < segments.size() ? ";" : ""));
}

QString rfc2822_date(const QDateTime& when)
{
    const QDateTime local = when.toLocalTime();
    const int offset = local.offsetFromUtc() / 60;
    const QChar sign = offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int minutes = qAbs(offset);
    return QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss "))
        + sign + QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString message_id(const QString& sender_domain)
{
    QString clean;
    for (const QChar c : sender_domain) {
        if ((c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('.') || c == QLatin1Char('-'))
            clean.append(c);
    }
    if (clean.isEmpty())
        clean = QStringLiteral("kelvo.local");
    return QLatin1Char('<') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') + clean
        + QLatin1Char('>');
}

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

} // namespace

QString encode_header_words(const QString& text)
{
    HeaderField field("X");
    add_unstructured(field, text);
    return QString::fromUtf8(field.text().mid(3));
}

QString format_from_header(const QString& sender_name, const QString& sender_email)
{
    HeaderField field("From");
    add_mailbox(field, sender_name, sender_email);
    return QString::fromUtf8(field.text().mid(6));
}

QByteArray build_mime_message(const MimeMessageOptions& options)
{
    QList<QByteArray> headers;
    {
        HeaderField from("From");
        add_mailbox(from, options.sender_name, options.sender_address);
        headers << from.text();
        HeaderField to("To");
        for (qsizetype i = 0; i < options.recipients.size(); ++i)
            to.add(options.recipients.at(i).toUtf8() + (i + 1 < options.recipients.size() ? "," : ""));
        headers << to.text();
        HeaderField subject("Subject");
        add_unstructured(subject, options.subject);
        headers << subject.text();
        const QDateTime date = options.date.isValid() ? options.date : QDateTime::currentDateTime();
        headers << (QStringLiteral("Date: ") + rfc2822_date(date)).toUtf8();
        headers << (QStringLiteral("Message-ID: ") + message_id(options.sender_domain)).toUtf8();
        headers << QByteArray("MIME-Version: 1.0");
    }

    // Text parts use CRLF line ends on the wire.
    QString canonical_body = options.body;
    canonical_body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    canonical_body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    canonical_body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray body = canonical_body.toUtf8();
    const QByteArray text_part_headers = "Content-Type: text/plain; charset=UTF-8\r\n"
                                         "Content-Transfer-Encoding: base64\r\n";

    QByteArray message;
    for (const QByteArray& line : headers)
        message.append(line).append("\r\n");
    QVector<MimeAttachment> attachments;
    if (!options.attachment_name.isEmpty())
        attachments.append({options.attachment_name, options.attachment});
    for (const MimeAttachment& a : options.more_attachments) {
        if (!a.name.isEmpty())
            attachments.append(a);
    }
    if (!attachments.isEmpty()) {
        const QByteArray boundary =
            "=_kelvo_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
        HeaderField top("Content-Type");
        top.add("multipart/mixed;");
        top.add("boundary=\"" + boundary + '"');
        message.append(top.text()).append("\r\n\r\n");
        message.append("--" + boundary + "\r\n");
        message.append(text_part_headers).append("\r\n").append(base64_lines(body));

        for (const MimeAttachment& a : attachments) {
            const QMimeType guessed = QMimeDatabase().mimeTypeForFile(a.name, QMimeDatabase::MatchExtension);
            const QString type = guessed.isValid() && !guessed.isDefault() ? guessed.name()
                                                                            : QStringLiteral("application/octet-stream");
            HeaderField content_type("Content-Type");
            content_type.add(type.toLatin1() + ';');
            add_name_parameter(content_type, "name", a.name);
            HeaderField disposition("Content-Disposition");
            disposition.add("attachment;");
            add_name_parameter(disposition, "filename", a.name);
            message.append("--" + boundary + "\r\n");
            message.append(content_type.text()).append("\r\n");
            message.append("Content-Transfer-Encoding: base64\r\n");
            message.append(disposition.text()).append("\r\n\r\n");
            message.append(base64_lines(a.data));
        }
        message.append("--" + boundary + "--\r\n");
    } else {
        // Without an attachment the message is a single plain-text part.
        message.append(text_part_headers).append("\r\n").append(base64_lines(body));
    }
    return message;
}

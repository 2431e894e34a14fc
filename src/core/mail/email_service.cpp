#include "core/mail/email_service.h"

#include "core/errors.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

QString bad_smtp_port_text(const QString& port)
{
    return QStringLiteral("Неправильний порт SMTP-сервера: «%1». Вкажіть число від 1 до 65535 (зазвичай 587 або 465).")
        .arg(port);
}

namespace {

constexpr int IMPLICIT_TLS_PORT = 465;
constexpr int DEFAULT_PORT = 587;

void init_curl_once()
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        throw KelvoError(with_detail(QStringLiteral("Не вдалося підготувати надсилання пошти."),
                                     QString::fromUtf8(curl_easy_strerror(result))));
}

const QString EMPTY_HOST_TEXT =
    QStringLiteral("Не вказано адресу SMTP-сервера: заповніть її в SMTP-налаштуваннях студії.");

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

void refuse_line_breaks(const QString& what, const QString& value)
{
    if (has_line_break(value))
        throw KelvoError(QStringLiteral("%1 не може містити розриву рядка: запишіть його в один рядок.").arg(what));
}

// ---------------------------------------------------------------- addresses

// One mailbox: the local part as typed and the domain in its ASCII form.
struct MailAddress {
    QString local;
    QString domain;
    bool utf8_local = false;
    QString text() const { return local + QLatin1Char('@') + domain; }
};

bool is_atext(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0x80)
        return !c.isSpace() && c.category() != QChar::Other_Control && c.category() != QChar::Other_Format;
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    return QStringView(u"!#$%&'*+-/=?^_`{|}~").contains(c);
}

bool valid_ascii_domain(const QString& domain)
{
    if (domain.isEmpty() || domain.size() > 253)
        return false;
    for (const QString& label : domain.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-'))
            || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            const bool ldh = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
            if (!ldh)
                return false;
        }
    }
    return true;
}

// A plain address "local@domain" (dot-atom local part, host-name domain, a
// domain outside ASCII converted to its ASCII form), or nothing.
std::optional<MailAddress> parse_address(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at <= 0 || at != text.lastIndexOf(QLatin1Char('@')))
        return std::nullopt;
    MailAddress address;
    address.local = text.left(at);
    const QString domain = text.mid(at + 1);
    if (address.local.toUtf8().size() > 64)
        return std::nullopt;
    for (const QString& atom : address.local.split(QLatin1Char('.'))) {
        if (atom.isEmpty())
            return std::nullopt;
        for (const QChar c : atom) {
            if (!is_atext(c))
                return std::nullopt;
        }
    }
    address.utf8_local = !is_ascii(address.local);
    if (is_ascii(domain)) {
        address.domain = domain;
    } else {
        for (const QChar c : domain) {
            if (c.isSpace() || c.unicode() < 0x20)
                return std::nullopt;
        }
        address.domain = QString::fromLatin1(QUrl::toAce(domain));
    }
    if (!valid_ascii_domain(address.domain))
        return std::nullopt;
    return address;
}

// One address or a list separated by "," or ";" (empty items skipped).
QVector<MailAddress> parse_recipients(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QVector<MailAddress> result;
    for (const QString& item : text.split(separators)) {
        const QString trimmed = item.trimmed();
        if (trimmed.isEmpty())
            continue;
        const std::optional<MailAddress> address = parse_address(trimmed);
        if (!address)
            throw KelvoError(QStringLiteral("Неправильна адреса одержувача: «%1». Вкажіть одну адресу або кілька, "
                                            "розділені комою чи крапкою з комою.")
                                 .arg(trimmed));
        result.append(*address);
    }
    if (result.isEmpty())
        throw KelvoError(QStringLiteral("Неправильна адреса одержувача: «%1».").arg(text.trimmed()));
    return result;
}

// ---------------------------------------------------------------- headers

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

// ---------------------------------------------------------------- transfer

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const QByteArray& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        throw KelvoError(QStringLiteral("Забракло пам'яті, щоб скласти лист. Закрийте інші програми й спробуйте ще раз."));
    (void)list.release();
    list.reset(grown);
}

void check(CURLcode code, const char* what)
{
    if (code != CURLE_OK)
        throw KelvoError(with_detail(QStringLiteral("Не вдалося підготувати надсилання листа."),
                                     QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                                  QString::fromUtf8(curl_easy_strerror(code)))));
}

struct Upload {
    QByteArray data;
    qsizetype offset = 0;
};

size_t read_upload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const qsizetype left = upload->data.size() - upload->offset;
    const qsizetype n = qMin<qsizetype>(left, static_cast<qsizetype>(size * count));
    memcpy(buffer, upload->data.constData() + upload->offset, static_cast<size_t>(n));
    upload->offset += n;
    return static_cast<size_t>(n);
}

// The lines the server sent, as curl reports them.
struct ServerLines {
    QList<QByteArray> lines;
};

int record_server_lines(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto* server = static_cast<ServerLines*>(user);
    for (const QByteArray& line : QByteArray(data, static_cast<qsizetype>(size)).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && server->lines.size() < 200)
            server->lines.append(trimmed);
    }
    return 0;
}

QString host_for_url(const QString& host)
{
    for (const QChar c : host) {
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('@') || c == QLatin1Char('?')
            || c == QLatin1Char('#') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            throw KelvoError(QStringLiteral("Неправильна адреса SMTP-сервера: «%1». Вкажіть лише ім'я або "
                                            "IP-адресу сервера, без пробілів і знаків / @ ? #.")
                                 .arg(host));
    }
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

// What bounds the whole send: one deadline for every connection it makes
// (a server that goes silent anywhere, even after the final dot, holds it
// no longer), and the caller's wish to stop.
struct SendLimits {
    QDeadlineTimer deadline;
    const std::function<bool()>* cancelled = nullptr;

    bool cancel_requested() const { return cancelled && *cancelled && (*cancelled)(); }
};

// A connection to the server, set up alike for the message and for asking
// what the server offers.
struct Session {
    // The connection's socket while it is open: a send past its deadline, or
    // one the caller stops, is cut here, also while curl waits for the
    // server's last answer (where it asks nobody). Before `curl`: its
    // clean-up closes the socket through this.
    std::mutex socket_mutex;
    curl_socket_t socket = CURL_SOCKET_BAD;
    CurlHandle curl;
    char error_buffer[CURL_ERROR_SIZE] = {0};
    ServerLines server;
    QByteArray url, user, password, ca_file;
    const SendLimits* limits = nullptr;
};

curl_socket_t open_socket(void* state, curlsocktype, curl_sockaddr* address)
{
    auto* session = static_cast<Session*>(state);
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    const std::lock_guard<std::mutex> lock(session->socket_mutex);
    session->socket = fd;
    return fd;
}

int close_socket(void* state, curl_socket_t fd)
{
    auto* session = static_cast<Session*>(state);
    const std::lock_guard<std::mutex> lock(session->socket_mutex);
    if (session->socket == fd)
        session->socket = CURL_SOCKET_BAD;
    return ::close(fd);
}

// Called by curl at least once a second while it waits: a non-zero answer
// ends the transfer.
int check_limits(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const SendLimits*>(state)->cancel_requested() ? 1 : 0;
}

void open_session(Session& session, const SmtpSettings& smtp, int port, const SendLimits& limits)
{
    if (limits.cancel_requested())
        throw KelvoError(QStringLiteral("Надсилання листа скасовано."));
    // What is left of the whole send's time; at least a millisecond, as 0
    // would mean no limit at all.
    const long timeout_ms = static_cast<long>(std::max<qint64>(1, limits.deadline.remainingTime()));
    const long timeout = std::max<long>(1, (timeout_ms + 999) / 1000);
    session.limits = &limits;
    session.curl.reset(curl_easy_init());
    if (!session.curl)
        throw KelvoError(QStringLiteral("Не вдалося почати надсилання листа. Спробуйте ще раз."));
    CURL* h = session.curl.get();
    const int implicit_port = smtp.implicit_tls_port_for_tests > 0 ? smtp.implicit_tls_port_for_tests
                                                                     : IMPLICIT_TLS_PORT;
    const bool implicit_tls = port == implicit_port;
    session.url = smtp_url(smtp.smtp_host.trimmed(), port, implicit_port).toUtf8();
    session.user = smtp.smtp_username.toUtf8();
    session.password = smtp.smtp_password.toUtf8();
    session.ca_file = QFile::encodeName(smtp.ca_file_for_tests);

    check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, session.error_buffer), "error buffer");
    check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L), "signals");
    check(curl_easy_setopt(h, CURLOPT_URL, session.url.constData()), "url");
    check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps"), "protocols");
    if (!implicit_tls) {
        // Required when a login would otherwise go over the wire in the clear.
        check(curl_easy_setopt(h, CURLOPT_USE_SSL,
                               static_cast<long>(session.user.isEmpty() ? CURLUSESSL_TRY : CURLUSESSL_ALL)),
              "STARTTLS");
    }
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L), "peer verification");
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L), "host verification");
    if (!session.ca_file.isEmpty())
        check(curl_easy_setopt(h, CURLOPT_CAINFO, session.ca_file.constData()), "certificate authority");
    if (!session.user.isEmpty()) {
        check(curl_easy_setopt(h, CURLOPT_USERNAME, session.user.constData()), "user name");
        check(curl_easy_setopt(h, CURLOPT_PASSWORD, session.password.constData()), "password");
    }
    check(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms), "time-out");
    check(curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket), "socket");
    check(curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &session), "socket");
    check(curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, close_socket), "socket");
    check(curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &session), "socket");
    check(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L), "cancel");
    check(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, check_limits), "cancel");
    check(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &limits), "cancel");
    check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout)), "connect time-out");
    check(curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeout)), "response time-out");
    check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L), "low speed limit");
    check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout)), "low speed time");
    // The server's lines are kept to quote its last one in an error.
    check(curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, record_server_lines), "server lines");
    check(curl_easy_setopt(h, CURLOPT_DEBUGDATA, &session.server), "server lines");
    check(curl_easy_setopt(h, CURLOPT_VERBOSE, 1L), "server lines");
}

// Runs the transfer; a failure names curl's reason and the server's last
// refusal (a 4xx or 5xx line) when there was one.
void perform(Session& session)
{
    // Beside the transfer: once the deadline has passed or the caller asks
    // to stop, the socket is shut, which ends any wait of curl's at once.
    std::mutex mutex;
    std::condition_variable wake;
    bool ended = false;
    bool cut = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (!ended) {
            if (session.limits && (session.limits->cancel_requested() || session.limits->deadline.hasExpired())) {
                cut = true;
                const std::lock_guard<std::mutex> socket_lock(session.socket_mutex);
                if (session.socket != CURL_SOCKET_BAD)
                    ::shutdown(session.socket, SHUT_RDWR);
                return;
            }
            wake.wait_for(lock, std::chrono::milliseconds(100));
        }
    });
    const CURLcode result = curl_easy_perform(session.curl.get());
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    wake.notify_all();
    watchdog.join();
    if (result == CURLE_OK)
        return;
    // A failed connection says no QUIT at its clean-up: it would wait for a
    // server that may not answer.
    {
        const std::lock_guard<std::mutex> socket_lock(session.socket_mutex);
        if (session.socket != CURL_SOCKET_BAD)
            ::shutdown(session.socket, SHUT_RDWR);
    }
    if (session.limits && session.limits->cancel_requested())
        throw KelvoError(QStringLiteral("Надсилання листа скасовано."));
    if (cut)
        throw KelvoError(QStringLiteral("Сервер не відповів вчасно: лист не надіслано."));
    QString text = QString::fromUtf8(curl_easy_strerror(result));
    const QString detail = QString::fromUtf8(session.error_buffer).trimmed();
    if (!detail.isEmpty() && detail != text)
        text += QStringLiteral(": ") + detail;
    QByteArray refusal;
    for (auto it = session.server.lines.crbegin(); it != session.server.lines.crend(); ++it) {
        if (it->size() >= 3 && (it->at(0) == '4' || it->at(0) == '5'))
            refusal = *it;
        if (!refusal.isEmpty())
            break;
    }
    if (!refusal.isEmpty())
        throw KelvoError(QStringLiteral("Сервер відповів: %1 (%2)").arg(QString::fromUtf8(refusal), text));
    throw KelvoError(with_detail(QStringLiteral("Лист не надіслано: не вдалося зв'язатися з поштовим сервером. "
                                                "Перевірте з'єднання з інтернетом і SMTP-налаштування."),
                                 text));
}

// Whether the server lists SMTPUTF8 in its greeting: asked on a connection
// of its own that sends nothing but NOOP.
bool server_offers_smtputf8(const SmtpSettings& smtp, int port, const SendLimits& limits)
{
    Session session;
    open_session(session, smtp, port, limits);
    check(curl_easy_setopt(session.curl.get(), CURLOPT_CUSTOMREQUEST, "NOOP"), "NOOP");
    check(curl_easy_setopt(session.curl.get(), CURLOPT_NOBODY, 1L), "NOOP");
    perform(session);
    for (const QByteArray& line : session.server.lines) {
        if (line.size() >= 12 && line.startsWith("250") && line.mid(4).trimmed().toUpper() == "SMTPUTF8")
            return true;
    }
    return false;
}

} // namespace

QString smtp_url(const QString& host, int port, int implicit_tls_port)
{
    const int effective = port == 0 ? DEFAULT_PORT : port;
    if (effective < 0 || effective > 65535)
        throw KelvoError(bad_smtp_port_text(QString::number(port)));
    if (host.trimmed().isEmpty())
        throw KelvoError(EMPTY_HOST_TEXT);
    return QStringLiteral("%1://%2:%3")
        .arg(effective == implicit_tls_port ? QStringLiteral("smtps") : QStringLiteral("smtp"),
             host_for_url(host.trimmed()))
        .arg(effective);
}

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

void send_email_with_attachment(const SmtpSettings& smtp, const EmailMessage& message,
                                const std::function<bool()>& cancelled)
{
    refuse_line_breaks(QStringLiteral("Адреса одержувача"), message.recipient_email);
    refuse_line_breaks(QStringLiteral("Тема листа"), message.subject);
    refuse_line_breaks(QStringLiteral("Ім'я відправника"), smtp.sender_name);
    refuse_line_breaks(QStringLiteral("Адреса відправника"), smtp.sender_email);
    refuse_line_breaks(QStringLiteral("Ім'я користувача SMTP"), smtp.smtp_username);
    if (smtp.smtp_host.trimmed().isEmpty())
        throw KelvoError(EMPTY_HOST_TEXT);
    if (smtp.sender_email.trimmed().isEmpty())
        throw KelvoError(QStringLiteral("Не вказано адресу відправника: заповніть її в SMTP-налаштуваннях студії."));
    if (message.recipient_email.trimmed().isEmpty())
        throw KelvoError(QStringLiteral("Не вказано адресу одержувача."));
    const int port = smtp.smtp_port == 0 ? DEFAULT_PORT : smtp.smtp_port;
    if (port < 0 || port > 65535)
        throw KelvoError(bad_smtp_port_text(QString::number(smtp.smtp_port)));
    const int timeout = smtp.timeout_seconds > 0 ? smtp.timeout_seconds : 30;
    const SendLimits limits{QDeadlineTimer(std::chrono::seconds(timeout)), &cancelled};

    // ---- the addresses, all checked before a connection is made
    const std::optional<MailAddress> sender = parse_address(smtp.sender_email.trimmed());
    if (!sender)
        throw KelvoError(QStringLiteral("Неправильна адреса відправника: «%1».").arg(smtp.sender_email.trimmed()));
    const QVector<MailAddress> recipients = parse_recipients(message.recipient_email);
    bool needs_smtputf8 = sender->utf8_local;
    for (const MailAddress& r : recipients)
        needs_smtputf8 = needs_smtputf8 || r.utf8_local;

    init_curl_once();
    if (needs_smtputf8 && !server_offers_smtputf8(smtp, port, limits))
        throw KelvoError(QStringLiteral("Адреса з літерами поза ASCII до знака @ потребує сервера з підтримкою "
                                        "SMTPUTF8, а цей сервер її не пропонує."));

    // ---- the attachment (a missing file is left out)
    QByteArray attachment;
    QString attachment_name;
    bool with_attachment = false;
    if (!message.attachment_path.isEmpty() && QFileInfo(message.attachment_path).isFile()) {
        QFile file(message.attachment_path);
        if (!file.open(QIODevice::ReadOnly))
            throw KelvoError(with_detail(QStringLiteral("Не вдалося прочитати вкладення %1.").arg(message.attachment_path),
                                         file.errorString()));
        attachment = file.readAll();
        attachment_name = QFileInfo(message.attachment_path).fileName();
        with_attachment = true;
    }

    // ---- the message
    QList<QByteArray> headers;
    {
        HeaderField from("From");
        add_mailbox(from, smtp.sender_name, sender->text());
        headers << from.text();
        HeaderField to("To");
        for (qsizetype i = 0; i < recipients.size(); ++i)
            to.add(recipients.at(i).text().toUtf8() + (i + 1 < recipients.size() ? "," : ""));
        headers << to.text();
        HeaderField subject("Subject");
        add_unstructured(subject, message.subject);
        headers << subject.text();
        headers << (QStringLiteral("Date: ") + rfc2822_date(QDateTime::currentDateTime())).toUtf8();
        headers << (QStringLiteral("Message-ID: ") + message_id(sender->domain)).toUtf8();
        headers << QByteArray("MIME-Version: 1.0");
    }

    // Text parts use CRLF line ends on the wire.
    QString canonical_body = message.body;
    canonical_body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    canonical_body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    canonical_body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray body = canonical_body.toUtf8();
    const QByteArray text_part_headers = "Content-Type: text/plain; charset=UTF-8\r\n"
                                         "Content-Transfer-Encoding: base64\r\n";

    Upload upload;
    for (const QByteArray& line : headers)
        upload.data.append(line).append("\r\n");
    if (with_attachment) {
        const QByteArray boundary =
            "=_kelvo_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
        HeaderField top("Content-Type");
        top.add("multipart/mixed;");
        top.add("boundary=\"" + boundary + '"');
        upload.data.append(top.text()).append("\r\n\r\n");
        upload.data.append("--" + boundary + "\r\n");
        upload.data.append(text_part_headers).append("\r\n").append(base64_lines(body));

        const QMimeType guessed = QMimeDatabase().mimeTypeForFile(attachment_name, QMimeDatabase::MatchExtension);
        const QString type = guessed.isValid() && !guessed.isDefault() ? guessed.name()
                                                                        : QStringLiteral("application/octet-stream");
        HeaderField content_type("Content-Type");
        content_type.add(type.toLatin1() + ';');
        add_name_parameter(content_type, "name", attachment_name);
        HeaderField disposition("Content-Disposition");
        disposition.add("attachment;");
        add_name_parameter(disposition, "filename", attachment_name);
        upload.data.append("--" + boundary + "\r\n");
        upload.data.append(content_type.text()).append("\r\n");
        upload.data.append("Content-Transfer-Encoding: base64\r\n");
        upload.data.append(disposition.text()).append("\r\n\r\n");
        upload.data.append(base64_lines(attachment));
        upload.data.append("--" + boundary + "--\r\n");
    } else {
        // Without an attachment the message is a single plain-text part.
        upload.data.append(text_part_headers).append("\r\n").append(base64_lines(body));
    }

    Session session;
    open_session(session, smtp, port, limits);
    CURL* h = session.curl.get();
    const QByteArray from = ('<' + sender->text() + '>').toUtf8();
    check(curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData()), "sender");
    Slist envelope;
    for (const MailAddress& r : recipients)
        append(envelope, ('<' + r.text() + '>').toUtf8());
    check(curl_easy_setopt(h, CURLOPT_MAIL_RCPT, envelope.get()), "recipient");
    check(curl_easy_setopt(h, CURLOPT_UPLOAD, 1L), "upload");
    check(curl_easy_setopt(h, CURLOPT_READFUNCTION, read_upload), "reader");
    check(curl_easy_setopt(h, CURLOPT_READDATA, &upload), "reader data");
    check(curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.data.size())), "size");
    perform(session);
}

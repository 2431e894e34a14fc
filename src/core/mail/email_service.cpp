/*
 * Sends an e-mail over SMTP with libcurl. The input fields and addresses are checked first, then
 * the attachments are read, the MIME text is built and curl uploads it; an address with a
 * non-ASCII local part adds a short probe connection before that. Both connections are made the
 * same way: `open_session` fills a `Session` and `perform` runs it beside a watchdog thread. They
 * share one `SendLimits`, so the deadline and the caller's stop request span the whole send.
 * curl's global set-up has to run before the first session is opened, and failures come out as
 * `KelvoError`.
 */
#include "core/mail/email_service.h"

#include "core/errors.h"
#include "core/mail/mime_message.h"

#include <curl/curl.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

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
// Stands in for a port of 0, both in the settings and in `smtp_url`.
constexpr int DEFAULT_PORT = 587;

void init_curl_once()
{
    // curl's global set-up must come before the first handle, and `call_once` lets sends on
    // several threads meet here without running it twice.
    static std::once_flag once;
    // Static, so a failed set-up is remembered: later calls throw the same error without trying
    // again.
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        throw KelvoError(with_detail(QStringLiteral("Не вдалося підготувати надсилання пошти."),
                                     QString::fromUtf8(curl_easy_strerror(result))));
}

const QString EMPTY_HOST_TEXT =
    QStringLiteral("Не вказано адресу SMTP-сервера: заповніть її в SMTP-налаштуваннях студії.");

// Control characters below 0x20 pass and DEL (0x7f) does not; `is_atext` and `valid_ascii_domain`
// turn away the control characters later. An empty text counts as ASCII.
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

// These values end up in header lines or SMTP commands, where a CR or LF would end the line and
// turn the rest into a new one. `what` names the field at the start of the message.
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
    // Set when the local part has characters outside ASCII; the server must then support SMTPUTF8.
    // A non-ASCII domain does not set it, since it is converted.
    bool utf8_local = false;
    QString text() const { return local + QLatin1Char('@') + domain; }
};

// Decides whether a character may stand in a dot-atom. The dot is missing from the set on purpose:
// `parse_address` splits at dots before asking.
bool is_atext(QChar c)
{
    const char16_t u = c.unicode();
    // Letters of other scripts are accepted, but not invisible ones such as the zero-width space
    // U+200B (a format character). Characters beyond the BMP arrive as two surrogates, and each
    // half passes.
    if (u >= 0x80)
        return !c.isSpace() && c.category() != QChar::Other_Control && c.category() != QChar::Other_Format;
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    return QStringView(u"!#$%&'*+-/=?^_`{|}~").contains(c);
}

bool valid_ascii_domain(const QString& domain)
{
    // Also catches the empty result of a domain that could not be converted to ASCII.
    if (domain.isEmpty() || domain.size() > 253)
        return false;
    for (const QString& label : domain.split(QLatin1Char('.'))) {
        // An empty label means a leading, trailing or doubled dot, as in "a..example". A name of
        // one label, such as "localhost", is accepted.
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-'))
            || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            // Letters, digits and hyphen; an underscore or the brackets of an IP literal make the
            // domain invalid.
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
    // `at` is -1 without an "@" and 0 with nothing before it; a second "@" is refused as well, so
    // quoted local parts are not supported.
    if (at <= 0 || at != text.lastIndexOf(QLatin1Char('@')))
        return std::nullopt;
    MailAddress address;
    address.local = text.left(at);
    const QString domain = text.mid(at + 1);
    // The limit counts UTF-8 bytes, not characters: 40 Cyrillic letters take 80 bytes and are
    // refused.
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
        // Blanks and control characters are refused on the typed text, before the conversion has a
        // chance to alter them.
        for (const QChar c : domain) {
            if (c.isSpace() || c.unicode() < 0x20)
                return std::nullopt;
        }
        // `toAce` returns an empty array for a name it cannot convert, which the check below
        // rejects.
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
        // One bad item refuses the whole list, so a message never goes to just the valid part of
        // it.
        const std::optional<MailAddress> address = parse_address(trimmed);
        if (!address)
            throw KelvoError(QStringLiteral("Неправильна адреса одержувача: «%1». Вкажіть одну адресу або кілька, "
                                            "розділені комою чи крапкою з комою.")
                                 .arg(trimmed));
        result.append(*address);
    }
    // Reached by text made of separators and blanks alone, such as " ; ,".
    if (result.isEmpty())
        throw KelvoError(QStringLiteral("Неправильна адреса одержувача: «%1».").arg(text.trimmed()));
    return result;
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

// Adds a copy of `line` to the list, so the caller may pass a temporary. On failure the old list
// is untouched and still owned by `list`.
void append(Slist& list, const QByteArray& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        throw KelvoError(QStringLiteral("Забракло пам'яті, щоб скласти лист. Закрийте інші програми й спробуйте ще раз."));
    (void)list.release();
    // For a list that already has entries, `grown` is the same head pointer as before; had it not
    // been released first, `reset` would free the list just extended.
    list.reset(grown);
}

// Stops the set-up at the first option curl refuses; `what` is a short label for the error's
// detail.
void check(CURLcode code, const char* what)
{
    if (code != CURLE_OK)
        throw KelvoError(with_detail(QStringLiteral("Не вдалося підготувати надсилання листа."),
                                     QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                                  QString::fromUtf8(curl_easy_strerror(code)))));
}

// The message being sent and how far curl has read it. curl holds a bare pointer to it, so it must
// outlive the transfer.
struct Upload {
    QByteArray data;
    qsizetype offset = 0;
};

// curl's read callback: copies the next part and moves the offset on. With 10 bytes and a 4-byte
// buffer it returns 4, 4, 2 and then 0, which tells curl the message has ended.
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

// curl's debug callback, which must return 0. One call may bring several lines, and `data` has no
// terminating zero, so `size` sets its end.
int record_server_lines(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    // Keeps what the server says; curl's own remarks and the sent data, the login included, are
    // not stored.
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto* server = static_cast<ServerLines*>(user);
    for (const QByteArray& line : QByteArray(data, static_cast<qsizetype>(size)).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // The first 200 lines are kept, which bounds the memory a talkative server can take.
        if (!trimmed.isEmpty() && server->lines.size() < 200)
            server->lines.append(trimmed);
    }
    return 0;
}

// Refuses characters that would change how the URL is read: "@" would turn the text before it into
// a user name, and "/" would start a path.
QString host_for_url(const QString& host)
{
    for (const QChar c : host) {
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('@') || c == QLatin1Char('?')
            || c == QLatin1Char('#') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            throw KelvoError(QStringLiteral("Неправильна адреса SMTP-сервера: «%1». Вкажіть лише ім'я або "
                                            "IP-адресу сервера, без пробілів і знаків / @ ? #.")
                                 .arg(host));
    }
    // A bare IPv6 address needs brackets so that its colons are not taken for the port: "::1"
    // becomes "[::1]".
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

// What bounds the whole send: one deadline for every connection it makes
// (a server that goes silent anywhere, even after the final dot, holds it
// no longer), and the caller's wish to stop.
struct SendLimits {
    QDeadlineTimer deadline;
    // Points at the caller's function without owning it, so that function must live as long as the
    // send.
    const std::function<bool()>* cancelled = nullptr;

    // A null pointer and an empty function both mean that the send cannot be stopped.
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
    // curl writes its detailed error text here, so the buffer has to live as long as the handle.
    char error_buffer[CURL_ERROR_SIZE] = {0};
    ServerLines server;
    QByteArray url, user, password, ca_file;
    const SendLimits* limits = nullptr;
};

// Creates the socket in curl's place so that `perform` can reach it. SOCK_CLOEXEC keeps child
// processes from inheriting the connection; a failed call gives -1, which is CURL_SOCKET_BAD and
// so records no socket.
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
    // curl may try several addresses and close an earlier socket after opening a later one, so the
    // record is cleared just for its own descriptor. Clearing comes before closing, under the
    // lock, so a shutdown from `perform` cannot hit a number the system has already reused.
    if (session->socket == fd)
        session->socket = CURL_SOCKET_BAD;
    return ::close(fd);
}

// Called by curl at least once a second while it waits: a non-zero answer
// ends the transfer.
int check_limits(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Looks at the stop request alone; the deadline is kept by curl's own time-out and by the
    // watchdog in `perform`.
    return static_cast<const SendLimits*>(state)->cancel_requested() ? 1 : 0;
}

// Prepares a handle with everything except the command or message itself. `limits` and `session`
// must stay in place until the handle is cleaned up, as curl keeps pointers to them.
void open_session(Session& session, const SmtpSettings& smtp, int port, const SendLimits& limits)
{
    if (limits.cancel_requested())
        throw KelvoError(QStringLiteral("Надсилання листа скасовано."));
    // What is left of the whole send's time; at least a millisecond, as 0
    // would mean no limit at all.
    const long timeout_ms = static_cast<long>(std::max<qint64>(1, limits.deadline.remainingTime()));
    // The options below that count in seconds get the time rounded up: 1500 ms gives 2, and 1 ms
    // gives 1 rather than 0, which would not mean a short limit.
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
    // Without this curl may use signals for time-outs, which does not suit a program with several
    // threads.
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
    // The value 2 requires the certificate to name the host that was asked for.
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L), "host verification");
    if (!session.ca_file.isEmpty())
        check(curl_easy_setopt(h, CURLOPT_CAINFO, session.ca_file.constData()), "certificate authority");
    if (!session.user.isEmpty()) {
        check(curl_easy_setopt(h, CURLOPT_USERNAME, session.user.constData()), "user name");
        check(curl_easy_setopt(h, CURLOPT_PASSWORD, session.password.constData()), "password");
    }
    // Each connection gets what remains of the shared deadline: if the probe took 4 of 30 seconds,
    // the message has 26.
    check(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms), "time-out");
    check(curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket), "socket");
    check(curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &session), "socket");
    check(curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, close_socket), "socket");
    check(curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &session), "socket");
    // Progress reports are off by default, and `check_limits` would not be called without turning
    // them on.
    check(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L), "cancel");
    check(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, check_limits), "cancel");
    // Passes `limits`, not the session, because `check_limits` casts the pointer to `SendLimits`.
    check(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &limits), "cancel");
    check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout)), "connect time-out");
    check(curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeout)), "response time-out");
    check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L), "low speed limit");
    check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout)), "low speed time");
    // The server's lines are kept to quote its last one in an error.
    check(curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, record_server_lines), "server lines");
    check(curl_easy_setopt(h, CURLOPT_DEBUGDATA, &session.server), "server lines");
    // curl calls the debug function just in verbose mode; with the function set, nothing is
    // printed to stderr.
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
    // Written by the watchdog and read after `join`, so that read needs no lock.
    bool cut = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (!ended) {
            // The caller's function runs on this thread as well as on the sending one through
            // `check_limits`, so it must bear being called from both.
            if (session.limits && (session.limits->cancel_requested() || session.limits->deadline.hasExpired())) {
                cut = true;
                // `socket_mutex` is taken inside `mutex`, and nowhere in the opposite order, so
                // the two cannot deadlock. The socket is shut down but not closed: the descriptor
                // still belongs to curl.
                const std::lock_guard<std::mutex> socket_lock(session.socket_mutex);
                if (session.socket != CURL_SOCKET_BAD)
                    ::shutdown(session.socket, SHUT_RDWR);
                return;
            }
            // Looks again about every 100 ms; the notification after the transfer ends the wait
            // early, so a quick send is not held up.
            wake.wait_for(lock, std::chrono::milliseconds(100));
        }
    });
    const CURLcode result = curl_easy_perform(session.curl.get());
    {
        // Setting `ended` under the lock keeps the wake-up from falling between the watchdog's
        // test and its wait.
        const std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    wake.notify_all();
    watchdog.join();
    // Success is tested first: a stop or deadline that came too late to break the transfer does
    // not report a delivered message as unsent.
    if (result == CURLE_OK)
        return;
    // A failed connection says no QUIT at its clean-up: it would wait for a
    // server that may not answer.
    {
        const std::lock_guard<std::mutex> socket_lock(session.socket_mutex);
        if (session.socket != CURL_SOCKET_BAD)
            ::shutdown(session.socket, SHUT_RDWR);
    }
    // The watchdog sets `cut` for a stop request too, so this test has to come before the time-out
    // message.
    if (session.limits && session.limits->cancel_requested())
        throw KelvoError(QStringLiteral("Надсилання листа скасовано."));
    if (cut)
        throw KelvoError(QStringLiteral("Сервер не відповів вчасно: лист не надіслано."));
    QString text = QString::fromUtf8(curl_easy_strerror(result));
    const QString detail = QString::fromUtf8(session.error_buffer).trimmed();
    if (!detail.isEmpty() && detail != text)
        text += QStringLiteral(": ") + detail;
    QByteArray refusal;
    // Searches from the newest line back: after "250 OK", "550 No such user", "221 Bye" it passes
    // over the 221 and quotes the 550.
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
    // Closed when this function returns, so the probe is over before the message's own connection
    // opens.
    Session session;
    open_session(session, smtp, port, limits);
    // Replaces the command curl would send by itself with one that changes nothing; the greeting
    // exchange before it already brings the list wanted here.
    check(curl_easy_setopt(session.curl.get(), CURLOPT_CUSTOMREQUEST, "NOOP"), "NOOP");
    check(curl_easy_setopt(session.curl.get(), CURLOPT_NOBODY, 1L), "NOOP");
    perform(session);
    for (const QByteArray& line : session.server.lines) {
        // Such a line reads "250-SMTPUTF8", or "250 SMTPUTF8" when it is the last: four characters
        // of code and separator plus eight of keyword make the 12. Letter case does not matter.
        if (line.size() >= 12 && line.startsWith("250") && line.mid(4).trimmed().toUpper() == "SMTPUTF8")
            return true;
    }
    return false;
}

} // namespace

QString smtp_url(const QString& host, int port, int implicit_tls_port)
{
    const int effective = port == 0 ? DEFAULT_PORT : port;
    // The message quotes the port as it was passed in, before 0 is replaced.
    if (effective < 0 || effective > 65535)
        throw KelvoError(bad_smtp_port_text(QString::number(port)));
    if (host.trimmed().isEmpty())
        throw KelvoError(EMPTY_HOST_TEXT);
    return QStringLiteral("%1://%2:%3")
        .arg(effective == implicit_tls_port ? QStringLiteral("smtps") : QStringLiteral("smtp"),
             host_for_url(host.trimmed()))
        .arg(effective);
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
    // Zero or a negative number falls back to 30 seconds and does not mean "no limit".
    const int timeout = smtp.timeout_seconds > 0 ? smtp.timeout_seconds : 30;
    // The clock starts here, so reading the attachments and building the message use up the same
    // time as the network.
    const SendLimits limits{QDeadlineTimer(std::chrono::seconds(timeout)), &cancelled};

    // ---- the addresses, all checked before a connection is made
    const std::optional<MailAddress> sender = parse_address(smtp.sender_email.trimmed());
    if (!sender)
        throw KelvoError(QStringLiteral("Неправильна адреса відправника: «%1».").arg(smtp.sender_email.trimmed()));
    const QVector<MailAddress> recipients = parse_recipients(message.recipient_email);
    // A single non-ASCII local part, the sender's or a recipient's, is enough to need the
    // extension.
    bool needs_smtputf8 = sender->utf8_local;
    for (const MailAddress& r : recipients)
        needs_smtputf8 = needs_smtputf8 || r.utf8_local;

    init_curl_once();
    // The extra connection is made just when an address calls for it; ordinary addresses skip it.
    if (needs_smtputf8 && !server_offers_smtputf8(smtp, port, limits))
        throw KelvoError(QStringLiteral("Адреса з літерами поза ASCII до знака @ потребує сервера з підтримкою "
                                        "SMTPUTF8, а цей сервер її не пропонує."));

    // ---- the attachments (a missing file is left out)
    const auto read_attachment = [](const QString& path) -> std::optional<MimeAttachment> {
        // A directory is left out like a missing file, but a file that exists and cannot be opened
        // fails the send.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw KelvoError(with_detail(QStringLiteral("Не вдалося прочитати вкладення %1.").arg(path),
                                         file.errorString()));
        return MimeAttachment{QFileInfo(path).fileName(), file.readAll()};
    };
    QVector<MimeAttachment> attachments;
    // The main attachment goes first, then the others in their given order.
    for (const QString& path : QStringList{message.attachment_path} + message.more_attachment_paths) {
        if (std::optional<MimeAttachment> a = read_attachment(path))
            attachments.append(std::move(*a));
    }

    // ---- the message
    QStringList recipient_texts;
    // These texts form the To header, so each recipient sees the others' addresses.
    for (const MailAddress& r : recipients)
        recipient_texts << r.text();
    // Declared before the session and kept until the end of the function, since curl reads from it
    // during `perform`.
    Upload upload;
    upload.data = build_mime_message({.sender_name = smtp.sender_name,
                                      .sender_address = sender->text(),
                                      .sender_domain = sender->domain,
                                      .recipients = recipient_texts,
                                      .subject = message.subject,
                                      .body = message.body,
                                      .more_attachments = attachments});

    Session session;
    open_session(session, smtp, port, limits);
    CURL* h = session.curl.get();
    const QByteArray from = ('<' + sender->text() + '>').toUtf8();
    check(curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData()), "sender");
    // curl keeps the pointer to this list rather than a copy, so it must not be freed before the
    // transfer ends.
    Slist envelope;
    for (const MailAddress& r : recipients)
        append(envelope, ('<' + r.text() + '>').toUtf8());
    check(curl_easy_setopt(h, CURLOPT_MAIL_RCPT, envelope.get()), "recipient");
    // Makes curl send a message (MAIL, RCPT, DATA) instead of a single command as in the probe.
    check(curl_easy_setopt(h, CURLOPT_UPLOAD, 1L), "upload");
    check(curl_easy_setopt(h, CURLOPT_READFUNCTION, read_upload), "reader");
    check(curl_easy_setopt(h, CURLOPT_READDATA, &upload), "reader data");
    // Lets curl announce the message size to a server that supports it, which can then refuse a
    // too large message before the upload.
    check(curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.data.size())), "size");
    // By curl's default one refused recipient ends the transfer, so the message then goes to
    // nobody and the server's line is quoted.
    perform(session);
}

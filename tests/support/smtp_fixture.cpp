/*
 * Makes short-lived certificates with openssl and runs a Python SMTP server as a child process for
 * tests to send mail to. start() launches the script and waits until it prints its port. The
 * server is given a temporary folder for its output, and messages() and raw_message() read the
 * mail from there. stop() ends the process but keeps that folder, so the mail can still be read
 * until the next start() or the end of the object.
 */
#include "support/smtp_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

const char* const PYTHON = "/usr/bin/python3";

bool run_openssl(const QStringList& args, const QString& dir, QString* error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    // openssl writes its complaints to standard error; merging the channels puts them into the
    // error text below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl %1 failed: %2")
                         .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool write_text(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // A short write counts as a failure too.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

bool make_ca(const QString& dir, const QString& name, const QString& common_name, QString* error)
{
    // Makes a self-signed authority valid for two days. -nodes leaves the key without a
    // passphrase, so no later step stops to ask for one.
    return run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-days", "2",
                        "-subj", "/CN=" + common_name,
                        "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                       dir, error);
}

// Works in two steps: a new key with a signing request, then a certificate signed by `ca`, whose
// .pem and .key must already be in `dir`.
bool make_leaf(const QString& dir, const QString& ca, const QString& name, const QString& alt_names,
               QString* error)
{
    if (!run_openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name},
                     dir, error))
        return false;
    const QString ext = name + ".ext";
    // The host names go into a file of their own because signing takes the extensions from
    // -extfile; the request holds just the key and the subject.
    if (!write_text(QDir(dir).filePath(ext),
                    ("subjectAltName=" + alt_names + "\nbasicConstraints=CA:FALSE\n"
                     "extendedKeyUsage=serverAuth\n").toUtf8())) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(ext);
        return false;
    }
    // -CAcreateserial makes the authority's serial number file when there is none yet, as with its
    // first certificate.
    return run_openssl({"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                        "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", ext},
                       dir, error);
}

} // namespace

QString test_support_dir()
{
    // Without the variable the result is a path relative to the working directory, and start()
    // then reports the script as missing unless it happens to be there.
    const QString source = qEnvironmentVariable("KELVO_SOURCE_DIR");
    return QDir(source).filePath(QStringLiteral("tests/support"));
}

bool TestPki::make(const QString& dir, QString* error)
{
    if (!make_ca(dir, "ca", "Kelvo Test CA", error) || !make_ca(dir, "other_ca", "Unknown Test CA", error))
        return false;
    // One pair for each case of a TLS check: "server" has the right host and authority,
    // "wrong_host" the same authority but another host, and "foreign" the right host but an
    // authority outside ca_file.
    if (!make_leaf(dir, "ca", "server", "IP:127.0.0.1,DNS:localhost", error)
        || !make_leaf(dir, "ca", "wrong_host", "DNS:mail.example.invalid", error)
        || !make_leaf(dir, "other_ca", "foreign", "IP:127.0.0.1,DNS:localhost", error))
        return false;
    const QDir d(dir);
    // The paths are set once every file has been made, so a failed call leaves them as they were.
    ca_file = d.filePath("ca.pem");
    server_cert = d.filePath("server.pem");
    server_key = d.filePath("server.key");
    wrong_host_cert = d.filePath("wrong_host.pem");
    wrong_host_key = d.filePath("wrong_host.key");
    foreign_cert = d.filePath("foreign.pem");
    foreign_key = d.filePath("foreign.key");
    return true;
}

SmtpTestServer::SmtpTestServer() = default;

SmtpTestServer::~SmtpTestServer() { stop(); }

bool SmtpTestServer::start(const SmtpServerOptions& options, QString* error)
{
    // Ends a server still running from an earlier start(), so one object has at most one.
    stop();
    const QString script = QDir(test_support_dir()).filePath(QStringLiteral("smtp_server.py"));
    if (!QFileInfo::exists(script)) {
        if (error)
            *error = QStringLiteral("missing %1 (is KELVO_SOURCE_DIR set?)").arg(script);
        return false;
    }
    // A new folder for each start; the earlier one is removed together with its messages.
    out_ = std::make_unique<QTemporaryDir>();
    if (!out_->isValid()) {
        if (error)
            *error = QStringLiteral("no temporary directory");
        return false;
    }
    QStringList args = {script, "--mode", options.mode, "--out", out_->path()};
    if (!options.cert_file.isEmpty())
        args << "--cert" << options.cert_file << "--key" << options.key_file;
    if (!options.user.isEmpty())
        args << "--user" << options.user << "--password" << options.password;
    if (options.smtputf8)
        args << "--smtputf8";
    if (!options.rcpt_reply.isEmpty())
        args << "--rcpt-reply" << options.rcpt_reply;
    if (!options.data_reply.isEmpty())
        args << "--data-reply" << options.data_reply;

    process_ = std::make_unique<QProcess>();
    // Standard output is searched for the port line, so error output is kept apart and read if the
    // start fails.
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start(QString::fromLatin1(PYTHON), args);
    if (!process_->waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("cannot start %1: %2").arg(PYTHON, process_->errorString());
        process_.reset();
        return false;
    }
    QByteArray seen;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // Waits in steps of 200 ms, so a server that has died is noticed soon and not after the
        // full 20 seconds.
        if (!process_->canReadLine() && !process_->waitForReadyRead(200)) {
            if (process_->state() == QProcess::NotRunning)
                break;
            continue;
        }
        while (process_->canReadLine()) {
            const QByteArray line = process_->readLine().trimmed();
            seen += line + '\n';
            if (line.startsWith("PORT ")) {
                // "PORT 2525" gives 2525; text that is no number gives 0, which counts as a failed
                // start.
                port_ = line.mid(5).toInt();
                return port_ > 0;
            }
        }
    }
    // The error output has to be read before stop(), which destroys the process object.
    if (error)
        *error = QStringLiteral("the SMTP test server did not start: %1 %2")
                     .arg(QString::fromUtf8(seen), QString::fromUtf8(process_->readAllStandardError()));
    stop();
    return false;
}

void SmtpTestServer::stop()
{
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        // Asks the server to end and gives it five seconds before killing it. Waiting again after
        // the kill lets the process end before its object is destroyed.
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
    port_ = 0;
}

QList<QJsonObject> SmtpTestServer::messages() const
{
    QList<QJsonObject> result;
    if (!out_)
        return result;
    const QDir dir(out_->path());
    // Sorting by name makes the order independent of the file system.
    const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // A file that holds no JSON object still adds an empty one, while a file that cannot be
        // opened is left out.
        result.append(QJsonDocument::fromJson(f.readAll()).object());
    }
    return result;
}

QByteArray SmtpTestServer::raw_message(int index) const
{
    if (!out_)
        return QByteArray();
    // `index` counts from 0 and the files from 1, with four digits: index 0 reads 0001.eml.
    QFile f(QDir(out_->path()).filePath(QStringLiteral("%1.eml").arg(index + 1, 4, 10, QLatin1Char('0'))));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

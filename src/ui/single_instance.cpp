#include "ui/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <cerrno>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A folder that is this user's alone: a real folder (not a link), owned by
// the user, with no access for group or others.
bool is_private_dir(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString user_name()
{
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::getuid());
}
} // namespace

QString private_runtime_dir()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (is_private_dir(xdg))
        return QDir(xdg).absolutePath();
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("kelvo-studio-manager-%1").arg(::getuid()));
    const QByteArray native = QFile::encodeName(own);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return QString();
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return QString();
    return is_private_dir(own) ? own : QString();
}

QString single_instance_name(const QString& data_root)
{
    const QString dir = private_runtime_dir();
    if (dir.isEmpty())
        return QString();
    const QString canonical = QFileInfo(data_root).canonicalFilePath();
    const QString root = canonical.isEmpty() ? QDir::cleanPath(QFileInfo(data_root).absoluteFilePath()) : canonical;
    const QByteArray hash = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    QString user = user_name();
    // Only letters, digits and a few marks go into a file name.
    for (QChar& c : user) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            c = QLatin1Char('_');
    }
    return QDir(dir).filePath(QStringLiteral("kelvo-studio-manager-%1-%2").arg(user, QString::fromLatin1(hash)));
}

_SingleInstanceGuard::_SingleInstanceGuard(const QString& name, QObject* parent)
    : QObject(parent), server_name(name)
{
}

_SingleInstanceGuard::~_SingleInstanceGuard() = default;

bool _SingleInstanceGuard::start_or_activate_existing()
{
    if (server_name.isEmpty())
        return true;
    // Two starts at the same moment: the second waits here until the first
    // listens, then wakes it.
    QLockFile lock(server_name + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    const bool locked = lock.tryLock(5000);

    // Only a socket of this user's own is ever spoken to.
    struct stat st {};
    const QByteArray native = QFile::encodeName(server_name);
    const bool present = ::lstat(native.constData(), &st) == 0;
    if (present && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid()) {
        QLocalSocket socket;
        socket.connectToServer(server_name);
        if (socket.waitForConnected(150)) {
            socket.write(ACTIVATE_MESSAGE, 8);
            socket.flush();
            socket.waitForBytesWritten(150);
            socket.disconnectFromServer();
            return false;
        }
    }
    // Nobody answered: a name left by an instance that ended abnormally (or
    // anything else in its place) is stale.
    if (present)
        ::unlink(native.constData());
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &_SingleInstanceGuard::_handle_new_connection);
    server->listen(server_name);
    if (locked)
        lock.unlock();
    return true;
}

void _SingleInstanceGuard::_handle_new_connection()
{
    if (!server || !server->hasPendingConnections())
        return;
    QLocalSocket* connection = server->nextPendingConnection();
    if (!connection)
        return;
    // Every connection counts as a request to come forward; the bytes are not compared.
    connection->waitForReadyRead(100);
    if (on_activate)
        on_activate();
    connection->disconnectFromServer();
    connection->deleteLater();
}

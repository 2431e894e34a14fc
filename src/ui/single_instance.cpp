#include "ui/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

_SingleInstanceGuard::_SingleInstanceGuard(const QString& name, QObject* parent)
    : QObject(parent), server_name(name)
{
}

bool _SingleInstanceGuard::start_or_activate_existing()
{
    QLocalSocket socket;
    socket.connectToServer(server_name);
    if (socket.waitForConnected(150)) {
        socket.write(ACTIVATE_MESSAGE, 8);
        socket.flush();
        socket.waitForBytesWritten(150);
        socket.disconnectFromServer();
        return false;
    }
    // Nobody answered: a name left by an instance that ended abnormally is stale.
    QLocalServer::removeServer(server_name);
    server = new QLocalServer(this);
    connect(server, &QLocalServer::newConnection, this, &_SingleInstanceGuard::_handle_new_connection);
    server->listen(server_name);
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

/*
 * Gives up the single-instance socket, starts a detached copy of the program and takes the socket
 * back if that fails; the guard is found as a descendant of the application object, and without
 * one the socket steps are skipped.
 */
#include "ui/restart.h"

#include "ui/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QProcess>

std::function<bool(const QString&, const QStringList&)> restart_launcher = [](const QString& program,
                                                                            const QStringList& arguments) {
    return QProcess::startDetached(program, arguments, QDir::currentPath());
};

bool restart_program(QString* error)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        if (error)
            *error = QStringLiteral("Програму не запущено");
        return false;
    }
    QLocalServer* server = nullptr;
    QString name;
    if (auto* guard = app->findChild<_SingleInstanceGuard*>()) {
        server = guard->server;
        name = guard->server_name;
    }
    const bool was_listening = server && server->isListening();
    if (was_listening)
        server->close();

    const QString program = QCoreApplication::applicationFilePath();
    // The first argument is the program itself.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (restart_launcher && restart_launcher(program, arguments))
        return true;

    // Reached on failure: a socket that was not listening before stays closed, and a leftover
    // socket file is removed because it would make listen() fail.
    if (was_listening) {
        QLocalServer::removeServer(name);
        server->listen(name);
    }
    if (error)
        *error = QStringLiteral("Не вдалося запустити %1").arg(QDir::toNativeSeparators(program));
    return false;
}

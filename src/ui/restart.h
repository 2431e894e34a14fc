#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starting the program again from a running instance (after a restore has
// closed its database). The running instance first stops answering as the
// single instance, so the new one does not hand itself back to it; then the
// same executable is started with the same arguments. The caller closes its
// window on success. On failure the instance answers again as before.
bool restart_program(QString* error);

// How the new process is started; tests replace it so that nothing is run.
// Gives false when the program could not be started.
extern std::function<bool(const QString& program, const QStringList& arguments)> restart_launcher;

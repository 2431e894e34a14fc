#pragma once

#include <QProcessEnvironment>
#include <QString>

// The environment of a child process that has no credential store: a bus
// address that leads nowhere (every D-Bus store fails) and a home, config,
// data, runtime and temporary folder of its own under `base`, which are made
// here. Gives an empty environment when a folder cannot be made.
QProcessEnvironment no_credential_store_environment(const QString& base);

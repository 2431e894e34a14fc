/*
 * Makes the folders first, then points a copy of this process's environment at them.
 */
#include "support/no_credential_store.h"

#include <QDir>

QProcessEnvironment no_credential_store_environment(const QString& base)
{
    for (const char* sub : {"home/.config", "home/.local/share", "run", "tmp"}) {
        if (!QDir().mkpath(base + "/" + sub))
            return {};
    }
    // Starting from the system environment keeps PATH and the other variables the child may need.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + base + "/no-bus-here");
    env.insert("HOME", base + "/home");
    env.insert("XDG_CONFIG_HOME", base + "/home/.config");
    env.insert("XDG_DATA_HOME", base + "/home/.local/share");
    env.insert("XDG_RUNTIME_DIR", base + "/run");
    env.insert("TMPDIR", base + "/tmp");
    return env;
}

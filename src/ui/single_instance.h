#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

inline constexpr const char* ACTIVATE_MESSAGE = "ACTIVATE";

// The user's private folder for the program's sockets: XDG_RUNTIME_DIR when
// it is a folder of this user's that nobody else may enter, otherwise
// "kelvo-studio-manager-<uid>" in the temporary folder, made (or tightened)
// to 0700 and refused when another user owns it. Empty when there is none.
QString private_runtime_dir();

// Where one copy of the program per user and data folder listens: a socket in
// private_runtime_dir() named after the user and a hash of the data root.
// Empty when there is no private folder.
QString single_instance_name(const QString& data_root);

// Only one copy of the program runs per user and data folder: a second start
// tells the first to bring its window forward and ends.
class _SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // `server_name` is a socket path (see single_instance_name); empty: no
    // guard at all, every start runs.
    _SingleInstanceGuard(const QString& server_name, QObject* parent = nullptr);
    ~_SingleInstanceGuard() override;

    // true: this is the only instance and now listens; false: another one was
    // found and told to bring its window forward. Two starts at the same
    // moment take turns (a lock file beside the socket), so exactly one listens.
    bool start_or_activate_existing();

    QString server_name;
    QLocalServer* server = nullptr;
    std::function<void()> on_activate;

private slots:
    void _handle_new_connection();
};

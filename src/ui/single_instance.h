#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

inline constexpr const char* SINGLE_INSTANCE_NAME = "kelvo_studio_manager_single_instance";
inline constexpr const char* ACTIVATE_MESSAGE = "ACTIVATE";

// Only one copy of the program runs: a second start tells the first to bring
// its window forward and ends.
class _SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    _SingleInstanceGuard(const QString& server_name, QObject* parent = nullptr);

    // true: this is the only instance and now listens; false: another one was
    // found and told to bring its window forward.
    bool start_or_activate_existing();

    QString server_name;
    QLocalServer* server = nullptr;
    std::function<void()> on_activate;

private slots:
    void _handle_new_connection();
};

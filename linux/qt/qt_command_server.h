// The running instance's end of the command channel, on Qt's event loop.
#pragma once
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command.h"
#include "platform/shell.h"

namespace vtrl::qt {

class QtApplication;

class CommandServer {
public:
    CommandServer(QtApplication& app, platform::CommandHandler& handler, std::string path);
    ~CommandServer();
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    // Binds the socket, replacing one that an ended instance left (the lock
    // says none runs). Returns the system's reason when it cannot.
    std::optional<std::string> Listen();

private:
    struct Connection;
    class Client;
    void AcceptAll();
    void Read(Connection& connection);
    void Take(Connection& connection, Command command);
    void Drop(Connection& connection);

    QtApplication& app_;
    platform::CommandHandler& handler_;
    std::string path_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Out of descriptors, the listening socket stays readable: it is not
    // watched for a while instead of being polled in a loop.
    QTimer resume_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace vtrl::qt

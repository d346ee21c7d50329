// POSIX backend for the command channel: a Unix socket beside the instance
// lock, readable by its owner alone, that takes one request per connection
// from processes of the same user; leaves out any answer beyond the reply's
// one word (the command's own outcome shows in the running instance).
#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command.h"
#include "platform/shell.h"

namespace vtrl::x11 {

class QtApplication;

// The socket's path in the folder of the instance lock.
std::string CommandSocketPath(const std::string& lockFolder);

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
    void AcceptAll();
    void Read(Connection& connection);
    void Answer(Connection& connection);
    void Drop(Connection& connection);

    QtApplication& app_;
    platform::CommandHandler& handler_;
    std::string path_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

// What a second start's command met.
struct SendResult {
    using Status = Delivery;
    Status status = Status::NoAnswer;
    Reply reply = Reply::Malformed;
};
// Sends the command to the instance listening at the path and reads its
// answer; waits at most a few seconds.
SendResult SendCommand(const std::string& path, Command command);

}  // namespace vtrl::x11

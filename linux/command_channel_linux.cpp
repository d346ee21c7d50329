// POSIX backend for the command channel (see command_channel_linux.h).
// Quirks met here: a socket file takes its mode from the umask at bind, which
// is the whole process's, so the mode is set after the bind; the folder
// (the runtime folder, or the lock's own 0700 folder) keeps others out
// meanwhile, and every peer's uid is checked besides.
#include "linux/command_channel_linux.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "linux/shell_linux.h"

namespace vtrl::x11 {
namespace {

// A client that connects and says nothing is dropped after this.
constexpr int kRequestMilliseconds = 2000;
// A second start waits this long for the instance's answer; a capture is
// answered before it runs, so only a stalled instance takes this long.
constexpr int kAnswerMilliseconds = 10000;

bool AddressOf(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

struct CommandServer::Connection {
    int fd = -1;
    std::string request;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer deadline;
};

std::string CommandSocketPath(const std::string& lockFolder) { return lockFolder + "/vistrel.sock"; }

CommandServer::CommandServer(QtApplication& app, platform::CommandHandler& handler, std::string path)
    : app_(app), handler_(handler), path_(std::move(path)) {}

CommandServer::~CommandServer() {
    for (auto& connection : connections_) {
        connection->notifier.reset();
        close(connection->fd);
    }
    if (fd_ >= 0) {
        notifier_.reset();
        close(fd_);
        unlink(path_.c_str());
    }
}

std::optional<std::string> CommandServer::Listen() {
    sockaddr_un address{};
    if (!AddressOf(path_, address)) return std::string(std::strerror(ENAMETOOLONG));
    // Only a socket is replaced: anything else at the path is not ours to remove.
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) return std::string(std::strerror(EEXIST));
        unlink(path_.c_str());
    }
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return std::string(std::strerror(errno));
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || chmod(path_.c_str(), 0600) != 0 ||
        listen(fd_, 8) != 0) {
        const int error = errno;
        close(fd_);
        fd_ = -1;
        return std::string(std::strerror(error));
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { AcceptAll(); });
    return std::nullopt;
}

void CommandServer::AcceptAll() {
    for (;;) {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        // Another user's process (root passes the folder's mode) gets nothing, not even an answer.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer || peer.uid != getuid()) {
            close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        Connection& c = *connection;
        c.fd = fd;
        c.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(c.notifier.get(), &QSocketNotifier::activated, [this, &c] { Read(c); });
        c.deadline.setSingleShot(true);
        QObject::connect(&c.deadline, &QTimer::timeout, [this, &c] { Drop(c); });
        c.deadline.start(kRequestMilliseconds);
        connections_.push_back(std::move(connection));
    }
}

void CommandServer::Read(Connection& c) {
    char buffer[kMaxRequestBytes + 1];
    for (;;) {
        const ssize_t n = read(c.fd, buffer, sizeof buffer);
        if (n > 0) {
            c.request.append(buffer, static_cast<std::size_t>(n));
            // Past the limit or past the line's end the request is whole, or malformed.
            if (c.request.size() > kMaxRequestBytes || c.request.find('\n') != std::string::npos) break;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A line ended and nothing else waiting: whole. Otherwise wait for more.
            return;
        }
        break;  // the end, or an error: what came is all there is
    }
    Answer(c);
}

void CommandServer::Answer(Connection& c) {
    const std::optional<Command> command = ParseRequest(c.request);
    Reply reply = Reply::Malformed;
    if (command) reply = app_.InSystemLoop() ? Reply::Busy : handler_.Accept(*command);
    const std::string line = FormatReply(reply);
    // A few bytes into an empty socket buffer: written whole or the client has gone.
    [[maybe_unused]] const ssize_t written = send(c.fd, line.data(), line.size(), MSG_NOSIGNAL);
    Drop(c);
    if (reply != Reply::Done) return;
    // Run outside the socket's callback: a command may open a loop of its own (the dialog).
    const Command run = *command;
    QTimer::singleShot(0, [this, run] {
        if (app_.InSystemLoop()) return;
        app_.Guard([this, run] { handler_.Run(run); });
    });
}

void CommandServer::Drop(Connection& c) {
    // This may run inside the notifier's own signal: it goes later.
    if (c.notifier) {
        c.notifier->setEnabled(false);
        c.notifier.release()->deleteLater();
    }
    c.deadline.stop();
    close(c.fd);
    c.fd = -1;
    // Freed later: this runs inside the connection's own callbacks.
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->get() == &c) {
            Connection* gone = it->release();
            connections_.erase(it);
            QTimer::singleShot(0, [gone] { delete gone; });
            return;
        }
    }
}

SendResult SendCommand(const std::string& path, Command command) {
    SendResult result;
    sockaddr_un address{};
    if (!AddressOf(path, address)) {
        result.status = SendResult::Status::NoInstance;
        return result;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return result;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        // No socket, or one that nobody listens on any more: no instance runs.
        if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR) result.status = SendResult::Status::NoInstance;
        return result;
    }
    const std::string request = FormatRequest(command);
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMilliseconds);
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[kMaxReplyBytes + 1];
        while (reply.size() <= kMaxReplyBytes) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    if (const std::optional<Reply> parsed = ParseReply(reply)) {
        result.status = SendResult::Status::Answered;
        result.reply = *parsed;
    }
    return result;
}

}  // namespace vtrl::x11

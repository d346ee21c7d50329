#include "linux/qt/qt_command_server.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "linux/posix/posix_command_channel.h"
#include "linux/posix/posix_io.h"
#include "linux/qt/qt_shell.h"
#include "shell/command_requests.h"

namespace vtrl::qt {
namespace {

// A client that connects and says nothing is dropped after this.
constexpr int kRequestMilliseconds = 2000;
// Out of descriptors, the listening socket is left alone this long.
constexpr int kResumeMilliseconds = 250;

}  // namespace

struct CommandServer::Connection {
    int fd = -1;
    std::string request;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer deadline;
    // Answers a command that is answered once its loop runs.
    QTimer opened;
    bool answered = false;

    void Send(Reply reply) {
        if (answered || fd < 0) return;
        answered = true;
        const std::string line = FormatReply(reply);
        // A few bytes into an empty socket buffer: written whole or the client has gone.
        [[maybe_unused]] const ssize_t written = send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
};

class CommandServer::Client : public CommandClient {
public:
    explicit Client(Connection& c) : c_(c) {}
    bool Gone() override {
        // A peer that closed leaves both directions shut: POLLHUP.
        pollfd p{c_.fd, POLLIN, 0};
        return poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    void Answer(Reply reply) override { c_.Send(reply); }
    void AnswerOnceOpen() override { c_.opened.start(0); }

private:
    Connection& c_;
};

CommandServer::CommandServer(QtApplication& app, platform::CommandHandler& handler, std::string path)
    : app_(app), handler_(handler), path_(std::move(path)) {
    resume_.setSingleShot(true);
    QObject::connect(&resume_, &QTimer::timeout, [this] {
        if (notifier_) notifier_->setEnabled(true);
    });
}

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
    if (!posix::UnixAddress(path_, address)) return posix::ErrorText(ENAMETOOLONG);
    // Only a socket is replaced: anything else at the path is not ours to remove.
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) return posix::ErrorText(EEXIST);
        unlink(path_.c_str());
    }
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return posix::ErrorText(errno);
    // A socket file takes its mode from the umask at bind, which is the whole
    // process's: the mode is set after the bind, the folder (the runtime
    // folder, or the lock's own 0700 one) keeps others out meanwhile, and
    // every peer's uid is checked besides.
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || chmod(path_.c_str(), 0600) != 0 ||
        listen(fd_, 8) != 0) {
        const int error = errno;
        close(fd_);
        fd_ = -1;
        return posix::ErrorText(error);
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { AcceptAll(); });
    return std::nullopt;
}

void CommandServer::AcceptAll() {
    for (;;) {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // The connection stays queued and the socket readable: look again later.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                notifier_->setEnabled(false);
                resume_.start(kResumeMilliseconds);
            }
            return;
        }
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
        c.opened.setSingleShot(true);
        QObject::connect(&c.opened, &QTimer::timeout, [&c] { c.Send(Reply::Done); });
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
    c.notifier->setEnabled(false);
    c.deadline.stop();
    const std::optional<Command> command = ParseRequest(c.request);
    if (!command) {
        c.Send(Reply::Malformed);
        Drop(c);
        return;
    }
    // Run outside the socket's callback: a command may open a loop of its own
    // (the dialog). The connection's timer is the context: the call goes with it.
    const Command run = *command;
    QTimer::singleShot(0, &c.deadline, [this, &c, run] { Take(c, run); });
}

void CommandServer::Take(Connection& c, Command command) {
    const OpenLoop loop = app_.InServiceWait()   ? OpenLoop::ServiceWait
                          : app_.InSystemLoop() ? OpenLoop::SystemLoop
                                                : OpenLoop::None;
    Client client(c);
    std::exception_ptr error;
    app_.Guard([&] { error = TakeRequest(command, loop, client, handler_); });
    c.opened.stop();
    Drop(c);
    // Shown in the error box by the loop that runs next, once the client has its answer.
    if (error) app_.Guard([&] { std::rethrow_exception(error); });
}

void CommandServer::Drop(Connection& c) {
    // This may run inside the notifier's own signal: it goes later.
    if (c.notifier) {
        c.notifier->setEnabled(false);
        c.notifier.release()->deleteLater();
    }
    c.deadline.stop();
    c.opened.stop();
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

}  // namespace vtrl::qt

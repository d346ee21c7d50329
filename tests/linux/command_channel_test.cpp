// The command channel on real sockets: the client's bound against a stopped
// instance and a full queue, requests of clients that gave up, answers after
// the run, the busy and failure answers, descriptors running out, and what a
// client says of an instance that does not listen or speaks another version.
// The instance is this process's channel, "stopped" while the test does not
// turn its loop; clients run on threads of their own.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "linux/posix/posix_command_channel.h"
#include "linux/qt/qt_command_server.h"
#include "linux/qt/qt_shell.h"
#include "tests/linux/x11_support.h"

namespace vtrl::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Handler : platform::CommandHandler {
    std::vector<Command> runs;
    std::function<void(Command)> during;
    Reply Accept(Command) const override { return Reply::Done; }
    void Run(Command command) override {
        runs.push_back(command);
        if (during) during(command);
    }
};

class CommandChannel : public ::testing::Test {
protected:
    CommandChannel() {
        char pattern[] = "/tmp/vtrl-channel.XXXXXX";
        folder = mkdtemp(pattern);
        socketPath = posix::CommandSocketPath(folder);
        lockPath = folder + "/vistrel.lock";
    }
    ~CommandChannel() override { std::filesystem::remove_all(folder); }

    // The client on a thread; the instance's loop turns until it has ended.
    posix::SendResult Send(Command command, int wait = kCommandWaitMilliseconds) {
        auto client = std::async(std::launch::async, [&] { return posix::SendCommand(socketPath, lockPath, command, wait); });
        while (client.wait_for(milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        return client.get();
    }
    // Whatever is ready (readable sockets, timers due now) is handled.
    static void Drain() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    std::string folder, socketPath, lockPath;
    Handler handler;
};

TEST_F(CommandChannel, TheAnswerComesAfterTheRun) {
    qt::CommandServer server(App(), handler, socketPath);
    ASSERT_FALSE(server.Listen().has_value());
    std::atomic<bool> clientEnded{false};
    bool endedBeforeRun = true;
    handler.during = [&](Command) { endedBeforeRun = clientEnded.load(); };
    auto client = std::async(std::launch::async, [&] {
        posix::SendResult r = posix::SendCommand(socketPath, lockPath, Command::Quit, kCommandWaitMilliseconds);
        clientEnded = true;
        return r;
    });
    while (client.wait_for(milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    const posix::SendResult result = client.get();
    EXPECT_EQ(result.status, Delivery::Answered);
    EXPECT_EQ(result.reply, Reply::Done);
    ASSERT_EQ(handler.runs, std::vector<Command>{Command::Quit});
    EXPECT_FALSE(endedBeforeRun);
}

// A stopped instance: every client ends within its bound, those queued and
// those that found the queue full, and none of their requests runs once the
// instance goes on.
TEST_F(CommandChannel, AStoppedInstanceNeitherHangsClientsNorRunsTheirRequestsLater) {
    qt::CommandServer server(App(), handler, socketPath);
    ASSERT_FALSE(server.Listen().has_value());
    constexpr int kWait = 1500;
    constexpr int kClients = 14;  // more than the queue holds
    std::vector<std::future<std::pair<posix::SendResult, long long>>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::async(std::launch::async, [&] {
            const Clock::time_point start = Clock::now();
            const posix::SendResult r = posix::SendCommand(socketPath, lockPath, Command::Capture, kWait);
            const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
            return std::make_pair(r, static_cast<long long>(took.count()));
        }));
    }
    for (auto& client : clients) {
        ASSERT_EQ(client.wait_for(milliseconds(kWait + 3000)), std::future_status::ready) << "a client hangs";
        const auto [result, took] = client.get();
        EXPECT_EQ(result.status, Delivery::NoAnswer);
        EXPECT_LE(took, kWait + 1000);
    }
    // The instance goes on: the queued requests of clients that gave up are dropped.
    EXPECT_EQ(Send(Command::Suspend).reply, Reply::Done);
    Drain();
    EXPECT_EQ(handler.runs, std::vector<Command>{Command::Suspend});
}

TEST_F(CommandChannel, ALoopOfItsOwnOrAServiceWaitIsAnsweredWithItsReason) {
    qt::CommandServer server(App(), handler, socketPath);
    ASSERT_FALSE(server.Listen().has_value());
    {
        const qt::QtApplication::SystemLoop menu(App(), nullptr);
        const posix::SendResult result = Send(Command::Capture);
        EXPECT_EQ(result.status, Delivery::Answered);
        EXPECT_EQ(result.reply, Reply::Busy);
    }
    {
        const qt::QtApplication::ServiceWait portal(App(), nullptr);
        const posix::SendResult result = Send(Command::Capture);
        EXPECT_EQ(result.status, Delivery::Answered);
        EXPECT_EQ(result.reply, Reply::Waiting);
    }
    EXPECT_TRUE(handler.runs.empty());
}

TEST_F(CommandChannel, ARunThatRaisesIsAnsweredFailedAndItsErrorGoesToTheLoop) {
    qt::CommandServer server(App(), handler, socketPath);
    ASSERT_FALSE(server.Listen().has_value());
    handler.during = [](Command) { throw Error("the save failed"); };
    const posix::SendResult result = Send(Command::Quit);
    EXPECT_EQ(result.status, Delivery::Answered);
    EXPECT_EQ(result.reply, Reply::Failed);
    EXPECT_THROW(App().RethrowPending(), Error);
}

// The dialog stays open as long as the user likes: the client hears "done"
// once its loop runs, and ends while it is still open.
TEST_F(CommandChannel, TheSettingsAreAnsweredOnceTheirLoopRuns) {
    qt::CommandServer server(App(), handler, socketPath);
    ASSERT_FALSE(server.Listen().has_value());
    std::future<posix::SendResult> client;
    bool endedWhileOpen = false;
    handler.during = [&](Command) {
        const Clock::time_point limit = Clock::now() + milliseconds(kCommandWaitMilliseconds);
        while (client.wait_for(milliseconds(0)) != std::future_status::ready && Clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        endedWhileOpen = client.wait_for(milliseconds(0)) == std::future_status::ready;
    };
    client = std::async(std::launch::async,
                        [&] { return posix::SendCommand(socketPath, lockPath, Command::Settings, kCommandWaitMilliseconds); });
    while (handler.runs.empty() && client.wait_for(milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    EXPECT_TRUE(endedWhileOpen);
    const posix::SendResult result = client.get();
    EXPECT_EQ(result.reply, Reply::Done);
}

// Out of descriptors, the listening socket stays readable: the channel looks
// again later instead of spinning, and takes the request once it can.
TEST_F(CommandChannel, OutOfDescriptorsIsNoBusyLoop) {
    qt::CommandServer server(App(), handler, socketPath);
    ASSERT_FALSE(server.Listen().has_value());
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    // A low limit, so that filling the table takes a few hundred descriptors.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = std::min<rlim_t>(before.rlim_cur, 512);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = dup(client)) >= 0;) filler.push_back(fd);
    const int filled = errno;
    struct Restore {
        int client;
        std::vector<int>& filler;
        rlimit before;
        ~Restore() {
            for (const int fd : filler) close(fd);
            filler.clear();
            setrlimit(RLIMIT_NOFILE, &before);
        }
    } restore{client, filler, before};
    ASSERT_EQ(filled, EMFILE);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const char request[] = "vistrel suspend\n";
    ASSERT_EQ(send(client, request, sizeof request - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof request - 1));

    int wakeUps = 0;
    const QMetaObject::Connection counting =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&wakeUps] { ++wakeUps; });
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    for (const int fd : filler) close(fd);
    filler.clear();
    // A spinning loop wakes some ten thousand times in half a second; a pause a few times.
    EXPECT_LT(wakeUps, 100);

    char reply[16] = {};
    pollfd p{client, POLLIN, 0};
    const Clock::time_point limit = Clock::now() + milliseconds(5000);
    while (poll(&p, 1, 0) == 0 && Clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(read(client, reply, sizeof reply - 1), 5);
    EXPECT_STREQ(reply, "done\n");
    close(client);
    EXPECT_EQ(handler.runs, std::vector<Command>{Command::Suspend});
}

// What a client says when nobody answers as this version does.
TEST_F(CommandChannel, AClientTellsNoInstanceFromOneThatDoesNotListen) {
    // Nothing at all: no instance.
    EXPECT_EQ(posix::SendCommand(socketPath, lockPath, Command::Capture, 1000).status, Delivery::NoInstance);
    // A socket nobody listens on (an instance that ended), the lock free: no instance.
    const int stale = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(posix::SendCommand(socketPath, lockPath, Command::Capture, 1000).status, Delivery::NoInstance);
    // The lock held, as a running instance whose channel failed holds it.
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(posix::SendCommand(socketPath, lockPath, Command::Capture, 1000).status, Delivery::NotListening);
    unlink(socketPath.c_str());
    EXPECT_EQ(posix::SendCommand(socketPath, lockPath, Command::Capture, 1000).status, Delivery::NotListening);
    close(lock);
    close(stale);
}

TEST_F(CommandChannel, AnAnswerOfAnotherVersionIsAMismatchAndSilenceIsNoAnswer) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    for (const std::string answer : {"finished\n", ""}) {
        auto instance = std::async(std::launch::async, [&] {
            const int c = accept(listener, nullptr, nullptr);
            char buffer[64];
            [[maybe_unused]] const ssize_t n = read(c, buffer, sizeof buffer);
            [[maybe_unused]] const ssize_t w = write(c, answer.data(), answer.size());
            close(c);
        });
        const posix::SendResult result = posix::SendCommand(socketPath, lockPath, Command::Capture, 3000);
        instance.get();
        EXPECT_EQ(result.status, answer.empty() ? Delivery::NoAnswer : Delivery::Mismatch) << answer;
    }
    close(listener);
}

}  // namespace
}  // namespace vtrl::test

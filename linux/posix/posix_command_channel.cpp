#include "linux/posix/posix_command_channel.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "linux/posix/posix_instance_lock.h"
#include "linux/posix/posix_io.h"
#include "linux/posix/unique_fd.h"

namespace vtrl::posix {
namespace {

using Clock = std::chrono::steady_clock;

// A lock held with nobody listening is an instance still starting for this
// long at most (its socket opens after the toolkit's start); then it is one
// that cannot listen.
constexpr int kStartingMilliseconds = 3000;
constexpr auto kStartingPoll = std::chrono::milliseconds(50);

// The words of a line, as whitespace parts it. Without the streams library:
// the command program links its C++ library in and carries only what it uses.
std::vector<std::string> Words(const char* line) {
    std::vector<std::string> words;
    for (const char* p = line; *p;) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        const char* start = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (p > start) words.emplace_back(start, p);
    }
    return words;
}

// Whether a process holds the flock on the file, as /proc/locks lists it by
// device and inode. Taking the lock to find out would tell an instance
// starting at that moment that another one runs.
bool LockHeld(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks) return false;
    char line[512];
    bool held = false;
    while (!held && std::fgets(line, sizeof line, locks)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF"; a waiter's line has "->" after the number.
        std::vector<std::string> w = Words(line);
        w.erase(std::remove(w.begin(), w.end(), "->"), w.end());
        if (w.size() < 6 || w[1] != "FLOCK") continue;
        unsigned devMajor = 0, devMinor = 0;
        unsigned long long inode = 0;
        int used = 0;
        held = std::sscanf(w[5].c_str(), "%x:%x:%llu%n", &devMajor, &devMinor, &inode, &used) == 3 &&
               used == static_cast<int>(w[5].size()) && devMajor == major(info.st_dev) && devMinor == minor(info.st_dev) &&
               inode == static_cast<unsigned long long>(info.st_ino);
    }
    std::fclose(locks);
    return held;
}

}  // namespace

std::string CommandSocketPath(const std::string& lockFolder) { return lockFolder + "/vistrel.sock"; }

int CommandWaitLeft() {
    // The process's start, in clock ticks since boot: the 22nd field of its
    // stat, the 20th after the name's closing parenthesis.
    constexpr int kEndMilliseconds = 500;
    long long age = 0;
    if (std::FILE* stat = std::fopen("/proc/self/stat", "re")) {
        char line[1024] = {};
        const std::size_t n = std::fread(line, 1, sizeof line - 1, stat);
        std::fclose(stat);
        const char* close = std::strrchr(line, ')');
        unsigned long long ticks = 0;
        if (n > 0 && close) {
            const std::vector<std::string> fields = Words(close + 1);
            if (fields.size() >= 20) ticks = std::strtoull(fields[19].c_str(), nullptr, 10);
        }
        timespec now{};
        const long hz = sysconf(_SC_CLK_TCK);
        if (ticks > 0 && hz > 0 && clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
            const long long started = static_cast<long long>(ticks) * 1000 / hz;
            age = std::max(0LL, static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - started);
        }
    }
    return static_cast<int>(std::max(0LL, kCommandWaitMilliseconds - kEndMilliseconds - std::min(age, 10000LL)));
}

SendResult SendCommand(const std::string& socketPath, const std::string& lockPath, Command command, int waitMilliseconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    const Clock::time_point starting =
        Clock::now() + std::chrono::milliseconds(std::min(kStartingMilliseconds, waitMilliseconds));
    const auto left = [&deadline] {
        return std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    SendResult result;
    sockaddr_un address{};
    if (!UnixAddress(socketPath, address)) {
        result.status = Delivery::NoInstance;
        return result;
    }
    // Where another user made the folder (first, in /tmp), or can write to
    // it, the socket may be theirs: nothing is sent, no answer believed.
    switch (InspectLockFolder(FolderOf(socketPath)).kind) {
    case LockFolderState::Kind::Private: break;
    case LockFolderState::Kind::Missing: result.status = Delivery::NoInstance; return result;
    case LockFolderState::Kind::AnotherUsers:
    case LockFolderState::Kind::Unusable: result.status = Delivery::Untrusted; return result;
    }
    for (;;) {
        const long long wait = left();
        if (wait <= 0) return result;
        const posix::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) return result;
        // A non-blocking connect to a Unix socket whose queue is full fails at
        // once (EAGAIN) instead of waiting: the connect blocks, and this bounds
        // the wait for a place in the instance's queue (and the send); zero would mean no bound.
        timeval limit{static_cast<time_t>(wait / 1000), static_cast<suseconds_t>(wait % 1000 * 1000)};
        if (setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) return result;
        if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            if (error == EINTR) continue;
            // No socket, or one that nobody listens on: an instance that holds
            // the lock is starting, or runs without its channel.
            if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR) {
                if (!LockHeld(lockPath)) {
                    result.status = Delivery::NoInstance;
                    return result;
                }
                if (Clock::now() + kStartingPoll >= std::min(starting, deadline)) {
                    result.status = Delivery::NotListening;
                    return result;
                }
                std::this_thread::sleep_for(kStartingPoll);
                continue;
            }
            // EAGAIN: the queue stayed full for the whole wait.
            return result;
        }
        // The one listening, as the kernel knows it from its listen().
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer || peer.uid != getuid()) {
            result.status = Delivery::Untrusted;
            return result;
        }
        const std::string request = FormatRequest(command);
        if (send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return result;
        std::string reply;
        bool ended = false;
        char buffer[kMaxReplyBytes + 1];
        while (!ended) {
            pollfd p{fd.get(), POLLIN, 0};
            const long long remaining = left();
            if (remaining <= 0) break;
            const int ready = poll(&p, 1, static_cast<int>(remaining));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            const ssize_t n = read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ended = true;
                break;
            }
            reply.append(buffer, static_cast<std::size_t>(n));
            ended = reply.find('\n') != std::string::npos || reply.size() > kMaxReplyBytes;
        }
        // Closed unanswered, or no whole answer in time: nothing is known of the command.
        if (!ended || reply.empty()) return result;
        if (const std::optional<Reply> parsed = ParseReply(reply)) {
            result.status = Delivery::Answered;
            result.reply = *parsed;
        } else {
            result.status = Delivery::Mismatch;
        }
        return result;
    }
}

}  // namespace vtrl::posix

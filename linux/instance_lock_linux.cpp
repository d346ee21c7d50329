// POSIX backend for the single-instance guard: flock on a lock file in the user's runtime folder; leaves out a message to the running instance (a second start only ends).
#include "linux/instance_lock_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vtrl::x11 {

InstanceLock::~InstanceLock() {
    // The lock goes with the descriptor; the file stays for the next start.
    if (fd_ >= 0) close(fd_);
}

std::string InstanceLock::Path() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat info {};
        if (stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return std::string(runtime) + "/vistrel.lock";
    }
    return "/tmp/vistrel-" + std::to_string(getuid()) + "/vistrel.lock";
}

bool InstanceLock::Acquire() {
    const std::string path = Path();
    const std::string folder = path.substr(0, path.find_last_of('/'));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // In /tmp the folder must be the user's own: another user could otherwise
    // hold the lock and keep the program from starting.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) return false;
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return false;
    // Two starts at the same instant: the kernel gives the lock to one of them.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

}  // namespace vtrl::x11

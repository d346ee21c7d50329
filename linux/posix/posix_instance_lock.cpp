#include "linux/posix/posix_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "linux/posix/posix_io.h"

namespace vtrl::posix {

InstanceLock::InstanceLock(std::string path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock() {
    // The lock goes with the descriptor; the file stays for the next start.
    if (fd_ >= 0) close(fd_);
}

std::string InstanceLock::Path() {
    if (const std::string runtime = EnvOr("XDG_RUNTIME_DIR"); runtime[0] == '/') {
        struct stat info {};
        if (stat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return runtime + "/vistrel.lock";
    }
    return "/tmp/vistrel-" + std::to_string(getuid()) + "/vistrel.lock";
}

std::string InstanceLock::Folder() const {
    return FolderOf(path_);
}

InstanceLock::Outcome InstanceLock::Acquire() {
    const std::string folder = Folder();
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Outcome::FolderUnusable;
    // In /tmp the folder must be the user's own, and a folder itself, not a
    // link: another user could otherwise hold the lock, or read its file.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) return Outcome::FolderUnusable;
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return Outcome::FolderUnusable;
    // Two starts at the same instant: the kernel gives the lock to one of them.
    int locked;
    do locked = flock(fd_, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked == 0) return Outcome::Held;
    const int error = errno;
    close(fd_);
    fd_ = -1;
    return error == EWOULDBLOCK ? Outcome::HeldByAnother : Outcome::FolderUnusable;
}

}  // namespace vtrl::posix

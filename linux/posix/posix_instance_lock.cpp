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
namespace {

// flock's answer, taken again when a signal cut it short: 0 or errno.
int LockExclusively(int fd) {
    int locked;
    do locked = flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    return locked == 0 ? 0 : errno;
}

}  // namespace

LockFolderState InspectLockFolder(const std::string& folder) {
    using Kind = LockFolderState::Kind;
    struct stat info {};
    // lstat: a link is not followed to a folder that may be anyone's.
    if (lstat(folder.c_str(), &info) != 0) return {errno == ENOENT ? Kind::Missing : Kind::Unusable, 0};
    if (!S_ISDIR(info.st_mode)) return {Kind::Unusable, 0};
    if (info.st_uid != getuid()) return {Kind::AnotherUsers, info.st_uid};
    // Whoever may write to the folder may put a socket of their own in the socket's place.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return {Kind::Unusable, 0};
    return {Kind::Private, 0};
}

InstanceLock::InstanceLock(std::string path, std::string settingsFolder)
    : path_(std::move(path)), settingsFolder_(std::move(settingsFolder)) {}

InstanceLock::~InstanceLock() {
    // The locks go with the descriptors; the file stays for the next start.
    if (fd_ >= 0) close(fd_);
    if (settingsFd_ >= 0) close(settingsFd_);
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
    // First the settings' folder, made as the first save would make it, and
    // locked itself: nothing new appears beside the settings. A folder that
    // cannot be had (a home folder that cannot be written) leaves the runtime
    // folder's lock to guard alone; the settings say so themselves at the save.
    if (!settingsFolder_.empty() && MakeFolders(settingsFolder_))
        settingsFd_ = open(settingsFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (settingsFd_ >= 0) {
        const int error = LockExclusively(settingsFd_);
        if (error != 0) {
            close(settingsFd_);
            settingsFd_ = -1;
        }
        if (error == EWOULDBLOCK) return Outcome::HeldByAnother;
    }

    const std::string folder = Folder();
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Outcome::FolderUnusable;
    const LockFolderState state = InspectLockFolder(folder);
    if (state.kind == LockFolderState::Kind::AnotherUsers) {
        folderOwner_ = state.owner;
        return Outcome::FolderOfAnotherUser;
    }
    if (state.kind != LockFolderState::Kind::Private) return Outcome::FolderUnusable;
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return Outcome::FolderUnusable;
    // Two starts at the same instant: the kernel gives the lock to one of them.
    const int error = LockExclusively(fd_);
    if (error == 0) return Outcome::Held;
    close(fd_);
    fd_ = -1;
    return error == EWOULDBLOCK ? Outcome::HeldByAnother : Outcome::FolderUnusable;
}

}  // namespace vtrl::posix

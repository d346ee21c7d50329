// Replaced through a temporary file of its own (O_EXCL), synced and renamed over
// the old one; an unreadable file kept as vtrl.reg.bad. Leaves out file systems without rename-over.
#include "linux/posix/posix_settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "core/messages.h"
#include "linux/posix/posix_files.h"
#include "linux/posix/posix_io.h"

namespace vtrl::posix {
namespace {

// Where a symlinked file really is: its links followed to the end, which
// need not exist yet. Nothing when the links go round.
std::optional<std::string> LinkTarget(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) >= link.size()) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        link.resize(static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    errno = ELOOP;
    return std::nullopt;
}

// Replaces `target` by a new file holding `content` with the given mode: a
// failure at any step leaves the old file as it was and the temporary gone.
bool ReplaceFile(const std::string& target, const std::string& content, mode_t mode, std::string& reason) {
    const std::string folder = FolderOf(target);
    if (!MakeFolders(folder)) {
        reason = ErrorText(errno);
        return false;
    }
    // A name of its own: O_EXCL fails on anything that is there already, a symlink included.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < PosixRegFileStorage::kTemporaryAttempts && fd < 0; ++attempt) {
        temporary = PosixRegFileStorage::TemporaryName(target, attempt);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        reason = ErrorText(errno);
        return false;
    }
    // The data reaches the disk before the name points at it; a crash leaves
    // the old file or the new one.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, content.data(), content.size()) == content.size() && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        reason = ErrorText(error);
        return false;
    }
    // The rename itself is durable once the folder is synced; a save that
    // cannot say so has failed. EINVAL: a file system with no folder sync.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        reason = ErrorText(errno);
        return false;
    }
    const bool synced = fsync(dir) == 0 || errno == EINVAL;
    error = errno;
    close(dir);
    if (!synced) {
        reason = ErrorText(error);
        return false;
    }
    return true;
}

}  // namespace

PosixRegFileStorage::PosixRegFileStorage() : path_(DefaultPath()) {}

std::string PosixRegFileStorage::DefaultPath() {
    std::string config;
    if (const std::string xdg = EnvOr("XDG_CONFIG_HOME"); xdg[0] == '/') {
        config = xdg;
    } else {
        const std::string home = HomeFolder();
        config = (home == "/" ? std::string() : home) + "/.config";
    }
    return config + "/vistrel/vtrl.reg";
}

std::string PosixRegFileStorage::TemporaryName(const std::string& target, int attempt) {
    return target + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

RegFileRead PosixRegFileStorage::Read() {
    RegFileRead result;
    // Only a regular file is the settings file: a FIFO (which must not hold
    // the start until a writer comes), a socket or a device is refused unread.
    bool notRegular = false;
    const int fd = OpenRegularFile(path_, O_RDONLY, 0, notRegular);
    if (fd < 0) {
        // Only a file that is not there is none; any other failure must not let a save replace it.
        if (notRegular || errno != ENOENT) {
            result.outcome = RegFileRead::Outcome::Unreadable;
            result.reason = notRegular ? messages::NotARegularFile() : ErrorText(errno);
        }
        return result;
    }
    result.outcome = RegFileRead::Outcome::Whole;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Part of a file is not the file.
            result.outcome = RegFileRead::Outcome::Unreadable;
            result.reason = ErrorText(errno);
            result.text.clear();
            break;
        }
        if (n == 0) break;
        result.text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return result;
}

bool PosixRegFileStorage::Replace(const std::string& content, std::string& reason) {
    // A symlinked file (a dotfiles folder) is written where the link points, and the link stays.
    const std::optional<std::string> target = LinkTarget(path_);
    if (!target) {
        reason = ErrorText(errno);
        return false;
    }
    // The mode the user gave the file stays; a new file is the user's alone.
    struct stat info {};
    const mode_t mode = stat(target->c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
    return ReplaceFile(*target, content, mode, reason);
}

bool PosixRegFileStorage::KeepUnreadable(const std::string& content) {
    std::string reason;
    return ReplaceFile(path_ + ".bad", content, 0600, reason);
}

}  // namespace vtrl::posix

// Replaced through a temporary file of its own (O_EXCL), renamed over the old
// one, synced before the rename or after it; temporaries a killed run left
// removed at the next write; unreadable files kept as vtrl.reg.bad,
// vtrl.reg.bad.1 and on. Leaves out file systems without rename-over.
#include "linux/posix/posix_settings_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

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

// Makes the folder's names lasting on the disk; EINVAL: a file system with no folder sync.
bool SyncFolder(const std::string& folder, std::string& reason) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        reason = ErrorText(errno);
        return false;
    }
    const bool synced = fsync(dir) == 0 || errno == EINVAL;
    const int error = errno;
    close(dir);
    if (!synced) reason = ErrorText(error);
    return synced;
}

// Replaces `target` by a new file holding `content` with the given mode: a
// failure at any step leaves the old file as it was and the temporary gone.
// Synced, the data reaches the disk before the name points at it and the
// rename after; else the rename alone, which outlasts a kill.
bool ReplaceFile(const std::string& target, const std::string& content, mode_t mode, bool synced, std::string& reason) {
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
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, content.data(), content.size()) == content.size() && (!synced || fsync(fd) == 0);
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
    // cannot say so has failed.
    return !synced || SyncFolder(folder, reason);
}

// The process id in a temporary's name made by TemporaryName for `target`,
// or 0 when the name is not of that making.
pid_t TemporaryOwner(const std::string& name, const std::string& target) {
    const std::string prefix = target + ".";
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return 0;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const std::size_t dash = middle.find('-');
    const auto digits = [](const std::string& t) {
        return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos || !digits(middle.substr(0, dash)) || !digits(middle.substr(dash + 1))) return 0;
    const long long pid = std::stoll(middle.substr(0, dash));
    return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

// Removes from the folder the temporaries made for the files of these
// names whose writer is gone (one that runs may be writing it): regular
// files of the user's own, of this program's naming alone.
void SweepTemporaries(const std::string& folder, const std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        pid_t owner = 0;
        for (std::size_t i = 0; owner == 0 && i < names.size(); ++i) owner = TemporaryOwner(name, names[i]);
        if (owner == 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()) unlink(path.c_str());
    }
    closedir(dir);
}

}  // namespace

void PosixRegFileStorage::RemoveStaleTemporaries() {
    if (swept_) return;
    swept_ = true;
    // The file's own beside where it really is (a symlink's target), its
    // copies' beside the path.
    const std::optional<std::string> target = LinkTarget(path_);
    const std::string folder = FolderOf(path_);
    std::vector<std::string> copies;
    for (int copy = 0; copy < kKeptCopies; ++copy) copies.push_back(KeptCopyName(path_.substr(folder.size() + 1), copy));
    if (!target) {
        SweepTemporaries(folder, copies);
        return;
    }
    const std::string targetFolder = FolderOf(*target);
    const std::string own = target->substr(targetFolder.size() + 1);
    if (targetFolder == folder) {
        copies.push_back(own);
        SweepTemporaries(folder, copies);
    } else {
        SweepTemporaries(targetFolder, {own});
        SweepTemporaries(folder, copies);
    }
}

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

bool PosixRegFileStorage::Replace(const std::string& content, std::string& reason) { return ReplaceAt(content, true, reason); }

bool PosixRegFileStorage::ReplaceUnsynced(const std::string& content, std::string& reason) {
    return ReplaceAt(content, false, reason);
}

bool PosixRegFileStorage::ReplaceAt(const std::string& content, bool synced, std::string& reason) {
    RemoveStaleTemporaries();
    // A symlinked file (a dotfiles folder) is written where the link points, and the link stays.
    const std::optional<std::string> target = LinkTarget(path_);
    if (!target) {
        reason = ErrorText(errno);
        return false;
    }
    // The mode the user gave the file stays; a new file is the user's alone.
    struct stat info {};
    const mode_t mode = stat(target->c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
    return ReplaceFile(*target, content, mode, synced, reason);
}

bool PosixRegFileStorage::Sync(std::string& reason) {
    const std::optional<std::string> target = LinkTarget(path_);
    if (!target) {
        reason = ErrorText(errno);
        return false;
    }
    const int fd = open(target->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        reason = ErrorText(errno);
        return false;
    }
    const bool synced = fsync(fd) == 0;
    const int error = errno;
    close(fd);
    if (!synced) {
        reason = ErrorText(error);
        return false;
    }
    return SyncFolder(FolderOf(*target), reason);
}

std::string PosixRegFileStorage::KeptCopyName(const std::string& file, int copy) {
    return copy == 0 ? file + ".bad" : file + ".bad." + std::to_string(copy);
}

std::optional<std::string> PosixRegFileStorage::KeepUnreadable(const std::string& content) {
    RemoveStaleTemporaries();
    // The first free of the copies; when all are taken, the last one gives
    // way, so that the earliest copies stay as they were.
    std::string copy;
    for (int i = 0; i < kKeptCopies; ++i) {
        copy = KeptCopyName(path_, i);
        struct stat info {};
        if (lstat(copy.c_str(), &info) != 0 && errno == ENOENT) break;
    }
    std::string reason;
    if (!ReplaceFile(copy, content, 0600, true, reason)) return std::nullopt;
    return copy;
}

}  // namespace vtrl::posix

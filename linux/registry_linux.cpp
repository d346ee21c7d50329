// POSIX backend for RegFileStorage: the settings file read whole, replaced through a synced temporary file and a rename (the folder synced after), an unreadable file kept as vtrl.reg.bad; leaves out file systems without rename-over (the file lives in the user's own config folder).
#include "linux/registry_linux.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vtrl::x11 {
namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the folder and its missing parents.
bool MakeFolders(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const std::string parent = FolderOf(folder);
    if (parent != folder && !MakeFolders(parent)) return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& content) {
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

PosixRegFileStorage::PosixRegFileStorage() : path_(DefaultPath()) {}

std::string PosixRegFileStorage::DefaultPath() {
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string base = home && *home ? home : "";
        if (base.empty())
            if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) base = user->pw_dir;
        config = base + "/.config";
    }
    return config + "/vistrel/vtrl.reg";
}

std::optional<std::string> PosixRegFileStorage::Read() {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as none: the next save writes a new one.
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

bool PosixRegFileStorage::Replace(const std::string& content) {
    const std::string folder = FolderOf(path_);
    if (!MakeFolders(folder)) return false;
    const std::string temporary = path_ + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The data reaches the disk before the name points at it; a crash leaves
    // the old file or the new one.
    const bool written = WriteAll(fd, content) && fsync(fd) == 0;
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path_.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself is durable once the folder is synced.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void PosixRegFileStorage::KeepUnreadable() {
    // Renamed aside; the next save writes a new file in its place.
    std::rename(path_.c_str(), (path_ + ".bad").c_str());
}

}  // namespace vtrl::x11

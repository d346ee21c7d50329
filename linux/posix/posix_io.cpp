/*
 * Wraps the system calls so that callers get a plain result, with the cause left in errno where a
 * call failed. Nothing is shared between calls except errno, so it must be read before the next
 * system call. Folder creation climbs the path through the same helper that splits it.
 */
#include "linux/posix/posix_io.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vtrl::posix {

std::size_t WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    std::size_t written = 0;
    // Starts by assuming a socket; the first ENOTSOCK switches the rest of the loop to write, with
    // nothing yet written.
    bool socket = true;
    while (written < size) {
        ssize_t n = socket ? send(fd, p + written, size - written, MSG_NOSIGNAL) : -1;
        if (n < 0 && socket && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (!socket) n = write(fd, p + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) {
            // A zero return sets no errno, and retrying could loop forever.
            errno = ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    return written;
}

int OpenRegularFile(const std::string& path, int flags, mode_t mode, bool& notRegular) {
    notRegular = false;
    // O_NONBLOCK serves the open alone and is cleared again once fstat shows a regular file.
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat info {};
    int error = 0;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (!S_ISREG(info.st_mode))
        notRegular = true;
    else if (const int status = fcntl(fd, F_GETFL); status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        error = errno;
    if (error == 0 && !notRegular) return fd;
    close(fd);
    // Restored after close, which may change it. For a non-regular file this is 0, so callers
    // check notRegular first.
    errno = error;
    return -1;
}

bool UnixAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108 bytes, 107 characters is the longest
    // path.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeFolders(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    const std::string parent = FolderOf(folder);
    // The recursion ends at an existing folder, or at "/" or ".", which are their own parents.
    if (parent != folder && !MakeFolders(parent)) return false;
    // EEXIST covers another process making the folder after the stat above.
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace vtrl::posix

// The small POSIX helpers every backend shares: whole writes, opening a
// regular file, socket addresses, paths' folders, the environment and the
// system's error texts.
#pragma once
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <string>

namespace vtrl::posix {

// Writes all of `data` unless an error stops it (errno tells; ENOSPC for a
// write of nothing); returns what was written. Sockets are written with
// MSG_NOSIGNAL: a peer that has gone is an error, not a SIGPIPE.
std::size_t WriteAll(int fd, const void* data, std::size_t size);
// Opens `path` with open's `flags` and `mode` (O_CLOEXEC added) only when it
// is a regular file, without ever waiting in the open: a FIFO with nobody at
// its other end would hold the caller for good. The descriptor then blocks
// as any does. -1 with errno set on failure (EISDIR for a folder), and
// `notRegular` set for a FIFO, a socket or a device, which have no errno value.
int OpenRegularFile(const std::string& path, int flags, mode_t mode, bool& notRegular);
// The address of a Unix socket at `path`; false when the path does not fit.
bool UnixAddress(const std::string& path, sockaddr_un& address);
// The folder part of a path: "/" for a file in the root, "." for a bare name.
std::string FolderOf(const std::string& path);
// Creates the folder and its missing parents, the user's alone (0700); true
// when it is a folder now.
bool MakeFolders(const std::string& folder);
// The variable's value, else `fallback` when it is unset or empty.
std::string EnvOr(const char* name, const char* fallback = "");
// The system's text for an errno value, as every message of the program gives it.
std::string ErrorText(int error);

}  // namespace vtrl::posix

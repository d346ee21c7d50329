// The small POSIX helpers every backend shares: whole writes, socket
// addresses, paths' folders, the environment and the system's error texts.
#pragma once
#include <sys/un.h>

#include <cstddef>
#include <string>

namespace vtrl::posix {

// Writes all of `data` unless an error stops it (errno tells; ENOSPC for a
// write of nothing); returns what was written. Sockets are written with
// MSG_NOSIGNAL: a peer that has gone is an error, not a SIGPIPE.
std::size_t WriteAll(int fd, const void* data, std::size_t size);
// The address of a Unix socket at `path`; false when the path does not fit.
bool UnixAddress(const std::string& path, sockaddr_un& address);
// The folder part of a path: "/" for a file in the root, "." for a bare name.
std::string FolderOf(const std::string& path);
// The variable's value, else `fallback` when it is unset or empty.
std::string EnvOr(const char* name, const char* fallback = "");
// The system's text for an errno value, as every message of the program gives it.
std::string ErrorText(int error);

}  // namespace vtrl::posix

// The owner of one POSIX file descriptor: closed when the owner goes, also
// when an error passes. Leaves out moving and releasing, which no user needs.
#pragma once
#include <unistd.h>

namespace vtrl::posix {

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace vtrl::posix

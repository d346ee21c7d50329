// POSIX backend for the single-instance guard: a per-user lock file held with flock for the life of the process; leaves out instances of the same user on other hosts that share a home folder (the runtime folder is per host).
#pragma once
#include <string>

namespace vtrl::x11 {

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process now holds the lock; false when another one does
    // (or the file cannot be made, which also ends the start quietly).
    bool Acquire();
    // $XDG_RUNTIME_DIR/vistrel.lock, else /tmp/vistrel-<uid>/vistrel.lock.
    static std::string Path();

private:
    int fd_ = -1;
};

}  // namespace vtrl::x11

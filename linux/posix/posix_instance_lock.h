// The single-instance guard: a per-user lock file held with flock for the life
// of the process. Leaves out other hosts that share the home folder.
#pragma once
#include <string>

namespace vtrl::posix {

class InstanceLock {
public:
    enum class Outcome {
        Held,            // this process holds the lock now
        HeldByAnother,   // another instance runs: this start ends quietly
        FolderUnusable,  // the lock cannot be made: said, never passed over
    };

    explicit InstanceLock(std::string path = Path());
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Outcome Acquire();
    // The folder that holds the lock file, for the message when it is unusable.
    std::string Folder() const;
    // $XDG_RUNTIME_DIR/vistrel.lock, else /tmp/vistrel-<uid>/vistrel.lock.
    static std::string Path();

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace vtrl::posix

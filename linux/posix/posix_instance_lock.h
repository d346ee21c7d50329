// The single-instance guard: per-user locks held with flock for the life of
// the process, one in the runtime folder beside the command socket and one
// on the folder of the settings file, so that starts that see other runtime
// folders (su, ssh -X, a session without logind) but the same settings meet
// too. Leaves out other hosts that share the home folder.
#pragma once
#include <sys/types.h>

#include <string>

namespace vtrl::posix {

// What stands at the folder of the lock and the socket. Only a private one
// is used: another user could otherwise hold the lock, or put a socket of
// their own where a command looks for the instance's.
struct LockFolderState {
    enum class Kind {
        Missing,       // nothing there
        Private,       // a folder of the user's own (not a link) that nobody else may write to
        AnotherUsers,  // a folder of another user's: made first by them, in /tmp
        Unusable,      // a file, a link, a folder that others may write to, or one that cannot be looked at
    } kind = Kind::Missing;
    uid_t owner = 0;  // for AnotherUsers
};
LockFolderState InspectLockFolder(const std::string& folder);

class InstanceLock {
public:
    enum class Outcome {
        Held,                 // this process holds the lock now
        HeldByAnother,        // another instance runs: this start ends quietly
        FolderUnusable,       // the lock cannot be made: said, never passed over
        FolderOfAnotherUser,  // another user made the folder first: said, with who it is
    };

    // `settingsFolder` empty: the runtime folder's lock alone.
    explicit InstanceLock(std::string path = Path(), std::string settingsFolder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Outcome Acquire();
    // The folder that holds the lock file, for the message when it is unusable.
    std::string Folder() const;
    // The folder's owner, when Acquire found it another user's.
    uid_t FolderOwner() const { return folderOwner_; }
    // $XDG_RUNTIME_DIR/vistrel.lock, else /tmp/vistrel-<uid>/vistrel.lock.
    static std::string Path();

private:
    std::string path_, settingsFolder_;
    int fd_ = -1;
    int settingsFd_ = -1;
    uid_t folderOwner_ = 0;
};

}  // namespace vtrl::posix

// The program file on Linux: help, version and the commands for a running
// instance, with no toolkit loaded; a start without a command loads the
// resident program's library and runs it in this process.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "app/vtrl_linux_entry.h"
#include "core/command.h"
#include "core/messages.h"
#include "core/texts.h"
#include "linux/posix/posix_command_channel.h"
#include "linux/posix/posix_instance_lock.h"
#include "linux/posix/posix_io.h"

namespace vtrl {
namespace {

// A second start with a command: the running instance is asked, never started.
int SendToInstance(Command command) {
    const posix::InstanceLock lock;
    const posix::SendResult sent = posix::SendCommand(posix::CommandSocketPath(lock.Folder()), posix::InstanceLock::Path(),
                                                      command, posix::CommandWaitLeft());
    const CommandOutcome outcome = OutcomeOf(sent.status, sent.reply);
    if (outcome.message) std::fprintf(stderr, "vtrl: %s\n", outcome.message);
    return outcome.exitStatus;
}

int CannotLoad(const std::string& path, const char* reason) {
    std::fprintf(stderr, "vtrl: %s\n", messages::CannotLoadProgram(path, reason ? reason : "").c_str());
    return 1;
}

// The library lies where the install puts it relative to the program file
// (VTRL_RESIDENT_PATH, from the folder of the resolved program file); the
// build tree lays it out the same way. No search path (LD_LIBRARY_PATH and
// the like) is asked: only the program's own copy is ever run.
int RunResident(int argc, char** argv) {
    std::vector<char> self(4096);
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= self.size())
        return CannotLoad("/proc/self/exe", posix::ErrorText(n < 0 ? errno : ENAMETOOLONG).c_str());
    // The program file's path is resolved, so each leading ".." is its folder's folder.
    std::string folder = posix::FolderOf(std::string(self.data(), static_cast<std::size_t>(n)));
    std::string relative = VTRL_RESIDENT_PATH;
    for (; relative.compare(0, 3, "../") == 0; relative.erase(0, 3)) folder = posix::FolderOf(folder);
    const std::string path = (folder == "/" ? "" : folder) + "/" + relative;
    // Loaded into this process rather than executed as another program: the
    // process that runs the instance, and so calls KWin's screenshot
    // interface, must stay this program file, which the desktop entry's
    // Exec= names and KWin matches against /proc/PID/exe.
    // RTLD_NOW: a symbol that cannot be bound is said here, not met as a crash later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return CannotLoad(path, dlerror());
    const auto entry = reinterpret_cast<VtrlResidentMain>(dlsym(library, kResidentEntry));
    if (!entry) return CannotLoad(path, dlerror());
    // Never unloaded: the toolkit's threads and exit handlers live in it until the process ends.
    return entry(argc, argv);
}

}  // namespace
}  // namespace vtrl

int main(int argc, char** argv) {
    using vtrl::Invocation;
    const Invocation invocation = vtrl::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (invocation.action) {
    case Invocation::Action::Help: std::fputs(vtrl::text::kUsage, stdout); return 0;
    case Invocation::Action::Version: std::printf("%s\n", vtrl::text::kVersionLine); return 0;
    case Invocation::Action::Bad:
        std::fprintf(stderr, "vtrl: %s%s\n\n%s", vtrl::text::kBadArgument, invocation.bad.c_str(), vtrl::text::kUsage);
        return 2;
    case Invocation::Action::Send: return vtrl::SendToInstance(invocation.command);
    case Invocation::Action::Run: break;
    }
    return vtrl::RunResident(argc, argv);
}

// The single-instance guard: a lock that another instance holds ends a start
// quietly, one on the settings' folder too; a lock folder that is not the
// user's own alone (another user's, a file, a link, open to others) is an
// error the program reports instead of ending without a word, and a command
// sends nothing to a socket there or to one that another user serves.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "core/messages.h"
#include "core/texts.h"
#include "linux/posix/posix_instance_lock.h"
#include "tests/linux/x11_support.h"

namespace vtrl::test {
namespace {

using Outcome = posix::InstanceLock::Outcome;

// The user nobody, as Debian names uid 65534: another user than the test's.
constexpr uid_t kOtherUser = 65534;

class InstanceLockFolder : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vtrl-lock.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        folder_ = base_ + "/vistrel";
    }
    void TearDown() override { std::filesystem::remove_all(base_); }
    std::string LockPath() const { return folder_ + "/vistrel.lock"; }

    std::string base_, folder_;
};

struct FolderCase {
    const char* name;
    std::function<void(const std::string& folder)> make;  // what is at the folder's name before the start
    Outcome expected;
};

const FolderCase kFolderCases[] = {
    {"NothingYet", [](const std::string&) {}, Outcome::Held},
    {"OurOwnFolder", [](const std::string& f) { mkdir(f.c_str(), 0700); }, Outcome::Held},
    {"AFile", [](const std::string& f) { close(open(f.c_str(), O_CREAT | O_WRONLY, 0600)); }, Outcome::FolderUnusable},
    {"ALinkToAFolderOfOurs",
     [](const std::string& f) {
         mkdir((f + ".real").c_str(), 0700);
         [[maybe_unused]] const int made = symlink((f + ".real").c_str(), f.c_str());
     },
     Outcome::FolderUnusable},
    {"OurFolderOpenToOthers",
     [](const std::string& f) {
         mkdir(f.c_str(), 0700);
         chmod(f.c_str(), 0777);
     },
     Outcome::FolderUnusable},
    {"ALockFileThatIsALink",
     [](const std::string& f) {
         mkdir(f.c_str(), 0700);
         [[maybe_unused]] const int made = symlink("/dev/null", (f + "/vistrel.lock").c_str());
     },
     Outcome::FolderUnusable},
};

class EachFolder : public InstanceLockFolder, public testing::WithParamInterface<FolderCase> {};

TEST_P(EachFolder, DecidesTheStart) {
    GetParam().make(folder_);
    posix::InstanceLock lock(LockPath());
    EXPECT_EQ(lock.Acquire(), GetParam().expected);
    EXPECT_EQ(lock.Folder(), folder_);
}

INSTANTIATE_TEST_SUITE_P(Folders, EachFolder, testing::ValuesIn(kFolderCases),
                         [](const testing::TestParamInfo<FolderCase>& p) { return std::string(p.param.name); });

TEST_F(InstanceLockFolder, AFolderOfAnotherUserIsTheirsAndSaidToBe) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder_.c_str(), kOtherUser, kOtherUser), 0);
    posix::InstanceLock lock(LockPath());
    EXPECT_EQ(lock.Acquire(), Outcome::FolderOfAnotherUser);
    EXPECT_EQ(lock.FolderOwner(), kOtherUser);
}

// Two runtime folders, one settings folder (made by the first start): the second start ends.
TEST_F(InstanceLockFolder, TheSettingsFolderIsLockedTooAndMadeWhereMissing) {
    const std::string settings = base_ + "/config/vistrel";
    const std::string otherRuntime = base_ + "/other";
    {
        posix::InstanceLock running(LockPath(), settings);
        ASSERT_EQ(running.Acquire(), Outcome::Held);
        EXPECT_TRUE(std::filesystem::is_directory(settings));
        EXPECT_EQ(std::filesystem::status(settings).permissions(), std::filesystem::perms::owner_all);
        posix::InstanceLock second(otherRuntime + "/vistrel.lock", settings);
        EXPECT_EQ(second.Acquire(), Outcome::HeldByAnother);
        // Nothing of the refused start's is left in its runtime folder, nor beside the settings.
        EXPECT_FALSE(std::filesystem::exists(otherRuntime));
        EXPECT_TRUE(std::filesystem::is_empty(settings));
    }
    posix::InstanceLock next(otherRuntime + "/vistrel.lock", settings);
    EXPECT_EQ(next.Acquire(), Outcome::Held);
}

// A home folder that cannot take the settings' folder: the runtime folder's lock guards alone.
TEST_F(InstanceLockFolder, ASettingsFolderThatCannotBeMadeLeavesTheRuntimeLock) {
    const std::string blocked = base_ + "/a-file";
    close(open(blocked.c_str(), O_CREAT | O_WRONLY, 0600));
    posix::InstanceLock running(LockPath(), blocked + "/vistrel");
    ASSERT_EQ(running.Acquire(), Outcome::Held);
    posix::InstanceLock second(LockPath(), blocked + "/vistrel");
    EXPECT_EQ(second.Acquire(), Outcome::HeldByAnother);
}

TEST_F(InstanceLockFolder, ALockAnotherInstanceHoldsEndsTheStartAndTheLockGoesWithIt) {
    {
        posix::InstanceLock running(LockPath());
        ASSERT_EQ(running.Acquire(), Outcome::Held);
        posix::InstanceLock second(LockPath());
        EXPECT_EQ(second.Acquire(), Outcome::HeldByAnother);
    }
    posix::InstanceLock next(LockPath());
    EXPECT_EQ(next.Acquire(), Outcome::Held);
}

// The program itself, started as another user without XDG_RUNTIME_DIR (so
// its lock folder is /tmp/vistrel-<uid>) and without a display.
class ProgramStart : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "only root can start the program as another user";
        // A user of the test's own, with no account: nothing of the machine's has its folder.
        uid_ = 60000 + static_cast<uid_t>(getpid() % 5000);
        folder_ = "/tmp/vistrel-" + std::to_string(uid_);
        struct stat info {};
        ASSERT_NE(lstat(folder_.c_str(), &info), 0) << folder_ << " exists already";
        // The program file and its library, as they lie relative to each other, where that user may run them.
        char pattern[] = "/tmp/vtrl-start.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_ = pattern;
        chmod(work_.c_str(), 0755);
        const std::filesystem::path relative =
            std::filesystem::relative(VTRL_RESIDENT, std::filesystem::path(VTRL_PROGRAM).parent_path());
        std::filesystem::path folder = work_;
        for (const std::filesystem::path& part : relative)
            if (part == "..") folder /= "bin";
        program_ = (folder / "vtrl").string();
        const std::filesystem::path library = (folder / relative).lexically_normal();
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(library.parent_path());
        std::filesystem::copy_file(VTRL_PROGRAM, program_);
        std::filesystem::copy_file(VTRL_RESIDENT, library);
        chmod(program_.c_str(), 0755);
    }
    void TearDown() override {
        if (!work_.empty()) std::filesystem::remove_all(work_);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    // The exit status; what it wrote on the standard error output in `errors`.
    int Start(std::string& errors, const std::string& arguments = "") {
        const std::string log = work_ + "/stderr";
        const std::string command = "env -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY setpriv --reuid=" + std::to_string(uid_) +
                                    " --regid=" + std::to_string(uid_) + " --clear-groups " + program_ + " " + arguments +
                                    " 2>" + log;
        const int status = RunCommand(command);
        errors.clear();
        if (FILE* in = std::fopen(log.c_str(), "r")) {
            char buffer[1024];
            while (std::fgets(buffer, sizeof buffer, in)) errors += buffer;
            std::fclose(in);
        }
        return status;
    }
    // A command with another user's server at the socket: refused, said, and nothing reaches it.
    void ExpectNothingSentToAnotherUsersServer();

    uid_t uid_ = 0;
    std::string folder_, work_, program_;
};

TEST_F(ProgramStart, ALockFolderOfAnotherUserIsReportedAndTheStartFails) {
    ASSERT_EQ(mkdir(folder_.c_str(), 0777), 0);
    ASSERT_EQ(chown(folder_.c_str(), kOtherUser, kOtherUser), 0);
    std::string errors;
    EXPECT_NE(Start(errors), 0);
    // Whose the folder is, and what to do.
    EXPECT_EQ(errors, "vtrl: " + messages::LockFolderOfAnotherUser(folder_, kOtherUser) + "\n");
}

// A listener at `path` of another user's, in a process of its own that
// answers "done" to whatever comes. Bound here, it listens as that user: a
// client learns the credentials of the listen.
class ForeignServer {
public:
    ForeignServer(const std::string& path, uid_t user) {
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        int report[2];
        if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            chmod(path.c_str(), 0777) != 0 || pipe2(report, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0 ||
                listen(listener, 8) != 0)
                _exit(1);
            [[maybe_unused]] ssize_t w = write(report[1], "L", 1);
            for (;;) {
                const int c = accept(listener, nullptr, nullptr);
                if (c < 0) _exit(1);
                char buffer[64];
                if (read(c, buffer, sizeof buffer) > 0) w = write(report[1], "R", 1);
                w = send(c, "done\n", 5, MSG_NOSIGNAL);
                close(c);
            }
        }
        close(listener);
        close(report[1]);
        report_ = report[0];
        char said = 0;
        pollfd p{report_, POLLIN, 0};
        listening_ = pid_ > 0 && poll(&p, 1, 5000) == 1 && read(report_, &said, 1) == 1 && said == 'L';
    }
    ~ForeignServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (report_ >= 0) close(report_);
    }
    ForeignServer(const ForeignServer&) = delete;
    ForeignServer& operator=(const ForeignServer&) = delete;

    bool Listening() const { return listening_; }
    // Whether a request reached it (it has said so by the time the client has its answer).
    bool Heard() const {
        pollfd p{report_, POLLIN, 0};
        char said = 0;
        return poll(&p, 1, 0) == 1 && read(report_, &said, 1) == 1 && said == 'R';
    }

private:
    pid_t pid_ = -1;
    int report_ = -1;
    bool listening_ = false;
};

void ProgramStart::ExpectNothingSentToAnotherUsersServer() {
    const ForeignServer server(folder_ + "/vistrel.sock", kOtherUser);
    ASSERT_TRUE(server.Listening());
    std::string errors;
    EXPECT_EQ(Start(errors, "--quit"), 1);
    EXPECT_EQ(errors, std::string("vtrl: ") + text::kUntrustedChannel + "\n");
    EXPECT_FALSE(server.Heard());
}

// Another user made the folder first and serves a socket in it.
TEST_F(ProgramStart, ACommandSendsNothingToASocketInAFolderOfAnotherUser) {
    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder_.c_str(), kOtherUser, kOtherUser), 0);
    ExpectNothingSentToAnotherUsersServer();
}

// The user's own folder, and another user's process listening in it.
TEST_F(ProgramStart, ACommandSendsNothingToAServerOfAnotherUser) {
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder_.c_str(), uid_, uid_), 0);
    ExpectNothingSentToAnotherUsersServer();
}

TEST_F(ProgramStart, ALockHeldByARunningInstanceEndsTheStartQuietly) {
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder_.c_str(), uid_, uid_), 0);
    const std::string path = folder_ + "/vistrel.lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, uid_, uid_), 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    std::string errors;
    EXPECT_EQ(Start(errors), 0);
    EXPECT_EQ(errors, "");
    close(fd);
}

}  // namespace
}  // namespace vtrl::test

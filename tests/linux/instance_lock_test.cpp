// The single-instance guard: a lock that another instance holds ends a start
// quietly; a lock folder that is not the user's own (another user's, a file,
// a link) is an error the program reports instead of ending without a word.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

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

TEST_F(InstanceLockFolder, AFolderOfAnotherUserIsUnusable) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    ASSERT_EQ(mkdir(folder_.c_str(), 0777), 0);
    ASSERT_EQ(chown(folder_.c_str(), kOtherUser, kOtherUser), 0);
    posix::InstanceLock lock(LockPath());
    EXPECT_EQ(lock.Acquire(), Outcome::FolderUnusable);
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
    int Start(std::string& errors) {
        const std::string log = work_ + "/stderr";
        const std::string command = "env -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY setpriv --reuid=" + std::to_string(uid_) +
                                    " --regid=" + std::to_string(uid_) + " --clear-groups " + program_ + " 2>" + log;
        const int status = RunCommand(command);
        errors.clear();
        if (FILE* in = std::fopen(log.c_str(), "r")) {
            char buffer[1024];
            while (std::fgets(buffer, sizeof buffer, in)) errors += buffer;
            std::fclose(in);
        }
        return status;
    }

    uid_t uid_ = 0;
    std::string folder_, work_, program_;
};

TEST_F(ProgramStart, ALockFolderOfAnotherUserIsReportedAndTheStartFails) {
    ASSERT_EQ(mkdir(folder_.c_str(), 0777), 0);
    ASSERT_EQ(chown(folder_.c_str(), kOtherUser, kOtherUser), 0);
    std::string errors;
    EXPECT_NE(Start(errors), 0);
    EXPECT_NE(errors.find(folder_), std::string::npos) << "the message does not name the folder: " << errors;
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

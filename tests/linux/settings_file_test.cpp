// The settings file that stands in for the registry on Linux: its place, its
// round trip, its value types and their errors, its atomic replacement on a
// real file system and the copy kept of a file that cannot be read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/capture_settings.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/settings_table.h"
#include "linux/posix/posix_settings_file.h"
#include "store/reg_file.h"
#include "store/settings_store.h"
#include "tests/linux/x11_support.h"

namespace vtrl::test {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string LinkOf(const std::string& path) {
    char link[4096];
    const ssize_t n = readlink(path.c_str(), link, sizeof link);
    return n < 0 ? "" : std::string(link, static_cast<std::size_t>(n));
}

std::string Reason(int error) { return std::generic_category().message(error); }

// The entries created in and renamed into a folder since the watch began, in
// order: "+name" for a creation, ">name" for a rename. Creations are watched
// too because the kernel merges an event into an identical one just before
// it: two renames in a row would count as one.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FolderWatch() {
        if (fd_ >= 0) close(fd_);
    }
    bool Watching() const { return fd_ >= 0; }
    // The kernel queues each event as it happens: what has returned is there.
    std::vector<std::string> Events() {
        std::vector<std::string> events;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                events.push_back(std::string(event->mask & IN_MOVED_TO ? ">" : "+") + (event->len ? event->name : ""));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return events;
    }

private:
    int fd_;
};

const char kHeader[] = "Windows Registry Editor Version 5.00\n";
const std::string kEnvKey = std::string("[HKEY_CURRENT_USER\\") + kSettingsKeyPath + "\\" + kSettingsSection + "]";

// The file as the registry editor would export the nine values, in table order.
std::string EnvFile(const std::vector<std::string>& values) {
    std::string out = std::string(kHeader) + "\n" + kEnvKey + "\n";
    for (std::size_t i = 0; i < std::size(kSettingsTable); ++i)
        out += std::string("\"") + kSettingsTable[i]->name + "\"=" + values.at(i) + "\n";
    return out;
}

class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vtrl-config.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        config_ = pattern;
        path_ = config_ + "/vistrel/vtrl.reg";
    }
    void TearDown() override { RunCommand("rm -rf '" + config_ + "'"); }

    // One run of the program: a load at start and a save at close, each with
    // the objects the program makes.
    CaptureSettings Load() {
        posix::PosixRegFileStorage storage(path_);
        FileRegistry registry(storage);
        CaptureSettings s;
        LoadSettings(s, registry);
        return s;
    }
    void Save(const CaptureSettings& s) {
        posix::PosixRegFileStorage storage(path_);
        FileRegistry registry(storage);
        SaveSettings(s, registry);
    }
    // The save's error ("" when none).
    std::string SaveError(const CaptureSettings& s) {
        try {
            Save(s);
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    }
    // One run of a program whose load may fail: the load's error, else the
    // notice of a file it could not read ("" when none). The settings as
    // loaded go to `loaded`; with `change`, they are changed and saved at close.
    std::string LoadError(CaptureSettings* loaded, const std::function<void(CaptureSettings&)>& change = {}) {
        posix::PosixRegFileStorage storage(path_);
        FileRegistry registry(storage);
        CaptureSettings s;
        LoadReport report;
        std::string message;
        try {
            LoadSettings(s, registry, &report);
            message = report.notice;
        } catch (const Error& e) {
            message = e.what();
        }
        if (loaded) *loaded = s;
        if (change) {
            change(s);
            SaveSettings(s, registry);
        }
        return message;
    }
    void Store(const std::string& text) {
        ASSERT_EQ(RunCommand("mkdir -p '" + config_ + "/vistrel'"), 0);
        Spit(path_, text);
    }

    std::string config_;
    std::string path_;
};

TEST(SettingsFilePlace, IsVistrelVtrlRegInTheConfigFolder) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string keep = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(posix::PosixRegFileStorage::DefaultPath(), "/somewhere/config/vistrel/vtrl.reg");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(posix::PosixRegFileStorage::DefaultPath(), std::string(std::getenv("HOME")) + "/.config/vistrel/vtrl.reg");
    if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

TEST_F(SettingsFile, AFirstStartGivesTheDefaultsAndWritesNothing) {
    const CaptureSettings s = Load();
    EXPECT_EQ(s.Folder, "");
    EXPECT_EQ(s.Name, "");
    EXPECT_EQ(s.Num, setting::Num.defaultValue);
    EXPECT_EQ(s.Mode, setting::Mode.defaultValue);
    EXPECT_EQ(s.Client, setting::Client.defaultValue != 0);
    EXPECT_EQ(s.Print, setting::Print.defaultValue != 0);
    EXPECT_EQ(s.Jpeg, setting::Jpeg.defaultValue != 0);
    EXPECT_EQ(s.Rate, setting::Rate.defaultValue);
    EXPECT_EQ(s.HotKey, setting::HotKey.defaultValue);
    EXPECT_FALSE(Exists(config_ + "/vistrel"));
}

TEST_F(SettingsFile, ASaveWritesNineTextsAndTheNextLoadReadsThemBack) {
    CaptureSettings s;
    s.Folder = "/home/u/写真 \"q\" \\x";
    s.Name = "cap$";
    s.Num = -1;
    s.Mode = 0;
    s.Client = true;
    s.Print = true;
    s.Jpeg = true;
    s.Rate = 300;
    s.HotKey = 2;
    Save(s);
    EXPECT_EQ(Slurp(path_), EnvFile({"\"/home/u/写真 \\\"q\\\" \\\\x\"", "\"cap$\"", "\"-1\"", "\"0\"", "\"1\"", "\"1\"", "\"1\"",
                                     "\"300\"", "\"2\""}));
    const CaptureSettings back = Load();
    EXPECT_EQ(back.Folder, s.Folder);
    EXPECT_EQ(back.Name, s.Name);
    EXPECT_EQ(back.Num, s.Num);
    EXPECT_EQ(back.Mode, s.Mode);
    EXPECT_EQ(back.Client, s.Client);
    EXPECT_EQ(back.Print, s.Print);
    EXPECT_EQ(back.Jpeg, s.Jpeg);
    EXPECT_EQ(back.Rate, s.Rate);
    EXPECT_EQ(back.HotKey, s.HotKey);
}

TEST_F(SettingsFile, NumbersKeepTheirLowSixteenBitsAndOutOfRangeKeysBecomePrintScreen) {
    Store(EnvFile({"\"\"", "\"\"", "\"65535\"", "\"  0\"", "\"2\"", "\"0x0\"", "\"-1\"", "\"$4B\"", "\"7\""}));
    const CaptureSettings s = Load();
    EXPECT_EQ(s.Num, -1);
    EXPECT_EQ(s.Mode, 0);
    EXPECT_TRUE(s.Client);
    EXPECT_FALSE(s.Print);
    EXPECT_TRUE(s.Jpeg);
    EXPECT_EQ(s.Rate, 75);
    EXPECT_EQ(s.HotKey, 0);
}

TEST_F(SettingsFile, AnExpandableTextIsTakenLiterally) {
    // hex(2): UTF-16LE "%HOME%/x" and its terminating zero.
    Store(std::string(kHeader) + "\n" + kEnvKey +
          "\n\"Folder\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,2f,00,78,00,00,00\n");
    EXPECT_EQ(Load().Folder, "%HOME%/x");
}

struct WrongType {
    const char* name;
    const char* data;
};

class AValueOfTheWrongType : public SettingsFile, public testing::WithParamInterface<WrongType> {};

TEST_P(AValueOfTheWrongType, IsReportedByNameAsOnWindows) {
    const WrongType w = GetParam();
    std::string text = std::string(kHeader) + "\n" + kEnvKey + "\n\"Folder\"=\"/shots\"\n\"Name\"=\"cap\"\n\"Rate\"=\"50\"\n";
    text += std::string("\"") + w.name + "\"=" + w.data + "\n";
    Store(text);
    CaptureSettings s;
    EXPECT_EQ(LoadError(&s), messages::InvalidRegistryType(w.name));
    // The values read before it keep what was read.
    if (std::string(w.name) != "Folder") {
        EXPECT_EQ(s.Folder, "/shots");
    }
}

INSTANTIATE_TEST_SUITE_P(Types, AValueOfTheWrongType,
                         testing::Values(WrongType{"Num", "dword:00000007"}, WrongType{"Num", "hex:07,00"},
                                         WrongType{"Num", "hex(7):37,00,00,00,00,00"}, WrongType{"Folder", "dword:00000001"}),
                         [](const testing::TestParamInfo<WrongType>& p) {
                             return std::string(p.param.name) + "_" + std::to_string(p.index);
                         });

TEST_F(SettingsFile, AnEmptyValueOfAnyTypeIsAnEmptyText) {
    Store(std::string(kHeader) + "\n" + kEnvKey + "\n\"Num\"=hex:\n\"Rate\"=hex(4):\n");
    const CaptureSettings s = Load();
    EXPECT_EQ(s.Num, setting::Num.defaultValue);
    EXPECT_EQ(s.Rate, setting::Rate.defaultValue);
}

TEST_F(SettingsFile, AnUnreadableFileIsReportedWithItsPathAndLineAndKeptAsBad) {
    const std::string broken = std::string(kHeader) + "\n" + kEnvKey + "\n\"Num\"=\"3\"\nthis is no value\n";
    Store(broken);
    // The close writes a new file and leaves the kept one alone.
    EXPECT_EQ(LoadError(nullptr, [&](CaptureSettings&) { EXPECT_EQ(Slurp(path_ + ".bad"), broken); }),
              messages::SettingsFileKeptAside(messages::UnreadableSettingsFile(path_, 5), path_ + ".bad"));
    EXPECT_EQ(Slurp(path_), EnvFile({"\"\"", "\"\"", "\"0\"", "\"1\"", "\"0\"", "\"0\"", "\"0\"", "\"75\"", "\"0\""}));
    EXPECT_EQ(Slurp(path_ + ".bad"), broken);
}

TEST_F(SettingsFile, AFileThatCannotBeReadIsReportedAndLeftAsItIsForTheRun) {
    struct Case {
        const char* label;
        void (*plant)(const std::string& path);
        std::string reason;
    };
    // A FIFO with no writer would hold the start for ever if it were opened to be read.
    const Case cases[] = {
        {"a folder", [](const std::string& path) { mkdir(path.c_str(), 0700); }, Reason(EISDIR)},
        {"a link to itself, which fails at the open", [](const std::string& path) { (void)symlink("vtrl.reg", path.c_str()); }, Reason(ELOOP)},
        {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); }, messages::NotARegularFile()},
        {"a socket, which fails at the open",
         [](const std::string& path) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             path.copy(address.sun_path, sizeof address.sun_path - 1);
             (void)bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
             close(fd);
         },
         Reason(ENXIO)},
        {"a link to a character device", [](const std::string& path) { (void)symlink("/dev/null", path.c_str()); }, messages::NotARegularFile()},
    };
    for (const Case& c : cases) {
        RunCommand("rm -rf '" + config_ + "/vistrel'");
        Store("");
        unlink(path_.c_str());
        c.plant(path_);
        struct stat before {};
        ASSERT_EQ(lstat(path_.c_str(), &before), 0) << c.label;
        CaptureSettings s;
        posix::PosixRegFileStorage storage(path_);
        FileRegistry registry(storage);
        LoadReport report;
        EXPECT_NO_THROW(LoadSettings(s, registry, &report)) << c.label;
        EXPECT_EQ(report.notice, messages::SettingsFileNotKept(messages::CannotReadSettingsFile(path_, c.reason))) << c.label;
        EXPECT_FALSE(report.numberKnown) << c.label;
        EXPECT_EQ(s.Rate, setting::Rate.defaultValue) << c.label;
        // The close goes ahead and writes nothing.
        s.Name = "new";
        EXPECT_NO_THROW(SaveSettings(s, registry)) << c.label;
        struct stat after {};
        ASSERT_EQ(lstat(path_.c_str(), &after), 0) << c.label;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.label;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.label;
        EXPECT_FALSE(Exists(path_ + ".bad")) << c.label;
    }
}

TEST_F(SettingsFile, LinksPlantedAtTheNamesASaveMightUseAreNeverFollowed) {
    const std::string victim = config_ + "/victim";
    Spit(victim, "victim");
    Store(EnvFile({"\"\"", "\"old\"", "\"0\"", "\"1\"", "\"0\"", "\"0\"", "\"0\"", "\"75\"", "\"0\""}) + "bad line\n");
    std::vector<std::string> planted = {path_ + ".new", path_ + ".tmp", path_ + "~", path_ + ".bad"};
    for (int attempt = 0; attempt < 10; ++attempt) planted.push_back(posix::PosixRegFileStorage::TemporaryName(path_, attempt));
    for (const std::string& name : planted) ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0) << name;

    // An unparsable file's copy, which passes by the name taken, then a save.
    EXPECT_EQ(LoadError(nullptr, [](CaptureSettings& s) { s.Name = "new"; }),
              messages::SettingsFileKeptAside(messages::UnreadableSettingsFile(path_, 13), path_ + ".bad.1"));
    EXPECT_EQ(Slurp(victim), "victim");
    EXPECT_NE(Slurp(path_).find("\"Name\"=\"new\""), std::string::npos);
    EXPECT_NE(Slurp(path_ + ".bad.1").find("bad line"), std::string::npos);
    for (const std::string& name : planted) EXPECT_EQ(LinkOf(name), victim) << name;
}

TEST_F(SettingsFile, ASymlinkedFileIsWrittenWhereItPointsWithTheModeItHad) {
    struct Case {
        const char* label;
        const char* link;  // relative to the settings folder
        bool targetExists;
        mode_t mode;       // of the target before the save
        mode_t expected;   // after it
    };
    const Case cases[] = {
        {"a plain file", nullptr, true, 0640, 0640},
        {"a plain file of the user's alone", nullptr, true, 0600, 0600},
        {"a new file", nullptr, false, 0, 0600},
        {"a link into a dotfiles folder", "../dotfiles/vistrel.reg", true, 0644, 0644},
        {"a link to a file still to come", "../dotfiles/vistrel.reg", false, 0, 0600},
    };
    for (const Case& c : cases) {
        RunCommand("rm -rf '" + config_ + "/vistrel' '" + config_ + "/dotfiles'");
        ASSERT_EQ(RunCommand("mkdir -p '" + config_ + "/vistrel' '" + config_ + "/dotfiles'"), 0);
        const std::string target = c.link ? config_ + "/dotfiles/vistrel.reg" : path_;
        if (c.link) {
            ASSERT_EQ(symlink(c.link, path_.c_str()), 0);
        }
        if (c.targetExists) {
            Spit(target, EnvFile({"\"\"", "\"old\"", "\"0\"", "\"1\"", "\"0\"", "\"0\"", "\"0\"", "\"75\"", "\"0\""}));
            ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        }
        CaptureSettings s = Load();
        s.Name = "new";
        Save(s);
        if (c.link) {
            EXPECT_EQ(LinkOf(path_), c.link) << c.label;
        }
        EXPECT_NE(Slurp(target).find("\"Name\"=\"new\""), std::string::npos) << c.label;
        EXPECT_EQ(ModeOf(target), c.expected) << c.label;
        EXPECT_EQ(Load().Name, "new") << c.label;
    }
}

TEST_F(SettingsFile, AStartWritesNothingAndEachSaveWritesOneTemporaryAndRenamesItOnce) {
    CaptureSettings s;
    ApplyDefaults(s);
    Save(s);
    FolderWatch watch(config_ + "/vistrel");
    ASSERT_TRUE(watch.Watching());
    posix::PosixRegFileStorage storage(path_);
    FileRegistry registry(storage);
    LoadSettings(s, registry);
    EXPECT_EQ(watch.Events(), std::vector<std::string>{});
    for (const char* name : {"one", "two"}) {
        s.Name = name;
        SaveSettings(s, registry);
        const std::vector<std::string> saved = {"+vtrl.reg." + std::to_string(getpid()) + "-0.tmp", ">vtrl.reg"};
        EXPECT_EQ(watch.Events(), saved);
    }
}

// The temporary a run killed in the middle of its write left behind goes at
// the next run's first write; a start alone changes nothing. Only names of
// this program's making whose writer is gone are removed.
TEST_F(SettingsFile, TemporariesOfAKilledRunAreRemovedAtTheNextWrite) {
    CaptureSettings s;
    ApplyDefaults(s);
    Save(s);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);  // its id names no process now
    const auto temporary = [&](const std::string& target, pid_t pid, int attempt) {
        return target + "." + std::to_string(pid) + "-" + std::to_string(attempt) + ".tmp";
    };
    const std::vector<std::string> stale = {temporary(path_, child, 0), temporary(path_, child, 7),
                                            temporary(path_ + ".bad", child, 0), temporary(path_ + ".bad.3", child, 1)};
    const std::vector<std::string> kept = {temporary(path_, getppid(), 0),  // its writer runs
                                           path_ + ".x-0.tmp", path_ + "." + std::to_string(child) + "-0.tmp~",
                                           config_ + "/vistrel/other." + std::to_string(child) + "-0.tmp"};
    for (const std::string& name : stale) Spit(name, "partial");
    for (const std::string& name : kept) Spit(name, "other");
    const std::string linked = temporary(path_, child, 9);  // not a file of ours: left alone
    ASSERT_EQ(symlink("vtrl.reg", linked.c_str()), 0);

    posix::PosixRegFileStorage storage(path_);
    FileRegistry registry(storage);
    LoadSettings(s, registry);
    for (const std::string& name : stale) EXPECT_TRUE(Exists(name)) << "a start removed " << name;
    s.Name = "new";
    SaveSettings(s, registry);
    for (const std::string& name : stale) EXPECT_FALSE(Exists(name)) << name;
    for (const std::string& name : kept) EXPECT_EQ(Slurp(name), "other") << name;
    EXPECT_EQ(LinkOf(linked), "vtrl.reg");
    EXPECT_EQ(Load().Name, "new");

    // A symlinked file's temporaries lie beside its target.
    ASSERT_EQ(RunCommand("mkdir -p '" + config_ + "/dotfiles'"), 0);
    const std::string target = config_ + "/dotfiles/vistrel.reg";
    ASSERT_EQ(rename(path_.c_str(), target.c_str()), 0);
    ASSERT_EQ(symlink("../dotfiles/vistrel.reg", path_.c_str()), 0);
    Spit(temporary(target, child, 0), "partial");
    s.Name = "linked";
    Save(s);
    EXPECT_FALSE(Exists(temporary(target, child, 0)));
    EXPECT_EQ(Load().Name, "linked");
}

// Each unparsable file is kept beside the earlier ones: vtrl.reg.bad, then
// vtrl.reg.bad.1 and on; once all are taken the last gives way, so the
// earliest stay as they were.
TEST_F(SettingsFile, UnparsableFilesAreKeptBesideTheEarlierOnes) {
    const auto broken = [](int n) { return std::string(kHeader) + "\n" + kEnvKey + "\nbroken " + std::to_string(n) + "\n"; };
    const int kCopies = posix::PosixRegFileStorage::kKeptCopies;
    for (int n = 0; n < kCopies + 2; ++n) {
        Store(broken(n));
        const std::string copy = path_ + (n == 0 ? std::string(".bad") : ".bad." + std::to_string(std::min(n, kCopies - 1)));
        EXPECT_EQ(LoadError(nullptr, [](CaptureSettings&) {}),
                  messages::SettingsFileKeptAside(messages::UnreadableSettingsFile(path_, 4), copy))
            << n;
        EXPECT_EQ(Slurp(copy), broken(n)) << n;
    }
    EXPECT_EQ(Slurp(path_ + ".bad"), broken(0));
    for (int n = 1; n < kCopies - 1; ++n) EXPECT_EQ(Slurp(path_ + ".bad." + std::to_string(n)), broken(n)) << n;
    EXPECT_FALSE(Exists(path_ + ".bad." + std::to_string(kCopies)));
}

TEST_F(SettingsFile, WhenNoTemporaryNameIsFreeTheSaveFailsAndTheOldFileStands) {
    CaptureSettings s;
    ApplyDefaults(s);
    s.Name = "old";
    Save(s);
    const std::string old = Slurp(path_);
    for (int attempt = 0; attempt < posix::PosixRegFileStorage::kTemporaryAttempts; ++attempt)
        ASSERT_EQ(mkdir(posix::PosixRegFileStorage::TemporaryName(path_, attempt).c_str(), 0700), 0);
    s.Name = "new";
    const std::string message = SaveError(s);
    EXPECT_EQ(message, messages::CannotWriteSettingsFile(path_, Reason(EEXIST)));
    EXPECT_EQ(Slurp(path_), old);
}

TEST_F(SettingsFile, AWriteThatFallsShortLeavesTheOldFileWholeAndNoTemporary) {
    CaptureSettings s;
    ApplyDefaults(s);
    s.Name = "old";
    Save(s);
    const std::string old = Slurp(path_);
    // Files may grow to 40 bytes only: the new file's write falls short.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    s.Name = "a name long enough to pass the limit";
    const std::string message = SaveError(s);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(message, messages::CannotWriteSettingsFile(path_, Reason(EFBIG)));
    EXPECT_EQ(Slurp(path_), old);
    EXPECT_EQ(RunCommand("test \"$(ls -A '" + config_ + "/vistrel')\" = vtrl.reg"), 0);
}

// The rename is lasting only once its folder is synced: a folder that cannot
// be opened to be synced (searchable and writable, not readable, by a user
// who is not root) makes the save fail, reported as any failed save.
TEST_F(SettingsFile, AFolderThatCannotBeSyncedFailsTheSave) {
    CaptureSettings s;
    ApplyDefaults(s);
    Save(s);
    const std::string folder = config_ + "/vistrel";
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(config_.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chown(path_.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), 0300), 0);
    const std::string expected = messages::CannotWriteSettingsFile(path_, Reason(EACCES));
    // The save runs in a child that is not root, where permissions hold.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
        s.Name = "new";
        const std::string message = SaveError(s);
        _exit(message == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(folder.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not report: " << expected;
}

}  // namespace
}  // namespace vtrl::test

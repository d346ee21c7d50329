// The settings file that stands in for the registry on Linux: its place, its
// round trip, its value types and their errors, its atomic replacement and
// the copy kept of a file that cannot be read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/capture_settings.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/settings_table.h"
#include "linux/registry_linux.h"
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

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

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
        x11::PosixRegFileStorage storage(path_);
        FileRegistry registry(storage);
        CaptureSettings s;
        LoadSettings(s, registry);
        return s;
    }
    void Save(const CaptureSettings& s) {
        x11::PosixRegFileStorage storage(path_);
        FileRegistry registry(storage);
        SaveSettings(s, registry);
    }
    // The message of the error a load raises, or "" when it raises none.
    std::string LoadError(CaptureSettings* loaded = nullptr) {
        x11::PosixRegFileStorage storage(path_);
        FileRegistry registry(storage);
        CaptureSettings s;
        std::string message;
        try {
            LoadSettings(s, registry);
        } catch (const Error& e) {
            message = e.what();
        }
        if (loaded) *loaded = s;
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
    EXPECT_EQ(x11::PosixRegFileStorage::DefaultPath(), "/somewhere/config/vistrel/vtrl.reg");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(x11::PosixRegFileStorage::DefaultPath(), std::string(std::getenv("HOME")) + "/.config/vistrel/vtrl.reg");
    if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

TEST_F(SettingsFile, AFirstStartGivesTheDefaultsAndLeavesAnEmptyProgramKey) {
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
    EXPECT_EQ(Slurp(path_), std::string(kHeader) + "\n[HKEY_CURRENT_USER\\" + kSettingsKeyPath + "]\n");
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
    EXPECT_EQ(LoadError(), messages::UnreadableSettingsFile(path_, 5));
    EXPECT_EQ(Slurp(path_ + ".bad"), broken);
    // The next save writes a new file and leaves the kept one alone.
    CaptureSettings s;
    ApplyDefaults(s);
    Save(s);
    EXPECT_EQ(Slurp(path_), EnvFile({"\"\"", "\"\"", "\"0\"", "\"1\"", "\"0\"", "\"0\"", "\"0\"", "\"75\"", "\"0\""}));
    EXPECT_EQ(Slurp(path_ + ".bad"), broken);
}

TEST_F(SettingsFile, AFailedReplaceLeavesTheOldFileWhole) {
    CaptureSettings s;
    ApplyDefaults(s);
    s.Name = "old";
    Save(s);
    const std::string old = Slurp(path_);
    // The temporary file cannot be made: a folder stands in its place.
    ASSERT_EQ(mkdir((path_ + ".new").c_str(), 0700), 0);
    s.Name = "new";
    std::string message;
    try {
        Save(s);
    } catch (const Error& e) {
        message = e.what();
    }
    EXPECT_EQ(message, messages::CannotSetRegistryValue(setting::Folder.name));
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
    bool raised = false;
    try {
        Save(s);
    } catch (const Error&) {
        raised = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_TRUE(raised);
    EXPECT_EQ(Slurp(path_), old);
    EXPECT_FALSE(Exists(path_ + ".new"));
}

}  // namespace
}  // namespace vtrl::test

// The folder an empty Folder setting stands for: the desktop's pictures
// folder (XDG_PICTURES_DIR in user-dirs.dirs, else ~/Pictures) where it is a
// folder, else the home folder. The answer is kept for the process, so each
// case runs in a process of its own with a HOME and XDG_CONFIG_HOME of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "linux/posix/posix_files.h"
#include "tests/linux/x11_support.h"

namespace vtrl::test {
namespace {

constexpr char kAnswerVariable[] = "VTRL_TEST_PICTURES_ANSWER";

// The child: writes the answer where the parent reads it.
TEST(PicturesFolderChild, Answers) {
    const char* answer = std::getenv(kAnswerVariable);
    if (!answer) GTEST_SKIP() << "runs only when PicturesFolder starts it";
    std::ofstream(answer) << posix::PicturesFolder();
}

struct PicturesCase {
    const char* name;
    // Makes the home folder's contents; the folder expected, under the home folder.
    std::function<void(const std::string& home)> make;
    const char* expected;
};

void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

const PicturesCase kCases[] = {
    {"TheConfiguredFolder",
     [](const std::string& home) {
         Write(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
         std::filesystem::create_directories(home + "/Bilder");
     },
     "/Bilder"},
    {"AConfiguredFolderThatIsMissingGivesTheHome",
     [](const std::string& home) { Write(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"); }, ""},
    {"UnconfiguredThePicturesFolder", [](const std::string& home) { std::filesystem::create_directories(home + "/Pictures"); },
     "/Pictures"},
    {"NothingGivesTheHome", [](const std::string&) {}, ""},
};

void PrintTo(const PicturesCase& c, std::ostream* out) { *out << c.name; }

class PicturesFolder : public testing::TestWithParam<PicturesCase> {};

TEST_P(PicturesFolder, IsTheDesktopsElseTheHome) {
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    char pattern[] = "/tmp/vtrl-pictures.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern, home = folder + "/home", answer = folder + "/answer";
    std::filesystem::create_directories(home);
    GetParam().make(home);
    const int status = RunCommand("HOME=" + home + " XDG_CONFIG_HOME=" + home + "/.config " + kAnswerVariable + "=" + answer + " " +
                                  self + " --gtest_filter=PicturesFolderChild.* >/dev/null 2>&1");
    std::ifstream in(answer);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(got, home + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Desktops, PicturesFolder, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PicturesCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vtrl::test

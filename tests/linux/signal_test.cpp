// The signals that end the program (the session's SIGTERM, the terminal's
// SIGHUP, Ctrl+C's SIGINT) run the close query, which saves the settings, and
// end the main loop. Each runs in a process of its own, this test program
// started again for one child test: the loop cannot run again after it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "shell/main_loop.h"
#include "tests/linux/x11_support.h"

namespace vtrl::test {
namespace {

constexpr char kSignalVariable[] = "VTRL_TEST_SIGNAL";
constexpr char kMarkVariable[] = "VTRL_TEST_SIGNAL_MARK";

// The child: the program's loop with a close query that leaves a mark; the
// signal is raised before the loop starts and handled by it.
TEST(EndingSignalChild, RunsTheCloseQueryAndEndsTheLoop) {
    const char* number = std::getenv(kSignalVariable);
    const char* mark = std::getenv(kMarkVariable);
    if (!number || !mark) GTEST_SKIP() << "runs only when EndingSignal starts it";
    App().SetCloseQuery([mark] {
        std::ofstream(mark) << "saved";
        return true;
    });
    ASSERT_EQ(kill(getpid(), std::atoi(number)), 0);
    RunMainLoop(App());
    EXPECT_TRUE(App().Terminated());
}

struct EndingSignalCase {
    const char* name;
    int number;
};

void PrintTo(const EndingSignalCase& c, std::ostream* out) { *out << c.name; }

class EndingSignal : public testing::TestWithParam<EndingSignalCase> {};

TEST_P(EndingSignal, SavesAndEnds) {
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    char pattern[] = "/tmp/vtrl-signal.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern, mark = folder + "/mark";
    // A child that ignored the signal would wait for ever; timeout ends it then.
    const int status = RunCommand(std::string(kSignalVariable) + "=" + std::to_string(GetParam().number) + " " + kMarkVariable + "=" +
                                  mark + " timeout 60 " + self + " --gtest_filter=EndingSignalChild.* >" + folder + "/log 2>&1");
    std::ifstream in(mark);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream logFile(folder + "/log");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder);
    EXPECT_EQ(status, 0) << GetParam().name << " did not end the loop cleanly:\n" << log;
    EXPECT_EQ(saved, "saved") << GetParam().name << " did not run the close query";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(EndingSignalCase{"SIGTERM", SIGTERM}, EndingSignalCase{"SIGHUP", SIGHUP},
                                         EndingSignalCase{"SIGINT", SIGINT}),
                         [](const testing::TestParamInfo<EndingSignalCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vtrl::test

// The start of a command, spawn to exit, for the real vtrl beside an empty C
// program in interleaved pairs: --version, --capture with no instance, and
// --capture to a running instance (suspended, so the answer alone; then a real
// capture to the closed file). Medians and the median of the pairs' differences.
// Usage, on a private display and runtime folder:
//   tests/linux/with-x11-env.sh vtrl_client_bench PATH/TO/vtrl [rounds, 41]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Its output would only cost the terminal's time.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Spawn to exit in ms; a status other than the one expected ends the run.
double Time(const std::vector<std::string>& args, int expected) {
    const Clock::time_point start = Clock::now();
    const int status = Wait(Spawn(args));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (status != expected) {
        std::fprintf(stderr, "%s %s: exit %d, expected %d\n", args[0].c_str(), args.size() > 1 ? args[1].c_str() : "", status,
                     expected);
        std::exit(1);
    }
    return ms;
}

void Case(const char* name, const std::string& vtrl, const char* option, int expected, int rounds) {
    const std::vector<std::string> program{vtrl, option};
    const std::vector<std::string> empty{VTRL_EMPTY_PROGRAM};
    // Warm: the files in the page cache, the first capture's allocations made.
    for (int i = 0; i < 3; ++i) {
        Time(program, expected);
        Time(empty, 0);
    }
    std::vector<double> times, floors, differences;
    for (int i = 0; i < rounds; ++i) {
        // Each goes first in every other round.
        double t, f;
        if (i % 2 == 0) {
            f = Time(empty, 0);
            t = Time(program, expected);
        } else {
            t = Time(program, expected);
            f = Time(empty, 0);
        }
        times.push_back(t);
        floors.push_back(f);
        differences.push_back(t - f);
    }
    std::printf("%-34s %8.2f %8.2f %8.2f\n", name, Median(times), Median(floors), Median(differences));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::getenv("DISPLAY") || !std::getenv("XDG_RUNTIME_DIR")) {
        std::fprintf(stderr, "usage: with-x11-env.sh %s PATH/TO/vtrl [rounds]\n", argv[0]);
        return 2;
    }
    const std::string vtrl = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 41;
    std::printf("%d interleaved rounds, medians in ms\n", rounds);
    std::printf("%-34s %8s %8s %8s\n", "", "vtrl", "empty", "paired");
    Case("--version", vtrl, "--version", 0, rounds);
    Case("--capture, no instance", vtrl, "--capture", 1, rounds);

    const pid_t instance = Spawn({vtrl});
    // Ready once it takes a command: --suspend, which the next case needs anyway.
    const Clock::time_point bound = Clock::now() + std::chrono::seconds(30);
    while (Wait(Spawn({vtrl, "--suspend"})) != 0) {
        if (Clock::now() > bound || waitpid(instance, nullptr, WNOHANG) != 0) {
            std::fprintf(stderr, "the instance did not start\n");
            kill(instance, SIGTERM);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Case("--capture, instance suspended", vtrl, "--capture", 0, rounds);
    Time({vtrl, "--suspend"}, 0);
    Case("--capture, instance captures", vtrl, "--capture", 0, rounds);
    Time({vtrl, "--quit"}, 0);
    return Wait(instance) == 0 ? 0 : 1;
}

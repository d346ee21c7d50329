// Key press to closed file for the real vtrl on a private Xvfb showing a busy
// picture, beside the in-process floor (a shared-memory copy of the root, the
// program's own encoder, one write) in the same run; and the program's memory.
// Usage: vtrl_capture_bench PATH/TO/vtrl [rounds]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/bmp_format.h"
#include "core/image.h"
#include "core/jpeg_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long StatusKb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

struct Xvfb {
    pid_t pid = 0;
    std::string display;
    Xvfb(int w, int h) {
        int fds[2];
        if (pipe(fds) != 0) std::exit(1);
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n <= 0) std::exit(1);
        display = ":" + std::to_string(std::atoi(buf));
    }
    ~Xvfb() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// A photo-like busy picture: gradients with noise, different in every pixel.
void ShowBusyPicture(xcb_connection_t* c, xcb_screen_t* s) {
    const int w = s->width_in_pixels, h = s->height_in_pixels;
    const xcb_window_t win = xcb_generate_id(c);
    const std::uint32_t values[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, 0, 0, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    const xcb_pixmap_t pix = xcb_generate_id(c);
    xcb_create_pixmap(c, s->root_depth, pix, win, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pix, 0, nullptr);
    std::mt19937 noise(7);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(w) * 16);
    for (int top = 0; top < h; top += 16) {
        const int n = std::min(16, h - top);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < w; ++x) {
                const int yy = top + y, k = static_cast<int>(noise() & 31);
                row[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint32_t>(((x * 255 / w + k) & 255) << 16 |
                                                                                      ((yy * 255 / h + k) & 255) << 8 |
                                                                                      (((x + yy) * 127 / (w + h) + 2 * k) & 255));
            }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pix, gc, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(n), 0,
                      static_cast<std::int16_t>(top), 0, s->root_depth, static_cast<std::uint32_t>(w * n * 4),
                      reinterpret_cast<const std::uint8_t*>(row.data()));
    }
    const std::uint32_t bg[] = {pix};
    xcb_change_window_attributes(c, win, XCB_CW_BACK_PIXMAP, bg);
    xcb_map_window(c, win);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The floor: one shared-memory copy of the root, the program's encoder, one write.
struct Floor {
    double ms;
    std::size_t bytes;
};
Floor FloorRound(xcb_connection_t* c, xcb_screen_t* s, xcb_shm_seg_t seg, const std::uint8_t* shm, bool jpeg, const std::string& path) {
    const int w = s->width_in_pixels, h = s->height_in_pixels;
    const auto t0 = Clock::now();
    std::free(xcb_shm_get_image_reply(c, xcb_shm_get_image(c, s->root, 0, 0, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                                                           ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                                      nullptr));
    vtrl::Image image(24);
    image.SetWidth(w);
    image.SetHeight(h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = shm + static_cast<std::size_t>(y) * w * 4;
        std::uint8_t* out = image.Row(y);
        for (int x = 0; x < w; ++x, in += 4, out += 3) std::memcpy(out, in, 3);
    }
    std::vector<std::uint8_t> bytes = jpeg ? vtrl::EncodeJpeg(image, 75) : vtrl::BmpHeaders(image);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::size_t total = bytes.size();
    if (write(fd, bytes.data(), bytes.size()) < 0) std::exit(1);
    if (!jpeg) {
        if (write(fd, image.Bits(), image.BitsSize()) < 0) std::exit(1);
        total += image.BitsSize();
    }
    close(fd);
    return {Ms(Clock::now() - t0), total};
}

struct Row {
    std::string size, format;
    double vtrlMs, floorMs;
    long idleKb, peakKb;
    double budgetKb;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/vtrl [rounds]\n", argv[0]);
        return 2;
    }
    const std::string vtrl = argv[1];
    const int rounds = argc > 2 ? std::max(15, std::atoi(argv[2])) : 15;
    char tmpl[] = "/tmp/vtrl-bench.XXXXXX";
    const std::string work = mkdtemp(tmpl);
    std::vector<Row> table;

    for (const auto& [w, h] : {std::pair{1366, 768}, {1920, 1080}}) {
        Xvfb server(w, h);
        setenv("DISPLAY", server.display.c_str(), 1);
        xcb_connection_t* c = xcb_connect(server.display.c_str(), nullptr);
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        ShowBusyPicture(c, s);
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_Print);
        const xcb_keycode_t kPrintKeycode = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        const int shmId = shmget(IPC_PRIVATE, static_cast<std::size_t>(w) * h * 4, IPC_CREAT | 0600);
        auto* shm = static_cast<std::uint8_t*>(shmat(shmId, nullptr, 0));
        const xcb_shm_seg_t seg = xcb_generate_id(c);
        xcb_shm_attach(c, seg, static_cast<std::uint32_t>(shmId), 0);
        shmctl(shmId, IPC_RMID, nullptr);

        for (bool jpeg : {true, false}) {
            const std::string home = work + "/home-" + std::to_string(w) + (jpeg ? "j" : "b");
            const std::string shots = home + "/shots";
            std::system(("mkdir -p '" + shots + "' '" + home + "/.config/vistrel' '" + home + "/run'").c_str());
            std::ofstream(home + "/.config/vistrel/vtrl.reg")
                << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\software\\morvane\\vtrl\\Env]\n\"Folder\"=\"" << shots
                << "\"\n\"Name\"=\"b\"\n\"Num\"=\"0\"\n\"Mode\"=\"0\"\n\"Jpeg\"=\"" << (jpeg ? 1 : 0) << "\"\n\"Rate\"=\"75\"\n";
            const pid_t pid = fork();
            if (pid == 0) {
                setenv("HOME", home.c_str(), 1);
                setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
                setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
                setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-bus").c_str(), 1);
                setenv("QT_QPA_PLATFORM", "xcb", 1);
                execl(vtrl.c_str(), vtrl.c_str(), nullptr);
                _exit(127);
            }
            const int in = inotify_init1(IN_CLOEXEC);
            inotify_add_watch(in, shots.c_str(), IN_CLOSE_WRITE);
            const std::string ext = jpeg ? ".jpg" : ".bmp";
            int num = 0;
            // One press, then the closed file it makes; nothing when it does not come in time.
            const auto press = [&](double& ms) {
                const std::string want = "b" + std::to_string(num) + ext;
                const auto t0 = Clock::now();
                xcb_test_fake_input(c, XCB_KEY_PRESS, kPrintKeycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                xcb_test_fake_input(c, XCB_KEY_RELEASE, kPrintKeycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                xcb_flush(c);
                alignas(inotify_event) char buf[4096];
                for (;;) {
                    pollfd p{in, POLLIN, 0};
                    if (poll(&p, 1, 2000) <= 0) return false;
                    const ssize_t n = read(in, buf, sizeof buf);
                    for (ssize_t i = 0; i < n;) {
                        const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                        if (e->len && want == e->name) {
                            ms = Ms(Clock::now() - t0);
                            ++num;
                            return true;
                        }
                        i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                    }
                }
            };
            double ms = 0;
            // Warm-up: presses until the program has its key and has saved once.
            bool ready = false;
            for (int i = 0; i < 30 && !ready; ++i) ready = press(ms);
            if (!ready) {
                std::fprintf(stderr, "vtrl made no file at %dx%d\n", w, h);
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                continue;
            }
            std::vector<double> times;
            for (int i = 0; i < rounds; ++i)
                if (press(ms)) times.push_back(ms);
            const long idle = StatusKb(pid, "VmRSS:");
            std::ofstream(std::string("/proc/") + std::to_string(pid) + "/clear_refs") << "5";
            press(ms);
            const long peak = StatusKb(pid, "VmHWM:");
            std::vector<double> floors;
            std::size_t encoded = 0;
            for (int i = 0; i < rounds; ++i) {
                const Floor f = FloorRound(c, s, seg, shm, jpeg, work + "/floor" + ext);
                floors.push_back(f.ms);
                encoded = f.bytes;
            }
            const double budget = (3.0 * w * h + 4.0 * w * h + static_cast<double>(encoded)) / 1024;
            table.push_back({std::to_string(w) + "x" + std::to_string(h), jpeg ? "JPEG 75" : "BMP", Median(times), Median(floors), idle,
                             peak - idle, budget});
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            close(in);
        }
        xcb_shm_detach(c, seg);
        shmdt(shm);
        xcb_disconnect(c);
    }
    std::printf("%-10s %-8s %6s %12s %12s %7s %10s %14s %12s\n", "screen", "format", "rounds", "vtrl ms", "floor ms", "ratio",
                "idle RSS", "capture peak+", "budget");
    for (const Row& r : table)
        std::printf("%-10s %-8s %6d %12.1f %12.1f %7.2f %7ld KiB %10ld KiB %8.0f KiB\n", r.size.c_str(), r.format.c_str(), rounds,
                    r.vtrlMs, r.floorMs, r.vtrlMs / r.floorMs, r.idleKb, r.peakKb, r.budgetKb);
    std::system(("rm -rf '" + work + "'").c_str());
    return 0;
}

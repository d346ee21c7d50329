// Key press to closed file for the real vtrl on a private Xvfb showing a busy
// picture, beside the in-process floor (a shared-memory copy of the root, the
// program's own encoder, one write) in the same run; and the program's memory.
// Usage: vtrl_capture_bench PATH/TO/vtrl [rounds]
//
// Memory: the resident size (VmRSS) once the program has settled after its
// start, before any capture, is "idle"; then the high-water mark (VmHWM) is
// reset through /proc/PID/clear_refs and a few captures run; their peak is
// VmHWM minus idle, against the allowance of one 24-bit copy of the screen,
// the shared-memory segment and the encoded bytes (for BMP only the headers:
// the file's pixels are the 24-bit copy itself), each part in whole pages as
// resident memory counts it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

// Sets the process's VmHWM back to its present VmRSS; false when the kernel refused.
bool ResetPeak(pid_t pid) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/clear_refs").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, "5", 1) == 1;
    close(fd);
    return ok;
}

// Whether the kernel here resets the mark at all: 32 MiB touched and given
// back raise this process's VmHWM above its VmRSS; the reset must bring it down.
bool PeakResetWorks() {
    constexpr std::size_t kSize = 32u << 20;
    void* block = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;
    std::memset(block, 1, kSize);
    munmap(block, kSize);
    const pid_t self = getpid();
    const long before = StatusKb(self, "VmHWM:");
    const bool reset = ResetPeak(self);
    const long after = StatusKb(self, "VmHWM:");
    const long rss = StatusKb(self, "VmRSS:");
    std::fprintf(stderr, "VmHWM reset check on the bench itself: %ld KiB -> %ld KiB (VmRSS %ld KiB)\n", before, after, rss);
    return reset && before - after >= static_cast<long>(kSize / 1024 / 2) && after <= rss + 64;
}

bool Alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The picture size a saved file declares (BMP header or JPEG frame header); 0x0 when unreadable.
std::pair<int, int> PictureSize(const std::string& path) {
    const std::string b = Slurp(path);
    const auto u8 = [&](std::size_t i) { return i < b.size() ? static_cast<unsigned>(static_cast<unsigned char>(b[i])) : 0u; };
    if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
        const auto le32 = [&](std::size_t i) { return static_cast<std::int32_t>(u8(i) | u8(i + 1) << 8 | u8(i + 2) << 16 | u8(i + 3) << 24); };
        return {le32(18), std::abs(le32(22))};
    }
    for (std::size_t i = 2; i + 9 < b.size();) {
        if (u8(i) != 0xFF) break;
        const unsigned marker = u8(i + 1);
        if (marker >= 0xC0 && marker <= 0xC3) return {static_cast<int>(u8(i + 7) << 8 | u8(i + 8)), static_cast<int>(u8(i + 5) << 8 | u8(i + 6))};
        i += 2 + (u8(i + 2) << 8 | u8(i + 3));
    }
    return {0, 0};
}

// Whether a window with this WM_WINDOW_ROLE is mapped and viewable on the screen.
bool RoleShown(xcb_connection_t* c, xcb_window_t root, const std::string& role) {
    static constexpr char kName[] = "WM_WINDOW_ROLE";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
    if (!atom) return false;
    const xcb_atom_t roleAtom = atom->atom;
    std::free(atom);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return false;
    bool shown = false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
        xcb_get_property_reply_t* p =
            xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], roleAtom, XCB_ATOM_STRING, 0, 64), nullptr);
        if (!p) continue;
        const std::string value(static_cast<const char*>(xcb_get_property_value(p)), static_cast<std::size_t>(xcb_get_property_value_length(p)));
        std::free(p);
        if (value != role) continue;
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        if (a) shown = a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
    }
    std::free(tree);
    return shown;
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
        // The server writes the number and the newline separately, and ends
        // when the second write finds the pipe closed: read up to the newline.
        std::string got;
        char ch = 0;
        while (got.size() < 16) {
            const ssize_t n = read(fds[0], &ch, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || ch == '\n') break;
            got += ch;
        }
        close(fds[0]);
        if (ch != '\n' || got.empty()) {
            std::fprintf(stderr, "Xvfb %dx%d did not start\n", w, h);
            std::exit(1);
        }
        display = ":" + got;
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

// The floor: one shared-memory copy of the root, the program's encoder, one write to a new file.
struct Floor {
    double ms;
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
    if (write(fd, bytes.data(), bytes.size()) < 0) std::exit(1);
    if (!jpeg && write(fd, image.Bits(), image.BitsSize()) < 0) std::exit(1);
    close(fd);
    return {Ms(Clock::now() - t0)};
}

struct Row {
    std::string size, format;
    int made;           // timed rounds that gave their file
    double vtrlMs, floorMs;
    long idleKb, peakKb;  // peakKb < 0: not measured
    double allowanceKb;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/vtrl [rounds]\n", argv[0]);
        return 2;
    }
    const std::string vtrl = argv[1];
    const int rounds = argc > 2 ? std::max(15, std::atoi(argv[2])) : 15;
    constexpr int kPeakCaptures = 3;
    char tmpl[] = "/tmp/vtrl-bench.XXXXXX";
    const std::string work = mkdtemp(tmpl);
    std::vector<Row> table;
    bool failed = false;
    const bool resetWorks = PeakResetWorks();
    if (!resetWorks) std::fprintf(stderr, "VmHWM cannot be reset here: no capture peak\n");

    for (const auto& [w, h] : {std::pair{1366, 768}, {1920, 1080}}) {
        Xvfb server(w, h);
        setenv("DISPLAY", server.display.c_str(), 1);
        xcb_connection_t* c = xcb_connect(server.display.c_str(), nullptr);
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "cannot connect to Xvfb %s (%dx%d)\n", server.display.c_str(), w, h);
            return 1;
        }
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (s->width_in_pixels != w || s->height_in_pixels != h) {
            std::fprintf(stderr, "Xvfb %s is %dx%d, not %dx%d\n", server.display.c_str(), s->width_in_pixels, s->height_in_pixels, w, h);
            return 1;
        }
        ShowBusyPicture(c, s);
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_Print);
        const xcb_keycode_t kPrintKeycode = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        if (!kPrintKeycode) {
            std::fprintf(stderr, "no keycode for Print on %s\n", server.display.c_str());
            return 1;
        }
        const std::size_t shmSize = static_cast<std::size_t>(w) * h * 4;
        const int shmId = shmget(IPC_PRIVATE, shmSize, IPC_CREAT | 0600);
        auto* shm = static_cast<std::uint8_t*>(shmat(shmId, nullptr, 0));
        const xcb_shm_seg_t seg = xcb_generate_id(c);
        xcb_generic_error_t* shmError = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(shmId), 0));
        shmctl(shmId, IPC_RMID, nullptr);
        if (shmError) {
            std::fprintf(stderr, "Xvfb %s refused the shared memory\n", server.display.c_str());
            return 1;
        }

        for (bool jpeg : {true, false}) {
            const std::string tag = std::to_string(w) + "x" + std::to_string(h) + (jpeg ? " JPEG" : " BMP");
            const std::string home = work + "/home-" + std::to_string(w) + (jpeg ? "j" : "b");
            const std::string shots = home + "/shots";
            const std::string log = home + "/vtrl.log";
            std::system(("mkdir -p '" + shots + "' '" + home + "/.config/vistrel' '" + home + "/run'").c_str());
            chmod((home + "/run").c_str(), 0700);
            // Folder set explicitly: an empty one would mean the desktop's pictures folder, else $HOME.
            std::ofstream(home + "/.config/vistrel/vtrl.reg")
                << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\software\\morvane\\vtrl\\Env]\n\"Folder\"=\"" << shots
                << "\"\n\"Name\"=\"b\"\n\"Num\"=\"0\"\n\"Mode\"=\"0\"\n\"Client\"=\"0\"\n\"Print\"=\"0\"\n\"Jpeg\"=\"" << (jpeg ? 1 : 0)
                << "\"\n\"Rate\"=\"75\"\n\"HotKey\"=\"0\"\n";
            const pid_t pid = fork();
            if (pid == 0) {
                setenv("HOME", home.c_str(), 1);
                setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
                setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
                setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-bus").c_str(), 1);
                setenv("QT_QPA_PLATFORM", "xcb", 1);
                // The program's own messages go to a file of the run's folder.
                const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (out >= 0) {
                    dup2(out, 1);
                    dup2(out, 2);
                }
                execl(vtrl.c_str(), vtrl.c_str(), nullptr);
                _exit(127);
            }
            bool exited = false;
            const auto giveUp = [&](const char* why) {
                std::fprintf(stderr, "%s: %s\n", tag.c_str(), why);
                if (!exited && Alive(pid)) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
                std::fprintf(stderr, "--- vtrl's output (%s) ---\n%s--- end ---\n", log.c_str(), Slurp(log).c_str());
                failed = true;
            };

            // Started: the about panel shows and then goes; the key is grabbed before it shows.
            const auto waitFor = [&](bool shown, double seconds) {
                for (const auto end = Clock::now() + std::chrono::duration<double>(seconds); Clock::now() < end;) {
                    if (!Alive(pid)) {
                        exited = true;
                        return false;
                    }
                    // The panel's role, kAboutPanelRole of linux/qt/qt_shell.h.
                    if (RoleShown(c, s->root, "vistrel-about") == shown) return true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                return false;
            };
            if (!waitFor(true, 20)) {
                giveUp(exited ? "vtrl ended before its panel showed" : "vtrl's panel never showed");
                continue;
            }
            if (!waitFor(false, 10)) {
                giveUp(exited ? "vtrl ended while its panel showed" : "vtrl's panel did not go");
                continue;
            }
            // Settled: what follows the panel's hiding is done.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));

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

            // Idle, before the first capture; then the high-water mark from there.
            const long idle = StatusKb(pid, "VmRSS:");
            const long idleAnon = StatusKb(pid, "RssAnon:"), idleFile = StatusKb(pid, "RssFile:"), idleShmem = StatusKb(pid, "RssShmem:");
            const long hwmBefore = StatusKb(pid, "VmHWM:");
            const bool reset = ResetPeak(pid);
            const long hwmAfter = StatusKb(pid, "VmHWM:");
            const long rssAfter = StatusKb(pid, "VmRSS:");
            std::fprintf(stderr, "%s: idle VmRSS %ld KiB; VmHWM %ld KiB, after the reset %ld KiB (VmRSS %ld KiB)%s\n", tag.c_str(), idle,
                         hwmBefore, hwmAfter, rssAfter, reset ? "" : "; clear_refs refused");
            // The reset counts when the kernel honours it and it took the mark to the present size.
            const bool peakUsable = resetWorks && reset && hwmAfter >= 0 && hwmAfter <= rssAfter + 64;
            double ms = 0;
            // Warm-up: the first press normally makes the first file; retried while none comes.
            bool ready = false;
            for (int i = 0; i < 10 && !ready && Alive(pid); ++i) ready = press(ms);
            if (!ready) {
                exited = !Alive(pid);
                giveUp(exited ? "vtrl ended without a file" : "vtrl made no file");
                close(in);
                continue;
            }
            const auto [fw, fh] = PictureSize(shots + "/b0" + ext);
            if (fw != w || fh != h) {
                std::fprintf(stderr, "%s: the saved picture is %dx%d\n", tag.c_str(), fw, fh);
                failed = true;
            }
            for (int i = 1; i < kPeakCaptures; ++i) press(ms);
            const long peak = StatusKb(pid, "VmHWM:");
            std::fprintf(stderr, "%s: VmHWM over %d captures %ld KiB, VmRSS now %ld KiB (above idle: anon %+ld, file %+ld, shmem %+ld KiB)\n",
                         tag.c_str(), kPeakCaptures, peak, StatusKb(pid, "VmRSS:"), StatusKb(pid, "RssAnon:") - idleAnon,
                         StatusKb(pid, "RssFile:") - idleFile, StatusKb(pid, "RssShmem:") - idleShmem);

            // The program's rounds and the floor's in turns, so that both meet the same load of the machine.
            std::vector<double> times, floors;
            // The floor's own warm-up, as the program had its captures above.
            FloorRound(c, s, seg, shm, jpeg, home + "/floor-warm" + ext);
            for (int i = 0; i < rounds; ++i) {
                if (press(ms)) times.push_back(ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // A new file each round, as the program makes one.
                floors.push_back(FloorRound(c, s, seg, shm, jpeg, home + "/floor" + std::to_string(i) + ext).ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (static_cast<int>(times.size()) < rounds) {
                std::fprintf(stderr, "%s: %d of %d rounds gave no file\n", tag.c_str(), rounds - static_cast<int>(times.size()), rounds);
                failed = true;
            }
            const std::size_t encoded = jpeg ? Slurp(shots + "/b0" + ext).size() : 0;

            vtrl::Image screen24(24);
            screen24.SetWidth(w);
            screen24.SetHeight(h);
            const std::size_t encodedBytes = jpeg ? encoded : vtrl::BmpHeaders(screen24).size();
            const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
            const auto pages = [page](std::size_t bytes) { return (bytes + page - 1) / page * page; };
            const double allowance = static_cast<double>(pages(screen24.BitsSize()) + pages(shmSize) + pages(encodedBytes)) / 1024;
            const auto spread = [](std::vector<double> v) {
                std::sort(v.begin(), v.end());
                char text[64] = "none";
                if (!v.empty()) std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f", v.front(), v[v.size() / 2], v.back());
                return std::string(text);
            };
            std::fprintf(stderr, "%s: ms min / median / max: vtrl %s, floor %s; encoded %zu bytes\n", tag.c_str(), spread(times).c_str(),
                         spread(floors).c_str(), encodedBytes);
            table.push_back({std::to_string(w) + "x" + std::to_string(h), jpeg ? "JPEG 75" : "BMP", static_cast<int>(times.size()),
                             Median(times), Median(floors), idle, peakUsable && peak >= 0 ? peak - idle : -1, allowance});
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            close(in);
            if (!Slurp(log).empty()) std::fprintf(stderr, "--- vtrl's output (%s) ---\n%s--- end ---\n", tag.c_str(), Slurp(log).c_str());
        }
        xcb_shm_detach(c, seg);
        shmdt(shm);
        xcb_disconnect(c);
    }
    std::printf("%-10s %-8s %6s %9s %9s %6s %12s %14s %12s %6s\n", "screen", "format", "rounds", "vtrl ms", "floor ms", "ratio",
                "idle RSS", "capture peak+", "allowance", "peak");
    for (const Row& r : table) {
        char peak[32] = "n/a";
        if (r.peakKb >= 0) std::snprintf(peak, sizeof peak, "%ld KiB", r.peakKb);
        std::printf("%-10s %-8s %6d %9.1f %9.1f %6.2f %8ld KiB %14s %8.0f KiB %6s\n", r.size.c_str(), r.format.c_str(), r.made, r.vtrlMs,
                    r.floorMs, r.vtrlMs / r.floorMs, r.idleKb, peak, r.allowanceKb,
                    r.peakKb < 0 ? "?" : r.peakKb <= r.allowanceKb ? "ok" : "over");
    }
    std::system(("rm -rf '" + work + "'").c_str());
    return failed || table.size() != 4 ? 1 : 0;
}

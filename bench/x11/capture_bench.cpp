// Key press to closed file for the real vtrl on a private Xvfb showing a busy
// picture, beside two floors of its kind in the same run: in process (a
// resident shared-memory copy of the root and the program's encoder reading
// it in place, one write), and with the key's trip (a resident client of its
// own that grabs Print and does the same at each press); and the program's
// memory, after its start and after a soak of captures at 1920x1080.
// Usage: vtrl_capture_bench PATH/TO/vtrl [rounds] [soak captures, 1000]
//
// Memory: the resident size (VmRSS) once the program has settled after its
// start, before any capture, is "idle"; then the high-water mark (VmHWM) is
// reset through /proc/PID/clear_refs and a few captures run; their peak is
// VmHWM minus idle, against the allowance of one 24-bit copy of the screen,
// the shared-memory segment and the encoded bytes, each part in whole pages
// as resident memory counts it. After the start and after the soak, the
// resident kilobytes by mapping (/proc/PID/smaps) say where the memory lies.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/capture.h"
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

// The floor of its kind, resident: one shared-memory copy of the root, then
// for JPEG the program's encoder reading the segment's blue-green-red-spare
// rows where they lie (float DCT, as the program), for BMP the rows turned
// into 24 bits in a buffer kept from round to round; one new file.
class Floor {
public:
    Floor(xcb_connection_t* c, xcb_screen_t* s, xcb_shm_seg_t seg, const std::uint8_t* shm)
        : c_(c), s_(s), seg_(seg), shm_(shm), w_(s->width_in_pixels), h_(s->height_in_pixels),
          stride24_(vtrl::Image::StrideFor(w_, 24)), rows24_(stride24_ * static_cast<std::size_t>(h_)),
          headers_(vtrl::BmpHeaders(w_, h_, 24, {})) {}
    // One round; its time in ms.
    double Round(bool jpeg, const std::string& path) {
        const auto t0 = Clock::now();
        std::free(xcb_shm_get_image_reply(c_, xcb_shm_get_image(c_, s_->root, 0, 0, static_cast<std::uint16_t>(w_), static_cast<std::uint16_t>(h_),
                                                                ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
                                          nullptr));
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0;
        if (jpeg) {
            vtrl::ImageView view;
            view.top = shm_;
            view.step = static_cast<std::ptrdiff_t>(w_) * 4;
            view.width = w_;
            view.height = h_;
            view.bitsPerPixel = 32;
            const vtrl::EncodedJpeg encoded = vtrl::EncodeJpegPieces(view, 75);
            for (const auto& piece : encoded.pieces) ok = ok && write(fd, piece.bytes.get(), piece.used) == static_cast<ssize_t>(piece.used);
        } else {
            for (int y = 0; y < h_; ++y) {
                const std::uint8_t* in = shm_ + static_cast<std::size_t>(y) * w_ * 4;
                std::uint8_t* out = rows24_.data() + static_cast<std::size_t>(h_ - 1 - y) * stride24_;
                for (int x = 0; x < w_; ++x, in += 4, out += 3) std::memcpy(out, in, 3);
            }
            ok = ok && write(fd, headers_.data(), headers_.size()) == static_cast<ssize_t>(headers_.size());
            ok = ok && write(fd, rows24_.data(), rows24_.size()) == static_cast<ssize_t>(rows24_.size());
        }
        if (fd >= 0) close(fd);
        if (!ok) {
            std::fprintf(stderr, "the floor could not write %s\n", path.c_str());
            std::exit(1);
        }
        return Ms(Clock::now() - t0);
    }

private:
    xcb_connection_t* c_;
    xcb_screen_t* s_;
    xcb_shm_seg_t seg_;
    const std::uint8_t* shm_;
    int w_, h_;
    std::size_t stride24_;
    std::vector<std::uint8_t> rows24_;
    std::vector<std::uint8_t> headers_;
};

// A shared-memory segment attached on both sides; removed once attached, so
// that it goes with the process.
struct Segment {
    xcb_shm_seg_t seg = 0;
    std::uint8_t* data = nullptr;
    bool Attach(xcb_connection_t* c, std::size_t size) {
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return false;
        data = static_cast<std::uint8_t*>(shmat(id, nullptr, 0));
        seg = xcb_generate_id(c);
        xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 0));
        shmctl(id, IPC_RMID, nullptr);
        const bool attached = !error && data != reinterpret_cast<std::uint8_t*>(-1);
        std::free(error);
        return attached;
    }
};

// The floor that includes the key's trip: a resident client of its own that
// grabs Print on the root, as the program does, and at each press makes the
// floor's round into FOLDER/kN.EXT. Runs in a child until killed.
[[noreturn]] void KeyFloorClient(const std::string& display, xcb_keycode_t key, bool jpeg, const std::string& folder) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) _exit(3);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    Segment segment;
    if (!segment.Attach(c, static_cast<std::size_t>(s->width_in_pixels) * s->height_in_pixels * 4)) _exit(4);
    Floor floor(c, s, segment.seg, segment.data);
    xcb_generic_error_t* grabError =
        xcb_request_check(c, xcb_grab_key_checked(c, 1, s->root, XCB_MOD_MASK_ANY, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (grabError) _exit(5);
    // Ready: the folder's marker tells the bench that the key is grabbed.
    std::ofstream(folder + "/ready");
    int num = 0;
    const std::string ext = jpeg ? ".jpg" : ".bmp";
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool press = (event->response_type & 0x7f) == XCB_KEY_PRESS;
        std::free(event);
        if (press) floor.Round(jpeg, folder + "/k" + std::to_string(num++) + ext);
    }
    _exit(0);
}

// Resident memory of a process by mapping: the mappings' names (a file, the
// heap, a SysV segment) with their resident kilobytes, largest first.
std::vector<std::pair<std::string, long>> ResidentByMapping(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::vector<std::pair<std::string, long>> sums;
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // A mapping's first line: "start-end perms offset dev inode [name]".
        const std::string range = line.substr(0, line.find(' '));
        if (range.find('-') != std::string::npos && range.find_first_not_of("0123456789abcdef-") == std::string::npos) {
            std::istringstream fields(line);
            std::string skip;
            for (int i = 0; i < 5; ++i) fields >> skip;
            std::getline(fields >> std::ws, name);
            if (name.empty()) name = "[anonymous]";
            continue;
        }
        if (line.rfind("Rss:", 0) == 0) {
            const long kb = std::atol(line.c_str() + 4);
            auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& p) { return p.first == name; });
            if (it == sums.end()) sums.emplace_back(name, kb);
            else it->second += kb;
        }
    }
    std::sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sums;
}

// Whether the process maps a System V shared-memory segment (the program's screen copy).
bool MapsSharedSegment(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/SYSV") != std::string::npos) return true;
    return false;
}

void PrintMemory(const char* tag, const char* when, pid_t pid) {
    std::fprintf(stderr, "%s, %s: VmRSS %ld KiB (anon %ld, file %ld, shmem %ld)\n", tag, when, StatusKb(pid, "VmRSS:"),
                 StatusKb(pid, "RssAnon:"), StatusKb(pid, "RssFile:"), StatusKb(pid, "RssShmem:"));
    const auto sums = ResidentByMapping(pid);
    for (std::size_t i = 0; i < sums.size() && i < 14; ++i) std::fprintf(stderr, "    %7ld KiB  %s\n", sums[i].second, sums[i].first.c_str());
}

// Presses the key and waits for the closed file FOLDER/PREFIXn.EXT it makes.
struct Presser {
    xcb_connection_t* c;
    xcb_keycode_t key;
    std::string folder, prefix, ext;
    int inotify = -1;
    int num = 0;
    Presser(xcb_connection_t* connection, xcb_keycode_t keycode, std::string dir, std::string name, std::string extension)
        : c(connection), key(keycode), folder(std::move(dir)), prefix(std::move(name)), ext(std::move(extension)) {
        inotify = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(inotify, folder.c_str(), IN_CLOSE_WRITE);
    }
    ~Presser() { close(inotify); }
    std::string Name(int n) const { return prefix + std::to_string(n) + ext; }
    // One press; false when its file does not come in time. With `remove`, the file goes once closed.
    bool Press(double& ms, bool remove = false) {
        const std::string want = Name(num);
        const auto t0 = Clock::now();
        xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
        alignas(inotify_event) char buf[4096];
        for (;;) {
            pollfd p{inotify, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) return false;
            const ssize_t n = read(inotify, buf, sizeof buf);
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                if (e->len && want == e->name) {
                    ms = Ms(Clock::now() - t0);
                    ++num;
                    if (remove) unlink((folder + "/" + want).c_str());
                    return true;
                }
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
};

// The resident size of a bare Qt Widgets program, settled after its window
// was shown and hidden, in the same environment as the program's; < 0 when
// it did not run.
long QtFloorKb(const std::string& work) {
    const std::string home = work + "/home-qt-floor", marker = home + "/hidden";
    std::system(("mkdir -p '" + home + "/run'").c_str());
    chmod((home + "/run").c_str(), 0700);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-bus").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execl(VTRL_QT_FLOOR, VTRL_QT_FLOOR, marker.c_str(), nullptr);
        _exit(127);
    }
    long kb = -1;
    for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end && Alive(pid);) {
        if (access(marker.c_str(), F_OK) == 0) {
            // Settled: what follows the window's hiding is done.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            kb = StatusKb(pid, "VmRSS:");
            PrintMemory("Qt floor", "after its window went", pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return kb;
}

struct Row {
    std::string size, format;
    int made;           // timed rounds that gave their file
    double vtrlMs, floorMs, keyFloorMs;
    long idleKb, peakKb;  // peakKb < 0: not measured
    double allowanceKb;
    long soakKb;  // VmRSS after the soak; < 0: none
    long restKb;  // VmRSS once the screen copy's buffer has gone after the soak; < 0: none
    double coldMs;  // the first capture after that; < 0: none
};

std::string Spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char text[64] = "none";
    if (!v.empty()) std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f", v.front(), v[v.size() / 2], v.back());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH/TO/vtrl [rounds] [soak captures]\n", argv[0]);
        return 2;
    }
    const std::string vtrl = argv[1];
    const int rounds = argc > 2 ? std::max(11, std::atoi(argv[2])) : 15;
    const int soak = argc > 3 ? std::max(0, std::atoi(argv[3])) : 1000;
    constexpr int kPeakCaptures = 3;
    char tmpl[] = "/tmp/vtrl-bench.XXXXXX";
    const std::string work = mkdtemp(tmpl);
    std::vector<Row> table;
    bool failed = false;
    const bool resetWorks = PeakResetWorks();
    long qtFloorKb = -1;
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
        Segment segment;
        if (!segment.Attach(c, shmSize)) {
            std::fprintf(stderr, "Xvfb %s refused the shared memory\n", server.display.c_str());
            return 1;
        }
        Floor floor(c, s, segment.seg, segment.data);
        if (w == 1920) qtFloorKb = QtFloorKb(work);

        for (bool jpeg : {true, false}) {
            const std::string tag = std::to_string(w) + "x" + std::to_string(h) + (jpeg ? " JPEG" : " BMP");
            const std::string home = work + "/home-" + std::to_string(w) + (jpeg ? "j" : "b");
            const std::string shots = home + "/shots";
            const std::string keyShots = home + "/key-floor";
            const std::string log = home + "/vtrl.log";
            const std::string ext = jpeg ? ".jpg" : ".bmp";
            std::system(("mkdir -p '" + shots + "' '" + keyShots + "' '" + home + "/.config/vistrel' '" + home + "/run'").c_str());
            chmod((home + "/run").c_str(), 0700);
            // Folder set explicitly: an empty one would mean the desktop's pictures folder, else $HOME.
            std::ofstream(home + "/.config/vistrel/vtrl.reg")
                << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\software\\morvane\\vtrl\\Env]\n\"Folder\"=\"" << shots
                << "\"\n\"Name\"=\"b\"\n\"Num\"=\"0\"\n\"Mode\"=\"0\"\n\"Client\"=\"0\"\n\"Print\"=\"0\"\n\"Jpeg\"=\"" << (jpeg ? 1 : 0)
                << "\"\n\"Rate\"=\"75\"\n\"HotKey\"=\"0\"\n";
            // The floor with the key's trip first, while no program holds the key.
            double ms = 0;
            std::vector<double> keyFloors;
            const pid_t client = fork();
            if (client == 0) KeyFloorClient(server.display, kPrintKeycode, jpeg, keyShots);
            for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end && access((keyShots + "/ready").c_str(), F_OK) != 0;)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            {
                Presser key(c, kPrintKeycode, keyShots, "k", ext);
                if (key.Press(ms)) {  // its warm-up
                    for (int i = 0; i < rounds; ++i) {
                        if (key.Press(ms)) keyFloors.push_back(ms);
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                }
            }
            kill(client, SIGKILL);
            waitpid(client, nullptr, 0);
            if (static_cast<int>(keyFloors.size()) < rounds) {
                std::fprintf(stderr, "%s: the key floor made %d of %d files\n", tag.c_str(), static_cast<int>(keyFloors.size()), rounds);
                failed = true;
            }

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

            Presser program(c, kPrintKeycode, shots, "b", ext);

            // Idle, before the first capture; then the high-water mark from there.
            const long idle = StatusKb(pid, "VmRSS:");
            const long idleAnon = StatusKb(pid, "RssAnon:"), idleFile = StatusKb(pid, "RssFile:"), idleShmem = StatusKb(pid, "RssShmem:");
            const long hwmBefore = StatusKb(pid, "VmHWM:");
            const bool reset = ResetPeak(pid);
            const long hwmAfter = StatusKb(pid, "VmHWM:");
            const long rssAfter = StatusKb(pid, "VmRSS:");
            std::fprintf(stderr, "%s: idle VmRSS %ld KiB; VmHWM %ld KiB, after the reset %ld KiB (VmRSS %ld KiB)%s\n", tag.c_str(), idle,
                         hwmBefore, hwmAfter, rssAfter, reset ? "" : "; clear_refs refused");
            if (w == 1920) PrintMemory(tag.c_str(), "after its start", pid);
            // The reset counts when the kernel honours it and it took the mark to the present size.
            const bool peakUsable = resetWorks && reset && hwmAfter >= 0 && hwmAfter <= rssAfter + 64;
            // Warm-up: the first press normally makes the first file; retried while none comes.
            bool ready = false;
            for (int i = 0; i < 10 && !ready && Alive(pid); ++i) ready = program.Press(ms);
            if (!ready) {
                exited = !Alive(pid);
                giveUp(exited ? "vtrl ended without a file" : "vtrl made no file");
                continue;
            }
            const auto [fw, fh] = PictureSize(shots + "/b0" + ext);
            if (fw != w || fh != h) {
                std::fprintf(stderr, "%s: the saved picture is %dx%d\n", tag.c_str(), fw, fh);
                failed = true;
            }
            for (int i = 1; i < kPeakCaptures; ++i) program.Press(ms);
            const long peak = StatusKb(pid, "VmHWM:");
            std::fprintf(stderr, "%s: VmHWM over %d captures %ld KiB, VmRSS now %ld KiB (above idle: anon %+ld, file %+ld, shmem %+ld KiB)\n",
                         tag.c_str(), kPeakCaptures, peak, StatusKb(pid, "VmRSS:"), StatusKb(pid, "RssAnon:") - idleAnon,
                         StatusKb(pid, "RssFile:") - idleFile, StatusKb(pid, "RssShmem:") - idleShmem);

            // The program's rounds and the floor's in turns, so that both meet the same load of the machine.
            std::vector<double> times, floors;
            // The floor's own warm-up, as the program had its captures above.
            floor.Round(jpeg, home + "/floor-warm" + ext);
            for (int i = 0; i < rounds; ++i) {
                if (program.Press(ms)) times.push_back(ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // A new file each round, as the program makes one.
                floors.push_back(floor.Round(jpeg, home + "/floor" + std::to_string(i) + ext));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (static_cast<int>(times.size()) < rounds) {
                std::fprintf(stderr, "%s: %d of %d rounds gave no file\n", tag.c_str(), rounds - static_cast<int>(times.size()), rounds);
                failed = true;
            }
            const std::size_t encoded = jpeg ? Slurp(shots + "/b0" + ext).size() : 0;

            // The soak: many captures in a row at the larger size, each file
            // removed once closed; then where the resident memory lies.
            long soakKb = -1, restKb = -1;
            double coldMs = -1;
            if (soak > 0 && w == 1920) {
                int made = 0;
                for (int i = 0; i < soak; ++i) made += program.Press(ms, true) ? 1 : 0;
                if (made < soak) {
                    std::fprintf(stderr, "%s: %d of %d soak captures gave no file\n", tag.c_str(), soak - made, soak);
                    failed = true;
                }
                // Settled: what follows the last file's closing is done.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                soakKb = StatusKb(pid, "VmRSS:");
                const std::string when = "after " + std::to_string(soak) + " more captures";
                PrintMemory(tag.c_str(), when.c_str(), pid);

                // At rest: the program lets the screen copy's segment go a while after the last capture.
                const auto deadline = Clock::now() + std::chrono::milliseconds(vtrl::kScreenCopyKeptMilliseconds + 5000);
                while (MapsSharedSegment(pid) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (MapsSharedSegment(pid)) {
                    std::fprintf(stderr, "%s: the screen copy's segment stayed after the captures\n", tag.c_str());
                    failed = true;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    restKb = StatusKb(pid, "VmRSS:");
                    PrintMemory(tag.c_str(), "at rest", pid);
                    // The price of the segment's going: the next capture makes it anew.
                    if (program.Press(ms, true)) coldMs = ms;
                    double warm = -1;
                    if (program.Press(ms, true)) warm = ms;
                    std::fprintf(stderr, "%s: the first capture at rest %.1f ms, the next %.1f ms\n", tag.c_str(), coldMs, warm);
                }
            }

            const std::size_t stride24 = vtrl::Image::StrideFor(w, 24);
            const std::size_t encodedBytes = jpeg ? encoded : vtrl::BmpHeaders(w, h, 24, {}).size();
            const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
            const auto pages = [page](std::size_t bytes) { return (bytes + page - 1) / page * page; };
            const double allowance = static_cast<double>(pages(stride24 * h) + pages(shmSize) + pages(encodedBytes)) / 1024;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            if (!Slurp(log).empty()) std::fprintf(stderr, "--- vtrl's output (%s) ---\n%s--- end ---\n", tag.c_str(), Slurp(log).c_str());

            std::fprintf(stderr, "%s: ms min / median / max: vtrl %s, floor %s, key floor %s; encoded %zu bytes\n", tag.c_str(),
                         Spread(times).c_str(), Spread(floors).c_str(), Spread(keyFloors).c_str(), encodedBytes);
            table.push_back({std::to_string(w) + "x" + std::to_string(h), jpeg ? "JPEG 75" : "BMP", static_cast<int>(times.size()),
                             Median(times), Median(floors), Median(keyFloors), idle, peakUsable && peak >= 0 ? peak - idle : -1, allowance,
                             soakKb, restKb, coldMs});
        }
        xcb_shm_detach(c, segment.seg);
        shmdt(segment.data);
        xcb_disconnect(c);
    }
    std::printf("%-10s %-8s %6s %8s %8s %6s %9s %6s %12s %14s %12s %6s %12s %12s %8s\n", "screen", "format", "rounds", "vtrl ms", "floor ms",
                "ratio", "key floor", "ratio", "idle RSS", "capture peak+", "allowance", "peak", "after soak", "at rest", "rest ms");
    for (const Row& r : table) {
        char peak[32] = "n/a", soaked[32] = "-", rested[32] = "-", cold[32] = "-";
        if (r.peakKb >= 0) std::snprintf(peak, sizeof peak, "%ld KiB", r.peakKb);
        if (r.soakKb >= 0) std::snprintf(soaked, sizeof soaked, "%ld KiB", r.soakKb);
        if (r.restKb >= 0) std::snprintf(rested, sizeof rested, "%ld KiB", r.restKb);
        if (r.coldMs >= 0) std::snprintf(cold, sizeof cold, "%.1f", r.coldMs);
        std::printf("%-10s %-8s %6d %8.1f %8.1f %6.2f %9.1f %6.2f %8ld KiB %14s %8.0f KiB %6s %12s %12s %8s\n", r.size.c_str(), r.format.c_str(),
                    r.made, r.vtrlMs, r.floorMs, r.vtrlMs / r.floorMs, r.keyFloorMs, r.vtrlMs / r.keyFloorMs, r.idleKb, peak, r.allowanceKb,
                    r.peakKb < 0 ? "?" : r.peakKb <= r.allowanceKb ? "ok" : "over", soaked, rested, cold);
    }
    if (qtFloorKb >= 0)
        std::printf("memory floor at 1920x1080: a bare Qt Widgets program whose window was shown and hidden, VmRSS %ld KiB\n", qtFloorKb);
    std::system(("rm -rf '" + work + "'").c_str());
    return failed || table.size() != 4 ? 1 : 0;
}

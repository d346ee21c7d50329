// The Wayland backend: the capture's screen and windows over their sources,
// sway's IPC (these need no compositor), and - inside a private headless sway
// (wayland_tests.py starts it) - the screen copy against grim, the primary
// output, the focused window and a compositor that stops or dies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "core/texts.h"
#include "linux/wayland/wl_sway_ipc.h"
#include "core/source_screen.h"
#include "linux/wayland/wl_screencopy.h"
#include "core/output_geometry.h"

namespace vtrl::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool InSway() { return std::getenv("SWAYSOCK") && std::getenv("WAYLAND_DISPLAY"); }

// Run outside the private sway, a test of it fails: it checked nothing.
#define REQUIRE_SWAY()                                                         \
    do {                                                                       \
        if (!InSway()) {                                                       \
            GTEST_FAIL() << "needs the private sway of wayland_tests.py"; \
        }                                                                      \
    } while (false)

// Waits on a condition, handling Qt's events meanwhile; false at the deadline.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::yield();
    }
    return true;
}

// A binary PPM (P6, maxval 255) as a 24-bit image; empty when unreadable.
Image ReadPpm(const std::string& data) {
    Image image(24);
    std::size_t pos = 0;
    std::vector<std::string> fields;
    while (fields.size() < 4 && pos < data.size()) {
        while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
        if (pos < data.size() && data[pos] == '#') {
            pos = data.find('\n', pos);
            continue;
        }
        const std::size_t start = pos;
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
        fields.push_back(data.substr(start, pos - start));
    }
    if (fields.size() < 4 || fields[0] != "P6" || fields[3] != "255") return image;
    const int width = std::stoi(fields[1]), height = std::stoi(fields[2]);
    ++pos;
    if (data.size() < pos + static_cast<std::size_t>(width) * height * 3) return image;
    image.SetWidth(width);
    image.SetHeight(height);
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(data.data()) + pos + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) image.SetPixel(x, y, Rgb{in[3 * x], in[3 * x + 1], in[3 * x + 2]});
    }
    return image;
}

Image Grim(const std::string& args) { return ReadPpm(Run("grim -t ppm " + args + " - 2>/dev/null")); }

// Where two images of one size differ first, or "" when they do not.
std::string Difference(const Image& a, const Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return "size " + std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + " against " +
               std::to_string(b.Width()) + "x" + std::to_string(b.Height());
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<std::size_t>(a.Width()) * 3) != 0)
            for (int x = 0; x < a.Width(); ++x)
                if (a.Pixel(x, y) != b.Pixel(x, y)) return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

QJsonDocument SwayJson(const std::string& type) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(Run("swaymsg -r -t " + type)));
}

void Swaymsg(const std::string& command) {
    const std::string reply = Run("swaymsg '" + command + "'");
    ASSERT_EQ(reply.find("\"success\": false"), std::string::npos) << command << ": " << reply;
}

pid_t SwayPid() {
    // sway-ipc.<uid>.<pid>.sock
    const std::string sock = std::getenv("SWAYSOCK");
    const std::string name = sock.substr(sock.rfind('/') + 1);
    const std::size_t a = name.find('.', name.find('.') + 1) + 1;
    return static_cast<pid_t>(std::stol(name.substr(a, name.find('.', a) - a)));
}

// ---- the capture's screen and windows over their sources -----------------

class FakeSource : public ScreenSource {
public:
    int takes = 0;
    int failures = 0;  // the next takes that raise
    std::optional<output::Size> logical;
    std::optional<output::Size> Logical() const override { return logical; }
    Image Take() override {
        ++takes;
        if (failures > 0) {
            --failures;
            throw Error(messages::ScreenCopyFailed("fake"));
        }
        Image image(24);
        image.SetWidth(4);
        image.SetHeight(2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) image.SetPixel(x, y, Rgb{static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(y * 200), 7});
        return image;
    }
};

TEST(SourceScreen, OneTakePerCapture) {
    FakeSource source;
    SourceScreen screen(source);
    // As the capture asks: width, height, format, then the copy.
    Image copy(24);
    copy.SetWidth(screen.Width());
    copy.SetHeight(screen.Height());
    EXPECT_EQ(screen.Display().bitsPerPixel, 32);
    screen.CopyToImage(Rect{0, 0, 4, 2}, copy);
    EXPECT_EQ(source.takes, 1);
    EXPECT_EQ(copy.Pixel(3, 1), (Rgb{180, 200, 7}));
    EXPECT_EQ(copy.Pixel(0, 0), (Rgb{0, 0, 7}));
    // The next capture, however soon, copies the output anew: a held key
    // must not save the same picture twice. A part of it onto another size
    // goes through the scaling copy.
    Image part(24);
    part.SetWidth(2);
    part.SetHeight(1);
    screen.CopyToImage(Rect{2, 1, 4, 2}, part);
    EXPECT_EQ(part.Pixel(0, 0), (Rgb{120, 200, 7}));
    EXPECT_EQ(part.Pixel(1, 0), (Rgb{180, 200, 7}));
    EXPECT_EQ(source.takes, 2);
    EXPECT_EQ(screen.LastArea(), (Rect{0, 0, 4, 2}));
    EXPECT_EQ(source.takes, 2);
}

TEST(SourceScreen, AFailedTakeIsRaisedAndNotKept) {
    FakeSource source;
    source.failures = 1;
    SourceScreen screen(source);
    EXPECT_THROW(screen.Width(), Error);
    EXPECT_EQ(screen.Width(), 4);
    EXPECT_EQ(source.takes, 2);
}

class FakeFocus : public FocusSource {
public:
    std::optional<FocusedWindow> window;
    std::optional<FocusedWindow> Focused() override { return window; }
};

TEST(FocusWindows, TheFocusedWindowAsTheSourceTellsIt) {
    FakeSource source;
    SourceScreen screen(source);
    FakeFocus focus;
    focus.window = FocusedWindow{42, Rect{10, 20, 110, 70}, Rect{0, 0, 96, 46}};
    std::vector<std::string> notices;
    FocusWindows windows(&focus, screen, [&](const std::string& text) { notices.push_back(text); });
    const platform::WindowId id = windows.Foreground();
    ASSERT_GT(id, 1u);  // neither no window nor the program's own
    const auto placement = windows.Placement(id);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->window, (Rect{10, 20, 110, 70}));
    EXPECT_EQ(placement->client, (Rect{0, 0, 96, 46}));
    EXPECT_FALSE(windows.Placement(id + 1));
    EXPECT_TRUE(notices.empty());
}

TEST(FocusWindows, TheLogicalRectangleAtItsPlaceInThePicture) {
    // The 4x2 picture of an output whose logical size is 2x1 (scale 2).
    FakeSource source;
    source.logical = output::Size{2, 1};
    SourceScreen screen(source);
    FakeFocus focus;
    focus.window = FocusedWindow{42, Rect{1, 0, 2, 1}, Rect{0, 0, 1, 1}};
    FocusWindows windows(&focus, screen, [](const std::string&) {});
    EXPECT_EQ(screen.Width(), 4);
    const platform::WindowId id = windows.Foreground();
    const auto placement = windows.Placement(id);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->window, (Rect{2, 0, 4, 2}));
    EXPECT_EQ(placement->client, (Rect{0, 0, 2, 2}));
}

TEST(FocusWindows, WhereNothingTellsTheWholeScreenWithOneNotice) {
    FakeFocus silent;
    for (FocusSource* source : {static_cast<FocusSource*>(nullptr), static_cast<FocusSource*>(&silent)}) {
        FakeSource screenSource;
        SourceScreen screen(screenSource);
        std::vector<std::string> notices;
        FocusWindows windows(source, screen, [&](const std::string& text) { notices.push_back(text); });
        for (int capture = 0; capture < 3; ++capture) {
            const platform::WindowId id = windows.Foreground();
            ASSERT_NE(id, 0u);
            const auto placement = windows.Placement(id);
            ASSERT_TRUE(placement);
            EXPECT_EQ(placement->window, (Rect{0, 0, 4, 2}));
            EXPECT_EQ(placement->client, (Rect{0, 0, 4, 2}));
        }
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], text::kActiveWindowUnknown);
    }
}

// ---- sway's IPC -----------------------------------------------------------

// A tree as sway gives it, trimmed: root, an output at x 1280, its workspace
// and a tiled view; `focused` names which node has the focus.
std::string Tree(const std::string& focused, const std::string& viewExtra = R"("pid": 321,)") {
    const auto f = [&](const char* name) { return std::string(focused == name ? "true" : "false"); };
    return R"({"id": 1, "type": "root", "focused": )" + f("root") + R"(, "rect": {"x": 0, "y": 0, "width": 2080, "height": 720},
      "nodes": [{"id": 3, "type": "output", "name": "HEADLESS-2", "focused": )" + f("output") + R"(,
        "rect": {"x": 1280, "y": 0, "width": 800, "height": 600},
        "nodes": [{"id": 4, "type": "workspace", "focused": )" + f("workspace") + R"(, "rect": {"x": 1280, "y": 0, "width": 800, "height": 600},
          "nodes": [], "floating_nodes": [{"id": 7, "type": "floating_con", )" + viewExtra + R"( "focused": )" + f("view") + R"(,
            "rect": {"x": 1380, "y": 50, "width": 404, "height": 302},
            "window_rect": {"x": 2, "y": 0, "width": 400, "height": 300}, "nodes": []}]}]}]})";
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(SwayIpcParse, TheFocusedViewRelativeToItsOutput) {
    const auto window = wl::SwayIpc::FocusedInTree(Tree("view"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->id, 7u);
    EXPECT_EQ(window->window, (Rect{100, 50, 504, 352}));
    EXPECT_EQ(window->client, (Rect{0, 0, 400, 300}));
}

TEST(SwayIpcParse, NothingWhenNoViewHasTheFocus) {
    const std::string cases[] = {
        Tree("workspace"),
        Tree("output"),
        Tree("root"),
        Tree("none"),
        Tree("view", ""),  // a container of windows: no client's pid
        Replace(Tree("view"), R"("width": 400)", R"("width": "400")"),  // a malformed content size
        Replace(Tree("view"), R"("type": "output")", R"("type": "workspace")"),  // no output above
        "",
        "{",
        "[]",
        R"({"focused": true, "type": "con", "pid": 3, "rect": {"x": 0, "y": 0, "width": 5, "height": 5}})",  // no output above
    };
    for (const std::string& json : cases) EXPECT_FALSE(wl::SwayIpc::FocusedInTree(json)) << json;
}

// A focused view on its output, the numbers as written in sway's JSON.
std::string PlacedTree(const std::string& outputX, const std::string& outputY, const std::string& x, const std::string& y,
                       const std::string& width, const std::string& contentWidth) {
    return R"({"id": 1, "type": "root", "rect": {"x": 0, "y": 0, "width": 800, "height": 600}, "nodes": [
      {"id": 3, "type": "output", "name": "O", "rect": {"x": )" + outputX + R"(, "y": )" + outputY + R"(, "width": 800, "height": 600},
       "nodes": [{"id": 7, "type": "con", "pid": 9, "focused": true, "rect": {"x": )" + x + R"(, "y": )" + y +
           R"(, "width": )" + width + R"(, "height": 30}, "window_rect": {"x": 0, "y": 0, "width": )" + contentWidth +
           R"(, "height": 20}, "nodes": []}]}]})";
}

TEST(SwayIpcParse, EdgesBeyondThirtyTwoBitsAreRefusedNotWrapped) {
    struct Case {
        const char *outputX, *outputY, *x, *y, *width, *contentWidth;
        std::optional<Rect> window;  // nothing: refused
        int clientWidth;
    };
    const Case cases[] = {
        // The far ends of the coordinates, where they still fit.
        {"2147481648", "0", "2147482148", "0", "404", "400", Rect{500, 0, 904, 30}, 400},
        {"-2147483648", "0", "-2147483648", "0", "2147483647", "2147483647", Rect{0, 0, 2147483647, 30}, 2147483647},
        // Relative to its output, an edge beyond them.
        {"-2147483648", "0", "1000", "0", "404", "400", std::nullopt, 0},
        {"0", "2147483647", "0", "-2147483648", "404", "400", std::nullopt, 0},
        // The right edge beyond them.
        {"0", "0", "2147483647", "0", "404", "400", std::nullopt, 0},
        {"0", "0", "0", "0", "404", "2147483648", std::nullopt, 0},
        // Numbers no int holds, or no whole ones.
        {"0", "0", "3000000000", "0", "404", "400", std::nullopt, 0},
        {"0", "0", "1e300", "0", "404", "400", std::nullopt, 0},
        {"0", "0", "0", "0", "404", "400.5", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::string json = PlacedTree(c.outputX, c.outputY, c.x, c.y, c.width, c.contentWidth);
        const auto window = wl::SwayIpc::FocusedInTree(json);
        EXPECT_EQ(window.has_value(), c.window.has_value()) << json;
        if (window && c.window) {
            EXPECT_EQ(window->window, *c.window) << json;
            EXPECT_EQ(window->client, (Rect{0, 0, c.clientWidth, 20})) << json;
        }
    }
}

TEST(SwayIpcParse, TheFocusedOutputsName) {
    EXPECT_EQ(wl::SwayIpc::FocusedOutputIn(R"([{"name": "A", "focused": false}, {"name": "B", "focused": true}])"), "B");
    for (const char* json : {R"([{"name": "A", "focused": false}])", R"({"name": "A", "focused": true})", "[", R"([{"focused": true}])"})
        EXPECT_FALSE(wl::SwayIpc::FocusedOutputIn(json)) << json;
}

// A one-shot i3-ipc server that answers the first request with `reply`.
class FakeSway {
public:
    explicit FakeSway(std::string reply) {
        char folder[] = "/tmp/vtrl-ipc.XXXXXX";
        folder_ = mkdtemp(folder);
        path_ = folder_ + "/sock";
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        thread_ = std::thread([this, reply = std::move(reply)] {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            char header[14];
            if (recv(client, header, sizeof header, MSG_WAITALL) == sizeof header)
                send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(client);
        });
    }
    ~FakeSway() {
        thread_.join();
        close(listener_);
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string folder_, path_;
    int listener_ = -1;
    std::thread thread_;
};

std::string Framed(const std::string& magic, std::uint32_t length, std::uint32_t type, const std::string& payload) {
    std::string out = magic;
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    return out + payload;
}

TEST(SwayIpcSocket, OnlyAWellFramedReplyOfItsSize) {
    const std::string payload = R"([{"name": "X", "focused": true}])";
    const auto size = static_cast<std::uint32_t>(payload.size());
    struct Case {
        std::string reply;
        bool read;
    };
    const Case cases[] = {
        {Framed("i3-ipc", size, wl::SwayIpc::kGetOutputs, payload), true},
        {Framed("i3-ipX", size, wl::SwayIpc::kGetOutputs, payload), false},
        {Framed("i3-ipc", size, wl::SwayIpc::kGetTree, payload), false},             // another type
        // Oversized, though whole and well formed.
        {Framed("i3-ipc", wl::SwayIpc::kMaxReply + 1, wl::SwayIpc::kGetOutputs, payload + std::string(wl::SwayIpc::kMaxReply + 1 - size, ' ')), false},
        {Framed("i3-ipc", wl::SwayIpc::kMaxReply, wl::SwayIpc::kGetOutputs, payload + std::string(wl::SwayIpc::kMaxReply - size, ' ')), true},
        {Framed("i3-ipc", size + 10, wl::SwayIpc::kGetOutputs, payload), false},     // cut short
        {"i3-i", false},
    };
    for (const Case& c : cases) {
        FakeSway sway(c.reply);
        wl::SwayIpc ipc(sway.Path());
        const auto name = ipc.FocusedOutputName();
        EXPECT_EQ(name.has_value(), c.read) << c.reply.substr(0, 14);
        if (c.read) {
            EXPECT_EQ(*name, "X");
        }
    }
    EXPECT_FALSE(wl::SwayIpc("/nonexistent/sway.sock").Focused());
}

// ---- inside the private sway ---------------------------------------------

TEST(Screencopy, NoDisplayGivesNoSource) {
    const char* saved = std::getenv("WAYLAND_DISPLAY");
    const std::string keep = saved ? saved : "";
    setenv("WAYLAND_DISPLAY", "vtrl-no-such-display", 1);
    EXPECT_EQ(wl::WlrScreencopy::Connect(), nullptr);
    // Unset, not the library's fallback "wayland-0": a display of that name
    // lies in the runtime folder when sway's is the first.
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(wl::WlrScreencopy::Connect(), nullptr);
    if (saved) setenv("WAYLAND_DISPLAY", keep.c_str(), 1);
}

// The picture the test's sway shows on its output; empty when none is named.
Image OutputPattern() {
    const char* pattern = std::getenv("VTRL_TEST_PATTERN");
    if (!pattern) return Image(24);
    std::ifstream in(pattern, std::ios::binary);
    return ReadPpm(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TEST(Screencopy, TheOutputPixelForPixelAsGrimSeesIt) {
    REQUIRE_SWAY();
    const Image expected = OutputPattern();
    ASSERT_FALSE(expected.Empty()) << "wayland_tests.py names the output's picture in VTRL_TEST_PATTERN";

    auto copy = wl::WlrScreencopy::Connect();
    ASSERT_NE(copy, nullptr);
    for (int round = 0; round < 2; ++round) {  // the second through the kept buffer
        const Image image = copy->Take();
        EXPECT_EQ(Difference(image, Grim("-o HEADLESS-1")), "");
        EXPECT_EQ(Difference(image, expected), "");
    }
    // Into an image kept from capture to capture: resized once, then every pixel written again.
    Image kept(24);
    kept.SetWidth(3);
    kept.SetHeight(3);
    for (int round = 0; round < 2; ++round) {
        copy->TakeInto(kept);
        EXPECT_EQ(Difference(kept, expected), "");
        kept.SetPixel(5, 5, Rgb{1, 2, 3});
    }
    EXPECT_EQ(copy->Last().output, "HEADLESS-1");
    EXPECT_EQ(copy->Last().protocolVersion, 3u);
}

// The resident kilobytes of this process's mappings of the screen copy's buffer.
long ResidentBufferKb() {
    std::ifstream smaps("/proc/self/smaps");
    long kb = 0;
    bool inBuffer = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.find("vtrl-screencopy") != std::string::npos) inBuffer = true;
        else if (line.rfind("Rss:", 0) == 0 && inBuffer) kb += std::atol(line.c_str() + 4), inBuffer = false;
    }
    return kb;
}

TEST(Screencopy, TheBufferPagesGoAtRestAndTheNextTakeIsWhole) {
    REQUIRE_SWAY();
    const Image expected = OutputPattern();
    ASSERT_FALSE(expected.Empty()) << "wayland_tests.py names the output's picture in VTRL_TEST_PATTERN";

    auto copy = wl::WlrScreencopy::Connect();
    ASSERT_NE(copy, nullptr);
    copy->SetKeptMs(1);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Difference(copy->Take(), expected), "") << "round " << round;
        ASSERT_GT(ResidentBufferKb(), 0) << "the frame came through the shared buffer";
        EXPECT_TRUE(WaitUntil([] { return ResidentBufferKb() == 0; })) << "round " << round;
    }
}

// This process's descriptor of the screen copy's buffer; -1 when it has none.
int BufferFd() {
    for (int fd = 0; fd < 1024; ++fd) {
        char target[256];
        const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind("/memfd:vtrl-screencopy", 0) == 0) return fd;
    }
    return -1;
}

off_t FileSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_size : -1;
}

TEST(Screencopy, TheBufferCannotBeCutShort) {
    REQUIRE_SWAY();
    const Image expected = OutputPattern();
    ASSERT_FALSE(expected.Empty()) << "wayland_tests.py names the output's picture in VTRL_TEST_PATTERN";

    auto copy = wl::WlrScreencopy::Connect();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(Difference(copy->Take(), expected), "");
    const int fd = BufferFd();
    ASSERT_GE(fd, 0) << "the frame came through the shared buffer";
    // As a compositor with the same descriptor could: cut short, the
    // process's reads past the end would end it with SIGBUS.
    const off_t size = FileSize(fd);
    ASSERT_GT(size, 0);
    const bool cut = ftruncate(fd, 0) == 0;
    const int error = errno;
    if (cut) {
        ASSERT_EQ(ftruncate(fd, size), 0);
    }
    EXPECT_FALSE(cut) << "the buffer's size was not sealed";
    if (!cut) {
        EXPECT_EQ(error, EPERM);
    }
    EXPECT_EQ(FileSize(fd), size);
    EXPECT_EQ(Difference(copy->Take(), expected), "");
}

TEST(Screencopy, PrimaryIsTheOutputThatHoldsTheFocus) {
    REQUIRE_SWAY();
    Swaymsg("create_output");
    // At scale 2: 800x600 pixels, 400x300 logical.
    Swaymsg("output HEADLESS-2 resolution 800x600 position 1280 0 scale 2 bg #0000ff solid_color");
    // swaybg draws the new output's background a moment later.
    ASSERT_TRUE(WaitUntil([] { return Grim("-o HEADLESS-2 -g '1380,100 1x1'").Pixel(0, 0) == Rgb{0, 0, 255}; }))
        << "HEADLESS-2 never turned blue";

    wl::SwayIpc ipc(std::getenv("SWAYSOCK"));
    auto focusedOutput = wl::WlrScreencopy::Connect([&] { return ipc.FocusedOutputName(); });
    auto firstOutput = wl::WlrScreencopy::Connect();
    ASSERT_TRUE(focusedOutput && firstOutput);

    const auto outputs = focusedOutput->Outputs();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].name, "HEADLESS-1");
    EXPECT_EQ(outputs[1].name, "HEADLESS-2");
    EXPECT_EQ(outputs[1].x, 1280);
    EXPECT_EQ(outputs[1].width, 400);
    EXPECT_EQ(outputs[1].scale, 2);
    EXPECT_EQ(outputs[0].scale, 1);

    struct Case {
        const char* focus;
        const char* output;
        int width, height;
    };
    for (const Case& c : {Case{"HEADLESS-2", "HEADLESS-2", 800, 600}, Case{"HEADLESS-1", "HEADLESS-1", 1280, 720}}) {
        SCOPED_TRACE(c.focus);
        Swaymsg(std::string("focus output ") + c.focus);
        ASSERT_EQ(ipc.FocusedOutputName(), c.focus);
        const Image image = focusedOutput->Take();
        EXPECT_EQ(focusedOutput->Last().output, c.output);
        EXPECT_EQ(image.Width(), c.width);
        EXPECT_EQ(image.Height(), c.height);
        EXPECT_EQ(Difference(image, Grim(std::string("-o ") + c.output)), "");
        EXPECT_EQ(focusedOutput->Logical()->width * (c.width == 800 ? 2 : 1), c.width);
    }
    // Where no one tells, the first output announced.
    Swaymsg("focus output HEADLESS-2");
    EXPECT_EQ(firstOutput->Take().Width(), 1280);
    EXPECT_EQ(firstOutput->Last().output, "HEADLESS-1");
    Swaymsg("focus output HEADLESS-1");
}

// The node of this process's window in sway's tree and the output above it.
bool FindOwnView(const QJsonObject& node, const QJsonObject& output, QJsonObject& view, QJsonObject& viewOutput) {
    if (node.value("pid").toInt() == getpid() && node.value("type").toString().endsWith("con")) {
        view = node;
        viewOutput = output;
        return true;
    }
    const bool isOutput = node.value("type").toString() == "output";
    for (const char* key : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(key).toArray())
            if (FindOwnView(child.toObject(), isOutput ? node : output, view, viewOutput)) return true;
    return false;
}

TEST(SwayFocus, TheFocusedWindowWhereSwayPutsIt) {
    REQUIRE_SWAY();
    // wayland_tests.py leaves this test out, and says so, where Qt's Wayland platform is missing.
    ASSERT_EQ(QGuiApplication::platformName(), "wayland") << "needs Qt's Wayland platform";
    Swaymsg("create_output");
    Swaymsg("output HEADLESS-3 resolution 800x600 position 3000 0");
    Swaymsg("focus output HEADLESS-3");
    QWidget window;
    window.setWindowTitle("vtrl-focus-test");
    window.resize(300, 200);
    window.show();
    const std::string self = "[pid=" + std::to_string(getpid()) + "] ";
    QJsonObject view, output;
    ASSERT_TRUE(WaitUntil([&] { return FindOwnView(SwayJson("get_tree").object(), {}, view, output); })) << "no window";
    Swaymsg(self + "floating enable, resize set 400 300, move position 100 50, focus");
    ASSERT_TRUE(WaitUntil([&] {
        FindOwnView(SwayJson("get_tree").object(), {}, view, output);
        return view.value("focused").toBool() && view.value("type").toString() == "floating_con" &&
               view.value("rect").toObject().value("width").toInt() == 400;
    })) << "the window never became the focused floating one: " << QJsonDocument(view).toJson().toStdString();

    wl::SwayIpc ipc(std::getenv("SWAYSOCK"));
    const auto focused = ipc.Focused();
    ASSERT_TRUE(focused);
    const QJsonObject rect = view.value("rect").toObject(), content = view.value("window_rect").toObject();
    const QJsonObject screen = output.value("rect").toObject();
    EXPECT_EQ(output.value("name").toString(), "HEADLESS-3");
    EXPECT_EQ(screen.value("x").toInt(), 3000);
    const int left = rect.value("x").toInt() - 3000, top = rect.value("y").toInt();
    EXPECT_EQ(focused->id, static_cast<platform::WindowId>(view.value("id").toInt()));
    EXPECT_EQ(focused->window, (Rect{left, top, left + rect.value("width").toInt(), top + rect.value("height").toInt()}));
    EXPECT_EQ(focused->client, (Rect{0, 0, content.value("width").toInt(), content.value("height").toInt()}));
    EXPECT_GT(focused->client.right, 300);
    // Placed 100, 50 into its output: the frame starts there or just below (a title bar).
    EXPECT_EQ(focused->window.left, 100);
    EXPECT_GE(focused->window.top, 50);
    EXPECT_LT(focused->window.top, 100);
    EXPECT_EQ(ipc.FocusedOutputName(), "HEADLESS-3");

    // Nothing focused but the workspace: nothing to tell.
    window.hide();
    ASSERT_TRUE(WaitUntil([&] { return !FindOwnView(SwayJson("get_tree").object(), {}, view, output); }));
    EXPECT_FALSE(ipc.Focused());
}

// Run alone: it stops and then ends the session's compositor.
TEST(DeadCompositor, AnErrorNotAHang) {
    REQUIRE_SWAY();
    auto copy = wl::WlrScreencopy::Connect();
    ASSERT_NE(copy, nullptr);
    copy->Take();
    copy->SetTimeoutMs(500);
    const pid_t sway = SwayPid();

    // A compositor that stops answering.
    ASSERT_EQ(kill(sway, SIGSTOP), 0);
    auto start = Clock::now();
    EXPECT_THROW(copy->Take(), Error);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    kill(sway, SIGCONT);
    // Answering again: the next capture connects anew.
    EXPECT_EQ(copy->Take().Width(), 1280);

    // One that ends: the copy fails at once, on this connection and a new one alike.
    auto other = wl::WlrScreencopy::Connect();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(kill(sway, SIGKILL), 0);
    start = Clock::now();
    try {
        other->Take();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        // The failure's text with a reason of the connection's.
        const std::string empty = messages::ScreenCopyFailed("");
        const std::string text = e.what();
        EXPECT_EQ(text.substr(0, empty.size() - 1), empty.substr(0, empty.size() - 1));
        EXPECT_GT(text.size(), empty.size());
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_THROW(other->Take(), Error);

    // A compositor started again on the session's display, as after a
    // crash: the next capture finds it without a new Connect.
    const char* config = std::getenv("VTRL_TEST_SWAY_CONFIG");
    ASSERT_TRUE(config) << "wayland_tests.py names the session's configuration";
    const pid_t restarted = fork();
    ASSERT_GE(restarted, 0);
    if (restarted == 0) {
        setenv("WLR_BACKENDS", "headless", 1);
        setenv("WLR_RENDERER", "pixman", 1);
        setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
        execl("/usr/bin/sway", "sway", "-c", config, static_cast<char*>(nullptr));
        _exit(127);
    }
    // sway opens its IPC socket after the display's: then the display takes clients.
    const std::string ipc = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/sway-ipc." + std::to_string(getuid()) + "." +
                            std::to_string(restarted) + ".sock";
    const bool up = WaitUntil([&] { return access(ipc.c_str(), F_OK) == 0; }, 30000);
    if (up) {
        const Image image = other->Take();
        EXPECT_EQ(image.Width(), 1280);
        EXPECT_EQ(image.Height(), 720);
    }
    kill(restarted, SIGTERM);
    int status = 0;
    waitpid(restarted, &status, 0);
    ASSERT_TRUE(up) << "the restarted sway never opened " << ipc;
}

}  // namespace
}  // namespace vtrl::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Qt's platform comes from the runner: wayland inside sway for the window
    // case, offscreen where the compositor is to die.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

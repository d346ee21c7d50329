// The screen copy of the X11 backend, through the capture as the program runs
// it: a picture of the test's own comes back pixel for pixel, whole screen,
// active window, and the client area estimated from the frame; on a screen
// split into monitors, the primary monitor alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/capture_settings.h"
#include "linux/posix/posix_files.h"
#include "linux/qt/qt_printer.h"
#include "linux/x11/x11_platform.h"
#include "tests/linux/x11_support.h"
#include "tests/unit/bmp_reader.h"

namespace vtrl::test {
namespace {

constexpr Rgb kBorder{0x12, 0xab, 0x34};
constexpr Rgb kFrame{0xc8, 0x20, 0x90};

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ExpectPicture(const BmpView& bmp, int left, int top, int width, int height);

class ScreenCapture : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vtrl-shots.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        settings_.Folder = folder_;
        settings_.Name = "cap";
        settings_.Num = 0;
        settings_.Rate = 75;
    }
    void TearDown() override {
        client_.Focus(XCB_INPUT_FOCUS_POINTER_ROOT);
        RunCommand("rm -rf '" + folder_ + "'");
    }

    // One capture as the hotkey makes it; the file it wrote.
    std::vector<std::uint8_t> Capture() {
        x11::XcbScreen screen(client_.Connection(), client_.Root());
        return Capture(screen, App());
    }
    std::vector<std::uint8_t> Capture(x11::XcbScreen& screen, platform::MessagePump& pump) {
        x11::XcbWindows windows(screen);
        posix::PosixFileSystem files;
        qt::QtPrinter printer;
        CaptureContext ctx{CaptureDevices{screen, windows, pump, files, printer}, settings_, 0};
        const int before = settings_.Num;
        CaptureScreen(ctx);
        EXPECT_EQ(settings_.Num, before + 1) << "no file was saved";
        return ReadFile(folder_ + "/cap" + std::to_string(before) + ".bmp");
    }

    // In active-window mode with the client option, the capture of the focused
    // window is exactly its painted picture of this size.
    void ExpectClientCapture(int width, int height) {
        settings_.Mode = 1;
        settings_.Client = true;
        const std::vector<std::uint8_t> file = Capture();
        ASSERT_GE(file.size(), 54u);
        const BmpView bmp(file);
        ASSERT_EQ(bmp.Width(), width);
        ASSERT_EQ(bmp.Height(), height);
        ExpectPicture(bmp, 0, 0, width, height);
    }

    XClient client_;
    std::string folder_;
    CaptureSettings settings_;
};

// Every pixel of the picture at (left, top) of the file, as painted.
void ExpectPicture(const BmpView& bmp, int left, int top, int width, int height) {
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (bmp.Pixel(left + x, top + y) != PatternPixel(x, y) && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " differs";
    EXPECT_EQ(wrong, 0) << "pixels differing from the picture";
}

TEST_F(ScreenCapture, DesktopModeCopiesThePrimaryScreenPixelForPixel) {
    client_.ShowWindow(100, 50, 300, 200, PatternPixel);
    settings_.Mode = 0;
    const std::vector<std::uint8_t> file = Capture();
    ASSERT_GE(file.size(), 54u);
    const BmpView bmp(file);
    EXPECT_EQ(bmp.Width(), client_.ScreenWidth());
    EXPECT_EQ(bmp.Height(), client_.ScreenHeight());
    EXPECT_EQ(bmp.Bpp(), 24);
    ExpectPicture(bmp, 100, 50, 300, 200);
}

TEST_F(ScreenCapture, ActiveWindowModeCutsOutTheFocusedWindowWithItsBorder) {
    const xcb_window_t window = client_.ShowWindow(120, 70, 301, 199, PatternPixel, 5, kBorder);
    client_.Focus(window);
    settings_.Mode = 1;
    const std::vector<std::uint8_t> file = Capture();
    ASSERT_GE(file.size(), 54u);
    const BmpView bmp(file);
    // The frame is the window with its X border on every side.
    ASSERT_EQ(bmp.Width(), 311);
    ASSERT_EQ(bmp.Height(), 209);
    EXPECT_EQ(bmp.Bpp(), 32) << "a window image carries the display's depth";
    ExpectPicture(bmp, 5, 5, 301, 199);
    for (const auto& [x, y] : {std::pair{0, 0}, {310, 0}, {0, 208}, {310, 208}, {2, 100}, {307, 100}, {150, 2}, {150, 206}})
        EXPECT_EQ(bmp.Pixel(x, y), kBorder) << x << "," << y;
}

TEST_F(ScreenCapture, TheClientEstimateOfABorderedWindowIsItsInside) {
    const xcb_window_t window = client_.ShowWindow(120, 70, 301, 199, PatternPixel, 5, kBorder);
    client_.Focus(window);
    ExpectClientCapture(301, 199);
}

// Whether this process maps a System V shared-memory segment: the screen copy's.
bool MapsSharedSegment() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/SYSV") != std::string::npos) return true;
    return false;
}

// The message pump of a capture that runs the event loop for a while, long
// enough for the screen's release timer to fire in the middle of the capture.
class SlowPump : public platform::MessagePump {
public:
    void ProcessMessages() override {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

TEST_F(ScreenCapture, TheScreenBufferOutlivesNoCaptureThatReadsItAndGoesAfterwards) {
    const xcb_window_t window = client_.ShowWindow(120, 70, 301, 199, PatternPixel, 5, kBorder);
    client_.Focus(window);
    settings_.Mode = 1;
    x11::XcbScreen screen(client_.Connection(), client_.Root(), std::chrono::milliseconds(1));
    SlowPump pump;
    for (int round = 0; round < 2; ++round) {
        // The active window's capture runs the pump between the copy and the cut.
        const std::vector<std::uint8_t> file = Capture(screen, pump);
        ASSERT_GE(file.size(), 54u);
        const BmpView bmp(file);
        ASSERT_EQ(bmp.Width(), 311);
        ExpectPicture(bmp, 5, 5, 301, 199);
        ASSERT_TRUE(MapsSharedSegment()) << "the copy went through shared memory";
        // No capture reads it now: the segment goes at the timer's next turn.
        QElapsedTimer elapsed;
        elapsed.start();
        while (MapsSharedSegment() && elapsed.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(MapsSharedSegment()) << "round " << round;
    }
}

// A window manager's frame: 4 pixels left, right and bottom, 30 on top, named
// in _NET_FRAME_EXTENTS; the active window in _NET_ACTIVE_WINDOW.
class FramedWindow : public ScreenCapture {
protected:
    void SetUp() override {
        ScreenCapture::SetUp();
        client_.ShowWindow(196, 90, 208 + 8, 150 + 34, [](int, int) { return kFrame; });
        window_ = client_.ShowWindow(200, 120, 208, 150, PatternPixel);
        client_.SetProperty32(window_, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, {4, 4, 30, 4});
        client_.SetProperty32(client_.Root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {window_});
        settings_.Mode = 1;
    }
    void TearDown() override {
        client_.DeleteProperty(client_.Root(), "_NET_ACTIVE_WINDOW");
        ScreenCapture::TearDown();
    }
    xcb_window_t window_ = 0;
};

TEST_F(FramedWindow, WithoutClientTheFrameIsCaptured) {
    const std::vector<std::uint8_t> file = Capture();
    ASSERT_GE(file.size(), 54u);
    const BmpView bmp(file);
    ASSERT_EQ(bmp.Width(), 216);
    ASSERT_EQ(bmp.Height(), 184);
    ExpectPicture(bmp, 4, 30, 208, 150);
    for (const auto& [x, y] : {std::pair{0, 0}, {215, 0}, {2, 100}, {213, 100}, {100, 15}, {100, 182}})
        EXPECT_EQ(bmp.Pixel(x, y), kFrame) << x << "," << y;
}

TEST_F(FramedWindow, WithClientTheEstimateMatchesTheClientExactly) {
    ExpectClientCapture(208, 150);
}

// The screen split into two RandR 1.5 monitors, as `xrandr --setmonitor` or a
// desktop defines them, the primary away from the origin. The capture copies
// the primary monitor only, the same rectangle Qt calls the primary screen
// (where the about panel and the dialog are centred).
struct MonitorLayout {
    const char* name;
    // xrandr --setmonitor arguments, in order; a "*" before the name marks the primary.
    std::vector<std::string> monitors;
    QRect primary;
};

const MonitorLayout kLayouts[] = {
    {"PrimaryIsTheRightHalf", {"L 512/135x768/203+0+0 none", "*R 512/135x768/203+512+0 screen"}, QRect(512, 0, 512, 768)},
    {"PrimaryIsTheLowerRightQuarter",
     {"A 512/135x384/101+0+0 none", "*B 512/135x384/101+512+384 screen"},
     QRect(512, 384, 512, 384)},
};

void PrintTo(const MonitorLayout& layout, std::ostream* out) { *out << layout.name; }

std::string Text(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" + std::to_string(r.y());
}

class SplitScreen : public ScreenCapture, public testing::WithParamInterface<MonitorLayout> {
protected:
    void SetUp() override {
        ScreenCapture::SetUp();
        for (const std::string& monitor : GetParam().monitors) {
            ASSERT_EQ(RunCommand("xrandr --setmonitor " + monitor + " >/dev/null 2>&1"), 0) << monitor;
            names_.push_back(monitor.substr(monitor[0] == '*' ? 1 : 0, monitor.find(' ') - (monitor[0] == '*' ? 1 : 0)));
        }
        ASSERT_TRUE(WaitUntil([&] { return QtPrimary() == GetParam().primary; })) << "Qt's primary screen stayed " << Text(QtPrimary());
    }
    void TearDown() override {
        for (const std::string& name : names_) RunCommand("xrandr --delmonitor " + name + " >/dev/null 2>&1");
        const QRect root(0, 0, client_.ScreenWidth(), client_.ScreenHeight());
        EXPECT_TRUE(WaitUntil([&] { return QtPrimary() == root; })) << "the monitors did not go";
        ScreenCapture::TearDown();
    }
    static QRect QtPrimary() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry() : QRect();
    }
    std::vector<std::string> names_;
};

TEST_P(SplitScreen, ThePrimaryIsTheRectangleQtCallsPrimary) {
    x11::XcbScreen screen(client_.Connection(), client_.Root());
    const x11::Monitor m = screen.Primary();
    EXPECT_EQ(Text(QRect(m.x, m.y, m.width, m.height)), Text(GetParam().primary));
}

TEST_P(SplitScreen, DesktopModeCopiesExactlyThePrimaryMonitor) {
    const QRect primary = GetParam().primary;
    // A picture across the primary monitor's left edge, and one inside it.
    client_.ShowWindow(primary.x() - 50, primary.y() + 10, 120, 90, PatternPixel);
    client_.ShowWindow(primary.x() + 100, primary.y() + 150, 200, 120, PatternPixel);
    settings_.Mode = 0;
    const std::vector<std::uint8_t> file = Capture();
    ASSERT_GE(file.size(), 54u);
    const BmpView bmp(file);
    ASSERT_EQ(bmp.Width(), primary.width());
    ASSERT_EQ(bmp.Height(), primary.height());
    ExpectPicture(bmp, 100, 150, 200, 120);
    // The straddling picture's right part, from its column 50 on, at the copy's left edge.
    for (int y = 0; y < 90; ++y)
        for (int x = 50; x < 120; ++x)
            if (bmp.Pixel(x - 50, 10 + y) != PatternPixel(x, y)) {
                ADD_FAILURE() << "pixel " << x << "," << y << " of the straddling picture differs";
                return;
            }
}

TEST_P(SplitScreen, ActiveWindowModeCutsTheWindowOutOfThePrimaryMonitor) {
    const QRect primary = GetParam().primary;
    const xcb_window_t window = client_.ShowWindow(primary.x() + 40, primary.y() + 30, 150, 101, PatternPixel, 3, kBorder);
    client_.Focus(window);
    ExpectClientCapture(150, 101);
}

INSTANTIATE_TEST_SUITE_P(Monitors, SplitScreen, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<MonitorLayout>& p) { return std::string(p.param.name); });

class NoFocus : public ScreenCapture, public testing::WithParamInterface<xcb_window_t> {};

TEST_P(NoFocus, MeansNoFileInActiveWindowMode) {
    client_.ShowWindow(100, 50, 50, 50, PatternPixel);
    client_.Focus(GetParam());
    settings_.Mode = 1;
    x11::XcbScreen screen(client_.Connection(), client_.Root());
    x11::XcbWindows windows(screen);
    posix::PosixFileSystem files;
    qt::QtPrinter printer;
    CaptureContext ctx{CaptureDevices{screen, windows, App(), files, printer}, settings_, 0};
    CaptureScreen(ctx);
    EXPECT_EQ(settings_.Num, 0);
    EXPECT_NE(access((folder_ + "/cap0.bmp").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Focus, NoFocus, testing::Values(xcb_window_t{XCB_NONE}, xcb_window_t{XCB_INPUT_FOCUS_POINTER_ROOT}),
                         [](const testing::TestParamInfo<xcb_window_t>& p) {
                             return std::string(p.param == XCB_NONE ? "None" : "PointerRoot");
                         });

}  // namespace
}  // namespace vtrl::test

/*
 * Runs EstimateCutout and CaptureScreen against fakes of the screen, the windows, the message
 * pump, the files and the printer, and checks the pixels, file names and releases that follow. A
 * test arranges the fakes in `p`, builds a CaptureContext from them, captures, and reads the saved
 * file back through BmpView. The fakes and the image tracker write to one log, so the order of
 * their steps can be compared as a whole. Work queued in `p.pump.pending` runs in the middle of a
 * window capture, which is how tests close the window or start a second capture there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "core/capture.h"
#include "core/error.h"
#include "core/source_screen.h"
#include "tests/fakes/fake_platform.h"
#include "tests/unit/bmp_reader.h"

namespace vtrl {
namespace {

using fake::EventLog;

// `source` is the expected rectangle in screen coordinates, `width` and `height` the expected size
// of the output. The two can differ by a column when the border does not halve evenly.
struct EstimateCase {
    Rect window, client;
    bool clientOnly;
    Rect source;
    int width, height;
};

TEST(EstimateCutout, PlacesTheClientAreaFromBorderWidths) {
    // The border is half the difference in width and counts for left, right and bottom; the top
    // gets the rest. In the first case the border is (640 - 632) / 2 = 4 and the top 480 - 446 - 4
    // = 30, so the source starts at (104, 80) and ends at (736, 526). In the last one an empty
    // client gives a border of 80 and a top of 31 - 80 = -49, which shrinks the source to a single
    // point.
    const EstimateCase cases[] = {
        {{100, 50, 740, 530}, {0, 0, 632, 446}, true, {104, 80, 736, 526}, 632, 446},
        {{0, 0, 641, 480}, {0, 0, 632, 446}, true, {4, 30, 637, 476}, 632, 446},  // 9 halved toward zero
        {{0, 0, 10, 10}, {0, 0, 13, 10}, true, {-1, 1, 11, 11}, 13, 10},          // -3 / 2 is -1
        {{100, 50, 740, 530}, {0, 0, 632, 446}, false, {100, 50, 740, 530}, 640, 480},
        {{-4, -4, 1284, 1028}, {0, 0, 1280, 1000}, false, {-4, -4, 1284, 1028}, 1288, 1032},
        {{-32000, -32000, -31840, -31969}, {0, 0, 0, 0}, true, {-31920, -32049, -31920, -32049}, 0, 0},
    };
    for (const EstimateCase& c : cases) {
        const Cutout cut = EstimateCutout(c.window, c.client, c.clientOnly);
        // The corner printed on failure tells which case of the table it was.
        EXPECT_EQ(cut.source, c.source) << c.source.left << "," << c.source.top;
        EXPECT_EQ(cut.width, c.width);
        EXPECT_EQ(cut.height, c.height);
    }
}

class CaptureTest : public ::testing::Test {
protected:
    CaptureTest() {
        // Name and number make up the file name, so the first file of a test is cap7.bmp. Mode 1
        // captures the active window, and tests that want the whole screen set 0.
        p.settings.Name = "cap";
        p.settings.Num = 7;
        p.settings.Mode = 1;
        p.settings.Rate = 75;
    }

    // The only file written, read back.
    const std::vector<std::uint8_t>& OnlyFile() {
        // An EXPECT does not stop the test, so there must be at least one file here. The reference
        // points into the fake's map and dies when a test clears it; a BmpView over it keeps only
        // that reference and dies with it.
        EXPECT_EQ(p.files.files.size(), 1u);
        return p.files.files.begin()->second.bytes;
    }

    // Holds after a failed capture as well as a good one, so call it once CaptureScreen has
    // returned or thrown.
    void ExpectAllReleased() {
        EXPECT_EQ(tracker.Live(), 0);
        EXPECT_EQ(p.files.openFiles, 0);
    }

    fake::FakePlatform p;
    // Must stay below `p`: the tracker is built on the log in `p`, and members are destroyed in
    // reverse order, so the log outlives it.
    fake::ImageTracker tracker{p.log};
    static constexpr platform::WindowId kWindow = 0x4242;
};

TEST_F(CaptureTest, DesktopModeSavesTheWholePrimaryScreenAt24Bits) {
    // At 24 bits, 1366 pixels take 4098 bytes and each row carries two of padding. A wrong stride
    // would shift the pixels compared below.
    p.screen.width = 1366;
    p.screen.height = 768;
    p.settings.Mode = 0;
    CaptureContext ctx = p.Context();
    CaptureScreen(ctx);

    ASSERT_EQ(p.files.files.count("\\cap7.bmp"), 1u);
    const test::BmpView bmp(OnlyFile());
    EXPECT_EQ(bmp.Width(), 1366);
    EXPECT_EQ(bmp.Height(), 768);
    EXPECT_EQ(bmp.Bpp(), 24);
    EXPECT_EQ(bmp.Pixel(5, 9), p.screen.pixel(5, 9));
    EXPECT_EQ(bmp.Pixel(1365, 767), p.screen.pixel(1365, 767));
    EXPECT_EQ(p.settings.Num, 8);
    // Written from the screen copy's own rows: no image of the desktop is made.
    const EventLog expected = {"copy", "create \\cap7.bmp", "close"};
    EXPECT_EQ(p.log, expected);
    ExpectAllReleased();
}

TEST_F(CaptureTest, ActiveWindowModeCutsTheWindowOutInTheDisplayFormat) {
    p.windows.windows[kWindow] = {{10, 5, 40, 25}, {0, 0, 24, 14}};
    p.windows.foreground = kWindow;
    CaptureContext ctx = p.Context();
    CaptureScreen(ctx);

    const test::BmpView bmp(OnlyFile());
    EXPECT_EQ(bmp.Bpp(), 32);
    EXPECT_EQ(bmp.Width(), 30);
    EXPECT_EQ(bmp.Height(), 20);
    EXPECT_EQ(bmp.Pixel(0, 0), p.screen.pixel(10, 5));
    // Right and bottom are exclusive: the window ends at (40, 25), so its last pixel is screen
    // pixel (39, 24).
    EXPECT_EQ(bmp.Pixel(29, 19), p.screen.pixel(39, 24));
    EXPECT_EQ(p.log.at(1), "pump");  // pending work runs before the rectangles are read

    p.files.files.clear();
    p.settings.Client = true;
    CaptureScreen(ctx);
    const test::BmpView client(OnlyFile());
    EXPECT_EQ(client.Width(), 24);
    EXPECT_EQ(client.Height(), 14);
    EXPECT_EQ(client.Pixel(0, 0), p.screen.pixel(13, 8));  // b = 3, t = 3
    // Two captures were saved, with numbers 7 and 8.
    EXPECT_EQ(p.settings.Num, 9);
    ExpectAllReleased();
}

TEST_F(CaptureTest, AWindowDrawnAloneIsCutFromItsOwnPicture) {
    // A 30x20 frame whose pixels tell their place; the client 24x14 in it.
    Image& own = p.windows.pictures[kWindow];
    own.SetWidth(30);
    own.SetHeight(20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) own.SetPixel(x, y, Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0x77});
    p.windows.windows[kWindow] = {{0, 0, 30, 20}, {0, 0, 24, 14}};
    p.windows.foreground = kWindow;
    CaptureContext ctx = p.Context();
    CaptureScreen(ctx);
    const test::BmpView whole(OnlyFile());
    EXPECT_EQ(whole.Width(), 30);
    EXPECT_EQ(whole.Height(), 20);
    EXPECT_EQ(whole.Pixel(0, 0), own.Pixel(0, 0));
    EXPECT_EQ(whole.Pixel(29, 19), own.Pixel(29, 19));

    // The client estimate's rule on the frame's size: border 3, top 3.
    p.files.files.clear();
    p.settings.Client = true;
    CaptureScreen(ctx);
    const test::BmpView client(OnlyFile());
    EXPECT_EQ(client.Width(), 24);
    EXPECT_EQ(client.Height(), 14);
    // Positions count from the corner of the window's own picture, not from the screen's. The last
    // client pixel is (23 + 3, 13 + 3) = (26, 16).
    EXPECT_EQ(client.Pixel(0, 0), own.Pixel(3, 3));
    EXPECT_EQ(client.Pixel(23, 13), own.Pixel(26, 16));
}

TEST_F(CaptureTest, TheWholeWindowIsItsVisibleFrameAndTheClientEstimateKeepsTheWindowRectangle) {
    // A frame drawn inside invisible resize borders: 7 px left, right and bottom.
    p.screen.width = 200;
    p.screen.height = 150;
    p.windows.windows[kWindow] = {{10, 5, 124, 105}, {0, 0, 84, 62}, Rect{17, 5, 117, 98}};
    p.windows.foreground = kWindow;
    CaptureContext ctx = p.Context();
    CaptureScreen(ctx);
    const test::BmpView whole(OnlyFile());
    // The size comes from the third rectangle: 117 - 17 = 100 by 98 - 5 = 93. The window rectangle
    // would have given 114 by 100.
    EXPECT_EQ(whole.Width(), 100);
    EXPECT_EQ(whole.Height(), 93);
    EXPECT_EQ(whole.Pixel(0, 0), p.screen.pixel(17, 5));
    EXPECT_EQ(whole.Pixel(99, 92), p.screen.pixel(116, 97));

    // The estimate as without a visible frame: border (114 - 84) / 2 = 15, top 100 - 62 - 15 = 23.
    p.files.files.clear();
    p.settings.Client = true;
    CaptureScreen(ctx);
    const test::BmpView client(OnlyFile());
    EXPECT_EQ(client.Width(), 84);
    EXPECT_EQ(client.Height(), 62);
    // The offsets apply to the window rectangle's corner, not the visible frame's: 10 + 15 = 25
    // and 5 + 23 = 28.
    EXPECT_EQ(client.Pixel(0, 0), p.screen.pixel(25, 28));
    EXPECT_EQ(client.Pixel(83, 61), p.screen.pixel(108, 89));
}

TEST_F(CaptureTest, AnOddBorderSqueezesOneSurplusColumn) {
    p.screen.width = 700;
    p.screen.height = 500;
    // The widths differ by 9, which halves to a border of 4. That leaves 641 - 8 = 633 source
    // columns for an output of 632.
    p.windows.windows[kWindow] = {{0, 0, 641, 480}, {0, 0, 632, 446}};
    p.windows.foreground = kWindow;
    p.settings.Client = true;
    CaptureContext ctx = p.Context();
    CaptureScreen(ctx);
    const test::BmpView bmp(OnlyFile());
    EXPECT_EQ(bmp.Width(), 632);
    EXPECT_EQ(bmp.Height(), 446);
    EXPECT_EQ(bmp.Pixel(0, 0), p.screen.pixel(4, 30));
    // Both edges survive the squeeze: the first column comes from screen column 4 and the last
    // from 636, so the column given up lies between them.
    EXPECT_EQ(bmp.Pixel(631, 445), p.screen.pixel(636, 475));
}

TEST_F(CaptureTest, AMaximisedWindowGetsWhiteStripsWhereItLeavesTheScreen) {
    p.screen.width = 1280;
    p.screen.height = 1024;
    // The window reaches 4 pixels past the screen on every side, so the output is 1288 by 1032,
    // larger than the 1280 by 1024 screen.
    p.windows.windows[kWindow] = {{-4, -4, 1284, 1028}, {0, 0, 1280, 1000}};
    p.windows.foreground = kWindow;
    CaptureContext ctx = p.Context();
    CaptureScreen(ctx);
    const test::BmpView bmp(OnlyFile());
    ASSERT_EQ(bmp.Width(), 1288);
    ASSERT_EQ(bmp.Height(), 1032);
    const Rgb white{255, 255, 255};
    // Each pass checks one pixel of the left, right, top and bottom strips, at a fixed place along
    // the middle of the side.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bmp.Pixel(i, 500), white);
        EXPECT_EQ(bmp.Pixel(1287 - i, 500), white);
        EXPECT_EQ(bmp.Pixel(600, i), white);
        EXPECT_EQ(bmp.Pixel(600, 1031 - i), white);
    }
    // File and screen positions differ by the strip's 4 pixels, so the screen's first and last
    // pixels must sit just inside the white.
    EXPECT_EQ(bmp.Pixel(4, 4), p.screen.pixel(0, 0));
    EXPECT_EQ(bmp.Pixel(1283, 1027), p.screen.pixel(1279, 1023));
}

TEST_F(CaptureTest, AWindowOffTheScreenIsWhiteAndAMinimisedClientAreaHasNoPixels) {
    // The window lies wholly off the screen but keeps its size of 160 by 31, and all of that comes
    // out white.
    p.windows.windows[kWindow] = {{-32000, -32000, -31840, -31969}, {0, 0, 0, 0}};
    p.windows.foreground = kWindow;
    CaptureContext ctx = p.Context();
    CaptureScreen(ctx);
    const test::BmpView bmp(OnlyFile());
    EXPECT_EQ(bmp.Width(), 160);
    EXPECT_EQ(bmp.Height(), 31);
    // Samples every fifth row and seventh column instead of each pixel.
    for (int y = 0; y < 31; y += 5)
        for (int x = 0; x < 160; x += 7) ASSERT_EQ(bmp.Pixel(x, y), (Rgb{255, 255, 255}));

    p.files.files.clear();
    p.settings.Client = true;
    CaptureScreen(ctx);
    // An output without pixels is still a file, with no bytes in it, and still uses up a number: 7
    // and 8 are gone, so 9 is next.
    EXPECT_TRUE(OnlyFile().empty());
    EXPECT_EQ(p.settings.Num, 9);
}

TEST_F(CaptureTest, NothingIsOutputForTheMainWindowNoWindowOrWhenSuspended) {
    // The argument is the program's own main window, which must not be captured even when it is in
    // the foreground.
    CaptureContext ctx = p.Context(0x777);
    p.windows.windows[0x777] = {{0, 0, 10, 10}, {0, 0, 8, 8}};
    for (platform::WindowId fg : {platform::WindowId{0x777}, platform::WindowId{0}}) {
        p.log.clear();
        p.windows.foreground = fg;
        CaptureScreen(ctx);
        // The screen is copied before the foreground window is looked at, so one copy is logged
        // although nothing is saved.
        const EventLog expected = {"copy"};
        EXPECT_EQ(p.log, expected);
        tracker.~ImageTracker();
        // Builds a new tracker in the place of the one just destroyed, so the next round starts
        // fresh and the fixture still has one to destroy at its end.
        new (&tracker) fake::ImageTracker(p.log);
    }
    p.log.clear();
    // Mode 0 needs no window, so only the suspension can keep this capture from saving. It stops
    // before the screen copy, and the log stays empty.
    p.settings.Suspended = true;
    p.settings.Mode = 0;
    CaptureScreen(ctx);
    EXPECT_TRUE(p.log.empty());
    EXPECT_TRUE(p.files.files.empty());
    EXPECT_EQ(p.settings.Num, 7);
}

TEST_F(CaptureTest, AWindowThatClosedDuringThePumpEndsTheCaptureWithoutOutput) {
    p.windows.windows[kWindow] = {{0, 0, 10, 10}, {0, 0, 8, 8}};
    p.windows.foreground = kWindow;
    // Runs inside the capture's pump, after the screen copy and before the window's rectangles are
    // read. The capture then ends quietly: no exception, no file, no number used.
    p.pump.pending.push_back([&] { p.windows.windows.erase(kWindow); });
    CaptureContext ctx = p.Context();
    CaptureScreen(ctx);
    EXPECT_TRUE(p.files.files.empty());
    EXPECT_EQ(p.settings.Num, 7);
    ExpectAllReleased();
}

TEST_F(CaptureTest, AFailedSaveReleasesInnermostFirstAndKeepsTheNumber) {
    p.windows.windows[kWindow] = {{0, 0, 10, 10}, {0, 0, 8, 8}};
    p.windows.foreground = kWindow;
    p.files.unwritable = {"\\cap7.bmp"};
    CaptureContext ctx = p.Context();
    try {
        CaptureScreen(ctx);
        FAIL() << "the save error did not reach the caller";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("\\cap7.bmp"), std::string::npos);
    }
    // There is no "close" because the file was not opened. The image goes after the failed create,
    // while the exception is on its way out.
    const EventLog expected = {"copy", "pump", "image1+", "create \\cap7.bmp", "image1-"};
    EXPECT_EQ(p.log, expected);
    EXPECT_EQ(p.settings.Num, 7);
    ExpectAllReleased();
}

TEST_F(CaptureTest, AnUnreadableScreenIsAnErrorWithTheSameReleases) {
    p.screen.readable = false;
    p.settings.Mode = 0;
    CaptureContext ctx = p.Context();
    EXPECT_THROW(CaptureScreen(ctx), Error);
    // Not even the copy is logged, as the error comes from the copy itself.
    EXPECT_TRUE(p.log.empty());
    ExpectAllReleased();
    EXPECT_TRUE(p.files.files.empty());
}

TEST_F(CaptureTest, ACaptureInsideThePumpUsesItsOwnResourcesAndAdvancesTheNumberFirst) {
    p.windows.windows[kWindow] = {{0, 0, 10, 10}, {0, 0, 8, 8}};
    p.windows.foreground = kWindow;
    CaptureContext ctx = p.Context();
    // The inner capture pumps too, but by then the queue is empty, so the nesting stops at two.
    // The two "pump" entries in the log below show it.
    p.pump.pending.push_back([&] { CaptureScreen(ctx); });
    CaptureScreen(ctx);

    EXPECT_EQ(p.files.files.count("\\cap7.bmp"), 1u);  // the inner capture
    EXPECT_EQ(p.files.files.count("\\cap8.bmp"), 1u);  // the outer one, after it
    // The number is settled when saving, not when the capture starts. The inner capture finishes
    // first and takes 7, the outer one then gets 8, and 9 is left.
    EXPECT_EQ(p.settings.Num, 9);
    // The inner capture first gives the outer one a copy of its desktop
    // (image1), then copies the screen anew.
    const EventLog expected = {"copy", "pump",
                               "image1+", "copy", "pump", "image2+", "create \\cap7.bmp", "close", "image2-",
                               "image3+", "create \\cap8.bmp", "close", "image3-", "image1-"};
    EXPECT_EQ(p.log, expected);
    ExpectAllReleased();
}

// The fake screen's picture through a compositor's kind of source: the
// pixels read where the source keeps them, in one buffer from take to take,
// a new one (the old one freed) when the size changes.
class BufferedSource : public ScreenSource {
public:
    // Keeps a reference, so a size or picture that a test changes later shows in the next take.
    explicit BufferedSource(const fake::FakeScreen& screen) : screen_(screen) {}
    Image Take() override {
        Image image(24);
        TakeInto(image);
        return image;
    }
    // The caller's image goes unused because the pixels stay in `buffer_`. The view owns nothing:
    // the next call overwrites the pixels it points at, or frees them.
    ImageView TakeView(Image&) override {
        const std::size_t stride = static_cast<std::size_t>(screen_.width) * 4;
        const std::size_t size = stride * static_cast<std::size_t>(screen_.height);
        // The byte count is compared, not width and height. Going from 64x48 to 40x30 changes it
        // from 12288 to 4800, so the old buffer is freed and views of it are void.
        if (buffer_.size() != size) buffer_ = std::vector<std::uint8_t>(size);
        for (int y = 0; y < screen_.height; ++y)
            for (int x = 0; x < screen_.width; ++x) {
                std::uint8_t* px = buffer_.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
                const Rgb c = screen_.pixel(x, y);
                px[0] = c.b;
                px[1] = c.g;
                px[2] = c.r;
                px[3] = 0;
            }
        ImageView view;
        view.top = buffer_.data();
        // A positive step, as the rows here run from the top down, the reverse of a BMP.
        view.step = static_cast<std::ptrdiff_t>(stride);
        view.width = screen_.width;
        view.height = screen_.height;
        view.bitsPerPixel = 32;
        return view;
    }

private:
    const fake::FakeScreen& screen_;
    std::vector<std::uint8_t> buffer_;
};

// Each capture's file holds the screen as that capture copied it, whatever
// copy came after it, into the same buffer of the screen's.
struct Sharing {
    const char* name;
    int mode;
    bool nested;  // the second capture runs inside the first one's pump
    // The size of the screen at the second capture; the first one finds it at 64x48.
    int secondWidth, secondHeight;
    bool sourced = false;  // the screen a SourceScreen over a compositor's kind of source
    // With it: the active window as FocusWindows gives it, 'w' the whole
    // screen where nothing tells, 'f' a focused 90x60 (another one for the
    // second capture); else the fake's.
    char focus = 0;
};

// A compositor that tells a focused window at the top left, as `id`.
class CornerFocus : public FocusSource {
public:
    std::optional<FocusedWindow> Focused() override { return FocusedWindow{id, Rect{0, 0, 90, 60}, Rect{0, 0, 90, 60}}; }
    // The test changes this between captures, so that the second one sees another window in the
    // same place.
    platform::WindowId id = 10;
};

TEST_F(CaptureTest, TwoCapturesInARowNeverSharePixels) {
    // The two pictures differ at every pixel: green stays below 48 in the first and is 200
    // throughout in the second. A single pixel taken from the wrong capture fails the test.
    const auto first = [](int x, int y) { return Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 1}; };
    const auto second = [](int x, int y) { return Rgb{static_cast<std::uint8_t>(y), 200, static_cast<std::uint8_t>(x * 3)}; };
    const Sharing cases[] = {
        {"desktop, same size", 0, false, 64, 48},
        {"desktop, smaller screen", 0, false, 40, 30},
        {"desktop, larger screen", 0, false, 80, 50},
        {"window, same size", 1, false, 64, 48},
        {"window inside the window's pump", 1, true, 64, 48},
        {"window inside the pump, smaller screen", 1, true, 40, 30},
        {"sourced: window inside the window's pump", 1, true, 64, 48, true},
        {"sourced: window inside the pump, smaller screen", 1, true, 40, 30, true},
        {"sourced: window inside the pump, larger screen", 1, true, 80, 50, true},
        {"sourced: desktop, smaller screen", 0, false, 40, 30, true},
        {"sourced: the whole screen inside the pump, smaller screen", 1, true, 40, 30, true, 'w'},
        {"sourced: the whole screen inside the pump, larger screen", 1, true, 80, 50, true, 'w'},
        {"sourced: another focused window inside the pump", 1, true, 40, 30, true, 'f'},
    };
    for (const Sharing& c : cases) {
        SCOPED_TRACE(c.name);
        p.files.files.clear();
        p.pump.pending.clear();
        // Starts each case at cap0.bmp, so its two files are cap0 and cap1.
        p.settings.Num = 0;
        p.settings.Mode = c.mode;
        p.screen.width = 64;
        p.screen.height = 48;
        p.screen.pixel = first;
        // Larger than the three screen sizes used, so each window capture also has a part beyond
        // the screen, which must be white.
        p.windows.windows[kWindow] = {{0, 0, 90, 60}, {0, 0, 90, 60}};
        p.windows.foreground = kWindow;
        BufferedSource source(p.screen);
        std::optional<SourceScreen> sourced;
        if (c.sourced) sourced.emplace(source);
        CornerFocus focus;
        std::optional<FocusWindows> focusWindows;
        // A null focus source is the 'w' case, where the whole screen stands in for the window.
        // `*sourced` needs a value here, so a case with a focus must also be a sourced one.
        if (c.focus) focusWindows.emplace(c.focus == 'f' ? &focus : nullptr, *sourced, nullptr);
        platform::Windows& windows = focusWindows ? static_cast<platform::Windows&>(*focusWindows) : p.windows;
        // The last value is the main window's id. It must differ from kWindow and from the ids 10
        // and 11, or the capture would end without output.
        CaptureContext ctx = c.sourced ? CaptureContext{{*sourced, windows, p.pump, p.files, p.printer}, p.settings, 0x777}
                                       : p.Context();
        // Changes the screen first and then captures it. Run from the pump, this happens after the
        // outer capture has copied the screen, and that capture must still save the old picture at
        // the old size.
        const auto changeAndCapture = [&] {
            p.screen.width = c.secondWidth;
            p.screen.height = c.secondHeight;
            p.screen.pixel = second;
            focus.id = 11;
            CaptureScreen(ctx);
        };
        if (c.nested) {
            p.pump.pending.push_back(changeAndCapture);
            CaptureScreen(ctx);
        } else {
            CaptureScreen(ctx);
            changeAndCapture();
        }
        // The nested capture finishes first and so takes the first number.
        ASSERT_EQ(p.files.files.size(), 2u);
        // "First" means started first. In a nested case that capture ends last, so its file has
        // the higher number.
        const std::vector<std::uint8_t>& firstFile = p.files.files.at(c.nested ? "\\cap1.bmp" : "\\cap0.bmp").bytes;
        const std::vector<std::uint8_t>& secondFile = p.files.files.at(c.nested ? "\\cap0.bmp" : "\\cap1.bmp").bytes;
        const struct {
            const std::vector<std::uint8_t>& bytes;
            int width, height;
            std::function<Rgb(int, int)> pixel;
        } expected[] = {{firstFile, 64, 48, first}, {secondFile, c.secondWidth, c.secondHeight, second}};
        for (const auto& e : expected) {
            const test::BmpView bmp(e.bytes);
            // Desktop captures and the 'w' case take the screen's size at the time of their copy;
            // the others take the window's 90x60.
            const bool screenSized = c.mode == 0 || c.focus == 'w';
            const int width = screenSized ? e.width : 90, height = screenSized ? e.height : 60;
            ASSERT_EQ(bmp.Width(), width);
            ASSERT_EQ(bmp.Height(), height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool onScreen = x < e.width && y < e.height;  // a window's part beyond the screen is white
                    ASSERT_EQ(bmp.Pixel(x, y), onScreen ? e.pixel(x, y) : (Rgb{255, 255, 255})) << x << "," << y;
                }
        }
        sourced.reset();  // its spare image
        ExpectAllReleased();
    }
}

TEST_F(CaptureTest, AnErrorOfTheInnerCaptureEndsTheOuterOneOnce) {
    p.windows.windows[kWindow] = {{0, 0, 10, 10}, {0, 0, 8, 8}};
    p.windows.foreground = kWindow;
    p.files.unwritable = {"\\cap7.bmp"};
    CaptureContext ctx = p.Context();
    p.pump.pending.push_back([&] { CaptureScreen(ctx); });
    EXPECT_THROW(CaptureScreen(ctx), Error);
    // The inner failure leaves the number at 7, so an outer save would have tried the same name
    // and made this two. The error instead passes through the pump and ends the outer capture
    // before it saves.
    EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "create \\cap7.bmp"), 1);
    EXPECT_EQ(p.settings.Num, 7);
    ExpectAllReleased();
}

TEST_F(CaptureTest, BelowTwentyFourBitsBothImagesCarryTheHalftonePalette) {
    // Six levels of each colour in steps of 51, red changing fastest. Entry 8 has red 8 % 6 = 2
    // and green 8 / 6 = 1, which gives {102, 51, 0}; entry 215 is white.
    std::vector<Rgb> halftone;
    for (int i = 0; i < 216; ++i)
        halftone.push_back(Rgb{static_cast<std::uint8_t>(i % 6 * 51), static_cast<std::uint8_t>(i / 6 % 6 * 51), static_cast<std::uint8_t>(i / 36 * 51)});
    for (int bpp : {16, 8}) {
        p.files.files.clear();
        p.screen.display = platform::DisplayFormat{bpp, halftone};
        p.windows.windows[kWindow] = {{0, 0, 10, 10}, {0, 0, 8, 8}};
        p.windows.foreground = kWindow;
        CaptureContext ctx = p.Context();
        CaptureScreen(ctx);
        const std::vector<std::uint8_t>& bytes = OnlyFile();
        const test::BmpView bmp(bytes);
        EXPECT_EQ(bmp.Bpp(), bpp);
        // At 16 bits the header lists just the 216 halftone entries, while an 8-bit image lists
        // one for each of its 256 pixel values.
        EXPECT_EQ(test::Le32(bytes, 46), bpp == 16 ? 216u : 256u);
        // Entries are four bytes, blue first, and start after the 54 header bytes, so the red of
        // entry 215 is byte 54 + 860 + 2 = 916.
        EXPECT_EQ(bytes[54 + 4 * 215 + 2], 255);  // red of the last halftone entry
    }
}

TEST_F(CaptureTest, PrintModeWritesNoFileAndLeavesTheNumber) {
    p.settings.Mode = 0;
    p.settings.Print = true;
    CaptureContext ctx = p.Context();
    CaptureScreen(ctx);
    // The log is searched for single entries rather than compared whole, so other printer steps
    // may come between them.
    EXPECT_NE(std::find(p.log.begin(), p.log.end(), "end"), p.log.end());
    EXPECT_NE(std::find(p.log.begin(), p.log.end(), "draw 2368x1776 of 64 exact"), p.log.end());
    EXPECT_TRUE(p.files.files.empty());
    // The number counts saved files, so printing leaves it at 7.
    EXPECT_EQ(p.settings.Num, 7);
    EXPECT_EQ(p.settings.Name, "cap");
}

}  // namespace
}  // namespace vtrl

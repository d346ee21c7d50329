// Windows-side tests of the capture: the real screen copy and the real file system.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/error.h"
#include "core/file_output.h"
#include "win32/printer_win32.h"
#include "win32/text.h"
#include "win32/win32_platform.h"

namespace vtrl {
namespace {

// The process id keeps runs apart, but the tests of one process share the folder. The result of
// CreateDirectoryW is not looked at because the folder already exists from the second test on.
std::wstring TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + L"vtrl-test-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// A file that is missing or cannot be opened gives an empty vector, so callers assert on the size
// before they look at bytes.
std::vector<std::uint8_t> ReadAll(const std::wstring& path) {
    std::vector<std::uint8_t> out;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    DWORD size = GetFileSize(h, nullptr);
    out.resize(size);
    DWORD read = 0;
    if (size) ReadFile(h, out.data(), size, &read, nullptr);
    CloseHandle(h);
    out.resize(read);
    return out;
}

// The highest byte is widened to unsigned before the shift, since as an int a value from 0x80 up
// would not fit. at() throws on a file that is too short instead of reading past its end.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

// Reads 24 and 32 bit files whose height is positive, that is with the bottom row first. In the
// 120 x 80 window's 32 bit file, pixel (3, 3) lies in stored row 76 and so at 76 * 480 + 3 * 4 =
// 36492 bytes behind the pixel offset. The bytes are blue, green, red.
Rgb BmpPixel(const std::vector<std::uint8_t>& b, int x, int y) {
    const int w = static_cast<int>(Le32(b, 18)), h = static_cast<int>(Le32(b, 22));
    const int bpp = b.at(28);
    const std::size_t at = Le32(b, 10) + static_cast<std::size_t>(h - 1 - y) * Image::StrideFor(w, bpp) +
                           static_cast<std::size_t>(x) * static_cast<std::size_t>(bpp / 8);
    return Rgb{b.at(at + 2), b.at(at + 1), b.at(at)};
}

// A top-most window that paints a known picture: red on the left, blue on the right.
class PictureWindow {
public:
    // The tests derive the expected screen positions from these. The colours meet at column 60 of
    // the window.
    static constexpr int kLeft = 40, kTop = 30, kWidth = 120, kHeight = 80;

    PictureWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &PictureWindow::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VtrlTestPicture";
        // For a later PictureWindow in the same process the class exists already; the call then
        // fails and the window is made from the first registration.
        RegisterClassW(&wc);
        // Top-most, so that ordinary windows cannot cover the picture, and a popup, so that there
        // is no frame and the client area is the whole window.
        hwnd_ = CreateWindowExW(WS_EX_TOPMOST, L"VtrlTestPicture", L"picture", WS_POPUP | WS_VISIBLE, kLeft, kTop, kWidth,
                                kHeight, nullptr, nullptr, wc.hInstance, nullptr);
        SetForegroundWindow(hwnd_);
        // Sends the paint message at once instead of leaving it until the queue is empty.
        UpdateWindow(hwnd_);
    }
    ~PictureWindow() { DestroyWindow(hwnd_); }
    HWND Handle() const { return hwnd_; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            // BeginPaint also marks the window as painted; without it the system would keep
            // sending WM_PAINT.
            HDC dc = BeginPaint(hwnd, &ps);
            RECT left{0, 0, kWidth / 2, kHeight}, right{kWidth / 2, 0, kWidth, kHeight};
            HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
            FillRect(dc, &left, red);
            FillRect(dc, &right, blue);
            DeleteObject(red);
            DeleteObject(blue);
            EndPaint(hwnd, &ps);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    HWND hwnd_;
};

class WinCaptureTest : public ::testing::Test {
protected:
    // Every test starts at cap7, and the expected file names count on from there.
    WinCaptureTest() : folder(TempFolder()) {
        settings.Folder = win32::Narrow(folder);
        settings.Name = "cap";
        settings.Num = 7;
        settings.Rate = 75;
    }
    // The context refers to the fixture's settings and holds no copy. Captures therefore raise
    // settings.Num, and a setting changed between two captures counts for the next one made with
    // the same context.
    CaptureContext Context() { return CaptureContext{CaptureDevices{screen, windows, pump, files, printer}, settings, 0}; }

    // Pumps until the X server shows what the window painted.
    void WaitForPicture() {
        // Up to 100 rounds of 50 ms, about five seconds. The probe at (10, 10) inside the window
        // lies in the red half, so red there means that the window has been painted.
        for (int i = 0; i < 100; ++i) {
            pump.ProcessMessages();
            HDC dc = GetDC(nullptr);
            const COLORREF c = GetPixel(dc, PictureWindow::kLeft + 10, PictureWindow::kTop + 10);
            ReleaseDC(nullptr, dc);
            if (c == RGB(255, 0, 0)) return;
            Sleep(50);
        }
        FAIL() << "the test picture never reached the screen";
    }

    // The window of this process that was created last takes the foreground
    // when asked; waits for the system to say so rather than test nothing.
    bool BringToForeground(HWND window) {
        // The system may refuse SetForegroundWindow, so the request is repeated, with messages
        // handled in between, and the result is read back. Callers must assert on it: the active
        // window capture would otherwise cut out some other window.
        for (int i = 0; i < 100 && GetForegroundWindow() != window; ++i) {
            SetForegroundWindow(window);
            pump.ProcessMessages();
            Sleep(50);
        }
        return GetForegroundWindow() == window;
    }

    std::wstring folder;
    win32::Win32Screen screen;
    win32::Win32Windows windows;
    win32::Win32MessagePump pump;
    win32::Win32FileSystem files;
    // Declared after pump, because members are built in the order of declaration and this one is
    // given the pump.
    win32::Win32Printer printer{pump};
    CaptureSettings settings;
};

TEST_F(WinCaptureTest, DesktopModeCopiesTheRealScreen) {
    PictureWindow picture;
    WaitForPicture();
    // Mode 0 copies the whole screen, Mode 1 in the tests below the foreground window.
    settings.Mode = 0;
    CaptureContext ctx = Context();
    CaptureScreen(ctx);

    const std::vector<std::uint8_t> bmp = ReadAll(folder + L"\\cap7.bmp");
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(static_cast<int>(Le32(bmp, 18)), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(static_cast<int>(Le32(bmp, 22)), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(bmp.at(28), 24);
    // 54 bytes of headers, no palette at 24 bits, then rows of the padded length.
    EXPECT_EQ(bmp.size(), 54 + Image::StrideFor(GetSystemMetrics(SM_CXSCREEN), 24) * GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(BmpPixel(bmp, PictureWindow::kLeft + 5, PictureWindow::kTop + 5), (Rgb{255, 0, 0}));
    EXPECT_EQ(BmpPixel(bmp, PictureWindow::kLeft + PictureWindow::kWidth - 5, PictureWindow::kTop + PictureWindow::kHeight - 5),
              (Rgb{0, 0, 255}));
    // A file written successfully moves the number on, from 7 to 8.
    EXPECT_EQ(settings.Num, 8);
}

TEST_F(WinCaptureTest, ActiveWindowModeCutsTheForegroundWindowOut) {
    PictureWindow picture;
    WaitForPicture();
    ASSERT_TRUE(BringToForeground(picture.Handle())) << "the test window never got the foreground";
    settings.Mode = 1;
    settings.Jpeg = true;
    CaptureContext ctx = Context();
    CaptureScreen(ctx);

    const std::vector<std::uint8_t> jpeg = ReadAll(folder + L"\\cap7.jpg");
    ASSERT_GT(jpeg.size(), 100u);
    // FF D8 opens every JPEG file.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    // The frame header carries the window's size.
    std::size_t sof = 2;
    while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
    // The search stops at FF C0, the baseline frame header. If none was found, the bytes read
    // below would lie outside the file.
    ASSERT_LT(sof + 9, jpeg.size());
    // Behind the marker come two bytes of length and one of precision, so the height starts at
    // offset 5 and the width at 7, both with the high byte first: 00 50 is 80, 00 78 is 120.
    EXPECT_EQ(jpeg[sof + 5] << 8 | jpeg[sof + 6], PictureWindow::kHeight);
    EXPECT_EQ(jpeg[sof + 7] << 8 | jpeg[sof + 8], PictureWindow::kWidth);

    // The same window once more as a BMP. The first capture has raised the number, hence cap8.
    settings.Jpeg = false;
    CaptureScreen(ctx);
    const std::vector<std::uint8_t> bmp = ReadAll(folder + L"\\cap8.bmp");
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(Le32(bmp, 18), static_cast<std::uint32_t>(PictureWindow::kWidth));
    // The window's picture has 32 bits per pixel, the desktop's above 24.
    EXPECT_EQ(bmp.at(28), 32);
    EXPECT_EQ(BmpPixel(bmp, 3, 3), (Rgb{255, 0, 0}));
    EXPECT_EQ(BmpPixel(bmp, PictureWindow::kWidth - 3, 3), (Rgb{0, 0, 255}));
}

// The pump of a capture that lets the screen's rest timer come due first,
// so that the timer fires in the middle of the capture.
class LatePump : public platform::MessagePump {
public:
    explicit LatePump(win32::Win32MessagePump& pump) : pump_(pump) {}
    void ProcessMessages() override {
        // Longer than the rest time of 10 given to the screen in the test below, so the timer's
        // message is waiting when the real pump runs.
        Sleep(100);
        pump_.ProcessMessages();
    }

private:
    win32::Win32MessagePump& pump_;
};

TEST_F(WinCaptureTest, TheScreenCopyOutlivesNoCaptureThatReadsItAndGoesAfterwards) {
    PictureWindow picture;
    WaitForPicture();
    ASSERT_TRUE(BringToForeground(picture.Handle())) << "the test window never got the foreground";
    // A screen of its own with a very short rest, in place of the fixture's, so the timer comes
    // due within a single capture.
    win32::Win32Screen resting(10);
    LatePump late(pump);
    settings.Mode = 1;
    CaptureContext ctx{CaptureDevices{resting, windows, late, files, printer}, settings, 0};
    // The second round shows that a capture works again after the copy has been given up in the
    // first.
    for (int round = 0; round < 2; ++round) {
        // The active window's capture runs the pump between the copy and the cut.
        CaptureScreen(ctx);
        const std::vector<std::uint8_t> bmp = ReadAll(folder + L"\\cap" + std::to_wstring(7 + round) + L".bmp");
        ASSERT_GT(bmp.size(), 54u);
        // A copy released in the middle of the capture would show here as wrong pixels in the cut.
        EXPECT_EQ(BmpPixel(bmp, 3, 3), (Rgb{255, 0, 0})) << "round " << round;
        EXPECT_EQ(BmpPixel(bmp, PictureWindow::kWidth - 3, 3), (Rgb{0, 0, 255})) << "round " << round;
        // The copy has to be there still, or the wait below would succeed without proving
        // anything.
        ASSERT_TRUE(resting.KeepsCopy());
        // No capture reads it now: the section goes at the timer's next turn.
        for (int i = 0; i < 100 && resting.KeepsCopy(); ++i) {
            Sleep(20);
            // The plain pump is enough now: it only has to deliver the timer's message, within
            // about two seconds.
            pump.ProcessMessages();
        }
        EXPECT_FALSE(resting.KeepsCopy()) << "round " << round;
    }
}

TEST_F(WinCaptureTest, TheScreenCopyScalesTheAreaOntoTheWholeImageAndKeepsWhatLiesOutside) {
    PictureWindow picture;
    WaitForPicture();
    // The picture's halves, each 60 x 80, squeezed onto 6 x 4 pixels.
    Image scaled(24);
    // Each target pixel stands for 20 x 20 on the screen, so columns 0 to 2 fall wholly in the red
    // half and 3 to 5 in the blue one.
    scaled.SetWidth(6);
    scaled.SetHeight(4);
    const int left = PictureWindow::kLeft, top = PictureWindow::kTop;
    screen.CopyToImage(Rect{left, top, left + PictureWindow::kWidth, top + PictureWindow::kHeight}, scaled);
    EXPECT_EQ(scaled.Pixel(0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(scaled.Pixel(2, 3), (Rgb{255, 0, 0}));
    EXPECT_EQ(scaled.Pixel(3, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(scaled.Pixel(5, 3), (Rgb{0, 0, 255}));

    // An area reaching past the screen's left and top edges: the image keeps
    // its own pixels there.
    Image edge(24);
    // The image is 80 x 60, exactly the size of the area copied below, so nothing is scaled. The
    // area starts at (-30, -20), which puts screen pixel (0, 0) at image pixel (30, 20).
    edge.SetWidth(2 * left);
    edge.SetHeight(2 * top);
    for (int y = 0; y < edge.Height(); ++y)
        for (int x = 0; x < edge.Width(); ++x) edge.SetPixel(x, y, Rgb{0, 255, 0});
    screen.CopyToImage(Rect{-left + 10, -top + 10, left + 10, top + 10}, edge);
    EXPECT_EQ(edge.Pixel(0, 0), (Rgb{0, 255, 0}));
    EXPECT_EQ(edge.Pixel(left - 11, top - 11), (Rgb{0, 255, 0}));  // just off the screen's corner
    // What the desktop shows in its corner is unknown, so the test asks only that the green has
    // been replaced.
    EXPECT_NE(edge.Pixel(left - 10, top - 10), (Rgb{0, 255, 0}));  // the screen's corner
    // Image pixel (79, 59) is screen pixel (49, 39), inside the red half of the picture.
    EXPECT_EQ(edge.Pixel(edge.Width() - 1, edge.Height() - 1), (Rgb{255, 0, 0}));
}

TEST_F(WinCaptureTest, APlacementIsTheWindowsFrameAndClientSizeUntilTheWindowGoes) {
    // Kept outside the block, as the id has to outlive the window it names.
    platform::WindowId id = 0;
    {
        PictureWindow picture;
        id = win32::ToWindowId(picture.Handle());
        const std::optional<platform::WindowPlacement> placement = windows.Placement(id);
        ASSERT_TRUE(placement.has_value());
        EXPECT_EQ(placement->window, (Rect{PictureWindow::kLeft, PictureWindow::kTop, PictureWindow::kLeft + PictureWindow::kWidth,
                                           PictureWindow::kTop + PictureWindow::kHeight}));
        // The client rectangle counts from its own corner, not the screen's, and equals the
        // window's size because a popup has no frame.
        EXPECT_EQ(placement->client, (Rect{0, 0, PictureWindow::kWidth, PictureWindow::kHeight}));
        // A popup has no invisible borders: what the compositor draws, where it
        // answers (Wine 8's does not), is the window.
        EXPECT_EQ(placement->visibleFrame.value_or(placement->window), placement->window);
    }
    // The block's end destroyed the window; an id without a window must give no placement rather
    // than an empty rectangle.
    EXPECT_FALSE(windows.Placement(id).has_value());
}

TEST_F(WinCaptureTest, AMissingFolderFailsWithThePathAndKeepsTheNumber) {
    settings.Folder = "C:\\no-such-folder-vtrl";
    settings.Mode = 0;
    CaptureContext ctx = Context();
    try {
        CaptureScreen(ctx);
        FAIL() << "saving into a missing folder did not fail";
    } catch (const Error& e) {
        // The message carries the complete path, so the user sees which folder is missing.
        EXPECT_NE(std::string(e.what()).find("C:\\no-such-folder-vtrl\\cap7.bmp"), std::string::npos) << e.what();
    }
    // Number and name move only with a file written, so the next attempt uses cap7 again.
    EXPECT_EQ(settings.Num, 7);
    EXPECT_EQ(settings.Name, "cap");
}

TEST_F(WinCaptureTest, AFileOpenElsewhereCannotBeReplaced) {
    const std::wstring path = folder + L"\\cap7.bmp";
    // Share mode 0 bars every other open while this handle lives, so the save cannot replace the
    // file and has to throw.
    HANDLE other = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    Image image(24);
    image.SetWidth(4);
    image.SetHeight(4);
    EXPECT_THROW(SaveImageFile(image, settings, files), Error);
    EXPECT_EQ(settings.Num, 7);
    // Must come before the next step, which creates the same file itself.
    CloseHandle(other);

    // And while we write it, nobody else may open it.
    auto file = files.CreateAlways(win32::Narrow(path));
    // The reader agrees to every kind of sharing a reader could want here, so the refusal has to
    // come from the way the file is held by its writer.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
}

// While the kept number is unknown, whatever stands at a capture's path (a
// file, a folder) is passed by, never replaced, and the number goes on from
// the file written; the number is kept once the file is had.
TEST_F(WinCaptureTest, WhileTheKeptNumberIsUnknownWhatStandsAtAPathIsPassedBy) {
    struct Unknown : FileNumbers {
        // Makes the save look at what stands at each path first. The other methods record what the
        // save reports back.
        bool Known() const override { return false; }
        bool Covers(std::int16_t, const std::string&) const override { return false; }
        void Reserve(std::int16_t next, const std::string&, bool) override { reserved.push_back(next); }
        void Settle(std::int16_t, const std::string&) override { ++settled; }
        std::vector<std::int16_t> reserved;
        int settled = 0;
    } numbers;
    {
        // Number 7 is taken by a file and 8 by a folder, so the first free path is unknown9. The
        // name differs from cap because files of the other tests lie in the same folder.
        HANDLE earlier = CreateFileW((folder + L"\\unknown7.bmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(earlier, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(earlier, "earlier", 7, &written, nullptr);
        CloseHandle(earlier);
    }
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\unknown8.bmp").c_str(), nullptr));
    settings.Name = "unknown";
    Image image(24);
    image.SetWidth(2);
    image.SetHeight(2);
    SaveImageFile(image, settings, files, &numbers);
    const std::vector<std::uint8_t> earlier = ReadAll(folder + L"\\unknown7.bmp");
    // The old content shows that the file was not even opened for writing.
    EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "earlier");
    // Two pixels of 3 bytes are padded to 8 per row; two rows make 16.
    EXPECT_EQ(ReadAll(folder + L"\\unknown9.bmp").size(), 54u + 16);
    EXPECT_EQ(settings.Num, 10);
    // One reservation, for the number after the file written. The numbers passed by are not
    // reserved on the way.
    EXPECT_EQ(numbers.reserved, std::vector<std::int16_t>{10});
    EXPECT_EQ(numbers.settled, 1);
    RemoveDirectoryW((folder + L"\\unknown8.bmp").c_str());
}

TEST_F(WinCaptureTest, JapaneseFolderAndNameReachTheFileSystem) {
    const std::wstring japanese = folder + L"\\\x753b\x9762";  // 画面
    // An existing folder is accepted too, as an earlier pass in this process may have made it.
    ASSERT_TRUE(CreateDirectoryW(japanese.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    settings.Folder = win32::Narrow(japanese);
    // Written as UTF-8 bytes, the form in which the settings hold text; E5 86 99 is U+5199 and E7
    // 9C 9F is U+771F.
    settings.Name = "\xe5\x86\x99\xe7\x9c\x9f";  // 写真
    Image image(24);
    image.SetWidth(2);
    image.SetHeight(2);
    SaveImageFile(image, settings, files);
    // Opened through the wide function with the real characters, so a name converted wrongly would
    // give an empty result. The literal is split because the 7 would otherwise be read as one more
    // digit of the \x escape.
    EXPECT_EQ(ReadAll(japanese + L"\\\x5199\x771f" L"7.bmp").size(), 54u + 16);
}

}  // namespace
}  // namespace vtrl

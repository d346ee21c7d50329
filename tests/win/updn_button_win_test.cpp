// Windows-side tests of the drop-arrow button: the real push button window,
// the glyphs it draws over its face, its geometry against an edit field.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "components/updn_button.h"
#include "win32/updn_button_win32.h"

namespace vtrl {
namespace {

// Drives a real Win32UpDnButton inside a real parent window and checks its bounds, its click
// notifications and the pixels it puts on screen. GlyphModule supplies the glyph strip as a
// resource module shared by the whole suite, while each test gets a fresh parent and edit field
// from the fixture. A test creates the button, calls Show before reading pixels, and lets
// ExpectGlyph compare the screen with the strip's data. Clicks come back through ParentProc into a
// static counter. Expected numbers depend on whether visual styles are in use, so many tests pick
// between two sets.
constexpr int kEditId = 100, kButtonId = 101;
constexpr wchar_t kParentClass[] = L"VtrlTestUpDnParent";

// A copy of this program with BUTTONXPBMP added, loaded as a data file: the
// test executable has no resources, vtrl.exe gets the strip from vtrl.rc.
class GlyphModule {
public:
    // Any failing step returns early and leaves module_ null, so Get() yields null and a test can
    // report it. The process id in the file name keeps two simultaneous runs from overwriting each
    // other's copy.
    GlyphModule() {
        wchar_t self[MAX_PATH], temp[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"vtrl-glyphs-" + std::to_wstring(GetCurrentProcessId()) + L".dll";
        if (!CopyFileW(self, path_.c_str(), FALSE)) return;
        // A bitmap resource is the file without its file header.
        std::vector<std::uint8_t> dib = GlyphStripBmp();
        // 14 bytes is the size of BITMAPFILEHEADER; the resource has to begin at the info header.
        dib.erase(dib.begin(), dib.begin() + 14);
        HANDLE update = BeginUpdateResourceW(path_.c_str(), FALSE);
        if (!update) return;
        const BOOL added = UpdateResourceW(update, MAKEINTRESOURCEW(2) /* RT_BITMAP */, L"BUTTONXPBMP",
                                           MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), dib.data(),
                                           static_cast<DWORD>(dib.size()));
        // The update handle must be ended in either case: a failed add passes TRUE, which discards
        // the changes, and a successful one writes them to the copy.
        if (!EndUpdateResourceW(update, !added) || !added) return;
        module_ = LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    ~GlyphModule() {
        // The module goes first, because Windows does not delete a file that is still mapped. The
        // delete also runs when the constructor stopped early.
        if (module_) FreeLibrary(module_);
        DeleteFileW(path_.c_str());
    }
    GlyphModule(const GlyphModule&) = delete;
    GlyphModule& operator=(const GlyphModule&) = delete;
    HINSTANCE Get() const { return module_; }

private:
    std::wstring path_;
    HMODULE module_ = nullptr;
};

// The dialog's pair: a top-most window with the folder field at (80, 8), 271 x 20.
class WinUpDnButtonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { glyphs = new GlyphModule; }
    static void TearDownTestSuite() {
        delete glyphs;
        glyphs = nullptr;
    }

    WinUpDnButtonTest() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &WinUpDnButtonTest::ParentProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kParentClass;
        // Runs once per test; from the second test on the class already exists, the call fails,
        // and the earlier registration serves.
        RegisterClassW(&wc);
        // Created hidden, so tests that only check geometry never show it. Top-most keeps ordinary
        // windows from covering the pixels that Pixel reads.
        parent = CreateWindowExW(WS_EX_TOPMOST, kParentClass, L"updn", WS_POPUP, 40, 40, 400, 80, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"C:\\", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 80, 8, 271,
                               20, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), wc.hInstance, nullptr);
        // The counter is static and would otherwise carry over from the previous test.
        clicks = 0;
    }
    // Destroying the parent also destroys its children, the field and any button window still
    // there.
    ~WinUpDnButtonTest() override { DestroyWindow(parent); }

    void Show() {
        ShowWindow(parent, SW_SHOWNORMAL);
        SetForegroundWindow(parent);
        UpdateWindow(parent);
    }

    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // Button-relative pixel, read through the parent's context.
    COLORREF Pixel(const win32::Win32UpDnButton& button, int x, int y) const {
        const Bounds b = button.BoundsRect();
        // The parent has no WS_CLIPCHILDREN, so its context also covers the area of its child
        // windows.
        HDC dc = GetDC(parent);
        const COLORREF c = GetPixel(dc, b.left + x, b.top + y);
        ReleaseDC(parent, dc);
        return c;
    }

    static COLORREF Colour(std::uint8_t index) {
        return index == kGlyphBlack ? RGB(0, 0, 0) : index == kGlyphGrey ? RGB(128, 128, 128) : RGB(255, 255, 255);
    }

    // Waits for the glyph's pixels at (x, y) of the button, then checks each:
    // the glyph colour where it is inked, elsewhere the one face colour below.
    void ExpectGlyph(const win32::Win32UpDnButton& button, const ArrowGlyph& glyph) {
        SCOPED_TRACE(testing::Message() << "glyph " << glyph.index << " at " << glyph.x << "," << glyph.y);
        // Bit 2 of the index marks an upward arrow, whose tip is in row 0; a downward one has it
        // in row 5. Glyph 4 is thus probed at (4, 5) and glyph 6 at (4, 0).
        const COLORREF tip = Colour(GlyphPixel(glyph.index, 4, (glyph.index & 2) ? 0 : 5));
        // Polls for up to 60 x 50 ms, about three seconds. Running out is no failure here; the
        // pixel checks below then report what is wrong.
        for (int i = 0; i < 60 && Pixel(button, glyph.x + 4, glyph.y + ((glyph.index & 2) ? 0 : 5)) != tip; ++i) {
            Pump();
            Sleep(50);
        }
        // Sampled in the row opposite the tip. This one sample stands for the background of every
        // white pixel, so the face must be uniform under the glyph.
        const COLORREF face = Pixel(button, glyph.x, glyph.y + ((glyph.index & 2) ? 5 : 0));  // white in every glyph
        EXPECT_NE(face, RGB(255, 255, 255)) << "white must be transparent";
        for (int y = 0; y < kGlyphHeight; ++y) {
            for (int x = 0; x < kGlyphWidth; ++x) {
                const std::uint8_t index = GlyphPixel(glyph.index, x, y);
                EXPECT_EQ(Pixel(button, glyph.x + x, glyph.y + y), index == kGlyphWhite ? face : Colour(index))
                    << "pixel " << x << "," << y;
            }
        }
    }

    // A window procedure has no object to work on, which is why it and the counter are static.
    static LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_COMMAND && LOWORD(wp) == kButtonId && HIWORD(wp) == BN_CLICKED) ++clicks;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    static Bounds BoundsOf(HWND window, HWND parentWindow) {
        RECT r{};
        GetWindowRect(window, &r);
        // Maps two points, both corners of the rectangle, from screen to client coordinates of the
        // parent.
        MapWindowPoints(HWND_DESKTOP, parentWindow, reinterpret_cast<POINT*>(&r), 2);
        return Bounds{r.left, r.top, r.right - r.left, r.bottom - r.top};
    }

    static inline GlyphModule* glyphs = nullptr;
    static inline int clicks = 0;
    HWND parent = nullptr;
    HWND edit = nullptr;
};

TEST_F(WinUpDnButtonTest, CreationAttachesToTheFieldAndMakesRoomForVisualStyles) {
    const bool themes = win32::ThemesInUse();
    std::printf("visual styles in use: %s\n", themes ? "yes" : "no");
    win32::Win32UpDnButton button(parent, kButtonId, Bounds{0, 0, 15, 20}, edit, glyphs->Get());
    ASSERT_NE(button.Handle(), nullptr);
    EXPECT_EQ(GetDlgCtrlID(button.Handle()), kButtonId);
    EXPECT_EQ(GetParent(button.Handle()), parent);
    EXPECT_EQ(button.Associate(), edit);
    EXPECT_FALSE(button.UpMode());
    const LONG style = GetWindowLongW(button.Handle(), GWL_STYLE);
    EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_TABSTOP), WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON);
    EXPECT_EQ(GetWindowTextLengthW(button.Handle()), 0);
    if (themes) {
        // With visual styles the field gives up 4 pixels (271 to 267) and the button gains them
        // (15 to 19). The button starts one pixel inside the field's right edge, 80 + 267 - 1 =
        // 346, and ends at 365, just as 350 + 15 does without styles.
        EXPECT_EQ(BoundsOf(edit, parent), (Bounds{80, 8, 267, 20}));
        EXPECT_EQ(button.BoundsRect(), (Bounds{346, 8, 19, 20}));
    } else {
        EXPECT_EQ(BoundsOf(edit, parent), (Bounds{80, 8, 271, 20}));
        EXPECT_EQ(button.BoundsRect(), (Bounds{350, 8, 15, 20}));
    }
}

TEST_F(WinUpDnButtonTest, DrawsTheGlyphOfEachStateOverItsFace) {
    ASSERT_NE(glyphs->Get(), nullptr) << "the glyph module could not be made";
    const bool themes = win32::ThemesInUse();
    win32::Win32UpDnButton button(parent, kButtonId, Bounds{0, 0, 15, 20}, edit, glyphs->Get());
    Show();
    // The button is 4 pixels wider with visual styles, so the centred glyph moves right by half of
    // that, from 3 to 5.
    const int x = themes ? 5 : 3;
    // The expected index is a sum: 4 for visual styles, 2 for up mode, 1 for disabled. Themed, up
    // and disabled gives 7.
    ExpectGlyph(button, ArrowGlyph{themes ? 4 : 0, x, 7});

    button.SetEnabled(false);  // at once, from the enabled-state message
    ExpectGlyph(button, ArrowGlyph{themes ? 5 : 1, x, 7});
    button.SetEnabled(true);
    ExpectGlyph(button, ArrowGlyph{themes ? 4 : 0, x, 7});

    button.SetUpMode(true);  // seen at the next paint, one pixel higher
    // The mode change alone is not expected to repaint, so the test forces a paint before looking.
    InvalidateRect(button.Handle(), nullptr, TRUE);
    UpdateWindow(button.Handle());
    ExpectGlyph(button, ArrowGlyph{themes ? 6 : 2, x, 6});
    button.SetEnabled(false);
    ExpectGlyph(button, ArrowGlyph{themes ? 7 : 3, x, 6});
}

TEST_F(WinUpDnButtonTest, AClickReachesTheParentAndTheGlyphStaysOverThePushedFace) {
    const bool themes = win32::ThemesInUse();
    win32::Win32UpDnButton button(parent, kButtonId, Bounds{0, 0, 15, 20}, edit, glyphs->Get());
    Show();
    // Press and release are sent separately so that the glyph can be checked while the button is
    // held down. The click is counted only after the release inside the button.
    SendMessageW(button.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ExpectGlyph(button, ArrowGlyph{themes ? 4 : 0, themes ? 5 : 3, 7});  // over the pushed face
    SendMessageW(button.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    Pump();
    EXPECT_EQ(clicks, 1);
    ExpectGlyph(button, ArrowGlyph{themes ? 4 : 0, themes ? 5 : 3, 7});

    // The same from the keyboard: focus, then Space down and up.
    SetFocus(button.Handle());
    Pump();
    ExpectGlyph(button, ArrowGlyph{themes ? 4 : 0, themes ? 5 : 3, 7});
    SendMessageW(button.Handle(), WM_KEYDOWN, VK_SPACE, 0x00390001);
    ExpectGlyph(button, ArrowGlyph{themes ? 4 : 0, themes ? 5 : 3, 7});
    SendMessageW(button.Handle(), WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0390001u));
    Pump();
    // The count accumulates within a test: one from the mouse, one from Space.
    EXPECT_EQ(clicks, 2);
    ExpectGlyph(button, ArrowGlyph{themes ? 4 : 0, themes ? 5 : 3, 7});
}

TEST_F(WinUpDnButtonTest, AssociateAfterCreationMovesOnlyTheButtonAndNoneLeavesIt) {
    win32::Win32UpDnButton button(parent, kButtonId, Bounds{10, 40, 15, 20}, nullptr, glyphs->Get());
    EXPECT_EQ(button.BoundsRect(), (Bounds{10, 40, 15, 20}));
    button.SetAssociate(edit);
    // The left edge is 80 + 271 - 1 = 350, and the top is taken from the field. The width stays 15
    // with or without visual styles, so one expectation serves both.
    EXPECT_EQ(button.BoundsRect(), (Bounds{350, 8, 15, 20}));  // no room taken after creation
    EXPECT_EQ(BoundsOf(edit, parent), (Bounds{80, 8, 271, 20}));
    // Moved away from the field first, so that a button jumping back on losing its associate would
    // show.
    SetWindowPos(button.Handle(), nullptr, 200, 30, 15, 20, SWP_NOZORDER | SWP_NOACTIVATE);
    button.SetAssociate(nullptr);
    EXPECT_EQ(button.Associate(), nullptr);
    EXPECT_EQ(button.BoundsRect(), (Bounds{200, 30, 15, 20}));
}

TEST_F(WinUpDnButtonTest, WithoutTheGlyphResourceTheButtonIsBlankButWorks) {
    // This program has no BUTTONXPBMP of its own.
    win32::Win32UpDnButton button(parent, kButtonId, Bounds{0, 0, 15, 20}, edit, GetModuleHandleW(nullptr));
    Show();
    Pump();
    // Used only to find where the arrow's tip would be; that pixel must not be black when there is
    // no strip to draw from.
    const ArrowGlyph glyph = ArrowFor(button.BoundsRect().width, 20, win32::ThemesInUse(), false, true);
    EXPECT_NE(Pixel(button, glyph.x + 4, glyph.y + 5), RGB(0, 0, 0));
    SendMessageW(button.Handle(), BM_CLICK, 0, 0);
    Pump();
    EXPECT_EQ(clicks, 1);
}

// Destroying the parent takes the button's window with it while the C++ object lives on. Its
// handle must then read null, and drawing and deletion must get by without a window.
TEST_F(WinUpDnButtonTest, TheObjectOutlivingItsWindowIsHarmless) {
    auto* button = new win32::Win32UpDnButton(parent, kButtonId, Bounds{0, 0, 15, 20}, edit, glyphs->Get());
    DestroyWindow(parent);  // the dialog closing first
    // Keeps the fixture's destructor from passing on a handle that is already destroyed.
    parent = nullptr;
    EXPECT_EQ(button->Handle(), nullptr);
    button->DrawArrow();
    delete button;
}

}  // namespace
}  // namespace vtrl

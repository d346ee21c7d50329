// Win32 backend for the drop-arrow button: the push button window, the subclass that draws the glyph, the visual-styles test; leaves out a theme change's new geometry (only the glyph follows it).
#include "win32/updn_button_win32.h"

#include "win32/callback.h"
#include "win32/handles.h"
#include "win32/system_library.h"
#include "win32/text.h"

namespace vtrl::win32 {
namespace {

using ThemeTest = BOOL(WINAPI*)();

ThemeTest ThemeFunction(HMODULE library, const char* name) {
    if (!library) return nullptr;
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<ThemeTest>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// The messages after whose default handling the button's face is new and the
// glyph has to go on top again.
bool RepaintsFace(UINT msg) {
    switch (msg) {
    case WM_PAINT:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDBLCLK:
    case WM_ENABLE:
    // Space pushes and releases the button from the keyboard, repainting the
    // face outside WM_PAINT; without these the glyph would be gone until the
    // mouse next passes over the button.
    case WM_KEYDOWN:
    case WM_KEYUP:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool ThemesInUse() {
    // Loaded once and kept for the life of the process; only the answers change.
    static const HMODULE uxtheme = LoadSystemLibrary(L"uxtheme.dll");
    static const ThemeTest isThemeActive = ThemeFunction(uxtheme, "IsThemeActive");
    static const ThemeTest isAppThemed = ThemeFunction(uxtheme, "IsAppThemed");
    if (!uxtheme) return false;
    if (!isThemeActive || !isThemeActive()) return false;
    return isAppThemed && isAppThemed();
}

Win32UpDnButton::Win32UpDnButton(HWND parent, int id, const Bounds& bounds, HWND associate, HINSTANCE glyphModule)
    : parent_(parent) {
    // Cuts the 72-pixel strip into eight 9-pixel images, white masked out.
    // A failed load leaves the button blank, which is all it costs.
    glyphs_.Reset(ImageList_LoadImageW(glyphModule, Widen(kGlyphResourceName).c_str(), kGlyphWidth, 4, RGB(255, 255, 255),
                                       IMAGE_BITMAP, LR_DEFAULTSIZE | LR_CREATEDIBSECTION));
    model_.BoundsRect = bounds;
    SetAssociate(associate);

    // Window creation: the room for visual styles comes from the field.
    const Bounds edit = editBounds_;
    model_.CreateWnd(ThemesInUse());
    if (associate_ && editBounds_ != edit) Place(associate_, editBounds_);

    const Bounds& b = model_.BoundsRect;
    hwnd_ = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, b.left, b.top,
                            b.width, b.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) return;
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    buttonProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, WindowProcLong(&Win32UpDnButton::SubclassProc)));
}

Win32UpDnButton::~Win32UpDnButton() {
    // Clears hwnd_ on the way (WM_NCDESTROY); a parent destroyed first has done that already.
    if (hwnd_) DestroyWindow(hwnd_);
}

Bounds Win32UpDnButton::ReadBounds(HWND window) const {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(HWND_DESKTOP, parent_, reinterpret_cast<POINT*>(&r), 2);
    return Bounds{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void Win32UpDnButton::Place(HWND window, const Bounds& bounds) {
    SetWindowPos(window, nullptr, bounds.left, bounds.top, bounds.width, bounds.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

Bounds Win32UpDnButton::BoundsRect() const { return hwnd_ ? ReadBounds(hwnd_) : model_.BoundsRect; }

void Win32UpDnButton::SetAssociate(HWND edit) {
    associate_ = edit;
    if (edit) editBounds_ = ReadBounds(edit);
    model_.BoundsRect = BoundsRect();
    model_.SetAssociate(edit ? &editBounds_ : nullptr);
    if (edit && hwnd_) Place(hwnd_, model_.BoundsRect);
}

bool Win32UpDnButton::Enabled() const { return hwnd_ && IsWindowEnabled(hwnd_); }

void Win32UpDnButton::SetEnabled(bool enabled) {
    if (hwnd_) EnableWindow(hwnd_, enabled ? TRUE : FALSE);
}

void Win32UpDnButton::DrawArrow() {
    if (!hwnd_ || !glyphs_) return;
    // Visual styles are asked anew at every paint, so the glyph follows a theme change.
    model_.BoundsRect = BoundsRect();
    const ArrowGlyph glyph = model_.DrawArrow(ThemesInUse(), Enabled());
    const WindowDc dc(hwnd_);
    if (!dc) return;
    ImageList_DrawEx(glyphs_.Get(), glyph.index, dc.Get(), glyph.x, glyph.y, kGlyphWidth, kGlyphHeight, CLR_NONE, CLR_NONE,
                     ILD_TRANSPARENT);
}

LRESULT CALLBACK Win32UpDnButton::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallbackBoundary<LRESULT>(0, [&] { return HandleMessage(hwnd, msg, wParam, lParam); });
}

LRESULT Win32UpDnButton::HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32UpDnButton*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    const WNDPROC buttonProc = self->buttonProc_;
    if (msg == WM_NCDESTROY) {
        // The window goes, possibly with its parent before the object: let go of it.
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, WindowProcLong(buttonProc));
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        return CallWindowProcW(buttonProc, hwnd, msg, wParam, lParam);
    }
    // The push button paints its face first; the glyph goes over it.
    const LRESULT result = CallWindowProcW(buttonProc, hwnd, msg, wParam, lParam);
    if (RepaintsFace(msg)) self->DrawArrow();
    return result;
}

}  // namespace vtrl::win32

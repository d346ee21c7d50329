// Win32 backend for the drop-arrow button (components/updn_button.h): a standard push button window, subclassed to draw its arrow glyph over the face after the button's own painting; leaves out owner drawing and the themed button parts (the face is the system's).
#pragma once
#include <windows.h>
#include <commctrl.h>

#include "components/updn_button.h"
#include "win32/handles.h"

namespace vtrl::win32 {

// Whether the program's windows are drawn with visual styles: uxtheme.dll can
// be loaded, then IsThemeActive and IsAppThemed, in that order, the first
// failure deciding. The library is loaded at run time so that the program
// also starts where it does not exist.
bool ThemesInUse();

class Win32UpDnButton {
public:
    // Creates the button window as a child of parent with the control id, at
    // bounds in the parent's client area, or against associate when given
    // (an edit field of the same parent). The window creation then applies
    // the geometry for visual styles to both. The glyphs come from the
    // resource BUTTONXPBMP of glyphModule; without it the button stays blank.
    // A click reaches the parent as WM_COMMAND with BN_CLICKED, as from any button.
    Win32UpDnButton(HWND parent, int id, const Bounds& bounds, HWND associate = nullptr,
                    HINSTANCE glyphModule = GetModuleHandleW(nullptr));
    ~Win32UpDnButton();
    Win32UpDnButton(const Win32UpDnButton&) = delete;
    Win32UpDnButton& operator=(const Win32UpDnButton&) = delete;

    HWND Handle() const { return hwnd_; }
    // The button's place in the parent's client area, as the window has it.
    Bounds BoundsRect() const;

    bool UpMode() const { return model_.UpMode; }
    // Takes effect at the next paint.
    void SetUpMode(bool up) { model_.UpMode = up; }

    HWND Associate() const { return associate_; }
    // Moves the button over the field's last pixel column, at its top; none
    // leaves the button where it is.
    void SetAssociate(HWND edit);

    bool Enabled() const;
    void SetEnabled(bool enabled);

    // Paints the current glyph over the button, outside its paint cycle.
    void DrawArrow();

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    Bounds ReadBounds(HWND window) const;
    void Place(HWND window, const Bounds& bounds);

    TUpDnButton model_;
    Bounds editBounds_;  // what model_ knows of the associated field
    HWND parent_;
    HWND associate_ = nullptr;
    HWND hwnd_ = nullptr;
    WNDPROC buttonProc_ = nullptr;
    ImageList glyphs_;
};

}  // namespace vtrl::win32

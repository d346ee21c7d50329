#pragma once
// What the Linux-side tests share: the one Qt application of the process, a
// second X client of the test's own, key presses through xdotool and waits on
// conditions.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/image.h"
#include "linux/qt/qt_shell.h"
#include "linux/x11/x11_platform.h"

namespace vtrl::test {

// The program's application object over the process's QApplication (made in main).
qt::QtApplication& App();
// Qt's xcb connection under it, with the event sync of ProcessMessages.
x11::XcbDisplay& Display();

// Calls the predicate, handling the program's pending events between calls,
// until it holds or the time is up. Returns its last answer.
bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs a command; its exit status.
int RunCommand(const std::string& command);
// Presses and releases keys the way a person does, through the XTEST extension.
void PressKeys(const std::string& keys);

// A known picture: every pixel its own colour, easy to tell apart.
Rgb PatternPixel(int x, int y);

// Another client of the X server, with windows of its own.
class XClient {
public:
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    xcb_connection_t* Connection() const { return connection_; }
    xcb_window_t Root() const { return screen_->root; }
    int ScreenWidth() const { return screen_->width_in_pixels; }
    int ScreenHeight() const { return screen_->height_in_pixels; }

    // A top-level window placed where asked (no window manager moves it),
    // showing `paint(x, y)` in each pixel, with an X border of its own colour.
    xcb_window_t ShowWindow(int x, int y, int width, int height, const std::function<Rgb(int, int)>& paint,
                            int border = 0, Rgb borderColour = {});
    void Focus(xcb_window_t window);
    void SetProperty32(xcb_window_t window, const char* name, xcb_atom_t type, const std::vector<std::uint32_t>& values);
    void DeleteProperty(xcb_window_t window, const char* name);
    xcb_atom_t Atom(const char* name);
    // A round trip: everything sent before has been handled by the server.
    void Sync();
    // Key presses and releases reported to this client since the last call.
    std::vector<xcb_keycode_t> TakeKeyPresses();
    xcb_keycode_t KeycodeOf(std::uint32_t keysym);
    // Presses and releases a key through XTEST, `times` over in one burst;
    // when this returns the server has sent the events it made to whoever takes them.
    void TapKey(xcb_keycode_t code, int times = 1);

private:
    std::uint32_t Pixel(Rgb c) const;
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::vector<xcb_window_t> windows_;
};

// Whether a lock modifier (XCB_MOD_MASK_2 for Num Lock, XCB_MOD_MASK_LOCK for
// Caps Lock) is on now.
bool ModifierOn(XClient& client, std::uint16_t mask);

}  // namespace vtrl::test

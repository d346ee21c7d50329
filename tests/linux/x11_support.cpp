/*
 * Gives the tests a hand on a live X server: it runs shell commands, opens a client with windows
 * of known pixels, makes key presses and waits for the program to react. XClient queues requests
 * on its own connection, and the methods that change server state for a test end in Sync, so the
 * change is in place when they return. ShowWindow and TakeKeyPresses read the same event queue and
 * drop the kinds they do not look for, so show windows before sending keys that are to be counted.
 */
#include "tests/linux/x11_support.h"

#include "linux/x11/xcb_owners.h"

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace vtrl::test {

bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        App().ProcessMessages();
        if (predicate()) return true;
        // The clock is read after the predicate, so a timeout of zero still gives one round of
        // messages and one answer, and a deadline that passes during the sleep still gets a last
        // try.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    // std::system returns a wait status, which holds an exit code only if the shell ended
    // normally; death by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PressKeys(const std::string& keys) {
    if (RunCommand("xdotool key " + keys) != 0) throw std::runtime_error("xdotool key " + keys + " failed");
}

Rgb PatternPixel(int x, int y) {
    // The casts wrap at 256, so large coordinates are fine: (60, 0) has red 300 - 256 = 44, green
    // 17 and blue 60.
    return Rgb{static_cast<std::uint8_t>(x * 5 + y), static_cast<std::uint8_t>(y * 3 + 17), static_cast<std::uint8_t>(x ^ (y * 7))};
}

XClient::XClient() {
    int number = 0;
    connection_ = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("no X display");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // xcb has no lookup by screen number, so the iterator takes that many steps. The screen found
    // lies in the connection's setup data and lasts until xcb_disconnect.
    for (int i = 0; i < number; ++i) xcb_screen_next(&it);
    screen_ = it.data;
}

XClient::~XClient() {
    for (xcb_window_t w : windows_) xcb_destroy_window(connection_, w);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
}

std::uint32_t XClient::Pixel(Rgb c) const { return static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b; }

// The server answers a connection's requests in order, so any request with a reply would do; the
// focus itself is thrown away.
void XClient::Sync() { x11::Owned(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

xcb_atom_t XClient::Atom(const char* name) {
    const auto reply = x11::Owned(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

xcb_window_t XClient::ShowWindow(int x, int y, int width, int height, const std::function<Rgb(int, int)>& paint, int border,
                                 Rgb borderColour) {
    const xcb_window_t window = xcb_generate_id(connection_);
    // The values must stand in the order of their mask bits: border pixel, override-redirect,
    // event mask. Without the key press bit TakeKeyPresses would get nothing.
    const std::uint32_t values[] = {Pixel(borderColour), 1u, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      static_cast<std::uint16_t>(border), XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    windows_.push_back(window);
    // A pixmap holds the picture, so every exposure repaints it whole.
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, screen_->root_depth, pixmap, window, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, pixmap, 0, nullptr);
    // Strips keep each request under the 262140 bytes that a plain X request can hold: 60000
    // pixels of 4 bytes are 240000. A width of 1366 gives 43 rows a strip, and the lower bound of
    // 1 keeps the loop moving for very wide windows.
    const int rowsPerRequest = std::max(1, 60000 / width);
    std::vector<std::uint32_t> rows;
    for (int top = 0; top < height; top += rowsPerRequest) {
        const int n = std::min(rowsPerRequest, height - top);
        rows.assign(static_cast<std::size_t>(width) * n, 0);
        for (int yy = 0; yy < n; ++yy)
            for (int xx = 0; xx < width; ++xx) rows[static_cast<std::size_t>(yy) * width + xx] = Pixel(paint(xx, top + yy));
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(n), 0, static_cast<std::int16_t>(top), 0, screen_->root_depth,
                      static_cast<std::uint32_t>(rows.size() * 4), reinterpret_cast<const std::uint8_t*>(rows.data()));
    }
    const std::uint32_t background[] = {pixmap};
    // The server holds on to a background pixmap by itself, so the client's own name for it can be
    // freed before the window is even mapped.
    xcb_change_window_attributes(connection_, window, XCB_CW_BACK_PIXMAP, background);
    xcb_free_gc(connection_, gc);
    xcb_free_pixmap(connection_, pixmap);
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    // Mapped and painted: the first exposure has come.
    for (;;) {
        const auto event = x11::Owned(xcb_wait_for_event(connection_));
        if (!event) throw std::runtime_error("X connection lost");
        // The mask drops the top bit, which marks events sent by another client.
        if ((event->response_type & 0x7f) == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t*>(event.get())->window == window) break;
    }
    Sync();
    return window;
}

void XClient::Focus(xcb_window_t window) {
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    Sync();
}

void XClient::SetProperty32(xcb_window_t window, const char* name, xcb_atom_t type, const std::vector<std::uint32_t>& values) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom(name), type, 32, static_cast<std::uint32_t>(values.size()),
                        values.data());
    Sync();
}

void XClient::DeleteProperty(xcb_window_t window, const char* name) {
    xcb_delete_property(connection_, window, Atom(name));
    Sync();
}

std::vector<xcb_keycode_t> XClient::TakeKeyPresses() {
    std::vector<xcb_keycode_t> keys;
    // Events the server sent before the reply are in the queue once it arrives, so the loop can
    // poll without waiting and stop at the first null.
    Sync();
    while (const auto event = x11::Owned(xcb_poll_for_event(connection_)))
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) keys.push_back(reinterpret_cast<xcb_key_press_event_t*>(event.get())->detail);
    return keys;
}

void XClient::TapKey(xcb_keycode_t code, int times) {
    for (int i = 0; i < times; ++i) {
        xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    Sync();
}

xcb_keycode_t XClient::KeycodeOf(std::uint32_t keysym) {
    const x11::KeySymbols symbols(xcb_key_symbols_alloc(connection_));
    const auto codes = x11::Owned(xcb_key_symbols_get_keycode(symbols.get(), keysym));
    // The list can hold several keycodes and the first is taken; 0 means no key, as real keycodes
    // start at 8.
    return codes ? codes.get()[0] : 0;
}

bool ModifierOn(XClient& client, std::uint16_t mask) {
    const auto reply =
        x11::Owned(xcb_query_pointer_reply(client.Connection(), xcb_query_pointer(client.Connection(), client.Root()), nullptr));
    return reply && (reply->mask & mask);
}

}  // namespace vtrl::test

// The key as passive grabs on the root window, with Num Lock and Caps Lock on or
// off; a grab another client holds is refused. Leaves out keyboard-mapping
// changes after the grab.
#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <iterator>

#include "linux/x11/x11_platform.h"
#include "linux/x11/xcb_owners.h"

namespace vtrl::x11 {
namespace {

// The keysym of each key of HotKeyTable, indexed by HotKey.
constexpr xcb_keysym_t kHotKeySyms[] = {XK_Print, XK_F12, XK_Home};
static_assert(std::size(kHotKeySyms) == std::size(HotKeyTable));

// X counts Num Lock and Caps Lock as modifiers: a grab without modifiers
// alone would miss the key while either is on.
constexpr std::uint16_t kLockCombinations[] = {0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};

std::vector<xcb_keycode_t> KeycodesOf(xcb_connection_t* connection, xcb_keysym_t sym) {
    std::vector<xcb_keycode_t> codes;
    const KeySymbols symbols(xcb_key_symbols_alloc(connection));
    if (!symbols) return codes;
    if (const auto list = Owned(xcb_key_symbols_get_keycode(symbols.get(), sym))) {
        for (const xcb_keycode_t* c = list.get(); *c != XCB_NO_SYMBOL; ++c)
            if (std::find(codes.begin(), codes.end(), *c) == codes.end()) codes.push_back(*c);
    }
    return codes;
}

void Ungrab(xcb_connection_t* connection, xcb_window_t root, xcb_keycode_t code) {
    for (std::uint16_t mods : kLockCombinations) xcb_ungrab_key(connection, code, root, mods);
}

}  // namespace

XcbHotKeys::XcbHotKeys(XcbDisplay& app) : app_(app) {}

XcbHotKeys::~XcbHotKeys() { Unregister(); }

platform::Registration XcbHotKeys::Register(HotKey key) {
    using Outcome = platform::Registration::Outcome;
    // BadAccess: another client holds the key, the desktop's own binding most often.
    const platform::Registration held{Outcome::Refused, KeyRefusal{KeyRefusal::Holder::Desktop, 0, std::nullopt}};
    Unregister();
    xcb_connection_t* connection = app_.Connection();
    if (!connection) return held;
    const xcb_window_t root = app_.Root();
    const std::vector<xcb_keycode_t> codes = KeycodesOf(connection, kHotKeySyms[static_cast<std::size_t>(key)]);
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : codes)
        for (std::uint16_t mods : kLockCombinations)
            // owner_events off: the press is reported for the root window even
            // when one of the program's own windows has the focus, so the
            // event filter tells it from ordinary typing.
            cookies.push_back(xcb_grab_key_checked(connection, 0, root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    for (xcb_void_cookie_t cookie : cookies) {
        // BadAccess: another client holds the combination.
        if (Owned(xcb_request_check(connection, cookie))) refused = true;
    }
    if (refused) {
        // Half a key (say, only with Num Lock off) would be worse than none.
        for (xcb_keycode_t code : codes) Ungrab(connection, root, code);
        xcb_flush(connection);
        return held;
    }
    grabbed_ = codes;
    return {Outcome::Registered, {}};
}

void XcbHotKeys::Unregister() {
    xcb_connection_t* connection = app_.Connection();
    if (!connection || grabbed_.empty()) return;
    for (xcb_keycode_t code : grabbed_) Ungrab(connection, app_.Root(), code);
    grabbed_.clear();
    xcb_flush(connection);
}

}  // namespace vtrl::x11

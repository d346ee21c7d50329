// The active window (_NET_ACTIVE_WINDOW, else the focus's top level) and its
// frame. Leaves out client-side decorations' shadows (_GTK_FRAME_EXTENTS).
#include <cstring>
#include <vector>

#include "linux/x11/x11_platform.h"

namespace vtrl::x11 {
namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const auto reply = Owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// Up to `count` 32-bit items of a property, or nothing when it is not set.
std::optional<std::vector<std::uint32_t>> Property32(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                                     xcb_atom_t type, std::uint32_t count) {
    if (name == XCB_NONE) return std::nullopt;
    const auto reply =
        Owned(xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, count), nullptr));
    if (!reply || reply->type != type || reply->format != 32) return std::nullopt;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<std::uint32_t>(data, data + n);
}

}  // namespace

XcbWindows::XcbWindows(XcbScreen& screen) : screen_(screen) {
    activeWindow_ = Atom(screen_.Connection(), "_NET_ACTIVE_WINDOW");
    frameExtents_ = Atom(screen_.Connection(), "_NET_FRAME_EXTENTS");
}

xcb_window_t XcbWindows::TopLevelOf(xcb_window_t window) {
    xcb_connection_t* connection = screen_.Connection();
    // The window whose parent is the root: a window manager's frame, or the
    // client itself where none reparents it.
    while (window != XCB_NONE && window != screen_.Root()) {
        const auto tree = Owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree) return XCB_NONE;
        const xcb_window_t parent = tree->parent;
        if (parent == screen_.Root() || parent == XCB_NONE) return window;
        window = parent;
    }
    return XCB_NONE;
}

platform::WindowId XcbWindows::Foreground() {
    xcb_connection_t* connection = screen_.Connection();
    // A window manager that follows EWMH names the active client window.
    if (const auto active = Property32(connection, screen_.Root(), activeWindow_, XCB_ATOM_WINDOW, 1)) {
        if (!active->empty() && (*active)[0] != XCB_NONE) return (*active)[0];
    }
    const auto focus = Owned(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus) return 0;
    const xcb_window_t window = focus->focus;
    // None and PointerRoot: no window has the focus.
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == screen_.Root()) return 0;
    return TopLevelOf(window);
}

std::optional<platform::WindowPlacement> XcbWindows::Placement(platform::WindowId id) {
    xcb_connection_t* connection = screen_.Connection();
    const auto window = static_cast<xcb_window_t>(id);
    if (window == XCB_NONE) return std::nullopt;
    const auto geometry = Owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry) return std::nullopt;  // BadWindow: it no longer exists
    const int width = geometry->width, height = geometry->height;
    const auto origin = Owned(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, screen_.Root(), 0, 0), nullptr));
    if (!origin) return std::nullopt;
    const int x = origin->dst_x, y = origin->dst_y;

    Rect frame;
    const auto extents = Property32(connection, window, frameExtents_, XCB_ATOM_CARDINAL, 4);
    if (extents && extents->size() == 4) {
        // left, right, top, bottom around the client, as the window manager draws them.
        const auto& e = *extents;
        frame = Rect{x - static_cast<std::int32_t>(e[0]), y - static_cast<std::int32_t>(e[2]),
                     x + width + static_cast<std::int32_t>(e[1]), y + height + static_cast<std::int32_t>(e[3])};
    } else {
        // The top-level's outer edge, its border included.
        const xcb_window_t top = TopLevelOf(window);
        const auto outer = Owned(top ? xcb_get_geometry_reply(connection, xcb_get_geometry(connection, top), nullptr) : nullptr);
        if (!outer) return std::nullopt;
        const int border = outer->border_width;
        frame = Rect{outer->x, outer->y, outer->x + outer->width + 2 * border, outer->y + outer->height + 2 * border};
    }
    // Screen coordinates count from the primary monitor's corner, as Windows counts them.
    const Monitor m = screen_.RecentPrimary();
    frame.left -= m.x;
    frame.right -= m.x;
    frame.top -= m.y;
    frame.bottom -= m.y;
    return platform::WindowPlacement{frame, Rect{0, 0, width, height}};
}

}  // namespace vtrl::x11

/*
 * Opens its own short-lived connection to the display server and asks in two steps. The extension
 * query comes first; the RandR output names of the default screen are read only if it finds
 * nothing. A failed connection or missing reply counts as no, so false can also mean that nothing
 * answered.
 */
#include "linux/x11/x11_session.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstring>

#include "linux/x11/xcb_owners.h"

namespace vtrl::x11 {
namespace {

constexpr char kXWayland[] = "XWAYLAND";

// Xwayland before 23.1 (Debian 12 ships 22.1) announces no extension of its
// own, but names every RandR output XWAYLAND<n>.
bool HasXWaylandOutput(xcb_connection_t* connection, xcb_window_t root) {
    const auto resources = Owned(
        xcb_randr_get_screen_resources_current_reply(connection, xcb_randr_get_screen_resources_current(connection, root), nullptr));
    if (!resources) return false;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        const auto info = Owned(xcb_randr_get_output_info_reply(
            connection, xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp), nullptr));
        if (!info) continue;
        const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
        const int length = xcb_randr_get_output_info_name_length(info.get());
        const int prefix = static_cast<int>(std::strlen(kXWayland));
        // The name has a length but no terminating zero, so the length is tested first: XWAYLAND0
        // has 9 bytes against the prefix's 8, while DP-1 with 4 is never compared.
        if (length >= prefix && std::memcmp(name, kXWayland, static_cast<std::size_t>(prefix)) == 0) return true;
    }
    return false;
}

}  // namespace

bool XServerIsXWayland() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    bool xwayland = false;
    if (!xcb_connection_has_error(connection)) {
        const auto extension = Owned(xcb_query_extension_reply(
            connection, xcb_query_extension(connection, static_cast<std::uint16_t>(std::strlen(kXWayland)), kXWayland), nullptr));
        xwayland = extension && extension->present;
        // xcb keeps this reply in the connection's cache and frees it itself, so it must not go
        // into Owned.
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
        // Sending a RandR request to a server without the extension would make xcb shut the
        // connection down.
        if (!xwayland && randr && randr->present && screens.rem) xwayland = HasXWaylandOutput(connection, screens.data->root);
    }
    // A failed connection must be released too.
    xcb_disconnect(connection);
    return xwayland;
}

}  // namespace vtrl::x11

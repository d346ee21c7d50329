// Session detection for the Linux program (see session_linux.h).
#include "linux/session_linux.h"

#include <xcb/xcb.h>

#include <QDir>
#include <QLibraryInfo>
#include <cstdlib>
#include <cstring>

#include "linux/xcb_owners.h"

namespace vtrl::x11 {
namespace {

// An unset variable and one set to nothing both come back as an empty string, so callers cannot
// tell them apart.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A missing platforms directory lists nothing and so gives false; a file such as
// libqwayland-egl.so is enough for true.
bool QtWaylandPluginPresent() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

}  // namespace

SessionFacts ReadSessionFacts() {
    SessionFacts facts;
    facts.waylandDisplay = Env("WAYLAND_DISPLAY");
    facts.sessionType = Env("XDG_SESSION_TYPE");
    facts.display = Env("DISPLAY");
    facts.qtPlatform = Env("QT_QPA_PLATFORM");
    facts.qtWaylandPlugin = QtWaylandPluginPresent();
    return facts;
}

// Asks the server named by DISPLAY whether it has the XWAYLAND extension; an X server that does
// not announce it counts as no XWayland.
bool XServerIsXWayland() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool xwayland = false;
    if (!xcb_connection_has_error(connection)) {
        static constexpr char kName[] = "XWAYLAND";
        const auto reply = Owned(xcb_query_extension_reply(
            connection, xcb_query_extension(connection, static_cast<std::uint16_t>(std::strlen(kName)), kName), nullptr));
        // A failed query leaves the reply null, which reads as false.
        xwayland = reply && reply->present;
    }
    // xcb_connect returns an object even when it fails, and that object has to be released too.
    xcb_disconnect(connection);
    return xwayland;
}

}  // namespace vtrl::x11

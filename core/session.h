#pragma once
// Which desktop session the program runs in, and what that means for the
// screen copy, the key and the windows.
#include <functional>
#include <string>

namespace vtrl {

// What the environment tells of the session.
struct SessionFacts {
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string sessionType;     // XDG_SESSION_TYPE
    std::string display;         // DISPLAY
    std::string qtPlatform;      // QT_QPA_PLATFORM, the user's own choice of toolkit platform
    bool qtWaylandPlugin = false;  // Qt's Wayland platform plugin is installed
};

enum class SessionKind {
    X11,        // a bare X server: the screen copy and the key through X11
    Wayland,    // a Wayland compositor, XWayland beside it or not
    NoDesktop,  // nothing to show a window on
};

// A Wayland session is one that says so (WAYLAND_DISPLAY set, or
// XDG_SESSION_TYPE "wayland"), or whose X server is XWayland. `isXWayland`
// is asked only when the environment alone does not settle it, since it
// needs a connection to the X server.
SessionKind DetectSession(const SessionFacts& facts, const std::function<bool()>& isXWayland);

// The platform Qt's windows run on: the user's choice where one is set;
// on Wayland the native one when its plugin is there (windows that the
// compositor focuses and places as its own), else XWayland; "" where no
// window can show.
std::string ToolkitPlatform(const SessionFacts& facts, SessionKind kind);

}  // namespace vtrl

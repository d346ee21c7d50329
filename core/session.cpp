#include "core/session.h"

namespace vtrl {

SessionKind DetectSession(const SessionFacts& facts, const std::function<bool()>& isXWayland) {
    if (!facts.waylandDisplay.empty() || facts.sessionType == "wayland") return SessionKind::Wayland;
    if (facts.display.empty()) return SessionKind::NoDesktop;
    // XDG_SESSION_TYPE=x11 may be inherited from the log-in that started a
    // compositor; only the server itself can say it is XWayland.
    return isXWayland && isXWayland() ? SessionKind::Wayland : SessionKind::X11;
}

std::string ToolkitPlatform(const SessionFacts& facts, SessionKind kind) {
    if (kind == SessionKind::NoDesktop) return "";
    if (!facts.qtPlatform.empty()) return facts.qtPlatform;
    if (kind == SessionKind::Wayland && !facts.waylandDisplay.empty() && facts.qtWaylandPlugin) return "wayland";
    return facts.display.empty() ? "" : "xcb";
}

}  // namespace vtrl

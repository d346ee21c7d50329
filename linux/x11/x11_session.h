// The session the Linux program runs in, read from the environment and, where
// that does not settle it, from the X server itself; leaves out nested
// sessions (a compositor inside another is taken for what WAYLAND_DISPLAY names).
#pragma once
#include "core/session.h"
#include "platform/shell.h"

namespace vtrl::x11 {

SessionFacts ReadSessionFacts();
// Whether the X server of $DISPLAY is XWayland: it announces the XWAYLAND
// extension, or (before Xwayland 23.1) names its RandR outputs XWAYLAND<n>.
bool XServerIsXWayland();

// The key where the desktop offers no way to bind one: the commands take its place.
class NoHotKeys : public platform::HotKeys {
public:
    void Register(HotKey) override {}
    void Unregister() override {}
};

}  // namespace vtrl::x11

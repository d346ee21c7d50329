// The XWayland probe: what the environment leaves open about the session, the X server tells.
#pragma once

namespace vtrl::x11 {

// Whether the X server of $DISPLAY is XWayland: it announces the XWAYLAND
// extension, or (before Xwayland 23.1) names its RandR outputs XWAYLAND<n>.
bool XServerIsXWayland();

}  // namespace vtrl::x11

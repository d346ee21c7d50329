#pragma once
// A global key the program could not have: who the system says holds it, and
// the notice that tells the user so and what to do.
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings_table.h"

namespace vtrl {

struct KeyRefusal {
    enum class Holder : std::uint8_t {
        Program,   // another program registered the key (Windows)
        Desktop,   // another client grabbed it: the desktop's own binding or a program (X11)
        Portal,    // the desktop's shortcut portal refused the key or bound none (Wayland)
    };
    Holder holder = Holder::Program;
    // Windows only: the system's build number, and its setting that gives
    // Print Screen to the system's screen capture, where the value exists.
    std::uint32_t windowsBuild = 0;
    std::optional<std::uint32_t> printScreenForSnipping;
};

// Windows 11 (build 22000 on) gives Print Screen to its own screen capture
// unless the user turned that off: the setting missing counts as on.
inline constexpr std::uint32_t kFirstWindows11Build = 22000;
bool SystemSnippingHolds(HotKey key, const KeyRefusal& refusal);

// The notice for a refused key: the key as the settings dialog names it, the
// likely holder, and what to do.
std::string KeyRefusedNotice(HotKey key, const KeyRefusal& refusal);

}  // namespace vtrl

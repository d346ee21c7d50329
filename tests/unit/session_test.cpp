/*
 * Runs each row of a table through DetectSession and hands the resulting kind to ToolkitPlatform,
 * so one row checks both steps on the same facts. The question to the X server goes in as a
 * callback, which lets a row also state whether it may be asked at all.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "core/session.h"

namespace vtrl {
namespace {

struct SessionCase {
    const char* name;
    SessionFacts facts;
    bool serverIsXWayland;
    SessionKind kind;
    // False where the environment already settles the matter: wayland-1 or the session type
    // wayland must decide without a round trip to the server.
    bool serverAsked;
    const char* platform;
};

// X11-only programs on XWayland would copy black pictures: every way a
// session can say it is Wayland must be taken.
const SessionCase kSessionCases[] = {
    {"bare_x11", {"", "", ":0", "", true}, false, SessionKind::X11, true, "xcb"},
    {"x11_said_by_login_but_xwayland", {"", "x11", ":1", "", true}, true, SessionKind::Wayland, true, "xcb"},
    {"xwayland_without_env", {"", "", ":1", "", true}, true, SessionKind::Wayland, true, "xcb"},
    {"wayland_display", {"wayland-1", "", "", "", true}, false, SessionKind::Wayland, false, "wayland"},
    {"wayland_display_and_xwayland", {"wayland-1", "x11", ":1", "", true}, true, SessionKind::Wayland, false, "wayland"},
    {"wayland_without_qt_plugin", {"wayland-1", "", ":1", "", false}, true, SessionKind::Wayland, false, "xcb"},
    {"wayland_without_plugin_or_x", {"wayland-1", "", "", "", false}, false, SessionKind::Wayland, false, ""},
    {"session_type_wayland_only", {"", "wayland", ":1", "", true}, true, SessionKind::Wayland, false, "xcb"},
    {"users_platform_kept", {"wayland-1", "", ":1", "xcb", true}, true, SessionKind::Wayland, false, "xcb"},
    {"nothing", {"", "", "", "", true}, false, SessionKind::NoDesktop, false, ""},
    {"tty_with_session_type_tty", {"", "tty", "", "", true}, false, SessionKind::NoDesktop, false, ""},
};

// googletest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

class SessionTest : public testing::TestWithParam<SessionCase> {};

TEST_P(SessionTest, KindAndToolkit) {
    const SessionCase& c = GetParam();
    bool asked = false;
    // The flag is set inside the callback, so it records a real call and not merely the answer.
    const SessionKind kind = DetectSession(c.facts, [&] {
        asked = true;
        return c.serverIsXWayland;
    });
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(asked, c.serverAsked);
    EXPECT_EQ(ToolkitPlatform(c.facts, kind), c.platform);
}

// Row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Facts, SessionTest, testing::ValuesIn(kSessionCases),
                         [](const testing::TestParamInfo<SessionCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace vtrl

// The global key of the X11 backend: a passive grab on the root window that
// fires whoever has the focus, also with Num Lock or Caps Lock on, and that
// leaves the program without a key, quietly, when another client holds it.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

#include "core/settings_table.h"
#include "linux/qt/qt_shell.h"
#include "linux/x11/xcb_owners.h"
#include "tests/linux/x11_support.h"

namespace vtrl::test {
namespace {

struct CountingHandler : platform::HotKeyHandler {
    int presses = 0;
    void OnHotKey() override { ++presses; }
};

// The xdotool name and keysym of each key of HotKeyTable.
struct KeyName {
    HotKey key;
    const char* xdotool;
    std::uint32_t keysym;
};
constexpr KeyName kKeys[] = {{HotKey::PrintScreen, "Print", XK_Print}, {HotKey::F12, "F12", XK_F12}, {HotKey::Home, "Home", XK_Home}};
static_assert(std::size(kKeys) == std::size(HotKeyTable));
void PrintTo(const KeyName& k, std::ostream* out) { *out << k.xdotool; }

class HotKeyGrab : public testing::Test {
protected:
    void SetUp() override {
        App().HookHotKeys(handler_);
        hotKeys_ = std::make_unique<x11::XcbHotKeys>(Display());
    }
    void TearDown() override {
        hotKeys_.reset();
        // Lock keys back off for the next test.
        if (ModifierOn(client_, XCB_MOD_MASK_2)) PressKeys("Num_Lock");
        if (ModifierOn(client_, XCB_MOD_MASK_LOCK)) PressKeys("Caps_Lock");
        // PointerRoot, as with no window manager: with the focus None the
        // server discards every key, grabbed or not.
        client_.Focus(XCB_INPUT_FOCUS_POINTER_ROOT);
    }
    // Presses the key and waits until the program has taken it.
    bool PressFires(const char* key) {
        const int before = handler_.presses;
        PressKeys(key);
        return WaitUntil([&] { return handler_.presses == before + 1; });
    }
    // Presses the key and a marker key after it; once the focus window has the
    // marker, the first key would have come before it. A marker that never
    // comes fails the test: the keys that did come then prove nothing.
    std::vector<xcb_keycode_t> PressReachingFocus(const char* key) {
        PressKeys(std::string(key) + " a");
        std::vector<xcb_keycode_t> seen;
        const xcb_keycode_t marker = client_.KeycodeOf(XK_a);
        const bool arrived = WaitUntil([&] {
            for (xcb_keycode_t k : client_.TakeKeyPresses()) seen.push_back(k);
            return std::find(seen.begin(), seen.end(), marker) != seen.end();
        });
        EXPECT_TRUE(arrived) << "the marker key after " << key << " never reached the focused window";
        return seen;
    }

    CountingHandler handler_;
    std::unique_ptr<x11::XcbHotKeys> hotKeys_;
    XClient client_;
};

class EachKey : public HotKeyGrab, public testing::WithParamInterface<KeyName> {};

TEST_P(EachKey, FiresWhileAnotherClientHasTheFocusAndDoesNotReachIt) {
    const KeyName k = GetParam();
    const xcb_window_t window = client_.ShowWindow(10, 10, 80, 60, PatternPixel);
    client_.Focus(window);
    client_.TakeKeyPresses();
    hotKeys_->Register(k.key);
    const std::vector<xcb_keycode_t> seen = PressReachingFocus(k.xdotool);
    EXPECT_EQ(handler_.presses, 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), client_.KeycodeOf(k.keysym)), 0) << "the key reached the focused client";
}

INSTANTIATE_TEST_SUITE_P(HotKeyTable, EachKey, testing::ValuesIn(kKeys),
                         [](const testing::TestParamInfo<KeyName>& p) { return std::string(p.param.xdotool); });

TEST_F(HotKeyGrab, FiresWhileTheProgramsOwnWindowHasTheFocus) {
    QWidget widget;
    widget.setGeometry(200, 200, 120, 80);
    widget.show();
    ASSERT_TRUE(WaitUntil([&] { return widget.isVisible() && widget.windowHandle() && widget.windowHandle()->isExposed(); }));
    client_.Focus(static_cast<xcb_window_t>(widget.winId()));
    hotKeys_->Register(HotKey::PrintScreen);
    EXPECT_TRUE(PressFires("Print"));
}

TEST_F(HotKeyGrab, FiresWithTheFocusFollowingThePointer) {
    client_.Focus(XCB_INPUT_FOCUS_POINTER_ROOT);
    hotKeys_->Register(HotKey::F12);
    EXPECT_TRUE(PressFires("F12"));
}

struct LockKey {
    const char* name;
    std::uint16_t mask;
};

class WithLock : public HotKeyGrab, public testing::WithParamInterface<LockKey> {};

TEST_P(WithLock, FiresWithTheLockOn) {
    hotKeys_->Register(HotKey::PrintScreen);
    PressKeys(GetParam().name);
    ASSERT_TRUE(WaitUntil([&] { return ModifierOn(client_, GetParam().mask); })) << GetParam().name << " did not turn on";
    EXPECT_TRUE(PressFires("Print"));
    EXPECT_TRUE(PressFires("Print"));
}

INSTANTIATE_TEST_SUITE_P(Locks, WithLock,
                         testing::Values(LockKey{"Num_Lock", XCB_MOD_MASK_2}, LockKey{"Caps_Lock", XCB_MOD_MASK_LOCK}),
                         [](const testing::TestParamInfo<LockKey>& p) { return std::string(p.param.name); });

TEST_F(HotKeyGrab, UnregisterGivesTheKeyBack) {
    const xcb_window_t window = client_.ShowWindow(10, 10, 80, 60, PatternPixel);
    client_.Focus(window);
    hotKeys_->Register(HotKey::Home);
    ASSERT_TRUE(PressFires("Home"));
    hotKeys_->Unregister();
    client_.TakeKeyPresses();
    const std::vector<xcb_keycode_t> seen = PressReachingFocus("Home");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), client_.KeycodeOf(XK_Home)), 1) << "Home did not come back";
    EXPECT_EQ(handler_.presses, 1);
}

TEST_F(HotKeyGrab, AKeyAnotherClientHoldsLeavesTheProgramWithoutOneAndNoError) {
    // The other client holds Print Screen without modifiers, as a program of the desktop would.
    XClient holder;
    const xcb_keycode_t print = holder.KeycodeOf(XK_Print);
    const std::uint32_t mask[] = {XCB_EVENT_MASK_KEY_PRESS};
    xcb_change_window_attributes(holder.Connection(), holder.Root(), XCB_CW_EVENT_MASK, mask);
    const auto error = x11::Owned(xcb_request_check(
        holder.Connection(), xcb_grab_key_checked(holder.Connection(), 1, holder.Root(), 0, print, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    ASSERT_EQ(error, nullptr) << "the holder could not take Print";
    const xcb_window_t window = client_.ShowWindow(10, 10, 80, 60, PatternPixel);
    client_.Focus(window);

    EXPECT_NO_THROW(hotKeys_->Register(HotKey::PrintScreen));
    PressKeys("Print");
    ASSERT_TRUE(WaitUntil([&] {
        const auto keys = holder.TakeKeyPresses();
        return std::count(keys.begin(), keys.end(), print) > 0;
    })) << "the holder did not get Print";
    App().ProcessMessages();
    EXPECT_EQ(handler_.presses, 0);

    // No half key either: with Num Lock on the holder's grab does not match,
    // and the press goes to the focused window, not to the program.
    PressKeys("Num_Lock");
    ASSERT_TRUE(WaitUntil([&] { return ModifierOn(client_, XCB_MOD_MASK_2); }));
    client_.TakeKeyPresses();
    const std::vector<xcb_keycode_t> seen = PressReachingFocus("Print");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), print), 1) << "Print with Num Lock did not reach the focused window";
    EXPECT_EQ(handler_.presses, 0);

    // Another key works.
    hotKeys_->Register(HotKey::F12);
    EXPECT_TRUE(PressFires("F12"));
}

}  // namespace
}  // namespace vtrl::test

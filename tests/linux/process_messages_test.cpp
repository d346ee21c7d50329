// ProcessMessages of the X11 backend keeps its promise: every event the X
// server had sent the program before the call has been handled when it
// returns, although Qt reads the connection on a thread of its own; also when
// it is called from inside the handling of such an event.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "linux/qt/qt_shell.h"
#include "tests/linux/x11_support.h"

namespace vtrl::test {
namespace {

struct Handler : platform::HotKeyHandler {
    int presses = 0;
    std::function<void()> onPress;
    void OnHotKey() override {
        ++presses;
        if (onPress) onPress();
    }
};

class ProcessMessages : public testing::Test {
protected:
    void SetUp() override {
        App().HookHotKeys(handler_);
        hotKeys_ = std::make_unique<x11::XcbHotKeys>(Display());
        hotKeys_->Register(HotKey::F12);
        f12_ = client_.KeycodeOf(XK_F12);
        // Nothing left over from earlier tests.
        App().ProcessMessages();
        handler_.presses = 0;
    }

    Handler handler_;
    std::unique_ptr<x11::XcbHotKeys> hotKeys_;
    XClient client_;
    xcb_keycode_t f12_ = 0;
};

TEST_F(ProcessMessages, HandlesEveryPressTheServerSentBeforeTheCall) {
    // Each round: a burst of presses, all sent by the server when TapKey
    // returns; then one call, no waiting. Qt's reader thread takes a
    // burst over in pieces, which a single pass over Qt's queue can cut.
    constexpr int kRounds = 100, kBurst = 40;
    for (int round = 1; round <= kRounds; ++round) {
        client_.TapKey(f12_, kBurst);
        App().ProcessMessages();
        ASSERT_EQ(handler_.presses, round * kBurst) << "presses the server had sent were not handled, round " << round;
    }
}

TEST_F(ProcessMessages, ReturnsWhenCalledFromTheHandlingOfAnEvent) {
    // The capture asks for the messages from inside the key's handling; a
    // press that comes meanwhile is handled by that inner call.
    int innerSaw = -1;
    handler_.onPress = [&] {
        if (handler_.presses != 1) return;
        client_.TapKey(f12_);
        App().ProcessMessages();
        innerSaw = handler_.presses;
    };
    client_.TapKey(f12_);
    App().ProcessMessages();
    EXPECT_EQ(innerSaw, 2);
    EXPECT_EQ(handler_.presses, 2);
}

}  // namespace
}  // namespace vtrl::test

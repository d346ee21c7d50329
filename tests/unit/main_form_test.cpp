#include <gtest/gtest.h>

#include "core/error.h"
#include "shell/main_form.h"
#include "tests/fakes/fake_shell.h"

namespace vtrl {
namespace {

using fake::EventLog;

class MainFormTest : public ::testing::Test {
protected:
    MainFormTest() {
        form.loadSettings = [this] {
            fake::Step(p.log, "load");
            ApplyDefaults(p.settings);
            p.settings.Mode = 0;  // desktop captures: no foreground window needed
        };
        form.saveSettings = [this] { fake::Step(p.log, "save"); };
        window.closeQuery = [this] { return form.FormCloseQuery(); };
    }
    ~MainFormTest() override { fake::g_failingStep.clear(); }

    fake::FakePlatform p;
    fake::FakeApplication app{p.log};
    fake::FakeMainWindow window{p.log};
    fake::FakeTray tray{p.log};
    fake::FakeHotKeys hotKeys{p.log};
    TMainForm form{ShellServices{app, window, tray, hotKeys, p.screen, p.windows, p.files}, p.settings};
};

TEST_F(MainFormTest, CreationRunsItsStepsInOrder) {
    EXPECT_TRUE(p.settings.Suspended);  // as the menu's layout marks it
    form.Create();
    const EventLog expected = {"tray add", "load", "timer 1500", "atom morvane_test", "register 0x2C", "hook"};
    EXPECT_EQ(p.log, expected);
    EXPECT_FALSE(p.settings.Suspended);
    EXPECT_EQ(form.FHotKeyAtom, fake::FakeHotKeys::kAtom);
    ASSERT_EQ(tray.icons.size(), 1u);
    EXPECT_EQ(tray.icons[0].window, fake::FakeMainWindow::kHandle);
    EXPECT_EQ(tray.icons[0].id, 1u);
    EXPECT_EQ(tray.icons[0].callbackMessage, 1224u);
    EXPECT_EQ(tray.icons[0].tip, "Vistrel");
    EXPECT_TRUE(app.errorBoxes.empty());
}

TEST_F(MainFormTest, AnErrorEndsCreationAtThatStepAndIsShown) {
    struct Case {
        const char* failing;
        std::size_t stepsRun;  // of the six steps logged above, up to and including the failing one
    };
    const Case cases[] = {{"tray add", 1}, {"load", 2}, {"timer 1500", 3}, {"atom morvane_test", 4}, {"register 0x2C", 5}};
    for (const Case& c : cases) {
        fake::FakePlatform q;
        fake::FakeApplication a{q.log};
        fake::FakeMainWindow w{q.log};
        fake::FakeTray t{q.log};
        fake::FakeHotKeys h{q.log};
        TMainForm f{ShellServices{a, w, t, h, q.screen, q.windows, q.files}, q.settings};
        f.loadSettings = [&] { fake::Step(q.log, "load"); };
        fake::g_failingStep = c.failing;
        f.Create();
        const EventLog all = {"tray add", "load", "timer 1500", "atom morvane_test", "register 0x2C", "hook"};
        EventLog expected(all.begin(), all.begin() + static_cast<long>(c.stepsRun));
        expected.push_back("error box");
        EXPECT_EQ(q.log, expected) << c.failing;
        ASSERT_EQ(a.errorBoxes.size(), 1u);
        EXPECT_EQ(a.errorBoxes[0], std::string("failed: ") + c.failing + ".");
        EXPECT_FALSE(a.hook) << "no hook after a failed " << c.failing;
        // The suspend mark is cleared only after the load and the timer.
        EXPECT_EQ(q.settings.Suspended, c.stepsRun <= 3) << c.failing;
        EXPECT_EQ(f.SplashTimerRunning(), c.stepsRun > 3) << c.failing;
    }
}

TEST_F(MainFormTest, TheSplashTimerHidesThePanelOnce) {
    form.Create();
    p.log.clear();
    form.Timer1Timer();
    const EventLog expected = {"hide", "timer stop"};
    EXPECT_EQ(p.log, expected);
    EXPECT_FALSE(form.SplashTimerRunning());
}

TEST_F(MainFormTest, TheHookCapturesOnlyForOurAtomAndSwallowsEveryHotKey) {
    form.Create();
    struct Case {
        std::uint32_t message;
        std::uintptr_t wParam;
        bool handled;
        bool captures;
    };
    const Case cases[] = {
        {platform::kWmHotKey, fake::FakeHotKeys::kAtom, true, true},
        {platform::kWmHotKey, 0xC999, true, false},
        {platform::kWmHotKey, 0, true, false},
        {0x0100 /* WM_KEYDOWN */, fake::FakeHotKeys::kAtom, false, false},
        {0x0113 /* WM_TIMER */, 0, false, false},
    };
    for (const Case& c : cases) {
        p.log.clear();
        bool handled = false;
        app.hook(platform::Message{0, c.message, c.wParam, 0x2C0000}, handled);
        EXPECT_EQ(handled, c.handled) << c.message << " " << c.wParam;
        EXPECT_EQ(!p.log.empty() && p.log[0] == "surface+", c.captures) << c.message << " " << c.wParam;
    }
    EXPECT_EQ(p.files.files.count("\\0.bmp"), 1u);
}

TEST_F(MainFormTest, ASuspendedHotKeyIsStillSwallowedButCapturesNothing) {
    form.Create();
    form.Stop1Click();
    p.log.clear();
    bool handled = false;
    app.hook(platform::Message{0, platform::kWmHotKey, fake::FakeHotKeys::kAtom, 0}, handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(p.log.empty());
    form.Stop1Click();
    app.hook(platform::Message{0, platform::kWmHotKey, fake::FakeHotKeys::kAtom, 0}, handled);
    EXPECT_EQ(p.files.files.size(), 1u);
}

TEST_F(MainFormTest, ChangeHotKeyUnregistersProcessesThenRegisters) {
    form.Create();
    p.log.clear();
    form.ChangeHotKey(0);  // the key in use: nothing at all
    EXPECT_TRUE(p.log.empty());

    // A press of the old key that is already queued still captures.
    app.queue.push_back(platform::Message{0, platform::kWmHotKey, fake::FakeHotKeys::kAtom, 0});
    form.ChangeHotKey(2);
    ASSERT_GE(p.log.size(), 4u);
    EXPECT_EQ(p.log[0], "unregister");
    EXPECT_EQ(p.log[1], "process");
    EXPECT_EQ(p.log[2], "surface+");
    EXPECT_EQ(p.log.back(), "register 0x24");
    EXPECT_EQ(form.FHotKeyIndex, 2);
    EXPECT_EQ(p.settings.HotKey, 2);
    EXPECT_EQ(hotKeys.registered.at(fake::FakeHotKeys::kAtom), 0x24u);

    p.log.clear();
    form.ChangeHotKey(1);
    const EventLog toF12 = {"unregister", "process", "register 0x7B"};
    EXPECT_EQ(p.log, toF12);
}

TEST_F(MainFormTest, ACaptureErrorDuringTheSwitchLeavesNoKeyAndTheOldIndex) {
    form.Create();
    p.settings.Folder = "C:\\missing";
    p.files.unwritable = {"C:\\missing\\0.bmp"};
    app.queue.push_back(platform::Message{0, platform::kWmHotKey, fake::FakeHotKeys::kAtom, 0});
    EXPECT_THROW(form.ChangeHotKey(1), Error);
    EXPECT_TRUE(hotKeys.registered.empty());
    EXPECT_EQ(form.FHotKeyIndex, 0);
}

TEST_F(MainFormTest, OnlyARightButtonPressOnTheIconOpensTheMenu) {
    form.Create();
    for (std::intptr_t mouse : {0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207}) {
        p.log.clear();
        form.WMTrayNotify(1, mouse);
        EXPECT_TRUE(p.log.empty()) << mouse;
    }
    p.log.clear();
    form.WMTrayNotify(7, platform::kWmRButtonDown);  // the icon identifier is not looked at
    const EventLog expected = {"process", "foreground", "menu at 300,200"};
    EXPECT_EQ(p.log, expected);
    ASSERT_EQ(window.lastMenu.size(), 5u);
    const char* captions[] = {"保存環境設定(&E)", "印刷モード (&P)", "中断(&S)", "-", "終了(&X)"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(window.lastMenu[i].caption, captions[i]);
    EXPECT_FALSE(window.lastMenu[TMainForm::PrintMode].checked);
    EXPECT_FALSE(window.lastMenu[TMainForm::Stop1].checked);
}

TEST_F(MainFormTest, MenuCommandsToggleTheirMarksAndExitSavesAndTerminates) {
    form.Create();
    window.menuChoice = TMainForm::PrintMode;
    form.WMTrayNotify(1, platform::kWmRButtonDown);
    EXPECT_TRUE(p.settings.Print);
    window.menuChoice = TMainForm::Stop1;
    form.WMTrayNotify(1, platform::kWmRButtonDown);
    EXPECT_TRUE(p.settings.Suspended);
    window.menuChoice = -1;
    form.WMTrayNotify(1, platform::kWmRButtonDown);
    EXPECT_TRUE(window.lastMenu[TMainForm::PrintMode].checked);
    EXPECT_TRUE(window.lastMenu[TMainForm::Stop1].checked);

    p.log.clear();
    window.menuChoice = TMainForm::Pexit;
    form.WMTrayNotify(1, platform::kWmRButtonDown);
    const EventLog expected = {"process", "foreground", "menu at 300,200", "close", "save", "terminate"};
    EXPECT_EQ(p.log, expected);
}

TEST_F(MainFormTest, DestructionRemovesHotKeyThenIcon) {
    form.Create();
    p.log.clear();
    form.Destroy();
    const EventLog expected = {"unregister", "tray delete"};
    EXPECT_EQ(p.log, expected);
    EXPECT_TRUE(tray.icons.empty());
    EXPECT_TRUE(hotKeys.registered.empty());
}

}  // namespace
}  // namespace vtrl

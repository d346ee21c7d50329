#include <gtest/gtest.h>

#include <algorithm>

#include "core/error.h"
#include "shell/main_loop.h"
#include "shell/main_form.h"
#include "tests/fakes/fake_registry.h"
#include "tests/fakes/fake_shell.h"

namespace vtrl {
namespace {

using fake::EventLog;

class MainFormTest : public ::testing::Test {
protected:
    ~MainFormTest() override { fake::g_failingStep.clear(); }

    fake::FakePlatform p;
    fake::FakeApplication app{p.log};
    fake::FakeMainWindow window{p.log};
    fake::FakeTray tray{p.log};
    fake::FakeHotKeys hotKeys{p.log};
    fake::FakeStore store{p.log};
    fake::FakeSettingsDialog dialog{p.log};
    TMainForm form{ShellServices{app, window, tray, hotKeys}, CaptureDevices{p.screen, p.windows, app, p.files, p.printer},
                   store, dialog, p.settings};
};

TEST_F(MainFormTest, CreationRunsItsStepsInOrder) {
    EXPECT_TRUE(p.settings.Suspended);  // as the menu's layout marks it
    form.Create();
    const EventLog expected = {"tray add", "load", "timer 1500", "register PrintScreen", "hook"};
    EXPECT_EQ(p.log, expected);
    EXPECT_FALSE(p.settings.Suspended);
    EXPECT_EQ(tray.icon, "Vistrel");
    EXPECT_EQ(window.events != nullptr, true);
    EXPECT_TRUE(app.errorBoxes.empty());
}

TEST_F(MainFormTest, AnErrorEndsCreationAtThatStepAndIsShown) {
    struct Case {
        const char* failing;
        std::size_t stepsRun;  // of the five steps logged above, up to and including the failing one
    };
    const Case cases[] = {{"tray add", 1}, {"load", 2}, {"timer 1500", 3}, {"register PrintScreen", 4}, {"hook", 5}};
    for (const Case& c : cases) {
        fake::FakePlatform q;
        fake::FakeApplication a{q.log};
        fake::FakeMainWindow w{q.log};
        fake::FakeTray t{q.log};
        fake::FakeHotKeys h{q.log};
        fake::FakeStore s{q.log};
        fake::FakeSettingsDialog d{q.log};
        TMainForm f{ShellServices{a, w, t, h}, CaptureDevices{q.screen, q.windows, a, q.files, q.printer}, s, d, q.settings};
        fake::g_failingStep = c.failing;
        f.Create();
        const EventLog all = {"tray add", "load", "timer 1500", "register PrintScreen", "hook"};
        EventLog expected(all.begin(), all.begin() + static_cast<long>(c.stepsRun));
        expected.push_back("error box");
        EXPECT_EQ(q.log, expected) << c.failing;
        // The program composes the box's text: the message and a full stop.
        ASSERT_EQ(a.errorBoxes.size(), 1u);
        EXPECT_EQ(a.errorBoxes[0], std::string("failed: ") + c.failing + ".");
        EXPECT_EQ(a.hook, nullptr) << "no hook after a failed " << c.failing;
        // The suspend mark is cleared only after the load and the timer.
        EXPECT_EQ(q.settings.Suspended, c.stepsRun <= 3) << c.failing;
        EXPECT_EQ(f.SplashTimerRunning(), c.stepsRun > 3) << c.failing;
    }
}

TEST_F(MainFormTest, TheSplashTimerHidesThePanelOnce) {
    form.Create();
    p.log.clear();
    window.events->OnSplashTimer();
    const EventLog expected = {"hide", "timer stop"};
    EXPECT_EQ(p.log, expected);
    EXPECT_FALSE(form.SplashTimerRunning());
}

TEST_F(MainFormTest, APressOfTheHotKeyCapturesUnlessSuspended) {
    form.Create();
    p.log.clear();
    app.PressHotKey();
    EXPECT_EQ(p.log.front(), "copy");
    EXPECT_EQ(p.files.files.count("\\0.bmp"), 1u);

    window.menuChoice = TMainForm::Stop1;
    window.events->OnTrayMenuRequested();
    p.log.clear();
    app.PressHotKey();
    EXPECT_TRUE(p.log.empty());
    window.events->OnTrayMenuRequested();
    app.PressHotKey();
    EXPECT_EQ(p.files.files.size(), 2u);
}

TEST_F(MainFormTest, InPrintModeAPressPrintsAndWritesNoFile) {
    form.Create();
    window.menuChoice = TMainForm::PrintMode;
    window.events->OnTrayMenuRequested();
    p.log.clear();
    app.PressHotKey();
    EXPECT_EQ(p.log.back(), "end");
    EXPECT_TRUE(p.files.files.empty());
}

TEST_F(MainFormTest, ChangeHotKeyUnregistersProcessesThenRegisters) {
    form.Create();
    p.log.clear();
    form.ChangeHotKey(0);  // the key in use: nothing at all
    EXPECT_TRUE(p.log.empty());

    // A press of the old key that is already queued still captures.
    app.queuedHotKeys = 1;
    form.ChangeHotKey(2);
    ASSERT_GE(p.log.size(), 4u);
    EXPECT_EQ(p.log[0], "unregister");
    EXPECT_EQ(p.log[1], "process");
    EXPECT_EQ(p.log[2], "copy");
    EXPECT_EQ(p.log.back(), "register Home");
    EXPECT_EQ(p.settings.HotKey, 2);
    EXPECT_EQ(hotKeys.registered, HotKey::Home);

    p.log.clear();
    form.ChangeHotKey(1);
    const EventLog toF12 = {"unregister", "process", "register F12"};
    EXPECT_EQ(p.log, toF12);
}

TEST_F(MainFormTest, ACaptureErrorDuringTheSwitchLeavesNoKeyAndTheOldIndex) {
    form.Create();
    p.settings.Folder = "C:\\missing";
    p.files.unwritable = {"C:\\missing\\0.bmp"};
    app.queuedHotKeys = 1;
    EXPECT_THROW(form.ChangeHotKey(1), Error);
    EXPECT_FALSE(hotKeys.registered.has_value());
    EXPECT_EQ(p.settings.HotKey, 0);
}

TEST_F(MainFormTest, TheTrayMenuOpensAtTheCursorWithItsMarks) {
    form.Create();
    p.log.clear();
    window.events->OnTrayMenuRequested();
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
    window.events->OnTrayMenuRequested();
    EXPECT_TRUE(p.settings.Print);
    window.menuChoice = TMainForm::Stop1;
    window.events->OnTrayMenuRequested();
    EXPECT_TRUE(p.settings.Suspended);
    window.menuChoice = -1;
    window.events->OnTrayMenuRequested();
    EXPECT_TRUE(window.lastMenu[TMainForm::PrintMode].checked);
    EXPECT_TRUE(window.lastMenu[TMainForm::Stop1].checked);

    p.log.clear();
    window.menuChoice = TMainForm::Pexit;
    window.events->OnTrayMenuRequested();
    const EventLog expected = {"process", "foreground", "menu at 300,200", "close", "save", "terminate"};
    EXPECT_EQ(p.log, expected);
    ASSERT_TRUE(store.saved.has_value());
    EXPECT_TRUE(store.saved->Print);
}

TEST_F(MainFormTest, TheDialogsOkSwitchesTheHotKey) {
    form.Create();
    dialog.chosenHotKey = 1;
    window.menuChoice = TMainForm::SetEnv;
    p.log.clear();
    window.events->OnTrayMenuRequested();
    const EventLog expected = {"process", "foreground", "menu at 300,200", "dialog", "unregister", "process", "register F12", "save"};
    EXPECT_EQ(p.log, expected);
    EXPECT_EQ(p.settings.HotKey, 1);
}

// What the dialog's OK applied is stored at once, from the menu and from a
// command alike: a session that ends without the program's close keeps it.
// Cancel and a failed dialog store nothing.
TEST_F(MainFormTest, TheDialogsOkStoresAllSettingsAndCancelNothing) {
    form.Create();
    struct Case {
        std::optional<std::int32_t> hotKey;  // nothing: cancelled
        bool fails;
        bool stored;
    };
    const Case cases[] = {{0, false, true}, {std::nullopt, false, false}, {0, true, false}};
    for (const Case& c : cases) {
        for (const bool fromMenu : {true, false}) {
            store.saved.reset();
            dialog.chosenHotKey = c.hotKey;
            dialog.chosenName = "shot";
            dialog.whileOpen = nullptr;
            if (c.fails) dialog.whileOpen = [] { throw Error("dialog failed"); };
            p.settings.Name.clear();
            window.menuChoice = TMainForm::SetEnv;
            p.log.clear();
            bool failed = false;
            try {
                if (fromMenu)
                    window.events->OnTrayMenuRequested();
                else
                    form.Commands().Run(Command::Settings);
            } catch (const Error&) {
                failed = true;
            }
            EXPECT_EQ(failed, c.fails) << fromMenu;
            EXPECT_EQ(store.saved.has_value(), c.stored) << fromMenu;
            EXPECT_EQ(p.log.back() == "save", c.stored) << fromMenu;
            if (c.stored && store.saved) {
                EXPECT_EQ(store.saved->Name, "shot");
            }
        }
    }
}

// The print-mode mark is a stored setting like the dialog's: stored as it
// changes, from the menu and from a command. Suspending is not stored.
TEST_F(MainFormTest, PrintModeIsStoredAsItChangesAndSuspendIsNot) {
    form.Create();
    window.menuChoice = TMainForm::PrintMode;
    p.log.clear();
    window.events->OnTrayMenuRequested();
    EXPECT_EQ(p.log.back(), "save");
    ASSERT_TRUE(store.saved.has_value());
    EXPECT_TRUE(store.saved->Print);
    form.Commands().Run(Command::PrintMode);
    EXPECT_FALSE(store.saved->Print);
    p.log.clear();
    form.Commands().Run(Command::Suspend);
    window.menuChoice = TMainForm::Stop1;
    window.events->OnTrayMenuRequested();
    EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "save"), 0);
}

// Each file's number is kept before the file is created, the number alone,
// without the wait for the disk, which comes once the file is closed: a run
// that ends at any moment never numbers over a file. Nothing is stored for a
// print or a suspended key.
TEST_F(MainFormTest, EachFilesNumberIsStoredBeforeTheFileIsCreated) {
    form.Create();
    p.log.clear();
    app.PressHotKey();
    const auto at = [this](const std::string& step) { return std::find(p.log.begin(), p.log.end(), step) - p.log.begin(); };
    ASSERT_LT(at("create \\0.bmp"), static_cast<long>(p.log.size()));
    EXPECT_LT(at("save number"), at("create \\0.bmp"));
    EXPECT_LT(at("close"), at("settle number"));
    EXPECT_EQ(p.log.back(), "settle number");
    form.Commands().Run(Command::Capture);
    EXPECT_EQ(store.savedNumbers, (std::vector<std::int16_t>{1, 2}));
    EXPECT_EQ(p.settings.Num, 2);
    EXPECT_FALSE(store.saved.has_value());

    form.Commands().Run(Command::PrintMode);
    app.PressHotKey();
    form.Commands().Run(Command::PrintMode);
    form.Commands().Run(Command::Suspend);
    app.PressHotKey();
    form.Commands().Run(Command::Suspend);
    EXPECT_EQ(store.savedNumbers.size(), 2u);

    // The number's wrap grows the name: both are stored, the name with it.
    p.settings.Num = 32767;
    p.log.clear();
    app.PressHotKey();
    EXPECT_LT(at("save number and name"), at("create \\32767.bmp"));
    ASSERT_FALSE(store.savedNumbers.empty());
    EXPECT_EQ(store.savedNumbers.back(), 0);
    EXPECT_EQ(p.settings.Name, "$");
}

// With the real store: at the moment each file is created, the number kept
// is already past it. The first capture keeps its successor before its file;
// each one after the file keeps the number past the next, so that the next
// capture keeps nothing on its way from the key to its file. A save of all
// settings keeps the number in use, and the next capture keeps its own again.
TEST_F(MainFormTest, AtEachFilesCreationTheKeptNumberIsPastIt) {
    fake::FakeRegistry registry;
    RegistrySettingsStore real(registry);
    TMainForm f{ShellServices{app, window, tray, hotKeys}, CaptureDevices{p.screen, p.windows, app, p.files, p.printer}, real,
                dialog, p.settings};
    f.Create();
    p.settings.Mode = 0;
    const std::string env = std::string(kSettingsKeyPath) + "\\" + kSettingsSection;
    const auto kept = [&] {
        const platform::RegistryValue* num = registry.Get(env, "Num");
        const platform::RegistryValue* name = registry.Get(env, "Name");
        return (name ? name->text : std::string()) + (num ? num->text : std::string("-"));
    };
    std::vector<std::string> atCreation;
    std::vector<std::size_t> writesBefore;  // of the settings, since the capture began
    std::size_t callsAtStart = 0;
    p.files.onCreate = [&](const std::string& path) {
        atCreation.push_back(path + " " + kept());
        writesBefore.push_back(static_cast<std::size_t>(
            std::count(registry.calls.begin() + static_cast<long>(callsAtStart), registry.calls.end(), std::string("flush unsynced"))));
    };
    const auto press = [&] {
        callsAtStart = registry.calls.size();
        app.PressHotKey();
    };
    press();
    press();
    press();
    EXPECT_EQ(atCreation, (std::vector<std::string>{"\\0.bmp 1", "\\1.bmp 2", "\\2.bmp 3"}));
    EXPECT_EQ(writesBefore, (std::vector<std::size_t>{1, 0, 0}));
    EXPECT_EQ(kept(), "4");  // past the next file's
    EXPECT_EQ(registry.calls.back(), "sync");

    // The dialog's OK stores the number in use, which no longer covers the next file.
    dialog.chosenHotKey = 0;
    f.Commands().Run(Command::Settings);
    EXPECT_EQ(kept(), "3");
    press();
    EXPECT_EQ(atCreation.back(), "\\3.bmp 4");
    EXPECT_EQ(writesBefore.back(), 1u);

    // The wrap: the grown name is kept with its number before the file.
    p.settings.Num = 32767;
    press();
    EXPECT_EQ(atCreation.back(), "\\32767.bmp $0");
    EXPECT_EQ(kept(), "$1");
    press();
    EXPECT_EQ(atCreation.back(), "\\$0.bmp $1");
    EXPECT_EQ(writesBefore.back(), 0u);
}

// A file that cannot be created costs its number in the store, never a file:
// the number in use stays where it was, as for any failed save, and the next
// capture takes it.
TEST_F(MainFormTest, AFileThatCannotBeCreatedLeavesTheNumberInUseAndCostsAtMostAGap) {
    form.Create();
    p.files.unwritable = {"\\0.bmp"};
    EXPECT_THROW(app.PressHotKey(), Error);
    EXPECT_EQ(store.savedNumbers, std::vector<std::int16_t>{1});
    EXPECT_EQ(p.settings.Num, 0);
    EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "settle number"), 0);
    p.files.unwritable.clear();
    app.PressHotKey();
    EXPECT_EQ(p.files.files.count("\\0.bmp"), 1u);
    EXPECT_EQ(p.settings.Num, 1);
}

// A number that could not be stored is shown in the error box as any failed
// save, and no file is made for it; the next capture takes that number.
TEST_F(MainFormTest, AFailedNumberSaveIsShownAndMakesNoFile) {
    form.Create();
    app.steps = {[this] {
                     fake::g_failingStep = "save number";
                     app.PressHotKey();
                 },
                 [this] { app.PressHotKey(); }};
    RunMainLoop(app);
    EXPECT_EQ(app.errorBoxes, std::vector<std::string>{"failed: save number."});
    EXPECT_EQ(p.files.files.count("\\0.bmp"), 1u);
    EXPECT_EQ(p.files.files.count("\\1.bmp"), 0u);
    EXPECT_EQ(p.files.files.at("\\0.bmp").creations, 1);
    EXPECT_EQ(store.savedNumbers, std::vector<std::int16_t>{1});  // the failed one did not reach the store
    EXPECT_EQ(p.settings.Num, 1);
}

// While the stored number is unknown (the store could not be read), no file
// is written over: each one found is passed by, and the number goes on from
// the first free one. The load's notice is told once the about panel goes.
TEST_F(MainFormTest, WhileTheStoredNumberIsUnknownNoFileIsWrittenOver) {
    store.notice = "unread";
    store.numberKnown = false;
    form.Create();
    EXPECT_TRUE(app.errorBoxes.empty());
    EXPECT_FALSE(p.settings.Suspended);
    EXPECT_EQ(hotKeys.registered.has_value(), true);
    EXPECT_THROW(window.events->OnSplashTimer(), Error);
    window.events->OnSplashTimer();  // told once

    p.files.files["\\0.bmp"].bytes = {1, 2, 3};
    p.files.files["\\1.bmp"].bytes = {4};
    p.log.clear();
    app.PressHotKey();
    EXPECT_EQ(p.files.files.at("\\0.bmp").bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(p.files.files.at("\\1.bmp").bytes, (std::vector<std::uint8_t>{4}));
    ASSERT_EQ(p.files.files.count("\\2.bmp"), 1u);
    EXPECT_FALSE(p.files.files.at("\\2.bmp").bytes.empty());
    EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "create \\2.bmp"), 0);
    EXPECT_EQ(p.settings.Num, 3);
    EXPECT_EQ(store.savedNumbers, std::vector<std::int16_t>{3});
}

// A capture command is answered true to what it made: done with its file or
// print, "no window" when in active-window mode none was there to take (none
// has the focus, or the program's own has it), nothing saved or printed.
TEST_F(MainFormTest, ACaptureCommandThatFindsNoWindowSaysSo) {
    form.Create();
    platform::CommandHandler& commands = form.Commands();
    p.settings.Mode = 1;
    for (const platform::WindowId foreground : {platform::WindowId{0}, window.Id()}) {
        p.windows.foreground = foreground;
        commands.Run(Command::Capture);
        EXPECT_EQ(commands.Result(), Reply::NoWindow) << foreground;
        commands.Run(Command::PrintMode);
        EXPECT_EQ(commands.Result(), Reply::Done);
        commands.Run(Command::Capture);
        EXPECT_EQ(commands.Result(), Reply::NoWindow) << foreground;
        commands.Run(Command::PrintMode);
    }
    EXPECT_TRUE(p.files.files.empty());
    EXPECT_EQ(p.settings.Num, 0);
    p.windows.foreground = 77;
    p.windows.windows[77] = platform::WindowPlacement{Rect{10, 10, 50, 40}, Rect{0, 0, 40, 30}};
    commands.Run(Command::Capture);
    EXPECT_EQ(commands.Result(), Reply::Done);
    EXPECT_EQ(p.files.files.count("\\0.bmp"), 1u);
}

// The commands from outside do what the key and the menu's entries do.
TEST_F(MainFormTest, CommandsRunAsTheKeyAndTheMenuDo) {
    form.Create();
    platform::CommandHandler& commands = form.Commands();
    p.log.clear();
    ASSERT_EQ(commands.Accept(Command::Capture), Reply::Done);
    commands.Run(Command::Capture);
    EXPECT_EQ(p.files.files.count("\\0.bmp"), 1u);
    EXPECT_EQ(p.settings.Num, 1);

    for (const Command toggle : {Command::PrintMode, Command::Suspend}) ASSERT_EQ(commands.Accept(toggle), Reply::Done);
    commands.Run(Command::PrintMode);
    EXPECT_TRUE(p.settings.Print);
    commands.Run(Command::Suspend);
    EXPECT_TRUE(p.settings.Suspended);
    // Suspended, a capture is answered so and makes nothing, as a key press would.
    EXPECT_EQ(commands.Accept(Command::Capture), Reply::Suspended);
    commands.Run(Command::Suspend);
    EXPECT_FALSE(p.settings.Suspended);

    p.log.clear();
    ASSERT_EQ(commands.Accept(Command::Quit), Reply::Done);
    commands.Run(Command::Quit);
    const EventLog expected = {"close", "save", "terminate"};
    EXPECT_EQ(p.log, expected);
    ASSERT_TRUE(store.saved.has_value());
    EXPECT_TRUE(store.saved->Print);
}

// While the settings dialog runs, a capture still goes ahead (with the
// settings in force) and nothing else may start: a second dialog or an Exit
// from inside the first one's loop.
TEST_F(MainFormTest, WhileTheDialogIsOpenOnlyACaptureIsTaken) {
    form.Create();
    platform::CommandHandler& commands = form.Commands();
    std::vector<Reply> during;
    dialog.whileOpen = [&] {
        for (const Command command : {Command::Capture, Command::Settings, Command::PrintMode, Command::Suspend, Command::Quit})
            during.push_back(commands.Accept(command));
    };
    ASSERT_EQ(commands.Accept(Command::Settings), Reply::Done);
    commands.Run(Command::Settings);
    const std::vector<Reply> expected = {Reply::Done, Reply::Busy, Reply::Busy, Reply::Busy, Reply::Busy};
    EXPECT_EQ(during, expected);
    // Closed, everything is taken again, also after a dialog that failed.
    EXPECT_EQ(commands.Accept(Command::Settings), Reply::Done);
    dialog.whileOpen = [] { throw Error("dialog failed"); };
    EXPECT_THROW(commands.Run(Command::Settings), Error);
    EXPECT_EQ(commands.Accept(Command::Quit), Reply::Done);
}

// The tray menu may open a dialog over the first; commands stay refused
// until the outermost has closed, also after the inner one has.
TEST_F(MainFormTest, CommandsWaitUntilTheOutermostDialogHasClosed) {
    form.Create();
    platform::CommandHandler& commands = form.Commands();
    int opened = 0;
    std::vector<Reply> seen;
    dialog.whileOpen = [&] {
        if (++opened == 1) {
            window.menuChoice = TMainForm::SetEnv;
            window.events->OnTrayMenuRequested();
        }
        seen.push_back(commands.Accept(Command::Settings));
        seen.push_back(commands.Accept(Command::Quit));
    };
    window.menuChoice = TMainForm::SetEnv;
    window.events->OnTrayMenuRequested();
    EXPECT_EQ(opened, 2);
    const std::vector<Reply> expected = {Reply::Busy, Reply::Busy, Reply::Busy, Reply::Busy};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(commands.Accept(Command::Settings), Reply::Done);
    EXPECT_EQ(commands.Accept(Command::Capture), Reply::Done);
}

TEST_F(MainFormTest, DestructionRemovesHotKeyThenIcon) {
    form.Create();
    p.log.clear();
    form.Destroy();
    const EventLog expected = {"unregister", "tray remove"};
    EXPECT_EQ(p.log, expected);
    EXPECT_FALSE(tray.icon.has_value());
    EXPECT_FALSE(hotKeys.registered.has_value());
}

}  // namespace
}  // namespace vtrl

namespace vtrl {
namespace {

class RefusedKeyTest : public MainFormTest {
protected:
    void SetUp() override {
        hotKeys.held = {HotKey::PrintScreen};
        hotKeys.refusal = KeyRefusal{KeyRefusal::Holder::Program, 22631, std::nullopt};
    }
    std::size_t Registrations() const { return static_cast<std::size_t>(std::count_if(p.log.begin(), p.log.end(), [](const std::string& e) { return e.rfind("register ", 0) == 0; })); }
};

// A key that another program holds is told once, tried again where the user
// turns to the program (the menu, the dialog's opening and its OK), and
// works once the holder lets it go.
TEST_F(RefusedKeyTest, ARefusedKeyIsToldOnceAndTriedAgainUntilItIsHad) {
    form.Create();
    const std::string told = KeyRefusedNotice(HotKey::PrintScreen, hotKeys.refusal);
    ASSERT_EQ(tray.notices, std::vector<std::string>{told});
    EXPECT_EQ(p.log.back(), "hook");  // creation went on to the end

    // Still held: tried at each menu, dialog and OK, told no more.
    window.events->OnTrayMenuRequested();
    dialog.chosenHotKey = 0;
    window.menuChoice = TMainForm::SetEnv;
    p.log.clear();
    window.events->OnTrayMenuRequested();
    EXPECT_EQ(Registrations(), 3u);  // the menu, the dialog's opening, its OK
    EXPECT_EQ(tray.notices.size(), 1u);

    // Let go: the next menu registers it, silently, and from then on nothing
    // is tried again.
    hotKeys.held.clear();
    window.menuChoice = -1;
    window.events->OnTrayMenuRequested();
    EXPECT_EQ(hotKeys.registered, HotKey::PrintScreen);
    p.log.clear();
    window.events->OnTrayMenuRequested();
    EXPECT_EQ(Registrations(), 0u);
    EXPECT_EQ(tray.notices.size(), 1u);
    app.PressHotKey();
    EXPECT_EQ(p.files.files.count("\\0.bmp"), 1u);

    // Taken again later and a new key chosen: a new failure, told again.
    hotKeys.held = {HotKey::F12};
    form.ChangeHotKey(1);
    EXPECT_EQ(tray.notices.size(), 2u);
    EXPECT_EQ(tray.notices.back(), KeyRefusedNotice(HotKey::F12, hotKeys.refusal));
}

TEST_F(RefusedKeyTest, AKeyThatIsFreeIsNeitherToldNorTriedAgain) {
    store.storedHotKey = 1;
    form.Create();
    EXPECT_TRUE(tray.notices.empty());
    EXPECT_EQ(hotKeys.registered, HotKey::F12);
    p.log.clear();
    window.events->OnTrayMenuRequested();
    EXPECT_EQ(Registrations(), 0u);
}

// A desktop that answers later (the shortcut portal): its refusal is told
// once, however often the program asks again, and its binding ends the retries.
TEST_F(RefusedKeyTest, ALaterAnswerIsToldOnceAndItsBindingEndsTheRetries) {
    hotKeys.asks = true;
    form.Create();
    EXPECT_TRUE(tray.notices.empty());
    const KeyRefusal portal{KeyRefusal::Holder::Portal, 0, std::nullopt};
    app.hook->OnHotKeyRefused(portal);
    window.events->OnTrayMenuRequested();
    app.hook->OnHotKeyRefused(portal);
    EXPECT_EQ(tray.notices, std::vector<std::string>{KeyRefusedNotice(HotKey::PrintScreen, portal)});
    app.hook->OnHotKeyRegistered();
    p.log.clear();
    window.events->OnTrayMenuRequested();
    EXPECT_EQ(Registrations(), 0u);
}

}  // namespace
}  // namespace vtrl

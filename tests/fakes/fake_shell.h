#pragma once
// Stand-ins for the shell's platform services and collaborators, writing what
// they are asked to do into the same event log as the capture fakes.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog/env_dlg.h"
#include "platform/shell.h"
#include "store/settings_store.h"
#include "tests/fakes/fake_platform.h"

namespace vtrl::fake {

// Logs one step of a fake; raises an Error when the test asked that step to fail.
void Step(EventLog& log, const std::string& step);
// The step that fails next, or empty for none.
extern std::string g_failingStep;

class FakeApplication : public platform::Application {
public:
    explicit FakeApplication(EventLog& events) : log(events) {}
    // Takes the queued hotkey presses, each to the hook when one is installed.
    void ProcessMessages() override;
    void SetTitle(const std::string& title) override { Step(log, "title " + title); }
    void HookHotKeys(platform::HotKeyHandler& handler) override {
        Step(log, "hook");
        hook = &handler;
    }
    void Terminate() override {
        log.push_back("terminate");
        terminated = true;
    }
    bool Terminated() const override { return terminated; }
    // Runs the next of the scripted steps; with none left, the application terminates.
    void MainLoopStep() override;
    void ShowErrorBox(const std::string& text) override;

    // A press of the registered key, as the loop hands it on.
    void PressHotKey() {
        if (hook) hook->OnHotKey();
    }

    EventLog& log;
    platform::HotKeyHandler* hook = nullptr;
    int queuedHotKeys = 0;                 // presses waiting in the queue
    bool terminated = false;
    std::deque<std::function<void()>> steps;  // what the main loop's steps handle, in order
    std::vector<std::string> errorBoxes;   // texts as the box shows them
};

class FakeMainWindow : public platform::MainWindow {
public:
    explicit FakeMainWindow(EventLog& entries) : log(entries) {}
    void SetEvents(platform::MainWindowEvents* e) override { events = e; }
    platform::WindowId Id() override { return kId; }
    void Hide() override { Step(log, "hide"); }
    void SetForeground() override { Step(log, "foreground"); }
    platform::Point CursorPos() override { return cursor; }
    int TrackPopupMenu(const std::vector<platform::MenuEntry>& entries, platform::Point at) override;
    void StartSplashTimer(unsigned milliseconds) override { Step(log, "timer " + std::to_string(milliseconds)); }
    void StopSplashTimer() override { Step(log, "timer stop"); }
    // The close query, then the application's end.
    void Close() override;

    static constexpr platform::WindowId kId = 0x777;
    EventLog& log;
    platform::MainWindowEvents* events = nullptr;
    platform::Point cursor{300, 200};
    int menuChoice = -1;
    std::vector<platform::MenuEntry> lastMenu;
};

class FakeTray : public platform::Tray {
public:
    explicit FakeTray(EventLog& events) : log(events) {}
    void Add(const std::string& tip) override;
    void Remove() override;
    // Logged "notice"; the texts are kept in order.
    void Notify(const std::string& text) override;
    EventLog& log;
    std::optional<std::string> icon;  // the tip of the icon shown
    std::vector<std::string> notices;
};

class FakeHotKeys : public platform::HotKeys {
public:
    explicit FakeHotKeys(EventLog& events) : log(events) {}
    // Refuses the keys in `held` with `refusal`; with `asks`, answers
    // nothing now, as a desktop that answers later.
    platform::Registration Register(HotKey key) override;
    void Unregister() override;
    static std::string Name(HotKey key);

    EventLog& log;
    std::optional<HotKey> registered;
    std::vector<HotKey> held;
    KeyRefusal refusal{};
    bool asks = false;
};

// The store, logging its operations.
class FakeStore : public SettingsStore {
public:
    explicit FakeStore(EventLog& events) : log(events) {}
    std::string Load(CaptureSettings& settings) override;
    void Save(const CaptureSettings& settings) override;
    bool Known() const override { return numberKnown; }
    // Never: each file keeps its number before it is created.
    bool Covers(std::int16_t, const std::string&) const override { return false; }
    // Logged "save number", or "save number and name".
    void Reserve(std::int16_t nextNum, const std::string& nextName, bool nameGrown) override;
    // Logged "settle number".
    void Settle(std::int16_t nextNum, const std::string& nextName) override;
    EventLog& log;
    std::int32_t storedHotKey = 0;  // what Load reads
    std::string notice;             // what Load tells
    bool numberKnown = true;
    std::optional<CaptureSettings> saved;
    std::vector<std::int16_t> savedNumbers;
};

// The settings dialog, confirming with the hotkey the test chooses.
class FakeSettingsDialog : public SettingsDialog {
public:
    explicit FakeSettingsDialog(EventLog& events) : log(events) {}
    // OK commits the chosen hotkey and the name the test set.
    bool Run(CaptureSettings& settings, const std::function<void(std::int32_t)>& changeHotKey) override;
    EventLog& log;
    std::optional<std::int32_t> chosenHotKey;  // nothing: cancelled
    std::optional<std::string> chosenName;      // the Name field at OK; nothing: unchanged
    std::function<void()> whileOpen;            // runs inside the dialog's loop
};

}  // namespace vtrl::fake

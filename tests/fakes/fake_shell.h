#pragma once
// Stand-ins for the shell's platform services, writing what they are asked to
// do into the same event log as the capture fakes.
#include <functional>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "tests/fakes/fake_platform.h"

namespace vtrl::fake {

// Logs one step of a fake; raises an Error when the test asked that step to fail.
void Step(EventLog& log, const std::string& step);
// The step that fails next, or empty for none.
extern std::string g_failingStep;

class FakeApplication : public platform::Application {
public:
    explicit FakeApplication(EventLog& events) : log(events) {}
    void ProcessMessages() override;
    void SetTitle(const std::string& title) override { Step(log, "title " + title); }
    void SetMessageHook(platform::MessageHook h) override {
        Step(log, "hook");
        hook = std::move(h);
    }
    void Terminate() override { log.push_back("terminate"); }
    void ShowErrorBox(const std::string& text) override;

    EventLog& log;
    platform::MessageHook hook;
    std::vector<platform::Message> queue;  // handed to the hook by ProcessMessages
    std::vector<std::string> errorBoxes;   // texts as the box shows them
};

class FakeMainWindow : public platform::MainWindow {
public:
    explicit FakeMainWindow(EventLog& events) : log(events) {}
    platform::WindowHandle Handle() override { return kHandle; }
    void Hide() override { Step(log, "hide"); }
    void SetForeground() override { Step(log, "foreground"); }
    platform::Point CursorPos() override { return cursor; }
    int TrackPopupMenu(const std::vector<platform::MenuEntry>& entries, platform::Point at) override;
    void StartTimer(unsigned milliseconds) override { Step(log, "timer " + std::to_string(milliseconds)); }
    void StopTimer() override { Step(log, "timer stop"); }
    void Close() override;

    static constexpr platform::WindowHandle kHandle = 0x777;
    EventLog& log;
    platform::Point cursor{300, 200};
    int menuChoice = -1;
    std::vector<platform::MenuEntry> lastMenu;
    std::function<bool()> closeQuery;  // the form's, run by Close()
};

class FakeTray : public platform::Tray {
public:
    explicit FakeTray(EventLog& events) : log(events) {}
    void Add(const platform::TrayIcon& icon) override;
    void Delete(const platform::TrayIcon& icon) override;
    EventLog& log;
    std::vector<platform::TrayIcon> icons;
};

class FakeHotKeys : public platform::HotKeys {
public:
    explicit FakeHotKeys(EventLog& events) : log(events) {}
    std::uint32_t AddGlobalAtom(const std::string& name) override {
        Step(log, "atom " + name);
        return kAtom;
    }
    void Register(std::uint32_t id, std::uint32_t vk) override;
    void Unregister(std::uint32_t id) override;

    static constexpr std::uint32_t kAtom = 0xC123;
    EventLog& log;
    std::map<std::uint32_t, std::uint32_t> registered;  // id to key
};

}  // namespace vtrl::fake

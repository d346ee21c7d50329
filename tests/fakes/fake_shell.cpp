#include "tests/fakes/fake_shell.h"

#include <algorithm>
#include <cstdio>

#include "core/error.h"

namespace vtrl::fake {

std::string g_failingStep;

void Step(EventLog& log, const std::string& step) {
    log.push_back(step);
    if (!g_failingStep.empty() && step == g_failingStep) {
        g_failingStep.clear();
        throw Error("failed: " + step);
    }
}

void FakeApplication::ProcessMessages() {
    log.push_back("process");
    std::vector<platform::Message> pending;
    pending.swap(queue);
    for (const platform::Message& m : pending) {
        bool handled = false;
        if (hook) hook(m, handled);
        if (!handled) log.push_back("dispatch " + std::to_string(m.message));
    }
}

void FakeApplication::ShowErrorBox(const std::string& text) {
    log.push_back("error box");
    errorBoxes.push_back(text);
}

int FakeMainWindow::TrackPopupMenu(const std::vector<platform::MenuEntry>& entries, platform::Point at) {
    log.push_back("menu at " + std::to_string(at.x) + "," + std::to_string(at.y));
    lastMenu = entries;
    return menuChoice;
}

void FakeMainWindow::Close() {
    log.push_back("close");
    if (closeQuery && closeQuery()) log.push_back("terminate");
}

void FakeTray::Add(const platform::TrayIcon& icon) {
    Step(log, "tray add");
    icons.push_back(icon);
}

void FakeTray::Delete(const platform::TrayIcon& icon) {
    Step(log, "tray delete");
    icons.erase(std::remove_if(icons.begin(), icons.end(), [&](const platform::TrayIcon& i) { return i.id == icon.id && i.window == icon.window; }),
                icons.end());
}

void FakeHotKeys::Register(std::uint32_t id, std::uint32_t vk) {
    char text[40];
    std::snprintf(text, sizeof text, "register 0x%X", vk);
    Step(log, text);
    registered[id] = vk;
}

void FakeHotKeys::Unregister(std::uint32_t id) {
    Step(log, "unregister");
    registered.erase(id);
}

}  // namespace vtrl::fake

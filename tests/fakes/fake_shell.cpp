/*
 * Plays the application shell for tests: calls are logged, and fields set beforehand decide the
 * answers, such as the menu choice, refused keys or the dialog's result. Control returns to the
 * code under test through the hotkey hook, the close query, the dialog's callbacks and the
 * scripted main loop steps. Operations that log through Step can be made to fail by name.
 */
#include "tests/fakes/fake_shell.h"

#include <algorithm>

#include "core/error.h"

namespace vtrl::fake {

std::string g_failingStep;

void Step(EventLog& log, const std::string& step) {
    log.push_back(step);
    if (!g_failingStep.empty() && step == g_failingStep) {
        // Cleared before the throw, so the failure strikes once and a retry or cleanup repeating
        // the step succeeds. The whole text must match, including any title or key name.
        g_failingStep.clear();
        throw Error("failed: " + step);
    }
}

void FakeApplication::ProcessMessages() {
    log.push_back("process");
    // The count drops after the press returns, so a press that throws stays queued.
    for (; queuedHotKeys > 0; --queuedHotKeys) PressHotKey();
}

void FakeApplication::MainLoopStep() {
    log.push_back("step");
    if (steps.empty()) {
        terminated = true;
        return;
    }
    // Taken off the queue before it runs, so a step may add steps or run the loop itself without
    // being repeated.
    const std::function<void()> step = std::move(steps.front());
    steps.pop_front();
    if (step) step();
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
    // A refused query leaves only "close" in the log.
    if (events && events->OnCloseQuery()) log.push_back("terminate");
}

void FakeTray::Add(const std::string& tip) {
    // Comes before the state change, so a failed add leaves the icon as it was.
    Step(log, "tray add");
    icon = tip;
}

void FakeTray::Remove() {
    Step(log, "tray remove");
    icon.reset();
}

std::string FakeHotKeys::Name(HotKey key) {
    switch (key) {
    case HotKey::PrintScreen: return "PrintScreen";
    case HotKey::F12: return "F12";
    case HotKey::Home: return "Home";
    }
    return "?";
}

void FakeTray::Notify(const std::string& text) {
    Step(log, "notice");
    notices.push_back(text);
}

platform::Registration FakeHotKeys::Register(HotKey key) {
    Step(log, "register " + Name(key));
    // The earlier key is dropped first, so a refused or deferred request leaves none registered.
    registered.reset();
    using Outcome = platform::Registration::Outcome;
    if (asks) return {Outcome::Asked, {}};
    if (std::find(held.begin(), held.end(), key) != held.end()) return {Outcome::Refused, refusal};
    registered = key;
    return {Outcome::Registered, {}};
}

void FakeHotKeys::Unregister() {
    Step(log, "unregister");
    registered.reset();
}

std::string FakeStore::Load(CaptureSettings& settings) {
    Step(log, "load");
    ApplyDefaults(settings);
    settings.Mode = 0;  // desktop captures: no foreground window needed
    settings.HotKey = storedHotKey;
    return notice;
}

void FakeStore::Save(const CaptureSettings& settings) {
    Step(log, "save");
    saved = settings;
}

void FakeStore::Reserve(std::int16_t nextNum, const std::string&, bool nameGrown) {
    Step(log, nameGrown ? "save number and name" : "save number");
    savedNumbers.push_back(nextNum);
}

void FakeStore::Settle(std::int16_t, const std::string&) { Step(log, "settle number"); }

bool FakeSettingsDialog::Run(CaptureSettings& settings, const std::function<void(std::int32_t)>& changeHotKey) {
    Step(log, "dialog");
    // Runs even when the dialog is then cancelled.
    if (whileOpen) whileOpen();
    if (!chosenHotKey) return false;
    // Stored before the hotkey changes, so the new name stays in settings if that callback throws.
    if (chosenName) settings.Name = *chosenName;
    changeHotKey(*chosenHotKey);
    return true;
}

}  // namespace vtrl::fake

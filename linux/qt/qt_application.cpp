// platform::Application on Qt for both sessions: the loops over processEvents,
// the error box and the session's end. Leaves out idle processing.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/error.h"
#include "core/messages.h"
#include "linux/qt/qt_shell.h"

namespace vtrl::qt {
namespace {

// The signal handler's only way out is this pipe, which the main loop watches.
int g_signalPipe[2] = {-1, -1};

// Signals that end the program as Exit does, the settings saved: the session's
// end, the terminal closing, Ctrl+C in it.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void OnTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up; the byte may be lost then.
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QtApplication::QtApplication(QApplication& qt) : qt_(qt) {
    qt_.setQuitOnLastWindowClosed(false);

    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalNotifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this] { OnSignal(); });
        struct sigaction action {};
        action.sa_handler = &OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int number : kEndingSignals) sigaction(number, &action, nullptr);
    }
    // The session manager's save request: the settings are written, the
    // session goes on ending without asking the user anything.
    QObject::connect(&qt_, &QGuiApplication::commitDataRequest, [this](QSessionManager&) {
        Guard([this] {
            if (closeQuery_) closeQuery_();
        });
    });
    QObject::connect(&qt_, &QGuiApplication::saveStateRequest, [](QSessionManager& manager) {
        // Restarted by the autostart entry, never by the session manager.
        manager.setRestartHint(QSessionManager::RestartNever);
    });
}

QtApplication::~QtApplication() {
    for (const int number : kEndingSignals) signal(number, SIG_DFL);
    signalNotifier_.reset();
    for (int& fd : g_signalPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void QtApplication::SetTitle(const std::string& title) { title_ = title; }

void QtApplication::HookHotKeys(platform::HotKeyHandler& handler) { hotKeys_ = &handler; }

void QtApplication::Terminate() {
    terminated_ = true;
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
    for (TerminationWatch* watch : std::vector<TerminationWatch*>(terminationWatches_))
        if (watch->end_) watch->end_();
}

QtApplication::TerminationWatch::TerminationWatch(QtApplication& app, std::function<void()> end)
    : app_(app), end_(std::move(end)) {
    app_.terminationWatches_.push_back(this);
}

QtApplication::TerminationWatch::~TerminationWatch() {
    auto& watches = app_.terminationWatches_;
    watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
}

void QtApplication::WaitForService(QtApplication* app, QEventLoop& loop, std::chrono::milliseconds wait, bool& ended) {
    QTimer limit;
    limit.setSingleShot(true);
    // The bound is told in whole seconds: never ended early, as a coarse timer may.
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(wait);
    // The program's end (a signal, the session's end) ends the wait: the
    // settings are saved by then, and nobody waits for the picture.
    std::optional<TerminationWatch> ending;
    if (app) ending.emplace(*app, [&loop, &ended] {
        ended = true;
        loop.quit();
    });
    if (app && app->Terminated()) {
        ended = true;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    }
    // Key presses meanwhile are dropped as in Qt's own loops, and an error
    // kept meanwhile ends the wait.
    std::optional<ServiceWait> modal;
    if (app) modal.emplace(*app, [&loop] { loop.quit(); });
    loop.exec();
}

void QtApplication::ShowErrorBox(const std::string& text) {
    // Once the program ends nobody reads a box: the error goes to stderr.
    if (terminated_) {
        std::fprintf(stderr, "vtrl: %s\n", text.c_str());
        return;
    }
    // An error of a callback while the box is up waits for the loop that runs next.
    const SystemLoop systemLoop(*this, nullptr);
    RunErrorBox(title_, text, QApplication::activeWindow());
}

void RunErrorBox(const std::string& title, const std::string& text, QWidget* parent) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok, parent);
    box.setWindowRole(QString::fromLatin1(kErrorBoxRole));
    box.exec();
}

void QtApplication::ProcessMessages() {
    // The X server's events first, where they pass through a thread of Qt's own.
    if (sync_) sync_->Sync();
    // Posted events and timers that are due.
    qt_.processEvents(QEventLoop::AllEvents);
    RethrowPending();
}

void QtApplication::HandleOrWait() {
    if (!errors_.Pending() && !terminated_) qt_.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    RethrowPending();
}

void QtApplication::MainLoopStep() {
    HandleOrWait();
    // Objects Qt let go of with deleteLater: the main loop is the outermost.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void QtApplication::HotKeyRegistered() noexcept {
    if (hotKeys_) Guard([this] { hotKeys_->OnHotKeyRegistered(); });
}

void QtApplication::HotKeyRefused(const KeyRefusal& refusal) noexcept {
    if (hotKeys_) Guard([this, &refusal] { hotKeys_->OnHotKeyRefused(refusal); });
}

bool QtApplication::HotKeyPressed() noexcept {
    if (!hotKeys_ || errors_.InSystemLoop()) return false;
    Guard([this] { hotKeys_->OnHotKey(); });
    return true;
}

void QtApplication::OnSignal() {
    char bytes[16];
    while (read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (terminated_) return;
    // The settings are saved as at Exit; nobody is left to read an error box
    // then, so an error goes to the standard error output.
    try {
        if (closeQuery_) closeQuery_();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vtrl: %s\n", ErrorBoxText(e.what()).c_str());
    } catch (...) {
        std::fprintf(stderr, "vtrl: %s\n", ErrorBoxText(messages::UnexpectedError()).c_str());
    }
    Terminate();
    // Whatever runs a loop of its own (an error box, the menu, the settings
    // dialog) is closed, so that the loops unwind to the main one.
    QApplication::closeAllWindows();
}

}  // namespace vtrl::qt

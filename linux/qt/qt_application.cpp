// X11 backend for platform::Application on Qt: the main loop's step, modal steps and ProcessMessages over processEvents, the error box, the hotkey presses taken from Qt's xcb connection, and the session's end (SIGTERM, SIGHUP, SIGINT, the session manager); leaves out idle processing and an error box of its own design.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/error.h"
#include "core/messages.h"
#include "linux/qt/qt_shell.h"

namespace vtrl::x11 {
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
    auto* x11 = qt_.nativeInterface<QNativeInterface::QX11Application>();
    if (x11) {
        connection_ = x11->connection();
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        // Qt's own connection: its default screen is the one Qt shows the windows on.
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        int number = 0;
        const QByteArray display = qgetenv("DISPLAY");
        const int dot = display.lastIndexOf('.');
        if (dot > display.lastIndexOf(':')) number = display.mid(dot + 1).toInt();
        for (int i = 0; i < number && screens.rem > 1; ++i) xcb_screen_next(&screens);
        root_ = screens.data->root;
        // The target of ProcessMessages' markers: never mapped, takes no input.
        marker_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, marker_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(connection_);
    }
    qt_.setQuitOnLastWindowClosed(false);
    qt_.installNativeEventFilter(this);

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
    qt_.removeNativeEventFilter(this);
    for (const int number : kEndingSignals) signal(number, SIG_DFL);
    if (marker_) {
        xcb_destroy_window(connection_, marker_);
        xcb_flush(connection_);
    }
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

void QtApplication::ShowErrorBox(const std::string& text) {
    // Once the program ends nobody reads a box: the error goes to stderr.
    if (terminated_) {
        std::fprintf(stderr, "vtrl: %s\n", text.c_str());
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_), QString::fromStdString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowRole(QString::fromLatin1(kErrorBoxRole));
    // An error of a callback while the box is up waits for the loop that runs next.
    const SystemModal modal(*this, nullptr);
    box.exec();
}

void QtApplication::ProcessMessages() {
    // Qt reads the connection on a thread of its own, so what the server has
    // sent may not have reached Qt's queue yet. A marker sent to ourselves
    // comes back behind every event the server had queued for us: once the
    // filter has seen it, they have all been handled.
    if (marker_ && !xcb_connection_has_error(connection_)) {
        const std::uint32_t serial = ++markersSent_;
        xcb_client_message_event_t marker{};
        marker.response_type = XCB_CLIENT_MESSAGE;
        marker.format = 32;
        marker.window = marker_;
        marker.type = XCB_ATOM_NONE;
        marker.data.data32[0] = serial;
        // No event mask: the event goes to the window's creator, this connection.
        xcb_send_event(connection_, 0, marker_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&marker));
        xcb_flush(connection_);
        // Serials compare modulo 2^32; a nested call's later marker counts as this one too.
        while (static_cast<std::int32_t>(markersSeen_ - serial) < 0 && !xcb_connection_has_error(connection_))
            qt_.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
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

bool QtApplication::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_CLIENT_MESSAGE) {
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (!marker_ || client->window != marker_) return false;
        markersSeen_ = client->data.data32[0];
        return true;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Only the root grab sends key events for the root window to this
    // connection (the grab does not report them to our own windows), so
    // every one of them is a hotkey press: the program's own key or one
    // whose grab was just released.
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (key->event != root_) return false;
    if (type == XCB_KEY_PRESS) HotKeyPressed();
    return true;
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

}  // namespace vtrl::x11

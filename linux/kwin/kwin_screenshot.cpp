#include "linux/kwin/kwin_screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/capture.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/output_geometry.h"
#include "core/texts.h"
#include "linux/posix/unique_fd.h"
#include "linux/qt/qt_shell.h"

namespace vtrl::kwin {
namespace {

// KWin's answer to a caller whose desktop entry it does not find (or not yet:
// it was seen refusing a granted caller while its cache was being built).
bool Refusal(const QString& name) {
    return name == QLatin1String("org.kde.KWin.ScreenShot2.Error.NoAuthorized") ||
           name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied");
}

QVariantMap Options(bool frame) {
    QVariantMap options;
    // Physical pixels on a scaled output, as the other screen copies give them.
    options.insert(QStringLiteral("native-resolution"), true);
    options.insert(QStringLiteral("include-cursor"), false);
    options.insert(QStringLiteral("include-decoration"), frame);
    options.insert(QStringLiteral("include-shadow"), false);
    return options;
}

std::string Text(const QString& text) { return text.toStdString(); }

}  // namespace

// One call under way: KWin replies with the picture's size and format, then
// writes the pixels on the pipe from a thread of its own.
struct KWinScreenshot::Call {
    QEventLoop* loop = nullptr;
    bool replied = false;
    bool failed = false;
    bool ended = false;  // the program was told to end meanwhile
    bool closed = false;  // the pipe's write ends all closed
    QString errorName, errorText;
    QVariantMap results;
    std::size_t expected = 0;
    std::size_t received = 0;
    bool Done() const { return failed || (replied && (received >= expected || closed)); }
    void Check() {
        if (Done() && loop) loop->quit();
    }
};

std::unique_ptr<KWinScreenshot> KWinScreenshot::Open(qt::QtApplication* app, Notice notice,
                                                     std::chrono::milliseconds wait) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return nullptr;
    if (!bus.interface()->isServiceRegistered(QLatin1String(kKWinService)).value()) return nullptr;
    // Offered only where the screenshot effect is loaded; bounded, as a KWin
    // that hangs at start must not hold the program's.
    QDBusMessage introspect = QDBusMessage::createMethodCall(QLatin1String(kKWinService), QLatin1String(kScreenShotPath),
                                                             QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                             QStringLiteral("Introspect"));
    const QDBusMessage reply = bus.call(introspect, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return nullptr;
    const QString xml = reply.arguments().first().toString();
    if (!xml.contains(QStringLiteral("<interface name=\"%1\"").arg(QLatin1String(kScreenShotInterface)))) return nullptr;
    return std::unique_ptr<KWinScreenshot>(new KWinScreenshot(bus, app, std::move(notice), wait));
}

KWinScreenshot::KWinScreenshot(QDBusConnection bus, qt::QtApplication* app, Notice notice, std::chrono::milliseconds wait)
    : bus_(std::move(bus)), app_(app), notice_(std::move(notice)), wait_(wait) {}

double KWinScreenshot::Screen(Image& image) {
    QString error;
    QVariantMap results;
    // The primary output by its name, as Qt has it from the compositor.
    // Without a name (a compositor that names no outputs to clients) KWin's
    // active screen, the one that holds the focus: on Wayland the same as
    // the program's primary output.
    const auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const QString name = gui && gui->primaryScreen() ? gui->primaryScreen()->name() : QString();
    if (!name.isEmpty()) results = Capture(QStringLiteral("CaptureScreen"), {name, Options(false)}, image, error);
    // A name KWin does not know (Qt's from another protocol) is no failure.
    if (name.isEmpty() || error == QLatin1String("org.kde.KWin.ScreenShot2.Error.InvalidScreen"))
        results = Capture(QStringLiteral("CaptureActiveScreen"), {Options(false)}, image, error);
    if (!error.isEmpty()) throw Error(messages::ScreenCopyFailed(Text(error)));
    const double scale = results.value(QStringLiteral("scale"), 1.0).toDouble();
    return scale > 0 ? scale : 1.0;
}

bool KWinScreenshot::ActiveWindow(bool frame, Image& image) {
    QString error;
    Capture(QStringLiteral("CaptureActiveWindow"), {Options(frame)}, image, error);
    if (error == QLatin1String("org.kde.KWin.ScreenShot2.Error.InvalidWindow")) return false;
    if (!error.isEmpty()) throw Error(messages::ScreenCopyFailed(Text(error)));
    return true;
}

QVariantMap KWinScreenshot::Capture(const QString& method, const QVariantList& arguments, Image& image,
                                    QString& errorName) {
    errorName.clear();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw Error(messages::ScreenCopyFailed(std::strerror(errno)));
    const posix::UniqueFd readEnd(ends[0]);
    // Only our end is non-blocking: KWin's writer takes a short write for a failure.
    fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
    Call call;
    QDBusPendingCallWatcher* watcher = nullptr;
    {
        // Our write end goes once the message holds its own copy: KWin's
        // copy, closed after its last byte, is then the only one left.
        const posix::UniqueFd writeEnd(ends[1]);
        QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kKWinService), QLatin1String(kScreenShotPath),
                                                              QLatin1String(kScreenShotInterface), method);
        QVariantList all = arguments;
        all << QVariant::fromValue(QDBusUnixFileDescriptor(writeEnd.get()));
        message.setArguments(all);
        // The bus's own timeout after ours: the wait's end is the program's bound.
        watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, static_cast<int>(wait_.count()) + 1000));
    }
    // Read once the reply has told how much to read: KWin's writer waits on
    // a full pipe, and nothing beyond the announced picture is taken in.
    QSocketNotifier readable(readEnd.get(), QSocketNotifier::Read);
    readable.setEnabled(false);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this, &call, &watcher, &readable](QDBusPendingCallWatcher* w) {
        // The call keeps the message it sent, and with it a copy of the write
        // end: let go of it, so that the end of KWin's writing shows.
        // (Deleted from a timer: a deferred delete waits for the outer loop.)
        QTimer::singleShot(0, [w] { delete w; });
        watcher = nullptr;
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            call.failed = true;
            call.errorName = reply.errorName();
            call.errorText = reply.errorMessage();
        } else {
            call.replied = true;
            if (!reply.arguments().isEmpty()) call.results = qdbus_cast<QVariantMap>(reply.arguments().first());
            const std::uint64_t bytes = std::uint64_t{call.results.value(QStringLiteral("stride")).toUInt()} *
                                        call.results.value(QStringLiteral("height")).toUInt();
            if (bytes > output::kMaxPictureBytes) {
                call.failed = true;
                call.errorText = QStringLiteral("KWin: a picture of %1 bytes announced").arg(bytes);
            } else {
                call.expected = static_cast<std::size_t>(bytes);
                readable.setEnabled(true);
            }
        }
        call.Check();
    });
    QObject::connect(&readable, &QSocketNotifier::activated, [this, &call, &readable, &readEnd] {
        for (;;) {
            // A byte beyond the picture is read into `beyond`: KWin has written more than it announced.
            std::uint8_t beyond = 0;
            const bool full = call.received == call.expected;
            // The buffer grows with what comes, not with what is announced.
            if (!full && buffer_.size() < call.expected && buffer_.size() < call.received + 65536)
                buffer_.resize(std::min(call.expected, std::max(buffer_.size() * 2, call.received + 65536)));
            const std::size_t room = std::min(buffer_.size(), call.expected) - call.received;
            const ssize_t got = full ? read(readEnd.get(), &beyond, 1)
                                     : read(readEnd.get(), buffer_.data() + call.received, room);
            if (got > 0 && full) {
                call.failed = true;
                call.errorText = QStringLiteral("KWin: more than the %1 bytes announced").arg(call.expected);
                readable.setEnabled(false);
                break;
            }
            if (got > 0) {
                call.received += static_cast<std::size_t>(got);
                continue;
            }
            if (got == 0) {
                call.closed = true;
                readable.setEnabled(false);
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN) {
                call.failed = true;
                call.errorText = QString::fromLocal8Bit(std::strerror(errno));
                readable.setEnabled(false);
            }
            break;
        }
        call.Check();
    });
    Wait(call);
    // Unanswered: nobody waits for the answer any more.
    delete watcher;

    if (call.ended) throw Error(text::kCaptureEndedWithProgram);
    if (!call.Done() || (call.failed && (call.errorName == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                                         call.errorName == QLatin1String("org.freedesktop.DBus.Error.Timeout")))) {
        // Told as a notice, as the portal's silence is: the capture ends here.
        const std::string silent = messages::CompositorNoAnswer(static_cast<int>(wait_.count() / 1000));
        if (!notice_) throw Error(silent);
        notice_(silent);
        throw ToldError(silent);
    }
    if (call.failed) {
        // Said as what the user can do: the error where no portal takes the capture.
        if (Refusal(call.errorName)) throw SourceRefused(messages::CompositorRefused());
        if (call.errorName.startsWith(QLatin1String("org.kde.KWin.ScreenShot2.Error.Invalid"))) {
            errorName = call.errorName;
            return {};
        }
        throw Error(messages::ScreenCopyFailed(Text(call.errorText.isEmpty() ? call.errorName : call.errorText)));
    }
    const QVariantMap& r = call.results;
    if (r.value(QStringLiteral("type")).toString() != QLatin1String("raw"))
        throw Error(messages::ScreenCopyFailed("KWin: picture of type \"" + Text(r.value(QStringLiteral("type")).toString()) + "\""));
    output::ConvertQImage(image, r.value(QStringLiteral("format")).toUInt(), buffer_.data(),
                          call.received, r.value(QStringLiteral("stride")).toUInt(),
                          static_cast<int>(r.value(QStringLiteral("width")).toUInt()),
                          static_cast<int>(r.value(QStringLiteral("height")).toUInt()));
    return r;
}

void KWinScreenshot::Wait(Call& call) {
    if (call.Done()) return;
    QEventLoop loop;
    call.loop = &loop;
    qt::QtApplication::WaitForService(app_, loop, wait_, call.ended);
    call.loop = nullptr;
    if (app_) app_->RethrowPending();
}

Image KWinScreen::Take() {
    Image image(24);
    TakeInto(image);
    return image;
}

void KWinScreen::TakeInto(Image& image) {
    logical_.reset();
    const double scale = kwin_.Screen(image);
    logical_ = output::Size{static_cast<int>(std::lround(image.Width() / scale)),
                            static_cast<int>(std::lround(image.Height() / scale))};
}

platform::WindowId KWinWindows::Foreground() {
    // The shots of the captures that ended go, but one, whose memory the
    // new shot reuses: a window's worth of fresh pages costs faults.
    std::list<Shot> spare;
    for (auto it = shots_.begin(); it != shots_.end();) {
        const auto next = std::next(it);
        if (!WindowInUse(it->id) && spare.empty()) spare.splice(spare.begin(), shots_, it);
        else if (!WindowInUse(it->id)) shots_.erase(it);
        it = next;
    }
    if (spare.empty()) spare.emplace_back();
    shots_.splice(shots_.begin(), spare);
    Shot& shot = shots_.front();
    shot.id = 0;
    shot.fallen = false;
    try {
        if (!kwin_.ActiveWindow(true, shot.frame)) return 0;
    } catch (const SourceRefused&) {
        if (refused_) refused_();
        shot.fallen = true;
        shot.id = fallback_.Foreground();
        return shot.id;
    }
    // A new id for each picture, counted down from the top, apart from the
    // fallback's (counted up from 2): never 0 (no window), nor the id Qt
    // gives the program's own window on Wayland (1), which is never captured.
    serial_ = serial_ % 0xffff + 1;
    shot.id = ~platform::WindowId{0} - serial_;
    return shot.id;
}

KWinWindows::Shot* KWinWindows::Find(platform::WindowId window) {
    if (window == 0) return nullptr;
    for (Shot& shot : shots_)
        if (shot.id == window) return &shot;
    return nullptr;
}

std::optional<platform::WindowPlacement> KWinWindows::Placement(platform::WindowId window) {
    const Shot* shot = Find(window);
    if (!shot) return std::nullopt;
    if (shot->fallen) return fallback_.Placement(window);
    try {
        // The window gone meanwhile: nothing to cut.
        if (!kwin_.ActiveWindow(false, content_)) return std::nullopt;
    } catch (const SourceRefused&) {
        if (refused_) refused_();
        return std::nullopt;
    }
    return platform::WindowPlacement{Rect{0, 0, shot->frame.Width(), shot->frame.Height()},
                                     Rect{0, 0, content_.Width(), content_.Height()}};
}

std::optional<ImageView> KWinWindows::Picture(platform::WindowId window) {
    const Shot* shot = Find(window);
    if (!shot || shot->fallen) return std::nullopt;
    return shot->frame.View();
}

}  // namespace vtrl::kwin

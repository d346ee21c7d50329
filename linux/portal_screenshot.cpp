// The screenshot portal as a screen source; see portal_screenshot.h.
#include "linux/portal_screenshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include "core/error.h"
#include "core/messages.h"
#include "linux/portal_dbus.h"
#include "linux/shell_linux.h"

namespace vtrl::wl {
namespace {

constexpr char kScreenshotInterface[] = "org.freedesktop.portal.Screenshot";
constexpr char kStoreService[] = "org.freedesktop.impl.portal.PermissionStore";
constexpr char kStorePath[] = "/org/freedesktop/impl/portal/PermissionStore";
// The portal's table and entry for the screenshot permission.
constexpr char kTable[] = "screenshot";
constexpr char kEntry[] = "screenshot";

QDBusMessage ScreenshotCall(const QString& token) {
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                       QLatin1String(kScreenshotInterface), QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), false);
    call << QString() << options;
    return call;
}

bool MissingService(const QDBusError& error) {
    switch (error.type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
            return true;
        default:
            return false;
    }
}

// The portal's answer to one request, shared with the receiver so that an
// answer that comes after the capture gave up still has its file removed.
struct Answer {
    QEventLoop* loop = nullptr;  // the capture that waits, if it still does
    bool received = false;
    unsigned response = 2;
    QVariantMap results;
    QString callError;
    bool missing = false;
};

}  // namespace

bool RemovePortalFile(const QString& uri) {
    const QUrl url(uri);
    if (!url.isLocalFile()) return false;
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    struct stat info {};
    // A regular file of ours only: never what a link points to, nor another's.
    if (lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) return false;
    return unlink(path.constData()) == 0;
}

std::unique_ptr<PortalScreenshot> PortalScreenshot::Open(x11::QtApplication* app) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!PortalHas(bus, kScreenshotInterface)) return nullptr;
    return std::unique_ptr<PortalScreenshot>(new PortalScreenshot(bus, app));
}

PortalScreenshot::PortalScreenshot(QDBusConnection bus, x11::QtApplication* app) : bus_(std::move(bus)), app_(app) {}

PortalScreenshot::~PortalScreenshot() = default;

std::optional<bool> PortalScreenshot::StoredPermission() {
    QDBusMessage lookup = QDBusMessage::createMethodCall(QLatin1String(kStoreService), QLatin1String(kStorePath),
                                                         QLatin1String(kStoreService), QStringLiteral("Lookup"));
    lookup << QLatin1String(kTable) << QLatin1String(kEntry);
    const QDBusMessage reply = bus_.call(lookup, QDBus::Block, 5000);
    // No table yet (nothing ever answered) comes back as an error.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const auto permissions =
        qdbus_cast<QMap<QString, QStringList>>(reply.arguments().first().value<QDBusArgument>());
    const auto found = permissions.constFind(QLatin1String(kAppId));
    if (found == permissions.constEnd() || found->isEmpty()) return std::nullopt;
    if (found->first() == QLatin1String("yes")) return true;
    if (found->first() == QLatin1String("no")) return false;
    return std::nullopt;
}

void PortalScreenshot::AskPermission() {
    if (asking_) return;
    const std::optional<bool> stored = StoredPermission();
    if (stored) {
        // The portal asks only while nothing is stored; a stored no stays
        // until the user changes it.
        refused_ = !*stored;
        return;
    }
    const QString token = NewToken("vtrl_ask");
    asking_ = std::make_unique<SignalReceiver>(
        bus_, RequestPath(bus_, token), kRequestInterface, "Response", [this](const QDBusMessage& message) {
            unsigned response = 2;
            QVariantMap results;
            if (!ParseResponse(message, response, results)) return;
            if (response == 0) RemovePortalFile(results.value(QStringLiteral("uri")).toString());
            refused_ = response == 1 || (response != 0 && StoredPermission() == false);
            // Not deleted from inside its own slot.
            asking_.release()->deleteLater();
        });
    if (!asking_->Connected()) {
        asking_.reset();
        return;
    }
    // Not waited for: the answer comes by the signal.
    bus_.asyncCall(ScreenshotCall(token));
}

Image PortalScreenshot::Take() {
    const QString token = NewToken("vtrl_shot");
    QEventLoop loop;
    auto answer = std::make_shared<Answer>();
    answer->loop = &loop;
    auto receiver = std::make_unique<SignalReceiver>(
        bus_, RequestPath(bus_, token), kRequestInterface, "Response", [answer](const QDBusMessage& message) {
            unsigned response = 2;
            QVariantMap results;
            if (!ParseResponse(message, response, results)) return;
            if (!answer->loop) {
                // The capture gave up waiting: leave no file behind.
                if (response == 0) RemovePortalFile(results.value(QStringLiteral("uri")).toString());
                return;
            }
            answer->received = true;
            answer->response = response;
            answer->results = results;
            answer->loop->quit();
        });
    if (!receiver->Connected()) throw Error(messages::ScreenCopyFailed(bus_.lastError().message().toStdString()));

    QDBusPendingCallWatcher watcher(bus_.asyncCall(ScreenshotCall(token)));
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [answer](QDBusPendingCallWatcher* call) {
        if (!call->isError() || !answer->loop) return;
        answer->callError = call->error().message();
        answer->missing = MissingService(call->error());
        answer->loop->quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(kAnswerWait);
    {
        // A nested loop inside a capture: key presses meanwhile are dropped
        // as in Qt's own loops, and an error kept meanwhile ends the wait.
        std::optional<x11::QtApplication::ServiceWait> modal;
        if (app_) modal.emplace(*app_, [&loop] { loop.quit(); });
        loop.exec();
    }
    answer->loop = nullptr;
    if (!answer->received) {
        // Nobody waits any more: the request is closed, and should an answer
        // come all the same, the receiver kept here removes its file.
        if (answer->callError.isEmpty()) {
            QDBusMessage close = QDBusMessage::createMethodCall(QLatin1String(kPortalService), RequestPath(bus_, token),
                                                                QLatin1String(kRequestInterface), QStringLiteral("Close"));
            bus_.asyncCall(close);
            abandoned_.push_back(std::move(receiver));
        }
        if (app_) app_->RethrowPending();
        if (answer->missing) throw Error(messages::NoScreenCopyService());
        if (!answer->callError.isEmpty()) throw Error(messages::ScreenCopyFailed(answer->callError.toStdString()));
        throw Error(messages::ScreenCopyNoAnswer(static_cast<int>(kAnswerWait.count() / 1000)));
    }
    if (answer->response != 0) {
        // A no the store keeps is never asked again: its text says how to grant it.
        const bool storedNo = StoredPermission() == false;
        refused_ = true;
        throw Error(storedNo ? messages::ScreenCopyRefusedStored() : messages::ScreenCopyRefused());
    }
    refused_ = false;
    const QString uri = answer->results.value(QStringLiteral("uri")).toString();
    const QUrl url(uri);
    if (!url.isLocalFile()) throw Error(messages::ScreenCopyFailed(("uri: " + uri).toStdString()));
    const QImage picture(url.toLocalFile());
    RemovePortalFile(uri);
    if (picture.isNull()) throw Error(messages::ScreenCopyFailed(url.toLocalFile().toStdString()));
    return Crop(picture);
}

Image PortalScreenshot::Crop(const QImage& picture) {
    const QRect whole = picture.rect();
    QRect area = whole;
    // The primary output: Qt's primary screen (on Wayland the first output the
    // compositor lists), else the whole picture.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); gui && gui->primaryScreen()) {
        // The portal's picture is the whole desktop in device pixels, its
        // origin the desktop's top left.
        const QScreen* screen = gui->primaryScreen();
        const QRect logical = screen->geometry();
        const QPoint origin = screen->virtualGeometry().topLeft();
        const qreal ratio = screen->devicePixelRatio();
        area = QRect(static_cast<int>(std::lround((logical.x() - origin.x()) * ratio)),
                     static_cast<int>(std::lround((logical.y() - origin.y()) * ratio)),
                     static_cast<int>(std::lround(logical.width() * ratio)),
                     static_cast<int>(std::lround(logical.height() * ratio)));
    }
    area = area.intersected(whole);
    if (area.isEmpty()) area = whole;

    const QImage rgb = picture.copy(area).convertToFormat(QImage::Format_RGB888);
    Image image(24);
    image.SetWidth(rgb.width());
    image.SetHeight(rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* from = rgb.constScanLine(y);
        std::uint8_t* to = image.Row(y);
        for (int x = 0; x < rgb.width(); ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    return image;
}

}  // namespace vtrl::wl

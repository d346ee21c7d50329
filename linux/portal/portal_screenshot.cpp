#include "linux/portal/portal_screenshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <cmath>
#include <utility>

#include "core/error.h"
#include "core/messages.h"
#include "core/output_geometry.h"
#include "core/texts.h"
#include "linux/portal/portal_dbus.h"
#include "linux/qt/qt_shell.h"

namespace vtrl::portal {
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

}  // namespace

// The portal's answer to one request, shared with the request so that an
// answer that comes after the capture gave up still has its file removed.
struct PortalScreenshot::Answer {
    QEventLoop* loop = nullptr;  // the capture that waits, if it still does
    bool received = false;
    unsigned response = 2;
    QVariantMap results;
    QString callError;
    bool missing = false;
    bool ended = false;  // the program was told to end meanwhile
    bool sent = false;   // the request went (it waits for the start-up question)
};

namespace {

// The picture file a successful answer names: read into `picture` where one
// is given, then removed under the removal rule. Returns the answer's URI.
QString TakeAnsweredFile(const QVariantMap& results, QImage* picture = nullptr) {
    const QString uri = results.value(QStringLiteral("uri")).toString();
    const QUrl url(uri);
    if (picture && url.isLocalFile()) picture->load(url.toLocalFile());
    RemovePortalFile(uri);
    return uri;
}

}  // namespace

QStringList PortalPictureFolders() {
    QStringList folders{QStringLiteral("/tmp"), QDir::tempPath()};
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty()) folders << pictures << pictures + QStringLiteral("/Screenshots");
    folders << QDir::homePath();
    for (QString& folder : folders) folder = QDir::cleanPath(folder);
    folders.removeDuplicates();
    return folders;
}

bool RemovePortalPicture(const QString& path, const QStringList& folders) {
    if (!QDir::isAbsolutePath(path)) return false;
    // The named folder as written: ".." or a link on the way would lead elsewhere.
    const QString folder = QFileInfo(path).path();
    if (QDir::cleanPath(path) != path || !folders.contains(folder)) return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1)
        return false;
    return unlink(name.constData()) == 0;
}

bool RemovePortalFile(const QString& uri) {
    const QUrl url(uri);
    return url.isLocalFile() && RemovePortalPicture(url.toLocalFile(), PortalPictureFolders());
}

std::unique_ptr<PortalScreenshot> PortalScreenshot::Open(qt::QtApplication* app, Notice notice,
                                                         std::chrono::milliseconds wait) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!PortalHas(bus, kScreenshotInterface)) return nullptr;
    return std::unique_ptr<PortalScreenshot>(new PortalScreenshot(bus, app, std::move(notice), wait));
}

PortalScreenshot::PortalScreenshot(QDBusConnection bus, qt::QtApplication* app, Notice notice,
                                   std::chrono::milliseconds wait)
    : bus_(std::move(bus)), app_(app), notice_(std::move(notice)), wait_(wait) {}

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
    // The request is let go of from inside its own handlers only by deleteLater.
    auto done = [this] {
        if (asking_) asking_.release()->deleteLater();
        if (afterAsk_) std::exchange(afterAsk_, nullptr)();
    };
    try {
        asking_ = std::make_unique<PortalRequest>(
            bus_, "vtrl_ask",
            [this, done](unsigned response, const QVariantMap& results) {
                if (response == 0) TakeAnsweredFile(results);
                refused_ = response == 1 || (response != 0 && StoredPermission() == false);
                askFailureTold_ = false;
                done();
            },
            [this, done](const QDBusError& error) {
                // Said once; the next capture or dialog asks again.
                if (!askFailureTold_ && notice_) notice_(messages::ScreenCopyFailed(error.message().toStdString()));
                askFailureTold_ = true;
                done();
            });
    } catch (const Error& error) {
        if (!askFailureTold_ && notice_) notice_(error.what());
        askFailureTold_ = true;
        return;
    }
    // Not waited for: the answer comes by the signal.
    asking_->Send(ScreenshotCall(asking_->Token()));
}

Image PortalScreenshot::Take() {
    const auto answer = std::make_shared<Answer>();
    std::unique_ptr<PortalRequest> request = Request(answer);
    Wait(*answer);
    return Read(*answer, std::move(request));
}

std::unique_ptr<PortalRequest> PortalScreenshot::Request(const std::shared_ptr<Answer>& answer) {
    auto request = std::make_unique<PortalRequest>(
        bus_, "vtrl_shot",
        [answer](unsigned response, const QVariantMap& results) {
            if (!answer->loop) {
                // The capture gave up waiting: leave no file behind.
                if (response == 0) TakeAnsweredFile(results);
                return;
            }
            answer->received = true;
            answer->response = response;
            answer->results = results;
            answer->loop->quit();
        },
        [answer](const QDBusError& error) {
            if (!answer->loop) return;
            answer->callError = error.message();
            if (answer->callError.isEmpty()) answer->callError = error.name();
            answer->missing = MissingService(error);
            answer->loop->quit();
        });
    // The portal shows one question at a time and leaves a request made
    // meanwhile unanswered: while AskPermission's question waits, the
    // capture's request goes once it is answered, within the same wait.
    PortalRequest* pending = request.get();
    auto send = [pending, answer] {
        answer->sent = true;
        pending->Send(ScreenshotCall(pending->Token()));
    };
    if (asking_)
        afterAsk_ = send;
    else
        send();
    return request;
}

void PortalScreenshot::Wait(Answer& answer) {
    QEventLoop loop;
    answer.loop = &loop;
    qt::QtApplication::WaitForService(app_, loop, wait_, answer.ended);
    answer.loop = nullptr;
    // The request waited for goes with this capture.
    afterAsk_ = nullptr;
}

Image PortalScreenshot::Read(const Answer& answer, std::unique_ptr<PortalRequest> request) {
    if (!answer.received) {
        // Nobody waits any more: the request is closed, and should an answer
        // come before it has closed, the request removes its file.
        if (!answer.sent)
            request.release()->Abandon();
        else if (answer.callError.isEmpty())
            request.release()->CloseAndDelete();
        if (app_) app_->RethrowPending();
        if (answer.ended) throw Error(text::kCaptureEndedWithProgram);
        if (answer.missing) throw Error(messages::NoScreenCopyService());
        if (!answer.callError.isEmpty()) throw Error(messages::ScreenCopyFailed(answer.callError.toStdString()));
        // Told as a notice: an error box would sit beside the desktop's
        // question, which stays on screen.
        const std::string unanswered = messages::ScreenCopyNoAnswer(static_cast<int>(wait_.count() / 1000));
        if (!notice_) throw Error(unanswered);
        notice_(unanswered);
        throw ToldError(unanswered);
    }
    if (answer.response != 0) {
        // A no the store keeps is never asked again: its text says how to grant it.
        const bool storedNo = StoredPermission() == false;
        // The portal's "other" answer without a no: its backend failed (KDE's
        // cannot take a picture without a Plasma session), not the user.
        if (answer.response == 2 && !storedNo) throw Error(messages::ScreenCopyPortalFailed());
        refused_ = true;
        throw Error(storedNo ? messages::ScreenCopyRefusedStored() : messages::ScreenCopyRefused());
    }
    refused_ = false;
    QImage picture;
    const QString uri = TakeAnsweredFile(answer.results, &picture);
    const QUrl url(uri);
    if (!url.isLocalFile()) throw Error(messages::ScreenCopyFailed(("uri: " + uri).toStdString()));
    if (picture.isNull()) throw Error(messages::ScreenCopyFailed(url.toLocalFile().toStdString()));
    return Crop(picture);
}

Image PortalScreenshot::Crop(const QImage& picture) {
    const QRect whole = picture.rect();
    QRect area = whole;
    logical_.reset();
    // The primary output: Qt's primary screen (on Wayland the first output the
    // compositor lists), else the whole picture.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); gui && gui->primaryScreen()) {
        // The portal's picture is the whole desktop as grim saves it, its
        // origin the desktop's top left: logical coordinates mapped as a
        // window's are (Qt's device pixel ratio says 2 for 1.5).
        const QScreen* screen = gui->primaryScreen();
        const QRect logical = screen->geometry();
        const QRect desktop = screen->virtualGeometry();
        const Rect pixels = output::LogicalToPicture(
            Rect{logical.x() - desktop.x(), logical.y() - desktop.y(), logical.x() - desktop.x() + logical.width(),
                 logical.y() - desktop.y() + logical.height()},
            output::Size{desktop.width(), desktop.height()}, output::Size{whole.width(), whole.height()});
        area = QRect(pixels.left, pixels.top, pixels.right - pixels.left, pixels.bottom - pixels.top);
        logical_ = output::Size{logical.width(), logical.height()};
    }
    area = area.intersected(whole);
    if (area.isEmpty()) {
        area = whole;
        logical_.reset();
    }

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

}  // namespace vtrl::portal

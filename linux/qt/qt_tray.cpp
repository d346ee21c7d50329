// platform::Tray through QSystemTrayIcon, and a notice as a balloon, else a
// desktop notification, else on stderr. Leaves out Qt's own context menu.
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QImage>
#include <QMouseEvent>
#include <cstdio>

#include "core/version.h"

#include "linux/qt/qt_shell.h"

// Qt on X11 speaks two protocols: StatusNotifierItem over D-Bus when an
// org.kde.StatusNotifierWatcher is registered (the ContextMenu call arrives
// as activated(Context)), else the XEmbed tray (a right press on the icon's
// window emits it); with neither the icon waits for a tray to appear.

namespace vtrl::qt {
namespace {

// The program's icon as the notification's own picture ("image-data": width,
// height, row stride, alpha, bits per sample, channels, RGBA bytes): the icon's
// name finds nothing where the program runs without being installed.
QDBusArgument IconImageData() {
    const QImage image = ProgramIcon().pixmap(48, 48).toImage().convertToFormat(QImage::Format_RGBA8888);
    QDBusArgument data;
    data.beginStructure();
    data << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8 << 4
         << QByteArray(reinterpret_cast<const char*>(image.constBits()), static_cast<int>(image.sizeInBytes()));
    data.endStructure();
    return data;
}

}  // namespace

bool QtTray::SecondRightPress::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
        watched->isWidgetType() && watched->inherits("QSystemTrayIconSys"))
        tray_.RightPressed();
    return false;
}

void QtTray::RightPressed() {
    QtApplication& app = window_.App();
    app.Guard([this] { window_.TrayMenuRequested(); });
}

QtTray::~QtTray() { Remove(); }

void QtTray::Add(const std::string& tip) {
    if (icon_) return;
    icon_ = std::make_unique<QSystemTrayIcon>(ProgramIcon());
    icon_->setToolTip(QString::fromStdString(tip));
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only the right button opens the menu; clicks, double clicks and the middle button are ignored.
        if (reason != QSystemTrayIcon::Context) return;
        RightPressed();
    });
    qApp->installEventFilter(&secondRightPress_);
    icon_->show();
}

void QtTray::Notify(const std::string& text) {
    if (icon_ && QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        icon_->showMessage(QString::fromUtf8(VTRL_PRODUCT_NAME), QString::fromStdString(text), QSystemTrayIcon::Information);
        return;
    }
    // Without a tray host a balloon has nowhere to show: the desktop's
    // notification server where one runs, else the terminal or the
    // session's log, which also keep what the server refuses.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString server = QLatin1String(kNotificationsService);
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(server).value()) {
        std::fprintf(stderr, "vtrl: %s\n", text.c_str());
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(server, QStringLiteral("/org/freedesktop/Notifications"),
                                                       server, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vistrel"));
    hints.insert(QStringLiteral("image-data"), QVariant::fromValue(IconImageData()));
    call << QStringLiteral(VTRL_PRODUCT_NAME) << 0u << QStringLiteral("vistrel") << QStringLiteral(VTRL_PRODUCT_NAME)
         << QString::fromStdString(text) << QStringList() << hints << -1;
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, [text](QDBusPendingCallWatcher* watcher) {
        if (watcher->isError()) std::fprintf(stderr, "vtrl: %s\n", text.c_str());
        watcher->deleteLater();
    });
}

void QtTray::Remove() {
    if (!icon_) return;
    qApp->removeEventFilter(&secondRightPress_);
    icon_->hide();
    icon_.reset();
}

}  // namespace vtrl::qt

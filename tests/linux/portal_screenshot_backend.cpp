// A stand-in screenshot backend of version 2 for the screenshot portal's
// tests: Debian 12's own backends (wlroots' 0.7 at version 1, KDE's with no
// version) make xdg-desktop-portal 1.16 skip its permission question, which
// version 2 backends (GNOME's) get. The frontend, the permission store and
// the Access dialog stay the real ones. The picture is grim's of the whole
// layout, written to a file in FOLDER, as the real backends do.
// Usage: portal_screenshot_backend [--hold] FOLDER; prints "called CHECKED"
// (the frontend's permission_store_checked) for each request. With --hold,
// each request also prints "handle PATH" (the request's path, the client's
// too) and waits for a Release call (interface org.vtrltest.Control) on the
// object before it answers.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QUrl>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr char kName[] = "org.freedesktop.impl.portal.desktop.vtrltest";
constexpr char kInterface[] = "org.freedesktop.impl.portal.Screenshot";
constexpr char kControl[] = "org.vtrltest.Control";
constexpr unsigned kVersion = 2;

class Backend : public QDBusVirtualObject {
public:
    Backend(QString folder, bool hold) : folder_(std::move(folder)), hold_(hold) {}

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.impl.portal.Screenshot\">"
            "<method name=\"Screenshot\"><arg type=\"o\" name=\"handle\" direction=\"in\"/>"
            "<arg type=\"s\" name=\"app_id\" direction=\"in\"/><arg type=\"s\" name=\"parent_window\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"options\" direction=\"in\"/><arg type=\"u\" name=\"response\" direction=\"out\"/>"
            "<arg type=\"a{sv}\" name=\"results\" direction=\"out\"/></method>"
            "<property name=\"version\" type=\"u\" access=\"read\"/></interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            if (message.member() == QLatin1String("Get"))
                return bus.send(message.createReply(QVariant::fromValue(QDBusVariant(kVersion))));
            if (message.member() == QLatin1String("GetAll")) {
                QVariantMap all;
                all.insert(QStringLiteral("version"), kVersion);
                return bus.send(message.createReply(all));
            }
            return false;
        }
        if (message.interface() == QLatin1String(kControl) && message.member() == QLatin1String("Release")) {
            for (const QDBusMessage& held : std::exchange(held_, {})) Answer(held, bus);
            return bus.send(message.createReply());
        }
        if (message.interface() != QLatin1String(kInterface) || message.member() != QLatin1String("Screenshot"))
            return false;
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(3).value<QDBusArgument>());
        std::printf("called %d\n", options.value(QStringLiteral("permission_store_checked")).toBool() ? 1 : 0);
        if (hold_) {
            std::printf("handle %s\n", qPrintable(message.arguments().value(0).value<QDBusObjectPath>().path()));
            message.setDelayedReply(true);
            held_.push_back(message);
        }
        std::fflush(stdout);
        return hold_ || Answer(message, bus);
    }

private:
    bool Answer(const QDBusMessage& message, const QDBusConnection& bus) {
        const QString file = QStringLiteral("%1/screenshot-%2.png").arg(folder_).arg(++count_);
        QVariantMap results;
        unsigned response = 2;
        if (QProcess::execute(QStringLiteral("grim"), {file}) == 0) {
            response = 0;
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
        }
        return bus.send(message.createReply({response, results}));
    }

    QString folder_;
    bool hold_;
    int count_ = 0;
    std::vector<QDBusMessage> held_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool hold = argc == 3 && std::strcmp(argv[1], "--hold") == 0;
    if (argc != 2 && !hold) return 2;
    Backend backend(QString::fromLocal8Bit(argv[argc - 1]), hold);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &backend) ||
        !bus.registerService(QLatin1String(kName))) {
        std::fprintf(stderr, "cannot register: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

// Shared parts of the portal clients; see portal_dbus.h.
#include "linux/portal_dbus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <atomic>

namespace vtrl::wl {
namespace {

// Builds the names a portal request is tracked by and carries its answer back. A client makes a
// token, derives the request path from it, puts a receiver on that path and only then sends the
// call with the same token. The receiver passes the signal to the client's handler, which unpacks
// it with ParseResponse. The interface probe stands apart and blocks its caller.
QString SenderPart(const QDBusConnection& bus) {
    // ":1.42" becomes "1_42".
    QString name = bus.baseService();
    if (name.startsWith(QLatin1Char(':'))) name.remove(0, 1);
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return name;
}

}  // namespace

// One counter serves every prefix, so two tokens never share a number: in process 4321 a first
// call with "vtrl_ask" gives "vtrl_ask_4321_1", a next one with "vtrl_shot" gives
// "vtrl_shot_4321_2".
QString NewToken(const char* prefix) {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("%1_%2_%3").arg(QLatin1String(prefix)).arg(QCoreApplication::applicationPid()).arg(++counter);
}

QString RequestPath(const QDBusConnection& bus, const QString& token) {
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(SenderPart(bus), token);
}

QString SessionPath(const QDBusConnection& bus, const QString& token) {
    return QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2").arg(SenderPart(bus), token);
}

bool PortalHas(const QDBusConnection& bus, const char* interface) {
    if (!bus.isConnected()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QLatin1String(interface) << QStringLiteral("version");
    // Bounded: a portal that hangs at start must not hold the program's start.
    QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    // The version's value is not looked at; an error reply, the timeout's included, counts as the
    // interface being absent.
    return reply.type() == QDBusMessage::ReplyMessage;
}

SignalReceiver::SignalReceiver(QDBusConnection bus, const QString& path, const char* interface, const char* name,
                               Handler handler)
    : bus_(std::move(bus)),
      path_(path),
      interface_(QLatin1String(interface)),
      name_(QLatin1String(name)),
      handler_(std::move(handler)) {
    // Any sender: the portal's unique name is not known beforehand, and the
    // path is ours alone (it carries our unique name).
    connected_ = bus_.connect(QString(), path_, interface_, name_, this, SLOT(Received(QDBusMessage)));
}

SignalReceiver::~SignalReceiver() {
    // Qt finds the connection to drop by these arguments, so they must match those given to
    // connect.
    if (connected_) bus_.disconnect(QString(), path_, interface_, name_, this, SLOT(Received(QDBusMessage)));
}

void SignalReceiver::Received(const QDBusMessage& message) {
    if (handler_) handler_(message);
}

bool ParseResponse(const QDBusMessage& message, unsigned& response, QVariantMap& results) {
    const QList<QVariant> args = message.arguments();
    // Returns before either output is written, so the caller's initial values stand.
    if (args.size() < 2 || !args[0].canConvert<uint>()) return false;
    response = args[0].toUInt();
    const QVariant second = args[1];
    // QtDBus leaves a map nested in a variant argument still marshalled as a QDBusArgument, on
    // which toMap would give an empty map.
    if (second.userType() == qMetaTypeId<QDBusArgument>()) {
        results = qdbus_cast<QVariantMap>(second.value<QDBusArgument>());
    } else {
        results = second.toMap();
    }
    return true;
}

}  // namespace vtrl::wl

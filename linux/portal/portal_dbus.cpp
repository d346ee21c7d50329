/*
 * Makes portal calls over D-Bus and takes their answers only from the connection that owns the
 * portal's name. A request's path is worked out from the caller's bus name and a random token as
 * the request is built. Sending then runs in a fixed order from the event loop: the bus starts the
 * portal, its unique name is looked up, the Response signal is connected, and the call goes out
 * last. The method reply only confirms the path, while the result comes with the signal. One flag,
 * done_, is shared by these steps, so that the first outcome silences later ones.
 */
#include "linux/portal/portal_dbus.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/messages.h"
#include "linux/posix/posix_io.h"

namespace vtrl::portal {
namespace {

// Raised by the constructor and lowered by the destructor whether or not the signal was connected,
// so it counts objects, not subscriptions.
std::atomic<int> g_liveReceivers{0};

QString SenderPart(const QDBusConnection& bus) {
    // ":1.42" becomes "1_42".
    QString name = bus.baseService();
    // An element of an object path may hold only letters, digits and underscores, so neither the
    // colon nor the dots can stay.
    if (name.startsWith(QLatin1Char(':'))) name.remove(0, 1);
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return name;
}

// Fills `bytes` from the kernel's random source; false when it gives none.
bool RandomBytes(unsigned char* bytes, std::size_t size) {
    // The kernel may give fewer bytes than asked: after 10 of 16, the next turn asks for 6 at
    // offset 10. An interrupted call is simply repeated.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(bytes + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure as well, since going on without progress could loop for ever.
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

QString NewToken(const char* prefix) {
    unsigned char bytes[16];
    if (!RandomBytes(bytes, sizeof bytes))
        throw Error(messages::ScreenCopyFailed(std::string("getrandom: ") + posix::ErrorText(errno)));
    QString token = QLatin1String(prefix) + QLatin1Char('_');
    // The length is passed because a random byte may be zero, which would otherwise end the array
    // early.
    token += QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
    return token;
}

QString RequestPath(const QDBusConnection& bus, const QString& token) {
    // Caller ":1.42" with token "shot_ab" gives ".../request/1_42/shot_ab". Both parts go in with
    // a single arg call, so a percent sign in one is not taken as a place marker.
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(SenderPart(bus), token);
}

QString SessionPath(const QDBusConnection& bus, const QString& token) {
    return QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2").arg(SenderPart(bus), token);
}

QString PortalOwner(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return QString();
    // Asks the bus without starting the portal; a name nobody owns comes back as an error and ends
    // as an empty string.
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(QLatin1String(kPortalService));
    return owner.isValid() ? owner.value() : QString();
}

bool RepliedBy(const QDBusMessage& reply, const QString& owner) {
    return reply.type() == QDBusMessage::ReplyMessage && (reply.service().isEmpty() || reply.service() == owner);
}

bool PortalHas(const QDBusConnection& bus, const char* interface) {
    if (!bus.isConnected()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    // An error reply, as for an interface the portal lacks, and a timeout both come out as false.
    get << QLatin1String(interface) << QStringLiteral("version");
    // Bounded: a portal that hangs at start must not hold the program's start.
    QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

SignalReceiver::SignalReceiver(QDBusConnection bus, const QString& sender, const QString& path, const char* interface,
                               const char* name, Handler handler)
    : bus_(std::move(bus)),
      sender_(sender),
      path_(path),
      interface_(QLatin1String(interface)),
      name_(QLatin1String(name)),
      handler_(std::move(handler)) {
    ++g_liveReceivers;
    // Never an empty sender: that would take the signal from any connection.
    if (!sender_.isEmpty())
        connected_ = bus_.connect(sender_, path_, interface_, name_, this, SLOT(Received(QDBusMessage)));
}

SignalReceiver::~SignalReceiver() {
    // Disconnecting needs the same sender, path, interface and name as connecting did, so these
    // fields must not change in between.
    if (connected_) bus_.disconnect(sender_, path_, interface_, name_, this, SLOT(Received(QDBusMessage)));
    --g_liveReceivers;
}

int SignalReceiver::Live() { return g_liveReceivers; }

void SignalReceiver::Received(const QDBusMessage& message) {
    // The bus filters by the match rule already; this holds it should the rule be wider.
    if (message.service() != sender_ || message.path() != path_) return;
    if (handler_) handler_(message);
}

bool ParseResponse(const QDBusMessage& message, unsigned& response, QVariantMap& results) {
    const QList<QVariant> args = message.arguments();
    // Checked before anything is written: on false, both outputs keep their old values.
    if (args.size() < 2 || !args[0].canConvert<uint>()) return false;
    response = args[0].toUInt();
    const QVariant second = args[1];
    // A nested map taken off the bus arrives still packed as a QDBusArgument and has to be
    // unpacked by type; a message built locally may hold a plain map.
    if (second.userType() == qMetaTypeId<QDBusArgument>()) {
        results = qdbus_cast<QVariantMap>(second.value<QDBusArgument>());
    } else {
        results = second.toMap();
    }
    return true;
}

// The member order in the class matters here: path_ is built from bus_ and token_, which must be
// initialised first. Throws when no token can be made.
PortalRequest::PortalRequest(QDBusConnection bus, const char* tokenPrefix, Answered answered, Failed failed)
    : bus_(std::move(bus)),
      token_(NewToken(tokenPrefix)),
      path_(RequestPath(bus_, token_)),
      answered_(std::move(answered)),
      failed_(std::move(failed)) {}

PortalRequest::~PortalRequest() = default;

void PortalRequest::Fail(const QDBusError& error) {
    if (done_) return;
    // Set before the handler runs, so that nothing the handler sets off can report a second
    // outcome.
    done_ = true;
    if (failed_) failed_(error);
}

void PortalRequest::Send(const QDBusMessage& call, Found found) {
    // The portal is activatable: one that ended (a crash, an update) is
    // started again by the bus here, under a unique name of its own.
    QDBusMessage start = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("StartServiceByName"));
    // The zero is the flags argument, which must be unsigned to fit the bus method's signature.
    start << QLatin1String(kPortalService) << 0u;
    // A call that cannot go is answered from the loop too.
    start_ = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(start));
    QObject::connect(start_.get(), &QDBusPendingCallWatcher::finished, this,
                     [this, call, found = std::move(found)](QDBusPendingCallWatcher* watcher) {
                         // The request may have been abandoned or closed while the bus was
                         // starting the portal; the call is then never made.
                         if (done_ || closing_) return;
                         // A portal the bus cannot start may run all the
                         // same: the start's error counts only without an owner.
                         SendToOwner(call, found, watcher->isError() ? watcher->error() : QDBusError());
                     });
}

void PortalRequest::SendToOwner(const QDBusMessage& call, const Found& found, const QDBusError& startError) {
    owner_ = PortalOwner(bus_);
    if (owner_.isEmpty() && startError.isValid()) {
        Fail(startError);
        return;
    }
    // Connected before the call goes, as the Response could otherwise arrive with nobody
    // listening. With an empty owner the receiver stays unconnected, and the check below ends the
    // request.
    receiver_ = std::make_unique<SignalReceiver>(bus_, owner_, path_, kRequestInterface, "Response",
                                                 [this](const QDBusMessage& message) {
                                                     unsigned response = 2;
                                                     QVariantMap results;
                                                     // A message of another form is passed over and the
                                                     // request goes on waiting.
                                                     if (done_ || !ParseResponse(message, response, results)) return;
                                                     done_ = true;
                                                     if (answered_) answered_(response, results);
                                                 });
    if (owner_.isEmpty() || !receiver_->Connected()) {
        // Ended again since the start's answer.
        Fail(owner_.isEmpty() ? QDBusError(QDBusError::ServiceUnknown, QLatin1String(kPortalService)) : bus_.lastError());
        return;
    }
    if (found) found(owner_);
    call_ = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(call));
    QObject::connect(call_.get(), &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        if (watcher->isError()) {
            Fail(watcher->error());
            return;
        }
        // Only the portal's own reply naming this request's path.
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // A reply that passes leaves done_ unset, since the Response is still to come. If the
        // Response came first, done_ is already set and Fail does nothing.
        if (!RepliedBy(reply.reply(), owner_) || !reply.isValid() || reply.value().path() != path_)
            Fail(QDBusError(QDBusError::InvalidObjectPath,
                            QStringLiteral("the portal's reply names another request: ") + reply.value().path()));
    });
}

void PortalRequest::Abandon() {
    // Deletion waits for the event loop, so the flag must silence the handlers at once.
    done_ = true;
    deleteLater();
}

void PortalRequest::CloseAndAbandon() {
    // Its reply is not waited for: nothing of the request runs any more.
    bus_.send(CloseCall());
    Abandon();
}

QDBusMessage PortalRequest::CloseCall() const {
    // Addressed to the service name rather than owner_, which is still empty until the portal has
    // been found.
    return QDBusMessage::createMethodCall(QLatin1String(kPortalService), path_, QLatin1String(kRequestInterface),
                                          QStringLiteral("Close"));
}

void PortalRequest::CloseAndDelete() {
    // Only the failure handler is dropped; done_ stays as it is, so a late Response can still
    // reach answered_.
    failed_ = nullptr;
    closing_ = true;
    // The watcher also finishes on an error or a timeout, so the request is deleted even when
    // Close fails. As a child of the request, it goes with it.
    auto* closing = new QDBusPendingCallWatcher(bus_.asyncCall(CloseCall()), this);
    // Replies of one sender come in order: once Close's is here, no
    // Response of this request is still on its way.
    QObject::connect(closing, &QDBusPendingCallWatcher::finished, this, [this] { deleteLater(); });
}

}  // namespace vtrl::portal

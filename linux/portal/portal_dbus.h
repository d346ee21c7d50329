// What the portals' clients share: the portal object, its requests (answered
// only from the portal's own bus name and the request's path) and one-sender signal receivers.
#pragma once
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>

#include "core/command.h"

class QDBusPendingCallWatcher;

namespace vtrl::portal {

inline constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
inline constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
inline constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";

// How long a request waits for the portal's answer: a capture's, whose
// permission question a person may have to answer, and the key's session.
inline constexpr std::chrono::milliseconds kAnswerWait{std::chrono::seconds(kScreenCopyAnswerSeconds)};

// A handle token nobody else on the bus can guess: `prefix`, an underscore
// and 128 random bits from the kernel in 32 hex digits (the portal's tokens
// take letters, digits and underscores only). Throws Error when the kernel
// gives no random bytes.
QString NewToken(const char* prefix);
// The object path of the request that a call made with `token` will have:
// the portal builds it from the caller's unique name and the token, so the
// answer can be listened for before the call is made.
QString RequestPath(const QDBusConnection& bus, const QString& token);
QString SessionPath(const QDBusConnection& bus, const QString& token);
// The unique bus name that owns the portal's service now; empty when none.
QString PortalOwner(const QDBusConnection& bus);

// Whether a method return is the portal's, whose unique name is `owner`.
// The bus hands a connection only the return of a call it made, matched by
// its serial and coming from the connection called; Qt 6.8 leaves such a
// return's sender empty, which therefore names nobody else.
bool RepliedBy(const QDBusMessage& reply, const QString& owner);

// Whether the portal object on the bus offers `interface` (its version
// property answers). A blocking call of the bus, done once at start.
bool PortalHas(const QDBusConnection& bus, const char* interface);

// Receives one D-Bus signal of one sender (a unique bus name) while it lives;
// signals of any other connection are never delivered.
class SignalReceiver : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QDBusMessage&)>;
    SignalReceiver(QDBusConnection bus, const QString& sender, const QString& path, const char* interface,
                   const char* name, Handler handler);
    ~SignalReceiver() override;
    bool Connected() const { return connected_; }
    // How many receivers live in the process, for the tests.
    static int Live();

public Q_SLOTS:
    void Received(const QDBusMessage& message);

private:
    QDBusConnection bus_;
    QString sender_, path_, interface_, name_;
    Handler handler_;
    bool connected_ = false;
};

// The (response, results) of a Request's Response signal; false when the
// message is not of that form.
bool ParseResponse(const QDBusMessage& message, unsigned& response, QVariantMap& results);

// One call of the portal that answers through a Request: the bus is asked
// to start the portal (it is activatable, and one that ended comes back
// with a new unique name), its Response is listened for from the unique
// name it has then at the path predicted from a fresh token before the call
// is made, and the call's reply must come from that name and return that
// path. Its handlers run at most once in all, and may let go of the request
// only by deleteLater.
class PortalRequest : public QObject {
public:
    using Answered = std::function<void(unsigned response, const QVariantMap& results)>;
    // The call's error, or a reply that is not the portal's request.
    using Failed = std::function<void(const QDBusError& error)>;
    PortalRequest(QDBusConnection bus, const char* tokenPrefix, Answered answered, Failed failed);
    ~PortalRequest() override;

    // The token the call's options carry as handle_token.
    const QString& Token() const { return token_; }
    const QString& Path() const { return path_; }
    // The portal's unique name this request listens to, once Send has found it.
    const QString& Owner() const { return owner_; }
    // What runs with the portal's unique name just before the call goes.
    using Found = std::function<void(const QString& owner)>;
    // Sends the call once the portal runs; Failed runs (later, from the
    // loop) when it cannot be started or the call fails.
    void Send(const QDBusMessage& call, Found found = nullptr);
    // Nobody waits any more: the portal is asked to close the request, an
    // answer that comes before it has closed still reaches Answered, and
    // the request deletes itself once the portal has replied. The caller
    // hands over its ownership.
    void CloseAndDelete();
    // Lets go of the request from outside its handlers: neither runs any
    // more, and it is deleted from the loop.
    void Abandon();
    // The same, and the portal is asked to close the request.
    void CloseAndAbandon();

private:
    void Fail(const QDBusError& error);
    // The call, to the portal's owner as it is now, once the bus was asked to
    // start it (startError: how that failed).
    void SendToOwner(const QDBusMessage& call, const Found& found, const QDBusError& startError);
    QDBusMessage CloseCall() const;

    QDBusConnection bus_;
    QString token_, path_, owner_;
    Answered answered_;
    Failed failed_;
    bool done_ = false;
    bool closing_ = false;  // nobody waits: the call is not made any more
    std::unique_ptr<SignalReceiver> receiver_;
    std::unique_ptr<QDBusPendingCallWatcher> start_, call_;
};

}  // namespace vtrl::portal

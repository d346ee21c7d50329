// What the desktop portals' clients share: the session bus's portal object,
// the request handles a call's answer comes on, and a receiver that hands a
// D-Bus signal to a function (Qt delivers bus signals to slots only).
#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace vtrl::wl {

inline constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
inline constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
inline constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";

// A token unique within this process, as the portal's handle_token wants it
// (letters, digits and underscores).
QString NewToken(const char* prefix);
// The object path of the request that a call made with `token` will have:
// the portal builds it from the caller's unique name and the token, so the
// answer can be listened for before the call is made.
QString RequestPath(const QDBusConnection& bus, const QString& token);
QString SessionPath(const QDBusConnection& bus, const QString& token);

// Whether the portal object on the bus offers `interface` (its version
// property answers). A blocking call of the bus, done once at start.
bool PortalHas(const QDBusConnection& bus, const char* interface);

// Receives one D-Bus signal while it lives.
class SignalReceiver : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QDBusMessage&)>;
    SignalReceiver(QDBusConnection bus, const QString& path, const char* interface, const char* name, Handler handler);
    ~SignalReceiver() override;
    bool Connected() const { return connected_; }

public Q_SLOTS:
    void Received(const QDBusMessage& message);

private:
    QDBusConnection bus_;
    QString path_, interface_, name_;
    Handler handler_;
    bool connected_ = false;
};

// The (response, results) of a Request's Response signal; false when the
// message is not of that form.
bool ParseResponse(const QDBusMessage& message, unsigned& response, QVariantMap& results);

}  // namespace vtrl::wl

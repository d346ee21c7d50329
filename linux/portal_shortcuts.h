// The program's key through the desktop's shortcut portal
// (org.freedesktop.portal.GlobalShortcuts, version 1): one session holding
// one shortcut, whose presses reach the program as the X11 grab's do.
// Every call is asynchronous; a portal that refuses or never answers leaves
// the program without a key, reporting nothing. Leaves out the desktop's
// own changes to the binding (ShortcutsChanged) and key releases.
#pragma once
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <string>

#include "platform/shell.h"

namespace vtrl::x11 {
class QtApplication;
}

namespace vtrl::wl {

class SignalReceiver;

class PortalHotKeys : public platform::HotKeys {
public:
    // Whether the session bus's portal offers GlobalShortcuts.
    static bool Available();
    // Nothing when it does not.
    static std::unique_ptr<PortalHotKeys> Open(x11::QtApplication& app);
    ~PortalHotKeys() override;

    // Binds the key in a new session: a portal keeps the first trigger a
    // shortcut was bound with, so each key has its own shortcut id too.
    void Register(HotKey key) override;
    void Unregister() override;

    // What the portal answered the last binding with: the shortcut id and
    // the trigger it shows, for the tests and the log; empty until then.
    using Bound = std::function<void(const std::string& id, const std::string& trigger)>;
    void SetBoundHandler(Bound bound) { bound_ = std::move(bound); }

    // The shortcut id and preferred trigger of each key.
    static std::string ShortcutId(HotKey key);
    static std::string Trigger(HotKey key);

private:
    PortalHotKeys(QDBusConnection bus, x11::QtApplication& app);
    void CloseSession();
    void CreateSession(unsigned generation);
    void SessionCreated(unsigned generation, const QString& session);
    // Waits for the answer to the request made with `token`; `answered` gets
    // its results when it succeeded and no Register or Unregister came since.
    void AwaitResponse(const QString& token, unsigned generation, std::function<void(const QVariantMap&)> answered);
    QVariant ShortcutList() const;
    // Tells the bound handler what a Response's shortcuts say of ours;
    // whether they name it.
    bool Report(const QVariantMap& results);
    void Activated(const class QDBusMessage& message);

    QDBusConnection bus_;
    x11::QtApplication& app_;
    std::unique_ptr<SignalReceiver> activated_;
    // Each Register or Unregister starts a new generation; answers of an
    // older one are dropped.
    unsigned generation_ = 0;
    HotKey key_ = HotKey::PrintScreen;
    QString session_;  // the session's path, once the portal made it
    std::unique_ptr<SignalReceiver> pending_;  // the request under way
    std::unique_ptr<QDBusPendingCallWatcher> closing_;  // the last session's Close
    Bound bound_;
};

}  // namespace vtrl::wl

// The program's key through the shortcut portal (GlobalShortcuts, version 1):
// one session holding one shortcut, answers taken from the portal alone and
// told as the application's HotKeyRegistered or HotKeyRefused.
// Leaves out the desktop's own changes to the binding and key releases.
#pragma once
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell.h"

namespace vtrl::qt {
class QtApplication;
}

namespace vtrl::portal {

class SignalReceiver;
class PortalRequest;

class PortalHotKeys : public platform::HotKeys {
public:
    // Whether the session bus's portal offers GlobalShortcuts.
    static bool Available();
    // Nothing when it does not.
    static std::unique_ptr<PortalHotKeys> Open(qt::QtApplication& app);
    ~PortalHotKeys() override;

    // Binds the key in a new session: a portal keeps the first trigger a
    // shortcut was bound with, so each key has its own shortcut id too.
    // The answer comes later.
    platform::Registration Register(HotKey key) override;
    void Unregister() override;

    // What the portal answered the last binding with: the shortcut id and
    // the trigger it shows, for the tests and the log; empty until then.
    using Bound = std::function<void(const std::string& id, const std::string& trigger)>;
    void SetBoundHandler(Bound bound) { bound_ = std::move(bound); }

    // The shortcut id and preferred trigger of each key.
    static std::string ShortcutId(HotKey key);
    static std::string Trigger(HotKey key);

private:
    PortalHotKeys(QDBusConnection bus, qt::QtApplication& app);
    // Closes the session held and drops the request under way.
    void CloseSession();
    // Brings the portal to what was asked last: no session, or one session
    // binding key_. A CreateSession under way is waited for, its session
    // closed when the portal names it.
    void Renew();
    void CreateSession(unsigned generation);
    // A CreateSession the portal left unanswered for the wait.
    void CreateSessionUnanswered();
    void SessionCreated(unsigned generation, const QString& session);
    QVariant ShortcutList() const;
    // Tells the bound handler what a Response's shortcuts say of ours: the
    // trigger it is bound to (empty: none), nothing when they do not list it.
    std::optional<QString> Report(const QVariantMap& results);
    static KeyRefusal Refusal();
    void NotBound();
    // Listens for presses from the portal's unique name `owner`.
    void ListenToPresses(const QString& owner);
    void Activated(const class QDBusMessage& message);

    QDBusConnection bus_;
    qt::QtApplication& app_;
    std::unique_ptr<SignalReceiver> activated_;
    QString pressesOwner_;  // the portal's unique name activated_ listens to
    // Each Register or Unregister starts a new generation; answers of an
    // older one are dropped.
    unsigned generation_ = 0;
    bool wanted_ = false;  // a key is registered
    bool registering_ = false;     // within Register
    bool refusedAtOnce_ = false;   // ... and refused there
    HotKey key_ = HotKey::PrintScreen;
    QString session_;  // the session's path, once the portal made it
    std::unique_ptr<PortalRequest> pending_;  // the request under way
    bool creating_ = false;  // a CreateSession whose session is not known yet
    unsigned creatingFor_ = 0;  // ... and the generation it was asked for
    QTimer createLimit_;  // ... and its bound
    std::unique_ptr<QDBusPendingCallWatcher> closing_;  // the last session's Close
    Bound bound_;
};

}  // namespace vtrl::portal

#include "linux/portal/portal_shortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <iterator>
#include <optional>

#include "core/error.h"
#include "core/settings_table.h"
#include "core/texts.h"
#include "linux/portal/portal_dbus.h"
#include "linux/qt/qt_shell.h"

namespace vtrl::portal {
namespace {

constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kSessionToken[] = "vistrel";

// Each key of HotKeyTable: its shortcut id and the trigger the portal is
// asked for (key names as the portal's triggers spell them).
struct KeyNames {
    const char* id;
    const char* trigger;
};
constexpr KeyNames kKeyNames[] = {{"capture-print", "Print"}, {"capture-f12", "F12"}, {"capture-home", "Home"}};
static_assert(std::size(kKeyNames) == std::size(HotKeyTable));

// One shortcut, as BindShortcuts takes it: a(sa{sv}).
struct Shortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace
}  // namespace vtrl::portal

Q_DECLARE_METATYPE(vtrl::portal::Shortcut)

namespace vtrl::portal {

std::string PortalHotKeys::ShortcutId(HotKey key) { return kKeyNames[static_cast<int>(key)].id; }
std::string PortalHotKeys::Trigger(HotKey key) { return kKeyNames[static_cast<int>(key)].trigger; }

bool PortalHotKeys::Available() { return PortalHas(QDBusConnection::sessionBus(), kShortcutsInterface); }

std::unique_ptr<PortalHotKeys> PortalHotKeys::Open(qt::QtApplication& app) {
    if (!Available()) return nullptr;
    return std::unique_ptr<PortalHotKeys>(new PortalHotKeys(QDBusConnection::sessionBus(), app));
}

PortalHotKeys::PortalHotKeys(QDBusConnection bus, qt::QtApplication& app) : bus_(std::move(bus)), app_(app) {
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    ListenToPresses(PortalOwner(bus_));
    createLimit_.setSingleShot(true);
    // Never ended early, as a coarse timer may.
    createLimit_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&createLimit_, &QTimer::timeout, [this] { CreateSessionUnanswered(); });
}

PortalHotKeys::~PortalHotKeys() { CloseSession(); }

void PortalHotKeys::ListenToPresses(const QString& owner) {
    // The portal may have restarted since: its new name is listened to.
    if (activated_ && owner == pressesOwner_) return;
    pressesOwner_ = owner;
    activated_ = std::make_unique<SignalReceiver>(bus_, owner, QLatin1String(kPortalPath), kShortcutsInterface,
                                                  "Activated",
                                                  [this](const QDBusMessage& message) { Activated(message); });
}

void PortalHotKeys::CloseSession() {
    // An answer still on its way must not reach a handler of a request
    // that was let go of (nor this object, once it is gone).
    if (pending_) pending_.release()->Abandon();
    if (session_.isEmpty()) return;
    closing_ = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(QDBusMessage::createMethodCall(
        QLatin1String(kPortalService), session_, QLatin1String(kSessionInterface), QStringLiteral("Close"))));
    session_.clear();
}

platform::Registration PortalHotKeys::Register(HotKey key) {
    using Outcome = platform::Registration::Outcome;
    ++generation_;
    wanted_ = true;
    key_ = key;
    registering_ = true;
    refusedAtOnce_ = false;
    Renew();
    registering_ = false;
    if (refusedAtOnce_) return {Outcome::Refused, Refusal()};
    return {Outcome::Asked, {}};
}

void PortalHotKeys::Unregister() {
    ++generation_;
    wanted_ = false;
    Renew();
}

void PortalHotKeys::Renew() {
    // Its session is closed once the portal names it; a second session of
    // the same token meanwhile would be refused or torn down with it.
    if (creating_) return;
    CloseSession();
    if (!wanted_) return;
    const unsigned generation = generation_;
    // The new session takes the path of the one closing (its token is the
    // same every run): asked for before the portal has closed the old one,
    // it would be torn down with it.
    if (closing_ && !closing_->isFinished()) {
        QObject::connect(closing_.get(), &QDBusPendingCallWatcher::finished, [this, generation] {
            if (generation == generation_) CreateSession(generation);
        });
        return;
    }
    CreateSession(generation);
}

QVariant PortalHotKeys::ShortcutList() const {
    Shortcut shortcut{QString::fromStdString(ShortcutId(key_)), {}};
    shortcut.properties.insert(QStringLiteral("description"), QString::fromUtf8(text::kShortcutDescription));
    shortcut.properties.insert(QStringLiteral("preferred_trigger"), QString::fromStdString(Trigger(key_)));
    return QVariant::fromValue(QList<Shortcut>{shortcut});
}

void PortalHotKeys::CreateSession(unsigned generation) {
    std::unique_ptr<PortalRequest> request;
    try {
        request = std::make_unique<PortalRequest>(
            bus_, "vtrl_keys",
            [this, generation](unsigned response, const QVariantMap& results) {
                creating_ = false;
                createLimit_.stop();
                if (pending_) pending_.release()->deleteLater();
                // The portal's own handle: a string in version 1, a path in some.
                const QVariant handle = results.value(QStringLiteral("session_handle"));
                const QString session =
                    response != 0 ? QString()
                    : handle.canConvert<QDBusObjectPath>() && !handle.value<QDBusObjectPath>().path().isEmpty()
                        ? handle.value<QDBusObjectPath>().path()
                        : handle.toString();
                if (generation != generation_) {
                    // A Register or Unregister came meanwhile: this session
                    // is closed, and what was asked last is made anew.
                    session_ = session;
                    Renew();
                    return;
                }
                if (session.isEmpty()) {
                    NotBound();
                    return;
                }
                // Plasma 5.27 binds at CreateSession and answers with the
                // shortcuts; its BindShortcuts would open the desktop's
                // settings at every start, so it is left out there.
                if (const std::optional<QString> trigger = Report(results)) {
                    session_ = session;
                    // Listed with no trigger: no key presses it.
                    if (trigger->isEmpty())
                        NotBound();
                    else
                        app_.HotKeyRegistered();
                    return;
                }
                SessionCreated(generation, session);
            },
            [this, generation](const QDBusError&) {
                creating_ = false;
                createLimit_.stop();
                if (pending_) pending_.release()->deleteLater();
                if (generation != generation_) {
                    Renew();
                    return;
                }
                NotBound();
            });
    } catch (const Error&) {
        NotBound();
        return;
    }
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), request->Token());
    // KDE's portal names the shortcuts' group after the session's token
    // where it cannot tell the program's id: the same token every run keeps
    // one group, whose keys the user may change in the desktop's settings.
    options.insert(QStringLiteral("session_handle_token"), QLatin1String(kSessionToken));
    // Plasma 5.27's portal takes the shortcuts here, not from BindShortcuts.
    options.insert(QStringLiteral("shortcuts"), ShortcutList());
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                       QLatin1String(kShortcutsInterface), QStringLiteral("CreateSession"));
    call << options;
    creating_ = true;
    creatingFor_ = generation;
    pending_ = std::move(request);
    pending_->Send(call, [this](const QString& owner) { ListenToPresses(owner); });
    createLimit_.start(kAnswerWait);
}

void PortalHotKeys::CreateSessionUnanswered() {
    // Left waiting, the key would stay unbound for the whole run with no
    // word. The request and the session it may have made are closed: the
    // next Register (the tray menu's retry) waits for that, then asks anew.
    creating_ = false;
    if (pending_) pending_.release()->CloseAndAbandon();
    session_ = SessionPath(bus_, QLatin1String(kSessionToken));
    CloseSession();
    if (creatingFor_ != generation_)
        Renew();
    else
        NotBound();
}

void PortalHotKeys::SessionCreated(unsigned generation, const QString& session) {
    session_ = session;
    std::unique_ptr<PortalRequest> request;
    try {
        request = std::make_unique<PortalRequest>(
            bus_, "vtrl_bind",
            [this, generation](unsigned response, const QVariantMap& results) {
                if (pending_) pending_.release()->deleteLater();
                if (generation != generation_) return;
                const std::optional<QString> trigger = response == 0 ? Report(results) : std::nullopt;
                if (!trigger || trigger->isEmpty())
                    NotBound();
                else
                    app_.HotKeyRegistered();
            },
            [this, generation](const QDBusError&) {
                if (pending_) pending_.release()->deleteLater();
                if (generation == generation_) NotBound();
            });
    } catch (const Error&) {
        NotBound();
        return;
    }
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), request->Token());
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                       QLatin1String(kShortcutsInterface), QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(session)) << ShortcutList() << QString() << options;
    pending_ = std::move(request);
    pending_->Send(call);
}

std::optional<QString> PortalHotKeys::Report(const QVariantMap& results) {
    const QVariant list = results.value(QStringLiteral("shortcuts"));
    if (list.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
    const QString id = QString::fromStdString(ShortcutId(key_));
    for (const Shortcut& shortcut : qdbus_cast<QList<Shortcut>>(list.value<QDBusArgument>())) {
        if (shortcut.id != id) continue;
        const QString trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        if (bound_ && !trigger.isEmpty()) bound_(shortcut.id.toStdString(), trigger.toStdString());
        return trigger;
    }
    return std::nullopt;
}

KeyRefusal PortalHotKeys::Refusal() { return KeyRefusal{KeyRefusal::Holder::Portal, 0, std::nullopt}; }

void PortalHotKeys::NotBound() {
    // A request that could not even be sent fails within Register, which
    // says so itself: the program's handler is not installed before it returns.
    if (registering_)
        refusedAtOnce_ = true;
    else
        app_.HotKeyRefused(Refusal());
}

void PortalHotKeys::Activated(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || session_.isEmpty()) return;
    const QString session = args[0].value<QDBusObjectPath>().path();
    if (session != session_ || args[1].toString() != QString::fromStdString(ShortcutId(key_))) return;
    app_.HotKeyPressed();
}

}  // namespace vtrl::portal

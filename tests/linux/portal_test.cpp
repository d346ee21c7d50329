// The portal clients against a stand-in portal (portal_fake.py) on a private
// session bus (dbus-run-session with portal_test_bus.conf, where only the
// stand-in is activatable): answers and presses taken from the portal alone, never from
// another connection; tokens; the picture removal rule; requests freed after
// a timeout; a capture while the permission question waits; a failed
// permission call told and asked again; the program's
// end during a wait; a portal that ended started again; a refused, empty
// or unanswered binding told; a Register during CreateSession leaving no
// session behind.
// Usage: portal_tests FAKE_PORTAL_SCRIPT (gtest options before it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/texts.h"
#include "linux/portal/portal_dbus.h"
#include "linux/portal/portal_screenshot.h"
#include "linux/portal/portal_shortcuts.h"
#include "linux/qt/qt_shell.h"

namespace vtrl::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string g_fakeScript;
// Points at the QApplication on main's stack, so it is valid only while RUN_ALL_TESTS runs inside
// that block. Tests that need a qt::QtApplication wrap this one, since Qt allows a single
// application object at a time.
QApplication* g_qt = nullptr;

// Waits on a condition, handling Qt's events (and deleteLater's, as the main
// loop does) meanwhile; false at the deadline.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    // The condition is tested before the clock, so one that already holds returns true without any
    // event being handled, whatever the timeout.
    const auto end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end) return false;
        // The 20 ms caps how long pending events are handled; it is not a sleep. With nothing
        // pending the call returns at once and the condition is polled again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents alone leaves deletions posted outside a running event loop undone. Without
        // this line an object given to deleteLater would stay alive, and a wait for its
        // destruction would run into the deadline.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// The stand-in portal's control, on a connection of the test's own.
class Fake {
public:
    // A connection name of its own keeps these calls off QDBusConnection::sessionBus(), so the
    // control traffic has a different unique name from that connection.
    Fake() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("vtrltest-control"))) {}
    // Blocks for up to 10 seconds without running the test's event loop. An error reply is
    // recorded as a failure under the method's name, but the test goes on with that reply.
    QDBusMessage Call(const char* method, const QVariantList& args = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(portal::kPortalService), QStringLiteral("/vtrltest"),
                                                           QStringLiteral("org.vtrltest.Control"), QLatin1String(method));
        call.setArguments(args);
        const QDBusMessage reply = bus_.call(call, QDBus::Block, 10000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method << ": " << reply.errorMessage().toStdString();
        return reply;
    }
    void Set(const char* what, const QString& value) { Call("Set", {QLatin1String(what), value}); }
    // A reply without arguments reads as 0. Reset sets modes and asks for no counter to be
    // cleared, so tests read a count first and compare the difference.
    int Count(const char* what) { return Call("Count", {QLatin1String(what)}).arguments().value(0).toInt(); }
    QStringList Requests() { return Call("Requests").arguments().value(0).toStringList(); }
    QStringList Sessions() { return Call("Sessions").arguments().value(0).toStringList(); }
    void Release() { Call("Release"); }
    // Every setting back to a portal that answers at once with a yes stored.
    void Reset() {
        // One Set call for each mode. Requests already held are not released here: a test that
        // uses "hold" has to see its request answered or closed before it ends.
        for (const auto& [what, value] : std::vector<std::pair<const char*, const char*>>{
                 {"screenshot", "answer"}, {"uri", ""}, {"create", "answer"}, {"bind", "bind"}, {"store", "yes"}})
            Set(what, QLatin1String(value));
    }

private:
    QDBusConnection bus_;
};

// Another program of the session: a connection that is not the portal's.
class Forger {
public:
    // A second named connection gets a unique bus name of its own. That sender name is what sets
    // its signals apart from the portal's.
    Forger() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("vtrltest-forger"))) {}
    // The signal to everyone and to the client alone (which no match rule stops).
    void Send(const QString& path, const char* interface, const char* name, const QVariantList& args) {
        // The empty string stands for the broadcast, the other entry for the unique name of this
        // process's shared session connection. Every call therefore sends the signal twice.
        for (const QString& to : {QString(), QDBusConnection::sessionBus().baseService()}) {
            QDBusMessage signal = to.isEmpty() ? QDBusMessage::createSignal(path, QLatin1String(interface), QLatin1String(name))
                                               : QDBusMessage::createTargetedSignal(to, path, QLatin1String(interface),
                                                                                    QLatin1String(name));
            signal.setArguments(args);
            // A failed assertion here leaves Send, not the test that called it.
            ASSERT_TRUE(bus_.send(signal));
        }
        // A round trip to the bus: both are delivered before what comes next.
        bus_.interface()->serviceOwner(QLatin1String(portal::kPortalService));
    }

private:
    QDBusConnection bus_;
};

// A picture file of the user's in `folder`, as a portal writes it.
QString Picture(const QString& folder, const QString& name, QColor colour, QSize size = {32, 16}) {
    QDir().mkpath(folder);
    // Size is what tells pictures apart in the capture tests: decoys keep the default 32 by 16,
    // while the picture a capture should return is made 24 by 8. Checking width and height is then
    // enough.
    QImage image(size, QImage::Format_RGB888);
    image.fill(colour);
    const QString path = folder + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// Looked up at each call, because the answer depends on HOME and XDG_CONFIG_HOME, which main
// points at the run's own folder. A call made before that would name the real user's folder.
QString Pictures() { return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation); }

// The results map of a portal's Response signal, with just the picture's address in it.
QVariantMap Results(const QString& uri) { return {{QStringLiteral("uri"), uri}}; }

// Records what the program is told about its key. Refusals are kept in order, one entry for each
// call, so that a refusal reported twice shows as an extra entry.
class Presses : public platform::HotKeyHandler {
public:
    void OnHotKey() override { ++count; }
    void OnHotKeyRegistered() override { ++registered; }
    void OnHotKeyRefused(const KeyRefusal& refusal) override { refusals.push_back(refusal.holder); }
    int count = 0;
    int registered = 0;
    std::vector<KeyRefusal::Holder> refusals;
};

class PortalTest : public testing::Test {
protected:
    void SetUp() override {
        fake.Reset();
        // The number of live receivers is counted for the whole process, so the leak checks
        // compare with this starting value and not with 0. It has to be read before the test opens
        // its clients.
        receivers = portal::SignalReceiver::Live();
    }
    // The permission question asked with nothing stored and held unanswered:
    // the portal's screenshot calls so far, 0 when it was not held.
    int AskHeld(portal::PortalScreenshot& portal) {
        fake.Set("store", QString());
        fake.Set("screenshot", QStringLiteral("hold"));
        portal.AskPermission();
        // Exactly one request must be waiting. One left over from earlier would make it two, the
        // wait would run out and the caller would get 0, which callers reject with ASSERT_GT.
        return WaitUntil([&] { return fake.Requests().size() == 1; }) ? fake.Count("screenshot") : 0;
    }
    Fake fake;
    Forger forger;
    int receivers = 0;
};

TEST(PortalToken, OneHundredTwentyEightRandomBitsInHex) {
    const QRegularExpression form(QStringLiteral("^vtrl_shot_[0-9a-f]{32}$"));
    std::set<QString> seen;
    // Each of the 128 bits is 1 in some token and 0 in another: a counter
    // or a process id would hold most of them still.
    std::vector<int> ones(128, 0);
    // With random bits, the chance that a given bit is the same in all 200 tokens is 2 in 2^200,
    // so even over 128 bits a false alarm is practically impossible.
    constexpr int kTokens = 200;
    for (int i = 0; i < kTokens; ++i) {
        const QString token = portal::NewToken("vtrl_shot");
        ASSERT_TRUE(form.match(token).hasMatch()) << token.toStdString();
        seen.insert(token);
        // The prefix "vtrl_shot_" is 10 characters long, so mid(10) leaves the 32 hex digits,
        // which decode to 16 bytes.
        const QByteArray bits = QByteArray::fromHex(token.mid(10).toLatin1());
        // Bit b lies in byte b / 8 at shift b % 8: bit 13 is in byte 1 at shift 5. The mask leaves
        // 0 or 1 even where char is signed.
        for (int b = 0; b < 128; ++b) ones[b] += (bits[b / 8] >> (b % 8)) & 1;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTokens));
    // A count of 0 or of 200 means the bit stood still in every token.
    for (int b = 0; b < 128; ++b) EXPECT_TRUE(ones[b] > 0 && ones[b] < kTokens) << "bit " << b;
}

TEST(PortalPictureFolders, TheTemporaryFoldersThePicturesFolderAndHome) {
    const QStringList folders = portal::PortalPictureFolders();
    for (const QString& folder : {QStringLiteral("/tmp"), Pictures(), Pictures() + QStringLiteral("/Screenshots"),
                                  QDir::homePath()})
        EXPECT_TRUE(folders.contains(folder)) << folder.toStdString();
    // The removal test below takes Documents as its folder outside the list, so its refusals there
    // depend on this.
    EXPECT_FALSE(folders.contains(QDir::homePath() + QStringLiteral("/Documents")));
}

// The removal rule, one row a case: what lies at the path, whether it goes.
TEST(PortalPictureRemoval, OnlyARegularFileOfOursWithOneNameInAPortalFolder) {
    const QString home = QDir::homePath(), pictures = Pictures();
    // Three cases lead here: the symbolic link, the second name and the path through "..". The
    // file has to outlive the whole table, which is checked after the loop.
    const QString elsewhere = Picture(home + QStringLiteral("/Documents"), QStringLiteral("keep.png"), Qt::red);
    struct Case {
        const char* what;
        std::function<QString()> make;  // the path named
        bool removed;
    };
    // Nothing is created while the table is built; each make runs when the loop reaches its row.
    // The lambdas capture the paths by reference, so those must stay in scope until then.
    const std::vector<Case> cases = {
        {"in the pictures folder", [&] { return Picture(pictures, QStringLiteral("Screenshot.png"), Qt::red); }, true},
        {"in its Screenshots folder",
         [&] { return Picture(pictures + QStringLiteral("/Screenshots"), QStringLiteral("s.png"), Qt::red); }, true},
        {"in the home folder", [&] { return Picture(home, QStringLiteral("Screenshot_1.png"), Qt::red); }, true},
        {"in another folder of the home", [&] { return Picture(home + QStringLiteral("/Documents"), QStringLiteral("d.png"), Qt::red); },
         false},
        {"a link to a picture elsewhere",
         [&] {
             const QString link = pictures + QStringLiteral("/link.png");
             EXPECT_EQ(symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(link).constData()), 0);
             return link;
         },
         false},
        {"a second name of a picture elsewhere",
         [&] {
             // A hard link is a regular file of the user's in an accepted folder. What gives it
             // away is its link count, which is now 2.
             const QString second = pictures + QStringLiteral("/second.png");
             EXPECT_EQ(link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(second).constData()), 0);
             return second;
         },
         false},
        {"a folder",
         [&] {
             QDir().mkpath(pictures + QStringLiteral("/folder.png"));
             return pictures + QStringLiteral("/folder.png");
         },
         false},
        {"a FIFO",
         [&] {
             // Opening a FIFO for reading normally blocks until a writer comes, so a removal that
             // simply opened the path would hang on this row.
             const QString fifo = pictures + QStringLiteral("/fifo.png");
             EXPECT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
             return fifo;
         },
         false},
        {"a way out through ..", [&] { return pictures + QStringLiteral("/../Documents/keep.png"); }, false},
        {"a relative path", [&] { return QStringLiteral("Pictures/x.png"); }, false},
    };
    for (const Case& c : cases) {
        const QString path = c.make();
        // Asked for after make, so that a folder the row has just created exists when the list is
        // built.
        const QStringList folders = portal::PortalPictureFolders();
        EXPECT_EQ(portal::RemovePortalPicture(path, folders), c.removed) << c.what;
        struct stat info {};
        // The relative path is left out, because lstat would resolve it against whatever folder
        // the test was started in.
        if (QDir::isAbsolutePath(path)) {
            // lstat looks at the name itself. stat would follow the symbolic link and report on
            // the picture it points to. A failing lstat means the name is gone, which has to agree
            // with the value returned.
            EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &info) != 0, c.removed) << c.what;
        }
    }
    EXPECT_TRUE(QFile::exists(elsewhere));
    // RemovePortalFile takes an address where RemovePortalPicture takes a path. An address that is
    // not a local file must be turned down, even when its path looks like one in a pictures
    // folder.
    EXPECT_FALSE(portal::RemovePortalFile(QStringLiteral("https://example.invalid/Pictures/x.png")));
    // Another user's picture: only root can make one.
    if (geteuid() == 0) {
        // The file lies where the first row of the table was removed, so the changed owner is the
        // one thing that can make the answer false.
        const QString theirs = Picture(pictures, QStringLiteral("theirs.png"), Qt::red);
        ASSERT_EQ(chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        EXPECT_FALSE(portal::RemovePortalFile(QUrl::fromLocalFile(theirs).toString()));
        EXPECT_TRUE(QFile::exists(theirs));
    } else {
        std::printf("another user's picture: not tried, the test does not run as root\n");
    }
}

TEST_F(PortalTest, AForgedResponseIsIgnoredAndItsFileStays) {
    auto portal = portal::PortalScreenshot::Open();
    ASSERT_TRUE(portal);
    fake.Set("screenshot", QStringLiteral("hold"));
    const QString planted = Picture(Pictures(), QStringLiteral("Screenshot-planted.png"), Qt::red);
    const QString real = Picture(Pictures(), QStringLiteral("Screenshot-real.png"), Qt::green, {24, 8});
    bool forged = false;
    // Inside the capture's wait: once the portal holds the request, another
    // connection answers at its path first, then the portal itself.
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] {
        const QStringList held = fake.Requests();
        // The timer goes on firing every 20 ms during the capture. The flag makes the forgery and
        // the release happen once, and not before the portal holds a request.
        if (held.isEmpty() || forged) return;
        forged = true;
        // Response code 0 means success, so the forged answer is well formed and sits at the right
        // path. It differs from the real one in its sender and in the file it names.
        forger.Send(held.first(), portal::kRequestInterface, "Response",
                    {0u, QVariant::fromValue(Results(QUrl::fromLocalFile(planted).toString()))});
        fake.Set("uri", QUrl::fromLocalFile(real).toString());
        fake.Release();
    });
    step.start(20);
    // The timer's step runs inside this call, because Take handles events while it waits. Both
    // answers therefore arrive before it returns.
    const Image image = portal->Take();
    step.stop();
    EXPECT_TRUE(forged);
    EXPECT_EQ(image.Width(), 24);
    EXPECT_EQ(image.Height(), 8);
    // The genuine picture is removed once it is read, while the planted one must remain: deleting
    // a file that a stranger named would let any program on the bus choose what goes.
    EXPECT_TRUE(QFile::exists(planted));
    EXPECT_FALSE(QFile::exists(real));
    QFile::remove(planted);
}

TEST_F(PortalTest, AReplyNamingAnotherRequestFailsTheCapture) {
    auto portal = portal::PortalScreenshot::Open();
    ASSERT_TRUE(portal);
    fake.Set("screenshot", QStringLiteral("wrong-handle"));
    // The picture exists and can be read, so a missing file cannot be the reason for the error
    // expected below.
    fake.Set("uri", QUrl::fromLocalFile(Picture(Pictures(), QStringLiteral("w.png"), Qt::red)).toString());
    try {
        portal->Take();
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("another request"), std::string::npos) << error.what();
    }
}

// A method return from the portal, or one with no sender (as Qt 6.8 gives
// every return), is the portal's; one from another connection is not.
TEST_F(PortalTest, AReplyIsThePortalsWhenItsSenderIsThePortalOrNone) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString owner = portal::PortalOwner(bus);
    ASSERT_FALSE(owner.isEmpty());
    const QDBusMessage ping = QDBusMessage::createMethodCall(QLatin1String(portal::kPortalService), QLatin1String(portal::kPortalPath),
                                                             QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    const QDBusMessage fromPortal = bus.call(ping);
    ASSERT_EQ(fromPortal.type(), QDBusMessage::ReplyMessage) << fromPortal.errorMessage().toStdString();
    EXPECT_TRUE(portal::RepliedBy(fromPortal, owner));
    // createReply builds a return locally that was never sent, so it carries no sender. This
    // stands for the case of a Qt that leaves the sender out.
    EXPECT_TRUE(portal::RepliedBy(ping.createReply(), owner));
    // The leniency covers method returns only: an error message without a sender is not taken as
    // the portal's.
    EXPECT_FALSE(portal::RepliedBy(ping.createErrorReply(QDBusError::Failed, QStringLiteral("no")), owner));
    // The bus daemon answers GetId itself, which gives a genuine return from a peer other than the
    // portal.
    const QDBusMessage fromBus = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetId")));
    ASSERT_EQ(fromBus.type(), QDBusMessage::ReplyMessage);
    if (fromBus.service().isEmpty())
        std::printf("a return from another connection: not tried, this Qt gives no return's sender\n");
    else
        EXPECT_FALSE(portal::RepliedBy(fromBus, owner)) << fromBus.service().toStdString();
}

TEST_F(PortalTest, ARefusalOrAFailureIsToldAsWhatItIs) {
    struct Case {
        const char* answer;
        const char* store;  // the permission stored, "" nothing
        std::string text;
        bool refused;
    };
    // A refusal has two texts, chosen by whether "no" is stored. A failure has one text whatever
    // is stored, and must not count as a refusal.
    const Case cases[] = {
        {"refuse", "", messages::ScreenCopyRefused(), true},
        {"refuse", "no", messages::ScreenCopyRefusedStored(), true},
        {"fail", "yes", messages::ScreenCopyPortalFailed(), false},
        {"fail", "", messages::ScreenCopyPortalFailed(), false},
    };
    for (const Case& c : cases) {
        // A new client for each row, so that Refused() cannot carry over from the row before.
        auto portal = portal::PortalScreenshot::Open();
        ASSERT_TRUE(portal);
        fake.Set("store", QLatin1String(c.store));
        fake.Set("screenshot", QLatin1String(c.answer));
        try {
            portal->Take();
            // Records the failure and goes on with the remaining rows, where FAIL would leave the
            // test.
            ADD_FAILURE() << c.answer << ": no error";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), c.text) << c.answer << " " << c.store;
        }
        EXPECT_EQ(portal->Refused(), c.refused) << c.answer << " " << c.store;
    }
}

TEST_F(PortalTest, ATimedOutRequestIsClosedAndItsReceiverFreed) {
    // The 300 ms replace the default answer wait, so the timeout is reached quickly.
    auto portal = portal::PortalScreenshot::Open(nullptr, nullptr, 300ms);
    ASSERT_TRUE(portal);
    fake.Set("screenshot", QStringLiteral("hold"));
    const int closed = fake.Count("close-request");
    try {
        portal->Take();
        FAIL() << "no error";
    } catch (const Error& error) {
        // A wait of 300 ms makes 0 whole seconds, hence the 0 in the expected text.
        EXPECT_EQ(std::string(error.what()), messages::ScreenCopyNoAnswer(0));
    }
    // The receiver may go only when the event loop gets round to it, so its end is waited for and
    // not checked at once.
    EXPECT_TRUE(WaitUntil([&] { return portal::SignalReceiver::Live() == receivers; }))
        << portal::SignalReceiver::Live() - receivers << " receivers left";
    EXPECT_EQ(fake.Count("close-request") - closed, 1);
    EXPECT_TRUE(fake.Requests().isEmpty());
}

TEST_F(PortalTest, ACaptureWhileTheQuestionWaitsIsAskedForOnceItIsAnswered) {
    auto portal = portal::PortalScreenshot::Open();
    ASSERT_TRUE(portal);
    const int asked = AskHeld(*portal);
    ASSERT_GT(asked, 0);
    const QString question = Picture(Pictures(), QStringLiteral("Screenshot-question.png"), Qt::red);
    const QString real = Picture(Pictures(), QStringLiteral("Screenshot-capture.png"), Qt::green, {24, 8});
    // Inside the capture's wait: the question is answered once the capture
    // has had time to send a request of its own, then the capture's request.
    int whileAsking = -1;
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] {
        // The first tick, 200 ms into the capture, notes the count and answers the question. Later
        // ticks answer whatever request is then waiting, which is the capture's own.
        if (whileAsking < 0) {
            whileAsking = fake.Count("screenshot");
            fake.Set("uri", QUrl::fromLocalFile(question).toString());
            fake.Release();
        } else if (!fake.Requests().isEmpty()) {
            fake.Set("uri", QUrl::fromLocalFile(real).toString());
            fake.Release();
        }
    });
    step.start(200);
    const Image image = portal->Take();
    step.stop();
    // No request was added while the question was open, and one was added after it. A capture that
    // did not wait would show here as asked + 1.
    EXPECT_EQ(whileAsking, asked);
    EXPECT_EQ(fake.Count("screenshot"), asked + 1);
    EXPECT_EQ(image.Width(), 24);
    EXPECT_EQ(image.Height(), 8);
    EXPECT_FALSE(portal->Asking());
    // The question's picture is removed as well, although no capture uses it.
    EXPECT_FALSE(QFile::exists(question));
    EXPECT_FALSE(QFile::exists(real));
}

TEST_F(PortalTest, AnUnansweredQuestionEndsTheCaptureWithANoticeAndNoBox) {
    std::vector<std::string> notices;
    auto portal = portal::PortalScreenshot::Open(nullptr, [&](const std::string& text) { notices.push_back(text); }, 300ms);
    ASSERT_TRUE(portal);
    const int asked = AskHeld(*portal);
    ASSERT_GT(asked, 0);
    try {
        // The handler below takes ToldError alone, so an exception of an unrelated type would
        // leave the test and fail it.
        portal->Take();
        FAIL() << "no error";
    } catch (const ToldError& error) {
        EXPECT_EQ(std::string(error.what()), messages::ScreenCopyNoAnswer(0));
    }
    EXPECT_EQ(notices, std::vector<std::string>{messages::ScreenCopyNoAnswer(0)});
    // The question still waits, and no request of the capture's was left behind.
    EXPECT_EQ(fake.Count("screenshot"), asked);
    // The 300 ms ended the capture's wait, not the question. It is answered now, so that no held
    // request or receiver is left for the next test.
    EXPECT_TRUE(portal->Asking());
    fake.Set("screenshot", QStringLiteral("refuse"));
    fake.Release();
    EXPECT_TRUE(WaitUntil([&] { return !portal->Asking() && portal::SignalReceiver::Live() == receivers; }));
}

TEST_F(PortalTest, AFailedPermissionCallIsToldOnceAndAskedAgain) {
    std::vector<std::string> notices;
    auto portal = portal::PortalScreenshot::Open(nullptr, [&](const std::string& text) { notices.push_back(text); });
    ASSERT_TRUE(portal);
    fake.Set("store", QString());
    fake.Set("screenshot", QStringLiteral("error"));
    const int before = fake.Count("screenshot");
    // The first ask brings the count to before + 1 and the second to before + 2, while the notices
    // stay at one. This shows that a failed call is not taken as an answer, and that the same
    // failure is not told twice.
    for (int ask = 1; ask <= 2; ++ask) {
        portal->AskPermission();
        ASSERT_TRUE(WaitUntil([&] { return !portal->Asking(); })) << "ask " << ask;
        EXPECT_EQ(fake.Count("screenshot") - before, ask);
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], messages::ScreenCopyFailed("refused by the test"));
    EXPECT_TRUE(WaitUntil([&] { return portal::SignalReceiver::Live() == receivers; }));
}

TEST_F(PortalTest, TheProgramsEndEndsTheWaitAfterTheSave) {
    qt::QtApplication app(*g_qt);
    int saves = 0;
    // The comma expression counts the call and then returns true.
    app.SetCloseQuery([&] { return ++saves, true; });
    auto portal = portal::PortalScreenshot::Open(&app);
    ASSERT_TRUE(portal);
    fake.Set("screenshot", QStringLiteral("hold"));
    const int closed = fake.Count("close-request");
    QTimer step;
    bool sent = false;
    QObject::connect(&step, &QTimer::timeout, [&] {
        // The signal is sent once, and only when the portal holds the request, so that it falls
        // within Take's wait.
        if (sent || fake.Requests().isEmpty()) return;
        sent = true;
        // The default action of SIGTERM would end the test process. The test relies on the
        // QtApplication made above to catch it, which Terminated() confirms afterwards.
        kill(getpid(), SIGTERM);
    });
    step.start(20);
    const auto start = Clock::now();
    try {
        portal->Take();
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), text::kCaptureEndedWithProgram);
    }
    // Far within the wait's own end, which would end it as well.
    EXPECT_LT(Clock::now() - start, portal::kAnswerWait / 4);
    EXPECT_TRUE(sent);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(app.Terminated());
    EXPECT_TRUE(WaitUntil([&] { return fake.Count("close-request") == closed + 1; }));
    EXPECT_TRUE(WaitUntil([&] { return portal::SignalReceiver::Live() == receivers; }));
}

// The portal ends under a running program, as in a crash; the bus starts it
// again for the next capture, which is taken from the new one.
TEST_F(PortalTest, APortalThatEndedIsStartedAgainForTheNextCapture) {
    auto portal = portal::PortalScreenshot::Open();
    ASSERT_TRUE(portal);
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString real = Picture(Pictures(), QStringLiteral("Screenshot-restarted.png"), Qt::green, {24, 8});
    QDBusMessage environment = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("UpdateActivationEnvironment"));
    // Qt has to know this map type before it can write it to the bus as the string map that the
    // call takes.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // What Set stored is lost with the killed process, so the new one gets the picture's address
    // through its environment. This has to be in place before the bus starts it.
    environment << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("VTRL_FAKE_PORTAL_URI"), QUrl::fromLocalFile(real).toString()}});
    const QDBusMessage updated = QDBusConnection::sessionBus().call(environment);
    ASSERT_EQ(updated.type(), QDBusMessage::ReplyMessage) << updated.errorMessage().toStdString();
    const QString before = portal::PortalOwner(QDBusConnection::sessionBus());
    const QDBusReply<uint> pid = bus->servicePid(QLatin1String(portal::kPortalService));
    // A pid of 0 would make kill signal the test's own process group, and 1 is the init process,
    // so both are ruled out first.
    ASSERT_TRUE(pid.isValid() && pid.value() > 1) << pid.error().message().toStdString();
    ASSERT_EQ(kill(static_cast<pid_t>(pid.value()), SIGKILL), 0);
    // The bus drops the name shortly after the process dies. Without this wait the capture could
    // still be sent to the old owner.
    ASSERT_TRUE(WaitUntil([&] { return !bus->isServiceRegistered(QLatin1String(portal::kPortalService)).value(); }));
    const Image image = portal->Take();
    EXPECT_EQ(image.Width(), 24);
    EXPECT_EQ(image.Height(), 8);
    EXPECT_FALSE(QFile::exists(real));
    const QString after = portal::PortalOwner(QDBusConnection::sessionBus());
    EXPECT_FALSE(after.isEmpty());
    // A bus does not give out a unique name twice, so a different owner means a new connection.
    EXPECT_NE(after, before);
}

// What a function writes on stderr.
std::string Stderr(const std::function<void()>& write) {
    // Descriptor 2 itself is pointed at a temporary file, so output is caught whichever way it is
    // written. Flushing first keeps earlier text out of the file, and flushing again before the
    // switch back puts all of the function's text in.
    std::fflush(stderr);
    FILE* file = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(file), 2);
    write();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text(4096, '\0');
    // The duplicated descriptor shares the file's offset, which stands at the end after the
    // writes. Reading has to start from the beginning, and takes at most 4096 bytes.
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    return text;
}

bool ServerRuns() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QLatin1String(qt::kNotificationsService)).value();
}

// Without a tray (none on this platform), a notice is the desktop's
// notification where a server runs, else a line on stderr.
TEST_F(PortalTest, WithoutATrayANoticeIsADesktopNotificationElseALineOnStderr) {
    qt::QtApplication app(*g_qt);
    qt::QtMainWindow window(app);
    qt::QtTray tray(window);
    fake.Call("Notifications", {true});
    ASSERT_TRUE(WaitUntil(ServerRuns));
    EXPECT_EQ(Stderr([&] { tray.Notify("first notice"); }), "");
    EXPECT_TRUE(WaitUntil([&] { return fake.Call("Notified").arguments().value(0).toStringList().contains(QStringLiteral("first notice")); }));
    fake.Call("Notifications", {false});
    // The name must be gone from the bus first, or the second notice could still go to the server.
    ASSERT_TRUE(WaitUntil([] { return !ServerRuns(); }));
    EXPECT_EQ(Stderr([&] { tray.Notify("second notice"); }), "vtrl: second notice\n");
    EXPECT_FALSE(fake.Call("Notified").arguments().value(0).toStringList().contains(QStringLiteral("second notice")));
}

class ShortcutTest : public PortalTest {
protected:
    void SetUp() override {
        // The base goes first: the modes must be reset and the receivers counted before the
        // shortcut client exists.
        PortalTest::SetUp();
        app = std::make_unique<qt::QtApplication>(*g_qt);
        app->HookHotKeys(presses);
        keys = portal::PortalHotKeys::Open(*app);
        ASSERT_TRUE(keys);
        keys->SetBoundHandler([this](const std::string& id, const std::string& trigger) { bound.push_back(id + " " + trigger); });
    }
    void TearDown() override {
        // The client goes first, which lets its session and receivers end. Their end is awaited
        // while the application object still lives, and that object goes last.
        keys.reset();
        EXPECT_TRUE(WaitUntil([&] { return fake.Sessions().isEmpty(); })) << "sessions left";
        EXPECT_TRUE(WaitUntil([&] { return portal::SignalReceiver::Live() == receivers; })) << "receivers left";
        app.reset();
    }
    QString Session() const {
        // A portal builds the session path from the caller's unique name, without the colon and
        // with dots as underscores, followed by the client's token. For ":1.42" the part after
        // "session/" is "1_42/vistrel".
        return QStringLiteral("/org/freedesktop/portal/desktop/session/%1/vistrel")
            .arg(QDBusConnection::sessionBus().baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_')));
    }
    std::unique_ptr<qt::QtApplication> app;
    Presses presses;
    std::unique_ptr<portal::PortalHotKeys> keys;
    std::vector<std::string> bound;
    // An alias of the list in presses, declared after it so that it binds to a member already
    // built. Clearing one clears the other.
    const std::vector<KeyRefusal::Holder>& refusals = presses.refusals;
};

TEST_F(ShortcutTest, AForgedActivatedIsNoPress) {
    keys->Register(HotKey::F12);
    // The forgery has to meet a bound key, or it would be ignored for want of a session.
    ASSERT_TRUE(WaitUntil([&] { return !bound.empty(); }));
    // The same session, shortcut id and argument types as in a genuine signal, so that the sender
    // is what the client has to go by.
    const QVariantList activated{QVariant::fromValue(QDBusObjectPath(Session())), QStringLiteral("capture-f12"),
                                 QVariant::fromValue(quint64(0)), QVariantMap()};
    forger.Send(QLatin1String(portal::kPortalPath), "org.freedesktop.portal.GlobalShortcuts", "Activated", activated);
    // The portal's own press comes after the forged ones, and is the only one taken.
    fake.Call("Activate", {QVariant::fromValue(QDBusObjectPath(Session())), QStringLiteral("capture-f12")});
    // Signals reach the program in the order the bus took them.
    ASSERT_TRUE(WaitUntil([&] { return presses.count > 0; }));
    EXPECT_EQ(presses.count, 1);
    EXPECT_TRUE(refusals.empty());
}

// A portal that refuses or binds nothing: reported as the portal's refusal,
// once a case; a binding is reported as registered.
TEST_F(ShortcutTest, ARefusedOrEmptyBindingIsReported) {
    // The first two rows fail while the session is created, the other three while the key is
    // bound.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"create", "refuse"}, {"create", "error"}, {"bind", "refuse"}, {"bind", "nothing"}, {"bind", "no-trigger"}};
    // One refusal a case: a second of an earlier case would show in the count of a later one.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto [what, mode] = cases[i];
        fake.Reset();
        fake.Set(what, QLatin1String(mode));
        // Register cannot know the result yet and reports Asked in every row. The refusal comes
        // later through OnHotKeyRefused.
        EXPECT_EQ(keys->Register(HotKey::Home).outcome, platform::Registration::Outcome::Asked);
        EXPECT_TRUE(WaitUntil([&] { return refusals.size() > i; })) << what << " " << mode;
        // The list grows over the rows: after the third (i = 2) it must hold exactly three
        // entries, all naming the portal.
        ASSERT_EQ(refusals, std::vector<KeyRefusal::Holder>(i + 1, KeyRefusal::Holder::Portal)) << what << " " << mode;
        // Ends this row's registration, so that the next Register starts afresh.
        keys->Unregister();
    }
    EXPECT_EQ(presses.registered, 0);
    fake.Reset();
    presses.refusals.clear();
    bound.clear();
    keys->Register(HotKey::PrintScreen);
    ASSERT_TRUE(WaitUntil([&] { return !bound.empty(); }));
    EXPECT_EQ(bound[0], "capture-print Print");
    EXPECT_EQ(presses.registered, 1);
    EXPECT_TRUE(refusals.empty());
}

TEST_F(ShortcutTest, ARegisterDuringCreateSessionLeavesOneSession) {
    fake.Set("create", QStringLiteral("hold"));
    const int created = fake.Count("create"), closed = fake.Count("close-session");
    keys->Register(HotKey::PrintScreen);
    // The second Register must come while the portal holds the first CreateSession, which the
    // count shows.
    ASSERT_TRUE(WaitUntil([&] { return fake.Count("create") == created + 1; }));
    keys->Register(HotKey::F12);
    // Changed before the release, so that a further CreateSession is answered at once and not held
    // too.
    fake.Set("create", QStringLiteral("answer"));
    fake.Release();
    ASSERT_TRUE(WaitUntil([&] { return !bound.empty(); })) << "refusals: " << refusals.size();
    EXPECT_EQ(bound, std::vector<std::string>{"capture-f12 F12"});
    EXPECT_EQ(fake.Sessions(), QStringList{Session()});
    // Together with the list above: one session was closed and one is left, the one bound to F12.
    // The first key never reached a binding.
    EXPECT_EQ(fake.Count("close-session") - closed, 1);
    EXPECT_TRUE(refusals.empty());
}

// A portal that never answers CreateSession: after the capture's wait the
// key is told as not bound, the request and the session it made are closed,
// and the next Register (the tray menu's retry) binds it.
TEST_F(ShortcutTest, AnUnansweredCreateSessionIsToldAndTheNextRegisterBinds) {
    fake.Set("create", QStringLiteral("hold"));
    const int created = fake.Count("create"), closed = fake.Count("close-request");
    // The client's real wait is used here, so this test lasts at least that long. The further 5
    // seconds below are a margin for the refusal to arrive.
    const std::chrono::seconds wait(kScreenCopyAnswerSeconds);
    const auto start = Clock::now();
    keys->Register(HotKey::PrintScreen);
    ASSERT_TRUE(WaitUntil([&] { return !refusals.empty(); }, wait + 5s)) << "no refusal within " << wait.count() + 5 << " s";
    EXPECT_GE(Clock::now() - start, wait);
    EXPECT_EQ(refusals, std::vector<KeyRefusal::Holder>{KeyRefusal::Holder::Portal});
    EXPECT_TRUE(WaitUntil([&] { return fake.Requests().isEmpty() && fake.Sessions().isEmpty(); }))
        << fake.Requests().size() << " requests, " << fake.Sessions().size() << " sessions left";
    EXPECT_EQ(fake.Count("close-request") - closed, 1);
    fake.Set("create", QStringLiteral("answer"));
    keys->Register(HotKey::PrintScreen);
    ASSERT_TRUE(WaitUntil([&] { return !bound.empty(); })) << "refusals: " << refusals.size();
    EXPECT_EQ(bound, std::vector<std::string>{"capture-print Print"});
    // One creation was held and one came from the retry, which must bind without adding a second
    // refusal.
    EXPECT_EQ(fake.Count("create"), created + 2);
    EXPECT_EQ(presses.registered, 1);
    EXPECT_EQ(refusals.size(), 1u);
}

TEST_F(ShortcutTest, AnUnregisterDuringCreateSessionLeavesNone) {
    fake.Set("create", QStringLiteral("hold"));
    const int created = fake.Count("create"), closed = fake.Count("close-session");
    keys->Register(HotKey::PrintScreen);
    ASSERT_TRUE(WaitUntil([&] { return fake.Count("create") == created + 1; }));
    // The request is already with the portal, so the session still comes into being on Release.
    // The client has to close it then, without creating another or binding the key.
    keys->Unregister();
    fake.Release();
    EXPECT_TRUE(WaitUntil([&] { return fake.Count("close-session") == closed + 1; }));
    EXPECT_TRUE(fake.Sessions().isEmpty());
    EXPECT_EQ(fake.Count("create"), created + 1);
    EXPECT_TRUE(bound.empty());
}

}  // namespace
}  // namespace vtrl::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has taken its own options out of argv, so just the program's name and the
    // script remain.
    if (argc != 2 || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "usage: dbus-run-session --config-file portal_test_bus.conf -- portal_tests FAKE_PORTAL\n");
        return 2;
    }
    vtrl::test::g_fakeScript = argv[1];
    // A home of the run's own: the pictures the tests make and remove lie there.
    char home[] = "/tmp/vtrl-portal-home.XXXXXX";
    // mkdtemp writes the folder's real name into the array, so home is a usable path from here on.
    if (!mkdtemp(home)) return 1;
    setenv("HOME", home, 1);
    // Set along with HOME, because a value inherited from the user's session would lead to that
    // user's own folder settings.
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
    // No X connection: the minimal platform offers none (offscreen offers an empty one).
    setenv("QT_QPA_PLATFORM", "minimal", 1);
    int result = 1;
    {
        QApplication qt(argc, argv);
        vtrl::test::g_qt = &qt;
        QProcess fake;
        // The script's output goes straight to the test's own, where its errors can be read.
        fake.setProcessChannelMode(QProcess::ForwardedChannels);
        fake.start(QStringLiteral("/usr/bin/python3"), {QString::fromLocal8Bit(argv[1])});
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        // The order matters: the bus interface is checked for null before the wait uses it. Both
        // names must be taken, since the tests need the portal and its permission store.
        const bool up = bus && fake.waitForStarted() && vtrl::test::WaitUntil([&] {
                            return fake.state() == QProcess::Running &&
                                   bus->isServiceRegistered(QLatin1String(vtrl::portal::kPortalService)).value() &&
                                   bus->isServiceRegistered(QStringLiteral("org.freedesktop.impl.portal.PermissionStore")).value();
                        });
        if (!up) {
            std::fprintf(stderr, "the stand-in portal did not start\n");
        } else {
            result = RUN_ALL_TESTS();
            // A stand-in the bus started in place of ours ends by its pid too.
            const QDBusReply<uint> started = bus->servicePid(QLatin1String(vtrl::portal::kPortalService));
            // The restart test kills the process started here, and the one the bus starts instead
            // is not this QProcess's child. Differing pids show that case, and kill() below would
            // not reach it.
            if (started.isValid() && static_cast<qint64>(started.value()) != fake.processId())
                kill(static_cast<pid_t>(started.value()), SIGTERM);
        }
        fake.kill();
        // Reaps the child before its QProcess object is destroyed at the end of the block.
        fake.waitForFinished();
    }
    std::filesystem::remove_all(home);
    return result;
}

// The KWin client against a stand-in KWin (kwin_fake.py) on a private
// session bus: each QImage format read exactly from the pipe, the refusal
// told apart, a silent KWin ending the capture at the bound with a notice,
// the program's end ending the wait, a short or long picture refused, the
// active window's frame and content, a capture inside another's pump.
// Usage: dbus-run-session --config-file portal_test_bus.conf -- kwin_tests FAKE_KWIN
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/texts.h"
#include "linux/kwin/kwin_screenshot.h"
#include "linux/qt/qt_shell.h"
#include "tests/fakes/fake_platform.h"
#include "tests/unit/bmp_reader.h"

namespace vtrl::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

QApplication* g_qt = nullptr;

void Set(const std::string& json) {
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kwin::kKWinService), QStringLiteral("/vtrltest"),
                                                       QStringLiteral("org.vtrltest.Control"), QStringLiteral("Set"));
    call << QString::fromStdString(json);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// The list can hold calls of earlier captures, so a test notes its size first and looks only at
// what was added.
QStringList Calls() {
    const QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kwin::kKWinService), QStringLiteral("/vtrltest"),
                                                             QStringLiteral("org.vtrltest.Control"), QStringLiteral("Calls"));
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000).arguments().value(0).toStringList();
}

// The fake's pixels: byte i of the raw picture.
std::uint8_t Byte(std::size_t i) { return static_cast<std::uint8_t>((7 * i + 3) % 251); }

TEST(KWinScreenshot, EachFormatIsReadExactlyWithItsScale) {
    struct Case {
        int format, width, height, stride;
        double scale;
    };
    const Case cases[] = {
        {4, 3, 2, 12, 1.0},   // RGB32
        {5, 3, 2, 12, 1.0},   // ARGB32
        {6, 3, 2, 12, 2.0},   // ARGB32_Premultiplied
        {5, 3, 2, 20, 1.5},   // rows padded
        {6, 700, 300, 2800, 1.0},  // more than a pipe holds at once
    };
    auto kwin = kwin::KWinScreenshot::Open();
    ASSERT_TRUE(kwin);
    for (const Case& c : cases) {
        Set("{\"answer\": \"pixels\", \"format\": " + std::to_string(c.format) + ", \"width\": " + std::to_string(c.width) +
            ", \"height\": " + std::to_string(c.height) + ", \"stride\": " + std::to_string(c.stride) +
            ", \"scale\": " + std::to_string(c.scale) + "}");
        Image image(24);
        EXPECT_EQ(kwin->Screen(image), c.scale);
        ASSERT_EQ(image.Width(), c.width);
        ASSERT_EQ(image.Height(), c.height);
        // Counted and checked once per case, so that a wrong format gives one message and not up
        // to 210000.
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // The bytes of a pixel lie as blue, green, red and an unused or alpha byte. With
                // stride 20, pixel (1, 1) starts at 20 + 4 = 24, where the bytes are 171, 178 and
                // 185, so Rgb{185, 178, 171} is expected.
                const std::size_t at = static_cast<std::size_t>(y) * c.stride + 4 * x;
                wrong += image.Pixel(x, y) != Rgb{Byte(at + 2), Byte(at + 1), Byte(at)};
            }
        EXPECT_EQ(wrong, 0) << "format " << c.format << " stride " << c.stride;
    }
}

TEST(KWinScreenshot, FailuresAreToldApart) {
    struct Case {
        const char* json;
        bool refused;      // SourceRefused: the fallback's turn
        std::string text;  // the error's text
    };
    // The sizes in the texts follow from stride times height: 12 * 2 = 24 bytes announced in the
    // small cases, of which the short one delivers 12, and 262144 * 65536 = 17179869184 in the
    // large one.
    const Case cases[] = {
        {R"({"answer": "refuse"})", true, messages::CompositorRefused()},
        {R"({"answer": "pixels", "format": 13, "width": 3, "height": 2, "stride": 12, "scale": 1})", false,
         messages::ScreenCopyFailed("image format 13 not supported")},
        {R"({"answer": "short", "format": 5, "width": 3, "height": 2, "stride": 12, "scale": 1})", false,
         messages::ScreenCopyFailed("12 bytes for 3x2 pixels in rows of 12")},
        {R"({"answer": "long", "format": 5, "width": 3, "height": 2, "stride": 12, "scale": 1})", false,
         messages::ScreenCopyFailed("KWin: more than the 24 bytes announced")},
        // Larger than any output's picture: refused before a byte is read.
        {R"({"answer": "none", "format": 5, "width": 65536, "height": 65536, "stride": 262144, "scale": 1})", false,
         messages::ScreenCopyFailed("KWin: a picture of 17179869184 bytes announced")},
    };
    auto kwin = kwin::KWinScreenshot::Open();
    ASSERT_TRUE(kwin);
    for (const Case& c : cases) {
        Set(c.json);
        Image image(24);
        try {
            // The type of the error counts as much as its text: each handler also checks that the
            // case expected its type. A capture that throws nothing is a failure too, but the
            // remaining cases still run.
            kwin->Screen(image);
            ADD_FAILURE() << c.json << ": no error";
        } catch (const SourceRefused& e) {
            EXPECT_TRUE(c.refused) << c.json;
            EXPECT_EQ(std::string(e.what()), c.text);
        } catch (const Error& e) {
            EXPECT_FALSE(c.refused) << c.json;
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(KWinScreenshot, ASilentKWinEndsTheCaptureAtTheBoundWithANotice) {
    std::vector<std::string> notices;
    // The bound is cut to one second here; the same 1 has to appear in the notice below.
    auto kwin = kwin::KWinScreenshot::Open(nullptr, [&](const std::string& t) { notices.push_back(t); }, 1s);
    ASSERT_TRUE(kwin);
    Set(R"({"answer": "hold"})");
    const auto start = Clock::now();
    Image image(24);
    EXPECT_THROW(kwin->Screen(image), ToldError);
    // The lower limit shows that the client waited the bound out, the upper one leaves room for a
    // slow machine. Comparing the whole list also proves that the notice came exactly once.
    EXPECT_GE(Clock::now() - start, 1s);
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(notices, std::vector<std::string>{messages::CompositorNoAnswer(1)});
}

TEST(KWinScreenshot, TheProgramsEndEndsTheWait) {
    // Has to exist before the signal is sent: with no handler in place SIGTERM would end the test
    // process itself.
    qt::QtApplication app(*g_qt);
    int saves = 0;
    app.SetCloseQuery([&] { return ++saves, true; });
    auto kwin = kwin::KWinScreenshot::Open(&app);
    ASSERT_TRUE(kwin);
    Set(R"({"answer": "hold"})");
    // The test runs no event loop of its own, so this timer can fire only if the wait inside
    // Screen handles events.
    QTimer::singleShot(100, [] { kill(getpid(), SIGTERM); });
    const auto start = Clock::now();
    Image image(24);
    try {
        kwin->Screen(image);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), text::kCaptureEndedWithProgram);
    }
    EXPECT_LT(Clock::now() - start, 5s);
    // The close query was asked once, not again as the wait unwound.
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(app.Terminated());
}

TEST(KWinScreenshot, TheActiveWindowWithItsFrameOrItsContent) {
    auto kwin = kwin::KWinScreenshot::Open();
    ASSERT_TRUE(kwin);
    Set(R"({"answer": "pixels", "format": 5, "width": 4, "height": 3, "stride": 16, "scale": 1})");
    // Only the calls after this point are compared, so earlier tests do not matter. The flag of
    // ActiveWindow must arrive as the True or False of the call.
    const int before = Calls().size();
    Image image(24);
    EXPECT_TRUE(kwin->ActiveWindow(true, image));
    EXPECT_EQ(image.Width(), 4);
    EXPECT_TRUE(kwin->ActiveWindow(false, image));
    EXPECT_EQ(Calls().mid(before), (QStringList{QStringLiteral("CaptureActiveWindow True"),
                                                QStringLiteral("CaptureActiveWindow False")}));
    // No active window is an ordinary result, told by false and not by an exception.
    Set(R"({"answer": "invalid-window"})");
    EXPECT_FALSE(kwin->ActiveWindow(true, image));
}

// Rows without padding: 5x2 gives a stride of 20 and 40 bytes in all.
std::string PixelsOf(int width, int height) {
    return "{\"answer\": \"pixels\", \"format\": 5, \"width\": " + std::to_string(width) + ", \"height\": " +
           std::to_string(height) + ", \"stride\": " + std::to_string(width * 4) + ", \"scale\": 1}";
}

TEST(KWinWindows, ACaptureInsideAnothersPumpLeavesTheOuterOneItsWindow) {
    auto kwin = kwin::KWinScreenshot::Open();
    ASSERT_TRUE(kwin);
    fake::FakePlatform p;
    kwin::KWinWindows windows(*kwin, p.windows, nullptr);
    p.settings.Name = "cap";
    p.settings.Mode = 1;
    CaptureContext ctx{{p.screen, windows, p.pump, p.files, p.printer}, p.settings, 1};
    // The active window 4x3 at the key press; another one 5x2 when the pump
    // runs a second capture.
    Set(PixelsOf(4, 3));
    p.pump.pending.push_back([&] {
        Set(PixelsOf(5, 2));
        CaptureScreen(ctx);
    });
    CaptureScreen(ctx);
    ASSERT_EQ(p.files.files.size(), 2u);
    // The inner capture ends first and takes the first number.
    const struct {
        const char* path;
        int width, height;
    } expected[] = {{"\\cap0.bmp", 5, 2}, {"\\cap1.bmp", 4, 3}};
    for (const auto& e : expected) {
        ASSERT_EQ(p.files.files.count(e.path), 1u) << e.path;
        const test::BmpView bmp(p.files.files.at(e.path).bytes);
        ASSERT_EQ(bmp.Width(), e.width) << e.path;
        ASSERT_EQ(bmp.Height(), e.height) << e.path;
        for (int y = 0; y < e.height; ++y)
            for (int x = 0; x < e.width; ++x) {
                // In the 5x2 picture pixel (2, 1) starts at 20 + 8 = 28, which gives Rgb{213, 206,
                // 199}. The first rows of both pictures begin with the same bytes, so it is the
                // size checks above that tell them apart.
                const std::size_t at = static_cast<std::size_t>(y) * e.width * 4 + 4 * x;
                ASSERT_EQ(bmp.Pixel(x, y), (Rgb{Byte(at + 2), Byte(at + 1), Byte(at)})) << e.path << " " << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace vtrl::test

int main(int argc, char** argv) {
    // Takes GoogleTest's own flags out of argv, so the count below sees only the script's path.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2 || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "usage: dbus-run-session --config-file portal_test_bus.conf -- kwin_tests FAKE_KWIN\n");
        return 2;
    }
    // Must be set before the QApplication is made, which picks its platform then; this one needs
    // no display.
    setenv("QT_QPA_PLATFORM", "minimal", 1);
    QApplication qt(argc, argv);
    vtrl::test::g_qt = &qt;
    // Nothing answers for KWin before its stand-in starts.
    if (vtrl::kwin::KWinScreenshot::Open()) {
        std::fprintf(stderr, "KWin's interface found on a bus without KWin\n");
        return 1;
    }
    QProcess fake;
    fake.setProcessChannelMode(QProcess::ForwardedChannels);
    fake.start(QStringLiteral("/usr/bin/python3"), {QString::fromLocal8Bit(argv[1])});
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(bus && bus->isServiceRegistered(QLatin1String(vtrl::kwin::kKWinService)).value())) {
        if (fake.state() == QProcess::NotRunning || std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "the stand-in KWin did not start\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const int result = RUN_ALL_TESTS();
    fake.terminate();
    fake.waitForFinished(10000);
    return result;
}

// A client of the desktop portals for the Wayland portal tests, run inside
// the test's session. Each command prints one line the test reads:
//   shot FILE.ppm  the screenshot portal's copy as a PPM: "ok WxH" or "error KIND"
//   ask            AskPermission and its answer: "granted" or "refused"
//   keys KEY       binds KEY (print, f12, home) through the shortcut portal,
//                  then takes commands from stdin ("key KEY", "unregister",
//                  "quit"); prints "bound ID TRIGGER", "notice TEXT" (a key
//                  not bound), "pressed" (the program's key) and "activated
//                  ID" (every Activated signal the portal sends us, ours or
//                  not) as they happen, "no-service" without the portal
#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/messages.h"
#include "linux/portal/portal_dbus.h"
#include "linux/portal/portal_screenshot.h"
#include "linux/portal/portal_shortcuts.h"
#include "linux/qt/qt_shell.h"

namespace {

using namespace vtrl;

const char* KindOf(const std::string& message) {
    if (message == messages::ScreenCopyRefused()) return "refused";
    if (message == messages::ScreenCopyRefusedStored()) return "refused-stored";
    if (message == messages::NoScreenCopyService()) return "no-service";
    return "failed";
}

int Shot(qt::QtApplication& app, const char* path) {
    auto portal = portal::PortalScreenshot::Open(&app);
    if (!portal) {
        std::printf("error no-service\n");
        return 0;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const Image image = portal->Take();
        // The request's time to the picture in memory, for the figures.
        std::fprintf(stderr, "take %.1f ms\n",
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        FILE* out = std::fopen(path, "wb");
        if (!out) return 1;
        std::fprintf(out, "P6\n%d %d\n255\n", image.Width(), image.Height());
        for (int y = 0; y < image.Height(); ++y) {
            const std::uint8_t* row = image.Row(y);
            for (int x = 0; x < image.Width(); ++x) {
                const unsigned char rgb[3] = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
                std::fwrite(rgb, 1, 3, out);
            }
        }
        std::fclose(out);
        std::printf("ok %dx%d\n", image.Width(), image.Height());
    } catch (const Error& error) {
        std::printf("error %s %s\n", KindOf(error.what()), error.what());
    }
    return 0;
}

int Ask(qt::QtApplication& app) {
    auto portal = portal::PortalScreenshot::Open(&app);
    if (!portal) {
        std::printf("error no-service\n");
        return 0;
    }
    portal->AskPermission();
    while (portal->Asking()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("%s\n", portal->Refused() ? "refused" : "granted");
    return 0;
}

bool KeyOf(const std::string& name, HotKey& key) {
    if (name == "print") key = HotKey::PrintScreen;
    else if (name == "f12") key = HotKey::F12;
    else if (name == "home") key = HotKey::Home;
    else return false;
    return true;
}

class PrintPress : public platform::HotKeyHandler {
public:
    void OnHotKey() override { std::printf("pressed\n"); }
    void OnHotKeyRefused(const KeyRefusal&) override { std::printf("refused\n"); }
};

int Keys(QApplication& qt, qt::QtApplication& app, const char* first) {
    HotKey key;
    if (!KeyOf(first, key)) return 2;
    auto keys = portal::PortalHotKeys::Open(app);
    if (!keys) {
        std::printf("no-service\n");
        return 0;
    }
    PrintPress press;
    app.HookHotKeys(press);
    // Each signal's two lines come from one dispatch, so once a signal's
    // "activated" line is read, every earlier signal's "pressed" is out.
    portal::SignalReceiver activated(QDBusConnection::sessionBus(), portal::PortalOwner(QDBusConnection::sessionBus()),
                                 QLatin1String(portal::kPortalPath),
                                 "org.freedesktop.portal.GlobalShortcuts", "Activated", [](const QDBusMessage& message) {
                                     const auto args = message.arguments();
                                     if (args.size() >= 2)
                                         std::printf("activated %s\n", args[1].toString().toUtf8().constData());
                                 });
    keys->SetBoundHandler(
        [](const std::string& id, const std::string& trigger) { std::printf("bound %s %s\n", id.c_str(), trigger.c_str()); });
    keys->Register(key);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line) || line == "quit") {
            input.setEnabled(false);
            qt.quit();
        } else if (line == "unregister") {
            keys->Unregister();
            std::printf("unregistered\n");
        } else if (line.rfind("key ", 0) == 0 && KeyOf(line.substr(4), key)) {
            keys->Register(key);
        }
    });
    return qt.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QApplication qt(argc, argv);
    qt::QtApplication app(qt);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!std::strcmp(argv[1], "shot") && argc == 3) return Shot(app, argv[2]);
    if (!std::strcmp(argv[1], "ask")) return Ask(app);
    if (!std::strcmp(argv[1], "keys") && argc == 3) return Keys(qt, app, argv[2]);
    return 2;
}

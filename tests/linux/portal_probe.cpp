// A client of the desktop portals for the Wayland portal tests, run inside
// the test's session. Each command prints one line the test reads:
//   shot FILE.ppm  the screenshot portal's copy as a PPM: "ok WxH" or "error KIND"
//   ask            AskPermission and its answer: "granted" or "refused"
//   keys KEY...    binds each key in turn through the shortcut portal; reads
//                  commands from stdin ("rebind KEY", "unregister", "quit") and
//                  prints "bound KEY" and "pressed" as they happen
#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/messages.h"
#include "linux/portal_screenshot.h"
#include "linux/shell_linux.h"

namespace {

using namespace vtrl;

const char* KindOf(const std::string& message) {
    if (message == messages::ScreenCopyRefused()) return "refused";
    if (message == messages::ScreenCopyRefusedStored()) return "refused-stored";
    if (message == messages::NoScreenCopyService()) return "no-service";
    return "failed";
}

int Shot(x11::QtApplication& app, const char* path) {
    auto portal = wl::PortalScreenshot::Open(&app);
    if (!portal) {
        std::printf("error no-service\n");
        return 0;
    }
    try {
        const Image image = portal->Take();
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

int Ask(x11::QtApplication& app) {
    auto portal = wl::PortalScreenshot::Open(&app);
    if (!portal) {
        std::printf("error no-service\n");
        return 0;
    }
    portal->AskPermission();
    while (portal->Asking()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("%s\n", portal->Refused() ? "refused" : "granted");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QApplication qt(argc, argv);
    x11::QtApplication app(qt);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!std::strcmp(argv[1], "shot") && argc == 3) return Shot(app, argv[2]);
    if (!std::strcmp(argv[1], "ask")) return Ask(app);
    return 2;
}

// The Linux-side tests run with one QApplication for the whole process, as the
// program does; run them inside with-x11-env.sh (a private Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <memory>

#include "tests/linux/x11_support.h"

namespace vtrl::test {
namespace {
qt::QtApplication* g_app = nullptr;
x11::XcbDisplay* g_display = nullptr;
}
qt::QtApplication& App() { return *g_app; }
x11::XcbDisplay& Display() { return *g_display; }
}  // namespace vtrl::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "run inside tests/linux/with-x11-env.sh: no DISPLAY\n");
        return 1;
    }
    // Only the X11 platform: the backend's key grab and screen copy need it.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The printer tests start their own CUPS daemon on this socket; until
    // then nothing listens there. Never the machine's server.
    char folder[] = "/tmp/vtrl-cups.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    chmod(folder, 0755);
    setenv("CUPS_SERVER", (std::string(folder) + "/cups.sock").c_str(), 1);
    QApplication qt(argc, argv);
    vtrl::qt::QtApplication app(qt);
    vtrl::test::g_app = &app;
    const std::unique_ptr<vtrl::x11::XcbDisplay> display = vtrl::x11::XcbDisplay::Open(qt, app);
    if (!display) return 1;
    vtrl::test::g_display = display.get();
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(folder);
    return result;
}

// The capture's screen, windows and key on X11, over any xcb connection.
// Leaves out other X screens and monitors other than the primary.
#pragma once
#include <xcb/xcb.h>

#include <QTimer>
#include <chrono>

#include <cstdint>
#include <optional>
#include <string>

#include "linux/x11/x11_display.h"
#include "linux/x11/xcb_owners.h"
#include "core/capture.h"
#include "platform/platform.h"

namespace vtrl::x11 {

// The primary monitor in root-window coordinates.
struct Monitor {
    std::int32_t x = 0, y = 0;
    int width = 0, height = 0;
};

class XcbScreen : public platform::Screen {
public:
    // The screen copy's buffers go `keep` after the last copy that no capture reads any more.
    XcbScreen(xcb_connection_t* connection, xcb_window_t root,
              std::chrono::milliseconds keep = std::chrono::milliseconds(kScreenCopyKeptMilliseconds));
    ~XcbScreen() override;
    XcbScreen(const XcbScreen&) = delete;
    XcbScreen& operator=(const XcbScreen&) = delete;

    int Width() override;
    int Height() override;
    platform::DisplayFormat Display() override;
    void CopyToImage(const Rect& area, Image& image) override;
    // The shared segment's rows where the root's pixels are blue, green, red
    // and a spare byte, else the 24-bit image below.
    ImageView Copy() override;

    // The desktop's primary monitor: the RandR monitor marked primary, else
    // the first one, else the primary output's CRTC, else the whole root.
    Monitor Primary();
    // Looks the monitors up at most once for one capture: the pipeline asks
    // for the width and the height, then copies, each in the same instant.
    Monitor RecentPrimary();
    xcb_connection_t* Connection() const { return connection_; }
    xcb_window_t Root() const { return root_; }

private:
    struct Grabbed;
    // The primary monitor's pixels now, as the server packs them.
    Grabbed GrabPrimary();
    static void ConvertRow(const Grabbed& grabbed, int y, std::uint8_t* out);
    // Lets the buffers go unless a capture still reads them; then tries again later.
    void Release();
    // The monitor's pixels as the server sends them, in `pixels_` or the shared segment.
    const std::uint8_t* Grab(const Monitor& monitor, std::uint32_t& bytesPerRow, int& bitsPerPixel);
    // Whether the server lists monitors (RandR 1.5); asked once.
    bool HasMonitors();
    std::optional<Monitor> PrimaryMonitor();
    std::optional<Monitor> PrimaryOutput();

    xcb_connection_t* connection_;
    xcb_window_t root_;
    Monitor recent_;
    std::chrono::steady_clock::time_point recentAt_{};
    bool monitorsKnown_ = false, hasMonitors_ = false, randrOutputs_ = false;
    // MIT-SHM: one segment, made at the first copy and grown when the screen does.
    bool shmUsable_ = true;
    std::unique_ptr<ShmSegment> segment_;
    // The plain GetImage reply when shared memory is refused.
    XcbReply<xcb_get_image_reply_t> reply_;
    // Pixels packed any other way, converted; kept for the next copy.
    std::optional<Image> converted_;
    QTimer release_;
};

class XcbWindows : public platform::Windows {
public:
    explicit XcbWindows(XcbScreen& screen);
    platform::WindowId Foreground() override;
    std::optional<platform::WindowPlacement> Placement(platform::WindowId window) override;

private:
    xcb_window_t TopLevelOf(xcb_window_t window);

    XcbScreen& screen_;
    xcb_atom_t activeWindow_ = 0;
    xcb_atom_t frameExtents_ = 0;
};

// The global key: passive grabs on the root window.
class XcbHotKeys : public platform::HotKeys {
public:
    explicit XcbHotKeys(XcbDisplay& app);
    ~XcbHotKeys() override;
    platform::Registration Register(HotKey key) override;
    void Unregister() override;

private:
    XcbDisplay& app_;
    std::vector<xcb_keycode_t> grabbed_;
};

}  // namespace vtrl::x11

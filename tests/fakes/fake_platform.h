#pragma once
// In-memory stand-ins for the platform services, recording what is asked of them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/error.h"
#include "core/messages.h"
#include "platform/platform.h"

namespace vtrl::fake {

using EventLog = std::vector<std::string>;

// Gives images a running number in the log ("image1+", "image1-").
class ImageTracker {
public:
    explicit ImageTracker(EventLog& log);
    ~ImageTracker();
    int Live() const { return live_; }

private:
    static void Hook(const Image* image, bool created);
    static ImageTracker* current_;
    EventLog& log_;
    std::map<const Image*, int> ids_;
    int next_ = 1;
    int live_ = 0;
};

class FakeScreen;

class FakeSurface : public platform::Surface {
public:
    explicit FakeSurface(FakeScreen& screen);
    ~FakeSurface() override;
    void Attach(platform::DcHandle dc) override { dc_ = dc; }
    platform::DcHandle Handle() const override { return dc_; }
    void CopyToImage(const Rect& src, Image& image, const Rect& dst) override;

private:
    FakeScreen& screen_;
    platform::DcHandle dc_ = 0;
};

// A screen whose pixel at (x, y) is given by a function of the test.
class FakeScreen : public platform::Screen {
public:
    explicit FakeScreen(EventLog& events) : log(events) {}
    int Width() override { return width; }
    int Height() override { return height; }
    platform::WindowHandle DesktopWindow() override { return kDesktop; }
    platform::DcHandle GetDC(platform::WindowHandle) override;
    void ReleaseDC(platform::WindowHandle window, platform::DcHandle dc) override;
    std::unique_ptr<platform::Surface> CreateSurface() override;
    platform::DisplayFormat Display() override { return display; }

    static constexpr platform::WindowHandle kDesktop = 0x10010;
    static constexpr platform::DcHandle kDesktopDc = 0xD00D;

    EventLog& log;
    int width = 64;
    int height = 48;
    bool dcAvailable = true;
    platform::DisplayFormat display{32, {}};
    std::function<Rgb(int x, int y)> pixel = [](int x, int y) {
        return Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x + y)};
    };
    int liveDcs = 0;
};

struct FakeWindow {
    Rect window;
    Rect client;
};

class FakeWindows : public platform::Windows {
public:
    platform::WindowHandle ForegroundWindow() override { return foreground; }
    bool Exists(platform::WindowHandle window) override { return windows.count(window) != 0; }
    Rect WindowRect(platform::WindowHandle window) override { return windows.at(window).window; }
    Rect ClientRect(platform::WindowHandle window) override { return windows.at(window).client; }

    platform::WindowHandle foreground = 0;
    std::map<platform::WindowHandle, FakeWindow> windows;
};

class FakePump : public platform::MessagePump {
public:
    explicit FakePump(EventLog& events) : log(events) {}
    void ProcessMessages() override;

    EventLog& log;
    // Work waiting in the queue: run once, by the next call.
    std::vector<std::function<void()>> pending;
};

struct FakeFileData {
    std::vector<std::uint8_t> bytes;
    int creations = 0;
};

class FakeFileSystem : public platform::FileSystem {
public:
    explicit FakeFileSystem(EventLog& events) : log(events) {}
    std::unique_ptr<platform::File> CreateAlways(const std::string& path) override;

    EventLog& log;
    std::map<std::string, FakeFileData> files;
    std::vector<std::string> unwritable;  // paths whose creation fails
    std::size_t writeLimit = SIZE_MAX;    // bytes a file takes before writes fall short
    int openFiles = 0;
};

// A complete set of fakes with a context over them.
struct FakePlatform {
    EventLog log;
    FakeScreen screen{log};
    FakeWindows windows;
    FakePump pump{log};
    FakeFileSystem files{log};
    CaptureSettings settings;
    CaptureContext Context(platform::WindowHandle mainWindow = 0x777);
};

}  // namespace vtrl::fake

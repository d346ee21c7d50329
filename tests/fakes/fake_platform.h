#pragma once
// In-memory stand-ins for the platform services, recording what is asked of them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/error.h"
#include "core/messages.h"
#include "platform/platform.h"
#include "platform/printer.h"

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

// A screen whose pixel at (x, y) is given by a function of the test.
class FakeScreen : public platform::Screen {
public:
    explicit FakeScreen(EventLog& events) : log(events) {}
    int Width() override { return width; }
    int Height() override { return height; }
    platform::DisplayFormat Display() override { return display; }
    void CopyToImage(const Rect& area, Image& image) override;
    // Into one buffer kept from copy to copy, as the real screens do: 32-bit
    // rows top-down with a gap after each, the unused byte not 0.
    ImageView Copy() override;

    EventLog& log;
    int width = 64;
    int height = 48;
    bool readable = true;  // false: the screen cannot be read
    platform::DisplayFormat display{32, {}};
    std::function<Rgb(int x, int y)> pixel = [](int x, int y) {
        return Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x + y)};
    };
    std::vector<std::uint8_t> buffer;  // grows, never shrinks
};

class FakeWindows : public platform::Windows {
public:
    platform::WindowId Foreground() override { return foreground; }
    std::optional<platform::WindowPlacement> Placement(platform::WindowId window) override {
        const auto it = windows.find(window);
        if (it == windows.end()) return std::nullopt;
        return it->second;
    }
    std::optional<ImageView> Picture(platform::WindowId window) override {
        const auto it = pictures.find(window);
        if (it == pictures.end()) return std::nullopt;
        return it->second.View();
    }

    platform::WindowId foreground = 0;
    std::map<platform::WindowId, platform::WindowPlacement> windows;
    // The windows the compositor draws alone, their placements in these pictures' pixels.
    std::map<platform::WindowId, Image> pictures;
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
    // Logged "create new <path>".
    NewFile CreateNew(const std::string& path) override;
    platform::PathStyle Paths() const override { return paths; }

    EventLog& log;
    // Drive-letter paths, where an empty folder means the current drive's root.
    platform::PathStyle paths{'\\', "", 3};
    std::map<std::string, FakeFileData> files;
    std::vector<std::string> unwritable;  // paths whose creation fails
    std::size_t writeLimit = SIZE_MAX;    // bytes a file takes before writes fall short
    int openFiles = 0;
    std::function<void(const std::string&)> onCreate;  // at each file made, before its first byte
};

class FakePrinter : public platform::Printer {
public:
    explicit FakePrinter(EventLog& events) : log(events) {}
    int PixelsPerInchX() override {
        Step("dpi");
        return dpi;
    }
    int PageWidth() override {
        Step("width");
        return pageWidth;
    }
    int BitsPerPixel() override {
        Step("bits");
        return 24;
    }
    bool Printing() const override { return printing; }
    // Begin and end let pending messages be handled, as a spooler calling the
    // job's abort procedure does; the pump may raise what a nested capture raised.
    void BeginDoc() override;
    void StretchDraw(const Rect& d, const Image& image, platform::Scaling scaling) override;
    void EndDoc() override;
    void AbortDoc() override;
    // Logs the step; raises an Error when the test asked it to fail.
    void Step(const std::string& step);

    EventLog& log;
    int dpi = 300;
    int pageWidth = 2400;
    std::string failOn;
    bool printing = false;
    std::function<void()> pump;
};

// A complete set of fakes with a context over them.
struct FakePlatform {
    EventLog log;
    FakeScreen screen{log};
    FakeWindows windows;
    FakePump pump{log};
    FakeFileSystem files{log};
    FakePrinter printer{log};
    CaptureSettings settings;
    CaptureContext Context(platform::WindowId mainWindow = 0x777);
};

}  // namespace vtrl::fake

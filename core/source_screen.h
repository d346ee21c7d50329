// The capture's screen and windows over the Wayland backends' sources: one
// copy of the output per capture, the whole output where no one tells the
// focused window. Leaves out outputs other than the primary one.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "core/output_geometry.h"
#include "platform/platform.h"

namespace vtrl {

// One way to copy the primary output. "Primary" on Wayland: the output that
// holds the focused window, as the compositor tells it, else the first output.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // The primary output now, as a 24-bit image of its pixels. Raises
    // vtrl::Error with a text of core/messages when refused or failed.
    virtual Image Take() = 0;
    // The same into `image`, whose memory is reused when the size stays: a
    // fresh screen-sized buffer costs page faults at every capture. By
    // default through Take().
    virtual void TakeInto(Image& image);
    // The same read where it lies: the source's own buffer where it holds
    // the picture as blue, green, red and a spare byte, else `spare`
    // through TakeInto. Valid until the next take.
    virtual ImageView TakeView(Image& spare);
    // The logical size of the output the last take showed, as the person
    // sees it; nothing where unknown (its pixels then count as logical units).
    virtual std::optional<output::Size> Logical() const { return std::nullopt; }
};

// Raised by a source that the desktop does not serve this time (it may at a
// later take): the take goes to the fallback where there is one.
class SourceRefused : public Error {
public:
    using Error::Error;
};

// A source tried first at every take (the compositor's own copy), and one
// that serves a take it refuses. The first refusal of the run is told
// through `notice` with text::kCompositorRefused; without a fallback the
// refusal is the take's error.
class PreferredSource : public ScreenSource {
public:
    PreferredSource(ScreenSource& first, ScreenSource* fallback, std::function<void(const std::string&)> notice)
        : first_(first), fallback_(fallback), notice_(std::move(notice)) {}
    Image Take() override;
    void TakeInto(Image& image) override;
    std::optional<output::Size> Logical() const override;
    // A refusal of the same service met elsewhere (the active window's copy): told as this one's.
    void TellRefusal();

private:
    ScreenSource& first_;
    ScreenSource* fallback_;
    std::function<void(const std::string&)> notice_;
    ScreenSource* last_ = nullptr;  // the source of the last take
    bool told_ = false;
};

// platform::Screen over a source: the pipeline asks for the width, the height
// and then the copy of one capture; the source is asked once for all three.
class SourceScreen : public platform::Screen {
public:
    explicit SourceScreen(ScreenSource& source) : source_(source) {}
    int Width() override;
    int Height() override;
    platform::DisplayFormat Display() override;
    // The copy ends a capture: the next capture takes the output anew.
    void CopyToImage(const Rect& area, Image& image) override;
    ImageView Copy() override;
    // The size of the last take, without a new one (a take when there was none).
    Rect LastArea();
    // A rectangle of the output's logical coordinates as pixels of the last take.
    Rect ToPicture(const Rect& logical);

private:
    const ImageView& Recent();

    ScreenSource& source_;
    Image spare_{24};  // where a take is converted when it cannot be read in place
    ImageView recent_;
    bool taken_ = false;
    bool inCapture_ = false;  // recent_ is the take of a capture not yet copied
    std::chrono::steady_clock::time_point capturedAt_{};
};

// Where the compositor says the focused window lies, in the logical
// coordinates of the primary output; nothing when it cannot tell.
struct FocusedWindow {
    platform::WindowId id = 0;
    Rect window;  // its frame
    Rect client;  // the size of its content (left = top = 0)
};

class FocusSource {
public:
    virtual ~FocusSource() = default;
    virtual std::optional<FocusedWindow> Focused() = 0;
};

// platform::Windows over a focus source. Where nothing tells (no source, or
// the source cannot say), the window is the whole primary screen, and
// `notice` is called once per run with the text that says so. Each
// Foreground gives a new id, for the window where it lies in the picture
// of the capture that asked: a capture inside its pump finds its own.
class FocusWindows : public platform::Windows {
public:
    FocusWindows(FocusSource* source, SourceScreen& screen, std::function<void(const std::string&)> notice)
        : source_(source), screen_(screen), notice_(std::move(notice)) {}
    platform::WindowId Foreground() override;
    std::optional<platform::WindowPlacement> Placement(platform::WindowId window) override;

private:
    struct Found {
        platform::WindowId id;
        platform::WindowPlacement placement;
    };
    FocusSource* source_;
    SourceScreen& screen_;
    std::function<void(const std::string&)> notice_;
    std::vector<Found> found_;  // of the captures under way, and of the last one
    platform::WindowId serial_ = 0;
    bool noticeGiven_ = false;
};

}  // namespace vtrl

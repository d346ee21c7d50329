#include "core/source_screen.h"

#include <algorithm>
#include <cstring>

#include "core/capture.h"
#include "core/texts.h"

namespace vtrl {
namespace {

// Width, height and copy of one capture come within this time of each other;
// a copy through the compositor is too slow to make three times. A take
// that no copy used (a capture that failed between) is stale after it.
constexpr auto kCaptureSpan = std::chrono::milliseconds(250);

}  // namespace

void ScreenSource::TakeInto(Image& image) {
    const Image taken = Take();
    image.SetBitsPerPixel(24);
    image.SetWidth(taken.Width());
    image.SetHeight(taken.Height());
    std::memcpy(image.Bits(), taken.Bits(), taken.BitsSize());
}

ImageView ScreenSource::TakeView(Image& spare) {
    TakeInto(spare);
    return spare.View();
}

Image PreferredSource::Take() {
    Image image(24);
    TakeInto(image);
    return image;
}

void PreferredSource::TakeInto(Image& image) {
    last_ = nullptr;
    try {
        first_.TakeInto(image);
        last_ = &first_;
        return;
    } catch (const SourceRefused& refused) {
        if (!fallback_) throw Error(refused.what());
    }
    TellRefusal();
    fallback_->TakeInto(image);
    last_ = fallback_;
}

std::optional<output::Size> PreferredSource::Logical() const {
    return last_ ? last_->Logical() : std::nullopt;
}

void PreferredSource::TellRefusal() {
    if (told_) return;
    told_ = true;
    if (notice_) notice_(text::kCompositorRefused);
}

const ImageView& SourceScreen::Recent() {
    const auto now = std::chrono::steady_clock::now();
    if (!inCapture_ || now - capturedAt_ > kCaptureSpan) {
        // The previous capture's memory holds the new take; a failed take leaves none.
        inCapture_ = false;
        recent_ = ImageView{};
        recent_ = source_.TakeView(spare_);
        taken_ = inCapture_ = true;
        capturedAt_ = std::chrono::steady_clock::now();
    }
    return recent_;
}

int SourceScreen::Width() { return Recent().width; }
int SourceScreen::Height() { return Recent().height; }

platform::DisplayFormat SourceScreen::Display() {
    // Compositors hand out 32-bit pixels; no palette.
    return platform::DisplayFormat{};
}

Rect SourceScreen::LastArea() {
    if (!taken_) Recent();
    return Rect{0, 0, recent_.width, recent_.height};
}

Rect SourceScreen::ToPicture(const Rect& logical) {
    const Rect whole = LastArea();
    const auto size = source_.Logical();
    if (!size) return logical;
    return output::LogicalToPicture(logical, *size, output::Size{whole.right, whole.bottom});
}

void SourceScreen::CopyToImage(const Rect& area, Image& image) {
    const ImageView screen = Recent();
    // The copy ends the capture: the next one takes the output anew, however soon.
    inCapture_ = false;
    if (image.Empty()) return;
    StretchCopy(screen, area, image, Rect{0, 0, image.Width(), image.Height()});
}

ImageView SourceScreen::Copy() {
    const ImageView screen = Recent();
    inCapture_ = false;
    return screen;
}

platform::WindowId FocusWindows::Foreground() {
    found_.erase(std::remove_if(found_.begin(), found_.end(), [](const Found& f) { return !WindowInUse(f.id); }),
                 found_.end());
    std::optional<FocusedWindow> focused;
    if (source_) focused = source_->Focused();
    Found found{};
    if (focused && focused->id != 0) {
        // The compositor's logical rectangle at its physical place in this capture's picture.
        found.placement = platform::WindowPlacement{screen_.ToPicture(focused->window), screen_.ToPicture(focused->client)};
    } else {
        if (!noticeGiven_) {
            noticeGiven_ = true;
            if (notice_) notice_(text::kActiveWindowUnknown);
        }
        // The output this capture copied, not a new copy.
        const Rect whole = screen_.LastArea();
        found.placement = platform::WindowPlacement{whole, whole};
    }
    // Counted up from 2: never 0 (no window), nor the id Qt gives the
    // program's own window on Wayland (1), which is never captured.
    serial_ = serial_ % 0xffff + 1;
    found.id = serial_ + 1;
    found_.push_back(found);
    return found.id;
}

std::optional<platform::WindowPlacement> FocusWindows::Placement(platform::WindowId window) {
    for (const Found& f : found_)
        if (f.id == window) return f.placement;
    return std::nullopt;
}

}  // namespace vtrl

// The screen copy of wlroots compositors (sway and others): zwlr_screencopy_v1
// over a Wayland connection of its own, independent of Qt's platform, into a
// wl_shm buffer that is reused from one capture to the next. Leaves out the
// mouse cursor, dmabuf-only compositors and outputs other than the primary one.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linux/wayland_platform.h"

namespace vtrl::wl {

class WlrScreencopy : public ScreenSource {
public:
    // Which output holds the focused window, as the compositor tells it
    // (e.g. SwayIpc::FocusedOutputName); nothing when it cannot tell.
    using FocusedOutput = std::function<std::optional<std::string>()>;

    // Over the session's display ($WAYLAND_DISPLAY); nullptr when there is no
    // Wayland display or the compositor has no zwlr_screencopy_manager_v1.
    static std::unique_ptr<WlrScreencopy> Connect(FocusedOutput focusedOutput = {});
    ~WlrScreencopy() override;
    WlrScreencopy(const WlrScreencopy&) = delete;
    WlrScreencopy& operator=(const WlrScreencopy&) = delete;

    // The primary output: the one named by `focusedOutput`, else the first
    // announced. Raises Error(ScreenCopyFailed) when the compositor refuses,
    // ends, or does not answer within the timeout.
    Image Take() override;
    void TakeInto(Image& image) override;

    struct Output {
        std::string name;          // as xdg-output names it ("HEADLESS-1")
        int x = 0, y = 0;          // logical position in the layout
        int width = 0, height = 0; // logical size
    };
    // The outputs in the order the compositor announced them.
    std::vector<Output> Outputs();

    // What the last Take did, for tests and the benchmark.
    struct LastCapture {
        std::string output;
        unsigned protocolVersion = 0;
        unsigned shmFormat = 0;
        bool yInverted = false;
        double offerMs = 0;    // from the request to the compositor's buffer offer
        double copyMs = 0;     // from the request to the compositor's "ready"
        double convertMs = 0;  // from its buffer into the 24-bit image
    };
    const LastCapture& Last() const { return last_; }

    // How long one capture may wait on the compositor.
    void SetTimeoutMs(int milliseconds) { timeoutMs_ = milliseconds; }

    struct State;

private:
    explicit WlrScreencopy(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    LastCapture last_;
    int timeoutMs_ = 5000;
};

// One row of a wl_shm buffer in `format` (XRGB8888, ARGB8888, XBGR8888 or
// ABGR8888) as 24-bit blue-green-red; false for any other format.
bool ConvertShmRow(unsigned format, const unsigned char* in, unsigned char* out, int width);

// A whole wl_shm frame (rows `stride` bytes apart, bottom row first when
// `yInverted`) as a 24-bit image; raises Error(ScreenCopyFailed) for a format
// ConvertShmRow does not read.
Image ConvertShmFrame(unsigned format, bool yInverted, const unsigned char* pixels, std::size_t stride, int width, int height);
// The same into `image`, sized to the frame (its memory kept when the size stays).
void ConvertShmFrameInto(Image& image, unsigned format, bool yInverted, const unsigned char* pixels, std::size_t stride,
                         int width, int height);

}  // namespace vtrl::wl

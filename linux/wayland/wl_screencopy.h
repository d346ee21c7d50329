// The screen copy of wlroots compositors (zwlr_screencopy_v1) over a connection
// of its own. Leaves out the cursor, dmabuf-only compositors and other outputs.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>

#include "core/source_screen.h"

namespace vtrl::wl {

class WlrScreencopy : public ScreenSource {
public:
    // Which output holds the focused window, as the compositor tells it
    // (e.g. SwayIpc::FocusedOutputName); nothing when it cannot tell.
    using FocusedOutput = std::function<std::optional<std::string>()>;

    // Over the session's display ($WAYLAND_DISPLAY, or $WAYLAND_SOCKET);
    // nullptr when neither is set, there is no such display, or the
    // compositor has no zwlr_screencopy_manager_v1.
    static std::unique_ptr<WlrScreencopy> Connect(FocusedOutput focusedOutput = {});
    ~WlrScreencopy() override;
    WlrScreencopy(const WlrScreencopy&) = delete;
    WlrScreencopy& operator=(const WlrScreencopy&) = delete;

    // The primary output: the one named by `focusedOutput`, else the first
    // announced, in its physical pixels as a person sees it (its transform
    // undone). Raises Error(ScreenCopyFailed) when the compositor refuses,
    // ends, or does not answer within the timeout; a connection that broke
    // so is made anew at the next take.
    Image Take() override;
    void TakeInto(Image& image) override;
    // In the shared buffer itself for an unturned output in blue, green, red, spare.
    ImageView TakeView(Image& spare) override;
    std::optional<output::Size> Logical() const override;

    struct Output {
        std::string name;          // as xdg-output names it ("HEADLESS-1")
        int x = 0, y = 0;          // logical position in the layout
        int width = 0, height = 0; // logical size
        int scale = 1;             // wl_output's integer scale (2 for 1.5)
    };
    // The outputs in the order the compositor announced them.
    std::vector<Output> Outputs();

    // What the last Take did, for tests and the benchmark.
    struct LastCapture {
        std::string output;
        unsigned protocolVersion = 0;
        unsigned shmFormat = 0;
        bool yInverted = false;
        int transform = 0;     // wl_output's
        int logicalWidth = 0, logicalHeight = 0;
        double offerMs = 0;    // from the request to the compositor's buffer offer
        double copyMs = 0;     // from the request to the compositor's "ready"
        double convertMs = 0;  // from its buffer into the 24-bit image (0 when read in place)
    };
    const LastCapture& Last() const { return last_; }

    // How long one capture may wait on the compositor.
    void SetTimeoutMs(int milliseconds) { timeoutMs_ = milliseconds; }
    // How long the shared buffer's pages stay after the last capture.
    void SetKeptMs(int milliseconds) { rest_.setInterval(milliseconds); }

    struct State;

private:
    explicit WlrScreencopy(std::unique_ptr<State> state);
    void EnsureConnected();
    struct Copied;
    // One frame of the primary output into the shared buffer.
    Copied CopyFrame();
    void Convert(const Copied& frame, Image& image);
    // The shared buffer's pages and the turned output's image go unless a capture still reads them.
    void Rest();
    std::unique_ptr<State> state_;
    std::optional<Image> buffer_;  // a turned output's buffer before the turn
    // Captures in a row reuse the buffer; a while after the last one it goes.
    QTimer rest_;
    LastCapture last_;
    int timeoutMs_ = 5000;
};

}  // namespace vtrl::wl

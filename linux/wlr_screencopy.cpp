// zwlr_screencopy_v1 client: a private connection, the outputs as xdg-output
// names them, and one capture at a time into a memfd-backed wl_shm buffer.
#include "linux/wlr_screencopy.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/messages.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace vtrl::wl {
namespace {

using Clock = std::chrono::steady_clock;

// Copies one output of the compositor into a 24-bit image through shared memory. Connect opens the
// display and runs two round trips, in which the listeners fill State with the globals and
// outputs. TakeInto then picks an output, requests a frame, waits for the buffer offer, has the
// pixels copied into the mapped buffer and converts them row by row. The listeners run inside
// WaitFor on the caller's thread, so the flags they set need no lock. A failed connection is
// remembered in State and refuses later captures, while a refused frame fails just that capture.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const std::string& reason) { throw Error(messages::ScreenCopyFailed(reason)); }

// The code is printed as eight hex digits, so format 1 reads 0x00000001.
[[noreturn]] void UnsupportedFormat(unsigned format) {
    char text[64];
    std::snprintf(text, sizeof text, "pixel format 0x%08x not supported", format);
    Fail(text);
}

// What one frame has told so far.
struct Frame {
    // Guards the four values below, which mean nothing until an offer has come.
    bool shmOffered = false;
    std::uint32_t format = 0, width = 0, height = 0, stride = 0;
    // Set by the event that ends the list of offers, which TakeInto waits for from manager version
    // 3 on.
    bool bufferDone = false;
    std::uint32_t flags = 0;
    // Either this or `failed` ends the wait for the copy.
    bool ready = false;
    bool failed = false;
};

}  // namespace

struct WlrScreencopy::State {
    struct Out {
        std::uint32_t global = 0;
        wl_output* output = nullptr;
        zxdg_output_v1* xdg = nullptr;
        Output info;
    };

    // The pointers stay null until bound, and the destructor tests each one, so a State that was
    // only partly set up can be destroyed too.
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    unsigned managerVersion = 0;
    zxdg_output_manager_v1* xdgManager = nullptr;
    // Held by pointer because the xdg-output listener keeps the address of its Out; growing or
    // erasing in the vector must not move one.
    std::vector<std::unique_ptr<Out>> outputs;
    FocusedOutput focusedOutput;
    // Empty while the connection works. Once set, Outputs and TakeInto raise it before they touch
    // the display.
    std::string broken;  // why the connection can no longer be used

    // The buffer, kept while the frames keep its format and size.
    int fd = -1;
    void* data = nullptr;
    std::size_t size = 0;
    wl_shm_pool* pool = nullptr;
    wl_buffer* buffer = nullptr;
    std::uint32_t bufferFormat = 0, bufferWidth = 0, bufferHeight = 0, bufferStride = 0;

    // The display goes last, since destroying the other objects still uses the connection.
    ~State() {
        DropBuffer();
        for (auto& out : outputs) DestroyOutput(*out);
        if (xdgManager) zxdg_output_manager_v1_destroy(xdgManager);
        if (manager) zwlr_screencopy_manager_v1_destroy(manager);
        if (shm) wl_shm_destroy(shm);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }

    static void DestroyOutput(Out& out) {
        if (out.xdg) zxdg_output_v1_destroy(out.xdg);
        if (out.output) wl_output_destroy(out.output);
        out.xdg = nullptr;
        out.output = nullptr;
    }

    // Can be called in any state of setup: each part is tested and then reset, so EnsureBuffer can
    // build anew and a second call does nothing.
    void DropBuffer() {
        if (buffer) wl_buffer_destroy(buffer);
        if (pool) wl_shm_pool_destroy(pool);
        if (data) munmap(data, size);
        if (fd >= 0) close(fd);
        buffer = nullptr;
        pool = nullptr;
        data = nullptr;
        fd = -1;
        size = 0;
    }

    void WatchXdg(Out& out) {
        // Called both when an output appears and when the manager does, as the globals may come in
        // either order. The test on `xdg` keeps an output from being watched twice. Without a
        // manager the names stay empty, so a focused name such as "HEADLESS-1" matches nothing and
        // the first output is taken.
        if (!xdgManager || out.xdg) return;
        out.xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager, out.output);
        zxdg_output_v1_add_listener(out.xdg, &kXdgListener, &out);
    }

    // A buffer for the frame's format and size, the previous one when they match.
    void EnsureBuffer(const Frame& frame) {
        // All four values must match, because the wl_buffer was created with them; a changed
        // stride alone calls for a new one.
        if (buffer && bufferFormat == frame.format && bufferWidth == frame.width && bufferHeight == frame.height &&
            bufferStride == frame.stride)
            return;
        DropBuffer();
        // Multiplied in 64 bits so that the product cannot wrap before it is checked. A frame 1920
        // wide and 1080 high with stride 7680 needs 8294400 bytes.
        const std::uint64_t bytes = static_cast<std::uint64_t>(frame.stride) * frame.height;
        // A wl_shm pool takes its size as a signed 32-bit number, hence the upper limit. The
        // stride must hold four bytes per pixel, or the conversion would read beyond a row and, in
        // the last one, beyond the mapping.
        if (bytes == 0 || bytes > INT32_MAX || frame.stride < frame.width * 4ull) Fail("bad buffer size offered");
        fd = memfd_create("vtrl-screencopy", MFD_CLOEXEC);
        if (fd < 0) Fail(std::string("memfd_create: ") + std::strerror(errno));
        if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) Fail(std::string("ftruncate: ") + std::strerror(errno));
        // Shared, so that what the compositor writes through the passed descriptor shows up in
        // this mapping.
        data = mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            // MAP_FAILED is not null; left in place, it would make DropBuffer unmap an address
            // that was never mapped.
            data = nullptr;
            Fail(std::string("mmap: ") + std::strerror(errno));
        }
        size = static_cast<std::size_t>(bytes);
        // The pool covers the whole file and the one buffer starts at offset 0, so `data` points
        // at the buffer's first row.
        pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
        buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(frame.width),
                                           static_cast<std::int32_t>(frame.height),
                                           static_cast<std::int32_t>(frame.stride), frame.format);
        // Recorded after the buffer exists. If an earlier step raises, `buffer` is still null and
        // the next call starts over.
        bufferFormat = frame.format;
        bufferWidth = frame.width;
        bufferHeight = frame.height;
        bufferStride = frame.stride;
    }

    // For errors that end the use of the connection, unlike Fail, which leaves it usable for the
    // next capture.
    [[noreturn]] void FailConnection(const std::string& reason) {
        broken = reason;
        Fail(reason);
    }

    [[noreturn]] void FailFromDisplay(int err) {
        // The display keeps its first fatal error, which tells more than the errno of the call
        // that stumbled over it; `err` serves when the display has none.
        const int protocolError = wl_display_get_error(display);
        if (protocolError == EPROTO) FailConnection("protocol error");
        FailConnection(std::string("connection to the compositor: ") + std::strerror(protocolError ? protocolError : err));
    }

    // Reads and handles events until `done` or the deadline; the display's
    // queue is the default one, so this is the only reader.
    template <typename Done>
    void WaitFor(Done done, int timeoutMs) {
        // A fixed deadline on the steady clock, so that a stream of unrelated events cannot
        // prolong the wait.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // Events already queued may satisfy `done` without reading the socket.
        if (wl_display_dispatch_pending(display) < 0) FailFromDisplay(errno);
        while (!done()) {
            // prepare_read refuses while events are queued, so they are handled until it succeeds.
            // From then on every path must either read or cancel, or the next read would be
            // blocked.
            while (wl_display_prepare_read(display) != 0)
                if (wl_display_dispatch_pending(display) < 0) FailFromDisplay(errno);
            // The events handled just above may have met the condition; polling now could wait for
            // an event that never comes.
            if (done()) {
                wl_display_cancel_read(display);
                break;
            }
            // Requests first: the compositor answers only what it has received.
            pollfd p{wl_display_get_fd(display), POLLIN, 0};
            if (wl_display_flush(display) < 0) {
                // EAGAIN means the socket is full. The rest of the requests stays queued, so poll
                // also waits for room to write and the next pass flushes again.
                if (errno != EAGAIN) {
                    const int err = errno;
                    wl_display_cancel_read(display);
                    FailFromDisplay(err);
                }
                p.events |= POLLOUT;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // With no time left poll is skipped and 0 stands for a timeout; a negative value
            // passed to poll would wait without limit.
            const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
            if (ready <= 0) {
                // Saved before cancel_read, which may change errno.
                const int err = errno;
                wl_display_cancel_read(display);
                if (ready < 0 && err == EINTR) continue;
                if (ready == 0) FailConnection("the compositor did not answer within " + std::to_string(timeoutMs) + " ms");
                FailConnection(std::string("poll: ") + std::strerror(err));
            }
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                if (wl_display_read_events(display) < 0) FailFromDisplay(errno);
            } else {
                // Only room for writing was reported: give up the read and go round to flush.
                wl_display_cancel_read(display);
            }
            if (wl_display_dispatch_pending(display) < 0) FailFromDisplay(errno);
        }
    }

    // Returns once the compositor has answered a sync request, so the events it sent before that
    // answer have been handled.
    void Roundtrip(int timeoutMs) {
        bool done = false;
        wl_callback* callback = wl_display_sync(display);
        wl_callback_add_listener(callback, &kSyncListener, &done);
        try {
            WaitFor([&] { return done; }, timeoutMs);
        } catch (...) {
            // The listener writes to `done` on this stack frame; destroying the callback keeps a
            // late answer from reaching it after the exception has left.
            wl_callback_destroy(callback);
            throw;
        }
        wl_callback_destroy(callback);
    }

    // --- listeners: they only record what they are told ---

    static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        auto* s = static_cast<State*>(data);
        if (std::strcmp(interface, wl_shm_interface.name) == 0 && !s->shm) {
            // The tests on `shm`, `manager` and `xdgManager` keep the first global of a kind, so a
            // second announcement does not overwrite a bound pointer.
            s->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !s->manager) {
            // Binding above the announced version is a protocol error, and the listener table has
            // the events up to version 3. A compositor offering 1 is bound at 1, and TakeInto then
            // does not wait for buffer_done.
            s->managerVersion = std::min<std::uint32_t>(version, 3);
            s->manager = static_cast<zwlr_screencopy_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, s->managerVersion));
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !s->xdgManager) {
            // Version 2 names the outputs and still ends each update with done.
            s->xdgManager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min<std::uint32_t>(version, 2)));
            for (auto& out : s->outputs) s->WatchXdg(*out);
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            auto out = std::make_unique<Out>();
            out->global = name;
            out->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
            s->WatchXdg(*out);
            s->outputs.push_back(std::move(out));
        }
    }

    static void OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
        auto* s = static_cast<State*>(data);
        // The number is that of the global, which may belong to something other than an output;
        // then nothing matches and nothing happens.
        for (auto it = s->outputs.begin(); it != s->outputs.end(); ++it) {
            if ((*it)->global == name) {
                DestroyOutput(**it);
                s->outputs.erase(it);
                return;
            }
        }
    }

    static void OnXdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        auto* out = static_cast<Out*>(data);
        out->info.x = x;
        out->info.y = y;
    }
    static void OnXdgSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
        auto* out = static_cast<Out*>(data);
        out->info.width = width;
        out->info.height = height;
    }
    // Empty, but needed: libwayland aborts the program when an event arrives whose listener entry
    // is null. The same goes for the other empty handlers.
    static void OnXdgDone(void*, zxdg_output_v1*) {}
    static void OnXdgName(void* data, zxdg_output_v1*, const char* name) {
        static_cast<Out*>(data)->info.name = name ? name : "";
    }
    static void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}

    static void OnSyncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }

    static void OnBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
                         std::uint32_t height, std::uint32_t stride) {
        auto* f = static_cast<Frame*>(data);
        // The first wl_shm offer is the compositor's preferred one.
        if (f->shmOffered) return;
        f->shmOffered = true;
        f->format = format;
        f->width = width;
        f->height = height;
        f->stride = stride;
    }
    static void OnFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) { static_cast<Frame*>(data)->flags = flags; }
    static void OnReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
        static_cast<Frame*>(data)->ready = true;
    }
    static void OnFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; }
    static void OnDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void OnDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void OnBufferDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->bufferDone = true; }

    // The entries of these tables are matched to events by position, so their order must stay that
    // of the protocol.
    static constexpr wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};
    static constexpr zxdg_output_v1_listener kXdgListener{OnXdgPosition, OnXdgSize, OnXdgDone, OnXdgName, OnXdgDescription};
    static constexpr wl_callback_listener kSyncListener{OnSyncDone};
    static constexpr zwlr_screencopy_frame_v1_listener kFrameListener{OnBuffer, OnFlags, OnReady, OnFailed,
                                                                      OnDamage, OnDmabuf, OnBufferDone};
};

// Converts one row and also tells whether a format is known: with width 0 it touches neither
// pointer, which is how the callers test a format up front.
bool ConvertShmRow(unsigned format, const unsigned char* in, unsigned char* out, int width) {
    switch (format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888: {
        if (width <= 0) return true;
        // Little-endian B, G, R, X bytes: the first three are the image's.
        // Four bytes at a time, the fourth overwritten by the next pixel.
        const int last = width - 1;
        // Pixel 0 writes bytes 0 to 3 and pixel 1 starts at byte 3, putting the spare byte right.
        // The order must therefore run left to right.
        for (int x = 0; x < last; ++x) std::memcpy(out + 3 * x, in + 4 * x, 4);
        // Three bytes only for the last pixel, as a fourth would land beyond the row: with two
        // pixels the row ends at byte 5.
        std::memcpy(out + 3 * last, in + 4 * last, 3);
        return true;
    }
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            // Here red comes first in memory, so the outer two bytes trade places.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return true;
    default:
        return false;
    }
}

void ConvertShmFrameInto(Image& image, unsigned format, bool yInverted, const unsigned char* pixels, std::size_t stride,
                         int width, int height) {
    // Tested before the image is touched, so an unknown format leaves it as it was, and the result
    // of each row below can be ignored.
    if (!ConvertShmRow(format, nullptr, nullptr, 0)) UnsupportedFormat(format);
    // Every pixel is written below: no need to start white when the size stays.
    if (image.BitsPerPixel() != 24 || image.Width() != width || image.Height() != height) {
        image.SetBitsPerPixel(24);
        image.SetWidth(width);
        image.SetHeight(height);
    }
    for (int y = 0; y < height; ++y) {
        // Rows stored bottom up are read from the end: with height 3, image row 0 comes from
        // buffer row 2.
        const int from = yInverted ? height - 1 - y : y;
        // Rows lie `stride` bytes apart, which may be more than the width needs. The offset is
        // computed in size_t so that large frames do not overflow an int.
        ConvertShmRow(format, pixels + static_cast<std::size_t>(from) * stride, image.Row(y), width);
    }
}

Image ConvertShmFrame(unsigned format, bool yInverted, const unsigned char* pixels, std::size_t stride, int width, int height) {
    Image image(24);
    ConvertShmFrameInto(image, format, yInverted, pixels, stride, width, height);
    return image;
}

WlrScreencopy::WlrScreencopy(std::unique_ptr<State> state) : state_(std::move(state)) {}
WlrScreencopy::~WlrScreencopy() = default;

std::unique_ptr<WlrScreencopy> WlrScreencopy::Connect(FocusedOutput focusedOutput) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return nullptr;
    auto state = std::make_unique<State>();
    // From here on State owns the display, so each return below without a result also closes the
    // connection.
    state->display = display;
    state->focusedOutput = std::move(focusedOutput);
    state->registry = wl_display_get_registry(display);
    wl_registry_add_listener(state->registry, &State::kRegistryListener, state.get());
    try {
        // The globals, then what the outputs' xdg-output objects tell.
        state->Roundtrip(5000);
        state->Roundtrip(5000);
    } catch (const Error&) {
        return nullptr;
    }
    // These two are indispensable for a capture. Having no outputs is no reason to refuse, as one
    // may appear later; TakeInto checks again.
    if (!state->manager || !state->shm) return nullptr;
    return std::unique_ptr<WlrScreencopy>(new WlrScreencopy(std::move(state)));
}

std::vector<WlrScreencopy::Output> WlrScreencopy::Outputs() {
    State& s = *state_;
    if (!s.broken.empty()) Fail(s.broken);
    // Handles announcements and removals that have arrived since the last call.
    s.Roundtrip(timeoutMs_);
    std::vector<Output> result;
    for (const auto& out : s.outputs) result.push_back(out->info);
    return result;
}

Image WlrScreencopy::Take() {
    Image image(24);
    TakeInto(image);
    return image;
}

// An image that already has the output's size and 24 bits is reused without being set up again, so
// repeated captures do well to pass the same one.
void WlrScreencopy::TakeInto(Image& image) {
    State& s = *state_;
    if (!s.broken.empty()) Fail(s.broken);
    // Outputs added or removed since the last capture.
    s.Roundtrip(timeoutMs_);
    if (s.outputs.empty()) Fail("the compositor has no output");
    // The fallback when no focused output is told or its name is not in the list.
    State::Out* chosen = s.outputs.front().get();
    if (s.focusedOutput) {
        if (const auto name = s.focusedOutput()) {
            for (const auto& out : s.outputs)
                if (out->info.name == *name) chosen = out.get();
        }
    }

    // Started after the round trip and the focus lookup, so the times in `last_` cover the capture
    // alone.
    const auto start = Clock::now();
    Frame frame;
    // The 0 asks for the output without the cursor drawn over it.
    zwlr_screencopy_frame_v1* request = zwlr_screencopy_manager_v1_capture_output(s.manager, 0, chosen->output);
    zwlr_screencopy_frame_v1_add_listener(request, &State::kFrameListener, &frame);
    // Destroys the request on every way out, exceptions included. Declared after `frame`, it goes
    // first, so no event can reach a `frame` that is gone.
    struct FrameOwner {
        zwlr_screencopy_frame_v1* frame;
        ~FrameOwner() { zwlr_screencopy_frame_v1_destroy(frame); }
    } owner{request};

    // Version 3 lists every buffer type and ends with buffer_done; before it,
    // the wl_shm offer is the only one.
    const bool listEnds = s.managerVersion >= 3;
    s.WaitFor([&] { return frame.failed || frame.bufferDone || (!listEnds && frame.shmOffered); }, timeoutMs_);
    if (frame.failed) Fail("the compositor refused the copy");
    if (!frame.shmOffered) Fail("the compositor offers no shared-memory buffer");
    // Keeps both sizes within what the casts to int and int32 below can hold.
    if (frame.width == 0 || frame.height == 0 || frame.width > 32767 || frame.height > 32767) Fail("bad buffer size offered");
    // Refuses an unknown format before a buffer is made and the compositor copies for nothing.
    if (!ConvertShmRow(frame.format, nullptr, nullptr, 0)) UnsupportedFormat(frame.format);
    last_.offerMs = MsSince(start);
    s.EnsureBuffer(frame);
    // The size and format of the buffer must be those of the offer, which EnsureBuffer has just
    // seen to.
    zwlr_screencopy_frame_v1_copy(request, s.buffer);
    // The pixels may be read only after "ready"; before it the compositor may still be writing
    // into the shared memory.
    s.WaitFor([&] { return frame.ready || frame.failed; }, timeoutMs_);
    if (frame.failed) Fail("the compositor could not copy the output");
    last_.copyMs = MsSince(start);

    const auto convertStart = Clock::now();
    const bool inverted = (frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    ConvertShmFrameInto(image, frame.format, inverted, static_cast<const unsigned char*>(s.data), frame.stride,
                        static_cast<int>(frame.width), static_cast<int>(frame.height));
    last_.convertMs = MsSince(convertStart);
    last_.output = chosen->info.name;
    last_.protocolVersion = s.managerVersion;
    last_.shmFormat = frame.format;
    last_.yInverted = inverted;
}

}  // namespace vtrl::wl

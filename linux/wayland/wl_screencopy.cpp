/*
 * Copies one output of a Wayland compositor into shared memory through wlr-screencopy and turns
 * the result into an image or a direct view of the rows. Opening a connection binds the globals
 * and learns the outputs; each capture then refreshes that knowledge, asks for a frame, picks one
 * of the offered buffer formats, has the compositor fill the buffer and waits until it is ready.
 * The listeners store what arrives, while one waiting loop reads the socket against a deadline.
 * The shared buffer is reused between captures, so a new copy overwrites what an earlier view
 * shows. An error of the connection marks it unusable, and the next capture opens another.
 */
#include "linux/wayland/wl_screencopy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/capture.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/output_geometry.h"
#include "linux/posix/posix_io.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace vtrl::wl {
namespace {

using Clock = std::chrono::steady_clock;

// Fractions are kept: 1500 microseconds give 1.5.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Ends one capture but leaves the connection usable; FailConnection is the variant that also marks
// it as broken.
[[noreturn]] void Fail(const std::string& reason) { throw Error(messages::ScreenCopyFailed(reason)); }

[[noreturn]] void UnsupportedFormat(unsigned format) {
    char text[64];
    std::snprintf(text, sizeof text, "pixel format 0x%08x not supported", format);
    Fail(text);
}

// One wl_shm buffer the compositor offers for a frame.
struct Offer {
    // Size in pixels, stride in bytes from one row to the next.
    std::uint32_t format = 0, width = 0, height = 0, stride = 0;
};

// What one frame has told so far.
struct Frame {
    std::vector<Offer> offers;  // in the compositor's order
    // A copy of one entry of offers, picked once the list is complete.
    Offer chosen;
    // Set by an event that exists from protocol version 3 on; older managers leave it false.
    bool bufferDone = false;
    std::uint32_t flags = 0;
    bool ready = false;
    bool failed = false;
};

}  // namespace

// Owns the connection and everything made from it. Listeners hold its address and those of its Out
// entries, so it lives behind a unique_ptr and is replaced whole on a reconnect, never moved.
struct WlrScreencopy::State {
    struct Out {
        std::uint32_t global = 0;
        wl_output* output = nullptr;
        zxdg_output_v1* xdg = nullptr;
        Output info;
        int transform = 0;  // as wl_output numbers it
    };

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    unsigned managerVersion = 0;
    zxdg_output_manager_v1* xdgManager = nullptr;
    // In the order the compositor announced them. Held by pointer because each Out is listener
    // data and must keep its address when the vector grows.
    std::vector<std::unique_ptr<Out>> outputs;
    FocusedOutput focusedOutput;
    // Empty while the connection works; EnsureConnected tests this to decide on a new one.
    std::string broken;  // why the connection can no longer be used
    // Set together with broken, and keeps EnsureConnected from retrying at once and waiting a
    // second time.
    bool timedOut = false;  // the compositor did not answer: still there, maybe stopped

    // The buffer, kept while the frames keep its format and size.
    int fd = -1;
    // The mapping the compositor writes into; CopyFrame and TakeView hand out pointers into it.
    void* data = nullptr;
    std::size_t size = 0;
    wl_shm_pool* pool = nullptr;
    wl_buffer* buffer = nullptr;
    std::uint32_t bufferFormat = 0, bufferWidth = 0, bufferHeight = 0, bufferStride = 0;

    // The objects go before the display they belong to; disconnecting first would leave them
    // pointing at a freed connection.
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

    // Works on a half-made buffer as well, since each handle is tested and then reset. The
    // remembered format and size may stay: EnsureBuffer ignores them while buffer is null.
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

    // Called both when an output appears and when the manager does, because the registry may
    // announce them in either order. The call that finds both makes the object, and a repeat does
    // nothing.
    void WatchXdg(Out& out) {
        if (!xdgManager || out.xdg) return;
        out.xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager, out.output);
        zxdg_output_v1_add_listener(out.xdg, &kXdgListener, &out);
    }

    // A buffer for the frame's format and size, the previous one when they match.
    void EnsureBuffer(const Offer& frame) {
        // Stride counts too: the same picture size with other row padding needs another wl_buffer.
        if (buffer && bufferFormat == frame.format && bufferWidth == frame.width && bufferHeight == frame.height &&
            bufferStride == frame.stride)
            return;
        DropBuffer();
        // Multiplied in 64 bits, where two 32-bit factors cannot overflow. A frame of 1920 by 1080
        // with a stride of 7680 takes 8294400 bytes.
        const std::uint64_t bytes = static_cast<std::uint64_t>(frame.stride) * frame.height;
        // The converters read rows within the stride, so a row must hold at least four bytes per
        // pixel: 1920 pixels need 7680 or more.
        if (bytes == 0 || bytes > output::kMaxPictureBytes || frame.stride < frame.width * 4ull) Fail("bad buffer size offered");
        // Without MFD_ALLOW_SEALING the F_ADD_SEALS below would be refused.
        fd = memfd_create("vtrl-screencopy", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0) Fail(std::string("memfd_create: ") + posix::ErrorText(errno));
        // The size has to be set before mapping, as touching pages beyond the end of the file
        // raises SIGBUS.
        if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) Fail(std::string("ftruncate: ") + posix::ErrorText(errno));
        // Sealed at its size before the compositor has it: one that cut it
        // short would end this process with SIGBUS at the read.
        if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
            Fail(std::string("F_ADD_SEALS: ") + posix::ErrorText(errno));
        data = mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            // MAP_FAILED is not null, so DropBuffer would otherwise try to unmap it.
            data = nullptr;
            Fail(std::string("mmap: ") + posix::ErrorText(errno));
        }
        size = static_cast<std::size_t>(bytes);
        // The descriptor stays open here after the pool is made, because Rest needs it to release
        // the pages.
        pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
        buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(frame.width),
                                           static_cast<std::int32_t>(frame.height),
                                           static_cast<std::int32_t>(frame.stride), frame.format);
        // Recorded last: a failure further up leaves buffer null, and the next call starts afresh.
        bufferFormat = frame.format;
        bufferWidth = frame.width;
        bufferHeight = frame.height;
        bufferStride = frame.stride;
    }

    // For errors after which the event stream cannot be relied on, such as a lost socket or an
    // answer that may still come late. The stored reason makes the next EnsureConnected open a new
    // connection.
    [[noreturn]] void FailConnection(const std::string& reason) {
        broken = reason;
        Fail(reason);
    }

    // The display's own stored error goes first, as it names the original cause; err, the caller's
    // errno, serves when the display has none. EPROTO means the compositor rejected a request.
    [[noreturn]] void FailFromDisplay(int err) {
        const int protocolError = wl_display_get_error(display);
        if (protocolError == EPROTO) FailConnection("protocol error");
        FailConnection(std::string("connection to the compositor: ") + posix::ErrorText(protocolError ? protocolError : err));
    }

    // Reads and handles events until `done` or the deadline; the display's
    // queue is the default one, so this is the only reader.
    template <typename Done>
    void WaitFor(Done done, int timeoutMs) {
        // Fixed once, so signals and unrelated events do not extend the wait.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // Events already queued may satisfy done without touching the socket.
        if (wl_display_dispatch_pending(display) < 0) FailFromDisplay(errno);
        while (!done()) {
            // prepare_read refuses while events are queued, hence the dispatch until it succeeds.
            // From then on every path must either read or cancel, or a later read would wait for
            // this one.
            while (wl_display_prepare_read(display) != 0)
                if (wl_display_dispatch_pending(display) < 0) FailFromDisplay(errno);
            // The dispatch just above may have brought the awaited event; polling now could wait
            // for one that does not come.
            if (done()) {
                wl_display_cancel_read(display);
                break;
            }
            // Requests first: the compositor answers only what it has received.
            pollfd p{wl_display_get_fd(display), POLLIN, 0};
            // EAGAIN means the socket is full: poll then also waits for room, and the next pass
            // sends the rest.
            if (wl_display_flush(display) < 0) {
                if (errno != EAGAIN) {
                    // Saved first, since cancel_read may change errno.
                    const int err = errno;
                    wl_display_cancel_read(display);
                    FailFromDisplay(err);
                }
                p.events |= POLLOUT;
            }
            // Cut to whole milliseconds: with 0.4 ms left this is 0, poll is skipped and the wait
            // counts as timed out.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
            if (ready <= 0) {
                const int err = errno;
                wl_display_cancel_read(display);
                // A signal merely restarts the pass; the read was cancelled above and is prepared
                // again.
                if (ready < 0 && err == EINTR) continue;
                if (ready == 0) {
                    timedOut = true;
                    FailConnection("the compositor did not answer within " + std::to_string(timeoutMs) + " ms");
                }
                FailConnection(std::string("poll: ") + posix::ErrorText(err));
            }
            // A hang-up is read too: the last events may still be in the socket, and after them
            // the read reports the failure.
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                if (wl_display_read_events(display) < 0) FailFromDisplay(errno);
            } else {
                // Woken just for writing: the prepared read is given up, and the next pass flushes
                // again.
                wl_display_cancel_read(display);
            }
            if (wl_display_dispatch_pending(display) < 0) FailFromDisplay(errno);
        }
    }

    // The compositor answers a sync after handling the requests sent before it, so on return the
    // events those requests caused have been handled as well.
    void Roundtrip(int timeoutMs) {
        bool done = false;
        wl_callback* callback = wl_display_sync(display);
        wl_callback_add_listener(callback, &kSyncListener, &done);
        try {
            WaitFor([&] { return done; }, timeoutMs);
        } catch (...) {
            // The callback points at done on this stack frame; left alive, a late answer would
            // write to it after the return.
            wl_callback_destroy(callback);
            throw;
        }
        wl_callback_destroy(callback);
    }

    // --- listeners: they only record what they are told ---

    static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        // For the single-instance globals the first one announced is kept; outputs are all
        // collected.
        auto* s = static_cast<State*>(data);
        if (std::strcmp(interface, wl_shm_interface.name) == 0 && !s->shm) {
            s->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !s->manager) {
            // Binding above the announced version is a protocol error, and above 3 there are no
            // handlers here: an announced 1 stays 1, a 4 becomes 3.
            s->managerVersion = std::min<std::uint32_t>(version, 3);
            s->manager = static_cast<zwlr_screencopy_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, s->managerVersion));
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !s->xdgManager) {
            // Version 2 names the outputs and still ends each update with done.
            s->xdgManager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min<std::uint32_t>(version, 2)));
            // Outputs announced before the manager get their xdg-output now.
            for (auto& out : s->outputs) s->WatchXdg(*out);
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            auto out = std::make_unique<Out>();
            out->global = name;
            // Version 2 tells the scale and ends each update with done; the
            // transform comes with the geometry from version 1 on.
            out->output = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 2)));
            // Moving the unique_ptr into the vector later does not move the Out, so this pointer
            // stays good.
            wl_output_add_listener(out->output, &kOutputListener, out.get());
            s->WatchXdg(*out);
            s->outputs.push_back(std::move(out));
        }
    }

    // Names that belong to other globals match no output and are ignored.
    static void OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
        auto* s = static_cast<State*>(data);
        for (auto it = s->outputs.begin(); it != s->outputs.end(); ++it) {
            if ((*it)->global == name) {
                DestroyOutput(**it);
                s->outputs.erase(it);
                // Leaves at once, because erase has invalidated the iterator.
                return;
            }
        }
    }

    // Position in the compositor's layout, in logical units, not pixels of the buffer.
    static void OnXdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        auto* out = static_cast<Out*>(data);
        out->info.x = x;
        out->info.y = y;
    }
    // Logical size: an output 3840 pixels wide at scale 2 reports 1920 here, while the frame offer
    // still says 3840.
    static void OnXdgSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
        auto* out = static_cast<Out*>(data);
        out->info.width = width;
        out->info.height = height;
    }
    // Empty handlers must exist all the same: libwayland aborts the program when an event arrives
    // for a null entry.
    static void OnXdgDone(void*, zxdg_output_v1*) {}
    static void OnXdgName(void* data, zxdg_output_v1*, const char* name) {
        static_cast<Out*>(data)->info.name = name ? name : "";
    }
    static void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}

    static void OnOutputGeometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                 std::int32_t, const char*, const char*, std::int32_t transform) {
        // Kept as the raw protocol number; CopyFrame translates it.
        static_cast<Out*>(data)->transform = transform;
    }
    static void OnOutputMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
    static void OnOutputDone(void*, wl_output*) {}
    static void OnOutputScale(void* data, wl_output*, std::int32_t factor) { static_cast<Out*>(data)->info.scale = factor; }

    static void OnSyncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }

    static void OnBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
                         std::uint32_t height, std::uint32_t stride) {
        // Every offer: the first is the compositor's preference, not always one read without loss.
        static_cast<Frame*>(data)->offers.push_back(Offer{format, width, height, stride});
    }
    // Arrives before ready, so CopyFrame can use it once its second wait ends.
    static void OnFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) { static_cast<Frame*>(data)->flags = flags; }
    static void OnReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
        static_cast<Frame*>(data)->ready = true;
    }
    static void OnFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; }
    static void OnDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void OnDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void OnBufferDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->bufferDone = true; }

    // In this table and those below, entries follow the order of events in the protocol, since
    // libwayland picks the handler by event number.
    static constexpr wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};
    static constexpr zxdg_output_v1_listener kXdgListener{OnXdgPosition, OnXdgSize, OnXdgDone, OnXdgName, OnXdgDescription};
    static constexpr wl_callback_listener kSyncListener{OnSyncDone};
    // The two null entries belong to the name and description events of version 4; outputs are
    // bound at version 2 at most, so these are not sent.
    static constexpr wl_output_listener kOutputListener{OnOutputGeometry, OnOutputMode, OnOutputDone, OnOutputScale,
                                                        nullptr, nullptr};
    static constexpr zwlr_screencopy_frame_v1_listener kFrameListener{OnBuffer, OnFlags, OnReady, OnFailed,
                                                                      OnDamage, OnDmabuf, OnBufferDone};
};

// Each copy restarts this single-shot timer, so Rest runs one interval after the last copy and not
// periodically.
WlrScreencopy::WlrScreencopy(std::unique_ptr<State> state) : state_(std::move(state)) {
    rest_.setSingleShot(true);
    rest_.setInterval(kScreenCopyKeptMilliseconds);
    QObject::connect(&rest_, &QTimer::timeout, [this] { Rest(); });
}

// Gives back the memory of an idle screen copy while keeping the connection and the buffer
// objects.
void WlrScreencopy::Rest() {
    // The timer may fire inside a capture (its message pump): the rows it reads stay.
    if (ScreenCopyInUse()) {
        // Tries again one interval later.
        rest_.start();
        return;
    }
    // The unturned picture of a rotated output; Convert makes it anew when needed.
    buffer_.reset();
    // The pages go from the compositor's mapping too; the buffer, still
    // known to both, is filled anew by the next copy.
    State& s = *state_;
    // KEEP_SIZE leaves the file length as it is, so the mapping stays valid and the pages read as
    // zeros until refilled. The seal against shrinking does not forbid this.
    if (s.fd >= 0) fallocate(s.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(s.size));
}
WlrScreencopy::~WlrScreencopy() = default;

namespace {

// A connection to the session's compositor with its globals and outputs
// known; nullptr when there is none or it lacks the screen copy.
std::unique_ptr<WlrScreencopy::State> Open(const WlrScreencopy::FocusedOutput& focusedOutput, int timeoutMs) {
    // libwayland would fall back to "wayland-0" where the session names no display.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // Holds the number of an already open socket, which libwayland prefers to a display name. It
    // clears the variable on taking it, so this way works for one connection.
    const char* socket = std::getenv("WAYLAND_SOCKET");
    if ((!name || !*name) && (!socket || !*socket)) return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return nullptr;
    auto state = std::make_unique<WlrScreencopy::State>();
    // From here on each early return disconnects through the State destructor.
    state->display = display;
    state->focusedOutput = focusedOutput;
    state->registry = wl_display_get_registry(display);
    wl_registry_add_listener(state->registry, &WlrScreencopy::State::kRegistryListener, state.get());
    try {
        // The globals, then what the outputs and their xdg-output objects tell.
        state->Roundtrip(timeoutMs);
        // The outputs are bound inside the callbacks of the first trip, so their answers are sure
        // to be in only after a second.
        state->Roundtrip(timeoutMs);
    } catch (const Error&) {
        return nullptr;
    }
    // The xdg-output manager is optional: without it outputs get no name, so a focused output
    // cannot be matched and the first is taken.
    if (!state->manager || !state->shm) return nullptr;
    return state;
}

}  // namespace

// Returns nullptr instead of throwing when no usable compositor answers; each of the two round
// trips may take up to 5000 ms.
std::unique_ptr<WlrScreencopy> WlrScreencopy::Connect(FocusedOutput focusedOutput) {
    auto state = Open(focusedOutput, 5000);
    if (!state) return nullptr;
    return std::unique_ptr<WlrScreencopy>(new WlrScreencopy(std::move(state)));
}

void WlrScreencopy::EnsureConnected() {
    // A copy that timed out or a compositor that ended or restarted: the
    // next capture connects anew, to whichever compositor serves the display now.
    if (!state_->broken.empty()) {
        // Opened before the old State is given up: on failure broken stays set, the old reason is
        // reported and the next capture tries again.
        auto fresh = Open(state_->focusedOutput, timeoutMs_);
        if (!fresh) Fail(state_->broken);
        // Destroying the old State unmaps its buffer, which ends views that TakeView returned from
        // it.
        state_ = std::move(fresh);
    }
    try {
        // Outputs added or removed since the last capture.
        state_->Roundtrip(timeoutMs_);
    } catch (const Error&) {
        // A connection that ended (a compositor restarted since): at once
        // anew; one that waits on a stopped compositor would only wait again.
        if (state_->timedOut) throw;
        // One retry; if that fails too, the error of the first connection is passed on.
        auto fresh = Open(state_->focusedOutput, timeoutMs_);
        if (!fresh) throw;
        state_ = std::move(fresh);
    }
}

// Refreshes first, so it can throw like a capture; the copies come in the order the outputs were
// announced.
std::vector<WlrScreencopy::Output> WlrScreencopy::Outputs() {
    EnsureConnected();
    std::vector<Output> result;
    for (const auto& out : state_->outputs) result.push_back(out->info);
    return result;
}

Image WlrScreencopy::Take() {
    Image image(24);
    TakeInto(image);
    return image;
}

// What a copied frame is and where it lies.
struct WlrScreencopy::Copied {
    // Borrowed from the State's mapping: good until the next copy, a reconnect or Rest.
    const std::uint8_t* pixels = nullptr;
    std::uint32_t format = 0, stride = 0;
    int width = 0, height = 0;
    // The first row in memory is the bottom one of the picture.
    bool inverted = false;
    output::Transform transform = output::Transform::Normal;
};

// Works in two steps: the frame request brings buffer offers, then a matching buffer is sent back
// and filled. The pixels returned still have the compositor's format, row order and rotation,
// which Convert or TakeView deal with.
WlrScreencopy::Copied WlrScreencopy::CopyFrame() {
    EnsureConnected();
    State& s = *state_;
    if (s.outputs.empty()) Fail("the compositor has no output");
    // The fallback, kept when no focused name is given or the name matches no output.
    State::Out* chosen = s.outputs.front().get();
    if (s.focusedOutput) {
        if (const auto name = s.focusedOutput()) {
            for (const auto& out : s.outputs)
                if (out->info.name == *name) chosen = out.get();
        }
    }

    const auto start = Clock::now();
    Frame frame;
    zwlr_screencopy_frame_v1* request = zwlr_screencopy_manager_v1_capture_output(s.manager, 0, chosen->output);
    zwlr_screencopy_frame_v1_add_listener(request, &State::kFrameListener, &frame);
    // Declared after frame and so destroyed before it, on a throw as well: the listener cannot be
    // called with a Frame that is gone.
    struct FrameOwner {
        zwlr_screencopy_frame_v1* frame;
        ~FrameOwner() { zwlr_screencopy_frame_v1_destroy(frame); }
    } owner{request};

    // Version 3 lists every buffer type and ends with buffer_done; before it,
    // the wl_shm offer is the only one.
    const bool listEnds = s.managerVersion >= 3;
    // A refusal comes without offers, so failed has to end the wait too.
    s.WaitFor([&] { return frame.failed || frame.bufferDone || (!listEnds && !frame.offers.empty()); }, timeoutMs_);
    if (frame.failed) Fail("the compositor refused the copy");
    if (frame.offers.empty()) Fail("the compositor offers no shared-memory buffer");
    std::vector<std::uint32_t> formats;
    // Same order as the offers, so the picked index fits both lists.
    for (const Offer& offer : frame.offers) formats.push_back(offer.format);
    const auto pick = output::ChooseFormat(formats);
    // Names the first offer, the compositor's preferred format.
    if (!pick) UnsupportedFormat(frame.offers.front().format);
    frame.chosen = frame.offers[*pick];
    const Offer& offer = frame.chosen;
    // Also keeps the narrowing to int and int32_t further on in range.
    if (offer.width == 0 || offer.height == 0 || offer.width > 32767 || offer.height > 32767) Fail("bad buffer size offered");
    last_.offerMs = MsSince(start);
    // Size, stride and format must equal the offer exactly; the compositor answers any other
    // buffer with a protocol error, which ends the connection.
    s.EnsureBuffer(offer);
    // Without an event loop (a tool of its own) the buffer simply stays.
    if (QCoreApplication::instance()) rest_.start();
    zwlr_screencopy_frame_v1_copy(request, s.buffer);
    // Until ready arrives the compositor may still be writing, so the pixels are not read earlier.
    s.WaitFor([&] { return frame.ready || frame.failed; }, timeoutMs_);
    if (frame.failed) Fail("the compositor could not copy the output");
    // Counted from the request, offer included: with offerMs 3 and copyMs 9, the copy itself took
    // 6.
    last_.copyMs = MsSince(start);

    const bool inverted = (frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
    // Stays 0 when TakeView returns the rows in place, as Convert is not run then.
    last_.convertMs = 0;
    last_.output = chosen->info.name;
    last_.protocolVersion = s.managerVersion;
    last_.shmFormat = offer.format;
    last_.yInverted = inverted;
    last_.transform = chosen->transform;
    last_.logicalWidth = chosen->info.width;
    last_.logicalHeight = chosen->info.height;
    Copied copied;
    copied.pixels = static_cast<const std::uint8_t*>(s.data);
    copied.format = offer.format;
    copied.stride = offer.stride;
    copied.width = static_cast<int>(offer.width);
    copied.height = static_cast<int>(offer.height);
    copied.inverted = inverted;
    copied.transform = output::TransformOf(chosen->transform);
    return copied;
}

// Leaves the mapping untouched. An upright output is converted straight into image; a turned one
// passes through buffer_, which is kept for the next capture until Rest drops it.
void WlrScreencopy::Convert(const Copied& f, Image& image) {
    const auto convertStart = Clock::now();
    if (f.transform == output::Transform::Normal) {
        output::ConvertFrame(image, f.format, f.inverted, f.pixels, f.stride, f.width, f.height);
    } else {
        // The buffer lies as the display's panel does: turned as the person sees it.
        if (!buffer_) buffer_.emplace(24);
        // Takes the size as offered, before turning; the flip of an inverted frame is settled
        // here, so ToSeen deals with rotation alone.
        output::ConvertFrame(*buffer_, f.format, f.inverted, f.pixels, f.stride, f.width, f.height);
        output::ToSeen(*buffer_, f.transform, image);
    }
    last_.convertMs = MsSince(convertStart);
}

void WlrScreencopy::TakeInto(Image& image) { Convert(CopyFrame(), image); }

// Saves a conversion when the rows are upright and in one of two 32-bit formats: the view then
// points into the shared buffer and spare is untouched. Otherwise the view is of spare, which must
// outlive it. In the first case the next capture overwrites what the view shows.
ImageView WlrScreencopy::TakeView(Image& spare) {
    const Copied f = CopyFrame();
    const bool inPlace = f.transform == output::Transform::Normal &&
                         (f.format == output::format::kXrgb8888 || f.format == output::format::kArgb8888);
    if (!inPlace) {
        Convert(f, spare);
        return spare.View();
    }
    // Little-endian blue, green, red, then a byte that is never read.
    ImageView view;
    // An inverted frame is read from its last row upwards. With 1080 rows of 7680 bytes, top lies
    // at offset 1079 * 7680 = 8286720 and each step goes back 7680, reaching offset 0 at the last
    // row. CopyFrame has refused a height of 0, so height - 1 is not negative.
    view.step = f.inverted ? -static_cast<std::ptrdiff_t>(f.stride) : static_cast<std::ptrdiff_t>(f.stride);
    view.top = f.inverted ? f.pixels + static_cast<std::size_t>(f.height - 1) * f.stride : f.pixels;
    view.width = f.width;
    view.height = f.height;
    // Unlike the 24-bit image Take returns, so readers have to go by this field.
    view.bitsPerPixel = 32;
    return view;
}

// Describes the output of the last copy, in layout units; without a positive width and height
// there is no answer.
std::optional<output::Size> WlrScreencopy::Logical() const {
    if (last_.logicalWidth <= 0 || last_.logicalHeight <= 0) return std::nullopt;
    return output::Size{last_.logicalWidth, last_.logicalHeight};
}

}  // namespace vtrl::wl

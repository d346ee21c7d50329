// X11 backend for platform::Screen: the primary RandR monitor read from the root window through MIT-SHM (one segment, reused), plain GetImage where shared memory is refused; leaves out the mouse cursor, colour-mapped (8-bit) visuals and windows that a compositor draws off-screen.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "linux/x11_platform.h"

namespace vtrl::x11 {
namespace {

// How the root visual packs a pixel: each channel's mask and its shift to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;  // right shift that brings the channel's top bit to bit 7
    int bits = 0;
};

Channel ChannelOf(std::uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (!mask) return c;
    int low = 0;
    while (!((mask >> low) & 1u)) ++low;
    int bits = 0;
    while ((mask >> (low + bits)) & 1u) ++bits;
    c.bits = bits;
    c.shift = low + bits - 8;
    return c;
}

std::uint8_t Extract(std::uint32_t pixel, const Channel& c) {
    std::uint32_t v = pixel & c.mask;
    v = c.shift >= 0 ? v >> c.shift : v << -c.shift;
    // Fewer than 8 bits: the top bits repeated below, so full intensity stays 255.
    if (c.bits > 0 && c.bits < 8) v |= v >> c.bits;
    return static_cast<std::uint8_t>(v & 0xff);
}

const xcb_screen_t* ScreenOf(xcb_connection_t* connection, xcb_window_t root) {
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it))
        if (it.data->root == root) return it.data;
    return nullptr;
}

const xcb_visualtype_t* RootVisual(const xcb_screen_t* screen) {
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual) return v.data;
    return nullptr;
}

int BitsPerPixelOfDepth(xcb_connection_t* connection, int depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth) return f.data->bits_per_pixel;
    return depth;
}

}  // namespace

XcbScreen::XcbScreen(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root) {}

XcbScreen::~XcbScreen() {
    DetachSegment();
    std::free(reply_);
}

Monitor XcbScreen::Primary() {
    Monitor whole;
    const xcb_screen_t* screen = ScreenOf(connection_, root_);
    if (!screen) return whole;
    whole.width = screen->width_in_pixels;
    whole.height = screen->height_in_pixels;

    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
    if (!randr || !randr->present) return whole;
    xcb_randr_get_output_primary_reply_t* primary =
        xcb_randr_get_output_primary_reply(connection_, xcb_randr_get_output_primary(connection_, root_), nullptr);
    if (!primary) return whole;
    const xcb_randr_output_t output = primary->output;
    std::free(primary);
    // No primary output set (Xvfb's, a single-monitor server's): the root is the screen.
    if (output == XCB_NONE) return whole;
    xcb_randr_get_output_info_reply_t* info = xcb_randr_get_output_info_reply(
        connection_, xcb_randr_get_output_info(connection_, output, XCB_CURRENT_TIME), nullptr);
    if (!info) return whole;
    const xcb_randr_crtc_t crtc = info->crtc;
    std::free(info);
    if (crtc == XCB_NONE) return whole;
    xcb_randr_get_crtc_info_reply_t* geometry =
        xcb_randr_get_crtc_info_reply(connection_, xcb_randr_get_crtc_info(connection_, crtc, XCB_CURRENT_TIME), nullptr);
    if (!geometry) return whole;
    Monitor m{geometry->x, geometry->y, geometry->width, geometry->height};
    std::free(geometry);
    return m.width > 0 && m.height > 0 ? m : whole;
}

Monitor XcbScreen::RecentPrimary() {
    // Three round trips to the server each time; a monitor that changes within
    // a quarter second of a capture is taken at the next one.
    const auto now = std::chrono::steady_clock::now();
    if (recentAt_ == std::chrono::steady_clock::time_point{} || now - recentAt_ > std::chrono::milliseconds(250)) {
        recent_ = Primary();
        recentAt_ = now;
    }
    return recent_;
}

int XcbScreen::Width() { return RecentPrimary().width; }
int XcbScreen::Height() { return RecentPrimary().height; }

platform::DisplayFormat XcbScreen::Display() {
    platform::DisplayFormat format;
    const xcb_screen_t* screen = ScreenOf(connection_, root_);
    if (!screen) return format;
    // A 24-bit visual lives in 32-bit pixels; Windows reports such a desktop as 32 bits too.
    const int depth = screen->root_depth;
    format.bitsPerPixel = depth >= 24 ? 32 : BitsPerPixelOfDepth(connection_, depth);
    if (format.bitsPerPixel == 15) format.bitsPerPixel = 16;
    return format;
}

bool XcbScreen::AttachSegment(std::size_t size) {
    if (segment_ && shmSize_ >= size) return true;
    DetachSegment();
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
    if (!shm || !shm->present) return false;
    shmId_ = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shmId_ < 0) return false;
    shmAddress_ = shmat(shmId_, nullptr, 0);
    if (shmAddress_ == reinterpret_cast<void*>(-1)) {
        shmAddress_ = nullptr;
        shmctl(shmId_, IPC_RMID, nullptr);
        shmId_ = -1;
        return false;
    }
    segment_ = xcb_generate_id(connection_);
    xcb_generic_error_t* error = xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment_, shmId_, 0));
    // Marked for removal at once: the segment goes with the last detach, a crash included.
    shmctl(shmId_, IPC_RMID, nullptr);
    if (error) {
        // A server on another host (or in another IPC namespace) cannot see the segment.
        std::free(error);
        segment_ = 0;
        DetachSegment();
        return false;
    }
    shmSize_ = size;
    return true;
}

void XcbScreen::DetachSegment() {
    if (segment_) xcb_shm_detach(connection_, segment_);
    segment_ = 0;
    if (shmAddress_) shmdt(shmAddress_);
    shmAddress_ = nullptr;
    shmId_ = -1;
    shmSize_ = 0;
}

const std::uint8_t* XcbScreen::Grab(const Monitor& m, std::uint32_t& bytesPerRow, int& bitsPerPixel) {
    const xcb_screen_t* screen = ScreenOf(connection_, root_);
    if (!screen) throw Error(messages::NoDeviceContext());
    bitsPerPixel = BitsPerPixelOfDepth(connection_, screen->root_depth);
    // ZPixmap rows are padded to the server's scanline unit, 32 bits everywhere in practice.
    bytesPerRow = static_cast<std::uint32_t>((static_cast<std::uint64_t>(m.width) * bitsPerPixel + 31) / 32 * 4);
    const std::size_t size = static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(m.height);

    if (shmUsable_ && AttachSegment(size)) {
        xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
            connection_,
            xcb_shm_get_image(connection_, root_, static_cast<std::int16_t>(m.x), static_cast<std::int16_t>(m.y),
                              static_cast<std::uint16_t>(m.width), static_cast<std::uint16_t>(m.height), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
            nullptr);
        if (reply) {
            std::free(reply);
            return static_cast<const std::uint8_t*>(shmAddress_);
        }
        shmUsable_ = false;
        DetachSegment();
    } else {
        shmUsable_ = false;
    }

    std::free(reply_);
    reply_ = nullptr;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(m.x), static_cast<std::int16_t>(m.y),
                      static_cast<std::uint16_t>(m.width), static_cast<std::uint16_t>(m.height), ~0u),
        nullptr);
    if (!image) throw Error(messages::NoDeviceContext());
    reply_ = image;
    if (static_cast<std::size_t>(xcb_get_image_data_length(image)) < size) throw Error(messages::NoDeviceContext());
    return xcb_get_image_data(image);
}

void XcbScreen::CopyToImage(const Rect& area, Image& image) {
    if (xcb_connection_has_error(connection_)) throw Error(messages::NoDeviceContext());
    if (image.Empty()) return;
    const Monitor m = RecentPrimary();
    if (m.width <= 0 || m.height <= 0) throw Error(messages::NoDeviceContext());
    const xcb_screen_t* screen = ScreenOf(connection_, root_);
    const xcb_visualtype_t* visual = screen ? RootVisual(screen) : nullptr;
    if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR))
        throw Error(messages::NoDeviceContext());

    std::uint32_t stride = 0;
    int bpp = 0;
    const std::uint8_t* pixels = Grab(m, stride, bpp);
    const bool msbFirst = xcb_get_setup(connection_)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    const int bytes = bpp / 8;
    if (bytes < 2 || bytes > 4) throw Error(messages::NoDeviceContext());
    const Channel red = ChannelOf(visual->red_mask), green = ChannelOf(visual->green_mask), blue = ChannelOf(visual->blue_mask);
    const bool plain = bytes == 4 && !msbFirst && visual->red_mask == 0xff0000u && visual->green_mask == 0xff00u &&
                       visual->blue_mask == 0xffu;

    // One row of the screen into 24-bit blue-green-red.
    const auto convertRow = [&](const std::uint8_t* in, std::uint8_t* out) {
        if (plain) {
            for (int x = 0; x < m.width; ++x, in += 4, out += 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
            return;
        }
        for (int x = 0; x < m.width; ++x, in += bytes, out += 3) {
            std::uint32_t p = 0;
            for (int b = 0; b < bytes; ++b) p |= static_cast<std::uint32_t>(in[msbFirst ? b : bytes - 1 - b]) << (8 * (bytes - 1 - b));
            out[0] = Extract(p, blue);
            out[1] = Extract(p, green);
            out[2] = Extract(p, red);
        }
    };

    // The whole screen onto an image of its size: straight into its rows.
    if (area == Rect{0, 0, m.width, m.height} && image.Width() == m.width && image.Height() == m.height &&
        image.BitsPerPixel() == 24) {
        for (int y = 0; y < m.height; ++y) convertRow(pixels + static_cast<std::size_t>(y) * stride, image.Row(y));
        return;
    }
    // Anything else goes through the scaling copy, which leaves what lies
    // outside the screen as it was.
    Image desktop(24);
    desktop.SetWidth(m.width);
    desktop.SetHeight(m.height);
    for (int y = 0; y < m.height; ++y) convertRow(pixels + static_cast<std::size_t>(y) * stride, desktop.Row(y));
    StretchCopy(desktop, area, image, Rect{0, 0, image.Width(), image.Height()});
}

}  // namespace vtrl::x11

// The primary monitor's pixels through MIT-SHM, plain GetImage where refused.
// Leaves out the cursor and colour-mapped (8-bit) visuals.
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <malloc.h>

#include <algorithm>

#include "core/error.h"
#include "core/messages.h"
#include "linux/x11/x11_platform.h"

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

XcbScreen::XcbScreen(xcb_connection_t* connection, xcb_window_t root, std::chrono::milliseconds keep)
    : connection_(connection), root_(root) {
    release_.setSingleShot(true);
    release_.setInterval(keep);
    QObject::connect(&release_, &QTimer::timeout, [this] { Release(); });
}

void XcbScreen::Release() {
    // The timer may fire inside a capture (its message pump): the rows it reads stay.
    if (ScreenCopyInUse()) {
        release_.start();
        return;
    }
    segment_.reset();
    reply_.reset();
    converted_.reset();
    // The freed heap (a refused segment's reply, converted rows) back to the system too.
    malloc_trim(0);
}

XcbScreen::~XcbScreen() = default;

bool XcbScreen::HasMonitors() {
    if (!monitorsKnown_) {
        monitorsKnown_ = true;
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
        if (randr && randr->present) {
            // The server answers GetMonitors only to a client that has said it
            // speaks 1.5; the version this library speaks, as Qt asks on its connection.
            const auto version = Owned(xcb_randr_query_version_reply(
                connection_, xcb_randr_query_version(connection_, XCB_RANDR_MAJOR_VERSION, XCB_RANDR_MINOR_VERSION), nullptr));
            randrOutputs_ = version && (version->major_version > 1 || version->minor_version >= 3);
            hasMonitors_ = version && (version->major_version > 1 || version->minor_version >= 5);
        }
    }
    return hasMonitors_;
}

std::optional<Monitor> XcbScreen::PrimaryMonitor() {
    if (!HasMonitors()) return std::nullopt;
    // Only the active monitors: those whose outputs show something.
    const auto reply = Owned(xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr));
    if (!reply) return std::nullopt;
    std::optional<Monitor> first;
    for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const Monitor m{it.data->x, it.data->y, it.data->width, it.data->height};
        if (m.width <= 0 || m.height <= 0) continue;
        if (it.data->primary) return m;
        if (!first) first = m;
    }
    return first;
}

std::optional<Monitor> XcbScreen::PrimaryOutput() {
    HasMonitors();
    if (!randrOutputs_) return std::nullopt;
    const auto primary = Owned(xcb_randr_get_output_primary_reply(connection_, xcb_randr_get_output_primary(connection_, root_), nullptr));
    if (!primary || primary->output == XCB_NONE) return std::nullopt;
    const auto info = Owned(xcb_randr_get_output_info_reply(
        connection_, xcb_randr_get_output_info(connection_, primary->output, XCB_CURRENT_TIME), nullptr));
    if (!info || info->crtc == XCB_NONE) return std::nullopt;
    const auto crtc = Owned(xcb_randr_get_crtc_info_reply(connection_, xcb_randr_get_crtc_info(connection_, info->crtc, XCB_CURRENT_TIME), nullptr));
    if (!crtc || crtc->width == 0 || crtc->height == 0) return std::nullopt;
    return Monitor{crtc->x, crtc->y, crtc->width, crtc->height};
}

Monitor XcbScreen::Primary() {
    Monitor whole;
    const xcb_screen_t* screen = ScreenOf(connection_, root_);
    if (!screen) return whole;
    whole.width = screen->width_in_pixels;
    whole.height = screen->height_in_pixels;
    // As Qt names its primary screen: the monitor the desktop marks primary,
    // else the first one; before RandR 1.5, the primary output's CRTC.
    std::optional<Monitor> primary = PrimaryMonitor();
    if (!primary) primary = PrimaryOutput();
    if (!primary) return whole;
    // Whatever of it lies off the root cannot be copied.
    const std::int32_t left = std::max(primary->x, 0), top = std::max(primary->y, 0);
    const std::int32_t right = std::min(primary->x + primary->width, whole.width);
    const std::int32_t bottom = std::min(primary->y + primary->height, whole.height);
    if (right <= left || bottom <= top) return whole;
    return Monitor{left, top, right - left, bottom - top};
}

Monitor XcbScreen::RecentPrimary() {
    // Round trips to the server each time; a monitor that changes within a
    // quarter second of a capture is taken at the next one.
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

const std::uint8_t* XcbScreen::Grab(const Monitor& m, std::uint32_t& bytesPerRow, int& bitsPerPixel) {
    const xcb_screen_t* screen = ScreenOf(connection_, root_);
    if (!screen) throw Error(messages::NoDeviceContext());
    bitsPerPixel = BitsPerPixelOfDepth(connection_, screen->root_depth);
    // ZPixmap rows are padded to the server's scanline unit, 32 bits everywhere in practice.
    bytesPerRow = static_cast<std::uint32_t>((static_cast<std::uint64_t>(m.width) * bitsPerPixel + 31) / 32 * 4);
    const std::size_t size = static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(m.height);

    release_.start();
    if (shmUsable_ && (!segment_ || segment_->Size() < size)) {
        segment_.reset();
        segment_ = ShmSegment::Attach(connection_, size);
        if (!segment_) shmUsable_ = false;
    }
    if (segment_) {
        const auto reply = Owned(xcb_shm_get_image_reply(
            connection_,
            xcb_shm_get_image(connection_, root_, static_cast<std::int16_t>(m.x), static_cast<std::int16_t>(m.y),
                              static_cast<std::uint16_t>(m.width), static_cast<std::uint16_t>(m.height), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_->Id(), 0),
            nullptr));
        if (reply) return segment_->Data();
        shmUsable_ = false;
        segment_.reset();
    }

    reply_.reset();
    reply_ = Owned(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(m.x), static_cast<std::int16_t>(m.y),
                      static_cast<std::uint16_t>(m.width), static_cast<std::uint16_t>(m.height), ~0u),
        nullptr));
    if (!reply_ || static_cast<std::size_t>(xcb_get_image_data_length(reply_.get())) < size) throw Error(messages::NoDeviceContext());
    return xcb_get_image_data(reply_.get());
}

// The root's pixels as the server packs them, with what it takes to read them.
struct XcbScreen::Grabbed {
    Monitor monitor;
    const std::uint8_t* pixels = nullptr;
    std::uint32_t stride = 0;
    int bytes = 0;
    bool msbFirst = false;
    bool plain = false;  // blue, green, red, spare: read as they are
    Channel red, green, blue;
};

XcbScreen::Grabbed XcbScreen::GrabPrimary() {
    if (xcb_connection_has_error(connection_)) throw Error(messages::NoDeviceContext());
    Grabbed g;
    g.monitor = RecentPrimary();
    const Monitor& m = g.monitor;
    if (m.width <= 0 || m.height <= 0) throw Error(messages::NoDeviceContext());
    const xcb_screen_t* screen = ScreenOf(connection_, root_);
    const xcb_visualtype_t* visual = screen ? RootVisual(screen) : nullptr;
    if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR))
        throw Error(messages::NoDeviceContext());

    int bpp = 0;
    g.pixels = Grab(m, g.stride, bpp);
    g.msbFirst = xcb_get_setup(connection_)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    g.bytes = bpp / 8;
    if (g.bytes < 2 || g.bytes > 4) throw Error(messages::NoDeviceContext());
    g.red = ChannelOf(visual->red_mask);
    g.green = ChannelOf(visual->green_mask);
    g.blue = ChannelOf(visual->blue_mask);
    g.plain = g.bytes == 4 && !g.msbFirst && visual->red_mask == 0xff0000u && visual->green_mask == 0xff00u &&
              visual->blue_mask == 0xffu;
    return g;
}

// One row of the screen into 24-bit blue-green-red.
void XcbScreen::ConvertRow(const Grabbed& g, int y, std::uint8_t* out) {
    const std::uint8_t* in = g.pixels + static_cast<std::size_t>(y) * g.stride;
    if (g.plain) {
        for (int x = 0; x < g.monitor.width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        return;
    }
    for (int x = 0; x < g.monitor.width; ++x, in += g.bytes, out += 3) {
        std::uint32_t p = 0;
        for (int b = 0; b < g.bytes; ++b) p |= static_cast<std::uint32_t>(in[g.msbFirst ? b : g.bytes - 1 - b]) << (8 * (g.bytes - 1 - b));
        out[0] = Extract(p, g.blue);
        out[1] = Extract(p, g.green);
        out[2] = Extract(p, g.red);
    }
}

ImageView XcbScreen::Copy() {
    const Grabbed g = GrabPrimary();
    const Monitor& m = g.monitor;
    if (g.plain) {
        ImageView view;
        view.top = g.pixels;
        view.step = static_cast<std::ptrdiff_t>(g.stride);
        view.width = m.width;
        view.height = m.height;
        view.bitsPerPixel = 32;
        return view;
    }
    if (!converted_) converted_.emplace(24);
    if (converted_->Width() != m.width || converted_->Height() != m.height) {
        converted_->SetWidth(m.width);
        converted_->SetHeight(m.height);
    }
    for (int y = 0; y < m.height; ++y) ConvertRow(g, y, converted_->Row(y));
    return converted_->View();
}

void XcbScreen::CopyToImage(const Rect& area, Image& image) {
    if (xcb_connection_has_error(connection_)) throw Error(messages::NoDeviceContext());
    if (image.Empty()) return;
    const Grabbed g = GrabPrimary();
    const Monitor& m = g.monitor;

    // The whole screen onto an image of its size: straight into its rows.
    if (area == Rect{0, 0, m.width, m.height} && image.Width() == m.width && image.Height() == m.height &&
        image.BitsPerPixel() == 24) {
        for (int y = 0; y < m.height; ++y) ConvertRow(g, y, image.Row(y));
        return;
    }
    // Anything else goes through the scaling copy, which leaves what lies
    // outside the screen as it was.
    Image desktop(24);
    desktop.SetWidth(m.width);
    desktop.SetHeight(m.height);
    for (int y = 0; y < m.height; ++y) ConvertRow(g, y, desktop.Row(y));
    StretchCopy(desktop, area, image, Rect{0, 0, image.Width(), image.Height()});
}

}  // namespace vtrl::x11

#include "linux/x11/x11_display.h"

namespace vtrl::x11 {

std::unique_ptr<XcbDisplay> XcbDisplay::Open(QApplication& qt, qt::QtApplication& app) {
    auto* x11 = qt.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return nullptr;
    return std::make_unique<XcbDisplay>(qt, app, x11->connection());
}

XcbDisplay::XcbDisplay(QApplication& qt, qt::QtApplication& app, xcb_connection_t* connection)
    : qt_(qt), app_(app), connection_(connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // Qt's own connection: its default screen is the one Qt shows the windows on.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    int number = 0;
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    if (dot > display.lastIndexOf(':')) number = display.mid(dot + 1).toInt();
    for (int i = 0; i < number && screens.rem > 1; ++i) xcb_screen_next(&screens);
    root_ = screens.data->root;
    // The target of Sync's markers: never mapped, takes no input.
    marker_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, marker_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(connection_);
    qt_.installNativeEventFilter(this);
    app_.SetEventSync(this);
}

XcbDisplay::~XcbDisplay() {
    app_.SetEventSync(nullptr);
    qt_.removeNativeEventFilter(this);
    xcb_destroy_window(connection_, marker_);
    xcb_flush(connection_);
}

void XcbDisplay::Sync() {
    // Qt reads the connection on a thread of its own, so what the server has
    // sent may not have reached Qt's queue yet. A marker sent to ourselves
    // comes back behind every event the server had queued for us: once the
    // filter has seen it, they have all been handled.
    if (xcb_connection_has_error(connection_)) return;
    const std::uint32_t serial = ++markersSent_;
    xcb_client_message_event_t marker{};
    marker.response_type = XCB_CLIENT_MESSAGE;
    marker.format = 32;
    marker.window = marker_;
    marker.type = XCB_ATOM_NONE;
    marker.data.data32[0] = serial;
    // No event mask: the event goes to the window's creator, this connection.
    xcb_send_event(connection_, 0, marker_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&marker));
    xcb_flush(connection_);
    // Serials compare modulo 2^32; a nested call's later marker counts as this one too.
    while (static_cast<std::int32_t>(markersSeen_ - serial) < 0 && !xcb_connection_has_error(connection_))
        qt_.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool XcbDisplay::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_CLIENT_MESSAGE) {
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->window != marker_) return false;
        markersSeen_ = client->data.data32[0];
        return true;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Only the root grab sends key events for the root window to this
    // connection (the grab does not report them to our own windows), so
    // every one of them is a hotkey press: the program's own key or one
    // whose grab was just released.
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (key->event != root_) return false;
    if (type == XCB_KEY_PRESS) app_.HotKeyPressed();
    return true;
}

}  // namespace vtrl::x11

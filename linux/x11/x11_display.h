// Qt's own xcb connection on an X11 session: its screen's root, the event
// sync of ProcessMessages and the root grab's key presses. Leaves out other X screens.
#pragma once
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <cstdint>
#include <memory>

#include "linux/qt/qt_shell.h"

namespace vtrl::x11 {

class XcbDisplay : public qt::QtApplication::EventSync, private QAbstractNativeEventFilter {
public:
    // Nothing when Qt runs on another platform than xcb.
    static std::unique_ptr<XcbDisplay> Open(QApplication& qt, qt::QtApplication& app);
    XcbDisplay(QApplication& qt, qt::QtApplication& app, xcb_connection_t* connection);
    ~XcbDisplay() override;
    XcbDisplay(const XcbDisplay&) = delete;
    XcbDisplay& operator=(const XcbDisplay&) = delete;

    // Returns once Qt has handled every event the server had queued for us.
    void Sync() override;

    xcb_connection_t* Connection() const { return connection_; }
    xcb_window_t Root() const { return root_; }

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    QApplication& qt_;
    qt::QtApplication& app_;
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    // An input-only window of ours that Sync sends its markers to.
    xcb_window_t marker_ = 0;
    std::uint32_t markersSent_ = 0, markersSeen_ = 0;
};

}  // namespace vtrl::x11

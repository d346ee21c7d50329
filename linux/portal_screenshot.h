// The desktop's screenshot portal (org.freedesktop.portal.Screenshot) as a
// screen source: one non-interactive request a capture, its picture read
// from the file the portal names and that file removed at once.
// Leaves out the interactive request and the colour picker.
#pragma once
#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "linux/wayland_platform.h"

namespace vtrl::x11 {
class QtApplication;
}

namespace vtrl::wl {

class SignalReceiver;

class PortalScreenshot : public ScreenSource {
public:
    // Nothing when the session bus or the portal's Screenshot interface is
    // missing. With `app`, key presses are dropped while a capture waits.
    static std::unique_ptr<PortalScreenshot> Open(x11::QtApplication* app = nullptr);
    ~PortalScreenshot() override;

    Image Take() override;
    // The primary screen's logical size that the last take's picture shows.
    std::optional<output::Size> Logical() const override { return logical_; }

    // Asks the desktop's permission once, without waiting, while a window of
    // ours has the focus, unless the permission store already says yes.
    void AskPermission();
    // Whether the desktop said no (to AskPermission or to a capture).
    bool Refused() const { return refused_; }
    // Whether AskPermission's request still waits for its answer.
    bool Asking() const { return asking_ != nullptr; }

    // The app id the portal knows us by: a host program's is taken from its
    // systemd unit only when that names a reverse-DNS id, which ours is not.
    static constexpr char kAppId[] = "";

private:
    PortalScreenshot(QDBusConnection bus, x11::QtApplication* app);
    // The permission store's answer for us: yes, no, or nothing stored.
    std::optional<bool> StoredPermission();
    Image Crop(const class QImage& picture);
    std::optional<output::Size> logical_;

    QDBusConnection bus_;
    x11::QtApplication* app_;
    // How long a capture waits for the portal's answer, which may take a
    // person's answer to the permission question.
    static constexpr std::chrono::milliseconds kAnswerWait{std::chrono::minutes(2)};
    bool refused_ = false;
    // The request AskPermission left under way.
    std::unique_ptr<SignalReceiver> asking_;
    // Requests a capture gave up waiting for.
    std::vector<std::unique_ptr<SignalReceiver>> abandoned_;
};

// Removes the picture file a portal named in its answer: a file:// URI of a
// regular file of ours. Returns whether one was removed.
bool RemovePortalFile(const QString& uri);

}  // namespace vtrl::wl

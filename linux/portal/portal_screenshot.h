// The screenshot portal as a screen source: one non-interactive request a
// capture, its picture read from the file the portal names, that file removed.
// Leaves out the interactive request and the colour picker.
#pragma once
#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/command.h"
#include "core/source_screen.h"
#include "linux/portal/portal_dbus.h"

namespace vtrl::qt {
class QtApplication;
}

namespace vtrl::portal {

class PortalRequest;

class PortalScreenshot : public ScreenSource {
public:
    // A notice the user should see once (the tray's).
    using Notice = std::function<void(const std::string& text)>;

    // Nothing when the session bus or the portal's Screenshot interface is
    // missing. With `app`, key presses are dropped while a capture waits,
    // and the program's end ends the wait.
    static std::unique_ptr<PortalScreenshot> Open(qt::QtApplication* app = nullptr, Notice notice = nullptr,
                                                  std::chrono::milliseconds wait = kAnswerWait);
    ~PortalScreenshot() override;

    Image Take() override;
    // The primary screen's logical size that the last take's picture shows.
    std::optional<output::Size> Logical() const override { return logical_; }

    // Asks the desktop's permission once, without waiting, while a window of
    // ours has the focus, unless the permission store already says yes. A
    // call that fails is told through the notice once, and the next call
    // asks again.
    void AskPermission();
    // Whether the desktop said no (to AskPermission or to a capture).
    bool Refused() const { return refused_; }
    // Whether AskPermission's request still waits for its answer.
    bool Asking() const { return asking_ != nullptr; }

    // The app id the portal knows us by: a host program's is taken from its
    // systemd unit only when that names a reverse-DNS id, which ours is not.
    static constexpr char kAppId[] = "";

private:
    struct Answer;

    PortalScreenshot(QDBusConnection bus, qt::QtApplication* app, Notice notice, std::chrono::milliseconds wait);
    // A capture: the request sent, its answer waited for, its picture read.
    std::unique_ptr<PortalRequest> Request(const std::shared_ptr<Answer>& answer);
    void Wait(Answer& answer);
    Image Read(const Answer& answer, std::unique_ptr<PortalRequest> request);
    // The permission store's answer for us: yes, no, or nothing stored.
    std::optional<bool> StoredPermission();
    Image Crop(const class QImage& picture);
    std::optional<output::Size> logical_;

    QDBusConnection bus_;
    qt::QtApplication* app_;
    Notice notice_;
    std::chrono::milliseconds wait_;
    bool refused_ = false;
    // Whether a failed AskPermission was told since the last one that went through.
    bool askFailureTold_ = false;
    // The request AskPermission left under way.
    std::unique_ptr<PortalRequest> asking_;
    // What a capture waiting for that request's answer does once it comes.
    std::function<void()> afterAsk_;
};

// The folders the portals here write their pictures to: the temporary folder
// ($TMPDIR, and /tmp, where wlroots' portal always writes), the user's
// pictures folder and its Screenshots folder (GNOME's), and the home folder.
QStringList PortalPictureFolders();
// The removal rule: a path the portal named in the answer awaited is removed
// only when it lies directly in one of `folders` and is a regular file of
// ours with no other name (lstat: a link is never followed). Returns whether
// it was removed.
bool RemovePortalPicture(const QString& path, const QStringList& folders);
// The same for the file:// URI of an answer, in PortalPictureFolders().
bool RemovePortalFile(const QString& uri);

}  // namespace vtrl::portal

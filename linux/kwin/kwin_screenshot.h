// KWin's own screenshots (org.kde.KWin.ScreenShot2) as the screen source and
// the active window: raw pixels on a pipe, each call bounded. Leaves out
// areas, other outputs, the cursor and the interactive choices.
#pragma once
#include <QDBusConnection>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/source_screen.h"
#include "platform/platform.h"

namespace vtrl::qt {
class QtApplication;
}

namespace vtrl::kwin {

inline constexpr char kKWinService[] = "org.kde.KWin";
inline constexpr char kScreenShotPath[] = "/org/kde/KWin/ScreenShot2";
inline constexpr char kScreenShotInterface[] = "org.kde.KWin.ScreenShot2";

class KWinScreenshot {
public:
    // How long a call waits for KWin's answer and its pixels.
    static constexpr std::chrono::milliseconds kAnswerWait{std::chrono::seconds(kScreenCopyAnswerSeconds)};
    // A notice the user should see (the tray's).
    using Notice = std::function<void(const std::string& text)>;

    // Nothing where the session bus has no KWin offering the interface. With
    // `app`, key presses are dropped while a call waits, and the program's
    // end ends the wait.
    static std::unique_ptr<KWinScreenshot> Open(qt::QtApplication* app = nullptr, Notice notice = nullptr,
                                                std::chrono::milliseconds wait = kAnswerWait);

    // The primary output's pixels into `image` (its memory kept when the
    // size stays); returns KWin's scale of it (physical pixels per logical
    // one). Raises SourceRefused when KWin does not serve us, Error else.
    double Screen(Image& image);
    // The active window into `image`: with its frame (title bar and
    // borders, no shadow) or its content alone. False when no window is
    // active. Raises as Screen does.
    bool ActiveWindow(bool frame, Image& image);

private:
    struct Call;
    KWinScreenshot(QDBusConnection bus, qt::QtApplication* app, Notice notice, std::chrono::milliseconds wait);
    // One capture call whose last argument is the pipe's write end; the
    // pixels into `image`. Returns KWin's results, or the error's name.
    QVariantMap Capture(const QString& method, const QVariantList& arguments, Image& image, QString& errorName);
    void Wait(Call& call);

    QDBusConnection bus_;
    qt::QtApplication* app_;
    Notice notice_;
    std::chrono::milliseconds wait_;
    std::vector<std::uint8_t> buffer_;  // kept from call to call: a screen's worth of fresh pages costs faults
};

// The primary output through KWin.
class KWinScreen : public ScreenSource {
public:
    explicit KWinScreen(KWinScreenshot& kwin) : kwin_(kwin) {}
    Image Take() override;
    void TakeInto(Image& image) override;
    std::optional<output::Size> Logical() const override { return logical_; }

private:
    KWinScreenshot& kwin_;
    std::optional<output::Size> logical_;
};

// The active window as KWin draws it alone: its frame the picture, the
// content's size from a second copy without the frame, for the client
// estimate. Where KWin refuses us, `refused` is called and `fallback` serves.
class KWinWindows : public platform::Windows {
public:
    KWinWindows(KWinScreenshot& kwin, platform::Windows& fallback, std::function<void()> refused)
        : kwin_(kwin), fallback_(fallback), refused_(std::move(refused)) {}
    platform::WindowId Foreground() override;
    std::optional<platform::WindowPlacement> Placement(platform::WindowId window) override;
    std::optional<ImageView> Picture(platform::WindowId window) override;

private:
    // The picture of one Foreground, kept while the capture that holds its
    // id is under way: a capture inside its pump takes a shot of its own.
    struct Shot {
        platform::WindowId id = 0;
        bool fallen = false;  // the id is the fallback's
        Image frame{24};
    };
    Shot* Find(platform::WindowId window);

    KWinScreenshot& kwin_;
    platform::Windows& fallback_;
    std::function<void()> refused_;
    platform::WindowId serial_ = 0;
    std::list<Shot> shots_;  // the latest first; a list, as views of their frames are handed out
    Image content_{24};
};

}  // namespace vtrl::kwin

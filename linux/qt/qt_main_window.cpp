// platform::MainWindow on Qt: the frameless about panel, the splash timer, the
// popup menu. Leaves out the panel's keyboard and mouse (it takes neither).
#include <QCloseEvent>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include "core/texts.h"
#include "linux/qt/qt_support.h"
#include "linux/qt/qt_shell.h"

namespace vtrl::qt {
namespace {

// The panel's layout at 96 dots per inch, which are Qt's logical pixels.
constexpr int kClientWidth = 168, kClientHeight = 70;

// The Windows panel's face; IPA Gothic stands in where it is missing.
QFont PanelFont(int pixelHeight, bool bold) { return JapaneseFont("MS UI Gothic", pixelHeight, bold); }

}  // namespace

// The panel itself: paints the icon and the three lines as the Windows panel does.
class AboutPanel : public QWidget {
public:
    explicit AboutPanel(const std::string& title) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setWindowTitle(QString::fromStdString(title));
        setWindowRole(QString::fromLatin1(kAboutPanelRole));
        setWindowIcon(ProgramIcon());
        setFixedSize(kClientWidth, kClientHeight);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // A close request from outside (the window manager, the taskbar) closes the main window.
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (onClose) onClose();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.drawPixmap(QRect(2, 6, 32, 32), ProgramIcon().pixmap(32, 32));
        painter.setPen(palette().color(QPalette::WindowText));
        // Text positions are the top of the character cell, as TextOut takes them.
        const auto text = [&](int x, int y, const char* utf8) {
            painter.drawText(QRect(x, y, width() - x, height() - y), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             QString::fromUtf8(utf8));
        };
        painter.setFont(PanelFont(13, true));
        text(38, 6, text::kAboutName);
        painter.setFont(PanelFont(12, false));
        text(86, 27, text::kAboutVersion);
        text(19, 51, text::kAboutNotice);
    }
};

QtMainWindow::QtMainWindow(QtApplication& app) : app_(app) {
    QObject::connect(&splash_, &QTimer::timeout, [this] {
        app_.Guard([this] {
            if (events_) events_->OnSplashTimer();
        });
    });
}

QtMainWindow::~QtMainWindow() = default;

AboutPanel& QtMainWindow::Panel() {
    if (!panel_) {
        panel_ = std::make_unique<AboutPanel>(app_.Title());
        panel_->onClose = [this] {
            if (!app_.Terminated()) app_.Guard([this] { Close(); });
        };
    }
    return *panel_;
}

platform::WindowId QtMainWindow::Id() {
    // winId makes the X window, still unmapped.
    return static_cast<platform::WindowId>(Panel().winId());
}

void QtMainWindow::ShowCentred() {
    AboutPanel& panel = Panel();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        panel.move(area.x() + (area.width() - kClientWidth) / 2, area.y() + (area.height() - kClientHeight) / 2);
    }
    panel.show();
}

void QtMainWindow::Hide() {
    // Unmapped, the window also leaves the taskbar.
    if (panel_) panel_->hide();
}

void QtMainWindow::SetForeground() {
    if (panel_ && panel_->isVisible()) {
        panel_->raise();
        panel_->activateWindow();
    }
}

platform::Point QtMainWindow::CursorPos() {
    const QPoint p = QCursor::pos();
    return platform::Point{p.x(), p.y()};
}

int QtMainWindow::TrackPopupMenu(const std::vector<platform::MenuEntry>& entries, platform::Point at) {
    QMenu menu;
    std::vector<QAction*> actions;
    for (const platform::MenuEntry& entry : entries) {
        if (entry.caption == "-") {
            actions.push_back(menu.addSeparator());
            continue;
        }
        // "&" marks the access key in Qt's captions as in Windows' menus.
        QAction* action = menu.addAction(QString::fromStdString(entry.caption));
        // Only a checked entry shows its mark, as with MF_CHECKED.
        action->setCheckable(entry.checked);
        action->setChecked(entry.checked);
        actions.push_back(action);
    }
    // The menu grabs the keyboard while it runs: the hotkey's passive grab
    // cannot fire then, and a press that still arrives is dropped.
    const QtApplication::SystemLoop systemLoop(app_, [&menu] { menu.close(); });
    const QAction* chosen = menu.exec(QPoint(at.x, at.y));
    for (std::size_t i = 0; i < actions.size(); ++i)
        if (chosen && actions[i] == chosen) return static_cast<int>(i);
    return -1;
}

void QtMainWindow::StartSplashTimer(unsigned milliseconds) {
    splash_.setInterval(static_cast<int>(milliseconds));
    splash_.start();
}

void QtMainWindow::StopSplashTimer() { splash_.stop(); }

void QtMainWindow::Close() {
    if (events_ && !events_->OnCloseQuery()) return;
    // The main window's close ends the application.
    app_.Terminate();
}

void QtMainWindow::TrayMenuRequested() {
    if (events_) events_->OnTrayMenuRequested();
}

}  // namespace vtrl::qt

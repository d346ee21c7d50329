// A window that shows a known picture in device pixels, for the Wayland
// end-to-end tests: a different colour at every pixel of a 256-pixel tile,
// so that a cut that is shifted, turned or scaled wrongly cannot pass.
// Its Wayland app_id is "vtrl-pattern"; it ends when closed. With
// --fullscreen it covers the whole output.
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace {

class PatternWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatioF();
        const int w = static_cast<int>(width() * ratio + 0.5), h = static_cast<int>(height() * ratio + 0.5);
        QImage picture(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < w; ++x) row[x] = qRgb(x % 256, y % 256, (x * 3 + y * 5) % 256);
        }
        picture.setDevicePixelRatio(ratio);
        QPainter(this).drawImage(0, 0, picture);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName("vtrl-pattern");
    PatternWindow window;
    window.setWindowTitle("vtrl-pattern");
    window.resize(320, 200);
    if (QCoreApplication::arguments().contains(QStringLiteral("--fullscreen")))
        window.showFullScreen();
    else
        window.show();
    return app.exec();
}

// The memory floor of a resident Qt Widgets program of this kind: a window
// with a line of Japanese text shown, then hidden, then idle. Creates the
// file ARGV[1] once the window has gone.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <fstream>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QApplication app(argc, argv);
    QLabel label(QString::fromUtf8("画面キャプチャ: キー一つで画面を保存します"));
    label.resize(400, 200);
    label.show();
    QTimer::singleShot(1000, [&label, marker = std::string(argv[1])] {
        label.hide();
        std::ofstream(marker) << "hidden\n";
    });
    return app.exec();
}

// The KWin tests' own authorized caller: one call of KWin's screenshot
// interface, its raw pixels written to a file and KWin's results printed as
// one JSON line, with the call's time to its last byte ("ms"). Knows nothing
// of the program under test.
//   vtrl_kwin_shot screen|window|content OUT
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <cstdio>
#include <vector>

// Asks KWin over the session bus for one picture, hands it the write end of a pipe and reads the
// raw rows from the other end. The D-Bus reply is handled first, since its stride and height give
// the number of bytes to expect; only then is the pipe read. Exit status 0 means the whole picture
// is in the file, 2 a wrong number of arguments, 1 another failure.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vtrl_kwin_shot screen|window|content OUT\n");
        return 2;
    }
    const QString what = QString::fromLocal8Bit(argv[1]);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return 1;
    QVariantMap options;
    options.insert(QStringLiteral("native-resolution"), true);
    // Only the word "window" asks for the frame; any word but "screen" captures the active window.
    options.insert(QStringLiteral("include-decoration"), what == QLatin1String("window"));
    options.insert(QStringLiteral("include-shadow"), false);
    options.insert(QStringLiteral("include-cursor"), false);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"), QStringLiteral("org.kde.KWin.ScreenShot2"),
        what == QLatin1String("screen") ? QStringLiteral("CaptureActiveScreen") : QStringLiteral("CaptureActiveWindow"));
    call << options << QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]));
    QElapsedTimer clock;
    clock.start();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    // The message holds its own duplicate of the write end. Both that and ends[1] have to go
    // before the reading: while this process keeps a write end open, a picture cut short would
    // leave read() waiting instead of returning 0.
    call = QDBusMessage();
    close(ends[1]);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::printf("{\"error\": \"%s\"}\n", qPrintable(reply.errorName()));
        return 1;
    }
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const std::size_t size =
        static_cast<std::size_t>(results.value(QStringLiteral("stride")).toUInt()) * results.value(QStringLiteral("height")).toUInt();
    std::vector<char> pixels(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(ends[0], pixels.data() + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    close(ends[0]);
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (got != size || !out.open(QIODevice::WriteOnly) || out.write(pixels.data(), static_cast<qint64>(size)) != static_cast<qint64>(size))
        return 1;
    QJsonObject printed = QJsonObject::fromVariantMap(results);
    printed.insert(QStringLiteral("ms"), ms);
    std::printf("%s\n", QJsonDocument(printed).toJson(QJsonDocument::Compact).constData());
    return 0;
}

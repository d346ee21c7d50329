#include "linux/qt/qt_printer.h"

#include <QImage>
#include <QPrinterInfo>
#include <cstring>

#include "core/error.h"
#include "core/messages.h"

namespace vtrl::qt {
namespace {

// The image as Qt draws it: rows top-down, 24-bit images as they are stored.
QImage ToQImage(const Image& image) {
    const int w = image.Width(), h = image.Height();
    if (image.BitsPerPixel() == 24) {
        QImage out(w, h, QImage::Format_BGR888);
        if (out.isNull()) throw Error(messages::OutOfMemory());
        for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), image.Row(y), static_cast<std::size_t>(w) * 3);
        return out;
    }
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull()) throw Error(messages::OutOfMemory());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const Rgb c = image.Pixel(x, y);
            line[x] = qRgb(c.r, c.g, c.b);
        }
    }
    return out;
}

}  // namespace

QtPrinter::~QtPrinter() {
    if (printing_ && painter_.isActive()) painter_.end();
}

QPrinter& QtPrinter::Selected() {
    if (printer_) return *printer_;
    // The printers are listed once per process; one installed later counts only after a restart.
    if (!listRead_) {
        listRead_ = true;
        for (const QString& name : QPrinterInfo::availablePrinterNames()) printers_.push_back(name.toStdString());
    }
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) throw Error(messages::NoDefaultPrinter());
    bool listed = false;
    for (const std::string& p : printers_) listed = listed || p == info.printerName().toStdString();
    if (!listed) throw Error(messages::NoDefaultPrinter());
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    if (!printer->isValid()) throw Error(messages::InvalidPrinter());
    // The page's origin is the printable area's corner, as on a Windows printer context.
    printer->setFullPage(false);
    printer->setDocName(QString());
    printer_ = std::move(printer);
    return *printer_;
}

int QtPrinter::PixelsPerInchX() { return Selected().resolution(); }

int QtPrinter::PageWidth() { return Selected().width(); }

int QtPrinter::BitsPerPixel() {
    QPrinter& printer = Selected();
    return printer.colorMode() == QPrinter::Color ? 24 : 8;
}

void QtPrinter::BeginDoc() {
    QPrinter& printer = Selected();
    printer.setDocName(QString());
    if (!painter_.begin(&printer)) throw Error(messages::InvalidPrinter());
    printing_ = true;
}

void QtPrinter::StretchDraw(const Rect& d, const Image& image, platform::Scaling scaling) {
    if (image.Empty() || !painter_.isActive()) return;
    const QImage source = ToQImage(image);
    // Halftone smooths; colour-on-colour and the unchanged mode take the nearest pixel.
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, scaling == platform::Scaling::Smooth);
    painter_.drawImage(QRect(d.left, d.top, d.right - d.left, d.bottom - d.top), source);
}

void QtPrinter::EndDoc() {
    if (!printing_) return;
    // Ending the painter writes the page and hands the job to the print system.
    painter_.end();
    printing_ = false;
}

void QtPrinter::AbortDoc() {
    if (!printing_) return;
    if (printer_) printer_->abort();
    if (painter_.isActive()) painter_.end();
    printing_ = false;
}

}  // namespace vtrl::qt

// The printer through Qt Print Support: the default printer, one-page jobs.
// Leaves out printer dialogs, page setup and the spooler's later errors.
#pragma once
#include <QPainter>
#include <QPrinter>
#include <memory>
#include <string>
#include <vector>

#include "platform/printer.h"

namespace vtrl::qt {

class QtPrinter : public platform::Printer {
public:
    QtPrinter() = default;
    ~QtPrinter() override;
    QtPrinter(const QtPrinter&) = delete;
    QtPrinter& operator=(const QtPrinter&) = delete;

    int PixelsPerInchX() override;
    int PageWidth() override;
    int BitsPerPixel() override;
    bool Printing() const override { return printing_; }
    void BeginDoc() override;
    void StretchDraw(const Rect& destination, const Image& image, platform::Scaling scaling) override;
    void EndDoc() override;
    void AbortDoc() override;

private:
    QPrinter& Selected();

    bool listRead_ = false;
    std::vector<std::string> printers_;  // the names known at first use
    std::unique_ptr<QPrinter> printer_;
    QPainter painter_;
    bool printing_ = false;
};

}  // namespace vtrl::qt

// Win32 backend for platform::Printer: the default printer, its information and printing contexts, one-page jobs that let the program's messages run while spooling; leaves out choosing a printer, more than one page, and printers installed after the first use.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/printer.h"
#include "win32/handles.h"

namespace vtrl::win32 {

class Win32Printer : public platform::Printer {
public:
    // The pump runs whenever the spooler calls the job's abort procedure.
    explicit Win32Printer(platform::MessagePump& pump) : pump_(pump) {}
    ~Win32Printer() override;
    Win32Printer(const Win32Printer&) = delete;
    Win32Printer& operator=(const Win32Printer&) = delete;

    int PixelsPerInchX() override;
    int PageWidth() override;
    int BitsPerPixel() override;
    bool Printing() const override { return printing_; }
    void BeginDoc() override;
    void StretchDraw(const Rect& destination, const Image& image, platform::Scaling scaling) override;
    void EndDoc() override;
    void AbortDoc() override;

private:
    void Select();
    HDC Handle();
    static BOOL CALLBACK AbortProc(HDC dc, int error);

    platform::MessagePump& pump_;
    bool listRead_ = false;
    std::vector<std::wstring> printers_;
    bool selected_ = false;
    std::wstring name_;
    std::vector<BYTE> devMode_;  // the default settings as the driver reported them at selection
    // The one context of the printer: first an information context for the
    // queries, replaced by a printing context at the first job, which then
    // serves every later job and query.
    CreatedDc dc_;
    bool informationContext_ = false;
    bool printing_ = false;
};

}  // namespace vtrl::win32

/*
 * Checks the arithmetic and the job control of printing a picture. The first three tests compare
 * the functions for margin, page layout and scaling with worked numbers. The others run
 * PrintImage, or CaptureScreen in print mode, against a fake printer that logs its steps, so that
 * their order can be compared as a list. The fake can fail at a named step or start another print
 * while a page spools, which shows that a job once begun finishes with end or abort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/capture.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/print_output.h"
#include "tests/fakes/fake_platform.h"
#include "tests/unit/print_layout_cases.h"

namespace vtrl {
namespace {

using platform::Scaling;

TEST(PixelsPerMillimetre, RoundsDpiOver25Point4ToTheNearestWholeNumber) {
    // Each pair is a resolution and its whole pixels per millimetre: 72 / 25.4 is 2.83 and gives
    // 3, while 2880 / 25.4 is 113.4 and gives 113.
    const std::pair<int, int> cases[] = {{72, 3},   {96, 4},    {150, 6},   {180, 7},   {200, 8},    {300, 12},  {360, 14},
                                         {600, 24}, {720, 28},  {1200, 47}, {1440, 57}, {2400, 94}, {2880, 113}};
    for (const auto& [dpi, m] : cases) EXPECT_EQ(PixelsPerMillimetre(dpi), m) << dpi;
}

TEST(ComputePrintLayout, EnlargesByWholeFactorsOrShrinksToTheUsableWidth) {
    ExpectPrintLayoutCases();
    // No factor fits a width of 0 to the page, so it must raise Error instead of returning a
    // layout.
    EXPECT_THROW(ComputePrintLayout(0, 768, 300, 2400), Error);
}

TEST(ChooseScaling, SmoothOnlyForAPoorerDeviceOfEightBitsOrFewer) {
    struct Case {
        int device, image;
        Scaling scaling;
    };
    // A 1-bit image takes the device default whatever the device. Otherwise Smooth needs a device
    // of at most 8 bits that also has fewer bits than the image: 8 for 16 is Smooth, 8 for 8 is
    // Exact, and so is 16 for 32.
    const Case cases[] = {
        {1, 24, Scaling::Smooth},  {8, 24, Scaling::Smooth},  {8, 16, Scaling::Smooth},         {4, 8, Scaling::Smooth},
        {8, 8, Scaling::Exact},    {24, 24, Scaling::Exact},  {32, 24, Scaling::Exact},         {16, 32, Scaling::Exact},
        {24, 1, Scaling::DeviceDefault}, {1, 1, Scaling::DeviceDefault}, {4, 1, Scaling::DeviceDefault},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseScaling(c.device, c.image), c.scaling) << c.device << " " << c.image;
}

// A printer of 300 dpi with a printable width of 2400 pixels, logging its steps.
struct LoggedPrinter {
    fake::EventLog log;
    // Built from log, so log must stay declared above it: members are initialised in the order of
    // declaration.
    fake::FakePrinter printer{log};
};

Image Picture(int w, int h) {
    Image image(24);
    image.SetWidth(w);
    image.SetHeight(h);
    return image;
}

TEST(PrintImage, PrintsOnePageAtTheTopLeftCorner) {
    LoggedPrinter logged;
    fake::FakePrinter& printer = logged.printer;
    PrintImage(Picture(1280, 1024), printer);
    const std::vector<std::string> expected = {"dpi", "width", "begin", "bits", "draw 1280x1024 of 1280 exact", "end"};
    EXPECT_EQ(logged.log, expected);
}

TEST(PrintImage, FailuresBeforeTheJobStartNoJobAndLaterOnesEndIt) {
    {
        LoggedPrinter logged;
    fake::FakePrinter& printer = logged.printer;
        printer.failOn = "dpi";  // no default printer
        EXPECT_THROW(PrintImage(Picture(10, 10), printer), Error);
        EXPECT_EQ(logged.log, std::vector<std::string>{"dpi"});
    }
    {
        LoggedPrinter logged;
    fake::FakePrinter& printer = logged.printer;
        // The printer's measures are read before the layout fails, but begin is not reached, so
        // there is no job to abort.
        EXPECT_THROW(PrintImage(Picture(0, 10), printer), Error);  // division by zero
        const std::vector<std::string> expected = {"dpi", "width"};
        EXPECT_EQ(logged.log, expected);
    }
    {
        LoggedPrinter logged;
    fake::FakePrinter& printer = logged.printer;
        printer.failOn = "draw";
        EXPECT_THROW(PrintImage(Picture(10, 10), printer), Error);
        EXPECT_EQ(logged.log.back(), "abort");
    }
}

TEST(PrintImage, AnErrorRaisedWhileThePageSpoolsEndsThatJobAndALaterPrintStartsANewOne) {
    for (const std::string spooling : {"begin", "end"}) {
        LoggedPrinter logged;
    fake::FakePrinter& printer = logged.printer;
        int nested = 0;
        // A second press handled while the page spools makes a capture in print mode.
        printer.pump = [&] {
            // The nested print runs once, at the step under test. Its exception is not caught
            // here, so it leaves through the pump into the print that is still open.
            if (logged.log.back() != spooling || nested++ > 0) return;
            PrintImage(Picture(10, 10), printer);
        };
        try {
            PrintImage(Picture(10, 10), printer);
            FAIL() << "no error while spooling in " << spooling;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), messages::PrintingInProgress()) << spooling;
        }
        // The nested print began no job of its own and ended none; the error ended the open one.
        EXPECT_EQ(std::count(logged.log.begin(), logged.log.end(), "begin"), 1) << spooling;
        EXPECT_EQ(logged.log.back(), "abort") << spooling;
        EXPECT_FALSE(printer.printing) << spooling;

        printer.pump = nullptr;
        logged.log.clear();
        PrintImage(Picture(10, 10), printer);
        // The factor is 2388 / 10 cut to 238, hence 2380 pixels each way.
        const std::vector<std::string> expected = {"dpi", "width", "begin", "bits", "draw 2380x2380 of 10 exact", "end"};
        EXPECT_EQ(logged.log, expected) << spooling;
        EXPECT_FALSE(printer.printing);
    }
}

TEST(PrintImage, AFailureToBeginOrEndTheJobEndsIt) {
    for (const char* step : {"begin", "end"}) {
        LoggedPrinter logged;
    fake::FakePrinter& printer = logged.printer;
        // Even when begin itself fails, the log must finish with abort and the printing flag must
        // be down.
        printer.failOn = step;
        EXPECT_THROW(PrintImage(Picture(10, 10), printer), Error) << step;
        EXPECT_EQ(logged.log.back(), "abort") << step;
        EXPECT_FALSE(printer.printing) << step;
    }
}

TEST(PrintImage, APrintedCaptureWritesNoFileAndLeavesNumberAndName) {
    fake::FakePlatform p;
    p.settings.Mode = 0;
    p.settings.Print = true;
    p.settings.Name = "cap";
    p.settings.Num = 32767;
    fake::FakePrinter& printer = p.printer;
    CaptureContext ctx = p.Context();
    CaptureScreen(ctx);
    EXPECT_EQ(p.log.back(), "end");
    EXPECT_TRUE(p.files.files.empty());
    EXPECT_EQ(p.settings.Num, 32767);
    EXPECT_EQ(p.settings.Name, "cap");

    printer.failOn = "dpi";
    EXPECT_THROW(CaptureScreen(ctx), Error);
    EXPECT_EQ(p.settings.Num, 32767);

    // The context made before the first print must see this change. The printer is still set to
    // fail at dpi, so saving must not ask it for that.
    p.settings.Print = false;  // back to saving: the number from before the prints
    CaptureScreen(ctx);
    EXPECT_EQ(p.files.files.count("\\cap32767.bmp"), 1u);
}

}  // namespace
}  // namespace vtrl

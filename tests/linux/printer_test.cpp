// Printing through the Qt backend to a CUPS daemon of the test's own (never
// the machine's): a real one-page job reaches the printer's backend, and with
// no default printer the program's error is raised.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "core/error.h"
#include "core/messages.h"
#include "core/print_output.h"
#include "linux/qt/qt_printer.h"
#include "tests/linux/x11_support.h"

namespace vtrl::test {
namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

// The folder of the socket that CUPS_SERVER names (set by main): the daemon's home.
fs::path CupsFolder() { return fs::path(std::getenv("CUPS_SERVER")).parent_path(); }

class PrivateCups {
public:
    explicit PrivateCups(const std::string& printer) {
        const std::string script = fs::path(__FILE__).parent_path() / "private-cupsd.sh";
        const std::string out = Output("'" + script + "' '" + CupsFolder().string() + "' " + printer);
        pid_ = std::atoi(out.c_str());
    }
    ~PrivateCups() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // Not our child (the script started it): wait until it has gone.
        for (int i = 0; i < 400 && kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (kill(pid_, 0) == 0) kill(pid_, SIGKILL);
    }
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;
    bool Running() const { return pid_ > 0 && kill(pid_, 0) == 0; }

private:
    pid_t pid_ = 0;
};

Image Picture(int width, int height) {
    Image image(24);
    image.SetWidth(width);
    image.SetHeight(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.SetPixel(x, y, PatternPixel(x, y));
    return image;
}

std::string NoPrinterError() {
    qt::QtPrinter printer;
    const Image image = Picture(64, 48);
    try {
        PrintImage(image, printer);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// Runs in this order: libcups keeps the server it was first pointed at.
TEST(QtPrinterOnPrivateCups, WithoutAServerTheDefaultPrinterIsMissing) {
    fs::remove(std::getenv("CUPS_SERVER"));
    EXPECT_EQ(NoPrinterError(), messages::NoDefaultPrinter());
}

TEST(QtPrinterOnPrivateCups, WithAServerWithoutPrintersTheDefaultPrinterIsMissing) {
    const PrivateCups cups("");
    ASSERT_TRUE(cups.Running());
    EXPECT_EQ(NoPrinterError(), messages::NoDefaultPrinter());
}

TEST(QtPrinterOnPrivateCups, OneCapturePrintsOnePageWithTheImageAtItsEnlargedSize) {
    const PrivateCups cups("VtrlTest");
    ASSERT_TRUE(cups.Running());
    const fs::path jobs = CupsFolder() / "jobs";
    for (const auto& entry : fs::directory_iterator(jobs)) fs::remove(entry.path());

    qt::QtPrinter printer;
    const Image image = Picture(64, 48);
    const int dpi = printer.PixelsPerInchX();
    const PrintLayout layout = ComputePrintLayout(64, 48, dpi, printer.PageWidth());
    PrintImage(image, printer);
    EXPECT_FALSE(printer.Printing());

    // The job reaches our backend: its data as one file.
    fs::path job;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& entry : fs::directory_iterator(jobs))
                if (std::regex_match(entry.path().filename().string(), std::regex("job-[0-9]+"))) job = entry.path();
            return !job.empty();
        },
        std::chrono::seconds(60)))
        << "no job reached the printer";
    std::ifstream title(job.string() + ".title");
    std::stringstream titleText;
    titleText << title.rdbuf();
    EXPECT_EQ(titleText.str(), "") << "the document name";

    // Made into a PDF again, it has one page with one image of the capture's pixels.
    const fs::path pdf = CupsFolder() / "job.pdf";
    ASSERT_EQ(RunCommand("ps2pdf '" + job.string() + "' '" + pdf.string() + "'"), 0);
    EXPECT_NE(Output("pdfinfo '" + pdf.string() + "'").find("\nPages:           1\n"), std::string::npos);
    std::istringstream list(Output("pdfimages -list '" + pdf.string() + "'"));
    std::string line;
    int images = 0, xppi = 0;
    while (std::getline(list, line)) {
        std::istringstream words(line);
        int page = 0, number = 0, width = 0, height = 0;
        std::string type;
        if (!(words >> page >> number >> type >> width >> height)) continue;
        if (type != "image") continue;
        ++images;
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 48);
        std::string skip;
        for (int i = 0; i < 6 && words >> skip;) ++i;  // color comp bpc enc interp object
        std::string id;
        words >> id >> xppi;
    }
    EXPECT_EQ(images, 1);
    // Printed 64 pixels wide across layout.pw device pixels: pdfimages rounds the ppi.
    const double expected = 64.0 * dpi / layout.pw;
    EXPECT_NEAR(xppi, expected, 1.0) << "dpi " << dpi << ", printed width " << layout.pw;
}

}  // namespace
}  // namespace vtrl::test

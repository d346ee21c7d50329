/*
 * Replaces the screen, message pump, file system and printer with in-memory versions that write
 * their calls as text into an event log, so a test can check the order of operations across them.
 * Public fields choose the failures: an unreadable screen or a failing printer step raises an
 * Error, an unwritable path yields no file, and a full file accepts fewer bytes. Queued work and
 * callbacks run inside the pump, file creation and the printer's begin and end, so the code under
 * test can be re-entered there.
 */
#include "tests/fakes/fake_platform.h"

#include <algorithm>
#include <cstring>

#include "core/capture.h"

namespace vtrl::fake {

ImageTracker* ImageTracker::current_ = nullptr;

ImageTracker::ImageTracker(EventLog& log) : log_(log) {
    // Hook is static and reaches its tracker through current_ without a null check, so the pointer
    // is set before the hook is installed. Only one tracker may live at a time.
    current_ = this;
    Image::SetLifetimeHook(&ImageTracker::Hook);
}

ImageTracker::~ImageTracker() {
    // The hook goes first, so no image event can meet a cleared current_.
    Image::SetLifetimeHook(nullptr);
    current_ = nullptr;
}

void ImageTracker::Hook(const Image* image, bool created) {
    ImageTracker& t = *current_;
    if (created) {
        const int id = t.next_++;
        t.ids_[image] = id;
        ++t.live_;
        t.log_.push_back("image" + std::to_string(id) + "+");
    } else {
        --t.live_;
        t.log_.push_back("image" + std::to_string(t.ids_[image]) + "-");
        // Addresses can be reused, so the entry goes with its image; numbers are not.
        t.ids_.erase(image);
    }
}

void FakeScreen::CopyToImage(const Rect& area, Image& image) {
    if (!readable) throw Error(messages::NoDeviceContext());
    log.push_back("copy");
    // Same sizes only: the pipeline copies the whole screen one to one.
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const int sx = area.left + x, sy = area.top + y;
            // Points off the screen leave the image's pixel as it was: with area.left = -2,
            // columns 0 and 1 are skipped and column 2 reads screen column 0.
            if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
            image.SetPixel(x, y, pixel(sx, sy));
        }
    }
}

ImageView FakeScreen::Copy() {
    if (!readable) throw Error(messages::NoDeviceContext());
    log.push_back("copy");
    // A 64-pixel row takes 64 * 4 + 12 = 268 bytes, so a reader that steps by width * 4 goes
    // astray from the second row.
    const std::size_t stride = static_cast<std::size_t>(width) * 4 + 12;
    if (buffer.size() < stride * static_cast<std::size_t>(height)) buffer.resize(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x, row += 4) {
            const Rgb c = pixel(x, y);
            row[0] = c.b;
            row[1] = c.g;
            row[2] = c.r;
            row[3] = 0xA5;
        }
    }
    ImageView view;
    // The view borrows the buffer: the next Copy overwrites its pixels, and growth may move them.
    view.top = buffer.data();
    view.step = static_cast<std::ptrdiff_t>(stride);
    view.width = width;
    view.height = height;
    view.bitsPerPixel = 32;
    return view;
}

void FakePump::ProcessMessages() {
    log.push_back("pump");
    std::vector<std::function<void()>> work;
    // Emptying the queue before running it lets work pump again without repeating itself; work it
    // adds waits for the next call.
    work.swap(pending);
    for (auto& w : work) w();
}

namespace {

class FakeFile : public platform::File {
public:
    FakeFile(FakeFileSystem& fs, FakeFileData& data) : fs_(fs), data_(data) { ++fs_.openFiles; }
    ~FakeFile() override {
        --fs_.openFiles;
        fs_.log.push_back("close");
    }
    std::size_t Write(const void* data, std::size_t size) override {
        // The limit counts the whole file: with a limit of 10 and 8 bytes held, writing 5 stores
        // and returns 2. The comparison keeps the unsigned subtraction from wrapping.
        const std::size_t room = fs_.writeLimit > data_.bytes.size() ? fs_.writeLimit - data_.bytes.size() : 0;
        const std::size_t n = std::min(size, room);
        const auto* p = static_cast<const std::uint8_t*>(data);
        data_.bytes.insert(data_.bytes.end(), p, p + n);
        return n;
    }

private:
    FakeFileSystem& fs_;
    FakeFileData& data_;
};

}  // namespace

std::unique_ptr<platform::File> FakeFileSystem::CreateAlways(const std::string& path) {
    log.push_back("create " + path);
    // Checked before files[path], so a refused creation adds no entry and keeps earlier contents.
    if (std::find(unwritable.begin(), unwritable.end(), path) != unwritable.end()) return nullptr;
    FakeFileData& data = files[path];
    data.bytes.clear();
    ++data.creations;
    if (onCreate) onCreate(path);
    return std::make_unique<FakeFile>(*this, data);
}

platform::FileSystem::NewFile FakeFileSystem::CreateNew(const std::string& path) {
    log.push_back("create new " + path);
    // An existing path is reported as such even when it is also unwritable.
    if (files.count(path)) return NewFile{nullptr, true};
    if (std::find(unwritable.begin(), unwritable.end(), path) != unwritable.end()) return NewFile{};
    FakeFileData& data = files[path];
    ++data.creations;
    if (onCreate) onCreate(path);
    return NewFile{std::make_unique<FakeFile>(*this, data), false};
}

void FakePrinter::Step(const std::string& step) {
    log.push_back(step);
    // Matches by prefix, so "draw" fails a draw of any size. The step is already logged when the
    // Error is raised.
    if (!failOn.empty() && step.rfind(failOn, 0) == 0) throw Error("printer: " + step);
}

void FakePrinter::BeginDoc() {
    // Set before the step, so a begin that throws still leaves a job for AbortDoc to end.
    printing = true;
    Step("begin");
    if (pump) pump();
}

void FakePrinter::StretchDraw(const Rect& d, const Image& image, platform::Scaling scaling) {
    const char* how = scaling == platform::Scaling::Exact ? " exact" : scaling == platform::Scaling::Smooth ? " smooth" : " device";
    Step("draw " + std::to_string(d.right) + "x" + std::to_string(d.bottom) + " of " + std::to_string(image.Width()) + how);
}

void FakePrinter::EndDoc() {
    Step("end");
    if (pump) pump();
    // Reached only when neither the step nor the pump threw; otherwise AbortDoc still has work.
    printing = false;
}

void FakePrinter::AbortDoc() {
    if (!printing) return;
    Step("abort");
    printing = false;
}

CaptureContext FakePlatform::Context(platform::WindowId mainWindow) {
    return CaptureContext{CaptureDevices{screen, windows, pump, files, printer}, settings, mainWindow};
}

}  // namespace vtrl::fake

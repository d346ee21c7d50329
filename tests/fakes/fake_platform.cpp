#include "tests/fakes/fake_platform.h"

#include <algorithm>
#include <cstring>

#include "core/capture.h"

namespace vtrl::fake {

ImageTracker* ImageTracker::current_ = nullptr;

ImageTracker::ImageTracker(EventLog& log) : log_(log) {
    current_ = this;
    Image::SetLifetimeHook(&ImageTracker::Hook);
}

ImageTracker::~ImageTracker() {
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
        t.ids_.erase(image);
    }
}

FakeSurface::FakeSurface(FakeScreen& screen) : screen_(screen) { screen_.log.push_back("surface+"); }

FakeSurface::~FakeSurface() { screen_.log.push_back("surface-"); }

void FakeSurface::CopyToImage(const Rect& src, Image& image, const Rect& dst) {
    if (dc_ == 0) throw Error(messages::NoDeviceContext());
    screen_.log.push_back("copy");
    // Same sizes only: the pipeline copies the whole screen one to one.
    for (int y = dst.top; y < dst.bottom; ++y) {
        for (int x = dst.left; x < dst.right; ++x) {
            const int sx = src.left + (x - dst.left), sy = src.top + (y - dst.top);
            if (sx < 0 || sy < 0 || sx >= screen_.width || sy >= screen_.height) continue;
            if (x < 0 || y < 0 || x >= image.Width() || y >= image.Height()) continue;
            image.SetPixel(x, y, screen_.pixel(sx, sy));
        }
    }
}

platform::DcHandle FakeScreen::GetDC(platform::WindowHandle) {
    log.push_back("GetDC");
    if (!dcAvailable) return 0;
    ++liveDcs;
    return kDesktopDc;
}

void FakeScreen::ReleaseDC(platform::WindowHandle window, platform::DcHandle dc) {
    log.push_back("ReleaseDC");
    if (window == kDesktop && dc == kDesktopDc) --liveDcs;
}

std::unique_ptr<platform::Surface> FakeScreen::CreateSurface() { return std::make_unique<FakeSurface>(*this); }

void FakePump::ProcessMessages() {
    log.push_back("pump");
    std::vector<std::function<void()>> work;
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
    if (std::find(unwritable.begin(), unwritable.end(), path) != unwritable.end()) return nullptr;
    FakeFileData& data = files[path];
    data.bytes.clear();
    ++data.creations;
    return std::make_unique<FakeFile>(*this, data);
}

CaptureContext FakePlatform::Context(platform::WindowHandle mainWindow) {
    return CaptureContext{screen, windows, pump, files, settings, mainWindow, {}};
}

}  // namespace vtrl::fake

#pragma once
// What the save benchmarks share: a deterministic screen-like picture, a
// file system over POSIX calls and a scratch folder.
#include <cstddef>
#include <memory>
#include <string>

#include "core/image.h"
#include "platform/platform.h"

namespace vtrl::bench {

// A 24-bit desktop: gradient background, windows with flat fills, title bars
// and lines of small high-contrast glyphs, a taskbar. Same pixels every run.
Image MakeScreenPicture(int width, int height);

// Files under real paths. The core composes Windows paths ("folder\name"), so
// backslashes are taken as separators.
class PosixFileSystem : public platform::FileSystem {
public:
    std::unique_ptr<platform::File> CreateAlways(const std::string& path) override;
    NewFile CreateNew(const std::string& path) override;
    platform::PathStyle Paths() const override { return platform::PathStyle{'\\', "", 3}; }
};

std::string PosixPath(const std::string& path);

// Creates or truncates the file and writes the bytes with a single write();
// false if that fell short.
bool WriteFileOnce(const std::string& path, const void* data, std::size_t size);

// Size of the file in bytes, or 0 if it cannot be read.
std::size_t FileSize(const std::string& path);

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vtrl::bench

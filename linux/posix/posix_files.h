// POSIX files: platform::FileSystem, '/' paths, the pictures and home folders.
#pragma once
#include <memory>
#include <string>

#include "platform/platform.h"

namespace vtrl::posix {

class PosixFileSystem : public platform::FileSystem {
public:
    std::unique_ptr<platform::File> CreateAlways(const std::string& path) override;
    NewFile CreateNew(const std::string& path) override;
    platform::PathStyle Paths() const override;
};

// The user's pictures folder (XDG_PICTURES_DIR), else the home folder;
// asked once per process.
const std::string& PicturesFolder();
// '/' paths whose empty folder is the pictures folder.
platform::PathStyle PosixPaths();

// $HOME, else the password entry's folder, else "/".
std::string HomeFolder();

}  // namespace vtrl::posix

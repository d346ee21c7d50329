// POSIX backend for the settings file behind store/reg_file.h: ${XDG_CONFIG_HOME:-$HOME/.config}/vistrel/vtrl.reg, read whole and replaced atomically; leaves out locking between two writers (one instance runs at a time).
#pragma once
#include <optional>
#include <string>
#include <utility>

#include "store/reg_file.h"

namespace vtrl::x11 {

class PosixRegFileStorage : public RegFileStorage {
public:
    // The file's usual place; another path for tests.
    PosixRegFileStorage();
    explicit PosixRegFileStorage(std::string path) : path_(std::move(path)) {}

    std::string Path() const override { return path_; }
    std::optional<std::string> Read() override;
    bool Replace(const std::string& content) override;
    void KeepUnreadable() override;

    static std::string DefaultPath();

private:
    std::string path_;
};

}  // namespace vtrl::x11

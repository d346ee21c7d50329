// The settings file behind store/reg_file.h: read whole, replaced atomically.
// Leaves out locking between two writers (one instance runs at a time).
#pragma once
#include <string>
#include <utility>

#include "store/reg_file.h"

namespace vtrl::posix {

class PosixRegFileStorage : public RegFileStorage {
public:
    // The file's usual place; another path for tests.
    PosixRegFileStorage();
    explicit PosixRegFileStorage(std::string path) : path_(std::move(path)) {}

    std::string Path() const override { return path_; }
    RegFileRead Read() override;
    // Writes a new file beside the one it replaces (beside a symlink's
    // target, which it replaces in place of the link), with the old file's
    // mode, then renames it over the old one.
    bool Replace(const std::string& content, std::string& reason) override;
    // The copy is vtrl.reg.bad beside the file.
    bool KeepUnreadable(const std::string& content) override;

    static std::string DefaultPath();
    // The name of the temporary file a replacement of `target` tries at its
    // attempt'th try: "<target>.<pid>-<attempt>.tmp".
    static std::string TemporaryName(const std::string& target, int attempt);
    static constexpr int kTemporaryAttempts = 100;

private:
    std::string path_;
};

}  // namespace vtrl::posix

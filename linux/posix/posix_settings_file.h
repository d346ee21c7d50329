// The settings file behind store/reg_file.h: read whole, replaced atomically.
// Leaves out locking between two writers (one instance runs at a time).
#pragma once
#include <optional>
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
    bool ReplaceUnsynced(const std::string& content, std::string& reason) override;
    // Syncs the file and its folder.
    bool Sync(std::string& reason) override;
    // The copies are vtrl.reg.bad, then vtrl.reg.bad.1 and on beside the
    // file, kKeptCopies in all.
    std::optional<std::string> KeepUnreadable(const std::string& content) override;

    static std::string DefaultPath();
    // The name of the temporary file a replacement of `target` tries at its
    // attempt'th try: "<target>.<pid>-<attempt>.tmp".
    static std::string TemporaryName(const std::string& target, int attempt);
    static constexpr int kTemporaryAttempts = 100;
    // The copy'th kept copy of `file` (0: "<file>.bad", then "<file>.bad.1").
    static std::string KeptCopyName(const std::string& file, int copy);
    static constexpr int kKeptCopies = 10;

private:
    bool ReplaceAt(const std::string& content, bool synced, std::string& reason);
    // Once per run, at its first write: the temporaries of this file and
    // its copies that a killed run left behind.
    void RemoveStaleTemporaries();

    std::string path_;
    bool swept_ = false;
};

}  // namespace vtrl::posix

// Win32 backend for platform::FileSystem: files created through the wide API, held exclusively while written; leaves out paths longer than MAX_PATH (no \\?\ prefix) and any retry on a sharing violation.
#include "core/error.h"
#include "core/messages.h"
#include "win32/handles.h"
#include "win32/text.h"
#include "win32/win32_platform.h"

namespace vtrl::win32 {
namespace {

class Win32File : public platform::File {
public:
    explicit Win32File(KernelHandle handle) : handle_(std::move(handle)) {}
    std::size_t Write(const void* data, std::size_t size) override {
        DWORD written = 0;
        // One call writes at most what a DWORD counts; the caller sees the shortfall.
        if (size > MAXDWORD) size = MAXDWORD;
        WriteFile(handle_.Get(), data, static_cast<DWORD>(size), &written, nullptr);
        return written;
    }

private:
    KernelHandle handle_;
};

}  // namespace

platform::PathStyle WindowsPaths() { return platform::PathStyle('\\', "", 3); }

std::unique_ptr<platform::File> Win32FileSystem::CreateAlways(const std::string& path) {
    // Share mode 0: nobody else may open the file while it is written.
    KernelHandle file(CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return nullptr;
    return std::make_unique<Win32File>(std::move(file));
}

platform::FileSystem::NewFile Win32FileSystem::CreateNew(const std::string& path) {
    KernelHandle file(CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        // A folder of that name answers "access denied".
        const bool exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                            (error == ERROR_ACCESS_DENIED && GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES);
        return NewFile{nullptr, exists};
    }
    return NewFile{std::make_unique<Win32File>(std::move(file)), false};
}

}  // namespace vtrl::win32

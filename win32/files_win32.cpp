// Win32 file service: exclusive creation and writes through the wide API.
#include "core/error.h"
#include "core/messages.h"
#include "win32/handles.h"
#include "win32/text.h"
#include "win32/win32_platform.h"

namespace vtrl::win32 {
namespace {

class Win32File : public platform::File {
public:
    explicit Win32File(HANDLE h) : handle_(h) {}
    std::size_t Write(const void* data, std::size_t size) override {
        DWORD written = 0;
        if (size > MAXDWORD) size = MAXDWORD;
        WriteFile(handle_.Get(), data, static_cast<DWORD>(size), &written, nullptr);
        return written;
    }

private:
    FileHandle handle_;
};

}  // namespace

std::unique_ptr<platform::File> Win32FileSystem::CreateAlways(const std::string& path) {
    // Share mode 0: nobody else may open the file while it is written.
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32File>(h);
}

}  // namespace vtrl::win32

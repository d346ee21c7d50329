// Windows-side test of where the program takes the system's DLLs from: a DLL
// of the same name beside the exe (built there by the test's build) is never
// loaded, the system folder's is. Its own exe, so that nothing else in the
// process has loaded it first. (uxtheme.dll cannot be tried so: the system's
// comctl32.dll imports it, and the loader resolves that import beside the exe.)
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "win32/win32_platform.h"

namespace vtrl {
namespace {

std::wstring ExeFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe(path, length < MAX_PATH ? length : 0);
    return exe.substr(0, exe.find_last_of(L'\\') + 1);
}

std::wstring SystemFolder() {
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    return std::wstring(path, length < MAX_PATH ? length : 0) + L"\\";
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The active window's frame is what loads dwmapi.dll.
void AskForAFrame() {
    HWND window = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE, 10, 10, 100, 80, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    win32::Win32Windows windows;
    EXPECT_TRUE(windows.Placement(win32::ToWindowId(window)).has_value());
    DestroyWindow(window);
}

TEST(DllSearchWin, ADwmapiBesideTheExeIsNeverLoadedTheSystemsIs) {
    const std::wstring name = L"dwmapi.dll";
    const std::wstring planted = ExeFolder() + name;
    ASSERT_TRUE(Exists(planted)) << "the build puts the stand-in beside the exe";
    ASSERT_TRUE(Exists(SystemFolder() + name)) << "the system has this DLL";
    AskForAFrame();
    EXPECT_EQ(GetModuleHandleW(planted.c_str()), nullptr) << "the stand-in beside the exe was loaded";
    EXPECT_NE(GetModuleHandleW((SystemFolder() + name).c_str()), nullptr) << "the system's DLL was not loaded";
}

}  // namespace
}  // namespace vtrl

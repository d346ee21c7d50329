// Windows-side tests of the registry layer beneath the settings store.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/error.h"
#include "win32/registry_win32.h"
#include "store/reg_ini_file.h"
#include "store/settings_store.h"

namespace vtrl {
namespace {

const wchar_t kEnv[] = L"software\\morvane\\vtrl\\Env";

class RegistryWinTest : public ::testing::Test {
protected:
    RegistryWinTest() { Clear(); }
    ~RegistryWinTest() override { Clear(); }

    static void Clear() {
        RegDeleteKeyW(HKEY_CURRENT_USER, kEnv);
        RegDeleteKeyW(HKEY_CURRENT_USER, L"software\\morvane\\vtrl");
        RegDeleteKeyW(HKEY_CURRENT_USER, L"software\\morvane");
    }

    void Put(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kEnv, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }

    win32::Win32Registry registry;
    CaptureSettings settings;
};

TEST_F(RegistryWinTest, ReadsTextsLiterallyUpToTheirFirstZero) {
    const wchar_t folder[] = L"%TEMP%\\\x5199\x771f";  // an expandable text, with Japanese
    Put(L"Folder", REG_EXPAND_SZ, folder, sizeof folder);
    const wchar_t name[] = L"cap\0tail";
    Put(L"Name", REG_SZ, name, sizeof name);
    Put(L"Num", REG_BINARY, "", 0);  // empty data of any type reads as an empty text
    Put(L"Rate", REG_SZ, L"$4B", 8);
    LoadSettings(settings, registry);
    EXPECT_EQ(settings.Folder, "%TEMP%\\\xe5\x86\x99\xe7\x9c\x9f");
    EXPECT_EQ(settings.Name, "cap");
    EXPECT_EQ(settings.Num, 0);
    EXPECT_EQ(settings.Rate, 75);
}

TEST_F(RegistryWinTest, ANumberStoredAsADwordRaisesAnErrorNamingIt) {
    const DWORD seven = 7;
    Put(L"Num", REG_DWORD, &seven, sizeof seven);
    try {
        LoadSettings(settings, registry);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("'Num'"), std::string::npos);
    }
}

TEST_F(RegistryWinTest, WritesRegSzWithItsTerminatingZero) {
    settings.Folder = "D:\\\xe7\x94\xbb\xe9\x9d\xa2";  // 画面
    settings.Num = -1;
    SaveSettings(settings, registry);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kEnv, 0, KEY_READ, &key), ERROR_SUCCESS);
    wchar_t data[64] = {};
    DWORD type = 0, size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, L"Folder", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 6u * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(data), L"D:\\\x753b\x9762");
    size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, L"Name", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof(wchar_t));  // an empty text is one zero
    size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, L"Num", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(data), L"-1");
    RegCloseKey(key);

    CaptureSettings again;
    LoadSettings(again, registry);
    EXPECT_EQ(again.Folder, settings.Folder);
    EXPECT_EQ(again.Num, -1);
}

}  // namespace
}  // namespace vtrl

// Windows-side tests of the registry layer beneath the settings store: the
// backend's keys and values, and the store reading and writing through them.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>

#include "core/error.h"
#include "win32/registry_win32.h"
#include "store/reg_ini_file.h"
#include "store/settings_store.h"

namespace vtrl {
namespace {

// Runs the registry backend and the settings store against the real current-user hive. Values
// travel both ways: raw Win32 calls plant data that the backend or LoadSettings then reads, and
// SaveSettings or the backend writes data that is read back afterwards. The tests share one key
// path, which the fixture deletes before and after each of them, so a test starts without the key
// and creates what it needs.
const wchar_t kEnv[] = L"software\\morvane\\vtrl\\Env";

class RegistryWinTest : public ::testing::Test {
protected:
    // Clearing first as well as last matters when an earlier run ended before its destructor:
    // leftover values would otherwise be read as this test's own.
    RegistryWinTest() { Clear(); }
    ~RegistryWinTest() override { Clear(); }

    static void Clear() {
        // RegDeleteKeyW refuses a key that still has subkeys, so the deepest level goes first. The
        // results are ignored because the keys are often absent.
        RegDeleteKeyW(HKEY_CURRENT_USER, kEnv);
        RegDeleteKeyW(HKEY_CURRENT_USER, L"software\\morvane\\vtrl");
        RegDeleteKeyW(HKEY_CURRENT_USER, L"software\\morvane");
    }

    // Stores the bytes exactly as given, creating the key on first use. The size is in bytes, so
    // passing sizeof of a wide literal stores its terminating zero too. A failed ASSERT leaves
    // only this helper, not the calling test.
    void Put(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kEnv, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }

    win32::Win32Registry registry;
    CaptureSettings settings;
};

TEST_F(RegistryWinTest, AKeyTellsEachValuesTypeAndSize) {
    const wchar_t text[] = L"abc";
    Put(L"Text", REG_SZ, text, sizeof text);
    Put(L"Expandable", REG_EXPAND_SZ, text, sizeof text);
    const DWORD number = 7;
    Put(L"Number", REG_DWORD, &number, sizeof number);
    Put(L"Binary", REG_BINARY, "\x01\x02\x03", 3);
    // Five characters with the literal's own zero: a, 0, b, 0, 0. That is 10 bytes, ending in the
    // double zero a multi-string needs.
    const wchar_t multi[] = L"a\0b\0";
    Put(L"Multi", REG_MULTI_SZ, multi, sizeof multi);
    const unsigned long long wide = 7;
    Put(L"Quad", REG_QWORD, &wide, sizeof wide);
    Put(L"None", REG_NONE, "", 0);

    // The root returned by UserRoot is a temporary that dies with this statement, so the opened
    // key must work without its parent.
    const std::unique_ptr<platform::RegistryKey> env = registry.UserRoot()->OpenSubKey("software\\morvane\\vtrl\\Env");
    ASSERT_NE(env, nullptr);
    // The expected size is that of the stored bytes, while the text comes without its zero: "abc"
    // is 4 characters, 8 bytes, yet reads as 3 letters. Types that hold no single text give an
    // empty one.
    const struct {
        const char* name;
        platform::RegistryType type;
        std::size_t size;
        const char* text;
    } cases[] = {
        {"Text", platform::RegistryType::Text, sizeof text, "abc"},
        {"Expandable", platform::RegistryType::ExpandableText, sizeof text, "abc"},
        {"Number", platform::RegistryType::Number, sizeof number, ""},
        {"Binary", platform::RegistryType::Binary, 3, ""},
        {"Multi", platform::RegistryType::MultiText, sizeof multi, ""},
        {"Quad", platform::RegistryType::Other, sizeof wide, ""},
        {"None", platform::RegistryType::Other, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<platform::RegistryValue> value = env->Query(c.name);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->type, c.type);
        EXPECT_EQ(value->dataSize, c.size);
        EXPECT_EQ(value->text, c.text);
    }
    EXPECT_FALSE(env->Query("Missing").has_value());
    EXPECT_EQ(registry.UserRoot()->OpenSubKey("software\\morvane\\vtrl\\Missing"), nullptr);
}

TEST_F(RegistryWinTest, CreatingMakesEveryMissingLevelAndKeysOpenBelowKeys) {
    const std::unique_ptr<platform::RegistryKey> root = registry.UserRoot();
    // Shows that the upper levels are absent too; otherwise the creation below would prove nothing
    // about them.
    ASSERT_EQ(root->OpenSubKey("software\\morvane"), nullptr);
    {
        const std::unique_ptr<platform::RegistryKey> env = root->CreateSubKey("software\\morvane\\vtrl\\Env");
        ASSERT_NE(env, nullptr);
        EXPECT_TRUE(env->SetText("Name", "\xe5\x86\x99\xe7\x9c\x9f"));  // 写真
    }
    // Opening level by level shows that the middle key exists by itself and that names are taken
    // relative to the key they are asked of.
    const std::unique_ptr<platform::RegistryKey> program = root->OpenSubKey("software\\morvane\\vtrl");
    ASSERT_NE(program, nullptr);
    const std::unique_ptr<platform::RegistryKey> env = program->OpenSubKey("Env");
    ASSERT_NE(env, nullptr);
    const std::optional<platform::RegistryValue> name = env->Query("Name");
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->type, platform::RegistryType::Text);
    // Two characters and the zero, 6 bytes in UTF-16.
    EXPECT_EQ(name->dataSize, 3 * sizeof(wchar_t));
    EXPECT_EQ(name->text, "\xe5\x86\x99\xe7\x9c\x9f");
    // Creating an existing key opens it.
    EXPECT_NE(program->CreateSubKey("Env"), nullptr);
}

TEST_F(RegistryWinTest, ReadsTextsLiterallyUpToTheirFirstZero) {
    const wchar_t folder[] = L"%TEMP%\\\x5199\x771f";  // an expandable text, with Japanese
    Put(L"Folder", REG_EXPAND_SZ, folder, sizeof folder);
    // sizeof covers the part after the inner zero as well, 9 characters or 18 bytes, so "tail"
    // really is in the registry and must be cut on reading.
    const wchar_t name[] = L"cap\0tail";
    Put(L"Name", REG_SZ, name, sizeof name);
    Put(L"Num", REG_BINARY, "", 0);  // empty data of any type reads as an empty text
    // A leading $ marks hexadecimal: 4 * 16 + 11 = 75. The 8 bytes are three characters and the
    // zero.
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
    // Read back with raw calls, so that an error made alike in the backend's writing and reading
    // cannot hide itself.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kEnv, 0, KEY_READ, &key), ERROR_SUCCESS);
    wchar_t data[64] = {};
    DWORD type = 0, size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, L"Folder", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Three characters of "D:\", two Japanese ones and the zero.
    EXPECT_EQ(size, 6u * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(data), L"D:\\\x753b\x9762");
    size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, L"Name", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof(wchar_t));  // an empty text is one zero
    // The size goes in as the buffer's capacity and comes out as the bytes stored. The query for
    // Name left 2 in it, too little for the 6 bytes of "-1".
    size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, L"Num", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(data), L"-1");
    RegCloseKey(key);

    // A fresh object, so the values compared can only have come from the registry.
    CaptureSettings again;
    LoadSettings(again, registry);
    EXPECT_EQ(again.Folder, settings.Folder);
    EXPECT_EQ(again.Num, -1);
}

}  // namespace
}  // namespace vtrl

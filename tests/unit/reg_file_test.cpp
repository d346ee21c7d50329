#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/error.h"
#include "store/reg_file.h"
#include "store/settings_store.h"

namespace vtrl {
namespace {

// The file in memory; Replace fails while `full` is set.
class MemoryStorage : public RegFileStorage {
public:
    std::string Path() const override { return "/home/u/.config/vistrel/vtrl.reg"; }
    std::optional<std::string> Read() override { return file; }
    bool Replace(const std::string& content) override {
        if (full) return false;
        file = content;
        ++replacements;
        return true;
    }
    void KeepUnreadable() override { kept = file; }

    std::optional<std::string> file;
    std::optional<std::string> kept;
    bool full = false;
    int replacements = 0;
};

const char kHeader[] = "Windows Registry Editor Version 5.00\n";

TEST(FileRegistry, AFirstStartLeavesAnEmptyProgramKeyAndExitWritesNineTexts) {
    MemoryStorage storage;
    FileRegistry registry(storage);
    CaptureSettings settings;
    LoadSettings(settings, registry);
    EXPECT_EQ(storage.file, std::string(kHeader) + "\n[HKEY_CURRENT_USER\\software\\morvane\\vtrl]\n");
    EXPECT_EQ(settings.Rate, 75);

    settings.Folder = "/home/u/写真";
    settings.Num = -1;
    SaveSettings(settings, registry);
    EXPECT_EQ(storage.file, std::string(kHeader) +
                                "\n[HKEY_CURRENT_USER\\software\\morvane\\vtrl\\Env]\n"
                                "\"Folder\"=\"/home/u/写真\"\n\"Name\"=\"\"\n\"Num\"=\"-1\"\n\"Mode\"=\"1\"\n\"Client\"=\"0\"\n"
                                "\"Print\"=\"0\"\n\"Jpeg\"=\"0\"\n\"Rate\"=\"75\"\n\"HotKey\"=\"0\"\n");

    // What was written reads back the same in a new process.
    FileRegistry again(storage);
    CaptureSettings loaded;
    LoadSettings(loaded, again);
    EXPECT_EQ(loaded.Folder, "/home/u/写真");
    EXPECT_EQ(loaded.Num, -1);
}

TEST(FileRegistry, TextsEscapesAndTheTypedFormsReadAsTheRegistryWould) {
    MemoryStorage storage;
    storage.file = std::string("\xEF\xBB\xBF") + kHeader +
                   "\r\n; a comment\r\n[HKEY_CURRENT_USER\\Software\\Morvane\\vtrl\\Env]\r\n"
                   "\"Name\"=\"a \\\"b\\\" c:\\\\d\"\r\n"
                   // %TEMP%\x, as UTF-16LE, split over two lines as the editor writes long lists
                   "\"Folder\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,\\\r\n  78,00,00,00\r\n"
                   "\"Rate\"=\"$4B\"\r\n"
                   "\"Mode\"=hex:\r\n"
                   "\"Other\"=dword:00000007\r\n";
    FileRegistry registry(storage);
    CaptureSettings settings;
    LoadSettings(settings, registry);
    EXPECT_EQ(settings.Name, "a \"b\" c:\\d");
    EXPECT_EQ(settings.Folder, "%TEMP%\\x");  // taken literally
    EXPECT_EQ(settings.Rate, 75);
    EXPECT_EQ(settings.Mode, 1);  // empty data of any type is an empty text: the default

    // Values the program does not know stay, with their types, when it saves.
    SaveSettings(settings, registry);
    EXPECT_NE(storage.file->find("\"Other\"=dword:00000007\n"), std::string::npos) << *storage.file;
    EXPECT_NE(storage.file->find("\"Mode\"=\"1\"\n"), std::string::npos);
}

TEST(FileRegistry, AValueOfAnotherTypeIsReportedAsTheRegistryReportsIt) {
    struct Case {
        const char* line;
    };
    const Case cases[] = {{"\"Num\"=dword:00000007"}, {"\"Num\"=hex:07,00"}, {"\"Num\"=hex(7):37,00,00,00,00,00"}};
    for (const Case& c : cases) {
        MemoryStorage storage;
        storage.file = std::string(kHeader) + "[HKEY_CURRENT_USER\\software\\morvane\\vtrl\\Env]\n\"Rate\"=\"50\"\n" + c.line + "\n";
        FileRegistry registry(storage);
        CaptureSettings settings;
        try {
            LoadSettings(settings, registry);
            FAIL() << c.line;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("'Num'"), std::string::npos) << e.what();
        }
        EXPECT_EQ(settings.Rate, 50) << c.line;
    }
}

TEST(FileRegistry, AnUnreadableFileIsReportedWithItsLineKeptAsideAndReplacedAtTheNextSave) {
    struct Case {
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"REGEDIT4\n", 1},
        {std::string(kHeader) + "\n[HKEY_CURRENT_USER\\software\\morvane\\vtrl\\Env]\n\"Num\"=\"7\n", 4},  // unterminated
        {std::string(kHeader) + "\"Num\"=\"7\"\n", 2},                                                      // outside a key
        {std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\x]\n", 2},
        {std::string(kHeader) + "[HKEY_CURRENT_USER\\a]\n\"x\"=hex:0g\n", 3},
        {std::string(kHeader) + "[HKEY_CURRENT_USER\\a]\n\"x\"=dword:7\n", 3},
    };
    for (const Case& c : cases) {
        MemoryStorage storage;
        storage.file = c.text;
        FileRegistry registry(storage);
        CaptureSettings settings;
        try {
            LoadSettings(settings, registry);
            FAIL() << c.text;
        } catch (const Error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("/home/u/.config/vistrel/vtrl.reg"), std::string::npos) << text;
            EXPECT_NE(text.find(" " + std::to_string(c.line) + " "), std::string::npos) << text << " for " << c.text;
        }
        EXPECT_EQ(storage.kept, c.text);
        SaveSettings(settings, registry);
        EXPECT_NE(storage.file->find("\"Rate\"=\"75\""), std::string::npos);
    }
}

TEST(FileRegistry, AFileThatCannotBeReplacedFailsTheSaveAsTheRegistryWould) {
    MemoryStorage storage;
    FileRegistry registry(storage);
    CaptureSettings settings;
    LoadSettings(settings, registry);
    const std::optional<std::string> before = storage.file;
    storage.full = true;
    try {
        SaveSettings(settings, registry);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("'Env'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(storage.file, before);  // the old file stands
}

}  // namespace
}  // namespace vtrl

/*
 * Checks how settings are loaded from and saved to a registry export file, with the disk replaced
 * by a string in memory. LoadSettings reads through a FileRegistry, which takes the whole text
 * from the storage and parses it; SaveSettings hands all values back and the registry writes them
 * in one replacement. What the load met decides what a save may do: a file that could not be read,
 * or a broken one whose copy could not be kept, is not overwritten. Two tests go below the
 * registry, to the text conversion and to the parser and formatter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "store/reg_file.h"
#include "store/settings_store.h"

namespace vtrl {
namespace {

const char kPath[] = "/home/u/.config/vistrel/vtrl.reg";

// The file in memory, with each of the file system's failures at hand.
class MemoryStorage : public RegFileStorage {
public:
    std::string Path() const override { return kPath; }
    // A reason in unreadable wins over any content, so a case can set both and then check that the
    // content was left alone. A result built from nothing stands for an absent file.
    RegFileRead Read() override {
        if (unreadable) return RegFileRead{RegFileRead::Outcome::Unreadable, "", *unreadable};
        if (!file) return RegFileRead{};
        return RegFileRead{RegFileRead::Outcome::Whole, *file, ""};
    }
    // On failure neither file nor the count changes, which the tests rely on when they compare the
    // content before and after a save.
    bool Replace(const std::string& content, std::string& reason) override {
        if (full) {
            reason = "No space left on device";
            return false;
        }
        file = content;
        ++replacements;
        return true;
    }
    bool ReplaceUnsynced(const std::string& content, std::string& reason) override {
        if (!Replace(content, reason)) return false;
        ++unsynced;
        return true;
    }
    bool Sync(std::string& reason) override {
        if (full) {
            reason = "No space left on device";
            return false;
        }
        ++syncs;
        return true;
    }
    // No result means that no copy could be made, and the registry must then leave the original in
    // place. The path ending in .bad is the one the expected messages name.
    std::optional<std::string> KeepUnreadable(const std::string& content) override {
        if (!canKeep) return std::nullopt;
        kept = content;
        return std::string(kPath) + ".bad";
    }

    std::optional<std::string> file;
    std::optional<std::string> unreadable;  // the reason the file cannot be read
    std::optional<std::string> kept;
    bool canKeep = true;
    bool full = false;
    int replacements = 0;
    int unsynced = 0;  // of the replacements, those without the wait for the disk
    int syncs = 0;
};

const char kHeader[] = "Windows Registry Editor Version 5.00\n";
// Spelled in lower case, as a save writes it into a new file; a load also finds the key in other
// case.
const std::string kEnvKey = "[HKEY_CURRENT_USER\\software\\morvane\\vtrl\\Env]\n";

// The message of the error a load raises, or "" when it raises none.
// What the load said: the error it raised, else the notice of a file it could not read.
std::string LoadError(FileRegistry& registry, CaptureSettings& settings, LoadReport* report = nullptr) {
    // Gathered locally so that the caller's report is filled on both ways out, including whatever
    // the load recorded before it raised an error.
    LoadReport found;
    try {
        LoadSettings(settings, registry, &found);
    } catch (const Error& e) {
        if (report) *report = found;
        return e.what();
    }
    if (report) *report = found;
    return found.notice;
}

TEST(FileRegistry, AStartWritesNothingAndExitWritesNineTextsInOneReplacement) {
    MemoryStorage storage;
    FileRegistry registry(storage);
    CaptureSettings settings;
    LoadSettings(settings, registry);
    EXPECT_EQ(storage.file, std::nullopt);
    EXPECT_EQ(settings.Rate, 75);

    settings.Folder = "/home/u/写真";
    settings.Num = -1;
    SaveSettings(settings, registry);
    EXPECT_EQ(storage.replacements, 1);
    // A new file has plain line feeds, a blank line between header and key, and its Unicode text
    // directly as UTF-8. Numbers and switches are stored as texts too, so the -1 stands in quotes.
    EXPECT_EQ(storage.file, std::string(kHeader) + "\n" + kEnvKey +
                                "\"Folder\"=\"/home/u/写真\"\n\"Name\"=\"\"\n\"Num\"=\"-1\"\n\"Mode\"=\"1\"\n\"Client\"=\"0\"\n"
                                "\"Print\"=\"0\"\n\"Jpeg\"=\"0\"\n\"Rate\"=\"75\"\n\"HotKey\"=\"0\"\n");
    // Unchanged settings are written again: a save does not skip the replacement when nothing
    // differs.
    SaveSettings(settings, registry);
    EXPECT_EQ(storage.replacements, 2);

    // What was written reads back the same in a new process, whose start writes nothing.
    FileRegistry again(storage);
    CaptureSettings loaded;
    LoadSettings(loaded, again);
    EXPECT_EQ(loaded.Folder, "/home/u/写真");
    EXPECT_EQ(loaded.Num, -1);
    EXPECT_EQ(storage.replacements, 2);
}

TEST(FileRegistry, TextsEscapesAndTheTypedFormsReadAsTheRegistryWould) {
    MemoryStorage storage;
    // The reader must accept all of this in one file: a byte order mark before the header, both
    // kinds of line end, a blank line, a comment, and a key whose case differs from the one a save
    // writes.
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

TEST(FileRegistry, ACommentEndingInABackslashEndsAtItsLine) {
    MemoryStorage storage;
    // In a list of hex bytes a trailing backslash joins the next line. Were a comment treated so,
    // the Num line after the first one would vanish, and the Rate line after the second, whose
    // backslash is followed by a space and a tab.
    storage.file = std::string(kHeader) + kEnvKey + "; the folder is C:\\\n\"Num\"=\"7\"\n; and D:\\ \t\n\"Rate\"=\"5\"\n";
    FileRegistry registry(storage);
    CaptureSettings settings;
    EXPECT_EQ(LoadError(registry, settings), "");
    EXPECT_EQ(settings.Num, 7);
    EXPECT_EQ(settings.Rate, 5);
}

TEST(FileRegistry, AValueOfAnotherTypeIsReportedAsTheRegistryReportsIt) {
    // Num is stored as text, so a number, raw bytes and a list of texts are all refused. The last
    // case does hold the character 7 in UTF-16, yet its type alone rules it out.
    const char* const cases[] = {"\"Num\"=dword:00000007", "\"Num\"=hex:07,00", "\"Num\"=hex(7):37,00,00,00,00,00"};
    for (const char* line : cases) {
        MemoryStorage storage;
        storage.file = std::string(kHeader) + kEnvKey + "\"Rate\"=\"50\"\n" + line + "\n";
        FileRegistry registry(storage);
        CaptureSettings settings;
        LoadReport report;
        EXPECT_EQ(LoadError(registry, settings, &report), messages::InvalidRegistryType("Num")) << line;
        // One value of the wrong type must not cost the user the others.
        EXPECT_EQ(settings.Rate, 50) << line;
        // The default in its place is not the user's next number.
        EXPECT_FALSE(report.numberKnown) << line;
    }
    MemoryStorage storage;
    storage.file = std::string(kHeader) + kEnvKey + "\"Num\"=\"7\"\n\"Rate\"=dword:00000032\n";
    FileRegistry registry(storage);
    CaptureSettings settings;
    LoadReport report;
    EXPECT_EQ(LoadError(registry, settings, &report), messages::InvalidRegistryType("Rate"));
    // Num itself was read, so the number counts as known although the load reports an error for
    // Rate.
    EXPECT_TRUE(report.numberKnown);
    EXPECT_EQ(settings.Num, 7);
}

// Texts a folder or a name may hold on Linux, each as the file must carry it.
struct TextCase {
    const char* label;
    std::string text;
    bool quoted;  // plain enough for quotes; else the registry's own UTF-16 data, hex(1)
};
// A line break inside quotes would end the line and leave the text unterminated, so control
// characters go out as hex data, as do bytes that are not valid UTF-8. Quotes, backslashes and
// characters beyond U+FFFF can stay in quotes. The hardest case is ED A0 80 80: as D800 followed
// by DC80, the unit for a stray byte 80, it would read back as one surrogate pair.
const TextCase kTexts[] = {
    {"plain", "/home/u/写真 \"q\" \\x 😀", true},
    {"newline", "/home/u/a\nb", false},
    {"carriage return at the end", "/home/u/a\r", false},
    {"tab and escape", "a\tb\x1b[0m\x7f", false},
    {"invalid UTF-8", "/home/u/\xff\xfe\x80 \xc3( \xe3\x81", false},
    {"overlong and beyond U+10FFFF", "\xc0\xaf \xf4\x90\x80\x80", false},
    {"lone surrogates as WTF-8", "\xed\xa0\x80 \xed\xbf\xbf", false},
    {"a high and a low surrogate as WTF-8", "\xed\xa0\xbd\xed\xb8\x80", false},
    {"a lone high surrogate before a byte that is no UTF-8", "\xed\xa0\x80\x80", false},
    {"a surrogate in the range that carries bytes", "\xed\xb2\x80\xed\xb3\xbf", false},
    {"empty", "", true},
};

TEST(FileRegistry, EveryTextComesBackAsItWasSaved) {
    for (const TextCase& c : kTexts) {
        MemoryStorage storage;
        {
            FileRegistry registry(storage);
            CaptureSettings settings;
            LoadSettings(settings, registry);
            settings.Folder = c.text;
            // The x puts a character after whatever the text ends with, such as a carriage return
            // or a sequence cut short, and makes the name of the empty case non-empty.
            settings.Name = c.text + "x";
            SaveSettings(settings, registry);
        }
        const std::string& file = *storage.file;
        EXPECT_EQ(file.find("\"Folder\"=\"") != std::string::npos, c.quoted) << c.label << "\n" << file;
        EXPECT_EQ(file.find("\"Folder\"=hex(1):") != std::string::npos, !c.quoted) << c.label << "\n" << file;
        // A second registry reads the stored text afresh, so nothing can come from the memory of
        // the first.
        FileRegistry registry(storage);
        CaptureSettings loaded;
        EXPECT_EQ(LoadError(registry, loaded), "") << c.label << "\n" << file;
        EXPECT_EQ(loaded.Folder, c.text) << c.label;
        EXPECT_EQ(loaded.Name, c.text + "x") << c.label;
        EXPECT_EQ(loaded.Rate, 75) << c.label;  // the lines after it read too
    }
}

TEST(FileRegistry, TextsTheEditorWritesAsUtf16DataReadAsTheirText) {
    MemoryStorage storage;
    // "a", a newline, "é" and U+1F600, with the terminating zero, as the editor exports them.
    storage.file = std::string(kHeader) + kEnvKey + "\"Name\"=hex(1):61,00,0a,00,e9,00,3d,d8,00,de,00,00\n";
    FileRegistry registry(storage);
    CaptureSettings settings;
    LoadSettings(settings, registry);
    // Units are stored low byte first, so 3d,d8,00,de is the pair D83D DE00: 3D * 400 + 200 +
    // 10000, all in hex, is 1F600, which takes four bytes in UTF-8. The terminating zero is not
    // part of the text.
    EXPECT_EQ(settings.Name, "a\n\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(TextUnits, BytesThatAreNoUtf8TravelAsLoneLowSurrogates) {
    struct Case {
        std::string text;
        std::vector<std::uint16_t> units;
    };
    // A byte that is no UTF-8 becomes DC00 plus its value, so FF is DCFF and such units lie in
    // DC80 to DCFF. A lone surrogate outside that range keeps its own value, as D800 and DC00 do.
    // ED B2 80 would be DC80, which means the byte 80, so its three bytes travel one by one. In
    // the fifth case the high half goes as bytes, which leaves DC00 with nothing to pair with.
    const Case cases[] = {
        {"a\xff", {0x61, 0xDCFF}},
        {"\xed\xa0\x80", {0xD800}},
        {"\xed\xb0\x80", {0xDC00}},
        // These would read back as bytes, or as a pair: they go as their bytes.
        {"\xed\xb2\x80", {0xDCED, 0xDCB2, 0xDC80}},
        {"\xed\xa0\x80\xed\xb0\x80", {0xDCED, 0xDCA0, 0xDC80, 0xDC00}},
        {"\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextToUnits(c.text), c.units);
        EXPECT_EQ(UnitsToText(c.units), c.text);
    }
}

TEST(FileRegistry, EachReadOutcomeHasItsOwnEnd) {
    struct Case {
        const char* label;
        std::optional<std::string> file;
        std::optional<std::string> unreadable;
        std::string error;
        bool saveWrites;
    };
    const std::string broken = std::string(kHeader) + kEnvKey + "\"Num\"=\"7\n";
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt, "", true},
        {"read whole", std::string(kHeader) + kEnvKey + "\"Num\"=\"7\"\n", std::nullopt, "", true},
        {"unreadable", std::string(kHeader) + kEnvKey + "\"Num\"=\"7\"\n", std::string("Permission denied"),
         messages::SettingsFileNotKept(messages::CannotReadSettingsFile(kPath, "Permission denied")), false},
        {"read midway", std::string(kHeader), std::string("Input/output error"),
         messages::SettingsFileNotKept(messages::CannotReadSettingsFile(kPath, "Input/output error")), false},
        {"unparsable", broken, std::nullopt,
         messages::SettingsFileKeptAside(messages::UnreadableSettingsFile(kPath, 3), std::string(kPath) + ".bad"), true},
    };
    for (const Case& c : cases) {
        MemoryStorage storage;
        storage.file = c.file;
        storage.unreadable = c.unreadable;
        FileRegistry registry(storage);
        CaptureSettings settings;
        LoadReport report;
        EXPECT_EQ(LoadError(registry, settings, &report), c.error) << c.label;
        // Told, not raised: nothing stops the start, but the number stored is unknown.
        EXPECT_EQ(report.numberKnown, c.error.empty()) << c.label;
        EXPECT_EQ(settings.Rate, 75) << c.label;
        EXPECT_EQ(storage.replacements, 0) << c.label;
        // The close goes ahead; a file that could not be read stays as it was for the rest of the run.
        settings.Name = "new";
        SaveSettings(settings, registry);
        // Saving twice shows that the decision to write or to leave the file alone outlasts the
        // first save.
        SaveSettings(settings, registry);
        EXPECT_EQ(storage.replacements, c.saveWrites ? 2 : 0) << c.label;
        if (!c.saveWrites) {
            EXPECT_EQ(storage.file, c.file) << c.label;
        }
    }
}

TEST(FileRegistry, AnUnparsableFileIsReportedWithItsLineKeptAsideAndReplacedAtTheNextSave) {
    struct Case {
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"REGEDIT4\n", 1},
        {std::string(kHeader) + "\n" + kEnvKey + "\"Num\"=\"7\n", 4},  // unterminated
        {std::string(kHeader) + "\"Num\"=\"7\"\n", 2},                 // outside a key
        {std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\x]\n", 2},
        {std::string(kHeader) + "[HKEY_CURRENT_USER\\a]\n\"x\"=hex:0g\n", 3},
        {std::string(kHeader) + "[HKEY_CURRENT_USER\\a]\n\"x\"=dword:7\n", 3},
        {std::string(kHeader) + "[HKEY_CURRENT_USER\\a]\n\"x\"=hex:01,\\\n  0g\n\"y\"=\"1\"\n", 3},
        {std::string(kHeader) + "[HKEY_CURRENT_USER\\a]\n\"x\"=hex(1):41,00,\\\n", 3},
    };
    for (const Case& c : cases) {
        MemoryStorage storage;
        storage.file = c.text;
        FileRegistry registry(storage);
        CaptureSettings settings;
        EXPECT_EQ(LoadError(registry, settings),
                  messages::SettingsFileKeptAside(messages::UnreadableSettingsFile(kPath, c.line), std::string(kPath) + ".bad"))
            << c.text;
        EXPECT_EQ(storage.kept, c.text);
        EXPECT_EQ(storage.file, c.text);  // the original stands until the save
        // The copy has been kept, so this save may replace the broken file.
        SaveSettings(settings, registry);
        EXPECT_NE(storage.file->find("\"Rate\"=\"75\""), std::string::npos);
    }
}

TEST(FileRegistry, AnUnparsableFileWhoseCopyCannotBeKeptIsNeverReplaced) {
    MemoryStorage storage;
    const std::string broken = std::string(kHeader) + kEnvKey + "\"Num\"=\"7\"\nnot a value\n";
    storage.file = broken;
    storage.canKeep = false;
    FileRegistry registry(storage);
    CaptureSettings settings;
    EXPECT_EQ(LoadError(registry, settings), messages::SettingsFileNotKept(messages::UnreadableSettingsFile(kPath, 4)));
    // The save neither raises an error nor writes, so closing goes on while the user's only copy
    // stays on disk.
    SaveSettings(settings, registry);
    EXPECT_EQ(storage.replacements, 0);
    EXPECT_EQ(storage.file, broken);
}

TEST(FileRegistry, AFileThatCannotBeReplacedFailsTheSaveAndStandsAsItWas) {
    MemoryStorage storage;
    storage.file = std::string(kHeader) + kEnvKey + "\"Name\"=\"old\"\n";
    FileRegistry registry(storage);
    CaptureSettings settings;
    LoadSettings(settings, registry);
    const std::optional<std::string> before = storage.file;
    storage.full = true;
    settings.Name = "new";
    std::string message;
    try {
        SaveSettings(settings, registry);
    } catch (const Error& e) {
        message = e.what();
    }
    EXPECT_EQ(message, messages::CannotWriteSettingsFile(kPath, "No space left on device"));
    EXPECT_EQ(storage.file, before);
    // The next close saves it all again.
    storage.full = false;
    // The failed save must not leave the registry in a state that skips or refuses the next one.
    SaveSettings(settings, registry);
    EXPECT_NE(storage.file->find("\"Name\"=\"new\""), std::string::npos);
}

TEST(RegFileFormat, KeysAndValuesOfOneNameInAnyCaseAreOne) {
    std::string text = kHeader;
    for (int k = 0; k < 200; ++k) {
        text += "[HKEY_CURRENT_USER\\Software\\K" + std::to_string(k) + "]\n";
        for (int v = 0; v < 50; ++v) text += "\"V" + std::to_string(v) + "\"=\"" + std::to_string(k * v) + "\"\n";
        // Opens the same key again in lower case and gives its V0 another type; both must merge
        // with the earlier entries instead of adding new ones.
        text += "[hkey_current_user\\software\\k" + std::to_string(k) + "]\n\"v0\"=dword:00000001\n";
    }
    const RegFileParse parsed = ParseRegFile(text);
    // This check and the next stop the test on failure, because the lines after them index into
    // keys.
    ASSERT_EQ(parsed.errorLine, 0);
    ASSERT_EQ(parsed.keys.size(), 200u);
    EXPECT_EQ(parsed.keys[3].values.size(), 50u);
    EXPECT_EQ(parsed.keys[3].values[0].kind, 4u);  // the later value of the same name, in another case, replaced it
    EXPECT_EQ(ParseRegFile(FormatRegFile(parsed.keys)).keys.size(), 200u);
}

}  // namespace
}  // namespace vtrl

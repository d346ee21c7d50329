/*
 * Checks how number texts are parsed and how nine settings travel between a CaptureSettings and
 * the registry, with a fake registry that records its calls. A test puts stored values, runs
 * LoadSettings or SaveSettings, and then looks at the settings, the stored texts or the list of
 * calls. A load carries on past a faulty value and throws afterwards, while a save stops at the
 * first value it cannot write. SaveFileNumber and SettleFileNumber are the short path around a
 * single capture, one before its file and one after.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/error.h"
#include "store/number_text.h"
#include "store/settings_store.h"
#include "tests/fakes/fake_registry.h"

namespace vtrl {
namespace {

// The fake's order and failCreate take this path in lower case, hence the Lower(kEnv) in some
// tests; Put and Get are given it as it stands.
const char kEnv[] = "software\\morvane\\vtrl\\Env";

// Leading spaces are skipped, but a tab or anything after the digits makes the text no number. The
// prefixes $, x and 0x start hexadecimal, which fills 32 bits and may come out negative: $FFFFFFFF
// is -1. A sign before such a prefix is accepted without effect, so -$10 is 16. Nine hexadecimal
// digits fail only when they overflow: $000000001 is 1, $123456789 is nothing. Decimal texts must
// lie within the signed 32-bit range.
TEST(ParseNumberText, AcceptsOnlyWhatTheStoreCountsAsNumbers) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"75", 75},          {"   75", 75},        {"75 ", std::nullopt}, {"\t75", std::nullopt}, {"seven", std::nullopt},
        {"+5", 5},           {"-5", -5},          {"- 5", std::nullopt}, {"+-5", std::nullopt}, {"007", 7},
        {"$4B", 75},         {"$4b", 75},         {"-$10", 16},          {"+$10", 16},           {"x1F", 31},
        {"X1f", 31},         {"0x1F", 31},        {"0X1F", 31},          {"0x", std::nullopt},   {"$", std::nullopt},
        {"X", std::nullopt}, {"$FFFFFFFF", -1},   {"$80000000", INT32_MIN}, {"$123456789", std::nullopt},
        {"$000000001", 1},   {"$G", std::nullopt}, {"2147483647", INT32_MAX}, {"2147483648", std::nullopt},
        {"-2147483648", INT32_MIN}, {"-2147483649", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"", std::nullopt},  {"   ", std::nullopt}, {"-", std::nullopt},  {"+", std::nullopt},    {"0", 0},
        {"-0", 0},           {"$0", 0},           {"1.5", std::nullopt}, {"1e3", std::nullopt},
    };
    // The quotes make leading and trailing spaces visible in a failure message.
    for (const Case& c : cases) EXPECT_EQ(ParseNumberText(c.text), c.value) << "\"" << c.text << "\"";
}

class StoreTest : public ::testing::Test {
protected:
    // Values with the start values a process begins with.
    CaptureSettings settings;
    fake::FakeRegistry registry;
};

TEST_F(StoreTest, AFirstLoadCreatesAnEmptyProgramKeyAndGivesTheDefaults) {
    // A value other than the default, so that the 0 expected below proves the load overwrote it.
    settings.Num = 5;
    LoadSettings(settings, registry);
    EXPECT_TRUE(registry.HasKey("software\\morvane\\vtrl"));
    // The load creates the program key but not the section below it; the save does that.
    EXPECT_FALSE(registry.HasKey(kEnv));
    EXPECT_TRUE(registry.keys.at("software\\morvane\\vtrl").empty());
    EXPECT_EQ(settings.Folder, "");
    EXPECT_EQ(settings.Name, "");
    // With nothing stored, Mode and Rate move from their start value 0 to the defaults 1 and 75,
    // so defaults and start values are not the same thing.
    EXPECT_EQ(settings.Num, 0);
    EXPECT_EQ(settings.Mode, 1);
    EXPECT_FALSE(settings.Client);
    EXPECT_FALSE(settings.Print);
    EXPECT_FALSE(settings.Jpeg);
    EXPECT_EQ(settings.Rate, 75);
    EXPECT_EQ(settings.HotKey, 0);
    EXPECT_EQ(registry.openHandles, 0);
}

// Numbers and switches are stored as text too, a switch as 0 or 1. The order matters beyond looks:
// when a save fails, it decides which values are already written.
TEST_F(StoreTest, ASaveWritesNineTextsInOrder) {
    LoadSettings(settings, registry);
    SaveSettings(settings, registry);
    const std::vector<std::string> names = {"Folder", "Name", "Num", "Mode", "Client", "Print", "Jpeg", "Rate", "HotKey"};
    EXPECT_EQ(registry.order.at(fake::FakeRegistry::Lower(kEnv)), names);
    const std::pair<const char*, const char*> expected[] = {{"Folder", ""}, {"Name", ""}, {"Num", "0"},   {"Mode", "1"},   {"Client", "0"},
                                                            {"Print", "0"}, {"Jpeg", "0"}, {"Rate", "75"}, {"HotKey", "0"}};
    for (const auto& [name, text] : expected) {
        const platform::RegistryValue* v = registry.Get(kEnv, name);
        // Must be an ASSERT, as the pointer is dereferenced right after it.
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->type, platform::RegistryType::Text);
        EXPECT_EQ(v->text, text) << name;
    }
    EXPECT_EQ(registry.openHandles, 0);
}

TEST_F(StoreTest, EachValueIsReadAndWrittenThroughItsOwnSectionKey) {
    registry.Put(kEnv, "Folder", platform::RegistryType::Text, "C:\\shots");
    LoadSettings(settings, registry);
    // The program key stays open for the whole load, while the section is opened and closed again
    // around every query seen here. The last call of all is therefore the program key's close.
    const std::vector<std::string> firstReads = {"create software\\morvane\\vtrl", "open Env", "query Folder", "close", "open Env", "query Name", "close"};
    EXPECT_EQ(std::vector<std::string>(registry.calls.begin(), registry.calls.begin() + 7), firstReads);
    EXPECT_EQ(registry.calls.back(), "close");

    // Drops the load's calls, so that the save's first call stands at the beginning of the list.
    registry.calls.clear();
    settings.Print = true;
    SaveSettings(settings, registry);
    // The section is created and closed once before the first value, then reopened to set it.
    const std::vector<std::string> firstWrites = {"create software\\morvane\\vtrl", "create Env", "close", "open Env", "set Folder=C:\\shots", "close"};
    EXPECT_EQ(std::vector<std::string>(registry.calls.begin(), registry.calls.begin() + 6), firstWrites);
    EXPECT_EQ(registry.Get(kEnv, "Print")->text, "1");
}

// Counted from the back, the save ends with the last value set, its section closed, the flush, and
// the program key closed. Flushing after the ninth value means one flush covers the whole set.
TEST_F(StoreTest, ASaveMakesItsValuesLastingOnceAfterAllNineAndALoadNever) {
    LoadSettings(settings, registry);
    EXPECT_EQ(registry.flushes, 0);
    registry.calls.clear();
    SaveSettings(settings, registry);
    EXPECT_EQ(registry.flushes, 1);
    ASSERT_GE(registry.calls.size(), 2u);
    EXPECT_EQ(registry.calls[registry.calls.size() - 2], "flush");  // before the program key closes
    EXPECT_EQ(registry.calls[registry.calls.size() - 3], "close");
    EXPECT_EQ(registry.calls[registry.calls.size() - 4], "set HotKey=0");

    // A value that cannot be set ends the save before anything is made lasting.
    registry.failSet = {"Jpeg"};
    // Jpeg is the seventh value, so six are set before the throw; the flush count stays at 1 from
    // the earlier save.
    EXPECT_THROW(SaveSettings(settings, registry), Error);
    EXPECT_EQ(registry.flushes, 1);
}

TEST_F(StoreTest, NumbersKeepTheirLowSixteenBitsAndRoundTrip) {
    struct Case {
        const char* stored;
        std::int16_t loaded;
        const char* saved;
    };
    // Num keeps the low 16 bits read as signed: 65535 is 0xFFFF and loads as -1, 32768 is 0x8000
    // and loads as -32768, 65537 loads as 1. The save writes the loaded number, so the stored text
    // 65535 turns into -1.
    const Case nums[] = {{"65535", -1, "-1"}, {"65536", 0, "0"}, {"65537", 1, "1"}, {"32768", -32768, "-32768"}, {"1234", 1234, "1234"}};
    for (const Case& c : nums) {
        fake::FakeRegistry r;
        r.Put(kEnv, "Num", platform::RegistryType::Text, c.stored);
        // Rate passes through as 300 both ways: neither load nor save limits it.
        r.Put(kEnv, "Rate", platform::RegistryType::Text, "300");
        LoadSettings(settings, r);
        EXPECT_EQ(settings.Num, c.loaded) << c.stored;
        EXPECT_EQ(settings.Rate, 300);
        SaveSettings(settings, r);
        EXPECT_EQ(r.Get(kEnv, "Num")->text, c.saved) << c.stored;
        EXPECT_EQ(r.Get(kEnv, "Rate")->text, "300");
    }
}

TEST_F(StoreTest, HotKeyOutsideItsRangeSelectsPrintScreen) {
    // The indexes 0 to 2 are valid. Both a number outside them and a text that is no number end as
    // 0. The settings are reused from row to row, so 3 after 1 shows that the old index does not
    // survive.
    const std::pair<const char*, std::int32_t> cases[] = {{"2", 2}, {"1", 1}, {"3", 0}, {"7", 0}, {"-1", 0}, {"$2", 2}, {"two", 0}};
    for (const auto& [stored, index] : cases) {
        registry.Put(kEnv, "HotKey", platform::RegistryType::Text, stored);
        LoadSettings(settings, registry);
        EXPECT_EQ(settings.HotKey, index) << stored;
    }
}

TEST_F(StoreTest, SwitchesAreSetByAnyNumberButZero) {
    // The text goes through the number rules first: " 1" is a number and sets the switch, while
    // "word" is none and leaves the default, off. Any nonzero number sets it, negative ones
    // included.
    const std::pair<const char*, bool> cases[] = {{"2", true},  {"-1", true},  {"1", true},  {"", false},  {"word", false},
                                                  {"0", false}, {"$0", false}, {"-0", false}, {"0x0", false}, {" 1", true}};
    for (const auto& [stored, set] : cases) {
        registry.Put(kEnv, "Client", platform::RegistryType::Text, stored);
        // The second switch is stored as expandable text, which must read just like plain text.
        registry.Put(kEnv, "Jpeg", platform::RegistryType::ExpandableText, stored);
        LoadSettings(settings, registry);
        EXPECT_EQ(settings.Client, set) << "\"" << stored << "\"";
        EXPECT_EQ(settings.Jpeg, set) << "\"" << stored << "\"";
    }
}

TEST_F(StoreTest, ModeReadsAsANumberOrItsDefault) {
    // The trailing space in "0 " makes it no number, so Mode falls back to 1 and not to 0. Unlike
    // HotKey, Mode has no range check in the load: 5 and -3 come through unchanged.
    const std::pair<const char*, std::int32_t> cases[] = {{"  0", 0}, {"0 ", 1}, {"desktop", 1}, {"5", 5}, {"-3", -3}};
    for (const auto& [stored, mode] : cases) {
        registry.Put(kEnv, "Mode", platform::RegistryType::Text, stored);
        LoadSettings(settings, registry);
        EXPECT_EQ(settings.Mode, mode) << "\"" << stored << "\"";
    }
}

TEST_F(StoreTest, TextsAreTakenLiterallyAndEndAtTheirFirstZero) {
    registry.Put(kEnv, "Folder", platform::RegistryType::ExpandableText, "%USERPROFILE%\\shots");
    // The explicit length keeps the zero byte and the tail: 3 + 1 + 4 = 8. Built from the bare
    // literal, the string would already end after "cap" and the test would show nothing.
    registry.Put(kEnv, "Name", platform::RegistryType::Text, std::string("cap\0tail", 8));
    registry.Put(kEnv, "Num", platform::RegistryType::Number, "");   // empty data of any type reads as empty text
    registry.Put(kEnv, "Rate", platform::RegistryType::Binary, "");
    LoadSettings(settings, registry);
    EXPECT_EQ(settings.Folder, "%USERPROFILE%\\shots");
    EXPECT_EQ(settings.Name, "cap");
    EXPECT_EQ(settings.Num, 0);
    // Empty text is no number, so Rate takes its default 75 although its type is Binary; only data
    // that is not empty makes the type matter.
    EXPECT_EQ(settings.Rate, 75);
}

// LoadSettings reads the remaining values before it throws, so the caller can go on with the
// settings it is left with. Each row replaces one good text by data of another type and expects
// that value alone to be lost.
TEST_F(StoreTest, AValueOfAnotherTypeIsReportedAndOnlyItTakesItsDefault) {
    struct Case {
        const char* faulty;
        platform::RegistryType type;
    };
    const Case cases[] = {{"Num", platform::RegistryType::Number},    {"Num", platform::RegistryType::Binary}, {"Num", platform::RegistryType::MultiText},
                          {"Folder", platform::RegistryType::Number}, {"Rate", platform::RegistryType::Binary}};
    for (const Case& c : cases) {
        fake::FakeRegistry r;
        const std::map<std::string, std::string> stored = {{"Folder", "C:\\shots"}, {"Name", "cap"}, {"Num", "7"},
                                                           {"Mode", "0"},          {"Client", "1"}, {"Rate", "50"},
                                                           {"HotKey", "2"}};
        for (const auto& [name, text] : stored) r.Put(kEnv, name, platform::RegistryType::Text, text);
        // Four bytes that would be the number 7 in little-endian order. Num must still come out as
        // 0: the load does not convert other types.
        r.Put(kEnv, c.faulty, c.type, std::string("\x07\0\0\0", 4));
        CaptureSettings s;  // start values: Mode and Rate 0
        try {
            LoadSettings(s, r);
            FAIL() << "no error for " << c.faulty << " of type " << static_cast<int>(c.type);
        } catch (const Error& e) {
            const std::string text = e.what();
            // The message must name the value in single quotes, so a user can find it in the
            // registry.
            EXPECT_NE(text.find("'" + std::string(c.faulty) + "'"), std::string::npos) << text;
            EXPECT_NE(text.find("データ型"), std::string::npos) << text;
        }
        const std::string faulty = c.faulty;
        // The stored values survive, whether before or after the faulty one; it alone takes its default.
        EXPECT_EQ(s.Folder, faulty == "Folder" ? "" : "C:\\shots") << faulty;
        EXPECT_EQ(s.Name, "cap") << faulty;
        EXPECT_EQ(s.Num, faulty == "Num" ? 0 : 7) << faulty;
        EXPECT_EQ(s.Mode, 0) << faulty;
        EXPECT_TRUE(s.Client) << faulty;
        // The default 75 and not the start value 0: a faulty value is assigned its default, not
        // skipped.
        EXPECT_EQ(s.Rate, faulty == "Rate" ? 75 : 50) << faulty;
        EXPECT_EQ(s.HotKey, 2) << faulty;
        EXPECT_EQ(r.openHandles, 0);

        // What the next save writes is what was stored, but for the faulty value.
        SaveSettings(s, r);
        EXPECT_EQ(r.Get(kEnv, "Mode")->text, "0");
        EXPECT_EQ(r.Get(kEnv, "Rate")->text, faulty == "Rate" ? "75" : "50");
        EXPECT_EQ(r.Get(kEnv, "HotKey")->text, "2");
    }
}

// Name comes second and Jpeg seventh in the load order, so the error kept is Name's, and Jpeg's
// later one must not take its place.
TEST_F(StoreTest, TheFirstOfTwoFaultyValuesIsReportedAndAnOutOfRangeHotKeyStillBecomesPrintScreen) {
    registry.Put(kEnv, "Name", platform::RegistryType::Number, std::string("\x01\0\0\0", 4));
    registry.Put(kEnv, "Jpeg", platform::RegistryType::Binary, std::string("\x01", 1));
    registry.Put(kEnv, "HotKey", platform::RegistryType::Text, "7");
    try {
        LoadSettings(settings, registry);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("'Name'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(settings.HotKey, 0);
    // Mode follows Name in the order; 1 instead of the start value 0 shows that the load went on
    // past the fault.
    EXPECT_EQ(settings.Mode, 1);
}

TEST_F(StoreTest, ASaveErrorLeavesEarlierValuesWrittenAndLaterOnesOld) {
    registry.Put(kEnv, "Mode", platform::RegistryType::Text, "0");
    registry.Put(kEnv, "Rate", platform::RegistryType::Text, "50");
    LoadSettings(settings, registry);
    settings.Num = 9;
    settings.Mode = 1;
    settings.Rate = 60;
    // Num comes just before Mode and Rate after it. The save does not roll back: Num is already 9
    // in the registry, while Mode and Rate keep their old 0 and 50.
    registry.failSet = {"Mode"};
    try {
        SaveSettings(settings, registry);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("'Mode'"), std::string::npos);
    }
    EXPECT_EQ(registry.Get(kEnv, "Num")->text, "9");
    EXPECT_EQ(registry.Get(kEnv, "Mode")->text, "0");
    EXPECT_EQ(registry.Get(kEnv, "Rate")->text, "50");
    EXPECT_EQ(registry.openHandles, 0);

    registry.failSet.clear();
    // Now the section itself cannot be created, so the error names Env and not a value.
    registry.failCreate = {fake::FakeRegistry::Lower(kEnv)};
    try {
        SaveSettings(settings, registry);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("'Env'"), std::string::npos);
    }
    EXPECT_EQ(registry.openHandles, 0);
}

// Before a capture's file only what it will change is set: Num, and Name
// first when the wrap grows it; then made lasting once, without the wait for
// the disk, which the settling after the file brings. A failure raises,
// unflushed.
TEST_F(StoreTest, AFileNumberSaveSetsNumAloneAndMakesItLasting) {
    LoadSettings(settings, registry);
    struct Case {
        std::int16_t num;
        const char* name;
        bool withName;
        std::vector<std::string> sets;
    };
    // The second row is the wrap: the name has grown to shot$ and the number is back at 0, and
    // Name must be set ahead of Num.
    const Case cases[] = {{5, "shot", false, {"set Num=5"}}, {0, "shot$", true, {"set Name=shot$", "set Num=0"}}};
    for (const Case& c : cases) {
        registry.calls.clear();
        // The registry is shared by both rows, so the flushes are compared with the count before
        // this row.
        const int flushes = registry.flushes;
        settings.Num = c.num;
        settings.Name = c.name;
        SaveFileNumber(settings.Num, settings.Name, c.withName, registry);
        // Keeps the set calls alone; the opening and closing of keys around them is not what this
        // row is about.
        std::vector<std::string> sets;
        for (const std::string& call : registry.calls)
            if (call.rfind("set ", 0) == 0) sets.push_back(call);
        EXPECT_EQ(sets, c.sets) << c.num;
        EXPECT_EQ(registry.flushes, flushes + 1);
        ASSERT_GE(registry.calls.size(), 2u);
        EXPECT_EQ(registry.calls[registry.calls.size() - 2], "flush unsynced");
        EXPECT_EQ(registry.Get(kEnv, "Num")->text, std::to_string(c.num));
        EXPECT_EQ(registry.openHandles, 0);
    }
    // No full save has run in this test, so a Folder entry could only have come from
    // SaveFileNumber.
    EXPECT_EQ(registry.Get(kEnv, "Folder"), nullptr);
    registry.calls.clear();
    // Settling is the wait for the disk and nothing more: it touches no key and sets no value.
    SettleFileNumber(registry);
    EXPECT_EQ(registry.calls, std::vector<std::string>{"sync"});

    // Without a flush after the failed set, the caller learns of the failure before anything is
    // made lasting.
    registry.failSet = {"Num"};
    const int flushes = registry.flushes;
    EXPECT_THROW(SaveFileNumber(settings.Num, settings.Name, false, registry), Error);
    EXPECT_EQ(registry.flushes, flushes);
    EXPECT_EQ(registry.openHandles, 0);
}

}  // namespace
}  // namespace vtrl

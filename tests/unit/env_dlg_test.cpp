/*
 * Checks the settings dialog on two levels. The first tests call the text rules of the number
 * fields directly; the rest run the whole dialog through RunSettingsDialog against a fake window.
 * The fixture gives a scripted user to the factory, which hands it to a new window; showing that
 * window lets the dialog fill its controls, then runs the script in place of a person. The
 * script's result decides whether the dialog commits, and the test then reads the settings, the
 * recorded hot key indexes and the count of destroyed windows.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/error.h"
#include "dialog/env_dlg.h"

namespace vtrl {
namespace {

using platform::EnvControl;

TEST(StrToInt, FollowsTheRunTimesIntegerConversion) {
    // Hexadecimal may fill all 32 bits and is then read as signed, so $FFFFFFFF is -1, while
    // decimal 2147483648 is refused as too large. Blanks may lead but not trail, and a sign or
    // prefix without digits is no number.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"123", 123},      {"  42", 42},        {"+7", 7},          {"-7", -7},          {"$1F", 31},
        {"-$10", -16},     {"0x10", 16},        {"x10", 16},        {"$FFFFFFFF", -1},   {"$100000000", std::nullopt},
        {"", std::nullopt}, {"12a", std::nullopt}, {"4 ", std::nullopt}, {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt}, {"-2147483648", INT32_MIN}, {"-", std::nullopt}, {"$", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(StrToInt(text), value) << "\"" << text << "\"";
}

TEST(CorrectCountText, KeepsNumbersWhoseLowSixteenBitsAreNotNegative) {
    // The value is judged by its low sixteen bits taken as signed. 40000 is negative there and
    // becomes 0; 65537 leaves 1 and stays; 98304 is 65536 + 32768, so it is negative again. Text
    // that is no number, such as an empty field, also becomes 0.
    const std::pair<const char*, const char*> cases[] = {
        {"0", nullptr},     {"32767", nullptr},  {"32768", "0"},    {"40000", "0"},  {"65535", "0"},
        {"65536", nullptr}, {"65537", nullptr},  {"98303", nullptr}, {"98304", "0"}, {"99999", "0"},
        {"", "0"},          {"$10", nullptr},    {"1234", nullptr},
    };
    for (const auto& [text, corrected] : cases) {
        // An empty result means the text may stay as it is, which differs from a correction to the
        // same number: "$10" is kept as typed, not rewritten as 16.
        const std::optional<std::string> got = CorrectCountText(text);
        if (corrected)
            EXPECT_EQ(got, std::string(corrected)) << text;
        else
            EXPECT_FALSE(got) << text;
    }
}

TEST(CorrectRateText, BringsQualityIntoOneToHundred) {
    // The limits apply to the low sixteen bits as well: 65637 leaves 101 and comes down to 100,
    // 65636 leaves 100 and stays, and 32768 reads as negative and goes up to 1. An empty field
    // gets 75 instead of a limit.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "1"},         {"1", nullptr},      {"100", nullptr},  {"101", "100"},   {"150", "100"},
        {"32767", "100"},   {"32768", "1"},      {"65536", "1"},    {"65537", nullptr}, {"65636", nullptr},
        {"65637", "100"},   {"98303", "100"},    {"98304", "1"},    {"99999", "1"},   {"", "75"},
    };
    for (const auto& [text, corrected] : cases) {
        const std::optional<std::string> got = CorrectRateText(text);
        if (corrected)
            EXPECT_EQ(got, std::string(corrected)) << text;
        else
            EXPECT_FALSE(got) << text;
    }
}

TEST(NumberFieldKeyPasses, OnlyDigitsAndBackspace) {
    // The counter is an int because an eight-bit one could never reach 256. The cast turns the
    // upper half negative where char is signed, and those values must be refused too.
    for (int c = 0; c < 256; ++c) {
        const bool expected = c == 8 || (c >= '0' && c <= '9');
        EXPECT_EQ(NumberFieldKeyPasses(static_cast<char>(c)), expected) << c;
    }
}

TEST(SpinModel, ClampsReadsTheFieldAndStepsWithoutWrapping) {
    // The arguments are the lowest, the highest and the starting position. The checks below build
    // on each other, since the model remembers its last position.
    SpinModel spin(1, 100, 75);
    EXPECT_EQ(spin.SetPosition(500), "100");
    EXPECT_EQ(spin.SetPosition(-3), "1");
    EXPECT_EQ(spin.ReadPosition("42"), 42);
    EXPECT_EQ(spin.ReadPosition("65537"), 42);  // not a position: the earlier one
    EXPECT_EQ(spin.ReadPosition("$10"), 42);
    // SetPosition clamps a number outside the range, but reading the field refuses it: 0 is below
    // 1, so 42 remains.
    EXPECT_EQ(spin.ReadPosition("0"), 42);
    // A step starts from a valid field, here 50 and not the remembered 42. The 51 it leaves is
    // what the next step counts from.
    EXPECT_EQ(spin.Step(1, "50"), "51");
    EXPECT_EQ(spin.Step(1, "junk"), "52");  // from the position when the field is no number
    EXPECT_EQ(spin.Step(1, "100"), "100");
    EXPECT_EQ(spin.Step(-1, "1"), "1");
}

// A dialog window that keeps its controls' values and raises change events as the real one does.
class FakeEnvWindow : public platform::EnvDialogWindow {
public:
    FakeEnvWindow() {
        texts[EnvControl::NumEd] = "0";
        texts[EnvControl::RateEd] = "75";
        indexes[EnvControl::ModeBox] = 1;
        indexes[EnvControl::HotKeyBox] = 0;
    }
    // The pointer must be set before the window goes away, as it is not checked here; Create does
    // so.
    ~FakeEnvWindow() override { ++*destroyed; }
    void SetEvents(platform::EnvDialogEvents* e) override { events = e; }
    std::string Text(EnvControl c) override { return texts[c]; }
    void SetText(EnvControl c, const std::string& t) override {
        // The text is stored before the event, so a handler that reads the field sees the new
        // value. A handler that writes a correction re-enters this method, and that ends once the
        // corrected text needs no change.
        texts[c] = t;
        if (events) events->OnChange(c);
    }
    bool Checked(EnvControl c) override { return checks[c]; }
    void SetChecked(EnvControl c, bool v) override { checks[c] = v; }
    int ItemIndex(EnvControl c) override { return indexes[c]; }
    void SetItemIndex(EnvControl c, int i) override { indexes[c] = i; }
    platform::ModalResult ShowModal() override {
        // FormShow comes first so that the script finds the controls filled. SetEvents must have
        // been called by then. With no script, the dialog counts as cancelled.
        events->FormShow();
        return user ? user(*this) : platform::ModalResult::Cancel;
    }
    platform::WindowId Id() override { return 0x5150; }

    // A person typing: each character goes through the key filter, then changes the text.
    void Type(EnvControl c, const std::string& chars) {
        for (char ch : chars) {
            // The handler swallows a key by setting the character to 0; such a key neither changes
            // the text nor raises a change.
            events->OnKeyPress(c, ch);
            if (ch == 0) continue;
            if (ch == 8) {
                if (!texts[c].empty()) texts[c].pop_back();
            } else {
                texts[c] += ch;
            }
            // A correction made during this event replaces the stored text, so the next character
            // is added to the corrected one.
            events->OnChange(c);
        }
    }

    platform::EnvDialogEvents* events = nullptr;
    // Reading a control that was never set creates its entry as empty text, false or 0. Scripts
    // that write to these maps directly raise no change event, unlike SetText and Type.
    std::map<EnvControl, std::string> texts;
    std::map<EnvControl, bool> checks;
    std::map<EnvControl, int> indexes;
    std::function<platform::ModalResult(FakeEnvWindow&)> user;
    int* destroyed = nullptr;
};

class FakeEnvFactory : public platform::EnvDialogFactory {
public:
    std::unique_ptr<platform::EnvDialogWindow> Create() override {
        auto w = std::make_unique<FakeEnvWindow>();
        w->user = user;
        w->destroyed = &destroyed;
        return w;
    }
    std::function<platform::ModalResult(FakeEnvWindow&)> user;
    // Counts over all windows of this factory, so a second run in the same test brings it to 2.
    // The factory must outlive its windows, which write here as they are destroyed.
    int destroyed = 0;
};

class EnvDialogTest : public ::testing::Test {
protected:
    EnvDialogTest() { ApplyDefaults(settings); }
    // True when OK committed.
    bool Run(std::function<platform::ModalResult(FakeEnvWindow&)> user) {
        factory.user = std::move(user);
        // The callback stands in for the real hot key switch and records each index it receives.
        // The browse function stays empty unless a test sets it.
        return RunSettingsDialog(factory, settings, [this](std::int32_t i) { hotKeys.push_back(i); }, browse);
    }
    CaptureSettings settings;
    FakeEnvFactory factory;
    std::vector<std::int32_t> hotKeys;
    std::function<bool(platform::EnvDialogWindow&, std::string&)> browse;
};

TEST_F(EnvDialogTest, AFirstStartShowsTheDefaults) {
    const bool committed = Run([](FakeEnvWindow& w) {
        EXPECT_EQ(w.texts[EnvControl::FolderEd], "");
        EXPECT_EQ(w.texts[EnvControl::NumEd], "0");
        EXPECT_EQ(w.indexes[EnvControl::ModeBox], 1);
        EXPECT_FALSE(w.checks[EnvControl::ClientBox]);
        EXPECT_FALSE(w.checks[EnvControl::JpegFlg]);
        EXPECT_EQ(w.texts[EnvControl::RateEd], "75");
        EXPECT_EQ(w.indexes[EnvControl::HotKeyBox], 0);
        return platform::ModalResult::Ok;
    });
    EXPECT_TRUE(committed);
    EXPECT_EQ(settings.Mode, 1);
    EXPECT_EQ(settings.Rate, 75);
    // OK passes on the hot key index even when the user left it alone.
    EXPECT_EQ(hotKeys, std::vector<std::int32_t>{0});
    EXPECT_EQ(factory.destroyed, 1);
}

TEST_F(EnvDialogTest, ShowsStoredValuesThroughTheControlsRules) {
    struct Case {
        std::int16_t num, rate;
        std::int32_t mode;
        const char* numText;
        const char* rateText;
        int modeIndex;
        std::int16_t numAfter, rateAfter;
        std::int32_t modeAfter;
    };
    // Stored values outside a control's range are shown clamped, and OK writes the shown value
    // back: -5 becomes 0 and a rate of 500 becomes 100. Mode 5 selects entry 1, while -3 gives -1,
    // no selection, which is committed as well.
    const Case cases[] = {
        {1234, 75, 1, "1234", "75", 1, 1234, 75, 1},
        {-5, 500, 5, "0", "100", 1, 0, 100, 1},
        {7, 0, -3, "7", "1", -1, 7, 1, -1},
        {0, 50, 0, "0", "50", 0, 0, 50, 0},
    };
    for (const Case& c : cases) {
        settings.Num = c.num;
        settings.Rate = c.rate;
        settings.Mode = c.mode;
        Run([&](FakeEnvWindow& w) {
            EXPECT_EQ(w.texts[EnvControl::NumEd], c.numText);
            EXPECT_EQ(w.texts[EnvControl::RateEd], c.rateText);
            EXPECT_EQ(w.indexes[EnvControl::ModeBox], c.modeIndex);
            return platform::ModalResult::Ok;
        });
        EXPECT_EQ(settings.Num, c.numAfter);
        EXPECT_EQ(settings.Rate, c.rateAfter);
        EXPECT_EQ(settings.Mode, c.modeAfter);
    }
}

TEST_F(EnvDialogTest, TypingIsFilteredAndCorrectedAndOkCommitsOnlyValidPositions) {
    settings.Num = 12;
    settings.Rate = 60;
    Run([](FakeEnvWindow& w) {
        // Cleared through the map, so no change event puts a 0 into the empty field before the
        // typing starts.
        w.texts[EnvControl::NumEd].clear();
        w.Type(EnvControl::NumEd, "4a0 0-00");  // letters, blanks and signs never arrive
        EXPECT_EQ(w.texts[EnvControl::NumEd], "0");  // 40000 turned into 0 on its fifth digit
        w.texts[EnvControl::NumEd].clear();
        w.Type(EnvControl::NumEd, "65537");
        EXPECT_EQ(w.texts[EnvControl::NumEd], "65537");  // past the correction, yet no position
        w.Type(EnvControl::RateEd, "\b\b");
        EXPECT_EQ(w.texts[EnvControl::RateEd], "75");  // cleared: the correction puts 75
        w.texts[EnvControl::RateEd].clear();
        w.Type(EnvControl::RateEd, "150");
        EXPECT_EQ(w.texts[EnvControl::RateEd], "100");
        return platform::ModalResult::Ok;
    });
    EXPECT_EQ(settings.Num, 12);  // what the dialog showed when it opened
    EXPECT_EQ(settings.Rate, 100);
}

TEST_F(EnvDialogTest, ArrowsStepFromTheFieldAndTheirPositionIsCommitted) {
    // One below the top, so the first step reaches 32767 and the second has to stay there.
    settings.Num = 32766;
    Run([](FakeEnvWindow& w) {
        w.events->OnSpin(EnvControl::NumUd, 1);
        w.events->OnSpin(EnvControl::NumUd, 1);
        EXPECT_EQ(w.texts[EnvControl::NumEd], "32767");
        w.texts[EnvControl::NumEd] = "65537";
        w.events->OnSpin(EnvControl::NumUd, -1);  // from the position: the field is no position
        w.events->OnSpin(EnvControl::Rateud, -1);
        return platform::ModalResult::Ok;
    });
    EXPECT_EQ(settings.Num, 32766);
    EXPECT_EQ(settings.Rate, 74);
}

TEST_F(EnvDialogTest, OkCommitsEverythingInOrderAndSwitchesTheHotKey) {
    Run([](FakeEnvWindow& w) {
        w.texts[EnvControl::FolderEd] = "C:\\shots\\";
        w.texts[EnvControl::NameEd] = "画面";
        w.indexes[EnvControl::ModeBox] = 0;
        w.checks[EnvControl::ClientBox] = true;
        w.texts[EnvControl::NumEd] = "99";
        w.checks[EnvControl::JpegFlg] = true;
        w.texts[EnvControl::RateEd] = "90";
        w.indexes[EnvControl::HotKeyBox] = 1;
        return platform::ModalResult::Ok;
    });
    EXPECT_EQ(settings.Folder, "C:\\shots\\");
    EXPECT_EQ(settings.Name, "画面");
    EXPECT_EQ(settings.Mode, 0);
    EXPECT_TRUE(settings.Client);
    EXPECT_EQ(settings.Num, 99);
    EXPECT_TRUE(settings.Jpeg);
    EXPECT_EQ(settings.Rate, 90);
    EXPECT_EQ(hotKeys, std::vector<std::int32_t>{1});
}

// Captures go on while the dialog shows. OK keeps the number (and the name a
// wrap grew) they moved to, unless the user changed that field: committing
// the number shown at the start would write over their files.
TEST_F(EnvDialogTest, OkKeepsTheNumberCapturesMovedToUnlessTheFieldChanged) {
    struct Case {
        std::int16_t num;
        const char* name;
        std::int16_t numDuring;  // what captures left while the dialog showed
        const char* nameDuring;
        const char* typedNum;    // nullptr: the field left as shown
        const char* typedName;
        std::int16_t numAfter;
        const char* nameAfter;
    };
    // In the second case the number wraps from 32767 to 0 and the name grows a "$"; both survive
    // OK because neither field was touched. Number and name are judged separately, so a typed
    // "shot" still keeps the 7. In the last case nothing was captured, and OK commits the 0 that
    // was shown for -5.
    const Case cases[] = {
        {5, "cap", 7, "cap", nullptr, nullptr, 7, "cap"},
        {32767, "cap", 0, "cap$", nullptr, nullptr, 0, "cap$"},
        {5, "cap", 7, "cap", "9", nullptr, 9, "cap"},
        {5, "cap", 7, "cap", nullptr, "shot", 7, "shot"},
        {-5, "cap", -5, "cap", nullptr, nullptr, 0, "cap"},
    };
    for (const Case& c : cases) {
        settings.Num = c.num;
        settings.Name = c.name;
        Run([&](FakeEnvWindow& w) {
            // Runs after FormShow, so the dialog has already taken the starting values when these
            // change.
            settings.Num = c.numDuring;
            settings.Name = c.nameDuring;
            if (c.typedNum) w.texts[EnvControl::NumEd] = c.typedNum;
            if (c.typedName) w.texts[EnvControl::NameEd] = c.typedName;
            return platform::ModalResult::Ok;
        });
        EXPECT_EQ(settings.Num, c.numAfter) << c.num << " " << (c.typedNum ? c.typedNum : "-");
        EXPECT_EQ(settings.Name, c.nameAfter) << c.num << " " << (c.typedName ? c.typedName : "-");
    }
}

TEST_F(EnvDialogTest, CancelCommitsNothingAndAnErrorStillDestroysTheDialog) {
    const bool committed = Run([](FakeEnvWindow& w) {
        w.texts[EnvControl::FolderEd] = "C:\\elsewhere";
        w.indexes[EnvControl::HotKeyBox] = 2;
        return platform::ModalResult::Cancel;
    });
    EXPECT_FALSE(committed);
    EXPECT_EQ(settings.Folder, "");
    EXPECT_TRUE(hotKeys.empty());
    EXPECT_EQ(factory.destroyed, 1);

    // The return type is spelled out because a body that only throws would deduce void, which does
    // not fit the script's type. The error has to pass through RunSettingsDialog, with the window
    // destroyed on the way.
    EXPECT_THROW(Run([](FakeEnvWindow&) -> platform::ModalResult { throw Error("capture failed"); }), Error);
    EXPECT_EQ(factory.destroyed, 2);
    EXPECT_TRUE(hotKeys.empty());
}

TEST_F(EnvDialogTest, BrowsingStartsFromTheFieldAndTakesTheChosenPathUnchanged) {
    std::vector<std::string> starts;
    // The string carries the starting folder in and the chosen one out; returning false leaves the
    // field as it was. The start is recorded first, before the choice overwrites it.
    browse = [&](platform::EnvDialogWindow&, std::string& dir) {
        starts.push_back(dir);
        if (dir == "C:\\cancel\\") return false;
        dir = "D:\\";
        return true;
    };
    Run([](FakeEnvWindow& w) {
        w.texts[EnvControl::FolderEd] = "C:\\cancel\\";
        w.events->OnBrowseClick();
        EXPECT_EQ(w.texts[EnvControl::FolderEd], "C:\\cancel\\");
        w.texts[EnvControl::FolderEd] = "C:\\shots";
        w.events->OnBrowseClick();
        EXPECT_EQ(w.texts[EnvControl::FolderEd], "D:\\");
        return platform::ModalResult::Cancel;
    });
    EXPECT_EQ(starts, (std::vector<std::string>{"C:\\cancel\\", "C:\\shots"}));
}

}  // namespace
}  // namespace vtrl

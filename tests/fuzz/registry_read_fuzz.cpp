// The store's reads over the fake registry: TRegIniFile's ReadString,
// ReadInteger and ReadBool, and LoadSettings, then a save and a second load.
//
// Input: lines. A line "!" makes the program key fail to be created. Any other
// line is <type><place><name>=<data>, stored with FakeRegistry::Put:
//   type  s e d b m n: REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ,
//         REG_NONE; any other byte stands for that type code itself
//   place E: the Env section, P: the program key itself, O: a section "Other",
//         anything else: "ENV" (the same section in other letters)
//   name  up to the first "="; data: the rest of the line, zero bytes included
// (its length is the value's data size).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/capture_settings.h"
#include "core/error.h"
#include "store/number_text.h"
#include "store/reg_ini_file.h"
#include "store/settings_store.h"
#include "tests/fakes/fake_registry.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using vtrl::fake::FakeRegistry;
namespace platform = vtrl::platform;

const std::string kProgramKey = vtrl::kSettingsKeyPath;
const std::string kEnv = vtrl::kSettingsSection;
const char* const kLoadedNames[] = {"Folder", "Name", "Num", "Mode", "Client", "Print", "Jpeg", "Rate", "HotKey"};

struct Input {
    bool failCreate = false;
    struct Value {
        std::string path, name;
        platform::RegistryType type;
        std::string data;
    };
    std::vector<Value> values;
};

Input Decode(const std::string& bytes) {
    Input input;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (line == "!") {
            input.failCreate = true;
            continue;
        }
        if (line.size() < 2) continue;
        platform::RegistryType type = platform::RegistryType::Other;
        switch (line[0]) {
            case 's': type = platform::RegistryType::Text; break;
            case 'e': type = platform::RegistryType::ExpandableText; break;
            case 'd': type = platform::RegistryType::Number; break;
            case 'b': type = platform::RegistryType::Binary; break;
            case 'm': type = platform::RegistryType::MultiText; break;
            default: break;
        }
        std::string path;
        switch (line[1]) {
            case 'E': path = kProgramKey + "\\" + kEnv; break;
            case 'P': path = kProgramKey; break;
            case 'O': path = kProgramKey + "\\Other"; break;
            default: path = kProgramKey + "\\ENV"; break;
        }
        const std::size_t eq = line.find('=', 2);
        if (eq == std::string::npos) continue;
        input.values.push_back({path, line.substr(2, eq - 2), type, line.substr(eq + 1)});
    }
    return input;
}

void Fill(FakeRegistry& registry, const Input& input) {
    if (input.failCreate) registry.failCreate.insert(FakeRegistry::Lower(kProgramKey));
    for (const Input::Value& v : input.values) registry.Put(v.path, v.name, v.type, v.data);
}

// What a read of the section's value gives as the header and the store's tests
// describe it: the default when the program key or the value is missing, an
// empty text for empty data, the text up to its first zero for the two text
// types, an error for any other type.
struct Outcome {
    bool error = false;
    std::string text;
};

Outcome ExpectedRead(const FakeRegistry& registry, bool failCreate, const std::string& section, const std::string& name, const std::string& dflt) {
    if (failCreate) return {false, dflt};
    const platform::RegistryValue* value = registry.Get(kProgramKey + "\\" + section, name);
    if (!value) return {false, dflt};
    if (value->dataSize == 0) return {false, ""};
    if (value->type != platform::RegistryType::Text && value->type != platform::RegistryType::ExpandableText) return {true, ""};
    return {false, value->text.substr(0, value->text.find('\0'))};
}

struct Reads {
    Outcome text;                         // ReadString with an empty default
    std::optional<std::int32_t> number;   // ParseNumberText of that text
};

// Every read of one value through TRegIniFile, checked against ExpectedRead and each other.
Reads CheckReads(vtrl::TRegIniFile& file, const FakeRegistry& registry, bool failCreate, const std::string& section, const std::string& name) {
    const int handles = registry.openHandles;
    Reads reads;
    reads.text = ExpectedRead(registry, failCreate, section, name, "");
    if (!reads.text.error) reads.number = vtrl::ParseNumberText(reads.text.text);

    const std::string dflt = "default\\" + name;
    const Outcome withDefault = ExpectedRead(registry, failCreate, section, name, dflt);
    bool threw = false;
    try {
        const std::string got = file.ReadString(section, name, dflt);
        FUZZ_CHECK(got == withDefault.text);
    } catch (const vtrl::Error&) {
        threw = true;
    }
    FUZZ_CHECK(threw == withDefault.error);
    FUZZ_CHECK(registry.openHandles == handles);  // the section key is closed on every way out

    for (std::int32_t dflt32 : {0, 1, -7, INT32_MIN}) {
        threw = false;
        try {
            const std::int32_t got = file.ReadInteger(section, name, dflt32);
            FUZZ_CHECK(got == (reads.number ? *reads.number : dflt32));
        } catch (const vtrl::Error&) {
            threw = true;
        }
        FUZZ_CHECK(threw == reads.text.error);
        FUZZ_CHECK(registry.openHandles == handles);
    }
    for (bool dfltBool : {false, true}) {
        threw = false;
        try {
            const bool got = file.ReadBool(section, name, dfltBool);
            FUZZ_CHECK(got == (reads.number ? *reads.number != 0 : dfltBool));
        } catch (const vtrl::Error&) {
            threw = true;
        }
        FUZZ_CHECK(threw == reads.text.error);
        FUZZ_CHECK(registry.openHandles == handles);
    }
    return reads;
}

bool SameSettings(const vtrl::CaptureSettings& a, const vtrl::CaptureSettings& b) {
    return a.Folder == b.Folder && a.Name == b.Name && a.Num == b.Num && a.Mode == b.Mode && a.Client == b.Client && a.Print == b.Print &&
           a.Jpeg == b.Jpeg && a.Rate == b.Rate && a.HotKey == b.HotKey;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input input = Decode(std::string(reinterpret_cast<const char*>(data), size));

    // The single reads, for the nine settings and every stored name, in each section.
    Reads loaded[9];
    {
        FakeRegistry registry;
        Fill(registry, input);
        {
            vtrl::TRegIniFile file(registry, kProgramKey);
            FUZZ_CHECK(registry.openHandles == (input.failCreate ? 0 : 1));
            for (std::size_t i = 0; i < 9; ++i) loaded[i] = CheckReads(file, registry, input.failCreate, kEnv, kLoadedNames[i]);
            std::set<std::string> names;
            for (const Input::Value& v : input.values) names.insert(v.name);
            for (const std::string& name : names) {
                for (const char* section : {"Env", "Other", "env"}) CheckReads(file, registry, input.failCreate, section, name);
            }
        }
        FUZZ_CHECK(registry.openHandles == 0);
    }

    // A whole load, from values that are not the defaults.
    FakeRegistry registry;
    Fill(registry, input);
    vtrl::CaptureSettings settings;
    settings.Folder = "before";
    settings.Num = 99;
    settings.Mode = -5;
    settings.Client = settings.Print = settings.Jpeg = true;
    settings.Rate = -1;
    settings.HotKey = 7;
    std::string error;
    bool threw = false;
    try {
        vtrl::LoadSettings(settings, registry);
    } catch (const vtrl::Error& e) {
        threw = true;
        error = e.what();
    }
    FUZZ_CHECK(registry.openHandles == 0);
    FUZZ_CHECK(settings.HotKey >= 0 && settings.HotKey <= 2);

    const auto numberOr = [](const Reads& r, std::int32_t dflt) { return r.number ? *r.number : dflt; };
    vtrl::CaptureSettings read;  // what each value gives when it is read
    read.Folder = loaded[0].text.text;
    read.Name = loaded[1].text.text;
    read.Num = static_cast<std::int16_t>(numberOr(loaded[2], vtrl::setting::Num.defaultValue));
    read.Mode = numberOr(loaded[3], vtrl::setting::Mode.defaultValue);
    read.Client = numberOr(loaded[4], vtrl::setting::Client.defaultValue) != 0;
    read.Print = numberOr(loaded[5], vtrl::setting::Print.defaultValue) != 0;
    read.Jpeg = numberOr(loaded[6], vtrl::setting::Jpeg.defaultValue) != 0;
    read.Rate = static_cast<std::int16_t>(numberOr(loaded[7], vtrl::setting::Rate.defaultValue));
    read.HotKey = numberOr(loaded[8], vtrl::setting::HotKey.defaultValue);
    if (read.HotKey < 0 || read.HotKey > 2) read.HotKey = 0;

    // An unreadable value keeps its default and the others are still read;
    // the error, raised at the end, names the first unreadable one.
    FUZZ_CHECK(SameSettings(settings, read));
    const char* firstFaulty = nullptr;
    for (std::size_t i = 0; i < 9 && !firstFaulty; ++i)
        if (loaded[i].text.error) firstFaulty = kLoadedNames[i];
    FUZZ_CHECK(threw == (firstFaulty != nullptr));
    if (threw) FUZZ_CHECK(error.find(std::string("'") + firstFaulty + "'") != std::string::npos);

    // What was loaded survives a save and a second load.
    if (input.failCreate) return 0;  // a save then fails: nothing to read back
    vtrl::SaveSettings(settings, registry);
    FUZZ_CHECK(registry.openHandles == 0);
    vtrl::CaptureSettings again;
    vtrl::LoadSettings(again, registry);
    FUZZ_CHECK(SameSettings(again, settings));
    FUZZ_CHECK(registry.openHandles == 0);
    return 0;
}

// The settings file's own format (store/reg_file.h), with no file system.
// Input: any bytes, used twice.
//  1. As a file: when it parses, what FormatRegFile writes parses again to the
//     same keys and values, and writes the same text; a load and a save of the
//     nine settings over it read back as saved.
//  2. As a text: set as a value, written, read by a new registry, it comes
//     back up to its first zero byte, as every text does through the UTF-16
//     form the file keeps it in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/capture_settings.h"
#include "core/error.h"
#include "store/reg_file.h"
#include "store/settings_store.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using vtrl::RegFileKey;
using vtrl::RegFileRead;

class MemoryStorage : public vtrl::RegFileStorage {
public:
    std::string Path() const override { return "vtrl.reg"; }
    RegFileRead Read() override {
        if (!file) return RegFileRead{};
        return RegFileRead{RegFileRead::Outcome::Whole, *file, ""};
    }
    bool Replace(const std::string& content, std::string&) override {
        file = content;
        ++replacements;
        return true;
    }
    std::optional<std::string> KeepUnreadable(const std::string&) override { return std::string("vtrl.reg.bad"); }

    std::optional<std::string> file;
    int replacements = 0;
};

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The keys that carry something: those with values, and those without whose
// existence no deeper key implies.
struct Flat {
    std::string path;
    std::vector<std::string> names;
    std::vector<std::uint32_t> kinds;
    std::vector<std::vector<std::uint8_t>> data;
    bool operator==(const Flat& o) const { return path == o.path && names == o.names && kinds == o.kinds && data == o.data; }
};

std::vector<Flat> Flatten(const std::vector<RegFileKey>& keys) {
    std::unordered_set<std::string> implied;
    for (const RegFileKey& key : keys) {
        const std::string lower = Lower(key.path);
        for (std::size_t i = lower.find('\\'); i != std::string::npos; i = lower.find('\\', i + 1)) implied.insert(lower.substr(0, i));
    }
    std::vector<Flat> out;
    for (const RegFileKey& key : keys) {
        if (key.values.empty() && implied.count(Lower(key.path))) continue;
        Flat flat{key.path, {}, {}, {}};
        for (const vtrl::RegFileValue& v : key.values) {
            FUZZ_CHECK(key.Value(v.name) == &v);
            flat.names.push_back(v.name);
            flat.kinds.push_back(v.kind);
            flat.data.push_back(v.data);
        }
        out.push_back(std::move(flat));
    }
    return out;
}

bool SameSettings(const vtrl::CaptureSettings& a, const vtrl::CaptureSettings& b) {
    return a.Folder == b.Folder && a.Name == b.Name && a.Num == b.Num && a.Mode == b.Mode && a.Client == b.Client &&
           a.Print == b.Print && a.Jpeg == b.Jpeg && a.Rate == b.Rate && a.HotKey == b.HotKey;
}

void AsAFile(const std::string& text) {
    const vtrl::RegFileParse first = vtrl::ParseRegFile(text);
    if (first.errorLine != 0) return;
    const std::string written = vtrl::FormatRegFile(first.keys);
    const vtrl::RegFileParse second = vtrl::ParseRegFile(written);
    FUZZ_CHECK(second.errorLine == 0);
    FUZZ_CHECK(Flatten(second.keys) == Flatten(first.keys));
    FUZZ_CHECK(vtrl::FormatRegFile(second.keys) == written);

    // A run of the program over it: the load writes nothing, the save once.
    MemoryStorage storage;
    storage.file = text;
    vtrl::CaptureSettings saved;
    {
        vtrl::FileRegistry registry(storage);
        try {
            vtrl::LoadSettings(saved, registry);
        } catch (const vtrl::Error&) {
            // a value of another type: it keeps its default
        }
        FUZZ_CHECK(storage.replacements == 0);
        vtrl::SaveSettings(saved, registry);
        FUZZ_CHECK(storage.replacements == 1);
    }
    vtrl::FileRegistry again(storage);
    vtrl::CaptureSettings loaded;
    vtrl::LoadSettings(loaded, again);
    FUZZ_CHECK(SameSettings(loaded, saved));
}

void AsAText(const std::string& text) {
    FUZZ_CHECK(vtrl::UnitsToText(vtrl::TextToUnits(text)) == text);

    MemoryStorage storage;
    {
        vtrl::FileRegistry registry(storage);
        const auto key = registry.UserRoot()->CreateSubKey("software\\morvane\\vtrl\\Env");
        FUZZ_CHECK(key && key->SetText("Folder", text) && key->SetText("Name", "x" + text));
        registry.Flush();
    }
    FUZZ_CHECK(vtrl::ParseRegFile(*storage.file).errorLine == 0);
    vtrl::FileRegistry again(storage);
    const auto key = again.UserRoot()->OpenSubKey("Software\\Morvane\\vtrl\\env");
    FUZZ_CHECK(key != nullptr);
    const std::string upToZero = text.substr(0, text.find('\0'));
    const std::optional<vtrl::platform::RegistryValue> folder = key->Query("folder");
    const std::optional<vtrl::platform::RegistryValue> name = key->Query("NAME");
    FUZZ_CHECK(folder && folder->type == vtrl::platform::RegistryType::Text && folder->text == upToZero);
    FUZZ_CHECK(name && name->text == "x" + upToZero);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    AsAFile(bytes);
    AsAText(bytes);
    return 0;
}

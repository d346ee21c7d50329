#include "store/reg_file.h"

#include <cctype>
#include <cstdio>

#include "core/error.h"
#include "core/messages.h"

namespace vtrl {
namespace {

constexpr char kHeader[] = "Windows Registry Editor Version 5.00";
constexpr char kRoot[] = "HKEY_CURRENT_USER";

// Registry type numbers as the export format writes them in hex(n).
constexpr std::uint32_t kNone = 0, kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool SamePath(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

platform::RegistryType TypeOf(std::uint32_t kind) {
    switch (kind) {
    case kSz: return platform::RegistryType::Text;
    case kExpandSz: return platform::RegistryType::ExpandableText;
    case kDword: return platform::RegistryType::Number;
    case kBinary: return platform::RegistryType::Binary;
    case kMultiSz: return platform::RegistryType::MultiText;
    default: return platform::RegistryType::Other;
    }
}

// UTF-16LE bytes up to the first zero unit, as UTF-8.
std::string Utf16LeToUtf8(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t c = bytes[i] | (bytes[i + 1] << 8);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A quoted text from position i (at the opening quote); i ends after the closing one.
std::optional<std::string> Quoted(const std::string& line, std::size_t& i) {
    if (i >= line.size() || line[i] != '"') return std::nullopt;
    std::string out;
    for (++i; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            ++i;
            return out;
        }
        if (c == '\\') {
            if (++i >= line.size()) return std::nullopt;
            if (line[i] != '\\' && line[i] != '"') return std::nullopt;
        }
        out += line[i];
    }
    return std::nullopt;
}

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "01,ab,ff" (blanks allowed around the commas); nothing when malformed.
std::optional<std::vector<std::uint8_t>> HexBytes(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    skipBlanks();
    if (i == text.size()) return out;
    for (;;) {
        skipBlanks();
        const int hi = i < text.size() ? HexValue(text[i]) : -1;
        const int lo = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
        i += 2;
        skipBlanks();
        if (i == text.size()) return out;
        if (text[i] != ',') return std::nullopt;
        ++i;
    }
}

std::string HexList(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char two[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        if (i) out += ',';
        out += two;
    }
    return out;
}

std::string Trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// One value line ("name"=data) into a value; false when malformed.
bool ParseValue(const std::string& line, RegFileValue& value) {
    std::size_t i = 0;
    if (line[0] == '@') {
        value.name.clear();
        i = 1;
    } else {
        const std::optional<std::string> name = Quoted(line, i);
        if (!name) return false;
        value.name = *name;
    }
    if (i >= line.size() || line[i] != '=') return false;
    const std::string data = line.substr(i + 1);
    if (!data.empty() && data[0] == '"') {
        std::size_t j = 0;
        const std::optional<std::string> text = Quoted(data, j);
        if (!text || Trimmed(data.substr(j)) != "") return false;
        value.kind = kSz;
        value.data.assign(text->begin(), text->end());
        value.data.push_back(0);
    } else if (data.rfind("dword:", 0) == 0) {
        const std::string digits = data.substr(6);
        if (digits.size() != 8) return false;
        std::uint32_t n = 0;
        for (char c : digits) {
            if (HexValue(c) < 0) return false;
            n = n << 4 | static_cast<std::uint32_t>(HexValue(c));
        }
        value.kind = kDword;
        value.data = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
                      static_cast<std::uint8_t>(n >> 24)};
    } else if (data.rfind("hex", 0) == 0) {
        std::size_t j = 3;
        std::uint32_t kind = kBinary;
        if (j < data.size() && data[j] == '(') {
            const std::size_t close = data.find(')', j);
            if (close == std::string::npos || close == j + 1 || close > j + 9) return false;
            kind = 0;
            for (std::size_t k = j + 1; k < close; ++k) {
                if (HexValue(data[k]) < 0) return false;
                kind = kind << 4 | static_cast<std::uint32_t>(HexValue(data[k]));
            }
            j = close + 1;
        }
        if (j >= data.size() || data[j] != ':') return false;
        const std::optional<std::vector<std::uint8_t>> bytes = HexBytes(data.substr(j + 1));
        if (!bytes) return false;
        value.kind = kind;
        value.data = *bytes;
    } else {
        return false;
    }
    value.type = TypeOf(value.kind);
    return true;
}

class FileKey : public platform::RegistryKey {
public:
    FileKey(FileRegistry& registry, std::string path) : registry_(registry), path_(std::move(path)) {}

    std::unique_ptr<platform::RegistryKey> CreateSubKey(const std::string& path) override {
        const std::string full = Join(path);
        if (!registry_.Find(full)) {
            registry_.Create(full);
            if (!registry_.Store()) return nullptr;
        }
        return std::make_unique<FileKey>(registry_, full);
    }

    std::unique_ptr<platform::RegistryKey> OpenSubKey(const std::string& path) override {
        const std::string full = Join(path);
        if (!registry_.Find(full)) return nullptr;
        return std::make_unique<FileKey>(registry_, full);
    }

    std::optional<platform::RegistryValue> Query(const std::string& name) override {
        const RegFileKey* key = registry_.Find(path_);
        if (!key) return std::nullopt;
        for (const RegFileValue& v : key->values) {
            if (!SamePath(v.name, name)) continue;
            platform::RegistryValue out;
            out.type = v.type;
            out.dataSize = v.data.size();
            if (v.kind == kSz) out.text = std::string(v.data.begin(), v.data.end()).c_str();
            if (v.kind == kExpandSz) out.text = Utf16LeToUtf8(v.data);
            return out;
        }
        return std::nullopt;
    }

    bool SetText(const std::string& name, const std::string& text) override {
        RegFileKey* key = registry_.Find(path_);
        if (!key) return false;
        RegFileValue value{name, platform::RegistryType::Text, kSz, std::vector<std::uint8_t>(text.begin(), text.end())};
        value.data.push_back(0);
        bool replaced = false;
        for (RegFileValue& v : key->values) {
            if (SamePath(v.name, name)) {
                v = value;
                replaced = true;
            }
        }
        if (!replaced) key->values.push_back(value);
        return registry_.Store();
    }

private:
    std::string Join(const std::string& path) const { return path_.empty() ? path : path_ + "\\" + path; }

    FileRegistry& registry_;
    std::string path_;  // "" for the root
};

}  // namespace

RegFileParse ParseRegFile(const std::string& text) {
    RegFileParse result;
    // Physical lines, with a trailing backslash joining the next one (long hex lists).
    std::vector<std::pair<int, std::string>> lines;
    {
        int number = 0;
        std::string pending;
        int pendingStart = 0;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (pending.empty()) pendingStart = number;
            const std::string trimmed = Trimmed(line);
            // A line ending in a backslash goes on in the next (long hex lists).
            if (!trimmed.empty() && trimmed.back() == '\\') {
                pending += trimmed.substr(0, trimmed.size() - 1);
            } else {
                lines.emplace_back(pendingStart, pending + (pending.empty() ? line : trimmed));
                pending.clear();
            }
            if (end == text.size()) break;
            start = end + 1;
        }
        if (!pending.empty()) lines.emplace_back(pendingStart, pending);
    }

    bool header = false;
    RegFileKey* current = nullptr;
    for (auto& [number, raw] : lines) {
        std::string line = raw;
        if (!header) {
            // A byte-order mark may open the file.
            if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
            if (Trimmed(line).empty()) continue;
            if (Trimmed(line) != kHeader) {
                result.errorLine = number;
                return result;
            }
            header = true;
            continue;
        }
        const std::string t = Trimmed(line);
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            const std::string prefix = std::string(kRoot) + "\\";
            if (t.back() != ']' || t.size() < 3 || t[1] == '-') {
                result.errorLine = number;
                return result;
            }
            const std::string path = t.substr(1, t.size() - 2);
            if (!SamePath(path.substr(0, prefix.size()), prefix) || path.size() == prefix.size()) {
                result.errorLine = number;
                return result;
            }
            const std::string below = path.substr(prefix.size());
            current = nullptr;
            for (RegFileKey& k : result.keys)
                if (SamePath(k.path, below)) current = &k;
            if (!current) {
                result.keys.push_back(RegFileKey{below, {}});
                current = &result.keys.back();
            }
            continue;
        }
        RegFileValue value;
        if (!current || !ParseValue(t, value)) {
            result.errorLine = number;
            return result;
        }
        bool replaced = false;
        for (RegFileValue& v : current->values) {
            if (SamePath(v.name, value.name)) {
                v = value;
                replaced = true;
            }
        }
        if (!replaced) current->values.push_back(value);
    }
    if (!header && !text.empty()) result.errorLine = 1;
    return result;
}

std::string FormatRegFile(const std::vector<RegFileKey>& keys) {
    std::string out = std::string(kHeader) + "\n";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const RegFileKey& key = keys[i];
        // A key without values whose branch goes on below is implied by its subkeys.
        bool parentOnly = key.values.empty();
        if (parentOnly) {
            bool hasChild = false;
            const std::string prefix = Lower(key.path) + "\\";
            for (const RegFileKey& other : keys) hasChild = hasChild || Lower(other.path).rfind(prefix, 0) == 0;
            parentOnly = hasChild;
        }
        if (parentOnly) continue;
        out += "\n[" + std::string(kRoot) + "\\" + key.path + "]\n";
        for (const RegFileValue& v : key.values) {
            out += v.name.empty() ? std::string("@") : Quote(v.name);
            out += '=';
            if (v.kind == kSz && !v.data.empty() && v.data.back() == 0) {
                std::string text(v.data.begin(), v.data.end() - 1);
                // A text with a zero inside does not fit in quotes.
                if (text.find('\0') == std::string::npos) {
                    out += Quote(text) + "\n";
                    continue;
                }
            }
            if (v.kind == kDword && v.data.size() == 4) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "dword:%08x",
                              static_cast<unsigned>(v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<std::uint32_t>(v.data[3]) << 24));
                out += std::string(digits) + "\n";
                continue;
            }
            if (v.kind == kBinary) {
                out += "hex:" + HexList(v.data) + "\n";
            } else {
                char kind[16];
                std::snprintf(kind, sizeof kind, "hex(%x):", static_cast<unsigned>(v.kind));
                out += kind + HexList(v.data) + "\n";
            }
        }
    }
    return out;
}

RegFileKey* FileRegistry::Find(const std::string& path) {
    for (RegFileKey& k : keys_)
        if (SamePath(k.path, path)) return &k;
    // A level implied by a deeper key exists too.
    const std::string prefix = Lower(path) + "\\";
    for (const RegFileKey& k : keys_)
        if (Lower(k.path).rfind(prefix, 0) == 0) return &Create(path);
    return nullptr;
}

RegFileKey& FileRegistry::Create(const std::string& path) {
    keys_.push_back(RegFileKey{path, {}});
    return keys_.back();
}

bool FileRegistry::Store() { return storage_.Replace(FormatRegFile(keys_)); }

std::unique_ptr<platform::RegistryKey> FileRegistry::UserRoot() {
    if (!loaded_) {
        loaded_ = true;
        if (const std::optional<std::string> text = storage_.Read()) {
            RegFileParse parsed = ParseRegFile(*text);
            if (parsed.errorLine != 0) {
                storage_.KeepUnreadable();
                throw Error(messages::UnreadableSettingsFile(storage_.Path(), parsed.errorLine));
            }
            keys_ = std::move(parsed.keys);
        }
    }
    return std::make_unique<FileKey>(*this, "");
}

}  // namespace vtrl

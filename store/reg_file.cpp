/*
 * Holds a registry tree in memory and keeps it as .reg text: ParseRegFile turns the text into
 * keys, FormatRegFile writes them back, and FileKey is the view of the tree that callers get. Data
 * stays as raw little-endian bytes beside its type number, so values of unfamiliar kinds can be
 * written back as they came. UserRoot loads the storage on its first call, and Write does nothing
 * before that, nor after a load that left the file barred from writing. Texts cross between bytes
 * and UTF-16 units through TextToUnits and UnitsToText.
 */
#include "store/reg_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/error.h"
#include "core/messages.h"

namespace vtrl {
namespace {

constexpr char kHeader[] = "Windows Registry Editor Version 5.00";
constexpr char kRoot[] = "HKEY_CURRENT_USER";

// Registry type numbers as the export format writes them in hex(n).
constexpr std::uint32_t kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7;

// Names and paths compare as the registry compares them, without regard to case.
std::string Lower(std::string s) {
    // Only A to Z are folded, so the bytes of longer UTF-8 sequences pass unchanged and the length
    // stays the same.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Other is only what callers see: the value keeps its kind number, so hex(b) data is written back
// as hex(b).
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

// The code point of the UTF-8 sequence at i and its length; 0 when none
// starts there. Surrogates, as WTF-8 writes them, count as sequences.
std::size_t Sequence(const std::string& s, std::size_t i, std::uint32_t& cp) {
    // Past the end this gives 0x100, which no byte can be. Masked with 0x1C0 it is not 0x80, so a
    // sequence cut off by the end of the text fails follows() without a length check of its own.
    const auto at = [&](std::size_t k) -> std::uint32_t { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0x100; };
    const auto follows = [&](std::size_t k) { return (at(k) & 0x1C0) == 0x80; };
    const std::uint32_t b0 = at(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // C0 and C1 are left out here, and E0 and F0 limit their second byte below, to refuse overlong
    // spellings: E0 80 80 would be another zero. F4 90 would pass 0x10FFFF. With one spelling per
    // code point, AppendUtf8 gives back the bytes that were read.
    if (b0 >= 0xC2 && b0 <= 0xDF && follows(i + 1)) {
        cp = (b0 & 0x1F) << 6 | (at(i + 1) & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && follows(i + 1) && follows(i + 2) && !(b0 == 0xE0 && at(i + 1) < 0xA0)) {
        cp = (b0 & 0x0F) << 12 | (at(i + 1) & 0x3F) << 6 | (at(i + 2) & 0x3F);
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && follows(i + 1) && follows(i + 2) && follows(i + 3) && !(b0 == 0xF0 && at(i + 1) < 0x90) &&
        !(b0 == 0xF4 && at(i + 1) > 0x8F)) {
        cp = (b0 & 0x07) << 18 | (at(i + 1) & 0x3F) << 12 | (at(i + 2) & 0x3F) << 6 | (at(i + 3) & 0x3F);
        return 4;
    }
    return 0;
}

bool IsHigh(std::uint32_t u) { return u >= 0xD800 && u < 0xDC00; }
bool IsLow(std::uint32_t u) { return u >= 0xDC00 && u < 0xE000; }
// The lone units that carry a byte that is no UTF-8.
bool IsByteUnit(std::uint32_t u) { return u >= 0xDC80 && u < 0xDD00; }

void AppendUtf8(std::string& out, std::uint32_t c) {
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

// Low byte first. An odd last byte is dropped: 41 00 42 gives the single unit 0x0041.
std::vector<std::uint16_t> UnitsOf(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint16_t> units(data.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
    return units;
}

std::vector<std::uint8_t> BytesOf(const std::vector<std::uint16_t>& units) {
    std::vector<std::uint8_t> data;
    // The two spare bytes are for the terminating zero that TextData appends.
    data.reserve(units.size() * 2 + 2);
    for (std::uint16_t u : units) {
        data.push_back(static_cast<std::uint8_t>(u));
        data.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return data;
}

// A program text as registry text data, its terminating zero included.
std::vector<std::uint8_t> TextData(const std::string& text) {
    std::vector<std::uint8_t> data = BytesOf(TextToUnits(text));
    data.push_back(0);
    data.push_back(0);
    return data;
}

// The text of text data: up to its first zero unit.
std::string TextOf(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint16_t> units = UnitsOf(data);
    // Without a zero unit find gives end(), nothing is erased, and the data is taken whole.
    units.erase(std::find(units.begin(), units.end(), 0), units.end());
    return UnitsToText(units);
}

// The text of REG_SZ data that reads back the same from quotes: one
// terminating zero, no control character, no lone surrogate.
std::optional<std::string> QuotableText(const std::vector<std::uint8_t>& data) {
    // Whatever is refused in here loses nothing: FormatRegFile then writes the value as hex(1).
    if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint16_t> units = UnitsOf(data);
    if (units.back() != 0) return std::nullopt;
    units.pop_back();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t u = units[i];
        // The first test also catches a zero inside the text. IsLow sees only units with no high
        // one before them, as the next line steps over the second half of a pair. It also refuses
        // carried bytes: a text of the one byte FF is the unit DCFF and is written as
        // hex(1):ff,dc,00,00.
        if (u < 0x20 || u == 0x7F || IsLow(u)) return std::nullopt;
        if (IsHigh(u) && !(i + 1 < units.size() && IsLow(units[++i]))) return std::nullopt;
    }
    return UnitsToText(units);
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
            // Quote escapes just these two characters, so a backslash before anything else makes
            // the text malformed.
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
std::optional<std::vector<std::uint8_t>> HexBytes(const std::string& text, std::size_t i) {
    std::vector<std::uint8_t> out;
    const auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    skipBlanks();
    // An empty list is valid and means data of no bytes, which is how AppendHex writes it. After a
    // comma, though, a byte must follow: "01," is refused.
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

// The bytes as the editor writes them: two digits each, commas between, and
// a backslash going on in the next line before a line passes 80 columns.
void AppendHex(std::string& out, std::size_t lineStart, const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
        if (i + 1 == bytes.size()) break;
        out += ',';
        // A line of 75 columns still takes a byte and its comma, making 78, and the backslash
        // makes 79; only a long value name can carry the first line further. The break comes after
        // a comma, so the parser can drop the backslash and join the lines.
        if (out.size() - lineStart >= 76) {
            out += "\\\n  ";
            // The new line starts at its two blanks of indent, which count towards its width.
            lineStart = out.size() - 2;
        }
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// One value line ("name"=data) into a value; false when malformed.
bool ParseValue(const std::string& line, RegFileValue& value) {
    std::size_t i = 0;
    // The line comes trimmed and not empty from ParseRegFile, so there is a first character. "@"
    // marks the default value, kept under the empty name.
    if (line[0] == '@') {
        value.name.clear();
        i = 1;
    } else {
        const std::optional<std::string> name = Quoted(line, i);
        if (!name) return false;
        value.name = *name;
    }
    if (i >= line.size() || line[i] != '=') return false;
    const std::size_t data = i + 1;
    const auto startsWith = [&](const char* word) { return line.compare(data, std::char_traits<char>::length(word), word) == 0; };
    if (data < line.size() && line[data] == '"') {
        std::size_t j = data;
        const std::optional<std::string> text = Quoted(line, j);
        if (!text) return false;
        for (; j < line.size(); ++j)
            if (!IsBlank(line[j])) return false;
        value.kind = kSz;
        value.data = TextData(*text);
    } else if (startsWith("dword:")) {
        const std::string digits = line.substr(data + 6);
        // Exactly eight digits, which fill the 32 bits: "dword:1f" is refused.
        if (digits.size() != 8) return false;
        std::uint32_t n = 0;
        for (char c : digits) {
            if (HexValue(c) < 0) return false;
            n = n << 4 | static_cast<std::uint32_t>(HexValue(c));
        }
        value.kind = kDword;
        // Low byte first, as the registry holds numbers: dword:00000102 becomes 02 01 00 00, which
        // FormatRegFile puts together again.
        value.data = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
                      static_cast<std::uint8_t>(n >> 24)};
    } else if (startsWith("hex")) {
        std::size_t j = data + 3;
        std::uint32_t kind = kBinary;
        if (j < line.size() && line[j] == '(') {
            const std::size_t close = line.find(')', j);
            // The brackets must hold one to eight digits, close - j - 1 being their count; a ninth
            // would push bits out of the 32-bit kind.
            if (close == std::string::npos || close == j + 1 || close > j + 9) return false;
            kind = 0;
            for (std::size_t k = j + 1; k < close; ++k) {
                if (HexValue(line[k]) < 0) return false;
                kind = kind << 4 | static_cast<std::uint32_t>(HexValue(line[k]));
            }
            j = close + 1;
        }
        if (j >= line.size() || line[j] != ':') return false;
        std::optional<std::vector<std::uint8_t>> bytes = HexBytes(line, j + 1);
        if (!bytes) return false;
        value.kind = kind;
        value.data = std::move(*bytes);
    } else {
        return false;
    }
    value.type = TypeOf(value.kind);
    return true;
}

// Every level above each key, lower case: those levels exist too.
void AddLevelsAbove(const std::string& lowerPath, std::unordered_set<std::string>& levels) {
    // For a\b\c this adds a and a\b, but not a\b\c itself.
    for (std::size_t i = lowerPath.find('\\'); i != std::string::npos; i = lowerPath.find('\\', i + 1))
        levels.insert(lowerPath.substr(0, i));
}

// Keeps a path, not a pointer to the key: Create may grow the registry's list and move its
// entries, so each call looks the key up again. The registry is held by reference and must outlive
// every FileKey made on it.
class FileKey : public platform::RegistryKey {
public:
    FileKey(FileRegistry& registry, std::string path) : registry_(registry), path_(std::move(path)) {}

    std::unique_ptr<platform::RegistryKey> CreateSubKey(const std::string& path) override {
        const std::string full = Join(path);
        if (!registry_.Find(full)) registry_.Create(full);
        return std::make_unique<FileKey>(registry_, full);
    }

    std::unique_ptr<platform::RegistryKey> OpenSubKey(const std::string& path) override {
        const std::string full = Join(path);
        // A level known only from a deeper key is found as well, and Find gives it an entry of its
        // own.
        if (!registry_.Find(full)) return nullptr;
        return std::make_unique<FileKey>(registry_, full);
    }

    std::optional<platform::RegistryValue> Query(const std::string& name) override {
        const RegFileKey* key = registry_.Find(path_);
        // A missing key and a missing value look the same to the caller. The text is filled in
        // just for the two text kinds; other kinds give their type and size.
        const RegFileValue* v = key ? key->Value(name) : nullptr;
        if (!v) return std::nullopt;
        platform::RegistryValue out;
        out.type = v->type;
        out.dataSize = v->data.size();
        if (v->kind == kSz || v->kind == kExpandSz) out.text = TextOf(v->data);
        return out;
    }

    bool SetText(const std::string& name, const std::string& text) override {
        RegFileKey* key = registry_.Find(path_);
        if (!key) return false;
        // Replaces the whole value, so one of another type becomes REG_SZ. Only memory changes
        // here: the storage gets it with the next Flush or FlushUnsynced.
        key->Set(RegFileValue{name, platform::RegistryType::Text, kSz, TextData(text)});
        return true;
    }

private:
    // The root's path is empty, so its subkeys get no leading backslash and match the paths
    // ParseRegFile cuts out after the root's name.
    std::string Join(const std::string& path) const { return path_.empty() ? path : path_ + "\\" + path; }

    FileRegistry& registry_;
    std::string path_;  // "" for the root
};

}  // namespace

// Works in two passes: forward to cut the text into pieces, then backward to choose their units. A
// byte outside UTF-8 becomes 0xDC00 plus the byte, FF becoming DCFF, so that UnitsToText can give
// the same bytes back.
std::vector<std::uint16_t> TextToUnits(const std::string& text) {
    // What each stretch of bytes becomes.
    struct Piece {
        std::size_t begin;
        std::uint32_t cp;  // a code point, or 0xDC00 + the byte
        bool lone;         // a surrogate of its own
    };
    std::vector<Piece> pieces;
    pieces.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        std::size_t length = Sequence(text, i, cp);
        // A lone surrogate in the range that carries bytes would read back as bytes: it is bytes.
        if (length == 0 || IsByteUnit(cp)) {
            // Only one byte is taken. The loop then meets the bytes after it, which start no
            // sequence, and carries them the same way: ED B2 80, the surrogate DC80, becomes DCED
            // DCB2 DC80.
            cp = 0xDC00 + static_cast<unsigned char>(text[i]);
            length = 1;
        }
        pieces.push_back(Piece{i, cp, IsHigh(cp) || IsLow(cp)});
        i += length;
    }
    // Built from the end, so that a lone high surrogate knows what follows it:
    // before a low unit it would read back as a pair, so its bytes go as bytes.
    std::vector<std::uint16_t> reversed;
    reversed.reserve(pieces.size() + 8);
    std::uint32_t next = 0;
    for (std::size_t k = pieces.size(); k-- > 0;) {
        const Piece& p = pieces[k];
        if (p.lone && IsHigh(p.cp) && IsLow(next)) {
            // A carried byte is a low unit, so a high one here comes from a three-byte sequence
            // and begin + 2 lies within the text. The last byte goes first because the list is
            // reversed: ED A0 80 before a low unit ends up as DCED DCA0 DC80.
            for (std::size_t b = 3; b-- > 0;) reversed.push_back(static_cast<std::uint16_t>(0xDC00 + static_cast<unsigned char>(text[p.begin + b])));
        } else if (p.cp >= 0x10000) {
            // The low half goes first, again for the reversal: 0x1F600 leaves 0xF600, giving DE00
            // and then D83D.
            reversed.push_back(static_cast<std::uint16_t>(0xDC00 + ((p.cp - 0x10000) & 0x3FF)));
            reversed.push_back(static_cast<std::uint16_t>(0xD800 + ((p.cp - 0x10000) >> 10)));
        } else {
            reversed.push_back(static_cast<std::uint16_t>(p.cp));
        }
        // In final order this is the first unit of the piece, the one the piece before it will
        // touch. For a pair that is the high half, which cannot join with another high unit.
        next = reversed.back();
    }
    return std::vector<std::uint16_t>(reversed.rbegin(), reversed.rend());
}

std::string UnitsToText(const std::vector<std::uint16_t>& units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        if (IsHigh(u) && i + 1 < units.size() && IsLow(units[i + 1])) {
            // Pairs are tried before byte units, since DC80 to DCFF after a high unit is half of a
            // pair and not a byte. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
        } else if (IsByteUnit(u)) {
            out += static_cast<char>(u - 0xDC00);
        } else {
            AppendUtf8(out, u);  // a lone surrogate as WTF-8
        }
    }
    return out;
}

// The pointer leads into values, so it must not be kept across a Set, which may move them.
const RegFileValue* RegFileKey::Value(const std::string& name) const {
    const auto it = byName.find(Lower(name));
    return it == byName.end() ? nullptr : &values[it->second];
}

void RegFileKey::Set(RegFileValue value) {
    // The index offered is the one push_back is about to fill. For a name already there, whatever
    // its case, emplace changes nothing and the value is replaced where it stands: the order is
    // kept, and the last of two equal names wins with its own spelling.
    const auto [it, added] = byName.emplace(Lower(value.name), values.size());
    if (added)
        values.push_back(std::move(value));
    else
        values[it->second] = std::move(value);
}

// Joins continued lines, hands each complete one to take, and stops at the first that take
// refuses. errorLine then counts from 1, and the keys read so far stay in the result, so a caller
// must look at errorLine before using them.
RegFileParse ParseRegFile(const std::string& text) {
    RegFileParse result;
    std::unordered_map<std::string, std::size_t> keyAt;  // lower-case path -> index in result.keys
    const std::string prefix = Lower(kRoot) + "\\";
    bool header = false;
    RegFileKey* current = nullptr;

    // One line as the format sees it; false when it cannot be read.
    const auto take = [&](const std::string& line) {
        if (!header) {
            // A byte-order mark may open the file.
            const std::string t = Trimmed(line.rfind("\xEF\xBB\xBF", 0) == 0 ? line.substr(3) : line);
            if (t.empty()) return true;
            // The first line that is not blank must be exactly the header; anything else ends the
            // parse.
            header = t == kHeader;
            return header;
        }
        const std::string t = Trimmed(line);
        if (t.empty() || t[0] == ';') return true;
        if (t[0] == '[') {
            // "[-" asks for a key's deletion in this format and is refused, not read as a key.
            if (t.back() != ']' || t.size() < 3 || t[1] == '-') return false;
            const std::string path = t.substr(1, t.size() - 2);
            // The path must go on below the root, so the bare root and keys under other roots fail
            // the parse. The root's case does not matter: [hkey_current_user\A] gives A.
            if (path.size() <= prefix.size() || Lower(path.substr(0, prefix.size())) != prefix) return false;
            std::string below = path.substr(prefix.size());
            // A path met again goes on filling its first entry. The pointer is taken anew after
            // the push_back, which may have moved the keys.
            const auto [it, added] = keyAt.emplace(Lower(below), result.keys.size());
            if (added) result.keys.push_back(RegFileKey{std::move(below), {}, {}});
            current = &result.keys[it->second];
            return true;
        }
        RegFileValue value;
        if (!current || !ParseValue(t, value)) return false;
        current->Set(std::move(value));
        return true;
    };

    int number = 0;
    int start = 0;        // the first line of what is pending
    std::string pending;  // a value's data going on in the next line
    // With <= the piece after the last newline gets its turn too, even when empty: "a\n" gives "a"
    // and "". That empty piece also completes a value whose last line ended in a backslash and a
    // newline.
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trimmed(line);
        if (pending.empty()) start = number;
        // Only a value's data goes on after a trailing backslash (long hex
        // lists); a comment or a key line ends where its line ends.
        const std::string& opening = pending.empty() ? trimmed : pending;
        // The opening is what tells a value: a continuing line such as "ab,\" starts with no quote
        // itself, so the pending text is asked. The test for an empty line comes first, as there
        // would be no opening[0] to read.
        const bool goesOn = header && !trimmed.empty() && trimmed.back() == '\\' && (opening[0] == '"' || opening[0] == '@');
        if (goesOn) {
            pending += trimmed.substr(0, trimmed.size() - 1);
            continue;
        }
        if (!take(pending.empty() ? line : pending + trimmed)) {
            // For a value spread over several lines this is the line where it began.
            result.errorLine = start;
            return result;
        }
        pending.clear();
    }
    if (!pending.empty() && !take(pending)) {
        result.errorLine = start;
        return result;
    }
    // Blank lines alone are an error, as no header came; a text of no characters is a valid, empty
    // registry.
    if (!header && !text.empty()) result.errorLine = 1;
    return result;
}

std::string FormatRegFile(const std::vector<RegFileKey>& keys) {
    // A key without values whose branch goes on below is implied by its subkeys.
    std::unordered_set<std::string> implied;
    for (const RegFileKey& key : keys) AddLevelsAbove(Lower(key.path), implied);

    std::string out = std::string(kHeader) + "\n";
    for (const RegFileKey& key : keys) {
        // An empty key at the end of its branch is still written, or the next load would not know
        // it. The skipped ones come back through AddLevelsAbove.
        if (key.values.empty() && implied.count(Lower(key.path))) continue;
        out += "\n[" + std::string(kRoot) + "\\" + key.path + "]\n";
        for (const RegFileValue& v : key.values) {
            const std::size_t lineStart = out.size();
            out += v.name.empty() ? std::string("@") : Quote(v.name);
            out += '=';
            if (v.kind == kSz) {
                // Texts that quotes cannot carry go as the UTF-16 data the registry holds.
                if (const std::optional<std::string> text = QuotableText(v.data)) {
                    out += Quote(*text) + "\n";
                    continue;
                }
            }
            // Number data of another length does not fit this form and goes on to hex(4).
            if (v.kind == kDword && v.data.size() == 4) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "dword:%08x",
                              static_cast<unsigned>(v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<std::uint32_t>(v.data[3]) << 24));
                out += std::string(digits) + "\n";
                continue;
            }
            if (v.kind == kBinary) {
                out += "hex:";
            } else {
                char kind[16];
                std::snprintf(kind, sizeof kind, "hex(%x):", static_cast<unsigned>(v.kind));
                out += kind;
            }
            AppendHex(out, lineStart, v.data);
            out += "\n";
        }
    }
    return out;
}

// The pointer holds until the list next grows, and Find itself may grow it: a level known only
// from a deeper key gets an entry here, in the spelling the caller used.
RegFileKey* FileRegistry::Find(const std::string& path) {
    const std::string lower = Lower(path);
    if (const auto it = byPath_.find(lower); it != byPath_.end()) return &keys_[it->second];
    // A level implied by a deeper key exists too.
    if (implied_.count(lower)) return &Create(path);
    return nullptr;
}

// Only for a path that has no entry yet. For a known one emplace would keep the old index, and the
// key added below could not be found by its path, yet would be written out.
RegFileKey& FileRegistry::Create(const std::string& path) {
    const std::string lower = Lower(path);
    byPath_.emplace(lower, keys_.size());
    AddLevelsAbove(lower, implied_);
    keys_.push_back(RegFileKey{path, {}, {}});
    return keys_.back();
}

// Replaces all keys and builds both indexes anew. They hold positions, not pointers, and so stay
// right when the list grows.
void FileRegistry::Adopt(std::vector<RegFileKey> keys) {
    keys_ = std::move(keys);
    byPath_.clear();
    implied_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        const std::string lower = Lower(keys_[i].path);
        byPath_.emplace(lower, i);
        AddLevelsAbove(lower, implied_);
    }
}

void FileRegistry::Write(bool synced) {
    // A file that could not be read stays as it is for the whole run.
    if (!loaded_ || !writable_) return;
    std::string reason;
    const std::string content = FormatRegFile(keys_);
    if (!(synced ? storage_.Replace(content, reason) : storage_.ReplaceUnsynced(content, reason)))
        throw Error(messages::CannotWriteSettingsFile(storage_.Path(), reason));
    // Reached only when the storage took the content. A synced write settles what an earlier
    // unsynced one left open; an unsynced one leaves it to Sync.
    unsynced_ = !synced;
}

void FileRegistry::Flush() { Write(true); }

void FileRegistry::FlushUnsynced() { Write(false); }

void FileRegistry::Sync() {
    if (!unsynced_) return;
    std::string reason;
    // On failure unsynced_ stays set, so a later call tries again.
    if (!storage_.Sync(reason)) throw Error(messages::CannotWriteSettingsFile(storage_.Path(), reason));
    unsynced_ = false;
}

std::unique_ptr<platform::RegistryKey> FileRegistry::UserRoot() {
    if (!loaded_) {
        // Set before reading, so the storage is read once and later calls just hand out a new
        // root. Write waits for this too: before the load the empty list would take the file's
        // place.
        loaded_ = true;
        RegFileRead read = storage_.Read();
        // An outcome that is neither Unreadable nor Whole leaves the registry empty and writable_
        // as it was.
        if (read.outcome == RegFileRead::Outcome::Unreadable) {
            writable_ = false;
            unread_ = messages::SettingsFileNotKept(messages::CannotReadSettingsFile(storage_.Path(), read.reason));
        }
        if (read.outcome == RegFileRead::Outcome::Whole) {
            RegFileParse parsed = ParseRegFile(read.text);
            // A partly read file is not adopted: the run starts with an empty registry, and
            // nothing is written unless the copy was kept.
            if (parsed.errorLine != 0) {
                // Only once a copy is kept may a new file take the old one's place.
                const std::optional<std::string> kept = storage_.KeepUnreadable(read.text);
                writable_ = kept.has_value();
                const std::string problem = messages::UnreadableSettingsFile(storage_.Path(), parsed.errorLine);
                unread_ = kept ? messages::SettingsFileKeptAside(problem, *kept) : messages::SettingsFileNotKept(problem);
            } else {
                Adopt(std::move(parsed.keys));
            }
        }
    }
    return std::make_unique<FileKey>(*this, "");
}

}  // namespace vtrl

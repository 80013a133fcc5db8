/*
 * Keeps named settings in a small text file, reading the whole file for each operation and writing
 * the whole file back for a change. Load turns the text into keys with raw values and Save turns
 * them into text again; the typed reads and writes add or check the kind prefix on top. Between
 * calls the object holds just the file name and the open key's path, so a write needs OpenKey to
 * have found the key first. Failures travel as SettingsError, except from OpenKey, which answers
 * false.
 */
#include "settings_store.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/user_folders.h"
#include "platform/whole_file.h"

namespace quorvel {
namespace {

constexpr char kDword[] = "dword:";
constexpr char kText[] = "sz:";

// The four-iterator form of equal compares lengths too, so a name does not match a longer one that
// begins with it. The casts are needed because tolower is undefined for negative values, which a
// plain char can hold.
bool SameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// "\SOFTWARE\QUORVEL" and "SOFTWARE\QUORVEL" name the same key: with no key
// open a relative path starts at the root as well.
std::string KeyPath(const std::string& key) {
    return !key.empty() && key.front() == '\\' ? key.substr(1) : key;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Keeps a text on one line of the file, since Load splits at line ends. The backslash is doubled
// so that decoding is unambiguous: C:\new is stored as C:\\new and does not come back with a line
// feed in it.
std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Gives nothing for a lone backslash at the end or an unknown letter after one; ReadString then
// reports the value as not being a text.
std::optional<std::string> Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Eight digits fill 32 bits exactly, so the length limit keeps the shift from dropping high
// digits. Each digit moves the earlier ones up four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
std::optional<std::uint32_t> ParseDword(const std::string& digits) {
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Hand-edited files may have blanks around a name or before a value's kind;
// blanks at the end of a value are part of its text.
std::string TrimLeft(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string Trim(const std::string& text) {
    std::string out = TrimLeft(text);
    // On an empty string find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase stays
    // in range.
    out.erase(out.find_last_not_of(" \t") + 1);
    return out;
}

}  // namespace

SettingsStore::SettingsStore() : file_(DefaultFile()) {}

SettingsStore::SettingsStore(std::string file) : file_(std::move(file)) {}

std::string SettingsStore::DefaultFile() {
    return platform::SettingsFile("settings.ini");
}

std::vector<SettingsStore::Key> SettingsStore::Load() const {
    std::vector<Key> keys;
    std::string data;
    std::string error;
    switch (platform::ReadWholeFile(file_, &data, &error)) {
        case platform::WholeRead::kMissing:
            // No file, or no folder for it, is a store without keys.
            return keys;
        // This must not pass for an empty store: CreateKey would go on to save its one key over a
        // file it could not read.
        case platform::WholeRead::kFailed:
            throw SettingsError(error);
        case platform::WholeRead::kRead:
            break;
    }

    // Comments, blank lines and lines outside a key are not kept.
    std::istringstream lines(data);
    for (std::string line; std::getline(lines, line);) {
        // getline splits at LF alone, so a file with CRLF line ends leaves a CR that would hide a
        // key's closing bracket and end up in the values.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            keys.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        // The first equals sign splits the line, so a value may contain more of them.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && !keys.empty()) {
            // A text's own leading blanks survive the trim, because they stand after "sz:".
            keys.back().values.push_back(
                {Trim(line.substr(0, equals)), TrimLeft(line.substr(equals + 1))});
        }
    }
    return keys;
}

void SettingsStore::Save(const std::vector<Key>& keys) const {
    std::string data =
        "; Quorvel settings. Values keep their kind: dword:<hex digits> or sz:<text>.\n";
    for (const Key& key : keys) {
        data += "[" + key.path + "]\n";
        for (const Value& value : key.values) {
            data += value.name + "=" + value.raw + "\n";
        }
    }
    // Readers see the old file or the new, never a part: a crash mid-save
    // leaves the old one whole.
    if (std::string error; !platform::ReplaceWholeFile(file_, data, &error)) {
        throw SettingsError(error);
    }
}

// When the key is not found, a key opened earlier stays open.
bool SettingsStore::OpenKey(const std::string& key) {
    const std::string path = KeyPath(key);
    try {
        const std::vector<Key> keys = Load();
        const bool found = std::any_of(keys.begin(), keys.end(),
                                       [&](const Key& k) { return SameName(k.path, path); });
        if (found) {
            opened_ = path;
        }
        return found;
    } catch (const SettingsError&) {
        return false;
    }
}

void SettingsStore::CreateKey(const std::string& key) {
    const std::string path = KeyPath(key);
    // The path becomes a bracketed line of its own, and these characters could make Load read that
    // line back differently.
    if (path.empty() || path.find_first_of("[]\r\n") != std::string::npos) {
        throw SettingsError("invalid key name: " + key);
    }
    std::vector<Key> keys = Load();
    // An existing key keeps its values, and the file is not rewritten.
    if (std::any_of(keys.begin(), keys.end(),
                    [&](const Key& k) { return SameName(k.path, path); })) {
        return;
    }
    std::error_code error;
    // The name is UTF-8, as every name of the program's is; a plain string
    // would be read in the ANSI code page on Windows.
    const std::filesystem::path file(std::u8string(file_.begin(), file_.end()));
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        throw SettingsError("cannot create the folder of " + file_ + ": " + error.message());
    }
    keys.push_back({path, {}});
    Save(keys);
}

void SettingsStore::Write(const std::string& name, const std::string& raw) {
    if (opened_.empty()) {
        throw SettingsError("no key is open to write " + name);
    }
    // Load would take a line with such a name for a comment or a key, or cut the name at its first
    // equals sign.
    if (name.find_first_of("=\r\n") != std::string::npos || name.empty() || name.front() == '[' ||
        name.front() == ';' || name.front() == '#') {
        throw SettingsError("invalid value name: " + name);
    }
    // The file is read afresh, so what another store saved since OpenKey is carried into the new
    // file.
    std::vector<Key> keys = Load();
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&](const Key& k) { return SameName(k.path, opened_); });
    if (key == keys.end()) {
        throw SettingsError("the key " + opened_ + " is gone");
    }
    const auto value = std::find_if(key->values.begin(), key->values.end(),
                                    [&](const Value& v) { return SameName(v.name, name); });
    if (value == key->values.end()) {
        key->values.push_back({name, raw});
    } else {
        value->raw = raw;
    }
    Save(keys);
}

// The first match in file order wins. Write changes the first match as well, so a value just
// written is the one read back even if the file repeats a name.
std::optional<std::string> SettingsStore::ReadRaw(const std::string& name) const {
    for (const Key& key : Load()) {
        if (!SameName(key.path, opened_)) {
            continue;
        }
        for (const Value& value : key.values) {
            if (SameName(value.name, name)) {
                return value.raw;
            }
        }
    }
    return std::nullopt;
}

void SettingsStore::WriteBool(const std::string& name, bool value) {
    Write(name, std::string(kDword) + (value ? "00000001" : "00000000"));
}

void SettingsStore::WriteString(const std::string& name, const std::string& text) {
    Write(name, kText + Escape(text));
}

bool SettingsStore::ReadBool(const std::string& name) {
    if (opened_.empty()) {
        throw SettingsError("no key is open to read " + name);
    }
    const std::optional<std::string> raw = ReadRaw(name);
    if (!raw) {
        throw SettingsError("the value " + name + " is missing");
    }
    // Another kind and bad digits both end as nothing here: "sz:1" and a bare "dword:" fail alike
    // below.
    const std::optional<std::uint32_t> value =
        StartsWith(*raw, kDword) ? ParseDword(raw->substr(std::strlen(kDword))) : std::nullopt;
    if (!value) {
        throw SettingsError("the value " + name + " is not a DWORD");
    }
    return *value != 0;
}

std::string SettingsStore::ReadString(const std::string& name) {
    // With no key open the registry finds no data and answers empty.
    if (opened_.empty()) {
        return {};
    }
    const std::optional<std::string> raw = ReadRaw(name);
    if (!raw) {
        return {};
    }
    const std::optional<std::string> text =
        StartsWith(*raw, kText) ? Unescape(raw->substr(std::strlen(kText))) : std::nullopt;
    if (!text) {
        throw SettingsError("the value " + name + " is not a text");
    }
    return *text;
}

}  // namespace quorvel

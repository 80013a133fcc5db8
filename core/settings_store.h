// The settings store: where a Windows machine keeps the program's registry
// key. It offers the registry's operations and keeps each value's kind, so a
// switch stays a 32-bit number and the address stays a text.
//
// The store is the file $XDG_CONFIG_HOME/quorvel/settings.ini (the folder
// falls back to ~/.config), on Windows %APPDATA%\Quorvel\settings.ini, a
// small INI file:
//
//   [SOFTWARE\QUORVEL]
//   ResetForElfIrx=dword:00000001
//   ClearLog=dword:00000000
//   PS2IP=sz:192.168.0.10
//
// "dword:" holds 1 to 8 hexadecimal digits as in a .reg file, "sz:" the text
// with '\' written "\\", CR "\r" and LF "\n". Key and value names compare
// without regard to letter case, as the registry's do. Every write replaces
// the whole file atomically, so a crash mid-save leaves the old file whole.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel {

// Every failing store operation throws it; the preferences steps catch it
// and stop where they are, silently.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SettingsStore {
  public:
    // The file in the user's configuration folder, looked up when the store
    // is made: each step makes a new store, as it would a registry object.
    SettingsStore();
    explicit SettingsStore(std::string file);

    // True when the key exists and could be read; never creates it.
    bool OpenKey(const std::string& key);
    // The key exists afterwards; it is not opened.
    void CreateKey(const std::string& key);

    void WriteBool(const std::string& name, bool value);
    void WriteString(const std::string& name, const std::string& text);
    // True for a non-zero DWORD; fails when the value is missing, is not a
    // DWORD, or no key is open.
    bool ReadBool(const std::string& name);
    // The empty text when the value (or the open key) is missing; fails when
    // the value is not a text.
    std::string ReadString(const std::string& name);

    static std::string DefaultFile();
    const std::string& file() const { return file_; }

  private:
    struct Value {
        std::string name;
        std::string raw;  // kind prefix and encoded data, as in the file
    };
    struct Key {
        std::string path;
        std::vector<Value> values;
    };

    std::vector<Key> Load() const;
    void Save(const std::vector<Key>& keys) const;
    // Stores the encoded value under the open key; fails when no key is
    // open, the key has gone or the file cannot be replaced.
    void Write(const std::string& name, const std::string& raw);
    // The encoded value under the open key; nothing when it is missing.
    std::optional<std::string> ReadRaw(const std::string& name) const;

    std::string file_;
    std::string opened_;  // path of the open key, empty when none is open
};

}  // namespace quorvel

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <optional>

#include "user_folders.h"
#include "user_folders_windows.h"
#include "utf16_windows.h"

namespace quorvel::platform {
namespace {

bool Separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A drive's absolute path (C:\...) or a share's (\\server\...), as a
// redirected roaming profile has it. A relative folder, or one relative to
// a drive's current folder (C:foo), is to be ignored.
bool Absolute(const std::wstring& folder) {
    return (folder.size() >= 3 && folder[1] == L':' && Separator(folder[2])) ||
           (folder.size() >= 2 && Separator(folder[0]) && Separator(folder[1]));
}

std::optional<std::wstring> Environment(const wchar_t* name) {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);  // the room it needs, its terminator included
    }
}

}  // namespace

std::wstring UserFolder(const wchar_t* variable, const KNOWNFOLDERID& known_folder) {
    if (std::optional<std::wstring> folder = Environment(variable); folder && Absolute(*folder)) {
        return *folder;
    }
    std::wstring folder;
    PWSTR known = nullptr;
    if (SHGetKnownFolderPath(known_folder, 0, nullptr, &known) == S_OK) {
        folder = known;
    }
    CoTaskMemFree(known);
    return folder;
}

std::string SettingsFile(const std::string& name) {
    std::wstring folder = UserFolder(L"APPDATA", FOLDERID_RoamingAppData);
    while (!folder.empty() && Separator(folder.back())) {
        folder.pop_back();
    }
    return Utf8(folder) + "\\Quorvel\\" + name;
}

}  // namespace quorvel::platform

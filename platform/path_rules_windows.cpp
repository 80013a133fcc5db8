/*
 * Judges Windows paths by their text alone, without asking the file system. A path is classed by
 * its beginning, cut into names, and each name can then be tested for what Windows would read
 * differently or refuse. Names knows nothing of beginnings: C:\a yields "C:" and "a", and
 * RefusedName turns "C:" down for its colon, so a drive has to be taken off first. Fixed words and
 * folders are compared without regard to case.
 */
#include "path_rules_windows.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace quorvel::platform {
namespace {

bool Separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// An ordinal comparison does not depend on the user's language.
bool SameText(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool AsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// What Windows reads a device name from: the name up to its first dot or
// colon, less the spaces before it.
std::wstring DeviceStem(const std::wstring& name) {
    // "NUL .txt" gives "NUL"; with neither dot nor colon the whole name is kept.
    std::wstring stem = name.substr(0, name.find_first_of(L".:"));
    while (!stem.empty() && stem.back() == L' ') {
        stem.pop_back();
    }
    return stem;
}

}  // namespace

PathStart StartOf(const std::wstring& path) {
    // Tested before the single separator, or \\server would count as rooted. \\.\x is a device,
    // while \\?x is a share because no separator follows the mark.
    if (path.size() >= 2 && Separator(path[0]) && Separator(path[1])) {
        const bool device = path.size() >= 3 && (path[2] == L'.' || path[2] == L'?') &&
                            (path.size() == 3 || Separator(path[3]));
        return device ? PathStart::kDevice : PathStart::kShare;
    }
    // \??\ is the system's own namespace, which Win32 passes on untouched.
    if (path.size() >= 4 && Separator(path[0]) && path[1] == L'?' && path[2] == L'?' &&
        Separator(path[3])) {
        return PathStart::kDevice;
    }
    if (!path.empty() && Separator(path[0])) {
        return PathStart::kRooted;
    }
    // Both C:\a and C:a land here, though the second is relative to the drive's current folder.
    if (path.size() >= 2 && AsciiLetter(path[0]) && path[1] == L':') {
        return PathStart::kDrive;
    }
    return PathStart::kRelative;
}

std::vector<std::wstring> Names(const std::wstring& path) {
    std::vector<std::wstring> names;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = start;
        while (end < path.size() && !Separator(path[end])) {
            ++end;
        }
        if (end > start) {
            names.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    // A closing separator adds ".", so "a\" gives "a" and "." while "a" gives just "a". An empty
    // path or bare separators give a single ".", so the result is never empty.
    if (names.empty() || Separator(path.back())) {
        names.push_back(L".");
    }
    return names;
}

bool DeviceName(const std::wstring& name) {
    static const std::array<std::wstring, 6> kPlain = {L"CON", L"PRN",    L"AUX",
                                                       L"NUL", L"CONIN$", L"CONOUT$"};
    const std::wstring stem = DeviceStem(name);
    if (std::any_of(kPlain.begin(), kPlain.end(),
                    [&](const std::wstring& d) { return SameText(stem, d); })) {
        return true;
    }
    // COM0 to COM9 and LPT0 to LPT9, the superscript digits one to three too.
    if (stem.size() != 4 ||
        !(SameText(stem.substr(0, 3), L"COM") || SameText(stem.substr(0, 3), L"LPT"))) {
        return false;
    }
    const wchar_t digit = stem[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
}

bool RefusedName(const std::wstring& name) {
    // These two must pass before the test for a closing dot, which would refuse them.
    if (name == L"." || name == L"..") {
        return false;
    }
    // Win32 drops closing dots and spaces, so "a." would open "a". The name must not be empty, as
    // back() needs a character; Names yields no empty ones.
    if (name.back() == L'.' || name.back() == L' ' || DeviceName(name)) {
        return true;
    }
    return std::any_of(name.begin(), name.end(), [](wchar_t c) {
        return c < 0x20 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos;
    });
}

bool PipeShare(const std::wstring& share) {
    return SameText(share, L"pipe") || SameText(share, L"mailslot");
}

bool InsideFolder(const std::wstring& folder, const std::wstring& path) {
    if (folder.empty() || path.size() < folder.size() ||
        !SameText(path.substr(0, folder.size()), folder)) {
        return false;
    }
    // A folder that ends with a separator is a volume's root.
    return path.size() == folder.size() || Separator(folder.back()) || path[folder.size()] == L'\\';
}

}  // namespace quorvel::platform

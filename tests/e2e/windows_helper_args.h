// What the end-to-end tests' small Windows helpers share: taking their own
// name off a command line, and saying why they could not go on.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace quorvel::test {

// Exit status of a helper that could not do its part.
inline constexpr int kHelperFailed = 125;

// The command line less its first word, quoted as it came.
inline std::wstring RestOfLine(const std::wstring& line) {
    std::size_t at = 0;
    if (!line.empty() && line[0] == L'"') {
        at = line.find(L'"', 1);
        at = at == std::wstring::npos ? line.size() : at + 1;
    } else {
        at = line.find_first_of(L" \t");
        at = at == std::wstring::npos ? line.size() : at;
    }
    at = line.find_first_not_of(L" \t", at);
    return at == std::wstring::npos ? std::wstring() : line.substr(at);
}

// Says which call failed, with the system's error number.
inline int HelperFailed(const char* helper, const char* what) {
    std::fprintf(stderr, "%s: %s failed (%lu)\n", helper, what, GetLastError());
    return kHelperFailed;
}

}  // namespace quorvel::test

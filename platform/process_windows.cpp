#include "process_windows.h"

#include <vector>

namespace quorvel::platform {
namespace {

// The token user of `process`, as GetTokenInformation gives it; empty when
// the token cannot be read.
std::vector<unsigned char> TokenUserOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return {};
    }
    std::vector<unsigned char> user;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size >= sizeof(TOKEN_USER)) {
        user.resize(size);
        if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
            user.clear();
        }
    }
    CloseHandle(token);
    return user;
}

PSID SidOf(std::vector<unsigned char>& token_user) {
    return token_user.empty() ? nullptr
                              : reinterpret_cast<TOKEN_USER*>(token_user.data())->User.Sid;
}

}  // namespace

ProcessId ThisProcess() {
    return GetCurrentProcessId();
}

PSID ThisUser() {
    static std::vector<unsigned char> user = TokenUserOf(GetCurrentProcess());
    return SidOf(user);
}

bool RunsAsThisUser(ProcessId pid) {
    if (pid <= 0 || pid > MAXDWORD || ThisUser() == nullptr) {
        return false;
    }
    // The least access there is to ask: a process of this user's that runs
    // elevated grants it to the user's other processes too.
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return false;
    }
    std::vector<unsigned char> user = TokenUserOf(process);
    // A process that has ended still has a token to read: it is no peer.
    DWORD status = 0;
    const bool running = GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
    CloseHandle(process);
    const PSID sid = SidOf(user);
    return running && sid != nullptr && EqualSid(sid, ThisUser());
}

}  // namespace quorvel::platform

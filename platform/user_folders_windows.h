// The user's folders on Windows, for the platform's Windows sources.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <string>

namespace quorvel::platform {

// The folder that environment `variable` names as the user's session has it
// (%APPDATA%, %LOCALAPPDATA%), else the known folder as the system names it;
// empty when neither can be told. A relative value, or one relative to a
// drive's current folder (C:foo), is ignored.
std::wstring UserFolder(const wchar_t* variable, const KNOWNFOLDERID& known_folder);

}  // namespace quorvel::platform

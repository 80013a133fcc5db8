// Opening a path inside a served folder on Windows, where no call confines
// a path to a folder: the path is walked one name at a time from a handle on
// the folder, each name opened relative to the folder held before it.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace quorvel::platform {

struct WalkWish {
    ACCESS_MASK access = 0;
    // FILE_OPEN, FILE_OPEN_IF or FILE_CREATE.
    ULONG disposition = 0;
    // Whether a link or junction at the end answers the walk itself, as the
    // question whether anything is at a path needs; on the way never.
    bool link_at_end = false;
};

// The handle of what `path` names below `root`, or INVALID_HANDLE_VALUE with
// errno set. Refused with EACCES: a start other than a plain or rooted path
// (drives, shares, device paths), ".." above the root, a name that
// RefusedName refuses, any reparse point, and a handle whose final path
// lies outside the root's. The walk resolves "." and ".." by the names
// themselves, as Win32 resolves them, which only the refusal of every link
// makes the same as the folders the names lead through.
//
// Every reparse point is refused, not only those that lead outside: where a
// link leads is then never a question, no list of tags that Windows keeps
// growing decides what is served, and no second open follows one whose
// target could be swapped meanwhile. The cost: files that Windows keeps
// behind a reparse point of its own (OneDrive's placeholders, deduplicated
// or compressed system files, WSL's special files) are not served from a
// served folder either. Wine shows a Unix link as one, so it is refused
// there too.
HANDLE OpenInside(HANDLE root, const std::string& path, const WalkWish& wish);

// What the walk asks the system about each handle, with the system's own
// answers beside them for a fake to build on. Tests put fakes in their
// place to reach what Wine cannot show (a junction, a handle that ends
// outside the root); an empty function gives the system back its place.
using FinalPathQuery = std::function<std::optional<std::wstring>(HANDLE)>;
using AttributesQuery = std::function<std::optional<DWORD>(HANDLE)>;
std::optional<std::wstring> SystemFinalPath(HANDLE handle);
std::optional<DWORD> SystemAttributes(HANDLE handle);
void FakeFinalPathForTesting(FinalPathQuery query);
void FakeAttributesForTesting(AttributesQuery query);

}  // namespace quorvel::platform

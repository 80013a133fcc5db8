// How Windows reads a path the target names, told from the text alone:
// where it starts, its names, and the names that Windows would take for
// something other than the file of that name.
#pragma once

#include <string>
#include <vector>

namespace quorvel::platform {

enum class PathStart {
    kRelative,  // games\demo.elf
    kRooted,    // \games\demo.elf: the current drive's root
    kDrive,     // C:\games or C:games, the latter relative to C:'s own folder
    kShare,     // \\server\share
    kDevice,    // \\.\, \\?\ and \??\: the system's own names for devices and volumes
};

// Either separator counts.
PathStart StartOf(const std::wstring& path);

// The names of a path split at either separator, empty ones dropped. A
// trailing separator asks for a directory: "." stands for it at the end, as
// on POSIX.
std::vector<std::wstring> Names(const std::wstring& path);

// A device name with or without an extension, trailing dots or spaces:
// CON, nul.txt, COM1 , CONIN$, lpt9.tar.gz. Win32 opens the device, in
// whatever folder the name stands.
bool DeviceName(const std::wstring& name);

// A name that a served folder never opens: a device name; a stream (a:b)
// or drive (C:); trailing dots or spaces, which Win32 drops, so that the
// file other programs see has another name; characters no file name holds.
// "." and ".." are not refused here.
bool RefusedName(const std::wstring& name);

// The share names that lead to named pipes and mailslots, not files.
bool PipeShare(const std::wstring& share);

// True when `path` is `folder` or lies inside it, both as the system names
// an open handle's final path; letter case does not count.
bool InsideFolder(const std::wstring& folder, const std::wstring& path);

}  // namespace quorvel::platform

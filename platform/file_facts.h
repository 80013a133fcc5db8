// What the command line finds out about a PC file before it asks the target
// to open it: what the file is, and whether it can be opened or made. Each
// call returns 0 or the error number that tells why not (ErrorText in
// hostfile.h gives its text).
#pragma once

#include <string>

namespace quorvel::platform {

enum class FileKind { kRegular, kFolder, kFifo, kOther };

// What `path` names, links followed.
int KindOf(const std::string& path, FileKind* kind);

// Opens `path` for reading, or for writing when `write`, and closes it at
// once: nothing is read, written or cut, and a FIFO or device never holds
// the open. `kind` tells what was opened.
int OpenToSee(const std::string& path, bool write, FileKind* kind);

// Makes `path` as a new file and takes it away again: only the attempt
// tells whether a folder takes a new file, since its rights say nothing to
// an administrator and some file systems take none. Fails when anything is
// at `path` already, a link too.
int CreateToSee(const std::string& path);

// Whether `path` itself is a symbolic link, wherever it leads.
bool IsSymbolicLink(const std::string& path);

}  // namespace quorvel::platform

// Small files of the program's own, read and replaced whole: its settings.
// Failures come back with their reason as text, naming the file and the
// step that failed.
#pragma once

#include <string>

namespace quorvel::platform {

enum class WholeRead { kRead, kMissing, kFailed };

// All of `file` into `data`; kMissing when neither the file nor its folder
// exists, kFailed with the reason in `error` when it cannot be read.
WholeRead ReadWholeFile(const std::string& file, std::string* data, std::string* error);

// Writes `data` to a new file beside `file` and puts it in `file`'s place
// in one step: readers see the old contents or the new, never a part, and
// after a power cut one of the two is there. The new file can be read and
// written by its user alone on POSIX (0600); on Windows it takes the rights
// its folder passes on, the user's own in the application data folder.
// False with the reason in `error`: `file` is then as it was and nothing is
// left beside it.
bool ReplaceWholeFile(const std::string& file, const std::string& data, std::string* error);

}  // namespace quorvel::platform

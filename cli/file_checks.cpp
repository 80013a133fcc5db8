/*
 * Finds out what is wrong with a command's file by trying it, and puts it in words for the user.
 * Both checks return an empty string for no problem, and both leave the wording for the kind of
 * file to NotRegular.
 */
#include "file_checks.h"

#include <cerrno>

#include "platform/file_facts.h"
#include "platform/hostfile.h"

namespace quorvel::cli {
namespace {

using platform::FileKind;

std::string NotRegular(const std::string& file, FileKind kind) {
    switch (kind) {
        case FileKind::kRegular:
            return {};
        case FileKind::kFolder:
            return file + " is a folder";
        case FileKind::kFifo:
            return file + " is a FIFO, not a regular file";
        default:
            return file + " is not a regular file";
    }
}

}  // namespace

std::string ProgramProblem(const std::string& file) {
    // Opened and closed at once: a FIFO or device never holds the open.
    FileKind kind = FileKind::kRegular;
    if (const int error = platform::OpenToSee(file, false, &kind); error != 0) {
        return "cannot read " + file + ": " + platform::ErrorText(error);
    }
    return NotRegular(file, kind);
}

// `exists` must not be null. It is set before the first return, so it holds even when a problem is
// reported.
std::string DumpProblem(const std::string& file, bool* exists) {
    FileKind kind = FileKind::kRegular;
    const int missing = platform::KindOf(file, &kind);
    *exists = missing == 0;
    if (*exists) {
        if (std::string problem = NotRegular(file, kind); !problem.empty()) {
            return problem;
        }
        // Nothing is written or cut.
        if (const int error = platform::OpenToSee(file, true, &kind); error != 0) {
            return "cannot write " + file + ": " + platform::ErrorText(error);
        }
        return {};
    }
    // Only ENOENT leaves a name that might be created; another error, such as a folder that may
    // not be searched, is reported as it is.
    if (missing != ENOENT) {
        return "cannot write " + file + ": " + platform::ErrorText(missing);
    }
    // The target's file service never creates a file through a link.
    if (platform::IsSymbolicLink(file)) {
        // A link whose target is missing gives ENOENT as well, so it has to be told apart before
        // the trial creation.
        return file + " is a symbolic link to a file that does not exist";
    }
    if (const int error = platform::CreateToSee(file); error != 0) {
        return "cannot create " + file + ": " + platform::ErrorText(error);
    }
    return {};
}

}  // namespace quorvel::cli

#include "owner_folder.h"

#include "platform/process.h"

namespace quorvel {
namespace {

constexpr const char* kSocketName = "owner";
constexpr const char* kInfoName = "owner.info";
// A process number, a space, an address and the end of the line: far less.
constexpr std::size_t kLargestWord = 4096;

}  // namespace

std::string OwnerFolder() {
    return platform::UserRuntimeFolder("quorvel");
}

std::string OwnerSocketPath(const std::string& folder) {
    return platform::InFolder(folder, kSocketName);
}

std::string ReadOwnerInfo(const std::string& folder) {
    return platform::ReadOwnSmallFile(platform::InFolder(folder, kInfoName), kLargestWord);
}

bool OwnerFolderHandle::Open(const std::string& folder, std::string* error) {
    return folder_.Open(folder, error);
}

bool OwnerFolderHandle::LeaveWord(const std::string& target, std::string* error) {
    const std::string me = std::to_string(platform::ThisProcess());
    return folder_.Replace(kInfoName, std::string(kInfoName) + '.' + me + ".new",
                           me + ' ' + target + '\n', error);
}

void OwnerFolderHandle::RemoveSocket() {
    folder_.Remove(kSocketName);
}

void OwnerFolderHandle::RemoveAll() {
    RemoveSocket();
    folder_.Remove(kInfoName);
}

}  // namespace quorvel

#include "file_service.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "packet.h"
#include "platform/hostfile.h"

namespace quorvel {
namespace {

constexpr std::int32_t kDirectoryBit = 16;

constexpr char kDanglingLinkText[] =
    "Symbolic link to a file that does not exist; no file is created through it";

// Day, month plus one and the year's low byte, as the loader reads them.
void PutTime(std::uint8_t* out, std::int64_t seconds) {
    const platform::CalendarTime t = platform::LocalCalendarTime(seconds);
    out[0] = 0;
    out[1] = static_cast<std::uint8_t>(t.second);
    out[2] = static_cast<std::uint8_t>(t.minute);
    out[3] = static_cast<std::uint8_t>(t.hour);
    out[4] = static_cast<std::uint8_t>(t.day);
    out[5] = static_cast<std::uint8_t>(t.month + 1);
    out[6] = static_cast<std::uint8_t>(t.year & 0xFF);
    out[7] = 0;
}

}  // namespace

bool FileService::IsTargetFd(std::int32_t fd) const {
    return target_fds.count(fd) != 0;
}

bool FileService::PathExists(const std::string& path) const {
    return host_fs.Exists(path) && !host_fs.DanglingLink(path);
}

// A link to nothing would have the file made wherever it points, which may
// be a place the user never meant to hand the target: such an open is
// refused. The file is looked for first without creating it, so links to
// existing files are followed as ever; only then is it created, and never
// through a link, as an exclusive create does not follow one.
int FileService::Open(const std::string& path, int flags, std::string* error) const {
    int fd = host_fs.Open(path, flags & ~platform::OpenCreate());
    if (fd < 0 && errno == ENOENT && (flags & platform::OpenCreate()) != 0) {
        fd = host_fs.Open(path, flags | platform::OpenExclusive());
    }
    if (fd >= 0) {
        return fd;
    }
    const int why = errno;
    *error =
        why == EEXIST && host_fs.DanglingLink(path) ? kDanglingLinkText : platform::ErrorText(why);
    return -1;
}

void FileService::CloseAll() {
    for (const int fd : target_fds) {
        platform::CloseFile(fd);
    }
    target_fds.clear();
    dump_fd = -1;
    CloseListing();
}

std::int32_t FileService::StartListing(const std::string& path) {
    const std::int32_t result = host_fs.DirectoryOrMissing(path) ? kDirectoryBit : 0;
    dir_entry = {};
    dir_handle = platform::DirSearch::Start(host_fs, path, &dir_entry);
    dir_more = dir_handle ? 1 : 0;
    return result;
}

std::int32_t FileService::ReadListing(std::uint8_t* reply) {
    const std::int32_t result = dir_more;
    PutBe32(reply + 6, static_cast<std::uint32_t>(result));
    PutBe32(reply + 10, dir_entry.is_directory ? 0x27 : 0x17);
    // The size field has 32 bits; a file of 4 GiB or more reports the
    // largest size the field can say.
    const auto size = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(dir_entry.size, std::uint64_t{0xFFFFFFFF}));
    PutLe32(reply + 18, size);
    const bool have_entry = !dir_entry.name.empty();
    if (have_entry) {
        PutTime(reply + 22, dir_entry.created);
        PutTime(reply + 30, dir_entry.accessed);
        PutTime(reply + 38, dir_entry.written);
    }
    std::memcpy(reply + 50, dir_entry.name.data(), std::min(dir_entry.name.size(), kPathField));
    dir_more = (dir_handle && dir_handle->Next(&dir_entry)) ? 1 : 0;
    return result;
}

void FileService::CloseListing() {
    dir_handle.reset();
    dir_more = 0;
}

}  // namespace quorvel

// A private folder on Windows: made with a protected list of rights that
// grants the user alone, so nothing it inherits lets others in, and whose
// entries, made to inherit it, grant the user alone too. An existing folder
// is taken only when it is the user's and grants no one else; the system
// and the administrators, who may enter any folder anyway, do not count.
#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <shlobj.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <vector>

#include "handles_windows.h"
#include "hostfile.h"
#include "private_folder.h"
#include "process_windows.h"
#include "user_folders_windows.h"
#include "utf16_windows.h"

namespace quorvel::platform {
namespace {

// What a held folder is opened with: its rights read, names made and
// removed in it. Not shared for deleting: the folder itself cannot be
// renamed or removed while it is held.
constexpr DWORD kFolderAccess = READ_CONTROL | FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE |
                                FILE_READ_ATTRIBUTES | SYNCHRONIZE;

HANDLE Handle(int fd) {
    return LongToHandle(fd);
}

bool Separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// %LOCALAPPDATA% as the user's session has it, else as the system names it,
// else the user's temporary folder.
std::wstring LocalApplicationData() {
    std::wstring folder = UserFolder(L"LOCALAPPDATA", FOLDERID_LocalAppData);
    if (folder.empty()) {
        folder.resize(MAX_PATH + 1);
        folder.resize(GetTempPathW(static_cast<DWORD>(folder.size()), folder.data()));
    }
    return folder;
}

// Grants that need no check: this user's, and the system's and the
// administrators', who may enter any folder whatever it grants.
bool Trusted(PSID sid) {
    return EqualSid(sid, ThisUser()) || IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Whether a list of rights grants no one but the trusted anything on the
// object itself. Denials only narrow; a grant of a kind not known here is
// taken to let someone in.
bool GrantsOthers(const ACL* dacl) {
    if (dacl == nullptr) {
        return true;  // no list: everyone may do everything
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), i, reinterpret_cast<void**>(&ace))) {
            return true;
        }
        if ((ace->AceFlags & INHERIT_ONLY_ACE) != 0 || ace->AceType == ACCESS_DENIED_ACE_TYPE) {
            continue;
        }
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE ||
            !Trusted(
                reinterpret_cast<PSID>(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart))) {
            return true;
        }
    }
    return false;
}

// The owner of what `handle` names is this user; with `alone`, its rights
// grant no one else either. The reason in `error` when not.
bool OwnedAlone(HANDLE handle, const std::string& path, bool alone, std::string* error) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD failed = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner, nullptr, &dacl, nullptr, &descriptor);
    if (failed != ERROR_SUCCESS) {
        *error = "cannot look at " + path + ": " + ErrorText(ErrnoOf(failed));
        return false;
    }
    bool ok = false;
    if (owner == nullptr || !EqualSid(owner, ThisUser())) {
        *error = path + " belongs to another user";
    } else if (alone && GrantsOthers(dacl)) {
        *error = path + " may be entered by other users";
    } else {
        ok = true;
    }
    LocalFree(descriptor);
    return ok;
}

// The folder at `path` itself, never where a link in its place leads, or
// INVALID_HANDLE_VALUE with the reason.
HANDLE OpenPrivate(const std::string& path, std::string* error) {
    const std::optional<std::wstring> wide = Utf16(path);
    if (!wide) {
        *error = "cannot open " + path + ": " + ErrorText(EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE folder = CreateFileW(
        wide->c_str(), kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        *error = "cannot open " + path + ": " + ErrorText(ErrnoOf(GetLastError()));
        return folder;
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &info, sizeof info) ||
        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        *error = path + " is not a folder";
    } else if (OwnedAlone(folder, path, true, error)) {
        return folder;
    }
    CloseHandle(folder);
    return INVALID_HANDLE_VALUE;
}

// A security descriptor that names this user the owner of what it is given
// to, whatever owner the process's token would give (the administrators,
// when it runs elevated); with `only_user`, it grants the user alone, and
// what is made inside inherits that.
class UserDescriptor {
  public:
    explicit UserDescriptor(bool only_user) {
        InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
        valid_ =
            ThisUser() != nullptr && SetSecurityDescriptorOwner(&descriptor_, ThisUser(), FALSE);
        if (valid_ && only_user) {
            acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(ThisUser()));
            ACL* acl = reinterpret_cast<ACL*>(acl_.data());
            valid_ =
                InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
                AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                      FILE_ALL_ACCESS, ThisUser()) &&
                SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
                SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        }
    }
    UserDescriptor(const UserDescriptor&) = delete;
    UserDescriptor& operator=(const UserDescriptor&) = delete;

    bool valid() const { return valid_; }
    SECURITY_DESCRIPTOR* get() { return &descriptor_; }

  private:
    SECURITY_DESCRIPTOR descriptor_{};
    std::vector<unsigned char> acl_;
    bool valid_ = false;
};

// `name` in the folder `folder`, opened relative to that handle, and the
// name itself when it is a link. INVALID_HANDLE_VALUE with errno set when
// it cannot be.
HANDLE OpenIn(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
              SECURITY_DESCRIPTOR* descriptor) {
    UNICODE_STRING text{};
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, descriptor);
    IO_STATUS_BLOCK io{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS status = NtCreateFile(
        &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
        FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr,
        0);
    if (status < 0) {
        errno = ErrnoOf(RtlNtStatusToDosError(status));
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// Removes what `handle` names once it is closed; the handle is closed.
bool RemoveAndClose(HANDLE handle) {
    FILE_DISPOSITION_INFORMATION remove{TRUE};
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        NtSetInformationFile(handle, &io, &remove, sizeof remove, FileDispositionInformation);
    CloseHandle(handle);
    return status >= 0;
}

// Removes what `name` names in `folder`, a link itself and not where it
// leads; a folder never.
bool RemoveIn(HANDLE folder, const std::wstring& name) {
    const HANDLE handle = OpenIn(folder, name, DELETE, FILE_OPEN, nullptr);
    return handle != INVALID_HANDLE_VALUE && RemoveAndClose(handle);
}

// Gives what `handle` names the name `name` in `folder`, in place of
// whatever had it.
bool RenameIn(HANDLE handle, HANDLE folder, const std::wstring& name) {
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) +
                                      name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), rename->FileName);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(
        handle, &io, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (status < 0) {
        errno = ErrnoOf(RtlNtStatusToDosError(status));
        return false;
    }
    return true;
}

bool WriteWhole(HANDLE handle, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!::WriteFile(handle, bytes.data() + done, piece, &wrote, nullptr) || wrote == 0) {
            errno = ErrnoOf(GetLastError());
            return false;
        }
        done += wrote;
    }
    return true;
}

}  // namespace

bool PrivateFolder(const std::string& path, std::string* error) {
    const std::optional<std::wstring> wide = Utf16(path);
    if (!wide) {
        *error = "cannot make " + path + ": " + ErrorText(EINVAL);
        return false;
    }
    UserDescriptor descriptor(true);
    if (!descriptor.valid()) {
        *error = "cannot make " + path + ": " + ErrorText(ErrnoOf(GetLastError()));
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (!CreateDirectoryW(wide->c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
        *error = "cannot make " + path + ": " + ErrorText(ErrnoOf(GetLastError()));
        return false;
    }
    const HANDLE folder = OpenPrivate(path, error);
    if (folder == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(folder);
    return true;
}

std::string UserRuntimeFolder(const std::string& name) {
    std::wstring folder = LocalApplicationData();
    while (!folder.empty() && Separator(folder.back())) {
        folder.pop_back();
    }
    return Utf8(folder) + "\\" + name;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder + "\\" + name;
}

std::string ReadOwnSmallFile(const std::string& path, std::size_t most) {
    const std::optional<std::wstring> wide = Utf16(path);
    if (!wide) {
        return {};
    }
    const HANDLE file = CreateFileW(wide->c_str(), GENERIC_READ | READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string bytes;
    std::string why;
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (GetFileType(file) == FILE_TYPE_DISK &&
        GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) &&
        (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        OwnedAlone(file, path, false, &why)) {
        // One byte more than the most tells a file too large.
        bytes.resize(most + 1);
        std::size_t have = 0;
        DWORD got = 0;
        while (have < bytes.size() &&
               ::ReadFile(file, bytes.data() + have,
                          static_cast<DWORD>(std::min<std::size_t>(bytes.size() - have, 1 << 20)),
                          &got, nullptr) &&
               got > 0) {
            have += got;
        }
        bytes.resize(have > most ? 0 : have);
    }
    CloseHandle(file);
    return bytes;
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) {
        CloseHandle(Handle(fd_));
    }
}

bool HeldFolder::Open(const std::string& path, std::string* error) {
    if (fd_ >= 0) {
        CloseHandle(Handle(fd_));
        fd_ = -1;
    }
    if (!PrivateFolder(path, error)) {
        return false;
    }
    // Checked again on the handle kept, which names the folder from now on
    // whatever is done to its path.
    const HANDLE folder = OpenPrivate(path, error);
    if (folder == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Windows gives handles that fit in 32 bits, so that 32-bit programs
    // can be handed them.
    fd_ = HandleToLong(folder);
    path_ = path;
    return true;
}

bool HeldFolder::Replace(const std::string& name, const std::string& temp, const std::string& bytes,
                         std::string* error) {
    const std::optional<std::wstring> wide_name = Utf16(name);
    const std::optional<std::wstring> wide_temp = Utf16(temp);
    if (fd_ < 0 || !wide_name || !wide_temp) {
        *error = "cannot write " + path_ + "\\" + temp + ": " + ErrorText(fd_ < 0 ? EBADF : EINVAL);
        return false;
    }
    // Made anew, never opened where it is: whatever has the name already,
    // a link included, is removed rather than written through. Its owner is
    // the user even when the process runs elevated, so that the user's
    // other processes take it as the user's.
    UserDescriptor owner(false);
    constexpr ACCESS_MASK kAccess = FILE_WRITE_DATA | DELETE;
    HANDLE file = OpenIn(Handle(fd_), *wide_temp, kAccess, FILE_CREATE, owner.get());
    if (file == INVALID_HANDLE_VALUE && errno == EEXIST && RemoveIn(Handle(fd_), *wide_temp)) {
        file = OpenIn(Handle(fd_), *wide_temp, kAccess, FILE_CREATE, owner.get());
    }
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot write " + path_ + "\\" + temp + ": " + ErrorText(errno);
        return false;
    }
    if (!WriteWhole(file, bytes)) {
        const int write_error = errno;
        RemoveAndClose(file);
        *error = "cannot write " + path_ + "\\" + temp + ": " + ErrorText(write_error);
        return false;
    }
    // The name is put in place of whatever had it, a link included.
    if (!RenameIn(file, Handle(fd_), *wide_name)) {
        const int rename_error = errno;
        RemoveAndClose(file);
        *error = "cannot replace " + path_ + "\\" + name + ": " + ErrorText(rename_error);
        return false;
    }
    CloseHandle(file);
    return true;
}

void HeldFolder::Remove(const std::string& name) {
    const std::optional<std::wstring> wide = Utf16(name);
    if (fd_ >= 0 && wide) {
        RemoveIn(Handle(fd_), *wide);
    }
}

}  // namespace quorvel::platform

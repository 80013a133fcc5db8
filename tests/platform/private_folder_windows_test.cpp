// The private folder on Windows: made to grant the user alone, refused when
// it grants others or is no folder, and, once held, written and cleared
// through the handle held rather than through its path.
#include <windows.h>
// After windows.h, which it builds on.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/private_folder.h"
#include "platform/process_windows.h"
#include "platform/utf16_windows.h"
#include "scratch.h"

namespace quorvel::test {
namespace {

// value() throws on a path that is not UTF-8, which fails the test rather than passing a wrong
// path on.
std::wstring Wide(const std::string& path) {
    return platform::Utf16(path).value();
}

// The owner of what is at `path`, compared with this user.
bool OwnedByThisUser(const std::string& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                              &owner, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // `owner` points into `descriptor`, so the comparison has to come before the descriptor is
    // freed.
    const bool mine = owner != nullptr && EqualSid(owner, platform::ThisUser());
    LocalFree(descriptor);
    return mine;
}

// Everyone, the SID of every user, may do everything in what is made at
// `path`.
bool MakeOpenToEveryone(const std::string& path) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    EXPLICIT_ACCESSW grant{};
    grant.grfAccessPermissions = FILE_ALL_ACCESS;
    grant.grfAccessMode = SET_ACCESS;
    // What is later made inside the folder inherits the grant as well.
    grant.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field carries a pointer to the SID, not a name.
    grant.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    PACL acl = nullptr;
    SetEntriesInAclW(1, &grant, nullptr, &acl);
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    // The descriptor only points to the list, so `acl` must live until the folder has been made.
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    // The descriptor is given at creation, so the folder is open to everyone from the start and
    // takes no access list from its parent.
    const bool made = CreateDirectoryW(Wide(path).c_str(), &attributes);
    LocalFree(acl);
    FreeSid(everyone);
    return made;
}

TEST(PrivateFolderOnWindows, IsMadeTheUsersAloneAndTakenAgainAsItIs) {
    Scratch scratch;
    const std::string folder = scratch.File("private");
    std::string error;
    ASSERT_TRUE(platform::PrivateFolder(folder, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(scratch.At("private")));
    EXPECT_TRUE(OwnedByThisUser(folder));
    // The second call finds the folder there and must accept what the first one made.
    EXPECT_TRUE(platform::PrivateFolder(folder, &error)) << error;
}

// PrivateFolder and HeldFolder::Open are held to the same refusals, and a HeldFolder that refused
// must not count as open.
TEST(PrivateFolderOnWindows, RefusesAFolderOthersMayEnterOrWhatIsNoFolder) {
    Scratch scratch;
    ASSERT_TRUE(MakeOpenToEveryone(scratch.File("shared")));
    scratch.Write("file", "not a folder");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"shared", "may be entered by other users"},
        {"file", "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(platform::PrivateFolder(scratch.File(c.name), &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        platform::HeldFolder held;
        EXPECT_FALSE(held.Open(scratch.File(c.name), &error));
        EXPECT_FALSE(held.open());
    }
    std::string error;
    // "missing" does not exist, and only the last folder of a path is made, so this fails instead
    // of making both.
    EXPECT_FALSE(platform::PrivateFolder(scratch.File("missing\\below"), &error));
    EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
}

TEST(PrivateFolderOnWindows, AHeldFolderReplacesAndRemovesNamesInIt) {
    Scratch scratch;
    platform::HeldFolder held;
    std::string error;
    ASSERT_TRUE(held.Open(scratch.File("private"), &error)) << error;
    // A temporary file that an earlier run left is made anew.
    scratch.Write("private\\word.new", "left over");
    // The first call has no "word" to replace, the second has one; both go by way of "word.new",
    // which must be gone afterwards.
    ASSERT_TRUE(held.Replace("word", "word.new", "first\n", &error)) << error;
    ASSERT_TRUE(held.Replace("word", "word.new", "second\n", &error)) << error;
    EXPECT_EQ(scratch.Read("private\\word"), "second\n");
    EXPECT_FALSE(std::filesystem::exists(scratch.At("private\\word.new")));
    EXPECT_TRUE(OwnedByThisUser(scratch.File("private\\word")));
    EXPECT_EQ(platform::ReadOwnSmallFile(scratch.File("private\\word"), 100), "second\n");

    held.Remove("word");
    // A name that is not there is passed over quietly.
    held.Remove("never there");
    EXPECT_FALSE(std::filesystem::exists(scratch.At("private\\word")));
    // A folder is not removed.
    std::filesystem::create_directory(scratch.At("private\\inner"));
    held.Remove("inner");
    EXPECT_TRUE(std::filesystem::is_directory(scratch.At("private\\inner")));
}

// Windows does not let a folder held without shared deleting be renamed;
// Wine does. Either way, nothing is written where the folder's path now
// leads.
TEST(PrivateFolderOnWindows, AHeldFolderIsWrittenThroughItsHandleNotItsPath) {
    Scratch scratch;
    platform::HeldFolder held;
    std::string error;
    ASSERT_TRUE(held.Open(scratch.File("private"), &error)) << error;
    // Tried while `held` is still open, since the open handle is what may stop the move.
    const bool moved =
        MoveFileW(Wide(scratch.File("private")).c_str(), Wide(scratch.File("moved")).c_str());
    if (moved) {
        // A decoy at the old path: a write that went by path would succeed here and be found
        // below, rather than fail for want of a folder.
        std::filesystem::create_directory(scratch.At("private"));
    } else {
        EXPECT_TRUE(GetLastError() == ERROR_SHARING_VIOLATION ||
                    GetLastError() == ERROR_ACCESS_DENIED)
            << GetLastError();
    }
    ASSERT_TRUE(held.Replace("word", "word.new", "held\n", &error)) << error;
    if (moved) {
        EXPECT_EQ(scratch.Read("moved\\word"), "held\n");
        EXPECT_FALSE(std::filesystem::exists(scratch.At("private\\word")));
        // Removing must follow the handle too, so the file goes from "moved", where the held
        // folder now is.
        held.Remove("word");
        EXPECT_FALSE(std::filesystem::exists(scratch.At("moved\\word")));
    } else {
        EXPECT_EQ(scratch.Read("private\\word"), "held\n");
    }
}

// The limit is inclusive: the text is 15 bytes with its newline, so 15 reads it whole and 14
// refuses it.
TEST(PrivateFolderOnWindows, ReadsOnlyASmallFileOfTheUsers) {
    Scratch scratch;
    scratch.Write("word", "1234 127.0.0.1\n");
    std::filesystem::create_directory(scratch.At("folder"));
    EXPECT_EQ(platform::ReadOwnSmallFile(scratch.File("word"), 15), "1234 127.0.0.1\n");
    const struct {
        std::string path;
        std::size_t most;
    } refused[] = {
        {scratch.File("word"), 14},  // one byte too large
        {scratch.File("missing"), 100},
        {scratch.File("folder"), 100},
        // Devices are no files, whatever their names.
        {"NUL", 100},
        {"\\\\.\\NUL", 100},
        {"CONIN$", 100},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        // A refusal gives an empty string, never the first `most` bytes of a larger file.
        EXPECT_EQ(platform::ReadOwnSmallFile(c.path, c.most), "");
    }
}

// Environment variables belong to the whole process, so LOCALAPPDATA is saved before each test
// here and put back after it, or later tests would see the changed value.
class RuntimeFolder : public testing::Test {
  protected:
    void SetUp() override {
        wchar_t value[32768];
        const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, 32768);
        // On success the length leaves out the terminator; zero means nothing was read, and a
        // length of 32768 or more is the room needed, with `value` not filled.
        if (length > 0 && length < 32768) {
            saved_ = std::wstring(value, length);
        }
    }
    void TearDown() override {
        // A null value removes the variable, so one that was not set before is not left behind as
        // set.
        SetEnvironmentVariableW(L"LOCALAPPDATA", saved_ ? saved_->c_str() : nullptr);
    }
    // Empty when SetUp read no value.
    std::optional<std::wstring> saved_;
};

TEST_F(RuntimeFolder, IsInTheLocalApplicationDataFolder) {
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"D:\\Users\\Zo\u00eb\\AppData\\Local\\");
    // The trailing backslash is not doubled before "quorvel", and the U+00EB of the wide value
    // comes back as the two UTF-8 bytes c3 ab.
    EXPECT_EQ(platform::UserRuntimeFolder("quorvel"),
              "D:\\Users\\Zo\xc3\xab\\AppData\\Local\\quorvel");
    // A folder that is not absolute is not the user's: the system's own
    // answer is taken instead.
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"relative");
    const std::string folder = platform::UserRuntimeFolder("quorvel");
    // The fallback depends on the machine, so only its form is checked: absolute, and without the
    // refused value.
    EXPECT_EQ(folder.find("relative"), std::string::npos) << folder;
    EXPECT_TRUE(std::filesystem::path(Scratch::PathOf(folder)).is_absolute()) << folder;
}

}  // namespace
}  // namespace quorvel::test

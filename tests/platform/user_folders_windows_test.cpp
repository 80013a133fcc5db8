// Where the settings live on Windows: under %APPDATA%, as the user's
// session names it, in UTF-8 as every name of the program's is.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/user_folders.h"

namespace quorvel::test {
namespace {

class SettingsFolder : public testing::Test {
  protected:
    void SetUp() override {
        wchar_t value[32768];
        const DWORD length = GetEnvironmentVariableW(L"APPDATA", value, 32768);
        if (length > 0 && length < 32768) {
            saved_ = std::wstring(value, length);
        }
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"APPDATA", saved_ ? saved_->c_str() : nullptr);
    }
    std::optional<std::wstring> saved_;
};

TEST_F(SettingsFolder, IsQuorvelInTheApplicationDataFolder) {
    const struct {
        const wchar_t* appdata;
        const char* file;
    } cases[] = {
        {L"C:\\Users\\someone\\AppData\\Roaming",
         "C:\\Users\\someone\\AppData\\Roaming\\Quorvel\\settings.ini"},
        {L"D:\\Data\\", "D:\\Data\\Quorvel\\settings.ini"},
        {L"\\\\server\\profiles\\someone", "\\\\server\\profiles\\someone\\Quorvel\\settings.ini"},
        {L"C:\\Users\\Zo\u00eb\\AppData\\Roaming",
         "C:\\Users\\Zo\xc3\xab\\AppData\\Roaming\\Quorvel\\settings.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SetEnvironmentVariableW(L"APPDATA", c.appdata);
        EXPECT_EQ(platform::SettingsFile("settings.ini"), c.file);
    }
}

// A folder the session does not name absolutely is to be ignored, as is a
// missing one: the system's own roaming folder takes their place.
TEST_F(SettingsFolder, FallsBackToTheSystemsFolder) {
    SetEnvironmentVariableW(L"APPDATA", nullptr);
    const std::string known = platform::SettingsFile("settings.ini");
    const std::string end = "\\Quorvel\\settings.ini";
    ASSERT_GT(known.size(), end.size() + 3);
    EXPECT_EQ(known.substr(known.size() - end.size()), end);
    EXPECT_EQ(known.substr(1, 2), ":\\") << known;
    for (const wchar_t* relative : {L"Roaming", L"C:Roaming", L""}) {
        SetEnvironmentVariableW(L"APPDATA", relative);
        EXPECT_EQ(platform::SettingsFile("settings.ini"), known);
    }
}

}  // namespace
}  // namespace quorvel::test

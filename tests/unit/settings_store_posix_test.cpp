// The settings store's cases that need POSIX: a file size limit that cuts a
// write off, and the XDG folders the store lives in on Linux.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <optional>

#include "core/settings_store.h"
#include "support/settings_fixture.h"

namespace quorvel {
namespace {

TEST_F(SettingsStoreTest, AWriteThatFailsHalfwayLeavesTheOldFileWhole) {
    WriteFile("[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:1\nPS2IP=sz:10.0.0.2\n");
    const std::string before = ReadFile();

    // Files may grow to 64 bytes only: the new file is cut off mid-write.
    // Even root cannot write past this limit.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_action {};
    sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SettingsStore store = Opened();
    bool failed = false;
    try {
        store.WriteString("PS2IP", std::string(200, 'x'));
    } catch (const SettingsError&) {
        failed = true;
    }
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);

    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadFile(), before);
    int files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir.File("quorvel"))) {
        ++files;
    }
    EXPECT_EQ(files, 1) << "no half-written file may be left beside the settings";
}

TEST_F(SettingsStoreTest, LivesInTheUsersConfigurationFolder) {
    const std::optional<std::string> saved_xdg =
        getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(getenv("XDG_CONFIG_HOME"))
                                  : std::nullopt;
    const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";

    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(SettingsStore::DefaultFile(), "/somewhere/config/quorvel/settings.ini");
    EXPECT_EQ(SettingsStore().file(), "/somewhere/config/quorvel/settings.ini");
    // A relative folder is to be ignored, as is an empty one.
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(SettingsStore::DefaultFile(), "/home/someone/.config/quorvel/settings.ini");
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(SettingsStore::DefaultFile(), "/home/someone/.config/quorvel/settings.ini");

    setenv("HOME", saved_home.c_str(), 1);
    if (saved_xdg) {
        setenv("XDG_CONFIG_HOME", saved_xdg->c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace quorvel

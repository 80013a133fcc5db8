// A settings store's file in a throw-away folder, and the key the
// preferences open.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/settings_store.h"
#include "temp_dir.h"

namespace quorvel {

constexpr char kKey[] = "\\SOFTWARE\\QUORVEL";

class SettingsStoreTest : public ::testing::Test {
  protected:
    std::string File() const { return dir.File("quorvel/settings.ini"); }

    void WriteFile(const std::string& text) const {
        std::filesystem::create_directories(dir.File("quorvel"));
        dir.Write("quorvel/settings.ini", text);
    }

    std::string ReadFile() const { return dir.Read("quorvel/settings.ini"); }

    // A store as the preferences steps use one: the key opened.
    SettingsStore Opened() const {
        SettingsStore store(File());
        EXPECT_TRUE(store.OpenKey(kKey));
        return store;
    }

    test::TempDir dir;
};

}  // namespace quorvel

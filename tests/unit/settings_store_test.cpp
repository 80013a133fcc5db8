/*
 * Checks the settings store against real files: what it writes, what it accepts when reading, and
 * what it leaves alone when it fails. A store is made on a path, a key is opened or created in it,
 * and values are then read or written under that key. Results are often read back through another
 * store on the same file, so they must have reached the disk. OpenKey reports failure by returning
 * false, while the other calls throw SettingsError.
 */
#include "core/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/settings_fixture.h"

namespace quorvel {
namespace {

TEST_F(SettingsStoreTest, FirstRunCreatesTheKeyAndEachValueKeepsItsKind) {
    SettingsStore store(File());
    // Opening a key while there is no file is a plain false, not an exception, and must not create
    // the file as a side effect.
    EXPECT_FALSE(store.OpenKey(kKey));
    EXPECT_FALSE(std::filesystem::exists(File()));

    store.CreateKey(kKey);
    ASSERT_TRUE(store.OpenKey(kKey));
    store.WriteBool("ResetForElfIrx", true);
    store.WriteBool("ClearLog", false);
    store.WriteString("PS2IP", "192.168.0.10");

    EXPECT_EQ(ReadFile(),
              "; Quorvel settings. Values keep their kind: dword:<hex digits> or sz:<text>.\n"
              "[SOFTWARE\\QUORVEL]\n"
              "ResetForElfIrx=dword:00000001\n"
              "ClearLog=dword:00000000\n"
              "PS2IP=sz:192.168.0.10\n");
    SettingsStore later = Opened();
    EXPECT_TRUE(later.ReadBool("ResetForElfIrx"));
    EXPECT_FALSE(later.ReadBool("ClearLog"));
    EXPECT_EQ(later.ReadString("PS2IP"), "192.168.0.10");
}

TEST_F(SettingsStoreTest, ReadsEachValueOnlyAsItsOwnKind) {
    // nullopt stands for a read that has to throw. Eight hex digits fit a DWORD, nine do not, and
    // neither no digits nor 12g is a number. In a text, \q is no known escape and a backslash at
    // the end is an escape cut short.
    const struct {
        const char* line;  // empty: the value is missing
        std::optional<bool> as_bool;
        std::optional<std::string> as_text;
    } cases[] = {
        {"V=dword:00000001", true, std::nullopt},
        {"V=dword:00000000", false, std::nullopt},
        {"V=dword:5", true, std::nullopt},  // any non-zero DWORD is on
        {"V=dword:FFFFFFFF", true, std::nullopt},
        {"V=sz:1", std::nullopt, "1"},  // a text is no switch, even "1"
        {"V=sz:", std::nullopt, ""},
        {"", std::nullopt, ""},  // missing: no switch, but an empty text
        {"V=dword:123456789", std::nullopt, std::nullopt},
        {"V=dword:", std::nullopt, std::nullopt},
        {"V=dword:12g", std::nullopt, std::nullopt},
        {"V=hex:01,00,00,00", std::nullopt, std::nullopt},
        {"V=192.168.0.10", std::nullopt, std::nullopt},
        {"V=sz:bad\\q", std::nullopt, std::nullopt},
        {"V=sz:ends\\", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        WriteFile(std::string("[SOFTWARE\\QUORVEL]\n") + c.line + "\n");
        SettingsStore store = Opened();
        if (c.as_bool) {
            EXPECT_EQ(store.ReadBool("V"), *c.as_bool);
        } else {
            EXPECT_THROW(store.ReadBool("V"), SettingsError);
        }
        if (c.as_text) {
            EXPECT_EQ(store.ReadString("V"), *c.as_text);
        } else {
            EXPECT_THROW(store.ReadString("V"), SettingsError);
        }
    }
}

TEST_F(SettingsStoreTest, TextsComeBackAsTheyWereWritten) {
    WriteFile("[SOFTWARE\\QUORVEL]\n");
    // These texts collide with the file's own syntax: separators, line breaks, outer blanks, a key
    // header, a comment. The last is a backslash and an n; written without escaping, it would come
    // back as a line break.
    for (const std::string text : {"", "192.168.0.10", "%s.%d.%n.%", "a=b", "x\ny\r\\z", "  a  ",
                                   "[k]", "; not a comment", "d\xc3\xa9j\xc3\xa0", "\\n"}) {
        SCOPED_TRACE(text);
        Opened().WriteString("PS2IP", text);
        EXPECT_EQ(Opened().ReadString("PS2IP"), text);
    }
}

TEST_F(SettingsStoreTest, WritingReplacesTheValueAndItsKind) {
    WriteFile("[SOFTWARE\\QUORVEL]\nResetForElfIrx=sz:yes\nPS2IP=sz:1.2.3.4\n");
    Opened().WriteBool("ResetForElfIrx", true);
    SettingsStore store = Opened();
    EXPECT_TRUE(store.ReadBool("ResetForElfIrx"));
    EXPECT_EQ(store.ReadString("PS2IP"), "1.2.3.4");
    EXPECT_THROW(store.ReadString("ResetForElfIrx"), SettingsError);
}

TEST_F(SettingsStoreTest, WithNoKeyOpenWritesAndSwitchesFail) {
    WriteFile("[SOFTWARE\\QUORVEL]\nPS2IP=sz:1.2.3.4\nClearLog=dword:1\n");
    SettingsStore store(File());
    EXPECT_THROW(store.ReadBool("ClearLog"), SettingsError);
    EXPECT_THROW(store.WriteBool("ClearLog", false), SettingsError);
    EXPECT_THROW(store.WriteString("PS2IP", "5.6.7.8"), SettingsError);
    // Without an open key a text reads as empty while a switch throws, the same split as for a
    // missing value.
    EXPECT_EQ(store.ReadString("PS2IP"), "");

    EXPECT_FALSE(store.OpenKey("\\SOFTWARE\\OTHER"));
    EXPECT_THROW(store.WriteBool("ClearLog", false), SettingsError);
    EXPECT_EQ(Opened().ReadString("PS2IP"), "1.2.3.4");
}

TEST_F(SettingsStoreTest, NamesIgnoreLetterCase) {
    WriteFile("[SOFTWARE\\QUORVEL]\nPS2IP=sz:1.2.3.4\n");
    SettingsStore store(File());
    ASSERT_TRUE(store.OpenKey("\\software\\quorvel"));
    EXPECT_EQ(store.ReadString("ps2ip"), "1.2.3.4");
    store.WriteString("Ps2Ip", "5.6.7.8");
    EXPECT_EQ(Opened().ReadString("PS2IP"), "5.6.7.8");
    store.CreateKey("\\Software\\Quorvel");
    // CreateKey has to find the existing key despite the other spelling, or the file would hold
    // the same key twice.
    EXPECT_EQ(ReadFile().find("[Software"), std::string::npos);
}

TEST_F(SettingsStoreTest, ReadsAHandEditedFile) {
    WriteFile(
        "# written by hand\r\n"
        "orphan=sz:before any key\r\n"
        "[SOFTWARE\\QUORVEL]\r\n"
        "\r\n"
        "  ResetForElfIrx = dword:5\r\n"
        "ClearLog=\tdword:0\r\n"
        "PS2IP=sz:10.0.0.2  \r\n");
    SettingsStore store = Opened();
    EXPECT_TRUE(store.ReadBool("ResetForElfIrx"));
    EXPECT_FALSE(store.ReadBool("ClearLog"));
    // Blanks around the name and before the kind are dropped, but those that end a text belong to
    // it. Only the carriage return goes.
    EXPECT_EQ(store.ReadString("PS2IP"), "10.0.0.2  ");
    EXPECT_EQ(store.ReadString("orphan"), "");
}

TEST_F(SettingsStoreTest, AStoreThatCannotBeMadeFailsWithoutHarm) {
    // The settings folder's name is taken by a file: nothing can be created.
    dir.Write("quorvel", "not a folder");
    SettingsStore store(File());
    EXPECT_FALSE(store.OpenKey(kKey));
    EXPECT_THROW(store.CreateKey(kKey), SettingsError);
    EXPECT_EQ(dir.Read("quorvel"), "not a folder");
}

TEST_F(SettingsStoreTest, AFileThatCannotBeReadIsNeitherOpenedNorReplaced) {
    // A folder at the file's path exists but cannot be read. It must not pass for the missing file
    // of a first run, which CreateKey would simply write anew.
    std::filesystem::create_directories(File());
    SettingsStore store(File());
    EXPECT_FALSE(store.OpenKey(kKey));
    EXPECT_THROW(store.CreateKey(kKey), SettingsError);
    EXPECT_TRUE(std::filesystem::is_directory(File()));
}

TEST_F(SettingsStoreTest, WritingToAKeyThatWasRemovedFails) {
    WriteFile("[SOFTWARE\\QUORVEL]\nClearLog=dword:1\n");
    SettingsStore store = Opened();
    // The key disappears while the store still has it open. The write has to notice this in the
    // file and throw, neither bringing the key back nor touching the other one.
    WriteFile("[SOFTWARE\\ELSE]\n");
    EXPECT_THROW(store.WriteBool("ClearLog", false), SettingsError);
    EXPECT_THROW(store.ReadBool("ClearLog"), SettingsError);
    EXPECT_EQ(ReadFile(), "[SOFTWARE\\ELSE]\n");
}

}  // namespace
}  // namespace quorvel

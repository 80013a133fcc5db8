// Listings as the directory requests define them: a path and "*.*", each
// entry with its kind, size and times; and file times as local calendar time.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/dirsearch.h"
#include "platform/hostfs.h"
#include "scratch.h"

namespace quorvel::test {
namespace {

// Runs directory searches over a small scratch folder and checks which entries come back and what
// each one carries. Every parameterized test runs twice: with a file system confined to the
// scratch folder, where names are relative to it, and with the whole file system, where the same
// names are put behind the scratch folder's path. List drives a search from Start through Next to
// its end and gathers the entries in a map, from which the tests take names, kinds, sizes and
// times. The calendar test at the end stands apart and compares the time conversion with the C
// library's.
class DirSearches : public testing::TestWithParam<bool> {
  protected:
    // The contents are 5 and 3 bytes long, the sizes the listing test expects. A failed ASSERT
    // here keeps the test body from running, so no test goes on with an unconfined fs by mistake.
    void SetUp() override {
        scratch.Write("folder/a.txt", "12345");
        scratch.Write("folder/ab.bin", "123");
        std::filesystem::create_directories(scratch.At("folder/sub"));
        if (GetParam()) {
            std::string error;
            std::optional<platform::HostFs> confined =
                platform::HostFs::Confined(scratch.File(""), &error);
            ASSERT_TRUE(confined) << error;
            fs = std::move(*confined);
        }
    }

    // The name is appended to the folder's own path as it stands, so a trailing separator in it
    // reaches the search unchanged.
    std::string Path(const std::string& name) const {
        return GetParam() ? name : scratch.File("") + name;
    }

    // Every entry the search for `name` gives, by its name; nothing when
    // there is no search.
    std::optional<std::map<std::string, platform::DirEntry>> List(const std::string& name) const {
        platform::DirEntry entry;
        const std::unique_ptr<platform::DirSearch> search =
            platform::DirSearch::Start(fs, Path(name), &entry);
        if (!search) {
            return std::nullopt;
        }
        std::map<std::string, platform::DirEntry> entries;
        // Start has already filled in the first entry, so it is stored before Next is asked for
        // another; a plain while loop would lose it. The count check comes before the assignment
        // because the map would silently swallow a name that came twice.
        do {
            EXPECT_EQ(entries.count(entry.name), 0u) << entry.name << " came twice";
            entries[entry.name] = entry;
        } while (search->Next(&entry));
        return entries;
    }

    // A set has no listing order, so the tests don't depend on the order in which the system gives
    // the entries.
    static std::set<std::string> Names(const std::map<std::string, platform::DirEntry>& entries) {
        std::set<std::string> names;
        for (const auto& [name, entry] : entries) {
            names.insert(name);
        }
        return names;
    }

    Scratch scratch;
    platform::HostFs fs;
};

TEST_P(DirSearches, ATrailingSeparatorListsEveryEntry) {
    const auto entries = List("folder/");
    ASSERT_TRUE(entries);
    EXPECT_EQ(Names(*entries), (std::set<std::string>{".", "..", "a.txt", "ab.bin", "sub"}));
    const struct {
        const char* name;
        bool directory;
        std::uint64_t size;
    } cases[] = {{".", true, 0},
                 {"..", true, 0},
                 {"sub", true, 0},
                 {"a.txt", false, 5},
                 {"ab.bin", false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This has to be an ASSERT: at() throws on a name that is not in the map.
        ASSERT_EQ(entries->count(c.name), 1u);
        EXPECT_EQ(entries->at(c.name).is_directory, c.directory);
        EXPECT_EQ(entries->at(c.name).size, c.size);
    }
}

TEST_P(DirSearches, ANameListsTheEntriesThatBeginWithIt) {
    // The part after the last separator is the beginning to look for: "folder/a" gives a.txt and
    // ab.bin, but neither sub nor the dot entries. "fold" has no separator and so searches the top
    // folder itself. A star is an ordinary character, so "folder/a*" matches nothing. When nothing
    // matches there is no search at all, rather than an empty one.
    const struct {
        const char* path;
        std::optional<std::set<std::string>> names;  // nothing: no search
    } cases[] = {
        {"folder/a", std::set<std::string>{"a.txt", "ab.bin"}},
        {"folder/ab", std::set<std::string>{"ab.bin"}},
        {"folder/a.txt", std::set<std::string>{"a.txt"}},
        {"folder/su", std::set<std::string>{"sub"}},
        {"fold", std::set<std::string>{"folder"}},
        {"folder/zz", std::nullopt},
        {"folder/a*", std::nullopt},
        {"missing/", std::nullopt},
        {"folder/a.txt/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto entries = List(c.path);
        ASSERT_EQ(entries.has_value(), c.names.has_value());
        if (entries) {
            EXPECT_EQ(Names(*entries), *c.names);
        }
    }
}

TEST_P(DirSearches, EntriesCarryTheirFileTimes) {
    using namespace std::chrono;
    // 15 March 2004, 14:30:05 UTC, is 12492 days and 52205 seconds after the start of 1970: 12492
    // * 86400 + 52205 = 1079361005, the number expected below.
    const sys_seconds when =
        sys_days{year(2004) / March / 15} + hours(14) + minutes(30) + seconds(5);
    std::filesystem::last_write_time(scratch.At("folder/a.txt"), file_clock::from_sys(when));
    const auto entries = List("folder/a.txt");
    ASSERT_TRUE(entries);
    const platform::DirEntry& entry = entries->at("a.txt");
    EXPECT_EQ(entry.written, 1079361005);
    // Only the write time was set, so the other two can only be bounded. The extra second leaves
    // room for rounding between the file's clock and this one.
    const auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GT(entry.created, 0);
    EXPECT_LE(entry.created, now + 1);
    EXPECT_GT(entry.accessed, 0);
}

TEST_P(DirSearches, NamesComeInUtf8) {
    // The name mixes characters of two and three UTF-8 bytes, and the search begins with only its
    // first two characters. The full name must come back byte for byte.
    const std::string name = "\u00fcn\u00efcode-\u65e5\u672c.txt";
    scratch.Write("folder/" + name, "wide");
    const auto entries = List("folder/\u00fcn");
    ASSERT_TRUE(entries);
    EXPECT_EQ(Names(*entries), (std::set<std::string>{name}));
    EXPECT_EQ(entries->at(name).size, 4u);
}

INSTANTIATE_TEST_SUITE_P(WholeOrServedFolder, DirSearches, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "ServedFolder" : "WholeFileSystem";
                         });

// The C library's local time, whatever the system, is the reference: on
// Windows it reads the same time zone as the system's own conversion.
TEST(LocalCalendarTime, AgreesWithTheCLibrarysLocalTime) {
    // The second value is the last second of 29 February 2000 in UTC, and the last is noon UTC on
    // 1 July 2024. Winter and summer dates together also cover daylight saving in zones that have
    // it.
    for (const std::time_t t : {std::time_t{0}, std::time_t{951868799}, std::time_t{1079361005},
                                std::time_t{1719835200}}) {
        SCOPED_TRACE(t);
        // localtime returns a pointer to storage that a later call may overwrite, so the result is
        // copied at once.
        const std::tm expected = *std::localtime(&t);
        const platform::CalendarTime got = platform::LocalCalendarTime(t);
        // tm counts years from 1900 and months from 0, while CalendarTime holds the full year and
        // months from 1: a tm_year of 104 with a tm_mon of 2 is 2004 and 3.
        EXPECT_EQ(got.year, expected.tm_year + 1900);
        EXPECT_EQ(got.month, expected.tm_mon + 1);
        EXPECT_EQ(got.day, expected.tm_mday);
        EXPECT_EQ(got.hour, expected.tm_hour);
        EXPECT_EQ(got.minute, expected.tm_min);
        EXPECT_EQ(got.second, expected.tm_sec);
    }
}

}  // namespace
}  // namespace quorvel::test

// Directory listings against a real folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

#include "support/link_fixture.h"
#include "support/requests.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

// Opens listings of a temporary folder through the link's directory requests and checks the
// replies field by field. A test creates its files, sends a dopen, then draws one entry per dread
// until the result is no longer 1. The link holds the current listing between requests, so a dread
// depends on the dopen before it, and a further dopen or a dclose ends what was left. Dread
// decodes the fixed reply offsets into an Entry, and the listing helpers are built on it.
struct Entry {
    std::int32_t result;
    std::uint32_t mode;
    // Kept as raw bytes because the size travels low byte first, unlike the result and mode: 1000
    // is E8 03 00 00.
    Bytes size;
    Bytes created, accessed, written;
    std::string name;
};

class DirRequests : public LinkFixture {
  protected:
    void SetUp() override { GoOnline(); }

    std::int32_t Dopen(const std::string& path) {
        const auto reply = Serve(DopenRequest(path), 10);
        EXPECT_TRUE(reply);
        // No test expects -99, so a missing reply also fails the caller's comparison.
        return reply ? Result(*reply) : -99;
    }
    Entry Dread() {
        const auto reply = Serve(DreadRequest(), 306);
        EXPECT_TRUE(reply);
        if (!reply) {
            return {};
        }
        const Bytes& r = *reply;
        // The length bytes 0x0132 are 306: 50 bytes of fixed fields and a 256-byte name.
        EXPECT_EQ(Bytes(r.begin(), r.begin() + 6), (Bytes{0xBA, 0xBE, 0x01, 0x82, 0x01, 0x32}));
        EXPECT_EQ(GetBe32(r.data() + 14), 0u);
        EXPECT_EQ(GetBe32(r.data() + 46), 0u);
        const auto* name = reinterpret_cast<const char*>(r.data() + 50);
        // The name is measured within its 256 bytes, so one that fills the field is not read past
        // the end of the reply.
        return {Result(r),
                GetBe32(r.data() + 10),
                Bytes(r.begin() + 18, r.begin() + 22),
                Bytes(r.begin() + 22, r.begin() + 30),
                Bytes(r.begin() + 30, r.begin() + 38),
                Bytes(r.begin() + 38, r.begin() + 46),
                std::string(name, strnlen(name, 256))};
    }
    std::map<std::string, Entry> ListAll() {
        std::map<std::string, Entry> entries;
        // The bound ends the test if a listing never finishes. A reply that fails to arrive gives
        // a result of 0 and stops the loop as well.
        for (int i = 0; i < 100; ++i) {
            Entry e = Dread();
            if (e.result != 1) {
                break;
            }
            entries[e.name] = e;
        }
        return entries;
    }
    std::set<std::string> Names() {
        std::set<std::string> names;
        for (const auto& [name, entry] : ListAll()) {
            names.insert(name);
        }
        return names;
    }

    TempDir dir;
};

TEST_F(DirRequests, TrailingSeparatorListsEveryEntry) {
    dir.Write("a.txt", std::string(1000, 'a'));
    mkdir(dir.File("sub").c_str(), 0700);
    const auto reply = Serve(DopenRequest(dir.Path()), 10);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Bytes{0xBA, 0xBE, 0x01, 0x62, 0x00, 0x0A, 0, 0, 0, 0x10}));
    const auto entries = ListAll();
    // The two created entries plus the dot entries.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.count("."), 1u);
    EXPECT_EQ(entries.count(".."), 1u);
    EXPECT_EQ(entries.at("a.txt").mode, 0x17u);
    EXPECT_EQ(entries.at("a.txt").size, (Bytes{0xE8, 0x03, 0x00, 0x00}));
    EXPECT_EQ(entries.at("sub").mode, 0x27u);
    EXPECT_EQ(entries.at("sub").size, (Bytes{0, 0, 0, 0}));
    // Asked twice, since reading past the end must keep answering 0.
    EXPECT_EQ(Dread().result, 0);
    EXPECT_EQ(Dread().result, 0);
}

TEST_F(DirRequests, MissingPathIsAnEmptyListing) {
    // The dopen answers 16 as for a folder that exists; only the first dread shows that there is
    // nothing to list.
    EXPECT_EQ(Dopen(dir.File("nothing/here/")), 16);
    const Entry e = Dread();
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.name, "");
    EXPECT_EQ(e.written, Bytes(8, 0));
}

TEST_F(DirRequests, FilePathListsItsSiblingsThatBeginWithItsName) {
    dir.Write("data.bin", "1");
    dir.Write("data.bin.bak", "2");
    dir.Write("other", "3");
    EXPECT_EQ(Dopen(dir.File("data.bin")), 0);
    // The last path component acts as a prefix, so other is left out, and so are the dot entries.
    EXPECT_EQ(Names(), (std::set<std::string>{"data.bin", "data.bin.bak"}));
}

TEST_F(DirRequests, SecondDopenReplacesTheListingAndDcloseEndsIt) {
    dir.Write("one", "1");
    mkdir(dir.File("d").c_str(), 0700);
    dir.Write("d/two", "2");
    EXPECT_EQ(Dopen(dir.Path()), 16);
    // Leaves the first listing partly read, so the next dopen has to drop the remainder.
    EXPECT_EQ(Dread().result, 1);
    EXPECT_EQ(Dopen(dir.File("d/")), 16);
    EXPECT_EQ(Names(), (std::set<std::string>{".", "..", "two"}));
    EXPECT_EQ(Dopen(dir.Path()), 16);
    EXPECT_EQ(Serve(DcloseRequest(), 10), (Bytes{0xBA, 0xBE, 0x01, 0x72, 0x00, 0x0A, 0, 0, 0, 1}));
    EXPECT_EQ(Dread().result, 0);
}

// The size field has 32 bits: a file of 4 GiB or more says the largest size
// it can, rather than its size modulo 4 GiB.
TEST_F(DirRequests, SizesAbove4GiBReportTheLargestTheFieldHolds) {
    const struct {
        const char* name;
        long long size;
        // The edge case fits exactly. 5 GiB modulo 4 GiB would be 1 GiB, sent as 00 00 00 40.
        Bytes field;
    } cases[] = {{"small", 1000, {0xE8, 0x03, 0x00, 0x00}},
                 {"edge", 0xFFFFFFFFLL, {0xFF, 0xFF, 0xFF, 0xFF}},
                 {"huge", 5LL << 30, {0xFF, 0xFF, 0xFF, 0xFF}}};
    for (const auto& c : cases) {
        ASSERT_EQ(truncate(dir.Write(c.name, "").c_str(), c.size), 0);  // sparse
    }
    EXPECT_EQ(Dopen(dir.Path()), 16);
    const auto entries = ListAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(entries.count(c.name), 1u);
        EXPECT_EQ(entries.at(c.name).size, c.field);
    }
}

TEST_F(DirRequests, DcloseWithoutAListingAnswersOne) {
    EXPECT_EQ(Serve(DcloseRequest(), 10), (Bytes{0xBA, 0xBE, 0x01, 0x72, 0x00, 0x0A, 0, 0, 0, 1}));
}

// Month plus one and the year's low byte, in local time.
TEST_F(DirRequests, TimeRecordOfAKnownInstant) {
    const std::string path = dir.Write("dated.bin", "x");
    const char* old_tz = getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old_tz ? old_tz : "";
    // The record is in local time, so the zone is fixed to UTC to match the instant timegm
    // computes below.
    setenv("TZ", "UTC0", 1);
    tzset();
    tm when{};
    when.tm_year = 2004 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 15;
    when.tm_hour = 14;
    when.tm_min = 30;
    when.tm_sec = 5;
    const time_t t = timegm(&when);
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(Dopen(path), 0);
    const Entry e = Dread();
    // After a zero byte come second 5, minute 30 (1E), hour 14 (0E) and day 15 (0F). March is
    // month 3, plus one gives 04, and 2004 is 0x07D4, so its low byte is D4.
    EXPECT_EQ(e.written, (Bytes{0x00, 0x05, 0x1E, 0x0E, 0x0F, 0x04, 0xD4, 0x00}));
    EXPECT_EQ(e.accessed, e.written);
    // The zone belongs to the whole process, so it is put back for the tests that follow, or
    // removed if it was not set.
    if (old_tz) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
}  // namespace quorvel::test

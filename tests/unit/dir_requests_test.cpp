// Directory listings against a real folder.
#include <filesystem>
#include <set>

#include "support/dir_fixture.h"

namespace quorvel::test {
namespace {

TEST_F(DirRequests, TrailingSeparatorListsEveryEntry) {
    dir.Write("a.txt", std::string(1000, 'a'));
    std::filesystem::create_directory(dir.File("sub"));
    const auto reply = Serve(DopenRequest(dir.Path()), 10);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Bytes{0xBA, 0xBE, 0x01, 0x62, 0x00, 0x0A, 0, 0, 0, 0x10}));
    const auto entries = ListAll();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.count("."), 1u);
    EXPECT_EQ(entries.count(".."), 1u);
    EXPECT_EQ(entries.at("a.txt").mode, 0x17u);
    EXPECT_EQ(entries.at("a.txt").size, (Bytes{0xE8, 0x03, 0x00, 0x00}));
    EXPECT_EQ(entries.at("sub").mode, 0x27u);
    EXPECT_EQ(entries.at("sub").size, (Bytes{0, 0, 0, 0}));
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
    std::filesystem::create_directory(dir.File("d"));
    dir.Write("d/two", "2");
    EXPECT_EQ(Dopen(dir.Path()), 16);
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
        Bytes field;
    } cases[] = {{"small", 1000, {0xE8, 0x03, 0x00, 0x00}},
                 {"edge", 0xFFFFFFFFLL, {0xFF, 0xFF, 0xFF, 0xFF}},
                 {"huge", 5LL << 30, {0xFF, 0xFF, 0xFF, 0xFF}}};
    for (const auto& c : cases) {
        // Sparse on POSIX.
        std::filesystem::resize_file(dir.Write(c.name, ""), static_cast<std::uintmax_t>(c.size));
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

}  // namespace
}  // namespace quorvel::test

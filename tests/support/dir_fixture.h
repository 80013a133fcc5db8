// The link online with a raw target peer and a throw-away folder, and the
// target's directory requests as one-line calls.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "link_fixture.h"
#include "requests.h"
#include "temp_dir.h"

namespace quorvel::test {

struct Entry {
    std::int32_t result;
    std::uint32_t mode;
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
        return reply ? Result(*reply) : -99;
    }
    Entry Dread() {
        const auto reply = Serve(DreadRequest(), 306);
        EXPECT_TRUE(reply);
        if (!reply) {
            return {};
        }
        const Bytes& r = *reply;
        EXPECT_EQ(Bytes(r.begin(), r.begin() + 6), (Bytes{0xBA, 0xBE, 0x01, 0x82, 0x01, 0x32}));
        EXPECT_EQ(GetBe32(r.data() + 14), 0u);
        EXPECT_EQ(GetBe32(r.data() + 46), 0u);
        const auto* name = reinterpret_cast<const char*>(r.data() + 50);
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

}  // namespace quorvel::test

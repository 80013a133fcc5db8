// The link online with a raw target peer, and the target's file requests as
// one-line calls: each sends a request, serves it and reads the reply.
#pragma once

#include <utility>

#include "link_fixture.h"
#include "requests.h"
#include "temp_dir.h"

namespace quorvel::test {

class FileRequests : public LinkFixture {
  protected:
    void SetUp() override { GoOnline(); }
    // The files a case leaves open are closed before its folder is removed:
    // Windows removes no folder while a file in it is open.
    void TearDown() override { link.Files().CloseAll(); }

    std::int32_t Open(const std::string& path, std::uint32_t flags) {
        const auto reply = Serve(OpenRequest(path, flags), 10);
        return reply ? Result(*reply) : -99;
    }
    std::int32_t Simple(const Bytes& request) {
        const auto reply = Serve(request, 10);
        return reply ? Result(*reply) : -99;
    }
    // The read reply's result and the data behind it.
    std::pair<std::int32_t, Bytes> Read(std::int32_t fd, std::uint32_t count) {
        const auto reply = Serve(ReadRequest(fd, count), 14);
        if (!reply) {
            return {-99, {}};
        }
        EXPECT_EQ(Bytes(reply->begin(), reply->begin() + 6),
                  (Bytes{0xBA, 0xBE, 0x01, 0x32, 0x00, 0x0E}));
        EXPECT_EQ(GetBe32(reply->data() + 6), GetBe32(reply->data() + 10));
        const std::int32_t n = Result(*reply);
        if (n <= 0) {
            return {n, {}};
        }
        return {n, ServeAndReceive(static_cast<std::size_t>(n)).value_or(Bytes{})};
    }

    TempDir dir;
};

}  // namespace quorvel::test

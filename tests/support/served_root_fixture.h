// The link online with a raw target peer, serving the folder "root" of a
// throw-away folder that holds a file beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "file_fixture.h"
#include "platform/hostfs.h"

namespace quorvel::test {

class ServedRoot : public FileRequests {
  protected:
    void SetUp() override {
        FileRequests::SetUp();
        std::filesystem::create_directories(dir.File("root/games"));
        dir.Write("root/games/demo.elf", "inside");
        dir.Write("secret.txt", "outside");
        std::string error;
        std::optional<platform::HostFs> confined =
            platform::HostFs::Confined(dir.File("root"), &error);
        ASSERT_TRUE(confined) << error;
        link.SetHostFs(std::move(*confined));
    }

    // Windows removes no folder while a handle is open on it, and the
    // service holds one on its root.
    void TearDown() override {
        FileRequests::TearDown();
        link.SetHostFs(platform::HostFs());
    }

    // The whole content of a file the target opens for reading, or nothing.
    std::optional<std::string> ReadThrough(const std::string& path) {
        const std::int32_t fd = Open(path, 0x0001);
        if (fd < 0) {
            return std::nullopt;
        }
        const Bytes data = Read(fd, 4096).second;
        Simple(CloseRequest(fd));
        return std::string(data.begin(), data.end());
    }

    // The names a listing of `path` gives.
    std::set<std::string> Listed(const std::string& path) {
        EXPECT_EQ(Result(*Serve(DopenRequest(path), 10)), 16);
        std::set<std::string> names;
        for (int i = 0; i < 20; ++i) {
            const auto entry = Serve(DreadRequest(), 306);
            if (!entry || Result(*entry) != 1) {
                break;
            }
            names.insert(reinterpret_cast<const char*>(entry->data() + 50));
        }
        return names;
    }
};

}  // namespace quorvel::test

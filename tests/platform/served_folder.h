// A served folder with a file inside and files beside it, and the ways the
// target may try to reach it: reading, writing, creating, listing.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/dirsearch.h"
#include "platform/hostfile.h"
#include "platform/hostfs.h"
#include "scratch.h"

namespace quorvel::test {

class ServedFolder : public testing::Test {
  protected:
    void SetUp() override {
        scratch.Write("root/games/demo.elf", "inside");
        scratch.Write("secret.txt", "outside");
        scratch.Write("outdir/other.txt", "other");
        std::string error;
        std::optional<platform::HostFs> confined =
            platform::HostFs::Confined(scratch.File("root"), &error);
        ASSERT_TRUE(confined) << error;
        fs = std::move(*confined);
    }

    // The content of the file the target reads at `path`; nothing when the
    // open fails.
    std::optional<std::string> ReadThrough(const std::string& path) const {
        const int fd = fs.Open(path, platform::kOpenReadOnly);
        if (fd < 0) {
            return std::nullopt;
        }
        std::string content;
        char chunk[64];
        long got = 0;
        while ((got = platform::ReadFile(fd, chunk, sizeof chunk)) > 0) {
            content.append(chunk, static_cast<std::size_t>(got));
        }
        platform::CloseFile(fd);
        return content;
    }

    // Opened as a dump, a register dump and a target's own write do, and
    // written when it opens: whether any of them opened.
    bool WriteThrough(const std::string& path) const {
        const int write = platform::OpenWriteOnly();
        const int create = platform::OpenCreate();
        bool opened = false;
        for (const int flags :
             {write | create | platform::OpenExclusive(), write | create | platform::OpenTruncate(),
              write | create | platform::OpenAppend(), write}) {
            const int fd = fs.Open(path, flags);
            if (fd >= 0) {
                opened = true;
                platform::WriteAll(fd, "written", 7);
                platform::CloseFile(fd);
            }
        }
        return opened;
    }

    // The names a listing of `path` gives; none when there is no listing.
    std::set<std::string> Listed(const std::string& path) const {
        std::set<std::string> names;
        platform::DirEntry entry;
        const std::unique_ptr<platform::DirSearch> search =
            platform::DirSearch::Start(fs, path, &entry);
        if (search) {
            do {
                names.insert(entry.name);
            } while (search->Next(&entry));
        }
        return names;
    }

    // Everything beside the served folder.
    std::map<std::string, std::string> Outside() const {
        std::map<std::string, std::string> tree = scratch.Tree();
        std::erase_if(tree, [](const auto& entry) {
            return entry.first == "root" || entry.first.rfind("root/", 0) == 0;
        });
        return tree;
    }

    Scratch scratch;
    platform::HostFs fs;
};

}  // namespace quorvel::test

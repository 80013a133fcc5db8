// The watch behind run --watch where the system names the entry that
// changed: another file of the folder is no change. Windows tells only that
// something in the folder changed, so there every change may be the file's.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "file_watch_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Change = cli::FileWatch::Change;

TEST_F(CliFileWatch, OtherNamesOfTheFolderAreNoChange) {
    const std::string other = dir.File("other.elf");
    const std::string temporary = dir.File("demo.elf.tmp");
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"another file of the folder written", [&] { WriteFile(other, "x"); }},
        {"another file renamed over another",
         [&] {
             WriteFile(temporary, "x");
             std::filesystem::rename(temporary, other);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(Collect(*watch, 400ms), std::vector<Change>{});
    }
}

}  // namespace
}  // namespace quorvel::test

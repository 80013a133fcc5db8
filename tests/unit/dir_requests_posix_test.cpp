// The time record of a listing in a time zone the test sets through TZ,
// which POSIX's local time follows and Windows' does not.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "support/dir_fixture.h"
#include "support/environment.h"

namespace quorvel::test {
namespace {

// Month plus one and the year's low byte, in local time.
TEST_F(DirRequests, TimeRecordOfAKnownInstant) {
    const std::string path = dir.Write("dated.bin", "x");
    const ScopedTimeZone utc("UTC0");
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
    EXPECT_EQ(e.written, (Bytes{0x00, 0x05, 0x1E, 0x0E, 0x0F, 0x04, 0xD4, 0x00}));
    EXPECT_EQ(e.accessed, e.written);
}

}  // namespace
}  // namespace quorvel::test

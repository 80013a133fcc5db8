// A served root where only POSIX shows the case: links inside it that lead
// out, the umask of what it creates, the magic links of /proc. Served or
// not, nothing is reached through them, with openat2 or where it is missing
// or refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/hostfs_posix.h"
#include "support/served_root_fixture.h"

namespace quorvel::test {
namespace {

// ".." above the root is the root itself, as it is above "/"; Windows
// refuses such a path instead.
TEST_F(ServedRoot, AboveTheRootIsTheRoot) {
    EXPECT_EQ(ReadThrough("/../../games/demo.elf"), "inside");
    // secret.txt lies beside the root folder, so its name here would mean that the path had
    // climbed out. Neither file opened below exists yet: both opens have to create theirs.
    EXPECT_EQ(Listed("/../../"), (std::set<std::string>{".", "..", "games"}));
    for (const char* path : {"/../../secret.txt", "../new.txt"}) {
        SCOPED_TRACE(path);
        const std::int32_t fd = Open(path, 0x0602);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Simple(WriteRequest(fd, {'w'})), 1);
        EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    }
    EXPECT_EQ(dir.Read("secret.txt"), "outside");
    EXPECT_EQ(dir.Read("root/secret.txt"), "w");
    EXPECT_EQ(dir.Read("root/new.txt"), "w");
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.txt")));
}

TEST_F(ServedRoot, LinksLeadNowhereOutsideTheRoot) {
    ASSERT_EQ(symlink(dir.File("secret.txt").c_str(), dir.File("root/absolute").c_str()), 0);
    ASSERT_EQ(symlink("../secret.txt", dir.File("root/relative").c_str()), 0);
    // From root/games the first ".." reaches the root and the other three stay there. So /games/up
    // is the root itself, and /games/up/games/demo.elf gives "inside", while /games/up followed by
    // the outer file's full path finds nothing.
    ASSERT_EQ(symlink("../../../..", dir.File("root/games/up").c_str()), 0);
    const std::string outside = dir.File("secret.txt");
    const struct {
        std::string path;
        std::optional<std::string> content;
    } cases[] = {
        {"/games/up/games/demo.elf", "inside"},
        {"/absolute", std::nullopt},
        {"/relative", std::nullopt},
        {"/games/up" + outside, std::nullopt},
        {"/proc/self/mem", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ReadThrough(c.path), c.content);
    }
}

TEST_F(ServedRoot, CreatedFilesFollowTheUmaskAndNoDanglingLink) {
    // The umask belongs to the whole process, so it is put back right after the open, before an
    // assertion can leave the test.
    const mode_t saved_umask = umask(027);
    const std::int32_t fd = Open("../new.txt", 0x0602);
    umask(saved_umask);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    struct stat made {};
    ASSERT_EQ(stat(dir.File("root/new.txt").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0640u);  // 0666 less the umask

    // No file is created through a dangling link, least of all outside.
    ASSERT_EQ(symlink(dir.File("made.txt").c_str(), dir.File("root/dangling").c_str()), 0);
    // A plain creating open on POSIX follows a dangling link and makes the file it names. Here the
    // open has to fail, and the link's literal target must stay absent.
    EXPECT_LT(Open("/dangling", 0x0602), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("made.txt")));
}

// Every openat2 of the file service fails as the errno given says, for as
// long as it lives; 0 leaves openat2 to the kernel.
class Openat2Answer {
  public:
    explicit Openat2Answer(int refusal) { platform::FailOpenat2ForTesting(refusal); }
    ~Openat2Answer() { platform::FailOpenat2ForTesting(0); }
    // A copy's destructor would hand openat2 back to the kernel while the first object is still
    // meant to hold the refusal.
    Openat2Answer(const Openat2Answer&) = delete;
    Openat2Answer& operator=(const Openat2Answer&) = delete;
};

// With openat2, without it (an old kernel) and refused by a seccomp policy.
constexpr int kOpenat2Answers[] = {0, ENOSYS, EPERM};

// Runs one table of paths under each openat2 answer and expects the same outcomes every time.
// Except for /proc/self/status, the refused paths lead to a file or folder that is served under
// its plain name: what is refused is the way there.
TEST(UnconfinedService, NeverServesWhatMagicLinksLeadTo) {
    TempDir dir;
    dir.Write("plain.txt", "plain");
    std::filesystem::create_directories(dir.File("folder"));
    ASSERT_EQ(symlink("plain.txt", dir.File("link.txt").c_str()), 0);
    // Kept open until the end, because /proc/self/fd has an entry for this number only while the
    // descriptor is open. Without it the first three cases would be missing paths instead of magic
    // links.
    const int held = open(dir.File("plain.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::string held_fd = "/proc/self/fd/" + std::to_string(held);
    ASSERT_EQ(symlink(held_fd.c_str(), dir.File("to-magic").c_str()), 0);
    // The relative cases and /proc/self/cwd depend on the working folder. It is process-wide, so
    // it is put back before dir goes out of scope.
    const std::filesystem::path saved_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());

    enum Outcome { kFile, kFolder, kRefused, kMissing };
    const struct {
        std::string path;
        Outcome outcome;
    } cases[] = {
        {held_fd, kRefused},
        {"/dev/fd/" + std::to_string(held), kRefused},
        {dir.File("to-magic"), kRefused},
        {"/proc/self/cwd/plain.txt", kRefused},
        {"/proc/self/root" + dir.File("plain.txt"), kRefused},
        {"/proc/self/root" + dir.File("folder"), kRefused},
        {"/proc/self/status", kRefused},
        {"/proc/" + std::to_string(getpid()) + "/cwd/plain.txt", kRefused},
        {dir.File("plain.txt"), kFile},
        {dir.File("link.txt"), kFile},
        {dir.File("folder/../link.txt"), kFile},
        {"plain.txt", kFile},
        {"./folder/../link.txt", kFile},
        {dir.File("folder"), kFolder},
        {dir.File("folder/"), kFolder},
        {"folder", kFolder},
        {"/", kFolder},
        {dir.File("missing.txt"), kMissing},
        {dir.File("plain.txt/"), kMissing},
    };
    for (const int refusal : kOpenat2Answers) {
        const Openat2Answer answer(refusal);
        const platform::HostFs fs;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path + " with openat2 answering " + std::to_string(refusal));
            errno = 0;
            const int fd = fs.Open(c.path, 0);
            const int error = errno;
            struct stat info {};
            if (fd >= 0) {
                EXPECT_EQ(fstat(fd, &info), 0);
            }
            char text[16] = {};
            // Only a regular file is read, since read on a folder fails with EISDIR. A failed read
            // gives -1, which the check below turns into an empty text instead of a huge length.
            const ssize_t got = fd >= 0 && S_ISREG(info.st_mode) ? read(fd, text, sizeof text) : 0;
            if (fd >= 0) {
                close(fd);
            }
            switch (c.outcome) {
                case kFile:
                    EXPECT_EQ(std::string(text, got > 0 ? static_cast<std::size_t>(got) : 0),
                              "plain");
                    break;
                case kFolder:
                    EXPECT_GE(fd, 0) << std::strerror(error);
                    EXPECT_TRUE(S_ISDIR(info.st_mode));
                    break;
                case kRefused:
                    EXPECT_EQ(fd, -1);
                    // ENOENT would not do here: it would mean that the path was not found, not
                    // that it was turned down.
                    EXPECT_TRUE(error == ELOOP || error == EACCES) << std::strerror(error);
                    break;
                case kMissing:
                    EXPECT_EQ(fd, -1);
                    EXPECT_TRUE(error == ENOENT || error == ENOTDIR) << std::strerror(error);
                    break;
            }
        }
    }
    std::filesystem::current_path(saved_cwd);
    close(held);
}

// The target's own requests on a service without a root, whatever openat2
// answers: a folder listed with its links followed, a file created, the
// overwrite question answered, none of /proc's links taken.
class UnconfinedRequests : public FileRequests {
  protected:
    // The names a listing of `path` gives, each with the size it reports.
    std::map<std::string, std::uint32_t> List(const std::string& path) {
        std::map<std::string, std::uint32_t> names;
        EXPECT_EQ(Result(*Serve(DopenRequest(path), 10)), 16);
        // Stops at the first reply that is not an entry. The limit of 20 keeps a listing that
        // never ends from hanging the test.
        for (int i = 0; i < 20; ++i) {
            const auto entry = Serve(DreadRequest(), 306);
            if (!entry || Result(*entry) != 1) {
                break;
            }
            // The size is four bytes at offset 18, lowest first: 06 00 00 00 is 6. The last byte
            // is widened before its shift, because 0x80 or more moved up 24 bits would not fit a
            // signed int. The name starts at offset 50 and ends at its zero byte.
            const std::uint8_t* size = entry->data() + 18;
            names[reinterpret_cast<const char*>(entry->data() + 50)] =
                size[0] | size[1] << 8 | size[2] << 16 | std::uint32_t{size[3]} << 24;
        }
        Simple(DcloseRequest());
        return names;
    }
};

TEST_F(UnconfinedRequests, WorkWithOrWithoutOpenat2) {
    std::filesystem::create_directories(dir.File("folder"));
    dir.Write("folder/inner.txt", "inner");
    dir.Write("plain.txt", "plain!");
    ASSERT_EQ(symlink("../plain.txt", dir.File("folder/up-link").c_str()), 0);
    for (const int refusal : kOpenat2Answers) {
        SCOPED_TRACE("openat2 answering " + std::to_string(refusal));
        const Openat2Answer answer(refusal);
        // up-link has to report 6, the length of "plain!" in the file it leads to. The link itself
        // would measure 12, the length of "../plain.txt".
        EXPECT_EQ(List(dir.File("folder/")),
                  (std::map<std::string, std::uint32_t>{
                      {".", 0}, {"..", 0}, {"inner.txt", 5}, {"up-link", 6}}));
        EXPECT_TRUE(link.PathExists(dir.File("folder/up-link")));
        EXPECT_FALSE(link.PathExists(dir.File("folder/missing")));

        // Each round needs a name of its own: with a file left by the round before, the open would
        // no longer have to create anything.
        const std::string made = "made-" + std::to_string(refusal) + ".txt";
        const std::int32_t fd = Open(dir.File("folder/../" + made), 0x0602);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Simple(WriteRequest(fd, {'w'})), 1);
        EXPECT_EQ(Simple(CloseRequest(fd)), 0);
        EXPECT_EQ(dir.Read(made), "w");

        // plain.txt exists and was just reached through up-link, so this failure comes from the
        // way through /proc/self/root.
        EXPECT_LT(Open("/proc/self/root" + dir.File("plain.txt"), 0x0001), 0);
    }
}

// Unlike the service without a root, the confined one has no other way to resolve paths: when
// openat2 is missing or refused, Confined gives no service and a message that names the cause.
TEST(ConfinedService, NeverFallsBackAndSaysWhy) {
    TempDir dir;
    const struct {
        int refusal;
        std::string reason;
    } cases[] = {
        {0, ""},
        {ENOSYS, "Linux 5.6"},
        {EPERM, "seccomp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        const Openat2Answer answer(c.refusal);
        std::string error;
        const std::optional<platform::HostFs> fs = platform::HostFs::Confined(dir.Path(), &error);
        EXPECT_EQ(fs.has_value(), c.reason.empty()) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace quorvel::test

// The owner's folder and the word it leaves there, against what another
// user, or a link put in the right place, could make of them: real folders,
// links and files in throw-away folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/owner_client.h"
#include "core/owner_folder.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

// Runs the owner-folder code against real directories, symbolic links and changes of ownership.
// The runtime-folder test sets XDG_RUNTIME_DIR and compares the path OwnerFolder picks. The
// fixture for the other cases opens a handle on a folder first, then plants or moves things around
// it before the word is written, read back or removed. The swap test exchanges two names from a
// signal handler while the handle is being opened. The environment, the SIGALRM handler and the
// swapper's static state belong to the whole process, so these tests cannot share a process with
// one another at the same time.
constexpr uid_t kNobody = 65534;

// Gives `path` to the user nobody; false without the right to.
bool GiveToNobody(const std::string& path) {
    return chown(path.c_str(), kNobody, kNobody) == 0;
}

bool IsLink(const std::string& path) {
    struct stat info {};
    // lstat looks at the link itself, so a link whose target is gone still counts. A missing path
    // gives false.
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::string Word(const std::string& target) {
    return std::to_string(getpid()) + ' ' + target + '\n';
}

class RuntimeFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
            // Copied, because a later setenv may invalidate the pointer from getenv. An unset
            // variable leaves saved_ empty, which TearDown restores by unsetting it again.
            saved_ = runtime;
        }
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }

    TempDir dir;

  private:
    std::optional<std::string> saved_;
};

TEST_F(RuntimeFolderTest, OnlyARuntimeFolderNoOneElseMayWriteToIsUsed) {
    struct Case {
        const char* what;
        mode_t mode;
        bool nobodys;
        const char* link;  // the runtime folder named through a link so named
        bool used;
    };
    // What decides is whether group or others hold the write bit: 0755 passes, while 0703 fails
    // although others cannot list the folder. The sticky bit in 01777 does not make up for it.
    const Case cases[] = {
        {"the user's, closed to others", 0700, false, nullptr, true},
        {"the user's, others may look in", 0755, false, nullptr, true},
        {"open to all", 0777, false, nullptr, false},
        {"open to all, each removing only their own", 01777, false, nullptr, false},
        {"open to the group", 0770, false, nullptr, false},
        {"others may put files in", 0703, false, nullptr, false},
        {"another user's", 0700, true, nullptr, false},
        {"a link to the user's own", 0700, false, "link", false},
        {"a link to the user's own, with a slash", 0700, false, "link/", false},
    };
    const std::string fallback = "/tmp/quorvel-" + std::to_string(geteuid());
    std::vector<std::string> not_run;
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string real = dir.File("run" + std::to_string(made++));
        ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
        // mkdir's mode is cut by the umask, so the exact bits are set afterwards. With umask 022,
        // asking mkdir for 0777 would give 0755, a mode that is expected to be used.
        ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
        if (c.nobodys && !GiveToNobody(real)) {
            // Without the right to change owners just this case is dropped. The rest still run,
            // and the skip is reported after the loop.
            not_run.emplace_back(c.what);
            continue;
        }
        std::string runtime = real;
        if (c.link != nullptr) {
            ASSERT_EQ(symlink(real.c_str(), (real + "-link").c_str()), 0);
            // The ninth case names "run8-link/". The trailing slash makes even lstat follow the
            // link to the directory, so a plain link check on the name as given would miss it.
            runtime = real + "-" + c.link;
        }
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        EXPECT_EQ(OwnerFolder(), c.used ? runtime + "/quorvel" : fallback);
    }
    if (!not_run.empty()) {
        GTEST_SKIP() << "giving a folder to another user takes root: not run \"" << not_run[0]
                     << "\"";
    }
}

class OwnerFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No test here makes the folder itself, so Open has to create it for the later steps to
        // work.
        ASSERT_TRUE(handle.Open(folder, &error)) << error;
        dir.Write("precious", "precious\n");
    }

    // Declared before folder, whose initialiser calls it, and before handle, which is therefore
    // destroyed first.
    TempDir dir;
    const std::string folder = dir.File("q");
    OwnerFolderHandle handle;
    std::string error;
};

TEST_F(OwnerFolderTest, ALinkWhereTheWordIsWrittenIsReplacedNotFollowed) {
    // The word's own name, the name this process writes it under first, and
    // the one name shared by every owner that wrote it by path before.
    const std::string names[] = {"owner.info", "owner.info." + std::to_string(getpid()) + ".new",
                                 "owner.info.new"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string planted = folder + "/" + name;
        ASSERT_EQ(symlink(dir.File("precious").c_str(), planted.c_str()), 0);
        EXPECT_TRUE(handle.LeaveWord("10.0.0.2", &error)) << error;
        // Had the write followed the planted link, this file would now hold the word instead.
        EXPECT_EQ(dir.Read("precious"), "precious\n");
        EXPECT_FALSE(IsLink(folder + "/owner.info"));
        EXPECT_EQ(dir.Read("q/owner.info"), Word("10.0.0.2"));
        // The first two names are ones the write goes through, so a link there must be gone. The
        // third is not used by it, and a link there may stay.
        if (name != "owner.info.new") {
            EXPECT_FALSE(IsLink(planted)) << "the link was never in the way";
        }
        // Clears whatever is left at the name. In the first round that is the new word itself,
        // which makes way for the next round.
        unlink(planted.c_str());
    }
}

TEST_F(OwnerFolderTest, AFolderSwappedAfterItWasOpenedIsNotWrittenThrough) {
    const std::string held = dir.File("q-held");
    const std::string elsewhere = dir.File("elsewhere");
    // The handle was opened in SetUp, so it should stay with the directory now called q-held,
    // while the path it was opened by leads to elsewhere.
    ASSERT_EQ(rename(folder.c_str(), held.c_str()), 0);
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
    dir.Write("elsewhere/owner", "keep\n");
    dir.Write("elsewhere/owner.info", "keep\n");
    // Gives RemoveAll an owner file to remove. The same names under elsewhere show whether it went
    // by path instead.
    dir.Write("q-held/owner", "");

    EXPECT_TRUE(handle.LeaveWord("10.0.0.3", &error)) << error;
    EXPECT_EQ(dir.Read("q-held/owner.info"), Word("10.0.0.3"));
    EXPECT_EQ(dir.Read("elsewhere/owner.info"), "keep\n");

    handle.RemoveAll();
    EXPECT_FALSE(Exists(held + "/owner.info"));
    EXPECT_FALSE(Exists(held + "/owner"));
    EXPECT_EQ(dir.Read("elsewhere/owner"), "keep\n");
    EXPECT_EQ(dir.Read("elsewhere/owner.info"), "keep\n");
}

// Swaps two names, each change whole, whenever a timer's signal comes. The
// signal is taken as the thread comes back from a call to the system, so
// the swap falls between one look at a path and the next as often as
// anywhere, whether or not another processor is free.
class SwapOnAlarm {
  public:
    SwapOnAlarm(const std::string& a, const std::string& b) {
        // The names and the counter must be ready before the timer is armed below, since the first
        // signal may come 50 microseconds later. SA_RESTART lets many interrupted system calls
        // resume instead of failing with EINTR.
        std::snprintf(first_, sizeof first_, "%s", a.c_str());
        std::snprintf(second_, sizeof second_, "%s", b.c_str());
        swaps_ = 0;
        struct sigaction on_alarm {};
        on_alarm.sa_handler = Swap;
        on_alarm.sa_flags = SA_RESTART;
        sigaction(SIGALRM, &on_alarm, &before_);
        const itimerval every{{0, 50}, {0, 50}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~SwapOnAlarm() {
        const itimerval off{};
        // The timer stops before the old handler returns. A signal arriving after that would
        // otherwise meet the old action, which by default ends the process.
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &before_, nullptr);
    }
    SwapOnAlarm(const SwapOnAlarm&) = delete;
    SwapOnAlarm& operator=(const SwapOnAlarm&) = delete;

    static int swaps() { return swaps_; }

  private:
    static void Swap(int) {
        // The handler can interrupt code that is about to read errno, so its value is put back.
        const int saved = errno;
        // The exchange is atomic, so neither name is ever missing. A failed one is not counted.
        if (renameat2(AT_FDCWD, first_, AT_FDCWD, second_, RENAME_EXCHANGE) == 0) {
            ++swaps_;
        }
        errno = saved;
    }

    // Static because a signal handler receives no object, which allows one swapper at a time.
    // Fixed arrays spare the handler any allocation.
    static inline char first_[PATH_MAX];
    static inline char second_[PATH_MAX];
    static inline std::atomic<int> swaps_{0};
    struct sigaction before_ {};
};

TEST(OwnerFolderSwap, AFolderSwappedWhileItIsCheckedIsNotHeld) {
    struct Case {
        const char* what;
        bool link;  // else the decoy itself takes the folder's place
    };
    // Far more swaps than it takes, one time in a few, to fall between the
    // check and the open.
    constexpr int kSwaps = 500;
    for (const Case& c : {Case{"a link to another folder of the user's", true},
                          Case{"a folder all may write to", false}}) {
        SCOPED_TRACE(c.what);
        TempDir place;
        const std::string folder = place.File("q");
        const std::string other = place.File("swap");
        const std::string decoy = place.File("decoy");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(decoy.c_str(), 0700), 0);
        if (c.link) {
            ASSERT_EQ(symlink(decoy.c_str(), other.c_str()), 0);
        } else {
            ASSERT_EQ(chmod(decoy.c_str(), 0777), 0);
            ASSERT_EQ(rename(decoy.c_str(), other.c_str()), 0);
        }
        struct stat decoy_info {};
        // stat follows the link, so in both cases this records the decoy directory's own inode.
        ASSERT_EQ(stat(other.c_str(), &decoy_info), 0);

        int held = 0;
        int swaps = 0;
        {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            SwapOnAlarm swapper(folder, other);
            while (SwapOnAlarm::swaps() < kSwaps && std::chrono::steady_clock::now() < give_up) {
                OwnerFolderHandle handle;
                std::string error;
                // A refusal is expected whenever the decoy stands at the name, so it is not a
                // failure. Each success writes a word, which would show up in the decoy if the
                // wrong directory were held.
                if (handle.Open(folder, &error)) {
                    ++held;
                    handle.LeaveWord("10.0.0.4", &error);
                }
            }
            // Read before the scope ends. Leaving it stops the swapper, so the names stand still
            // for the checks below.
            swaps = SwapOnAlarm::swaps();
        }
        ASSERT_GE(swaps, kSwaps) << "the timer hardly came";
        EXPECT_GT(held, 0) << "the folder was never seen whole";
        for (const std::string& name : {folder, other, decoy}) {
            struct stat info {};
            // The decoy is found by inode because its name depends on the number of swaps: when it
            // is swapped directly, 501 leave it at "q" and 500 at "swap".
            if (lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                info.st_ino == decoy_info.st_ino) {
                EXPECT_TRUE(std::filesystem::is_empty(name)) << "written in the decoy";
            }
        }
    }
}

TEST_F(OwnerFolderTest, TheWordLeftReadsBack) {
    ASSERT_TRUE(handle.LeaveWord("", &error)) << error;
    std::optional<OwnerIdentity> left = OwnerLeftWord(folder);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->pid, static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(left->target, "");

    ASSERT_TRUE(handle.LeaveWord("192.168.1.7", &error)) << error;
    left = OwnerLeftWord(folder);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->pid, static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(left->target, "192.168.1.7");
}

TEST_F(OwnerFolderTest, OnlyAWordTheOwnerCouldHaveLeftIsRead) {
    struct Case {
        const char* what;
        bool link;
        bool nobodys;
        std::string padding;
    };
    const Case cases[] = {
        {"a link to a word", true, false, ""},
        {"another user's word", false, true, ""},
        {"a word far larger than any owner leaves", false, false, std::string(65536, 'x')},
    };
    std::vector<std::string> not_run;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The start is well formed, so in the first two cases the refusal must come from the link
        // or the owner, not from the text.
        const std::string word = dir.Write("word", "4321 10.9.8.7" + c.padding + "\n");
        const std::string info = folder + "/owner.info";
        unlink(info.c_str());
        if (c.link) {
            ASSERT_EQ(symlink(word.c_str(), info.c_str()), 0);
        } else {
            ASSERT_EQ(rename(word.c_str(), info.c_str()), 0);
        }
        if (c.nobodys && !GiveToNobody(info)) {
            not_run.emplace_back(c.what);
            continue;
        }
        // The second read happens only if the expectation fails, when there is a value to show.
        EXPECT_FALSE(OwnerLeftWord(folder)) << "read: " << OwnerLeftWord(folder)->pid;
    }
    if (!not_run.empty()) {
        GTEST_SKIP() << "giving a file to another user takes root: not run \"" << not_run[0]
                     << "\"";
    }
}

}  // namespace
}  // namespace quorvel::test

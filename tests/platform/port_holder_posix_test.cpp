// The port holder's reading of the kernel's tables, on a made-up proc file
// system: which table, which line, which process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/port_holder_posix.h"
#include "scratch.h"

namespace quorvel::test {
namespace {

constexpr const char* kHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode ref pointer drops\n";

// A line of /proc/net/udp for a socket bound to `local` ("ADDRESS:PORT" in
// hexadecimal) with this inode.
std::string Line(const std::string& local, const std::string& inode) {
    return "  1: " + local + " 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000 0 " +
           inode + " 2 0000000000000000 0\n";
}

class MadeUpProc : public testing::Test {
  protected:
    void Process(const std::string& pid, const std::string& name, const std::string& socket) {
        scratch.Write(pid + "/comm", name + "\n");
        std::filesystem::create_directories(scratch.At(pid + "/fd"));
        std::filesystem::create_symlink("/dev/null", scratch.At(pid + "/fd/0"));
        std::filesystem::create_symlink(socket, scratch.At(pid + "/fd/7"));
    }
    std::optional<platform::PortHolder> Holder(std::uint16_t port) {
        return platform::UdpPortHolderIn(port, scratch.File(""));
    }
    Scratch scratch;
};

TEST_F(MadeUpProc, FindsTheProcessWhoseDescriptorIsTheBoundSocket) {
    scratch.Write("net/udp", std::string(kHeading) + Line("0100007F:1F90", "555") +
                                 Line("00000000:4712", "777"));
    scratch.Write("net/udp6", kHeading);
    Process("12", "other", "socket:[555]");
    Process("345", "holder", "socket:[777]");
    const std::optional<platform::PortHolder> holder = Holder(0x4712);
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, 345);
    EXPECT_EQ(holder->name, "holder");
}

TEST_F(MadeUpProc, LooksIntoTheIpv6TableToo) {
    scratch.Write("net/udp", kHeading);
    scratch.Write("net/udp6",
                  std::string(kHeading) + Line("00000000000000000000000000000000:4712", "777"));
    Process("345", "holder", "socket:[777]");
    const std::optional<platform::PortHolder> holder = Holder(0x4712);
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, 345);
}

// No socket on the port, or one no process this user may see holds.
TEST_F(MadeUpProc, FindsNobodyWhereNoVisibleProcessHoldsThePort) {
    scratch.Write("net/udp", std::string(kHeading) + Line("00000000:4712", "777"));
    Process("345", "holder", "socket:[778]");
    EXPECT_FALSE(Holder(0x4712).has_value());
    EXPECT_FALSE(Holder(0x4713).has_value());
}

}  // namespace
}  // namespace quorvel::test

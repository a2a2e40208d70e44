/*
 * Checks which address LumQnx picks as the local IPv4 or IPv6 host and how it writes the text.
 * Most tests describe interfaces in a table, turn them into a linked ifaddrs list and hand that to
 * a fake kernel, which ScopedKernel puts in place before the call. The list has to outlive the
 * call, since the kernel holds a bare pointer to its head. The last test instead runs a separate
 * probe program against real interfaces.
 */
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeKernel.h"
#include "Process.h"
#include "TempDir.h"
#include "lum/LumQnx.h"

using lum::test::FakeKernel;
using lum::test::ScopedKernel;

namespace {

constexpr unsigned kUp = IFF_UP | IFF_RUNNING;
constexpr unsigned kLoopback = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;

struct Interface {
  const char* name;
  unsigned flags;
  int family;           // AF_INET or AF_INET6; 0 for an entry without an address
  const char* address;  // text form
};

// An interface-address list laid out as getifaddrs would give it.
class InterfaceList {
 public:
  // Both vectors get their full size before the loop because the nodes point into them: ifa_next
  // at the next element of nodes_, ifa_addr at the matching element of addresses_. Growing either
  // one later could move its elements and leave those pointers dangling, and a copied list would
  // still point into its source. Names are borrowed from the caller, not copied.
  explicit InterfaceList(const std::vector<Interface>& interfaces)
      : nodes_(interfaces.size()), addresses_(interfaces.size()) {
    for (size_t i = 0; i < interfaces.size(); ++i) {
      const Interface& in = interfaces[i];
      struct ifaddrs& node = nodes_[i];
      node = {};
      node.ifa_name = const_cast<char*>(in.name);
      node.ifa_flags = in.flags;
      node.ifa_next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
      struct sockaddr_storage& storage = addresses_[i];
      storage = {};
      if (in.family == AF_INET) {
        auto* sin = reinterpret_cast<struct sockaddr_in*>(&storage);
        sin->sin_family = AF_INET;
        EXPECT_EQ(inet_pton(AF_INET, in.address, &sin->sin_addr), 1) << in.address;
      } else if (in.family == AF_INET6) {
        auto* sin6 = reinterpret_cast<struct sockaddr_in6*>(&storage);
        sin6->sin6_family = AF_INET6;
        EXPECT_EQ(inet_pton(AF_INET6, in.address, &sin6->sin6_addr), 1) << in.address;
      }
      // With family 0 the pointer stays null from the reset above, the form getifaddrs uses for an
      // interface without an address.
      if (in.family) node.ifa_addr = reinterpret_cast<struct sockaddr*>(&storage);
    }
  }
  // An empty vector gives a null head, which is how an empty list looks to the code that walks it.
  struct ifaddrs* head() { return nodes_.empty() ? nullptr : nodes_.data(); }

 private:
  std::vector<struct ifaddrs> nodes_;
  std::vector<struct sockaddr_storage> addresses_;
};

struct Case {
  const char* name;
  std::vector<Interface> interfaces;
  const char* text;
  // Passed to the fake kernel to say that the stack stores an interface index in the second 16-bit
  // group of scoped addresses. With it set, fe80:2::1 must come out as fe80::1; without it, the
  // same address must come out unchanged.
  bool embedsIndex = false;
};

// Runs one chooser against one table case. Success is expected even when no interface qualifies,
// because the loopback fallback counts as an answer. The list is declared before the kernel and
// the scope, so it is destroyed after both. The search for '%' makes sure no interface suffix
// follows the address.
void expectChoice(int (LumQnx::*choose)(char*, unsigned int), const Case& c) {
  SCOPED_TRACE(c.name);
  InterfaceList list(c.interfaces);
  FakeKernel kernel;
  kernel.interfaces = list.head();
  kernel.embedsIndex = c.embedsIndex;
  ScopedKernel scoped(&kernel);
  LumQnx lum;
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ((lum.*choose)(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, c.text);
  EXPECT_EQ(std::strchr(buffer, '%'), nullptr);
}

TEST(NetworkTest, LocalHostIsTheFirstUsableIpv4Address) {
  const Case cases[] = {
      {"unspecified skipped", {{"eth0", kUp, AF_INET, "0.0.0.0"}, {"eth1", kUp, AF_INET, "192.168.1.5"}}, "192.168.1.5"},
      {"down interface still chosen", {{"lo", kLoopback, AF_INET, "127.0.0.1"}, {"eth0", 0, AF_INET, "10.0.0.2"}}, "10.0.0.2"},
      {"first of two", {{"eth0", kUp, AF_INET, "10.0.0.1"}, {"eth1", kUp, AF_INET, "10.0.0.2"}}, "10.0.0.1"},
      {"loopback only", {{"lo", kLoopback, AF_INET, "127.0.0.1"}}, "127.0.0.1"},
      {"loopback interface skipped whatever its address", {{"lo", kLoopback, AF_INET, "10.9.9.9"}}, "127.0.0.1"},
      {"empty list", {}, "127.0.0.1"},
      {"no address and other families skipped",
       {{"eth0", kUp, 0, nullptr}, {"eth0", kUp, AF_INET6, "2001:db8::1"}, {"eth1", kUp, AF_INET, "10.1.2.3"}},
       "10.1.2.3"},
  };
  for (const Case& c : cases) expectChoice(&LumQnx::getLocalHost, c);
}

// A better class wins wherever it stands in the list, with one exception: a second link-local
// address ends the search. So fe80::1, fe80::2, 2001:db8::9 gives fe80::2, although a global
// address follows. When nothing qualifies the answer is ::1.
TEST(NetworkTest, LocalHost6PrefersGlobalThenMappedSiteLinkCompatible) {
  const Case cases[] = {
      {"global after link-local", {{"eth0", kUp, AF_INET6, "fe80::1"}, {"eth1", kUp, AF_INET6, "2001:db8::5"}}, "2001:db8::5"},
      {"second link-local at once",
       {{"eth0", kUp, AF_INET6, "fe80::1"}, {"eth1", kUp, AF_INET6, "fe80::2"}, {"eth2", kUp, AF_INET6, "2001:db8::9"}},
       "fe80::2"},
      {"site-local over link-local", {{"eth0", kUp, AF_INET6, "fe80::1"}, {"eth1", kUp, AF_INET6, "fec0::1"}}, "fec0::1"},
      {"mapped over site-local", {{"eth0", kUp, AF_INET6, "fec0::1"}, {"eth1", kUp, AF_INET6, "::ffff:192.0.2.1"}},
       "::ffff:192.0.2.1"},
      {"link-local over compatible", {{"eth0", kUp, AF_INET6, "::192.0.2.1"}, {"eth1", kUp, AF_INET6, "fe80::1"}},
       "fe80::1"},
      {"compatible alone", {{"eth0", kUp, AF_INET6, "::192.0.2.1"}}, "::192.0.2.1"},
      {"multicast only", {{"eth0", kUp, AF_INET6, "ff02::1"}}, "::1"},
      {"multicast ignored", {{"eth0", kUp, AF_INET6, "ff02::1"}, {"eth1", kUp, AF_INET6, "2001:db8::7"}}, "2001:db8::7"},
      {"loopback only", {{"lo", kLoopback, AF_INET6, "::1"}}, "::1"},
      {"loopback and unspecified addresses skipped",
       {{"eth0", kUp, AF_INET6, "::"}, {"eth0", kUp, AF_INET6, "::1"}, {"eth1", kUp, AF_INET6, "fe80::3"}},
       "fe80::3"},
      {"IPv4 only", {{"eth0", kUp, AF_INET, "10.0.0.1"}}, "::1"},
      {"empty list", {}, "::1"},
      {"embedded index cleared from link-local", {{"eth0", kUp, AF_INET6, "fe80:2::1"}}, "fe80::1", true},
      {"embedded index cleared from site-local", {{"eth0", kUp, AF_INET6, "fec0:2::1"}}, "fec0::1", true},
      {"global address never cleared", {{"eth0", kUp, AF_INET6, "2001:db8::1"}}, "2001:db8::1", true},
      {"address kept where the stack embeds nothing", {{"eth0", kUp, AF_INET6, "fe80:2::1"}}, "fe80:2::1", false},
  };
  for (const Case& c : cases) expectChoice(&LumQnx::getLocalHost6, c);
}

TEST(NetworkTest, TextIsNulPaddedToTheCapacityAndCutWithoutNul) {
  InterfaceList list({{"eth0", kUp, AF_INET, "192.168.1.5"}});
  FakeKernel kernel;
  kernel.interfaces = list.head();
  ScopedKernel scoped(&kernel);
  LumQnx lum;
  char buffer[40];
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(lum.getLocalHost(buffer, 32), 0);
  // The address takes 11 characters, so 21 NULs fill the rest of the 32; the last 8 bytes of the
  // buffer lie beyond the capacity and must keep the filler.
  EXPECT_EQ(std::string(buffer, 32), std::string("192.168.1.5") + std::string(21, '\0'));
  EXPECT_EQ(std::string(buffer + 32, 8), "########");

  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(lum.getLocalHost(buffer, 8), 0);
  // Here the first 8 characters use up the whole capacity, so no NUL is written and the ninth byte
  // is still filler. A caller with a short buffer cannot treat the result as a C string.
  EXPECT_EQ(std::string(buffer, 9), "192.168.#");
}

TEST(NetworkTest, UnreadableListIsReportedAndLeavesTheBuffer) {
  FakeKernel kernel;
  kernel.interfacesFail = true;
  ScopedKernel scoped(&kernel);
  LumQnx lum;
  struct {
    int (LumQnx::*choose)(char*, unsigned int);
    const char* message;
  } cases[] = {{&LumQnx::getLocalHost, "getLocalHost: unable to retrieve interface information"},
               {&LumQnx::getLocalHost6, "getLocalHost6: unable to retrieve interface information"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    char buffer[64] = "untouched";
    int result = 0;
    std::string err = lum::test::capture(2, [&] { result = (lum.*c.choose)(buffer, sizeof buffer); });
    EXPECT_EQ(result, -1);
    // The line on standard error must end with the text for EACCES, so the reason for the failure
    // has to survive until the message is printed.
    EXPECT_EQ(err, std::string(c.message) + ": " + std::strerror(EACCES) + "\n");
    EXPECT_STREQ(buffer, "untouched");
  }
}

// The real interface list, in a network namespace of the test's own: a veth pair with
// documentation addresses on one end. Nothing is sent.
TEST(NetworkTest, RealInterfaceListInAPrivateNamespace) {
  // Because of set -e, a failing setup command ends the script before the probe runs, and its
  // status reaches the check below. The nodad option skips duplicate address detection, so the
  // IPv6 addresses are usable at once instead of staying tentative. The final exec replaces the
  // shell, making the probe's exit status the script's own.
  const char* script =
      "set -e\n"
      "ip link add lumv0 type veth peer name lumv1\n"
      // Only the addresses given here: no generated link-local ones.
      "ip link set dev lumv0 addrgenmode none\n"
      "ip link set dev lumv1 addrgenmode none\n"
      "ip addr add 192.0.2.7/24 dev lumv0\n"
      "ip -6 addr add fe80::7/64 dev lumv0 nodad\n"
      "ip -6 addr add 2001:db8::7/64 dev lumv0 nodad\n"
      "ip link set lumv0 up\n"
      "ip link set lumv1 up\n"
      "exec \"$@\"\n";
  lum::test::ProcessSpec spec;
  // After sh -c and the script, the next word becomes $0. The word "probe" fills that place, so
  // "$@" expands to exactly the target command added below; without it the command's first word
  // would be lost.
  spec.argv = {"unshare", "--net", "--", "sh", "-c", script, "probe"};
  for (const std::string& word : lum::test::targetCommand(LUM_ADDRESS_PROBE)) spec.argv.push_back(word);
  spec.timeoutSeconds = 60;
  lum::test::ProcessResult result = lum::test::runProcess(spec);
  ASSERT_FALSE(result.timedOut);
  ASSERT_EQ(result.status, 0) << "could not make a private network namespace with a veth pair: " << result.err;
  // The link-local address is added before the global one, yet the global one must be chosen.
  EXPECT_EQ(result.out, "v4 0 192.0.2.7\nv6 0 2001:db8::7\n") << result.err;
}

}  // namespace

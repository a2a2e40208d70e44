/*
 * Runs chooseNodeSource over a table of interface lists and compares the name of the chosen
 * candidate with the expected one. Each list is built with nic, and a null expected name stands
 * for no choice at all. Several lists are out of index order, so picking by position would fail:
 * eth1 (5) comes before eth0 (3), yet eth0 is expected.
 */
#include "kernel/NodeSource.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using lum::EthernetCandidate;

EthernetCandidate nic(const char* name, unsigned index, bool up, bool isVirtual) {
  // Zeroed first, and strncpy stops one short of the array, so the name stays null-terminated even
  // when a long one is cut.
  EthernetCandidate c{};
  c.index = index;
  std::strncpy(c.name, name, sizeof c.name - 1);
  c.up = up;
  c.isVirtual = isVirtual;
  return c;
}

TEST(NodeSourceTest, PrefersAnUpDeviceThenAnyUpThenTheFirst) {
  struct Case {
    const char* what;
    std::vector<EthernetCandidate> list;
    const char* chosen;  // null: none
  } cases[] = {
      {"empty list", {}, nullptr},
      // This machine: ifb0 and ifb1 are down and virtual, eth0 up on a device.
      {"up device after down virtual ones",
       {nic("ifb0", 2, false, true), nic("ifb1", 3, false, true), nic("eth0", 4, true, false)}, "eth0"},
      {"up device after an up virtual one", {nic("br0", 2, true, true), nic("eth0", 3, true, false)}, "eth0"},
      {"first of two up devices by index", {nic("eth1", 5, true, false), nic("eth0", 3, true, false)}, "eth0"},
      {"up virtual before a down device", {nic("eth0", 2, false, false), nic("br0", 7, true, true)}, "br0"},
      {"first up virtual by index", {nic("veth9", 9, true, true), nic("veth4", 4, true, true)}, "veth4"},
      {"all down: the lowest index, device or not",
       {nic("eth0", 6, false, false), nic("ifb0", 2, false, true), nic("eth1", 8, false, false)}, "ifb0"},
      {"a single down virtual one", {nic("ifb0", 2, false, true)}, "ifb0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EthernetCandidate* chosen = lum::chooseNodeSource(c.list);
    if (!c.chosen) {
      EXPECT_EQ(chosen, nullptr);
      continue;
    }
    // Stops the test here on null, because the next line reads through the pointer.
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->name, c.chosen);
  }
}

}  // namespace

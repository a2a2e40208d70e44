/*
 * Pins down how the VM's heap, metaspace, stack, code cache and compile threshold follow from the
 * device's RAM, its model name and the options in vm.args. A Device provides those inputs as files
 * below a fresh working directory and as address space entries of a fake kernel; the code under
 * test finds them through relative paths and the installed kernel. Results go into integers and
 * buffers prefilled with marker values, so a test can tell a value that was written from one left
 * alone, and a write past a buffer's end from one inside it.
 */
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeKernel.h"
#include "TempDir.h"
#include "lum/VmSizing.h"
#include "qnx/launcher/VmSizes.h"

using lum::AddressSpaceEntry;
using lum::test::FakeKernel;
using lum::test::ScopedChdir;
using lum::test::ScopedKernel;
using lum::test::TempDir;

namespace {

// The 64-bit type carries through the products below, which go beyond 4 GB.
constexpr uint64_t kMb = uint64_t{1} << 20;
// A model name without sizing rules of its own; it gets the ordinary values.
constexpr const char kOther[] = "ZENO";
// No case expects this number, so finding it means that the call did not write the target.
constexpr int kUntouched = 7777;

// A device below a fresh working directory, with RAM from a fake kernel.
class Device {
 public:
  Device() : chdir_(dir_.path()), installed_(&kernel_) {}

  // 0: no RAM entries at all.
  void setRamMb(uint64_t mb) {
    // Clearing first makes a second call replace the RAM instead of adding to it.
    kernel_.entries.clear();
    // An entry's end address is inclusive: 256 MB from 0 ends at 256 * kMb - 1.
    if (mb) kernel_.entries.push_back(FakeKernel::entry(0, mb * kMb - 1, "ram"));
  }
  // Null: no model file.
  void setModel(const char* model) const {
    // The file ends its line as a text file does, while the tests expect the model name back
    // without the line end.
    if (model) dir_.write("sys/info/model", std::string(model) + "\n");
  }
  void setVmArgs(const std::string& text) const { dir_.write("kelvane/lib/vm.args", text); }
  const TempDir& dir() const { return dir_; }

 private:
  // The order matters, as members are destroyed in reverse: the fake kernel is uninstalled before
  // it goes, and the working directory is left before it is deleted.
  TempDir dir_;
  ScopedChdir chdir_;
  FakeKernel kernel_;
  ScopedKernel installed_;
};

// A buffer of the capacity the reader is told about, followed by a guard it must not touch.
class GuardedBuffer {
 public:
  static constexpr size_t kGuard = 64;
  // The guard is filled with a non-zero byte, so even a single terminator written past the
  // capacity shows.
  explicit GuardedBuffer(size_t capacity) : capacity_(capacity), bytes_(capacity + kGuard, '#') {
    // Zeroing the usable part makes a buffer that is never written read as the empty string.
    std::memset(bytes_.data(), 0, capacity);
  }
  char* data() { return bytes_.data(); }
  // The bounded length keeps an unterminated text from running on into the guard.
  std::string text() const { return std::string(bytes_.data(), strnlen(bytes_.data(), capacity_)); }
  bool guardIntact() const {
    for (size_t i = capacity_; i < bytes_.size(); ++i)
      if (bytes_[i] != '#') return false;
    // And the text is terminated inside the capacity.
    return std::memchr(bytes_.data(), '\0', capacity_) != nullptr;
  }

 private:
  size_t capacity_;
  std::vector<char> bytes_;
};

// The functions under test receive bare pointers without sizes, so these constants are the whole
// agreement on how far they may write. Each buffer has exactly that capacity, which makes an
// overrun of one byte visible.
struct Diagnostics {
  GuardedBuffer verbose{kVerboseOptSize};
  GuardedBuffer nojit{kNojitOptSize};
  GuardedBuffer gcDetails{kGcDetailsOptSize};
  GuardedBuffer logGc{kLogGcOptSize};
  GuardedBuffer printCompilation{kPrintCompilationOptSize};

  void expectGuardsIntact() const {
    EXPECT_TRUE(verbose.guardIntact());
    EXPECT_TRUE(nojit.guardIntact());
    EXPECT_TRUE(gcDetails.guardIntact());
    EXPECT_TRUE(logGc.guardIntact());
    EXPECT_TRUE(printCompilation.guardIntact());
  }
};

// Targets for a direct call of readVmArgs, which leaves alone whatever no token names. The
// integers therefore start at kUntouched and the texts empty.
struct VmArgsTargets {
  int heap = kUntouched;
  int stack = kUntouched;
  int codeCache = kUntouched;
  int metaspace = kUntouched;
  int compileThreshold = kUntouched;
  Diagnostics text;

  void read() {
    // The metaspace and compile threshold pointers sit between the text buffers in this argument
    // list, not next to the other numbers.
    readVmArgs(&heap, &stack, &codeCache, text.verbose.data(), text.nojit.data(), text.gcDetails.data(),
               text.logGc.data(), &metaspace, &compileThreshold, text.printCompilation.data());
  }
};

lum::VmSizes computeSizes(Diagnostics& text) {
  lum::VmSizes sizes;
  // A field that computeVmSizes forgets to set then shows up as 0x5a5a5a5a rather than as a
  // plausible zero, and unfilled bytes of the model buffer show as well.
  std::memset(&sizes, 0x5a, sizeof sizes);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(lum::computeVmSizes(&sizes, text.verbose.data(), text.nojit.data(), text.gcDetails.data(),
                                  text.logGc.data(), text.printCompilation.data()));
  return sizes;
}

TEST(VmSizingTest, TotalRamSumsEntriesNamedExactlyRam) {
  struct Case {
    const char* name;
    std::vector<AddressSpaceEntry> entries;
    int mb;
  } cases[] = {
      {"exactly 256 MB", {FakeKernel::entry(0, 256 * kMb - 1, "ram")}, 256},
      {"257 MB", {FakeKernel::entry(0, 257 * kMb - 1, "ram")}, 257},
      {"512 MB", {FakeKernel::entry(0, 512 * kMb - 1, "ram")}, 512},
      {"513 MB", {FakeKernel::entry(0, 513 * kMb - 1, "ram")}, 513},
      {"rounded down", {FakeKernel::entry(0x1000, 0x1000 + 257 * kMb - 2, "ram")}, 256},
      {"only \"ram\" counts",
       {FakeKernel::entry(0, 256 * kMb - 1, "ram"), FakeKernel::entry(256 * kMb, 512 * kMb - 1, "ramx"),
        FakeKernel::entry(512 * kMb, 768 * kMb - 1, "RAM"), FakeKernel::entry(768 * kMb, 1024 * kMb - 1, "ra")},
       256},
      {"no entries", {}, 0},
      {"several regions",
       {FakeKernel::entry(0, 128 * kMb - 1, "ram"), FakeKernel::entry(0x80000000u, 0x80000000u + 64 * kMb - 1, "ram"),
        FakeKernel::entry(0x100000000u, 0x100000000u + 320 * kMb - 1, "ram")},
       512},
      // Beyond 4 GB: the sum must not be kept in 32 bits.
      {"two 3 GB regions",
       {FakeKernel::entry(0, 3072 * kMb - 1, "ram"), FakeKernel::entry(0x100000000u, 0x100000000u + 3072 * kMb - 1, "ram")},
       6144},
  };
  // Lengths are summed in bytes and divided once. The region starting at 0x1000 is one byte short
  // of 257 MB and gives 256; 128, 64 and 320 MB add up to 512. Two 3 GB regions give 6144, where a
  // 32-bit sum would wrap to 2048.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKernel kernel;
    kernel.entries = c.entries;
    ScopedKernel installed(&kernel);
    EXPECT_EQ(get_total_mb(), c.mb);
  }
}

// RAM that cannot be read for want of memory is no RAM at all: the sizing refuses rather
// than size the VM for another device.
TEST(VmSizingTest, AddressSpaceOutOfMemoryRefusesTheSizing) {
  Device device;
  device.setRamMb(1024);
  device.setModel("MORVA");
  // This kernel does list 1024 MB of RAM, so the refusal can only come from the failing read, not
  // from missing entries.
  FakeKernel refusing;
  refusing.entries.push_back(FakeKernel::entry(0, 1024 * kMb - 1, "ram"));
  refusing.addressSpaceFails = true;
  // Installed after the Device's own kernel, this one takes its place until the end of the test,
  // where it is removed first.
  ScopedKernel installed(&refusing);
  Diagnostics text;
  lum::VmSizes sizes;
  EXPECT_FALSE(lum::computeVmSizes(&sizes, text.verbose.data(), text.nojit.data(), text.gcDetails.data(),
                                   text.logGc.data(), text.printCompilation.data()));
  EXPECT_EQ(get_total_mb(), 0);
  int heap = kUntouched;
  calcMx(&heap);
  // The heap calculation reports unreadable RAM with the same -1 it gives for a device below 256
  // MB.
  EXPECT_EQ(heap, -1);
}

// The heap goes by RAM band: -1 below 256 MB, 96 at 256, 192 from 257 to 512, and 384 above that.
// Only in the top band does the model count: MORVA in any letter case gets 352. The whole name
// must match, so MORVAX gets 384. The cases sit on both sides of each boundary.
TEST(VmSizingTest, BuiltInHeapByRamAndModel) {
  struct Case {
    uint64_t ramMb;
    const char* model;  // null: no model file
    int heap;
  } cases[] = {
      {0, "MORVA", -1},     {255, kOther, -1},    {256, "MORVA", 96},   {256, kOther, 96},
      {257, "MORVA", 192},  {512, "QUAV", 192},   {513, "MORVA", 352},  {513, "morva", 352},
      {2048, "MorVa", 352}, {513, "QUAV", 384},   {513, kOther, 384},   {513, nullptr, 384},
      {513, "MORVAX", 384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ramMb) + " MB, " + (c.model ? c.model : "no model"));
    Device device;
    device.setRamMb(c.ramMb);
    device.setModel(c.model);
    int heap = kUntouched;
    calcMx(&heap);
    EXPECT_EQ(heap, c.heap);
  }
}

// MORVA and QUAV get 48 in any letter case, other names and a missing model file 30. QUAVE shows
// that a common beginning is not enough.
TEST(VmSizingTest, BuiltInMetaspaceByModel) {
  struct Case {
    const char* model;  // null: no model file
    int metaspace;
  } cases[] = {
      {"MORVA", 48}, {"QUAV", 48}, {"quav", 48}, {"Morva", 48}, {kOther, 30}, {"QUAVE", 30}, {nullptr, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model ? c.model : "no model");
    Device device;
    device.setModel(c.model);
    int metaspace = kUntouched;
    calcMaxMeta(&metaspace);
    EXPECT_EQ(metaspace, c.metaspace);
  }
}

// Follows computeVmSizes from the built-in values through vm.args to the final adjustment of the
// heap. For an ordinary model at 1024 MB, -Xmx2048 replaces the built-in 384, is limited to 1024
// and then loses 2, giving 1022. QUAV is limited too but keeps the 2, so it ends at 1024; MORVA is
// neither limited nor reduced and keeps 2048. These exceptions need the exact upper-case name.
TEST(VmSizingTest, SizingSequence) {
  struct Case {
    const char* name;
    uint64_t ramMb;
    const char* model;   // null: no model file
    const char* vmArgs;  // null: no vm.args
    // Without options the code cache is 6, the stack 256 and the threshold 10000 whatever the
    // device. A negative heap is a legitimate result here: below 256 MB the built-in -1 loses 2
    // and becomes -3. Numbers too large for an int clamp, and the subtraction must not carry
    // INT_MIN around to a positive value.
    int heap, metaspace, codeCache, stack, compileThreshold;
  } cases[] = {
      {"256 MB other", 256, kOther, nullptr, 94, 30, 6, 256, 10000},
      {"256 MB MORVA", 256, "MORVA", nullptr, 96, 48, 6, 256, 10000},
      {"256 MB QUAV", 256, "QUAV", nullptr, 96, 48, 6, 256, 10000},
      {"300 MB other", 300, kOther, nullptr, 190, 30, 6, 256, 10000},
      {"512 MB QUAV", 512, "QUAV", nullptr, 192, 48, 6, 256, 10000},
      {"513 MB MORVA", 513, "MORVA", nullptr, 352, 48, 6, 256, 10000},
      // Built-ins ignore case, the limit does not.
      {"513 MB morva", 513, "morva", nullptr, 350, 48, 6, 256, 10000},
      {"1 GB QUAV", 1024, "QUAV", nullptr, 384, 48, 6, 256, 10000},
      {"1 GB other", 1024, kOther, nullptr, 382, 30, 6, 256, 10000},
      {"no model file", 1024, nullptr, nullptr, 382, 30, 6, 256, 10000},
      // No heap size below 256 MB; the option builder decides what to do with it.
      {"below 256 MB", 255, kOther, nullptr, -3, 30, 6, 256, 10000},
      {"empty vm.args", 1024, kOther, "", 382, 30, 6, 256, 10000},
      {"-Xmx2048 on QUAV", 1024, "QUAV", "-Xmx2048", 1024, 48, 6, 256, 10000},
      {"-Xmx2048 on other", 1024, kOther, "-Xmx2048", 1022, 30, 6, 256, 10000},
      {"-Xmx2048 on MORVA", 1024, "MORVA", "-Xmx2048", 2048, 48, 6, 256, 10000},
      {"-Xmx2048 on morva", 1024, "morva", "-Xmx2048", 1022, 48, 6, 256, 10000},
      {"-Xmx on a small device", 128, kOther, "-Xmx100", 98, 30, 6, 256, 10000},
      {"stack and threshold", 1024, kOther, "-Xss512k -XX:CompileThreshold=800", 382, 30, 6, 512, 800},
      {"code cache and metaspace", 1024, kOther, "-XX:ReservedCodeCacheSize=12m -XX:MaxMetaspaceSize=64", 382, 64,
       12, 256, 10000},
      {"one token over two lines", 1024, kOther, "-Xmx200\n-verbose:gc", 198, 30, 6, 256, 10000},
      {"log path holding -Xmx", 1024, kOther, "-Xloggc:/tmp/-Xmx.log", -2, 30, 6, 256, 10000},
      {"log path holding -Xmx on MORVA", 1024, "MORVA", "-Xloggc:/tmp/-Xmx.log", 0, 48, 6, 256, 10000},
      {"found inside a token", 1024, kOther, "foo-Xmx300", 298, 30, 6, 256, 10000},
      {"later token wins", 1024, kOther, "-Xmx300 -Xss64 -Xmx400", 398, 30, 6, 64, 10000},
      {"consecutive spaces", 1024, kOther, "  -Xmx100    -Xss128  ", 98, 30, 6, 128, 10000},
      // One token; the number after the tab is read as atoi skips white space.
      {"tab inside a token", 1024, kOther, "-Xmx\t300", 298, 30, 6, 256, 10000},
      {"space ends the number", 1024, kOther, "-Xmx 300", -2, 30, 6, 256, 10000},
      {"unit letters not read", 1024, kOther, "-Xmx1g", -1, 30, 6, 256, 10000},
      {"signed number", 1024, kOther, "-Xss+96 -XX:MaxMetaspaceSize=-5", 382, -5, 6, 96, 10000},
      {"huge heap clamps, then limited", 1024, kOther, "-Xmx99999999999", 1022, 30, 6, 256, 10000},
      {"huge heap clamps on MORVA", 1024, "MORVA", "-Xmx99999999999", INT_MAX, 48, 6, 256, 10000},
      {"huge negative heap does not wrap", 1024, kOther, "-Xmx-99999999999", INT_MIN, 30, 6, 256, 10000},
      {"huge stack and threshold clamp", 1024, kOther, "-Xss99999999999 -XX:CompileThreshold=-99999999999", 382, 30,
       6, INT_MAX, INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    device.setRamMb(c.ramMb);
    device.setModel(c.model);
    // A null leaves the file out and an empty string creates an empty one; both must give the
    // built-in sizes.
    if (c.vmArgs) device.setVmArgs(c.vmArgs);
    Diagnostics text;
    lum::VmSizes sizes = computeSizes(text);
    EXPECT_EQ(sizes.heap, c.heap);
    EXPECT_EQ(sizes.metaspace, c.metaspace);
    EXPECT_EQ(sizes.codeCache, c.codeCache);
    EXPECT_EQ(sizes.stack, c.stack);
    EXPECT_EQ(sizes.compileThreshold, c.compileThreshold);
    EXPECT_STREQ(sizes.model, c.model ? c.model : "???");
    // The model buffer is zero-filled behind the name.
    for (size_t i = std::strlen(sizes.model); i < sizeof sizes.model; ++i) ASSERT_EQ(sizes.model[i], '\0') << i;
    text.expectGuardsIntact();
  }
}

TEST(VmSizingTest, VmArgsFillsTheDiagnosticBuffers) {
  // The 9 is the length of the prefix and the 1 leaves room for the terminator, so the text fills
  // its buffer exactly. The log path below is built the same way, and one more character makes
  // either text too long.
  const std::string longestVerbose = "-verbose:" + std::string(kVerboseOptSize - 1 - 9, 'v');
  const std::string longestLog = "-Xloggc:/" + std::string(kLogGcOptSize - 1 - 9, 'l');
  struct Case {
    const char* name;
    std::string vmArgs;
    // Only spaces separate tokens, and an option is found anywhere inside one. The verbose and log
    // texts are copied from the match to the end of the token, so they can carry line ends and
    // further options along. The fixed switches are stored as the bare switch: -Xint followed by a
    // line end gives just -Xint.
    std::string verbose, nojit, gcDetails, logGc, printCompilation;
  } cases[] = {
      {"none", "-Xmx100 -Xss64", "", "", "", "", ""},
      {"all five", "-verbose:gc -Xint -XX:+PrintGCDetails -Xloggc:/tmp/gc.log -XX:+PrintCompilation", "-verbose:gc",
       "-Xint", "-XX:+PrintGCDetails", "-Xloggc:/tmp/gc.log", "-XX:+PrintCompilation"},
      {"line ends stay inside the token", "-Xmx200\n-verbose:gc\n-Xint\n", "-verbose:gc\n-Xint\n", "-Xint", "", "",
       ""},
      {"tab stays inside the token", "-verbose:gc\t-XX:+PrintGCDetails", "-verbose:gc\t-XX:+PrintGCDetails", "",
       "-XX:+PrintGCDetails", "", ""},
      {"copied from the match on", "a-verbose:jni /data/-Xloggc:gc.log x-XX:+PrintCompilation", "-verbose:jni", "",
       "", "-Xloggc:gc.log", "-XX:+PrintCompilation"},
      {"later token wins", "-verbose:class -verbose:gc -Xloggc:a -Xloggc:b", "-verbose:gc", "", "", "-Xloggc:b", ""},
      {"log path holding -Xmx", "-Xloggc:/tmp/-Xmx.log", "", "", "", "-Xloggc:/tmp/-Xmx.log", ""},
      {"longest texts fit", longestVerbose + " " + longestLog, longestVerbose, "", "", longestLog, ""},
      // Ignored, not cut: an earlier value stays.
      {"one too long", "-verbose:gc -Xloggc:/a " + longestVerbose + "v " + longestLog + "l", "-verbose:gc", "", "",
       "-Xloggc:/a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    device.setVmArgs(c.vmArgs);
    VmArgsTargets targets;
    targets.read();
    EXPECT_EQ(targets.text.verbose.text(), c.verbose);
    EXPECT_EQ(targets.text.nojit.text(), c.nojit);
    EXPECT_EQ(targets.text.gcDetails.text(), c.gcDetails);
    EXPECT_EQ(targets.text.logGc.text(), c.logGc);
    EXPECT_EQ(targets.text.printCompilation.text(), c.printCompilation);
    // The longest texts leave no spare byte, so this is where a terminator written one place too
    // far would be caught.
    targets.text.expectGuardsIntact();
  }
}

TEST(VmSizingTest, VmArgsWritesOnlyWhatItsTokensName) {
  struct Case {
    const char* name;
    const char* vmArgs;  // null: no file; "/": a directory in its place
    bool nojit;
  } cases[] = {
      {"no file", nullptr, false},
      {"a directory", "/", false},
      {"empty", "", false},
      {"blanks only", "  \n\t  ", false},
      {"one switch", "-Xint", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    // A slash stands for a directory at the file's path, which exists but cannot be read as a
    // file.
    if (c.vmArgs && std::strcmp(c.vmArgs, "/") == 0)
      device.dir().mkdirs("kelvane/lib/vm.args");
    else if (c.vmArgs)
      device.setVmArgs(c.vmArgs);
    VmArgsTargets targets;
    // A preset text tells a buffer left alone from one that was cleared, which an empty start
    // could not show.
    for (char* buffer : {targets.text.verbose.data(), targets.text.gcDetails.data(), targets.text.logGc.data(),
                         targets.text.printCompilation.data(), targets.text.nojit.data()})
      std::strcpy(buffer, "keep");
    targets.read();
    EXPECT_EQ(targets.heap, kUntouched);
    EXPECT_EQ(targets.stack, kUntouched);
    EXPECT_EQ(targets.codeCache, kUntouched);
    EXPECT_EQ(targets.metaspace, kUntouched);
    EXPECT_EQ(targets.compileThreshold, kUntouched);
    EXPECT_EQ(targets.text.verbose.text(), "keep");
    EXPECT_EQ(targets.text.gcDetails.text(), "keep");
    EXPECT_EQ(targets.text.logGc.text(), "keep");
    EXPECT_EQ(targets.text.printCompilation.text(), "keep");
    // The last case shows that a token changes its own target and leaves the other nine as they
    // were.
    EXPECT_EQ(targets.text.nojit.text(), c.nojit ? "-Xint" : "keep");
  }
}

TEST(VmSizingTest, VmArgsSeesOnlyItsFirst512Bytes) {
  // A token straddling byte 512 is used as cut; what follows is not seen.
  std::string head = "-Xss100 " + std::string(496, 'a') + " ";
  // 505 bytes leave 7 before the cut, just enough for -Xmx123, so the heap below reads 123 and not
  // 123456.
  ASSERT_EQ(head.size(), 505u);
  {
    Device device;
    device.setVmArgs(head + "-Xmx123456 -Xint -XX:CompileThreshold=5");
    VmArgsTargets targets;
    targets.read();
    EXPECT_EQ(targets.stack, 100);
    EXPECT_EQ(targets.heap, 123);
    EXPECT_EQ(targets.text.nojit.text(), "");
    EXPECT_EQ(targets.compileThreshold, kUntouched);
  }
  // One token filling all 512 bytes still ends there, with or without a byte after it.
  const std::string full = "-Xint" + std::string(500, 'z') + "-Xmx123";
  // The switch, the filler and -Xmx123 are 5, 500 and 7 bytes. Matches at both ends of the token
  // show that it is searched as a whole.
  ASSERT_EQ(full.size(), 512u);
  for (const std::string& text : {full, full + "4"}) {
    SCOPED_TRACE(text.size());
    Device device;
    device.setVmArgs(text);
    VmArgsTargets targets;
    targets.read();
    // If the 513th byte were read, the second text would give 1234.
    EXPECT_EQ(targets.heap, 123);
    EXPECT_EQ(targets.text.nojit.text(), "-Xint");
  }
}

// The value is replaced as soon as the file can be read, even without a number in it: an empty
// file gives 0, while a missing file or a directory keeps the 77. At most 512 bytes count: 510
// zeros and 42 give 42, but with 511 zeros the 2 falls outside and the result is 4. Of 600 digits
// the 512 that are read still exceed an int, so the value clamps.
TEST(VmSizingTest, UserOverrideReadsTheLeadingInteger) {
  enum Kind { kMissing, kFile, kDirectory };
  struct Case {
    const char* name;
    Kind kind;
    std::string content;
    int value;
  } cases[] = {
      {"missing file unchanged", kMissing, "", 77},
      {"a directory unchanged", kDirectory, "", 77},
      {"number and line end", kFile, "42\n", 42},
      {"blanks and sign", kFile, " \t-17 MB", -17},
      {"no number", kFile, "abc", 0},
      {"number not at the start", kFile, "x42", 0},
      {"empty", kFile, "", 0},
      {"600 digits clamp", kFile, std::string(600, '9'), INT_MAX},
      {"600 digits negative clamp", kFile, "-" + std::string(600, '9'), INT_MIN},
      {"512 bytes", kFile, std::string(510, '0') + "42", 42},
      {"513th byte not read", kFile, std::string(511, '0') + "42", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.at("override");
    // For kMissing neither line runs, and the path names nothing.
    if (c.kind == kFile) dir.write("override", c.content);
    if (c.kind == kDirectory) dir.mkdirs("override");
    // No case writes 77, so this value afterwards means that the function left its target alone.
    int value = 77;
    readUserVmOverride(&value, path.c_str());
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace

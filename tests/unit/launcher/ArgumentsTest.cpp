/*
 * Checks how command-line words are sorted into VM options and program arguments, how environment
 * entries become -D options, and what happens when a table is full. Most cases take a new Tables,
 * hand it to classifyArguments or appendEnvironmentProperties, and read the records back as
 * strings. Records can point into the caller's words, so the Argv must outlive those checks. The
 * last case goes through buildArgs, which fills the process-wide javaOptions and javaArgs, so it
 * dirties both first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "qnx/launcher/LaunchArguments.h"
#include "qnx/launcher/LaunchTables.h"
#include "qnx/launcher/LumLauncherQnx.h"

namespace lum::launch {
namespace {

// Tables of our own, so each case starts empty. The library's tables and the texts it
// hands them live for the process; ours stay reachable likewise, so that a leak checker
// reports only a text the library itself lost.
struct Tables {
  static Tables& fresh() {
    // Each Tables is allocated on its own, so growing the vector moves only the pointers: options
    // and arguments hold addresses of arrays and counts inside the same object and would be wrong
    // after a move.
    static auto* kept = new std::vector<std::unique_ptr<Tables>>;
    return *kept->emplace_back(std::make_unique<Tables>());
  }

  JavaVMOption records[kTableSize] = {};
  int optionCount = 0;
  char* args[kTableSize] = {};
  int argCount = 0;
  // The limit is separate from the array's size, so a case can lower it and still look at the
  // record just past it.
  OptionTable options{records, &optionCount, kBuildArgsRecordLimit};
  ArgumentTable arguments{args, &argCount, kTableSize};

  std::vector<std::string> optionTexts() const {
    std::vector<std::string> out;
    for (int i = 0; i < optionCount; ++i) out.emplace_back(records[i].optionString);
    return out;
  }
  // The two pointers are taken as a range, giving one string for each char* between them and none
  // when argCount is 0.
  std::vector<std::string> argTexts() const { return {args, args + argCount}; }
};

// Writable copies of the words, as a host's argv would be.
struct Argv {
  std::vector<std::vector<char>> storage;
  std::vector<char*> pointers;
  explicit Argv(const std::vector<std::string>& words) {
    // The + 1 copies the terminator too, so an empty word still has one byte to point at.
    for (const auto& w : words) storage.emplace_back(w.c_str(), w.c_str() + w.size() + 1);
    // No null pointer follows the last word, so the code under test has to stop at argc.
    for (auto& s : storage) pointers.push_back(s.data());
  }
  int argc() { return static_cast<int>(pointers.size()); }
  char** argv() { return pointers.data(); }
};

TEST(ClassifyArguments, SortsEachWord) {
  struct Case {
    std::string word;
    std::vector<std::string> options;
    std::vector<std::string> args;
  };
  // A word is an option when something follows "-@", except for a bare "-@D". The '@' is dropped,
  // and a -D option gets a companion with "cmdline::" after the -D: "-@Dx" gives "-Dx" and
  // "-Dcmdline::x". All else is an argument, unchanged.
  const std::vector<Case> cases = {
      {"-@Dsite=a_b", {"-Dsite=a_b", "-Dcmdline::site=a_b"}, {}},
      {"-@Xint", {"-Xint"}, {}},
      {"-@Dx", {"-Dx", "-Dcmdline::x"}, {}},
      {"-@dx", {"-dx"}, {}},
      {"-@-verbose", {"--verbose"}, {}},
      {"-@D=", {"-D=", "-Dcmdline::="}, {}},
      {"-Xint", {}, {"-Xint"}},
      {"-@", {}, {"-@"}},
      {"-@D", {}, {"-@D"}},
      {"", {}, {""}},
      {"@-Dx", {}, {"@-Dx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Tables& t = Tables::fresh();
    Argv a({"prog", c.word});
    ASSERT_EQ(classifyArguments(a.argc(), a.argv(), t.options, t.arguments, false), 0);
    EXPECT_EQ(t.optionTexts(), c.options);
    EXPECT_EQ(t.argTexts(), c.args);
  }
}

TEST(ClassifyArguments, KeepsOrderAndChangesOptionWordsInPlace) {
  Tables& t = Tables::fresh();
  Argv a({"prog", "b", "-@Xa", "c", "-@Dz=1"});
  // A failed ASSERT in here leaves only the lambda, so the checks below it still run.
  std::string printed = lum::test::capture(1, [&] {
    ASSERT_EQ(classifyArguments(a.argc(), a.argv(), t.options, t.arguments, true), 0);
  });
  EXPECT_EQ(t.optionTexts(), (std::vector<std::string>{"-Xa", "-Dz=1", "-Dcmdline::z=1"}));
  EXPECT_EQ(t.argTexts(), (std::vector<std::string>{"b", "c"}));
  // Options point into the caller's own words, which now read with '-' for '@'.
  EXPECT_EQ(t.records[0].optionString, a.argv()[2] + 1);
  EXPECT_STREQ(a.argv()[2], "--Xa");
  EXPECT_EQ(t.args[0], a.argv()[1]);
  // The debug line shows each word as it arrived.
  EXPECT_EQ(printed,
            "lum>   argv[1] = \"b\"\nlum>   argv[2] = \"-@Xa\"\nlum>   argv[3] = \"c\"\nlum>   argv[4] = \"-@Dz=1\"\n");
}

TEST(ClassifyArguments, NoWordsLeaveBothTablesEmpty) {
  Tables& t = Tables::fresh();
  Argv a({"prog"});
  EXPECT_EQ(classifyArguments(a.argc(), a.argv(), t.options, t.arguments, true), 0);
  EXPECT_EQ(t.optionCount, 0);
  EXPECT_EQ(t.argCount, 0);
}

TEST(ClassifyArguments, RefusesWhatTheTablesCannotHoldAndNeverWritesPast) {
  Tables& t = Tables::fresh();
  t.options.limit = 3;
  t.arguments.limit = 2;
  Argv companions({"prog", "-@Da", "-@Db"});  // four options for a limit of three
  std::string out = lum::test::capture(1, [&] {
    EXPECT_EQ(classifyArguments(companions.argc(), companions.argv(), t.options, t.arguments, false), -1);
  });
  EXPECT_EQ(out, "Error: Too many VM options: at most 3 are allowed\n");
  // "-@Da" takes two records and "-@Db" the third; its companion is the one refused. What was
  // stored before the refusal stays.
  EXPECT_EQ(t.optionCount, 3);
  EXPECT_EQ(t.records[3].optionString, nullptr);

  Tables& u = Tables::fresh();
  u.arguments.limit = 2;
  Argv words({"prog", "a", "b", "c"});
  out = lum::test::capture(1, [&] {
    EXPECT_EQ(classifyArguments(words.argc(), words.argv(), u.options, u.arguments, false), -1);
  });
  EXPECT_EQ(out, "Error: Too many Java arguments: at most 2 are allowed\n");
  EXPECT_EQ(u.argCount, 2);
  EXPECT_EQ(u.args[2], nullptr);
}

TEST(EnvironmentProperties, OnlyKelvaneEntriesWithUnderscoresTurnedBeforeTheFirstEquals) {
  // The match is on the lower-case start of the entry alone, so "kelvanex=1" passes. Without an
  // '=', as in "kelvane_a_b", every underscore turns.
  std::vector<std::string> entries = {"kelvane_user_home=/opt/a_b", "KELVANE_X=1", "kelvane_a_b",  "kelvane_a=x_y=z_w",
                                      "kelvane=v",                  "kelvanex=1",  "PATH=/bin",   "kelvan_short=1",
                                      "xkelvane_a=1"};
  std::vector<char*> environment;
  for (auto& e : entries) environment.push_back(e.data());
  environment.push_back(nullptr);
  Tables& t = Tables::fresh();
  ASSERT_EQ(appendEnvironmentProperties(environment.data(), t.options), 0);
  EXPECT_EQ(t.optionTexts(), (std::vector<std::string>{"-Dkelvane.user.home=/opt/a_b", "-Dkelvane.a.b",
                                                       "-Dkelvane.a=x_y=z_w", "-Dkelvane=v", "-Dkelvanex=1"}));
  // The environment itself is not changed.
  EXPECT_EQ(entries[0], "kelvane_user_home=/opt/a_b");
}

TEST(EnvironmentProperties, RefusedWhenTheTableIsFull) {
  std::string entry = "kelvane_a=1";
  char* environment[] = {entry.data(), entry.data(), nullptr};
  Tables& t = Tables::fresh();
  t.options.limit = 1;
  std::string out = lum::test::capture(1, [&] { EXPECT_EQ(appendEnvironmentProperties(environment, t.options), -1); });
  EXPECT_EQ(out, "Error: Too many VM options: at most 1 are allowed\n");
  EXPECT_EQ(t.optionCount, 1);
}

// The process tables are handed to the VM whole: no record may keep what was there before,
// neither its text nor its extra information (only the exit record the VM is given later
// carries any).
TEST(BuildArgs, StartsFromRecordsWithNothingLeftInThem) {
  lum::test::TempDir device;
  lum::test::ScopedChdir cwd(device.path());
  // Static, so a record left uncleared would not point at storage that has ended.
  static char stale[] = "stale";
  for (int i = 0; i < kTableSize; ++i) {
    javaOptions[i].optionString = stale;
    javaOptions[i].extraInfo = stale;
    javaArgs[i] = stale;
  }
  auto launcher = std::make_unique<LumLauncherQnx>();
  Argv a({"prog", "-@Xint", "word"});
  ASSERT_EQ(launcher->buildArgs(a.argc(), a.argv()), 0);
  // "-@Xint" makes only one record, so a higher count shows that buildArgs adds options beyond
  // these words.
  ASSERT_GT(javaOptionCount, 1);
  for (int i = 0; i < kTableSize; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(javaOptions[i].extraInfo, nullptr);
    // Records below the count hold real texts, so only those from the count on must be null.
    if (i >= javaOptionCount) {
      EXPECT_EQ(javaOptions[i].optionString, nullptr);
    }
    if (i >= javaArgCount) {
      EXPECT_EQ(javaArgs[i], nullptr);
    }
  }
}

}  // namespace
}  // namespace lum::launch

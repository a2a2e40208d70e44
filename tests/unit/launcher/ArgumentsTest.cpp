#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "qnx/launcher/LaunchArguments.h"

namespace lum::launch {
namespace {

// Tables of our own, so each case starts empty.
struct Tables {
  JavaVMOption records[kTableSize] = {};
  int optionCount = 0;
  char* args[kTableSize] = {};
  int argCount = 0;
  OptionTable options{records, &optionCount, kBuildArgsRecordLimit};
  ArgumentTable arguments{args, &argCount, kTableSize};

  std::vector<std::string> optionTexts() const {
    std::vector<std::string> out;
    for (int i = 0; i < optionCount; ++i) out.emplace_back(records[i].optionString);
    return out;
  }
  std::vector<std::string> argTexts() const { return {args, args + argCount}; }
};

// Writable copies of the words, as a host's argv would be.
struct Argv {
  std::vector<std::vector<char>> storage;
  std::vector<char*> pointers;
  explicit Argv(const std::vector<std::string>& words) {
    for (const auto& w : words) storage.emplace_back(w.c_str(), w.c_str() + w.size() + 1);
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
    Tables t;
    Argv a({"prog", c.word});
    ASSERT_EQ(classifyArguments(a.argc(), a.argv(), t.options, t.arguments, false), 0);
    EXPECT_EQ(t.optionTexts(), c.options);
    EXPECT_EQ(t.argTexts(), c.args);
  }
}

TEST(ClassifyArguments, KeepsOrderAndChangesOptionWordsInPlace) {
  Tables t;
  Argv a({"prog", "b", "-@Xa", "c", "-@Dz=1"});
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
  Tables t;
  Argv a({"prog"});
  EXPECT_EQ(classifyArguments(a.argc(), a.argv(), t.options, t.arguments, true), 0);
  EXPECT_EQ(t.optionCount, 0);
  EXPECT_EQ(t.argCount, 0);
}

TEST(ClassifyArguments, RefusesWhatTheTablesCannotHoldAndNeverWritesPast) {
  Tables t;
  t.options.limit = 3;
  t.arguments.limit = 2;
  Argv companions({"prog", "-@Da", "-@Db"});  // four options for a limit of three
  std::string out = lum::test::capture(1, [&] {
    EXPECT_EQ(classifyArguments(companions.argc(), companions.argv(), t.options, t.arguments, false), -1);
  });
  EXPECT_EQ(out, "Error: Too many VM options: at most 3 are allowed\n");
  EXPECT_EQ(t.optionCount, 3);
  EXPECT_EQ(t.records[3].optionString, nullptr);

  Tables u;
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
  std::vector<std::string> entries = {"kelvane_user_home=/opt/a_b", "KELVANE_X=1", "kelvane_a_b",  "kelvane_a=x_y=z_w",
                                      "kelvane=v",                  "kelvanex=1",  "PATH=/bin",   "kelvan_short=1",
                                      "xkelvane_a=1"};
  std::vector<char*> environment;
  for (auto& e : entries) environment.push_back(e.data());
  environment.push_back(nullptr);
  Tables t;
  ASSERT_EQ(appendEnvironmentProperties(environment.data(), t.options), 0);
  EXPECT_EQ(t.optionTexts(), (std::vector<std::string>{"-Dkelvane.user.home=/opt/a_b", "-Dkelvane.a.b",
                                                       "-Dkelvane.a=x_y=z_w", "-Dkelvane=v", "-Dkelvanex=1"}));
  // The environment itself is not changed.
  EXPECT_EQ(entries[0], "kelvane_user_home=/opt/a_b");
}

TEST(EnvironmentProperties, RefusedWhenTheTableIsFull) {
  std::string entry = "kelvane_a=1";
  char* environment[] = {entry.data(), entry.data(), nullptr};
  Tables t;
  t.options.limit = 1;
  std::string out = lum::test::capture(1, [&] { EXPECT_EQ(appendEnvironmentProperties(environment, t.options), -1); });
  EXPECT_EQ(out, "Error: Too many VM options: at most 1 are allowed\n");
  EXPECT_EQ(t.optionCount, 1);
}

}  // namespace
}  // namespace lum::launch

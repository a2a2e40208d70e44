// Launch argument classification and the environment property rule, over tables of this
// target's own with fenced ends. Input, as lines: first "<option limit> <argument limit>
// <debug> <options already in the table>", then one command-line word a line; a line
// "--env" switches to environment entries (without it there is no environment at all).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "qnx/launcher/LaunchArguments.h"

namespace {

using namespace lum::fuzz;
using lum::launch::ArgumentTable;
using lum::launch::kTableSize;
using lum::launch::OptionTable;

constexpr int kFence = 8;  // records on each side of a table that nothing may touch
char kUnwritten[] = "unwritten";
char kFixed[] = "-Xfixed";
int kExtraInfo;

struct Input {
  int optionLimit = kTableSize;
  int argumentLimit = kTableSize;
  bool debug = false;
  int fixedOptions = 0;
  std::vector<std::string> words;
  bool hasEnvironment = false;
  std::vector<std::string> environment;
};

int clampTo(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

Input parse(const std::string& text) {
  Input in;
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    lines.push_back(line.substr(0, line.find('\0')));  // words are C texts
    at = end + 1;
  }
  std::vector<int> numbers;
  const std::string& head = lines[0];
  for (size_t at = 0; at < head.size() && numbers.size() < 4;) {
    while (at < head.size() && head[at] == ' ') ++at;
    size_t end = head.find(' ', at);
    if (end == std::string::npos) end = head.size();
    if (end > at) numbers.push_back(clampedAtoi(head.substr(at, end - at)));
    at = end;
  }
  if (numbers.size() > 0) in.optionLimit = clampTo(numbers[0], 0, kTableSize);
  if (numbers.size() > 1) in.argumentLimit = clampTo(numbers[1], 0, kTableSize);
  if (numbers.size() > 2) in.debug = numbers[2] != 0;
  if (numbers.size() > 3) in.fixedOptions = clampTo(numbers[3], 0, in.optionLimit);
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!in.hasEnvironment && lines[i] == "--env") {
      in.hasEnvironment = true;
      continue;
    }
    (in.hasEnvironment ? in.environment : in.words).push_back(lines[i]);
  }
  return in;
}

bool isOptionWord(const std::string& w) { return w.size() >= 4 && w[0] == '-' && w[1] == '@'; }

std::string propertyOf(const std::string& entry) {
  std::string option = "-D" + entry;
  for (size_t i = 2; i < option.size() && option[i] != '='; ++i)
    if (option[i] == '_') option[i] = '.';
  return option;
}

// An expected record: the exact pointer when it is the caller's own text, else a heap text.
struct Expected {
  const char* pointer;
  std::string text;
};

struct Tables {
  JavaVMOption records[kFence + kTableSize + kFence];
  char* entries[kFence + kTableSize + kFence];
  int optionCount = 0;
  int argumentCount = 0;

  Tables() {
    for (JavaVMOption& r : records) r = JavaVMOption{kUnwritten, &kExtraInfo};
    for (char*& e : entries) e = kUnwritten;
  }
  JavaVMOption* options() { return records + kFence; }
  char** arguments() { return entries + kFence; }
};

struct Words {
  std::vector<char*> argv;          // argv[0] is the program
  std::map<const char*, int> byStart;  // each word's first byte, for owner()
  explicit Words(const std::vector<std::string>& words) {
    argv.push_back(heapText("lum", 3));
    for (const std::string& w : words) argv.push_back(heapText(w.data(), w.size()));
    argv.push_back(nullptr);
    for (int i = 0; i < argc(); ++i) byStart[argv[i]] = i;
  }
  ~Words() {
    for (char* w : argv) std::free(w);
  }
  int argc() const { return static_cast<int>(argv.size()) - 1; }
  // Which word p points into (its NUL included), or -1.
  int owner(const char* p) const {
    auto next = byStart.upper_bound(p);
    if (next == byStart.begin()) return -1;
    --next;
    return p <= next->first + std::strlen(next->first) ? next->second : -1;
  }
};

// The options appended since index from: what the model says, in order.
void checkOptions(Tables& t, const Words& words, int from, const std::vector<Expected>& expected) {
  FUZZ_CHECK(t.optionCount == from + static_cast<int>(expected.size()));
  for (int i = 0; i < from; ++i) FUZZ_CHECK(t.options()[i].optionString == kFixed);
  for (size_t k = 0; k < expected.size(); ++k) {
    const char* got = t.options()[from + k].optionString;
    FUZZ_CHECK(got != kUnwritten && got[0] == '-');
    FUZZ_CHECK(got == expected[k].text);
    if (expected[k].pointer)
      FUZZ_CHECK(got == expected[k].pointer);
    else
      FUZZ_CHECK(words.owner(got) < 0);  // a text of its own, not a caller's word
  }
}

// Nothing outside the used part of either table was written; extraInfo never.
void checkFences(Tables& t) {
  const int used = kFence + t.optionCount;
  for (int i = 0; i < kFence + kTableSize + kFence; ++i) {
    FUZZ_CHECK(t.records[i].extraInfo == &kExtraInfo);
    if (i < kFence || i >= used) FUZZ_CHECK(t.records[i].optionString == kUnwritten);
  }
  const int usedArguments = kFence + t.argumentCount;
  for (int i = 0; i < kFence + kTableSize + kFence; ++i)
    if (i < kFence || i >= usedArguments) FUZZ_CHECK(t.entries[i] == kUnwritten);
}

void freeOwnTexts(Tables& t, const Words& words, int from) {
  for (int i = from; i < t.optionCount; ++i)
    if (words.owner(t.options()[i].optionString) < 0) std::free(t.options()[i].optionString);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The debug and error lines go to standard output; libFuzzer reports on standard error.
  FUZZ_CHECK(std::freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input in = parse(std::string(reinterpret_cast<const char*>(data), size));
  Words words(in.words);
  Tables t;
  for (int i = 0; i < in.fixedOptions; ++i) t.options()[i].optionString = kFixed;
  t.optionCount = in.fixedOptions;
  OptionTable options{t.options(), &t.optionCount, in.optionLimit};
  ArgumentTable arguments{t.arguments(), &t.argumentCount, in.argumentLimit};

  // The model: each word in order into one table, until a table would overflow.
  std::vector<Expected> expectedOptions;
  std::vector<char*> expectedArguments;
  int expectedResult = 0;
  int visited = 0;  // words looked at, the refused one included
  for (size_t i = 0; i < in.words.size() && expectedResult == 0; ++i) {
    const std::string& w = in.words[i];
    char* word = words.argv[i + 1];
    ++visited;
    if (!isOptionWord(w)) {
      if (static_cast<int>(expectedArguments.size()) >= in.argumentLimit) expectedResult = -1;
      else expectedArguments.push_back(word);
      continue;
    }
    if (in.fixedOptions + static_cast<int>(expectedOptions.size()) >= in.optionLimit) {
      expectedResult = -1;
      continue;
    }
    expectedOptions.push_back({word + 1, "-" + w.substr(2)});
    if (w[2] != 'D') continue;
    if (in.fixedOptions + static_cast<int>(expectedOptions.size()) >= in.optionLimit) expectedResult = -1;
    else expectedOptions.push_back({nullptr, "-Dcmdline::" + w.substr(3)});
  }

  int result = lum::launch::classifyArguments(words.argc(), words.argv.data(), options, arguments, in.debug);
  FUZZ_CHECK(result == expectedResult);
  checkFences(t);
  checkOptions(t, words, in.fixedOptions, expectedOptions);
  FUZZ_CHECK(t.argumentCount == static_cast<int>(expectedArguments.size()));
  for (size_t k = 0; k < expectedArguments.size(); ++k) FUZZ_CHECK(t.arguments()[k] == expectedArguments[k]);

  // Every word that was taken is in exactly one table; a word option is followed by a
  // companion exactly when its third character is 'D'.
  for (int i = 1; i < words.argc(); ++i) {
    const std::string& original = in.words[i - 1];
    const char* word = words.argv[i];
    int asArgument = 0, asOption = 0, optionIndex = -1;
    for (int k = 0; k < t.argumentCount; ++k) asArgument += t.arguments()[k] == word;
    for (int k = 0; k < t.optionCount; ++k) {
      if (words.owner(t.options()[k].optionString) != i) continue;
      ++asOption;
      optionIndex = k;
    }
    const bool refused = result != 0 && i == visited;
    if (i > visited || refused) {
      FUZZ_CHECK(asArgument + asOption <= (refused ? 1 : 0));
    } else {
      FUZZ_CHECK(asArgument + asOption == 1);
    }
    if (asOption) {
      FUZZ_CHECK(isOptionWord(original) && t.options()[optionIndex].optionString == word + 1);
      FUZZ_CHECK(std::string(word) == "--" + original.substr(2));
      const bool companion = optionIndex + 1 < t.optionCount &&
                             words.owner(t.options()[optionIndex + 1].optionString) < 0;
      if (!refused) FUZZ_CHECK(companion == (original[2] == 'D'));
      if (companion) FUZZ_CHECK(original[2] == 'D');
    } else if (!(refused && isOptionWord(original))) {
      // A refused option word may already read '-' for '@'; every other one is as it came.
      FUZZ_CHECK(std::string(word) == original);
    }
  }

  if (result == 0) {
    // The environment properties come after everything classification appended.
    std::vector<char*> environment;
    for (const std::string& e : in.environment) environment.push_back(heapText(e.data(), e.size()));
    environment.push_back(nullptr);
    const int before = t.optionCount;
    std::vector<Expected> expectedProperties;
    int expectedEnvResult = 0;
    for (const std::string& e : in.environment) {
      if (e.compare(0, 7, "kelvane") != 0) continue;
      if (before + static_cast<int>(expectedProperties.size()) >= in.optionLimit) {
        expectedEnvResult = -1;
        break;
      }
      expectedProperties.push_back({nullptr, propertyOf(e)});
    }
    int envResult = lum::launch::appendEnvironmentProperties(in.hasEnvironment ? environment.data() : nullptr, options);
    if (!in.hasEnvironment) {
      expectedEnvResult = 0;
      expectedProperties.clear();
    }
    FUZZ_CHECK(envResult == expectedEnvResult);
    checkFences(t);
    FUZZ_CHECK(t.optionCount == before + static_cast<int>(expectedProperties.size()));
    for (size_t k = 0; k < expectedProperties.size(); ++k) {
      const char* got = t.options()[before + k].optionString;
      FUZZ_CHECK(words.owner(got) < 0 && got == expectedProperties[k].text);
      for (char* e : environment) FUZZ_CHECK(got != e);
    }
    for (size_t k = 0; k < in.environment.size(); ++k) FUZZ_CHECK(environment[k] == in.environment[k]);
    for (char* e : environment) std::free(e);
  }
  freeOwnTexts(t, words, in.fixedOptions);
  return 0;
}

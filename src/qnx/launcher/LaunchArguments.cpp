/*
 * Sorts the command line into VM options and Java arguments, and turns matching environment
 * entries into further VM options. Both passes append to the caller's option table and share its
 * limit. Each stops at the first failure, printing an Error line and returning -1, with earlier
 * appends left in place.
 */
#include "qnx/launcher/LaunchArguments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/BoundedText.h"

namespace lum {
namespace launch {
namespace {

const char kOptionPrefix[] = "-@";
const char kCompanionPrefix[] = "-Dcmdline::";
const char kPropertyPrefix[] = "kelvane";

int refuseOutOfMemory() {
  std::printf("Error: Out of memory while building the VM options\n");
  return -1;
}

// At least two characters must follow the prefix: "-@X" stays a Java argument.
bool isOptionWord(const char* word) {
  return std::strlen(word) >= 4 && std::strncmp(word, kOptionPrefix, 2) == 0;
}

}  // namespace

int refuseTooManyOptions(const OptionTable& options) {
  std::printf("Error: Too many VM options: at most %d are allowed\n", options.limit);
  return -1;
}

int classifyArguments(int argc, char** argv, OptionTable& options, ArgumentTable& arguments, bool debug) {
  for (int i = 1; i < argc; ++i) {
    char* word = argv[i];
    if (debug) std::printf("lum>   argv[%d] = \"%s\"\n", i, word);
    if (!isOptionWord(word)) {
      if (!arguments.append(word)) {
        std::printf("Error: Too many Java arguments: at most %d are allowed\n", arguments.limit);
        return -1;
      }
      continue;
    }
    // Rewrites argv itself: "-@Dfoo=1" becomes "--Dfoo=1", so word + 1 reads "-Dfoo=1" and word +
    // 3 "foo=1", giving the companion "-Dcmdline::foo=1".
    word[1] = '-';
    if (!options.append(word + 1)) return refuseTooManyOptions(options);
    if (word[2] == 'D') {
      char* companion = formatNew("%s%s", kCompanionPrefix, word + 3);
      if (!companion) return refuseOutOfMemory();
      if (!options.append(companion)) {
        std::free(companion);
        return refuseTooManyOptions(options);
      }
    }
  }
  return 0;
}

int appendEnvironmentProperties(char** environment, OptionTable& options) {
  for (char** entry = environment; entry && *entry; ++entry) {
    if (std::strncmp(*entry, kPropertyPrefix, sizeof kPropertyPrefix - 1) != 0) continue;
    char* option = formatNew("-D%s", *entry);
    if (!option) return refuseOutOfMemory();
    // Only the name changes, the value keeps its underscores: "kelvane_a_b=c_d" gives
    // "-Dkelvane.a.b=c_d".
    for (char* c = option + 2; *c && *c != '='; ++c)
      if (*c == '_') *c = '.';
    if (!options.append(option)) {
      std::free(option);
      return refuseTooManyOptions(options);
    }
  }
  return 0;
}

}  // namespace launch
}  // namespace lum

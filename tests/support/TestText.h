#ifndef LUM_TESTS_TESTTEXT_H
#define LUM_TESTS_TESTTEXT_H

// Reading what test programs print, and showing bytes in failure messages.

#include <cstddef>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace lum::test {

// The "key=value" lines of text (the Java test programs print their findings so), split at
// the first '='; the first line of a key wins, other lines are ignored.
inline std::map<std::string, std::string> keyValues(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return out;
}

// Lower-case hex of n octets.
inline std::string hex(const unsigned char* p, size_t n) {
  std::string s;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", p[i]);
    s += two;
  }
  return s;
}

}  // namespace lum::test

#endif

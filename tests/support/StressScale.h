#ifndef LUM_TESTS_STRESSSCALE_H
#define LUM_TESTS_STRESSSCALE_H

#include <cstdlib>

namespace lum::test {

// Repeat counts of the concurrency tests grow with LUM_STRESS_SCALE (scripts/stress.sh);
// the unit suite runs at 1.
inline int stressScale() {
  const char* text = std::getenv("LUM_STRESS_SCALE");
  int scale = text ? std::atoi(text) : 1;
  return scale > 0 ? scale : 1;
}

}  // namespace lum::test

#endif

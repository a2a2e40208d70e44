// lum_bench_walk DIR: prints the class path that the walk builds from DIR, as find
// prints what it finds; the process the class-path benchmark times against find's.

#include <cstdio>

#include "lum/ClassPath.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argc > 0 ? argv[0] : "lum_bench_walk");
    return 2;
  }
  static char classPath[32000];
  int result = initPathHelper(argv[1], classPath, sizeof classPath);
  std::fputs(classPath, stdout);
  return result == 0 ? 0 : 1;
}

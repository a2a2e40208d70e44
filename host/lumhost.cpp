// The host executable: hands its command line to the library's entry.
//   lumhost MAIN_CLASS [WORD...]

#include <cstdio>

#include "lum/LumLauncher.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MAIN_CLASS [WORD...]\n", argc > 0 ? argv[0] : "lumhost");
    return 2;
  }
  // The class name takes the program-path slot; the words after it are the launch
  // arguments. A Java exit call ends the process inside the entry.
  return launchLum(argv[1], argc - 1, argv + 1) == 0 ? 0 : 1;
}

// A host with an exit handler and buffered output of its own, as a native application that
// embeds the platform has: both must survive a Java exit call.
//   exiting_host MAIN_CLASS [WORD...]

#include <cstdio>
#include <cstdlib>

#include "lum/launch.h"

namespace {

// Standard output is a pipe here, so fully buffered: this reaches it only if the process
// ends through exit, which flushes after the handlers have run.
void announce() { std::printf("exit handler ran"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::atexit(announce);
  // Never flushed by hand either.
  if (std::FILE* log = std::fopen("native.log", "w")) std::fprintf(log, "buffered before the launch\n");
  return launchLum(argv[1], argc - 1, argv + 1) == 0 ? 0 : 1;
}

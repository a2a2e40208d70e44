// The host executable: hands its command line to the library's entry.
//   lumhost MAIN_CLASS [WORD...]
//   lumhost --dry-run MAIN_CLASS [WORD...]
//   lumhost -h | --help | -version | --version

#include <stdlib.h>

#include <cstdio>
#include <cstring>

#include "lum/launch.h"

namespace {

void usage(std::FILE* to, const char* program) {
  std::fprintf(to,
               "usage: %s [--dry-run] MAIN_CLASS [WORD...]\n"
               "       %s -h | --help | -version | --version\n"
               "  MAIN_CLASS  the class whose main(String[]) runs: com.example.Main or com/example/Main\n"
               "  WORD        -@OPTION hands OPTION to the Java VM (-@Xint, -@Dname=value);\n"
               "              any other word is an argument of main\n"
               "  --dry-run   checks the launch: every step up to finding main(String[]), the\n"
               "              VM's creation included, then a line that main was found, not run\n"
               "  -h, --help  print this usage and exit\n"
               "  -version, --version\n"
               "              print the version (lumhost VERSION) and exit\n",
               program, program);
}

// What was asked for and could not be written (a full disk, a closed pipe) is a failure.
int written(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::perror("lumhost: standard output");
  return 1;
}

bool is(const char* word, const char* a, const char* b) {
  return std::strcmp(word, a) == 0 || std::strcmp(word, b) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "lumhost";
  if (argc < 2) {
    usage(stderr, program);
    return 2;
  }
  // As the only word; followed by more words, each is a class name like any other.
  if (argc == 2 && is(argv[1], "-h", "--help")) {
    usage(stdout, program);
    return written(0);
  }
  // Answered here, as java --version does, without creating a VM.
  if (argc == 2 && is(argv[1], "-version", "--version")) {
    std::printf("lumhost %s\n", LUM_VERSION);
    return written(0);
  }
  if (std::strcmp(argv[1], "--dry-run") == 0) {
    if (argc < 3) {
      usage(stderr, program);
      return 2;
    }
    // The library's switch; it takes the variable out of the environment once read.
    if (setenv("lum_dry_run", "1", 1) != 0) {
      std::perror("lumhost: --dry-run");
      return 1;
    }
    --argc;
    ++argv;
  }
  // The VM's class lookup takes the name with slashes; a Java user types dots.
  for (char* c = argv[1]; *c; ++c)
    if (*c == '.') *c = '/';
  // The class name takes the program-path slot; the words after it are the launch
  // arguments. A Java exit call ends the process inside the entry.
  return launchLum(argv[1], argc - 1, argv + 1) == 0 ? 0 : 1;
}

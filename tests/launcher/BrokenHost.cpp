// A host that calls the entry with a broken argument vector, as a careless one would.
//   broken_host null-argv|null-entry|null-last|null-class [then-launch]
// null-last counts the vector's terminating NULL among the arguments, the commonest slip.
// With then-launch it calls the entry once more, soundly, after the refusal.

#include <cstring>

#include "lum/launch.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char program[] = "broken_host";
  char word[] = "word";
  char* withHole[] = {program, word, nullptr, word, nullptr};
  char* sound[] = {program, word, nullptr};
  int result = std::strcmp(argv[1], "null-argv") == 0    ? launchLum("app/Main", 3, nullptr)
               : std::strcmp(argv[1], "null-class") == 0 ? launchLum(nullptr, 2, sound)
               : std::strcmp(argv[1], "null-last") == 0  ? launchLum("app/Main", 3, sound)
                                                          : launchLum("app/Main", 4, withHole);
  if (result != -1) return 3;
  if (argc > 2) {
    return launchLum("app/Main", 2, sound) == 0 ? 0 : 1;
  }
  return 1;
}

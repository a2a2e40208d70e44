/* Two small libraries for check-target-imports.sh: with LUM_LINUX_ONLY one calls functions
 * QNX Neutrino 6.5 lacks, without it the portable ones it has instead. */
#define _GNU_SOURCE
#include <dirent.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

__attribute__((visibility("default"))) int lum_fixture_open(int fd, const char* path, char** text, ...) {
#ifdef LUM_LINUX_ONLY
  va_list args;
  va_start(args, text);
  int n = vasprintf(text, path, args);
  va_end(args);
  DIR* dir = fdopendir(fd);
  char* copy = strndup(path, 4);
#else
  int n = snprintf(NULL, 0, "%d", fd);
  DIR* dir = opendir(path);
  char* copy = strdup(path);
  *text = NULL;
#endif
  free(copy);
  if (dir != NULL) closedir(dir);
  return n;
}

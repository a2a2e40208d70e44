#ifndef LUM_FILEUTIL_H
#define LUM_FILEUTIL_H

#include "lum/export.h"

namespace LumLib {

// Static file-system helpers; the tests answer 1 (true) or 0 (false).
class LUM_API FileUtil {
 public:
  // The text after the last '.' of name (a pointer into name), or "" without a '.'.
  static const char* getExtension(const char* name);
  // stat succeeds (links followed) and the file is a directory.
  static int isDirectory(const char* path);
  // stat succeeds (links followed).
  static int exists(const char* path);
  // mkdir 0777 (umask applies); EEXIST counts as success.
  static int createDirectory(const char* path);
  // Creates every missing directory along path except its last component.
  static int verifyPath(const char* path);

 private:
  FileUtil();  // never made: the helpers are static
};

}  // namespace LumLib

#endif

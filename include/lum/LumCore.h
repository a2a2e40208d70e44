#ifndef LUM_LUMCORE_H
#define LUM_LUMCORE_H

#include "lum/export.h"

// The core service: the installation home and the last system error.
class LUM_API LumCore {
 public:
  // Copies the installation home into buffer with bounded-copy (strncpy) semantics.
  virtual void getSovaHome(char* buffer, unsigned int capacity) = 0;
  // Writes "ERROR: [errno] text" to standard error when errno is not 0; errno is kept.
  virtual void printLastError() = 0;
  virtual ~LumCore();

  // Creates the instance once, even when threads race for the first call.
  static LumCore* getInstance();
  // Only when no other thread can still use the instance.
  static void unload();

 protected:
  LumCore() {}

 private:
  // As Lum::instance: through the library's atomic operations only.
  static LumCore* volatile instance;
};

class LUM_API LumCoreQnx : public LumCore {
 public:
  virtual void getSovaHome(char* buffer, unsigned int capacity);
  virtual void printLastError();
  virtual ~LumCoreQnx();
};

#endif

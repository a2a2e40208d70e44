#ifndef LUM_LUMQNX_H
#define LUM_LUMQNX_H

#include <pthread.h>
#include <stdint.h>

#include "lum/Lum.h"
#include "lum/LumCore.h"

class LUM_API LumQnx : public Lum {
 public:
  LumQnx();
  virtual ~LumQnx();

  virtual int getHostId(char* buffer, unsigned int capacity);
  virtual int getHostModel(char* buffer, unsigned int capacity);
  virtual int getLocalHost(char* buffer, unsigned int capacity);
  virtual int getLocalHost6(char* buffer, unsigned int capacity);
  virtual void digestMD5(unsigned char* data, int length, unsigned char* digest);
  virtual long long getTickCount();
  virtual long long getNanos();
  virtual int setTime(long long millis);
  virtual int dumpThreads();
  virtual int traceEvent(int event);
  virtual void generateUuid(long long* mostSig, long long* leastSig);
  virtual void getSovaHome(char* buffer, unsigned int capacity);
  virtual int lockFile(const char* path);
  virtual int unlockFile(const char* path, int descriptor);
  virtual void printLastError();
  virtual int getHostDisplay(char* buffer, unsigned int capacity);

  // The core service the two forwarded operations go to.
  LumCore* coreService() const { return core; }

 private:
  LumCore* core;                  // not owned; outlives this object
  pthread_mutex_t clockMutex;     // recursive; guards the six members below only
  uint64_t lastCycles;            // counter at the previous clock read
  uint64_t elapsedCycles;         // all ones until the first clock read
  uint64_t cyclesPerMilli;        // 0 until first needed
  uint64_t cyclesPerMicro;        // 0 until first needed
  // Set with the divisor: floor((2^64 - 1) / divisor), so that a read divides by
  // multiplying (see LumQnxClock.cpp).
  uint64_t milliReciprocal;
  uint64_t microReciprocal;

  // No copying: a mutex cannot be copied.
  LumQnx(const LumQnx&);
  LumQnx& operator=(const LumQnx&);
};

#endif

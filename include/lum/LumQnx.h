#ifndef LUM_LUMQNX_H
#define LUM_LUMQNX_H

#include <pthread.h>

#include <cstdint>

#include "lum/Lum.h"
#include "lum/LumCore.h"

class LUM_API LumQnx : public Lum {
 public:
  LumQnx();
  ~LumQnx() override;

  int getHostId(char* buffer, unsigned int capacity) override;
  int getHostModel(char* buffer, unsigned int capacity) override;
  int getLocalHost(char* buffer, unsigned int capacity) override;
  int getLocalHost6(char* buffer, unsigned int capacity) override;
  void digestMD5(unsigned char* data, int length, unsigned char* digest) override;
  long long getTickCount() override;
  long long getNanos() override;
  int setTime(long long millis) override;
  int dumpThreads() override;
  int traceEvent(int event) override;
  void generateUuid(long long* mostSig, long long* leastSig) override;
  void getSovaHome(char* buffer, unsigned int capacity) override;
  int lockFile(const char* path) override;
  int unlockFile(const char* path, int descriptor) override;
  void printLastError() override;
  int getHostDisplay(char* buffer, unsigned int capacity) override;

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
};

#endif

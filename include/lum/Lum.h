#ifndef LUM_LUM_H
#define LUM_LUM_H

#include "lum/export.h"

// The platform service. Buffer operations take the caller's buffer and its size in
// bytes and never write beyond it. Results are 0 for success and -1 for failure unless
// stated otherwise; nothing throws.
class LUM_API Lum {
 public:
  virtual ~Lum();

  // First word of the host-id file (at most 32 characters); -1 and the fallback
  // "QNX-aaa-bbbb-cccc-dddd-eeee" when capacity <= 32 or the file cannot be opened.
  virtual int getHostId(char* buffer, unsigned int capacity) = 0;
  // First word of the model file (at most 16 characters); -1 and "???" otherwise.
  virtual int getHostModel(char* buffer, unsigned int capacity) = 0;
  // First non-loopback IPv4 address text, "127.0.0.1" when none; -1 (buffer untouched)
  // when the interface list cannot be read.
  virtual int getLocalHost(char* buffer, unsigned int capacity) = 0;
  // The preferred local IPv6 address text, "::1" when none; -1 as above.
  virtual int getLocalHost6(char* buffer, unsigned int capacity) = 0;
  // MD5 of length bytes at data into the 16 bytes at digest.
  virtual void digestMD5(unsigned char* data, int length, unsigned char* digest) = 0;
  // Milliseconds since this instance's first clock read; never decreases.
  virtual long long getTickCount() = 0;
  // The cycle counter in nanoseconds, a multiple of 1000.
  virtual long long getNanos() = 0;
  // Sets the wall clock (unless millis is 0) and copies it into the hardware clock;
  // the clock utility's exit status, or -1 when it cannot be started.
  virtual int setTime(long long millis) = 0;
  // Asks the VM in this process for a thread dump; the signal call's result.
  virtual int dumpThreads() = 0;
  // Records a numbered kernel trace event; 0, or -1 when it cannot be recorded.
  virtual int traceEvent(int event) = 0;
  // A new time-based UUID as its two 64-bit halves.
  virtual void generateUuid(long long* mostSig, long long* leastSig) = 0;
  virtual void getSovaHome(char* buffer, unsigned int capacity) = 0;
  // 0 when an exclusive advisory lock could be had at this moment; none is kept.
  virtual int lockFile(const char* path) = 0;
  // Releases any advisory lock on path; descriptor is not used.
  virtual int unlockFile(const char* path, int descriptor) = 0;
  virtual void printLastError() = 0;
  // First word of the display file (at most 16 characters); -1 and "???" otherwise.
  virtual int getHostDisplay(char* buffer, unsigned int capacity) = 0;

  // Creates the instance once, even when threads race for the first call.
  static Lum* getInstance();
  // Only when no other thread can still use the instance.
  static void unload();

 protected:
  Lum() {}

 private:
  // Null until the first getInstance. Read without a lock and written under one, through
  // the library's atomic operations only (acquire and release ordering).
  static Lum* volatile instance;
};

#endif

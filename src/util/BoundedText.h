#ifndef LUM_UTIL_BOUNDEDTEXT_H
#define LUM_UTIL_BOUNDEDTEXT_H

// Text into caller-owned buffers of known capacity. Each helper always terminates the
// buffer (when it has any room) and reports whether the whole text fitted, so that a
// caller can refuse rather than go on with a silently cut text.

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lum {

// printf into out[capacity]; true when the whole text fitted.
__attribute__((format(printf, 3, 4))) inline bool formatInto(char* out, size_t capacity,
                                                               const char* format, ...) {
  if (capacity == 0) return false;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(out, capacity, format, args);
  va_end(args);
  return n >= 0 && static_cast<size_t>(n) < capacity;
}

// Copies text into out[capacity]; true when it fitted.
inline bool copyInto(char* out, size_t capacity, const char* text) {
  if (capacity == 0) return false;
  size_t n = std::strlen(text);
  if (n >= capacity) {
    std::memcpy(out, text, capacity - 1);
    out[capacity - 1] = '\0';
    return false;
  }
  std::memcpy(out, text, n + 1);
  return true;
}

// printf into a new heap text of exactly the needed size, from malloc (never freed by the
// caller in this library: option texts handed to the VM live for the process); null on
// failure. Measured first, then written: the target's C library has no vasprintf.
__attribute__((format(printf, 1, 2))) inline char* formatNew(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(NULL, 0, format, args);
  va_end(args);
  if (n < 0) return NULL;
  const size_t size = static_cast<size_t>(n) + 1;
  char* out = static_cast<char*>(std::malloc(size));
  if (!out) return NULL;
  va_start(args, format);
  const int written = std::vsnprintf(out, size, format, args);
  va_end(args);
  if (written != n) {
    std::free(out);
    return NULL;
  }
  return out;
}

}  // namespace lum

#endif

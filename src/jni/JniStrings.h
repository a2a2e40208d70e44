#ifndef LUM_JNI_JNISTRINGS_H
#define LUM_JNI_JNISTRINGS_H

// The characters of a Java string for the life of a scope, released on every way out;
// and Java strings of bytes that the VM did not make.

#include <jni.h>

#include <cstddef>
#include <cstdlib>

namespace lum::jni {

// The length of the well-formed modified UTF-8 sequence at p (whose first byte is not
// NUL), 0 when there is none. A NUL ends any sequence, so nothing past it is read.
inline size_t utfSequenceLength(const unsigned char* p) {
  auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  if (p[0] < 0x80) return 1;
  if ((p[0] & 0xE0) == 0xC0) return continuation(p[1]) ? 2 : 0;
  if ((p[0] & 0xF0) == 0xE0) return continuation(p[1]) && continuation(p[2]) ? 3 : 0;
  return 0;
}

// A Java string of bytes from outside the VM: device files, the environment. The VM takes
// modified UTF-8 only and misreads anything else, dropping characters; each byte that
// belongs to no well-formed sequence becomes U+FFFD instead. Null with OutOfMemoryError
// pending when no room can be had.
inline jstring newStringFromBytes(JNIEnv* env, const char* text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  size_t length = 0;
  size_t malformed = 0;
  while (in[length]) {
    size_t n = utfSequenceLength(in + length);
    if (n == 0) ++malformed;
    length += n ? n : 1;
  }
  if (malformed == 0) return env->NewStringUTF(text);
  static constexpr char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD
  char* out = static_cast<char*>(std::malloc(length + 2 * malformed + 1));
  if (!out) {
    if (jclass type = env->FindClass("java/lang/OutOfMemoryError")) env->ThrowNew(type, "[lum] no room for a string");
    return nullptr;
  }
  size_t o = 0;
  for (size_t i = 0; in[i];) {
    size_t n = utfSequenceLength(in + i);
    if (n == 0) {
      for (size_t k = 0; k < 3; ++k) out[o++] = kReplacement[k];
      ++i;
    } else {
      for (size_t k = 0; k < n; ++k) out[o++] = static_cast<char>(in[i++]);
    }
  }
  out[o] = '\0';
  jstring result = env->NewStringUTF(out);
  std::free(out);
  return result;
}

class UtfChars {
 public:
  // A null string gives null without asking the VM. When the VM cannot supply the
  // characters it gives null too, with OutOfMemoryError pending.
  UtfChars(JNIEnv* env, jstring text)
      : env_(env), text_(text), chars_(text ? env->GetStringUTFChars(text, nullptr) : nullptr) {}
  // Releasing is one of the calls allowed while an exception is pending.
  ~UtfChars() {
    if (chars_) env_->ReleaseStringUTFChars(text_, chars_);
  }
  UtfChars(const UtfChars&) = delete;
  UtfChars& operator=(const UtfChars&) = delete;

  // Modified UTF-8, NUL-terminated; null as described above.
  const char* get() const { return chars_; }
  explicit operator bool() const { return chars_ != nullptr; }

 private:
  JNIEnv* env_;
  jstring text_;
  const char* chars_;
};

}  // namespace lum::jni

#endif

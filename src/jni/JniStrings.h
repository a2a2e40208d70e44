#ifndef LUM_JNI_JNISTRINGS_H
#define LUM_JNI_JNISTRINGS_H

// The characters of a Java string for the life of a scope, released on every way out.

#include <jni.h>

namespace lum::jni {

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

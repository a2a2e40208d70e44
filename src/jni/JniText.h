#ifndef LUM_JNI_JNITEXT_H
#define LUM_JNI_JNITEXT_H

// Texts between Java strings and the system, in standard UTF-8 both ways. The VM's
// UTF-8 calls (GetStringUTFChars, NewStringUTF) speak modified UTF-8, which would name
// another file or variable than Java means and misread what the system hands back.

#include <jni.h>

#include <cstddef>

#include "util/Compiler.h"

namespace lum {
namespace jni {

// A Java string of bytes from the system (the command line, the environment, device
// files), decoded as UTF-8 with U+FFFD for what is ill-formed. Null with an exception
// pending when the VM or this process has no room for it.
jstring newStringFromUtf8(JNIEnv* env, const char* bytes, std::size_t size);
jstring newStringFromUtf8(JNIEnv* env, const char* text);

// A Java string's text as the system takes it, NUL-terminated standard UTF-8 (an
// unpaired surrogate as U+FFFD), for the life of a scope.
class SystemText {
 public:
  SystemText(JNIEnv* env, jstring text);
  ~SystemText();

  // Null without asking the VM for a null string; null with nothing pending for a string
  // holding U+0000, which the system would read as a shorter, different text; null with
  // an exception pending when there is no room for it.
  const char* get() const { return text_; }

 private:
  // Room for most paths and names without going to the heap.
  char inline_[256];
  char* text_;

  LUM_DISALLOW_COPY(SystemText);
};

}  // namespace jni
}  // namespace lum

#endif

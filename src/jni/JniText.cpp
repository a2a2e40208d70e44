#include "jni/JniText.h"

#include <stdint.h>

#include <cstdlib>
#include <cstring>

#include "jni/JniBoundary.h"
#include "util/Compiler.h"
#include "util/Utf8.h"

// The codec reads and writes Java's UTF-16 units in place: the calls below take jchar
// buffers as uint16_t, which compiles only where the two are one type.

namespace lum {
namespace jni {
namespace {

const jsize kMaxJavaLength = 0x7FFFFFFF;

// count elements on the stack when few, else on the heap; null when there is no room.
template <typename T, std::size_t N>
class Scratch {
 public:
  explicit Scratch(std::size_t count)
      : data_(count <= N ? inline_
                         : count > SIZE_MAX / sizeof(T) ? NULL : static_cast<T*>(std::malloc(count * sizeof(T)))) {}
  ~Scratch() {
    if (data_ != inline_) std::free(data_);
  }
  T* get() const { return data_; }

 private:
  T inline_[N];
  T* data_;

  LUM_DISALLOW_COPY(Scratch);
};

void raiseNoRoom(JNIEnv* env) { raise(env, "java/lang/OutOfMemoryError", "[lum] no room for a string"); }

}  // namespace

jstring newStringFromUtf8(JNIEnv* env, const char* bytes, std::size_t size) {
  Scratch<jchar, 256> units(utf8::decodedCapacity(size));
  if (!units.get()) {
    raiseNoRoom(env);
    return NULL;
  }
  std::size_t count = utf8::decode(bytes, size, units.get());
  if (count > static_cast<std::size_t>(kMaxJavaLength)) {
    raiseNoRoom(env);
    return NULL;
  }
  // Null with OutOfMemoryError pending when the VM has no room.
  return env->NewString(units.get(), static_cast<jsize>(count));
}

jstring newStringFromUtf8(JNIEnv* env, const char* text) { return newStringFromUtf8(env, text, std::strlen(text)); }

SystemText::SystemText(JNIEnv* env, jstring text) : text_(NULL) {
  if (!text) return;
  // GetStringLength raises nothing; another call into the VM costs a tenth of a lookup.
  jsize length = env->GetStringLength(text);
  if (length < 0) return;
  Scratch<jchar, 128> units(static_cast<std::size_t>(length));
  if (!units.get()) {
    raiseNoRoom(env);
    return;
  }
  env->GetStringRegion(text, 0, length, units.get());
  if (env->ExceptionCheck()) return;
  for (jsize i = 0; i < length; ++i)
    if (units.get()[i] == 0) return;

  // Three bytes a unit overflow a 32-bit size for the longest strings.
  std::size_t count = static_cast<std::size_t>(length);
  char* out = NULL;
  if (count <= (SIZE_MAX - 1) / 3) {
    std::size_t capacity = utf8::encodedCapacity(count) + 1;
    out = capacity <= sizeof inline_ ? inline_ : static_cast<char*>(std::malloc(capacity));
  }
  if (!out) {
    raiseNoRoom(env);
    return;
  }
  out[utf8::encode(units.get(), count, out)] = '\0';
  text_ = out;
}

SystemText::~SystemText() {
  if (text_ != inline_) std::free(text_);
}

}  // namespace jni
}  // namespace lum

// File extensions: the text after the last '.', as a pointer into the name itself, or an
// empty text without a '.'. Input: the name's bytes (as C text, so up to a NUL).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "lum/FileUtil.h"

using namespace lum::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = asCText(reinterpret_cast<const char*>(data), size);
  char* text = heapText(name.data(), name.size());

  const char* extension = LumLib::FileUtil::getExtension(text);
  FUZZ_CHECK(extension != nullptr);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    FUZZ_CHECK(*extension == '\0');
  } else {
    FUZZ_CHECK(extension == text + dot + 1);
    FUZZ_CHECK(std::strchr(extension, '.') == nullptr);
  }
  // Nothing is copied or changed.
  FUZZ_CHECK(name == text);

  // A name and an extension without a dot, joined by one, give that extension back.
  const std::string tail = name.substr(dot == std::string::npos ? 0 : dot + 1);
  const std::string joined = name + "." + tail;
  FUZZ_CHECK(std::string(LumLib::FileUtil::getExtension(joined.c_str())) == tail);
  std::free(text);
  return 0;
}

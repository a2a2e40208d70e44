// The host-information words: the first word of the file (at most the row's limit of
// characters) or the fallback text cut to the capacity, into a fenced buffer of every
// capacity. Input: a first line "<id|model|display> <capacity> [missing]", then the
// file's bytes.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "lum/LumQnx.h"

namespace {

using namespace lum::fuzz;

struct Row {
  const char* name;
  const char* file;
  unsigned int floor;
  const char* fallback;
  int (LumQnx::*read)(char*, unsigned int);
};

const Row kRows[] = {
    {"id", lum::device::kHostIdFile, 32, "QNX-aaa-bbbb-cccc-dddd-eeee", &LumQnx::getHostId},
    {"model", lum::device::kModelFile, 16, "???", &LumQnx::getHostModel},
    {"display", lum::device::kDisplayFile, 16, "???", &LumQnx::getHostDisplay},
};

constexpr unsigned int kMaxCapacity = 96;

// Created once and never destroyed, as the library's own singletons are.
LumQnx* service;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  enterPrivateDirectory(argc, argv);
  service = new LumQnx;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = input.find('\n');
  const std::string head = input.substr(0, lineEnd);
  const std::string content = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);

  const Row* row = &kRows[0];
  for (const Row& r : kRows)
    if (head.compare(0, std::strlen(r.name), r.name) == 0) row = &r;
  const size_t space = head.find(' ');
  int asked = space == std::string::npos ? 64 : clampedAtoi(head.substr(space + 1));
  const unsigned int capacity = asked < 0 ? 0 : asked > static_cast<int>(kMaxCapacity) ? kMaxCapacity : asked;
  const bool missing = head.find("missing") != std::string::npos;

  for (const Row& r : kRows) removeFile(r.file);
  if (!missing) writeFile(row->file, content.data(), content.size());

  GuardedBuffer buffer(capacity);
  const int result = (service->*row->read)(buffer.data(), capacity);
  FUZZ_CHECK(buffer.canariesIntact());

  if (missing || capacity <= row->floor) {
    FUZZ_CHECK(result == -1);
    if (capacity == 0) {
      FUZZ_CHECK(buffer.untouchedFrom(0));
    } else {
      const std::string fallback(row->fallback);
      const std::string cut = fallback.substr(0, capacity - 1);
      FUZZ_CHECK(buffer.holdsText(cut));
      FUZZ_CHECK(buffer.untouchedFrom(cut.size() + 1));
    }
    return 0;
  }

  FUZZ_CHECK(result == 0);
  // A word is a run of non-white bytes (a NUL byte is one of them) after white space.
  size_t begin = 0;
  while (begin < content.size() && isCSpace(content[begin])) ++begin;
  size_t end = begin;
  while (end < content.size() && !isCSpace(content[end]) && end - begin < row->floor) ++end;
  if (end == begin) {
    // No word: the buffer stays as it was.
    FUZZ_CHECK(buffer.untouchedFrom(0));
    return 0;
  }
  const size_t length = end - begin;
  FUZZ_CHECK(std::memcmp(buffer.data(), content.data() + begin, length) == 0);
  FUZZ_CHECK(buffer.data()[length] == '\0');
  FUZZ_CHECK(buffer.untouchedFrom(length + 1));
  return 0;
}

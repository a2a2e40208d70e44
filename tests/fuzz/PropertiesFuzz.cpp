// The runtime properties file: the line rules against a model of them (reads of at most
// 254 characters, the line feed and what follows it cut, comment and indented lines
// skipped, key before the first '=', at most 256 entries, the first of equal keys wins).
// Input: the file's bytes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "lum/LumProperties.h"

namespace {

using namespace lum::fuzz;

constexpr size_t kReadSize = 254;  // one line read: the line buffer less its NUL
constexpr char kFile[] = "kelvane/lib/lum.properties";
constexpr char kDefault[] = "default";

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries modelOf(const std::string& file) {
  Entries entries;
  size_t at = 0;
  while (at < file.size() && entries.size() < static_cast<size_t>(LumProperties::kMaxEntries)) {
    size_t end = at + kReadSize < file.size() ? at + kReadSize : file.size();
    size_t lineFeed = file.find('\n', at);
    if (lineFeed != std::string::npos && lineFeed < end) end = lineFeed + 1;
    std::string piece = file.substr(at, end - at);
    at = end;
    // As C text: the line ends at a NUL as well as at the line feed.
    std::string line = piece.substr(0, piece.find_first_of(std::string("\n\0", 2)));
    if (line.empty() || line[0] == '#' || line[0] == ' ' || line[0] == '\t') continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos)
      entries.emplace_back(line, "error");
    else
      entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  enterPrivateDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  writeFile(kFile, file.data(), file.size());
  const Entries expected = modelOf(file);

  LumProperties::unload();
  LumProperties* properties = LumProperties::getInstance();
  FUZZ_CHECK(properties != nullptr);
  FUZZ_CHECK(properties->size() == static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string& key = expected[i].first;
    const char* value = properties->getProperty(key.c_str(), kDefault);
    FUZZ_CHECK(value != nullptr);
    // The first entry of a key answers, whatever later entries of it say.
    size_t first = 0;
    while (expected[first].first != key) ++first;
    FUZZ_CHECK(value == expected[first].second);
    // A key one character longer is another key.
    const std::string longer = key + '\x01';
    bool longerStored = false;
    for (const auto& entry : expected) longerStored = longerStored || entry.first == longer;
    if (!longerStored) FUZZ_CHECK(properties->getProperty(longer.c_str(), kDefault) == kDefault);
  }
  FUZZ_CHECK(properties->getProperty(nullptr, kDefault) == kDefault);
  LumProperties::unload();
  return 0;
}

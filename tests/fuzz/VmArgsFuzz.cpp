// vm.args: the token rules against a model of them, and the same result again when the
// tokens arrive spread over several files, one after the other. Input: the file's bytes (an
// empty input stands for a missing file).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "lum/VmSizing.h"

namespace {

using namespace lum::fuzz;

constexpr size_t kReadLimit = 512;
constexpr size_t kPieces = 8;

struct Sizes {
  int heap, stack, codeCache, metaspace, compileThreshold;
  bool operator==(const Sizes& o) const {
    return heap == o.heap && stack == o.stack && codeCache == o.codeCache && metaspace == o.metaspace &&
           compileThreshold == o.compileThreshold;
  }
};
// Distinct start values, so that a number stored into the wrong target shows.
constexpr Sizes kStart{0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};

struct Buffers {
  GuardedBuffer verbose{kVerboseOptSize};
  GuardedBuffer nojit{kNojitOptSize};
  GuardedBuffer gcDetails{kGcDetailsOptSize};
  GuardedBuffer logGc{kLogGcOptSize};
  GuardedBuffer printCompilation{kPrintCompilationOptSize};
};

// What the file should leave; an empty optional is a buffer never written.
struct Model {
  Sizes sizes = kStart;
  std::optional<std::string> verbose, nojit, gcDetails, logGc, printCompilation;

  void apply(const std::string& token) {
    number(token, "-Xmx", sizes.heap);
    number(token, "-Xss", sizes.stack);
    number(token, "-XX:ReservedCodeCacheSize=", sizes.codeCache);
    number(token, "-XX:MaxMetaspaceSize=", sizes.metaspace);
    number(token, "-XX:CompileThreshold=", sizes.compileThreshold);
    tail(token, "-verbose:", verbose, kVerboseOptSize);
    flag(token, "-Xint", nojit);
    flag(token, "-XX:+PrintGCDetails", gcDetails);
    flag(token, "-XX:+PrintCompilation", printCompilation);
    tail(token, "-Xloggc:", logGc, kLogGcOptSize);
  }

  static void number(const std::string& token, const std::string& name, int& target) {
    size_t at = token.find(name);
    if (at != std::string::npos) target = clampedAtoi(token.substr(at + name.size()));
  }
  // A tail that would not fit with its NUL is ignored, never cut.
  static void tail(const std::string& token, const std::string& name, std::optional<std::string>& target,
                   size_t capacity) {
    size_t at = token.find(name);
    if (at != std::string::npos && token.size() - at < capacity) target = token.substr(at);
  }
  static void flag(const std::string& token, const std::string& name, std::optional<std::string>& target) {
    if (token.find(name) != std::string::npos) target = name;
  }
};

// Tokens are separated by the space alone; runs of spaces give no empty token.
std::vector<std::string> tokensOf(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    if (end > i) tokens.push_back(text.substr(i, end - i));
    i = end;
  }
  return tokens;
}

void read(Sizes& sizes, Buffers& b) {
  readVmArgs(&sizes.heap, &sizes.stack, &sizes.codeCache, b.verbose.data(), b.nojit.data(), b.gcDetails.data(),
             b.logGc.data(), &sizes.metaspace, &sizes.compileThreshold, b.printCompilation.data());
}

void checkBuffer(const GuardedBuffer& buffer, const std::optional<std::string>& expected) {
  FUZZ_CHECK(buffer.canariesIntact());
  if (expected)
    FUZZ_CHECK(buffer.holdsText(*expected));
  else
    FUZZ_CHECK(buffer.untouchedFrom(0));
}

void check(const Sizes& sizes, const Buffers& b, const Model& m) {
  FUZZ_CHECK(sizes == m.sizes);
  checkBuffer(b.verbose, m.verbose);
  checkBuffer(b.nojit, m.nojit);
  checkBuffer(b.gcDetails, m.gcDetails);
  checkBuffer(b.logGc, m.logGc);
  checkBuffer(b.printCompilation, m.printCompilation);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  enterPrivateDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string path = lum::device::kVmArgsFile;
  Model model;

  if (size == 0) {
    // No file: nothing at all changes.
    removeFile(path);
  } else {
    writeFile(path, bytes, size);
    // Only the head is read, and as C text: a NUL ends it.
    for (const std::string& token : tokensOf(asCText(bytes, size < kReadLimit ? size : kReadLimit)))
      model.apply(token);
  }
  Sizes whole = kStart;
  Buffers wholeBuffers;
  read(whole, wholeBuffers);
  check(whole, wholeBuffers, model);

  // The same tokens spread over up to kPieces files read one after the other, into the
  // same targets, give the same result.
  Sizes pieces = kStart;
  Buffers pieceBuffers;
  if (size > 0) {
    const std::vector<std::string> tokens = tokensOf(asCText(bytes, size < kReadLimit ? size : kReadLimit));
    const size_t files = tokens.size() < kPieces ? tokens.size() : kPieces;
    for (size_t f = 0; f < files; ++f) {
      std::string piece;
      for (size_t t = f * tokens.size() / files; t < (f + 1) * tokens.size() / files; ++t) piece += tokens[t] + " ";
      writeFile(path, piece.data(), piece.size());
      read(pieces, pieceBuffers);
    }
  }
  check(pieces, pieceBuffers, model);
  return 0;
}

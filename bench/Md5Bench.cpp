// Our MD5 against OpenSSL's, one whole digest (init, update, final) per iteration.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "Md5OpenSsl.h"
#include "lum/md5.h"

namespace {

// The check, the registration and the results table all loop over these sizes, so a size added
// here reaches all three. At 16 bytes the fixed cost of init and final weighs most, at 1 MiB the
// update does.
const int64_t kSizes[] = {16, 1024, 1 << 20};

std::vector<unsigned char> message(size_t size) {
  std::vector<unsigned char> data(size);
  // The xorshift state must not start at zero, or every byte would be zero. The fixed seed gives
  // both digests the same input on each call.
  uint32_t x = 2463534242u;
  for (auto& b : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x);
  }
  return data;
}

void lumDigest(const std::vector<unsigned char>& data, unsigned char digest[16]) {
  MD5_CTX context;
  MD5Init(&context);
  // The length narrows to unsigned int: 1 MiB fits, but a size of 4 GiB or more would be cut.
  MD5Update(&context, data.data(), static_cast<unsigned int>(data.size()));
  MD5Final(digest, &context);
}

void opensslDigest(const std::vector<unsigned char>& data, unsigned char digest[16]) {
  opensslMd5(data.data(), data.size(), digest);
}

template <void (*Digest)(const std::vector<unsigned char>&, unsigned char*)>
void BM_Md5(benchmark::State& state) {
  // Built before the loop, so filling the message is not timed.
  auto data = message(static_cast<size_t>(state.range(0)));
  unsigned char digest[16];
  for (auto _ : state) {
    Digest(data, digest);
    benchmark::DoNotOptimize(digest);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void registerAll() {
  for (int64_t size : kSizes) {
    // Arg appends the size to the name, as in "BM_Md5/lum/1024", the key main looks up.
    benchmark::RegisterBenchmark("BM_Md5/lum", BM_Md5<lumDigest>)->Arg(size);
    benchmark::RegisterBenchmark("BM_Md5/openssl", BM_Md5<opensslDigest>)->Arg(size);
  }
}

// A benchmark of a wrong digest would measure nothing worth having.
bool sameDigests() {
  for (int64_t size : kSizes) {
    auto data = message(static_cast<size_t>(size));
    unsigned char ours[16], theirs[16];
    lumDigest(data, ours);
    opensslDigest(data, theirs);
    if (std::memcmp(ours, theirs, 16) != 0) {
      std::fprintf(stderr, "bench: MD5 digests differ at %lld bytes\n", static_cast<long long>(size));
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!sameDigests()) return 1;
  registerAll();
  lumbench::MedianReporter reporter;
  lumbench::runBenchmarks(argc, argv, reporter);
  // Measured after the benchmarks, while the core is as warm as it was for them.
  double hz = lumbench::tscHz();
  double core = lumbench::coreHz();

  std::printf("MD5: throughput in MB/s (10^6 bytes). Cycles per byte: time-stamp-counter cycles at %.3f GHz "
              "(rdtsc against CLOCK_MONOTONIC: the nominal clock), and in brackets core cycles at %.2f GHz "
              "(a chain of dependent additions timed: the clock the core actually ran at).\n",
              hz / 1e9, core / 1e9);
  for (int64_t size : kSizes) {
    std::string suffix = "/" + std::to_string(size);
    // A command-line filter that leaves this size out ends the program here with status 3.
    double ours = reporter.ns("BM_Md5/lum" + suffix);
    double theirs = reporter.ns("BM_Md5/openssl" + suffix);
    double bytes = static_cast<double>(size);
    auto figure = [&](double ns) {
      // Bytes per nanosecond times 1000 is MB/s: 1024 bytes in 2048 ns give 500 MB/s.
      std::string text = lumbench::fmt("%.0f MB/s", bytes / ns * 1e3);
      // Time times clock rate gives cycles: 2048 ns at 3 GHz are 6144, or 6 per byte over 1024
      // bytes.
      if (hz > 0) text += lumbench::fmt(", %.2f cycles/B", ns * hz / 1e9 / bytes);
      if (core > 0) text += lumbench::fmt(" (%.2f core)", ns * core / 1e9 / bytes);
      return text;
    };
    // Times divide the other way round from throughputs: 1900 ns for theirs against 2000 ns for
    // ours gives 0.95, which just meets the goal.
    double ratio = theirs / ours;  // throughput ratio
    std::string what = "MD5 " + (size >= (1 << 20) ? std::to_string(size >> 20) + " MiB"
                                 : size >= 1024 ? std::to_string(size >> 10) + " KiB"
                                                : std::to_string(size) + " B");
    lumbench::row(what.c_str(), figure(ours), "OpenSSL " + figure(theirs), lumbench::fmt("%.2f", ratio),
                  "≥ 0.95 of OpenSSL", ratio >= 0.95);
  }
  return 0;
}

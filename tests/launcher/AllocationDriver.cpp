// Calls one exported function of the library, with the preloaded allocator armed just
// before it, and prints what it gave as "key=value" lines.
//   allocation_driver CASE

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>

#include "lum/ClassPath.h"
#include "lum/DirectoryListing.h"
#include "lum/FileUtil.h"
#include "lum/Lum.h"
#include "lum/LumCore.h"
#include "lum/LumLauncher.h"
#include "lum/LumProperties.h"
#include "lum/VmSizing.h"
#include "lum/md5.h"
#include "lum/uuid.h"

extern "C" void lum_failalloc_arm() __attribute__((weak));

namespace {

void arm() {
  if (lum_failalloc_arm) lum_failalloc_arm();
}

// The properties as the test compares them with the file: "-" for none loaded. Printed
// without allocating, so that the driver itself never meets the failure.
void printProperties(const char* key, const LumProperties* p) {
  if (!p) {
    std::printf("%s=-\n", key);
    return;
  }
  std::printf("%s=%d:%s%s%s\n", key, p->size(), p->getProperty("a", "?"), p->getProperty("b", "?"),
              p->getProperty("c", "?"));
}

const std::map<std::string, std::function<void()>> kCases = {
    {"properties",
     [] {
       arm();
       printProperties("first", LumProperties::getInstance());
       // The one failure has been dealt: a later call reads the whole file.
       printProperties("again", LumProperties::getInstance());
       LumProperties::unload();
     }},
    {"singletons",
     [] {
       arm();
       Lum* lum = Lum::getInstance();
       LumCore* core = LumCore::getInstance();
       std::printf("made=%d%d\n", lum != nullptr, core != nullptr);
       std::printf("again=%d%d\n", Lum::getInstance() != nullptr, LumCore::getInstance() != nullptr);
       Lum::unload();
       LumCore::unload();
       LumLauncher* launcher = LumLauncher::getInstance();
       std::printf("launcher=%d\n", launcher != nullptr);
       LumLauncher::unload();
     }},
    {"sizing",
     [] {
       arm();
       int heap = 0, metaspace = 0, stack = 0, codeCache = 0, threshold = 0, value = 0;
       char verbose[kVerboseOptSize] = "", nojit[kNojitOptSize] = "", details[kGcDetailsOptSize] = "",
            logGc[kLogGcOptSize] = "", compilation[kPrintCompilationOptSize] = "";
       std::printf("ram=%d\n", get_total_mb());
       calcMx(&heap);
       calcMaxMeta(&metaspace);
       calcSs(&stack);
       calcReservedCodeCacheSize(&codeCache);
       readVmArgs(&heap, &stack, &codeCache, verbose, nojit, details, logGc, &metaspace, &threshold, compilation);
       readUserVmOverride(&value, "kelvane/lib/vm.args");
       std::printf("heap=%d\n", heap);
     }},
    {"classpath",
     [] {
       static char classPath[32000];
       arm();
       std::printf("walk=%d\n", initPathHelper("kelvane/ext", classPath, sizeof classPath));
     }},
    {"listing",
     [] {
       arm();
       int entries = 0;
       if (LumLib::DirectoryListing* listing = LumLib::DirectoryListing::make("kelvane")) {
         while (listing->hasNext()) {
           LumLib::DirectoryListingEntry* entry = nullptr;
           listing->next(&entry);
           delete entry;
           ++entries;
         }
         delete listing;
       }
       std::printf("entries=%d\n", entries);
       std::printf("verified=%d\n", LumLib::FileUtil::verifyPath("made/a/b/c"));
     }},
    {"md5",
     [] {
       arm();
       MD5_CTX context;
       unsigned char digest[16];
       MD5Init(&context);
       MD5Update(&context, reinterpret_cast<const unsigned char*>("abc"), 3);
       MD5Final(digest, &context);
       std::printf("digest0=%02x\n", digest[0]);
     }},
    {"uuid",
     [] {
       arm();
       uuid_t u;
       std::printf("created=%d\n", uuid_create(&u));
     }},
    {"uuid-sources",
     [] {
       arm();
       uuid_time_t time;
       uuid_node_t node;
       uint8_t random[16];
       get_system_time(&time);
       get_random_info(random, sizeof random);
       get_ieee_node_identifier(&node);
       get_rand_ieee_node_identifier(&node);
       std::printf("done=1\n");
     }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !kCases.count(argv[1])) {
    std::fprintf(stderr, "usage: %s CASE\n", argv[0]);
    return 2;
  }
  kCases.at(argv[1])();
  return 0;
}

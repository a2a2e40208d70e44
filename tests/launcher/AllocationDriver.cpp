// Calls one exported function of the library, with the preloaded allocator armed just
// before it, and prints what it gave as "key=value" lines.
//   allocation_driver CASE

#include <jni.h>

#include <cstdarg>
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

// Runs the one case its argument names out of a table: the case arms the preloaded allocator,
// calls into the library and prints what came back. The allocator's two hooks are weak symbols, so
// without the preload their addresses are null and the same cases run with nothing failed. Natives
// need a JNIEnv, so they get a function table made here, whose fakes hold the allocator off while
// they allocate for themselves. A pending exception is one shared flag, which the natives case
// clears between calls.
extern "C" void lum_failalloc_arm() __attribute__((weak));
extern "C" void lum_failalloc_hold(int on) __attribute__((weak));

// The natives that neither set the clock nor signal the process.
extern "C" {
jlong Java_javax_sova_sys_Clock_nanoTicks0(JNIEnv*, jobject);
jlong Java_com_belmoca_lum_util_PlatformUtil_ticks0(JNIEnv*, jobject);
jint Java_com_belmoca_lum_util_PlatformUtil_lockFile0(JNIEnv*, jobject, jstring);
jint Java_com_belmoca_lum_util_PlatformUtil_unlockFile0(JNIEnv*, jobject, jstring, jint);
jstring Java_com_belmoca_lum_util_PlatformUtil_getHostId0(JNIEnv*, jobject);
jstring Java_com_belmoca_sys_LumLib_getenv0(JNIEnv*, jobject, jstring);
jstring Java_com_belmoca_sys_LumLib_getHostModel0(JNIEnv*, jobject);
jobject Java_com_belmoca_sys_LumLib_getLocalHost0(JNIEnv*, jobject);
jobject Java_com_belmoca_sys_LumLib_getLocalHost60(JNIEnv*, jobject);
}

namespace {

// The address test is what lets the program run without the preload: an undefined weak function
// resolves to null, and calling it would crash.
void arm() {
  if (lum_failalloc_arm) lum_failalloc_arm();
}

// Just enough of a VM's interface for the natives: strings, lookups that succeed, and a
// pending exception after ThrowNew. Its own allocations are the VM's, not counted.
struct VmOwn {
  // Held for a scope: declared first in a fake, it is destroyed last, so the returned string and
  // the temporaries are both made and freed while the hold is on.
  VmOwn() {
    if (lum_failalloc_hold) lum_failalloc_hold(1);
  }
  ~VmOwn() {
    if (lum_failalloc_hold) lum_failalloc_hold(0);
  }
};

// What a jstring from these fakes really points to. It keeps UTF-16 units, so size() is directly
// the length a native expects.
struct FakeString {
  std::u16string units;
};

// Set by ThrowNew and read by ExceptionCheck. Nothing but the natives case clears it, so a case
// that calls several natives must reset it or the next one starts with an exception pending.
bool pending = false;
// Its address serves as class, method ID and object alike: a handle that is not null and that no
// fake here looks behind.
char fakeObject;

jstring keep(std::u16string units) {
  return reinterpret_cast<jstring>(new FakeString{std::move(units)});
}

jstring JNICALL NewStringUTF(JNIEnv*, const char* text) {
  VmOwn own;
  std::u16string units;
  // The step through unsigned char stops sign extension: byte 0xE9 becomes unit 0x00E9, not
  // 0xFFE9. Nothing is decoded, so a character of two UTF-8 bytes becomes two units.
  for (const char* c = text; *c; ++c) units += static_cast<char16_t>(static_cast<unsigned char>(*c));
  return keep(units);
}
jstring JNICALL NewString(JNIEnv*, const jchar* units, jsize length) {
  VmOwn own;
  return keep(std::u16string(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(length)));
}
jsize JNICALL GetStringLength(JNIEnv*, jstring s) {
  return static_cast<jsize>(reinterpret_cast<FakeString*>(s)->units.size());
}
// Has no range check, unlike a real VM, which throws: start and start + length must lie within the
// string.
void JNICALL GetStringRegion(JNIEnv*, jstring s, jsize start, jsize length, jchar* out) {
  const std::u16string& units = reinterpret_cast<FakeString*>(s)->units;
  for (jsize i = 0; i < length; ++i) out[i] = units[static_cast<size_t>(start + i)];
}
jboolean JNICALL ExceptionCheck(JNIEnv*) { return pending ? JNI_TRUE : JNI_FALSE; }
jint JNICALL ThrowNew(JNIEnv*, jclass, const char*) {
  pending = true;
  return 0;
}
jclass JNICALL FindClass(JNIEnv*, const char*) { return reinterpret_cast<jclass>(&fakeObject); }
jmethodID JNICALL GetStaticMethodID(JNIEnv*, jclass, const char*, const char*) {
  return reinterpret_cast<jmethodID>(&fakeObject);
}
// The V form is the one to supply, because the variadic C++ wrapper CallStaticObjectMethod in
// jni.h forwards to it.
jobject JNICALL CallStaticObjectMethodV(JNIEnv*, jclass, jmethodID, va_list) {
  return reinterpret_cast<jobject>(&fakeObject);
}

JNIEnv* fakeEnv() {
  // Static storage starts zeroed, so an entry not assigned below stays null. A native that begins
  // to use another JNI function needs a fake here, or it calls through a null pointer.
  static JNINativeInterface_ functions;
  static JNIEnv_ env;
  functions.NewStringUTF = NewStringUTF;
  functions.NewString = NewString;
  functions.GetStringLength = GetStringLength;
  functions.GetStringRegion = GetStringRegion;
  functions.ExceptionCheck = ExceptionCheck;
  functions.ThrowNew = ThrowNew;
  functions.FindClass = FindClass;
  functions.GetStaticMethodID = GetStaticMethodID;
  functions.CallStaticObjectMethodV = CallStaticObjectMethodV;
  env.functions = &functions;
  return &env;
}

// The properties as the test compares them with the file: "-" for none loaded. Printed
// without allocating, so that the driver itself never meets the failure.
void printProperties(const char* key, const LumProperties* p) {
  if (!p) {
    std::printf("%s=-\n", key);
    return;
  }
  // With a=1, b=2 and c=3 loaded this prints "first=3:123". A key that is absent shows as "?", so
  // a table without c would give "2:12?".
  std::printf("%s=%d:%s%s%s\n", key, p->size(), p->getProperty("a", "?"), p->getProperty("b", "?"),
              p->getProperty("c", "?"));
}

// Built before main starts, so the table's own allocations come before any arm(). Its keys are the
// words accepted on the command line.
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
       // Asks a second time, when an instance that could not be made at first may now be made.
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
       // Gets the sizes the calls above computed, so what vm.args says is laid over them.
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
       // A null listing is an accepted outcome and counts as 0 entries.
       if (LumLib::DirectoryListing* listing = LumLib::DirectoryListing::make("kelvane")) {
         while (listing->hasNext()) {
           // The entry belongs to this loop, which deletes it. Starting from null makes the delete
           // harmless if next() sets nothing.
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
    {"natives",
     [] {
       JNIEnv* env = fakeEnv();
       jstring lockPath = NewStringUTF(env, "lock.file");
       jstring variable = NewStringUTF(env, "LUM_SWEEP_VARIABLE");
       arm();
       Java_javax_sova_sys_Clock_nanoTicks0(env, nullptr);
       Java_com_belmoca_lum_util_PlatformUtil_ticks0(env, nullptr);
       jint fd = Java_com_belmoca_lum_util_PlatformUtil_lockFile0(env, nullptr, lockPath);
       // A negative result means no lock was taken, so there is no descriptor to give back.
       if (fd >= 0) Java_com_belmoca_lum_util_PlatformUtil_unlockFile0(env, nullptr, lockPath, fd);
       pending = false;
       Java_com_belmoca_lum_util_PlatformUtil_getHostId0(env, nullptr);
       pending = false;
       Java_com_belmoca_sys_LumLib_getenv0(env, nullptr, variable);
       pending = false;
       Java_com_belmoca_sys_LumLib_getHostModel0(env, nullptr);
       pending = false;
       Java_com_belmoca_sys_LumLib_getLocalHost0(env, nullptr);
       pending = false;
       Java_com_belmoca_sys_LumLib_getLocalHost60(env, nullptr);
       // Reached when all the natives have returned, so the line's presence shows that the whole
       // sequence ran.
       std::printf("done=1\n");
     }},
    {"md5",
     [] {
       arm();
       MD5_CTX context;
       unsigned char digest[16];
       MD5Init(&context);
       MD5Update(&context, reinterpret_cast<const unsigned char*>("abc"), 3);
       MD5Final(digest, &context);
       // The MD5 digest of "abc" begins with byte 0x90, so a sound run prints "digest0=90".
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
  // Checked before the lookup, since at() throws for a name that is not in the table.
  if (argc != 2 || !kCases.count(argv[1])) {
    std::fprintf(stderr, "usage: %s CASE\n", argv[0]);
    return 2;
  }
  kCases.at(argv[1])();
  return 0;
}

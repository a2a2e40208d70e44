#ifndef LUM_QNX_LAUNCHER_LAUNCHTABLES_H
#define LUM_QNX_LAUNCHER_LAUNCHTABLES_H

// The launcher's process-wide tables: the VM option records and the Java arguments that
// argument building fills and VM creation hands over, and what VM creation yields.

#include <jni.h>

namespace lum {
namespace launch {

const int kTableSize = 64;
// VM creation appends six records of its own after argument building.
const int kCreateVmRecords = 6;
const int kBuildArgsRecordLimit = kTableSize - kCreateVmRecords;

// A table and its fill count. The storage is caller-owned; appends never pass limit.
// Aggregates: made with braces, {records, &count, limit}.
struct OptionTable {
  JavaVMOption* records;
  int* count;
  int limit;
  bool append(char* text) {
    if (*count >= limit) return false;
    records[*count].optionString = text;
    ++*count;
    return true;
  }
};

struct ArgumentTable {
  char** entries;
  int* count;
  int limit;
  bool append(char* text) {
    if (*count >= limit) return false;
    entries[*count] = text;
    ++*count;
    return true;
  }
};

// The tables themselves: allocated at load time, never freed, counts never reset.
extern JavaVMOption* javaOptions;
extern int javaOptionCount;
extern char** javaArgs;
extern int javaArgCount;
extern JavaVM* vm;
extern JNIEnv* env;

typedef jint(JNICALL* CreateJavaVMFn)(JavaVM**, void**, void*);
typedef jint(JNICALL* GetDefaultJavaVMInitArgsFn)(void*);
extern CreateJavaVMFn createJavaVM;
extern GetDefaultJavaVMInitArgsFn getDefaultJavaVMInitArgs;

inline OptionTable optionTable(int limit) {
  OptionTable table = {javaOptions, &javaOptionCount, limit};
  return table;
}
inline ArgumentTable argumentTable() {
  ArgumentTable table = {javaArgs, &javaArgCount, kTableSize};
  return table;
}

}  // namespace launch
}  // namespace lum

#endif

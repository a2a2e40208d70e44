#!/usr/bin/env bash
# The library exports its interface and nothing else, and does not link the VM library.
#   check-exports.sh LIBRARY        (NM and READELF name a cross build's tools)
set -euo pipefail
lib=$1
nm=${NM:-nm}
readelf=${READELF:-readelf}
fail=0

if "$readelf" -d "$lib" | grep -q 'NEEDED.*libjvm'; then
  echo "FAIL: $lib links the VM library"; fail=1
fi

actual=$("$nm" -D --defined-only "$lib" | awk '{print $3}' | c++filt | sort -u)

# What may be exported: the entry and exit hook, the natives, the UUID and MD5 functions,
# the sizing functions, the class-path walk, and the members of the exported classes.
allowed='^(launchLum|jniExitHandler|Java_(javax_sova_sys_Clock|javax_sova_util_SUuid|com_belmoca_lum_util_PlatformUtil|com_belmoca_sys_LumLib)_[A-Za-z0-9]+0|uuid_(create|pack|unpack|compare)|get_system_time|get_random_info|get_ieee_node_identifier|get_rand_ieee_node_identifier|MD5(Init|Update|Final)|(get_total_mb|calcMx|calcMaxMeta|calcSs|calcReservedCodeCacheSize|readVmArgs|readUserVmOverride|initPathHelper)\(.*\)|((vtable|typeinfo|typeinfo name) for )?(LumLauncher|Lum|LumQnx|LumCore|LumCoreQnx|LumProperties|LumLib::DirectoryListing|LumLib::DirectoryListingEntry|LumLib::FileUtil)(::.*)?)$'
unexpected=$(grep -vE "$allowed" <<<"$actual" || true)
if [ -n "$unexpected" ]; then
  echo "FAIL: exported beyond the interface:"; sed 's/^/  /' <<<"$unexpected"; fail=1
fi

required=(launchLum jniExitHandler MD5Init MD5Update MD5Final uuid_create uuid_pack uuid_unpack uuid_compare
  get_system_time get_random_info get_ieee_node_identifier get_rand_ieee_node_identifier
  'get_total_mb()' 'calcMx(int*)' 'calcMaxMeta(int*)' 'calcSs(int*)' 'calcReservedCodeCacheSize(int*)'
  'readVmArgs(int*, int*, int*, char*, char*, char*, char*, int*, int*, char*)' 'readUserVmOverride(int*, char const*)'
  'initPathHelper(char const*, char*, int)'
  'LumLauncher::getInstance()' 'LumLauncher::unload()' 'LumLauncher::lum(char const*, int, char**)'
  'LumLauncher::doCallback(JNIEnv_*, _jclass*, void (*)(JNIEnv_*, _jclass*))'
  'Lum::getInstance()' 'Lum::unload()' 'LumCore::getInstance()' 'LumCore::unload()'
  'LumProperties::getInstance()' 'LumProperties::unload()' 'LumProperties::getProperty(char const*, char const*) const'
  'LumLib::DirectoryListing::make(char const*)' 'LumLib::FileUtil::verifyPath(char const*)'
  'vtable for LumQnx' 'vtable for LumCoreQnx'
  Java_javax_sova_sys_Clock_setTime0 Java_javax_sova_sys_Clock_nanoTicks0 Java_javax_sova_util_SUuid_init0
  Java_com_belmoca_lum_util_PlatformUtil_ticks0 Java_com_belmoca_lum_util_PlatformUtil_lockFile0
  Java_com_belmoca_lum_util_PlatformUtil_unlockFile0 Java_com_belmoca_lum_util_PlatformUtil_getHostId0
  Java_com_belmoca_sys_LumLib_traceEvent0 Java_com_belmoca_sys_LumLib_dumpThreads0 Java_com_belmoca_sys_LumLib_getenv0
  Java_com_belmoca_sys_LumLib_getHostModel0 Java_com_belmoca_sys_LumLib_getLocalHost0
  Java_com_belmoca_sys_LumLib_getLocalHost60)
for symbol in "${required[@]}"; do
  grep -qxF "$symbol" <<<"$actual" || { echo "FAIL: not exported: $symbol"; fail=1; }
done

[ "$fail" -eq 0 ] && echo "exports: $(wc -l <<<"$actual") symbols, all of the interface"
exit "$fail"

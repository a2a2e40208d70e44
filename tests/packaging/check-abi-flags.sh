#!/usr/bin/env bash
# A host compiled for a 32-bit target with the headers alone: with the library's widths
# of time_t and off_t (-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64) it compiles; without them
# it fails, with a message naming those flags, instead of misreading the structures.
#   check-abi-flags.sh CXX_COMPILER SOURCE_DIR
set -euo pipefail
cxx=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/host.cpp" <<'CPP'
#include <lum/ClassPath.h>
#include <lum/DirectoryListing.h>
#include <lum/FileUtil.h>
#include <lum/launch.h>
int main() { return static_cast<int>(sizeof(LumLib::DirectoryListingEntry)); }
CPP
"$cxx" -std=c++17 -fsyntax-only -I"$src/include" -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 "$work/host.cpp" ||
  { echo "FAIL: the host does not compile with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64"; exit 1; }
if "$cxx" -std=c++17 -fsyntax-only -I"$src/include" "$work/host.cpp" >"$work/out" 2>&1; then
  echo "FAIL: the host compiles without the flags: time_t and off_t are already 64-bit here, or nothing checks them"
  exit 1
fi
grep -qF "compile with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64" "$work/out" ||
  { cat "$work/out"; echo "FAIL: the error does not name the flags"; exit 1; }
echo "abi flags: a host compiles with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 and, without them, is told to add them"

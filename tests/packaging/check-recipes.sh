#!/usr/bin/env bash
# Runs the README's recipes as a reader would, on an install of this build, and checks
# what they print. A recipe is the code blocks that follow a line
#   <!-- recipe: NAME -->            (a shell block, run with bash -e)
#   <!-- recipe: NAME file=FILE -->  (written to FILE first)
# run from a scratch directory that stands for the top of the sources (its scripts/ is
# the sources'), with PREFIX the install prefix, BUILD this build and DEVICE a directory
# for the device tree. They run in README order: later ones use the tree of "device".
#   check-recipes.sh BUILD_DIR     (skipped unless the build's device root is ".")
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
root=$(sed -n 's/^LUM_DEVICE_ROOT:STRING=//p' "$build/CMakeCache.txt")
if [ "$root" != . ]; then
  echo "skipped: the recipes run an install of a build with device root \".\", not \"$root\""
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PREFIX=$work/prefix BUILD=$build DEVICE=$work/device
cmake --install "$build" --prefix "$PREFIX" >/dev/null
mkdir "$work/top"
ln -s "$src/scripts" "$work/top/scripts"
failures=0

# recipe NAME: extracts NAME from the README into the scratch directory and runs it with
# no LD_LIBRARY_PATH; its output, standard error included, is left in $out.
out=
recipe() {
  local name=$1 script=$work/recipe-$1.sh
  (cd "$work/top" && awk -v want="$name" '
    pending && /^```/ { pending = 0; inside = 1; next }
    pending { pending = 0 }
    /^<!-- recipe: [A-Za-z0-9_-]+( file=[^ ]+)? -->$/ {
      name = $3; file = ($4 ~ /^file=/) ? substr($4, 6) : ""; pending = 1; next
    }
    inside && /^```$/ { inside = 0; next }
    inside && name == want { if (file != "") print > file; else print }
  ' "$src/README.md" >"$script")
  if ! [ -s "$script" ]; then
    out="no recipe \"$name\" in the README"
    return 1
  fi
  local status=0
  (cd "$work/top" && env -u LD_LIBRARY_PATH bash -euo pipefail "$script") >"$work/out-$name" 2>&1 || status=$?
  out=$(cat "$work/out-$name")
  if ((status != 0)); then
    out+=$'\n'"(the recipe ended with status $status)"
    return 1
  fi
}

# expect NAME CONDITION WHAT: notes a failure of NAME unless CONDITION (a command) holds.
expect() {
  local name=$1 what=$3
  if ! eval "$2"; then
    echo "FAIL: recipe $name: $what"
    sed 's/^/  | /' <<<"$out"
    failures=$((failures + 1))
  fi
}
has() { grep -qF -- "$1" <<<"$out"; }
count() { grep -cF -- "$1" <<<"$out" || true; }

if recipe device; then
  expect device 'has "Hello from Java" && has "  model: ZEPHYR" && has "max heap: 382 MB"' \
    "the installed lumhost did not run demo.Hello on the tree"
else
  expect device false "did not run"
fi

if recipe pkg-config; then
  expect pkg-config 'has "Hello from Java" && has "  host id: LUM-0001"' \
    "the C host built through pkg-config did not launch demo/Hello"
else
  expect pkg-config false "did not run"
fi

# On with the value 0, off once unset: one run's debug lines, the other run's program.
if recipe debug; then
  expect debug '[ "$(count "lum> debug = true")" = 1 ] && has "lum> createVM()" && has "Hello from Java"' \
    "lum_debug=0 should turn debug output on and no lum_debug leave it off"
else
  expect debug false "did not run"
fi

# -@Xmx64m is overridden by the sized heap; vm.args sets it, less the model's 2 MB.
if recipe heap; then
  expect heap '[ "$(grep -wE "MaxHeapSize" <<<"$out" | awk "{print \$4}" | tr "\n" " ")" = "400556032 65011712 " ]' \
    "the VM's heaps should be 382 MB (sized) and then 62 MB (vm.args)"
else
  expect heap false "did not run"
fi

# The demo's main found and not run; a missing class refused as in a launch.
if recipe dry-run; then
  expect dry-run 'has "lum: dry run: demo.Hello.main(String[]) found; not run" && ! has "Hello from Java" &&
    has "java.lang.NoClassDefFoundError: demo/Nope" && has "status 1"' \
    "--dry-run should find demo.Hello without running it and refuse demo.Nope with status 1"
else
  expect dry-run false "did not run"
fi

((failures == 0)) && echo "recipes: device, pkg-config, debug, heap and dry-run print what the README says"
exit $((failures > 0))

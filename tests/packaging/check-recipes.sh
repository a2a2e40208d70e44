#!/usr/bin/env bash
# Runs the README's recipes as a reader pastes them, in README order, on an install of this
# build, and checks what they print. A recipe is the shell blocks that follow a line
#   <!-- recipe: NAME -->
# and what a reader is shown as a recipe's output is the block that follows a line
#   <!-- output: NAME -->
# every line of which must appear in what NAME printed (standard output and error).
# The recipes run in one scratch directory that stands for the top of the sources (its
# scripts/ is the sources', its build/ this build), each in a shell that starts with the
# variables the ones before it exported, as a reader's shell would; a recipe that leaves
# the shell in another directory fails, so the next one pastes after it. The two build
# recipes (plain-build, workstation-build) are not rebuilt: their configure settings are
# checked against this build's, and their installs run (one of the machine's own
# prefixes, such as /opt/lum, into the scratch directory). The recipes launch a build with
# device root "."; in a
# build with another root, the tests' copies of the library and host (built with root ".")
# stand in for the product's: the workstation build's root is checked against theirs, and
# they are installed over the product's.
#   check-recipes.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
root=$(sed -n 's/^LUM_DEVICE_ROOT:STRING=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
top=$work/top
mkdir "$top"
ln -s "$src/scripts" "$top/scripts"
ln -s "$build" "$top/build"
ln -s "$build" "$top/build-workstation"
: >"$work/state"
failures=0

# block KIND NAME: the README's blocks marked KIND (recipe or output) NAME, as they stand.
block() {
  awk -v kind="$1" -v want="$2" '
    pending && /^```/ { pending = 0; inside = 1; next }
    pending { pending = 0 }
    /^<!-- (recipe|output): [A-Za-z0-9_-]+ -->$/ { k = substr($2, 1, length($2) - 1); name = $3; pending = 1; next }
    inside && /^```$/ { inside = 0; next }
    inside && k == kind && name == want { print }
  ' "$src/README.md"
}

# The build recipes' own commands: their settings must be this build's (the build type
# aside: a reader's build may be another), the build is this one, the install runs.
{
  echo "cache='$build/CMakeCache.txt' root='$root'"
  cat <<'EOF'
setting() {
  # The tests' copies have root "." whatever the product's is.
  if [ "$1" = LUM_DEVICE_ROOT ] && [ "$root" != . ]; then echo .; return; fi
  sed -n "s/^$1:[A-Z]*=//p" "$cache"
}
cmake() {
  case $1 in
    -S)
      local arg name
      for arg in "$@"; do
        [[ $arg == -D* && $arg != -DCMAKE_BUILD_TYPE=* ]] || continue
        arg=${arg#-D} name=${arg%%=*} name=${name%%:*}
        [ "$(setting "$name")" = "${arg#*=}" ] ||
          { echo "this build was not configured with -D$arg"; return 1; }
      done ;;
    --build) ;;
    --install)
      # A prefix of the machine's own (the plain build's /opt/lum) moves into the scratch
      # directory.
      local prefix= arg words=()
      for arg in "$@"; do
        if [ "$prefix" = next ]; then
          [[ $arg == "$PWD"/* ]] || arg=$PWD/machine$arg
          prefix=$arg
        fi
        [ "$arg" != --prefix ] || prefix=next
        words+=("$arg")
      done
      set -- "${words[@]}"
      command cmake "$@" || return
      [ "$root" != . ] || return 0
      # Removed first: an install leaves a file alone that is newer than what it would copy.
      rm -f "$prefix"/lib/liblum.so* "$prefix/bin/lumhost"
      command cmake "$@" --component lum_test_product ;;
    *) command cmake "$@" ;;
  esac
}
EOF
} >"$work/workstation-cmake.sh"

# recipe NAME: runs NAME; its output, standard error included, is left in $out.
out=
recipe() {
  local name=$1 script=$work/recipe-$1.sh
  block recipe "$name" >"$work/body-$name"
  if ! [ -s "$work/body-$name" ]; then
    out="no recipe \"$name\" in the README"
    return 1
  fi
  {
    echo "source '$work/state'"
    [[ $name != *-build ]] || echo "source '$work/workstation-cmake.sh'"
    cat "$work/body-$name"
    echo "[ \"\$PWD\" = '$top' ] || { echo \"the recipe left the shell in \$PWD\"; exit 1; }"
    echo "export -p >'$work/state'"
  } >"$script"
  local status=0
  (cd "$top" && env -u LD_LIBRARY_PATH -u KELVANE_JRE_HOME -u lum_debug -u JAVA_HOME bash -euo pipefail "$script") \
    >"$work/out-$name" 2>&1 || status=$?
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
# shown NAME: every line of NAME's output block is in what it printed, and every line it
# printed holds one of the block's, but for the lines of a Java stack trace (a tab first),
# which the README leaves out.
shown() {
  local line shown
  shown=$(block output "$1")
  [ -n "$shown" ] || { echo "no output block \"$1\" in the README"; return 1; }
  while IFS= read -r line; do
    has "$line" || { echo "not printed: $line"; return 1; }
  done <<<"$shown"
  while IFS= read -r line; do
    [[ $line != $'\t'* ]] || continue
    grep -qFf <(printf '%s\n' "$shown") <<<"$line" || { echo "printed, not shown: $line"; return 1; }
  done <<<"$out"
}
run() {
  local name=$1 condition=$2 what=$3
  if recipe "$name"; then
    expect "$name" "$condition" "$what"
  else
    expect "$name" false "did not run"
  fi
}

run c-host '[ -s "$top/app.c" ]' "did not write app.c"
# The plain build is this build when the test command runs it (Release, the device's own
# paths); its install goes to the scratch directory's stand-in for /opt/lum.
run plain-build '[ -x "$top/machine/opt/lum/bin/lumhost" ] && [ -s "$top/machine/opt/lum/lib/pkgconfig/lum.pc" ]' \
  "did not install lumhost and lum.pc into /opt/lum"
run variables '(source "$work/state" && [ -n "$PREFIX" ] && [ -n "$BUILD" ] && [ -n "$DEVICE" ])' "did not export PREFIX, BUILD and DEVICE"
run workstation-build '[ -x "$(source "$work/state" && echo "$PREFIX")/bin/lumhost" ]' \
  "did not install lumhost into PREFIX"
run device 'has "Hello from Java" && has "  model: ZEPHYR" && has "max heap: 382 MB"' \
  "the installed lumhost did not run demo.Hello on the tree"
run pkg-config 'has "Hello from Java" && has "  host id: LUM-0001"' \
  "the C host built through pkg-config did not launch demo/Hello"
# Without JAVA_HOME (the recipes run without it), the JDK from the javac on PATH.
run pkg-config-cxx 'has "Hello from Java" && has "  host id: LUM-0001"' \
  "the C++ host built through pkg-config did not launch demo/Hello"
run cmake-consumer 'has "Hello from Java" && has "  host id: LUM-0001"' \
  "the C++ host built through find_package(Lum) did not launch demo/Hello"
# On with the value 0, off once unset: one run's debug lines, the other run's program.
run debug '[ "$(count "lum> debug = true")" = 1 ] && has "lum> createVM()" && has "Hello from Java"' \
  "lum_debug=0 should turn debug output on and no lum_debug leave it off"
# -@Xmx64m is overridden by the sized heap; vm.args sets it, less the model's 2 MB; a unit
# letter ends the number, so -Xmx1g is 1 MB, and less 2 MB no size at all.
run heap '[ "$(grep -wE "MaxHeapSize" <<<"$out" | awk "{print \$4}" | tr "\n" " ")" = "400556032 65011712 " ] &&
          has "lum>   No heap size for this device (-1): the VM chooses its own"' \
  "the VM's heaps should be 382 MB (sized) and then 62 MB (vm.args), and -Xmx1g no size"
for t in not-a-tree jdk-home class-not-found too-many stdout no-run-path; do
  run "troubleshoot-$t" "shown troubleshoot-$t" "did not print what Troubleshooting shows"
done

# The demo's main found and not run; a missing class refused.
run dry-run 'has "lum: dry run: demo.Hello.main(String[]) found; not run" && ! has "Hello from Java" &&
             has "java.lang.ClassNotFoundException: demo.Nope" && has "status 1"' \
  "--dry-run should find demo.Hello without running it and refuse demo.Nope with status 1"

((failures == 0)) && echo "recipes: every recipe of the README ran and printed what the README says"
exit $((failures > 0))

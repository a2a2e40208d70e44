# Progress lines of the test command's stages, sourced by their scripts: while a build or
# a test run goes to its log, a line per target built and a count of the objects compiled
# at most every 5 seconds, and per run a count of the tests done at most every 5 seconds,
# with every failure at once. Read line by line as the lines come (mawk, the usual awk
# here, would wait for its input buffer to fill).
built_targets() {
  local line objects=0 last=-5
  while IFS= read -r line; do
    if [[ $line == *" Building "*" object "* ]]; then
      objects=$((objects + 1))
      if ((SECONDS - last >= 5)); then
        echo "   $objects objects compiled"
        last=$SECONDS
      fi
    elif [[ $line =~ ^\[\ *[0-9]+%\]\ Built\ target\  ]]; then
      echo "   $line"
    fi
  done
}
tests_done() {
  local name=$1 line last=-5
  while IFS= read -r line; do
    [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ (Test|MemCheck)\ +#[0-9]+:\  ]] || continue
    [[ $line != *'***'* ]] || echo "   $line"
    if ((SECONDS - last >= 5 || BASH_REMATCH[1] == BASH_REMATCH[2])); then
      echo "   $name: ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} tests done"
      last=$SECONDS
    fi
  done
}

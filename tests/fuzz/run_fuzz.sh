#!/usr/bin/env bash
# Runs every fuzz target of a MAILCONV_FUZZ build for a bounded time.
#   run_fuzz.sh BUILD_DIR SECONDS
# Each target starts from its seed corpus in the repository; what it finds
# new goes to BUILD_DIR/fuzz-work/<name>/ (the repository stays as it is),
# a crash, leak or failed property to BUILD_DIR/fuzz-artifacts/. Exit code 1
# when any target failed; its log's tail is shown.
set -uo pipefail
build=$(cd "${1:?build directory}" && pwd)
seconds=${2:-60}
list="$build/fuzz_targets.txt"
[ -s "$list" ] || { echo "run_fuzz.sh: no fuzz targets in $list" >&2; exit 1; }
mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"
failed=()
while read -r name exe corpus; do
  [ -n "${name:-}" ] || continue
  work="$build/fuzz-work/$name"
  mkdir -p "$work"
  log="$build/fuzz-logs/$name.log"
  echo "fuzz $name: ${seconds}s"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=4096 -print_final_stats=1 -close_fd_mask=1 \
       -artifact_prefix="$build/fuzz-artifacts/$name-" \
       "$work" "$corpus" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | tail -2
  else
    echo "fuzz $name: FAILED (log: $log)"
    tail -40 "$log"
    failed+=("$name")
  fi
done <"$list"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]}"
  exit 1
fi
echo "all fuzz targets passed"

#!/usr/bin/env bash
# Builds the fuzz targets with clang and the sanitizers in build-fuzz/ and runs every
# target for the given number of seconds, several side by side. Fails when any target
# finds a crash, a hang or a leak; the input is kept in build-fuzz/findings/. Then runs
# the soak session and the write-fault tests from the same sanitizer build, with
# LeakSanitizer on. Without target names every target runs. "long" is the campaign before a
# release: 600 s per target, at most 8 side by side, the corpus kept in build-fuzz/corpus/
# for the next run; each target's line gives its runs and covered edges.
#   scripts/fuzz.sh SECONDS [JOBS] [TARGET...]
#   scripts/fuzz.sh long [JOBS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
default_jobs="$(nproc)"
if [ "$seconds" = long ]; then
  seconds=600
  default_jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
fi
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh SECONDS|long [JOBS] [TARGET...]" >&2; exit 2 ;;
esac
jobs="${2:-$default_jobs}"
shift $(( $# > 2 ? 2 : $# ))
builddir="$PWD/build-fuzz"

flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$builddir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEL_BUILD_FUZZ=ON -DBUILD_TESTING=ON -DVEL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS="$flags" >/dev/null
targets=("$@")
all_targets=0
if [ ${#targets[@]} -eq 0 ]; then
  all_targets=1
  for t in fuzz/*_fuzz.cpp; do targets+=("$(basename "$t" .cpp)"); done
fi
sanitized_tests=()
[ $all_targets -eq 1 ] && sanitized_tests=(test_core_items test_core_files test_gui_project test_core_meter)
# The test programs list their tests at build time; leaks of that listing do not count.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$builddir" -j"$(nproc)" \
  --target fuzz_seeds "${targets[@]}" "${sanitized_tests[@]}"

seeds="$builddir/seeds"
rm -rf "$seeds"
"$builddir/fuzz/fuzz_seeds" "$seeds" >/dev/null
mkdir -p "$builddir/findings" "$builddir/logs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

run_one() {
  local t="$1"
  local corpus="$builddir/corpus/$t"
  mkdir -p "$corpus" "$seeds/$t"
  local dirs=("$corpus" "$seeds/$t")
  [ -d "$PWD/fuzz/corpus/$t" ] && dirs+=("$PWD/fuzz/corpus/$t")
  if "$builddir/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$builddir/findings/$t-" \
      "${dirs[@]}" >"$builddir/logs/$t.log" 2>&1; then
    echo "ok    $t: $(grep -E '^stat::number_of_executed_units' "$builddir/logs/$t.log" | awk '{print $2}') runs," \
      "$(grep -oE 'cov: [0-9]+' "$builddir/logs/$t.log" | tail -1)"
  else
    echo "FAIL  $t (see $builddir/logs/$t.log)"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$builddir/logs/$t.log" | head -5 || true
    return 1
  fi
}
export -f run_one
export builddir seeds seconds

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}

if [ $all_targets -eq 1 ]; then
  echo "soak session and write faults under AddressSanitizer and LeakSanitizer"
  export ASAN_OPTIONS="detect_leaks=1"
  "$builddir/tests/test_gui_project" --gtest_filter='SoakTest.*:*SaveFault.*:*HostileProjectTarget*' \
    --gtest_brief=1
  "$builddir/tests/test_core_files" --gtest_filter='*WriteFault*:*HostileTarget*:*OutsideNames*' \
    --gtest_brief=1
  "$builddir/tests/test_core_items" --gtest_filter='SaveFileTemporaries.*' --gtest_brief=1
  "$builddir/tests/test_core_meter" --gtest_filter='*Overrun*' --gtest_brief=1
fi
# Every target and every sanitized run passed when the script gets here (it stops at the
# first failure).
echo "fuzz: $(( ${#targets[@]} + ${#sanitized_tests[@]} )) passed, 0 failed"

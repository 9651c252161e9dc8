#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz, ASan + UBSan) with clang and runs each for a bounded time.
# Prints per target the executions, the seconds and the crashes found; exits non-zero when any target crashed.
#
#   FUZZ_RUNS      executions per target (default 1000000)
#   FUZZ_SECONDS   time cap per target (default 600)
#   FUZZ_PARALLEL  targets run at once (default 2)
#   FUZZ_JOBS      build jobs (default 3)
#   FUZZ_ONLY      run only targets whose name contains this text
#   FUZZ_BUILD     build folder (default build-fuzz)
#   FUZZ_NO_BUILD  set: run the targets already built
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${FUZZ_RUNS:-1000000}
SECONDS_CAP=${FUZZ_SECONDS:-600}
PARALLEL=${FUZZ_PARALLEL:-2}
JOBS=${FUZZ_JOBS:-3}
BUILD=${FUZZ_BUILD:-build-fuzz}

# GCC 12's <expected> needs the concepts of a newer clang than Debian's default clang 14.
CXX_FUZZ=""
for c in clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
  command -v "$c" >/dev/null || continue
  if echo '#include <expected>
int main() { std::expected<int, int> e = 1; return *e - 1; }' | "$c" -std=c++2b -x c++ - -o /dev/null 2>/dev/null; then
    CXX_FUZZ=$c
    break
  fi
done
if [ -z "$CXX_FUZZ" ]; then
  echo "fuzz: no clang with std::expected found (apt-get install clang-19 libclang-rt-19-dev)" >&2
  exit 2
fi
CC_FUZZ=${CXX_FUZZ/clang++/clang}

if [ -z "${FUZZ_NO_BUILD:-}" ]; then
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$CC_FUZZ" \
  -DCMAKE_CXX_COMPILER="$CXX_FUZZ" -DMORVA_FUZZ=ON -DMORVA_BUILD_SHELL=OFF -DMORVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_targets -j "$JOBS" >/dev/null
fi

# Targets that write files do so in memory where possible.
[ -d /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_one() {
  local bin=$1 name
  name=$(basename "$bin")
  local corpus="$BUILD/corpus/$name" artifacts="$BUILD/artifacts/$name" log="$BUILD/logs/$name.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  local seeds=tests/fuzz/corpus/$name
  local dict=() max_len=16384
  case "$name" in
    # Archives need room for a directory and a few entries; every decoder holds its own memory limit.
    fuzz_zip | fuzz_installer) max_len=131072 ;;
    fuzz_crash | fuzz_version_compare | fuzz_inflate64) ;;
    *) dict=(-dict=tests/fuzz/json.dict) ;;
  esac
  local start=$SECONDS status=0
  "$bin" "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) "${dict[@]}" -runs="$RUNS" -max_total_time="$SECONDS_CAP" \
    -max_len="$max_len" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
  local execs crashes
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  crashes=$(find "$artifacts" -type f | wc -l)
  printf '%-24s executions %10s  seconds %5d  crashes %d  status %d\n' "$name" "${execs:-0}" \
    $((SECONDS - start)) "$crashes" "$status"
}
export -f run_one
export BUILD RUNS SECONDS_CAP

targets=$(find "$BUILD/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
[ -n "${FUZZ_ONLY:-}" ] && targets=$(echo "$targets" | grep -- "$FUZZ_ONLY" || true)
[ -n "$targets" ] || { echo "fuzz: no targets built" >&2; exit 2; }
results=$(echo "$targets" | xargs -P "$PARALLEL" -I{} bash -c 'run_one {}')
echo "$results" | sort
total=$(echo "$results" | awk '{s += $3} END {print s + 0}')
crashed=$(echo "$results" | awk '{s += $7} END {print s + 0}')
echo "total executions: $total   crashes: $crashed   (artifacts under $BUILD/artifacts, logs under $BUILD/logs)"
[ "$crashed" -eq 0 ]

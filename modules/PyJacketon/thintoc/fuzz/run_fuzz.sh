#!/usr/bin/env bash
# Builds the thin table-of-contents fuzzer with clang and runs it for a
# bounded time over the seeds and the crashing inputs kept so far.
#   run_fuzz.sh <build dir> <seconds> <corpus dir>...
# Exits 77 (skipped) without clang or libFuzzer. A crash leaves its input in
# <build dir>/artifacts: keep it in the regressions folder beside the seeds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"; seconds="$2"; shift 2
command -v clang++ >/dev/null 2>&1 || { echo "clang++ missing: fuzzing skipped"; exit 77; }
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "libFuzzer missing: fuzzing skipped"; exit 77
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" >/dev/null
corpus="$probe/corpus"
mkdir -p "$corpus" "$build/artifacts"
for dir in "$@"; do
  [[ -d "$dir" ]] && find "$dir" -maxdepth 1 -type f ! -name '*.md' -exec cp {} "$corpus/" \;
done
# Each input is written as a disc: a memory file system keeps that fast.
work="$probe"
if [[ -d /dev/shm && -w /dev/shm ]]; then
  work="$(mktemp -d /dev/shm/thintoc-fuzz.XXXXXX)"
  trap 'rm -rf "$probe" "$work"' EXIT
fi
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
TMPDIR="$work" \
  "$build/thintoc_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$corpus"

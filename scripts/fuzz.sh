#!/bin/sh
# Builds the libFuzzer targets of tests/fuzz with clang (both sanitizers) and runs them.
#   sh scripts/fuzz.sh build              build the targets and write the seeds
#   sh scripts/fuzz.sh ci [seconds]       every target for a short fixed time on its
#                                         seeds (default 4 s each, about a minute), with a
#                                         fixed random seed: a slower machine runs a prefix of
#                                         the same inputs, so a run that passed here passes there
#   sh scripts/fuzz.sh long [seconds]     every target for longer (default 600 s each),
#                                         keeping new inputs in build-fuzz/corpus
#   (ci and long run one target per core this process may use, each on one core: a
#   target's run is the same as when it runs alone)
#   sh scripts/fuzz.sh run <target> [seconds]   one target
# A crash, leak, hang or sanitizer report fails the script; the input that caused it
# is left in build-fuzz/crashes/<target>/ (replay: build-fuzz/tests/fuzz/<target> <file>).
set -e
cd "$(dirname "$0")/.."
self="$(pwd)/scripts/fuzz.sh"
build=build-fuzz
mode=${1:-ci}

configure() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIN_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  # Only the fuzz targets and the seed writer: the program and its libraries' other users
  # never run here.
  cmake --build "$build" -j"${FUZZ_JOBS:-3}" --target $(targets) fuzz_seeds
  rm -rf "$build/seeds"
  "$build/tests/fuzz/fuzz_seeds" "$build/seeds"
}

targets() {
  for f in tests/fuzz/fuzz_*.cpp; do
    t=$(basename "$f" .cpp)
    case "$t" in fuzz_support|fuzz_seeds) ;; *) echo "$t" ;; esac
  done
}

# run <target> <seconds> [libFuzzer options]: fuzzes on a copy of the seeds plus the kept corpus.
run() {
  t=$1
  secs=$2
  shift 2
  corpus="$build/corpus/$t"
  crashes="$build/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  cp -n "$build/seeds/$t"/* "$corpus"/ 2>/dev/null || true
  echo "== $t ($secs s)"
  # Readers may leave files in the working folder (the compilers' disassembly dumps):
  # each target runs in a folder of its own inside the build.
  root=$(pwd)
  work="$build/work/$t"
  mkdir -p "$work"
  (cd "$work" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$root/$build/tests/fuzz/$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$root/$crashes/" "$@" "$root/$corpus" 2>"$root/$build/$t.log") ||
    { tail -40 "$build/$t.log"; echo "$t failed: see $build/$t.log and $crashes/"; return 1; }
  grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$build/$t.log" | tail -1
}

case "$mode" in
  build) configure ;;
  ci|long)
    secs=${2:-$([ "$mode" = ci ] && echo 4 || echo 600)}
    configure
    start=$(date +%s)
    failed=0
    # Long runs hunt with fresh randomness and keep what they find in the corpus. (An
    # assignment from a test that fails would end the script under set -e.)
    opts=
    [ "$mode" = ci ] && opts=-seed=1
    targets | xargs -P "$(nproc)" -I{} sh "$self" one {} "$secs" $opts || failed=1
    echo "fuzzing took $(( $(date +%s) - start )) s"
    exit $failed ;;
  one)
    # One target of a ci or long run on the targets already built; its lines are printed
    # together, so that targets running at once do not mix theirs.
    shift
    out=$(run "$@" 2>&1) && status=0 || status=$?
    printf '%s\n' "$out"
    exit $status ;;
  run)
    configure
    run "$2" "${3:-60}" ;;
  *) echo "usage: $0 build | ci [seconds] | long [seconds] | run <target> [seconds]"; exit 2 ;;
esac

#!/usr/bin/env bash
# The parallel MIP search under AddressSanitizer and ThreadSanitizer: the
# shared MIPLIB 3 models and the regression models at several thread
# counts, each run with a time limit; every sanitizer report is listed.
# Not part of CI (hours of processor time at the defaults).
#
#   bench/sanitize_parallel_mip.sh ASAN_BUILD TSAN_BUILD
#
# Each build folder holds zelmo_solve (target zelmo_examples), configured
# with -DZELMO_SANITIZE=ON and -DZELMO_TSAN=ON respectively (Release,
# ZELMO_TESTS=OFF); give "-" for a build to leave that sanitizer out.
# Settings (environment):
#   THREADS  thread counts (default "2 4 8")
#   LIMIT    time limit per run in seconds (default 60)
#   JOBS     runs at once (default 2; a run takes up to its thread count of
#            processors)
#   MODELS   model files (default: ../shared/data/miplib3/*.mps.gz and
#            arki001, harp2, dsbmip, modglob of mip-regressions)
#   OUT      folder for the logs (default a fresh one under /tmp)
# One line per run: sanitizer, model, threads, the solver's exit status and
# CLEAN or the first line of the report. Ends with status 1 when any run
# reported.
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 2 ] || { echo "usage: bench/sanitize_parallel_mip.sh ASAN_BUILD TSAN_BUILD"; exit 2; }
ASAN="$1"; TSAN="$2"
THREADS="${THREADS:-2 4 8}"
LIMIT="${LIMIT:-60}"
JOBS="${JOBS:-2}"
OUT="${OUT:-$(mktemp -d /tmp/sanitize_mip.XXXXXX)}"
mkdir -p "$OUT"
DATA=../shared/data
if [ -z "${MODELS:-}" ]; then
    MODELS="$(ls "$DATA"/miplib3/*.mps.gz 2>/dev/null | tr '\n' ' ')"
    for m in arki001 harp2 dsbmip modglob; do
        [ -f "$DATA/mip-regressions/$m.mps.gz" ] && MODELS="$MODELS $DATA/mip-regressions/$m.mps.gz"
    done
fi
[ -n "${MODELS// /}" ] || { echo "no models (needs ../shared/data)"; exit 2; }

runs="$OUT/runs"
: > "$runs"
for kind in asan tsan; do
    build="$ASAN"; [ "$kind" = tsan ] && build="$TSAN"
    [ "$build" = "-" ] && continue
    [ -x "$build/zelmo_solve" ] || { echo "no zelmo_solve in $build"; exit 2; }
    for m in $MODELS; do
        for t in $THREADS; do echo "$kind $build $m $t" >> "$runs"; done
    done
done

one() {  # kind build model threads
    local kind="$1" build="$2" model="$3" t="$4"
    local name log rc first
    name="$(basename "$model" .mps.gz)"
    log="$OUT/$kind-$name-$t.log"
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1 \
        timeout $((LIMIT * 4 + 120)) "$build/zelmo_solve" --quiet "$model" Threads="$t" TimeLimit="$LIMIT" \
        > "$log" 2>&1
    rc=$?
    first="$(grep -a -m1 -E "ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:" "$log")"
    if [ -n "$first" ]; then
        echo "$kind $name $t rc=$rc REPORT ${first#*: }"
    else
        echo "$kind $name $t rc=$rc CLEAN"
    fi
}
export -f one
export OUT LIMIT

xargs -P "$JOBS" -L 1 bash -c 'one "$@"' _ < "$runs" | tee "$OUT/summary"
echo "logs in $OUT"
! grep -q REPORT "$OUT/summary"

#!/usr/bin/env bash
# Starts the three-rank job of the distributed area's MPI test on this
# machine only (loopback). The flags run as root, with more ranks than
# cores, and without the shared-memory single copy that containers refuse.
# Exit 77 (skipped) where Open MPI's launcher is missing.
set -u
# MPI_NP ranks (3 unless set); the driver's own arguments follow it. With
# MPI_WORKER set, the driver is rank 0 alone and the other ranks run
# "$MPI_WORKER -mpi".
driver="$1"
shift
np="${MPI_NP:-3}"
skip() { echo "needs $1"; exit 77; }
command -v mpirun.openmpi >/dev/null 2>&1 || skip "mpirun.openmpi (Open MPI)"
[ -x "$driver" ] || skip "$driver built"
# Open MPI leaves its components' allocations behind at MPI_Finalize, from
# modules already unloaded, whose frames have no name: LeakSanitizer's
# suppression file (tests/lsan-mpi.supp) matches them by the Open MPI
# library frames below, which only the full unwinder finds (those
# libraries keep no frame pointers). Leak detection stays on in the
# ranks; a leak of the driver's or the worker's still ends the job.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
flags=(--allow-run-as-root --oversubscribe -x ASAN_OPTIONS
  --mca pml ob1 --mca btl self,vader,tcp --mca btl_tcp_if_include lo --mca oob_tcp_if_include lo
  --mca btl_vader_single_copy_mechanism none)
if [ -n "${MPI_WORKER:-}" ]; then
  [ -x "$MPI_WORKER" ] || skip "$MPI_WORKER built"
  exec timeout 120 mpirun.openmpi "${flags[@]}" -np 1 "$driver" "$@" : -np $((np - 1)) "$MPI_WORKER" -mpi
fi
exec timeout 120 mpirun.openmpi "${flags[@]}" -np "$np" "$driver" "$@"

// Partial pricing inside a primal run: the run keeps its duals current
// instead of every reduced cost, and the sections record prices a few
// columns per iteration against them. The run owns the column flags the
// record reads (kept, fixed, excluded), so that nothing outside the run
// sees them.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct spx_svec;

struct primal_partial {
    std::int32_t* flags;     // per column: kColKept, kColFixedOut, kColExcluded or 0
    std::int32_t* excluded;  // columns flagged kColExcluded
    std::int64_t* until;     // per column: iteration the exclusion ends
    std::int32_t count;      // entries of excluded
    std::int32_t n;
    bool open;
};

// What a choice reads of the run: bounds, values and statuses per
// column, the phase costs of the structural and range columns, the duals.
struct partial_view {
    const double* lo;
    const double* up;
    const double* x;
    const std::int32_t* status;
    const double* cost;   // minimisation costs; zero in phase 1
    double* y;
    std::int32_t phase;
};

// Creates the sections record and the flags; columns with equal bounds
// are left out. 0 or 1001 (nothing kept then).
int pspx_partial_open(zlmenv* env, zlmlp* lp, primal_partial* p, const double* lo, const double* up);
// Frees the record and the flags.
void pspx_partial_close(zlmenv* env, zlmlp* lp, primal_partial* p);
// The record's costs follow the phase; the kept keys are repriced.
void pspx_partial_set_costs(zlmlp* lp, const partial_view& v);
// y += scale * v for a packed row vector; the kept keys go stale.
void pspx_partial_dual_step(zlmlp* lp, double* y, const spx_svec* v, double scale, detclock* clock);
// Keeps column j out of the choice until iteration `until`.
void pspx_partial_exclude(primal_partial* p, std::int32_t j, std::int64_t until);
// Ends the exclusions due by iteration `now` (all of them with now < 0).
void pspx_partial_release(primal_partial* p, std::int64_t now, detclock* clock);
// The entering column with its exact reduced cost in *dj and its direction
// in *dir, or -1. A choice the bounds do not allow is left out until the
// next release.
std::int32_t pspx_partial_choose(zlmenv* env, zlmlp* lp, primal_partial* p, const partial_view& v, double tol,
                                 std::int64_t iteration, int* dir, double* dj);

}  // namespace zelmo

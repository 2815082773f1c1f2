// Column exclusions and partial pricing inside a primal run. The run keeps
// the column flags the pricing records read (kept, fixed, excluded) in the
// work record's flag array for as long as it lasts, and puts back what it
// found there when it ends. Under partial pricing the run keeps its duals
// current instead of every reduced cost, and the sections record prices a
// few columns per iteration against them.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct spx_svec;

struct primal_partial {
    std::int32_t* flags;     // the work record's flags: kColKept, kColFixedOut, kColExcluded or 0
    std::int32_t* saved;     // the flags the run found, put back at the end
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

// Takes over the work record's flags (columns with equal bounds are left
// out) and, with sections set, creates the sections record. 0 or 1001
// (nothing kept then).
int pspx_partial_open(zlmenv* env, zlmlp* lp, primal_partial* p, const double* lo, const double* up, bool sections);
// Frees the sections record, puts the flags back and frees the lists.
void pspx_partial_close(zlmenv* env, zlmlp* lp, primal_partial* p);
// Ends partial pricing for the rest of the run: the kept candidates'
// flags are cleared and the sections record freed; exclusions stay.
void pspx_partial_end_sections(zlmenv* env, zlmlp* lp, primal_partial* p);
// The record's costs follow the phase; the kept keys are repriced.
// The work is charged to clock, the counter of the thread running the
// simplex (not the problem's creator's, which another thread may own).
void pspx_partial_set_costs(zlmlp* lp, const partial_view& v, detclock* clock);
// y += scale * v for a packed row vector; the kept keys go stale.
void pspx_partial_dual_step(zlmlp* lp, double* y, const spx_svec* v, double scale, detclock* clock);
// Keeps column j out of the choice until iteration `until`.
void pspx_partial_exclude(primal_partial* p, std::int32_t j, std::int64_t until);
// Ends the exclusions due by iteration `now` (all of them with now < 0);
// the columns let back in are written to released when it is given.
// Returns their count.
std::int32_t pspx_partial_release(primal_partial* p, std::int64_t now, detclock* clock,
                                  std::int32_t* released = nullptr);

}  // namespace zelmo

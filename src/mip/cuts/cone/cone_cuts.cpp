// Cone linearization cuts over the cone list: at a point x̄ violating
// ||x_M|| <= x_h the gradient of the norm gives the supporting half-space
// sum x̄_m x_m - ||x̄_M|| x_h <= 0, tight along the ray through x̄. Members
// too small to matter next to the cone's scale are left out and the norm
// is taken over the kept set K: by Cauchy-Schwarz sum_K x̄_m x_m <=
// ||x̄_K|| ||x_K|| <= ||x̄_K|| x_h on the cone, so the cut stays valid.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/cuts/cone/cone_cuts.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/propagation/cone_record.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Serves twice: as the absolute floor the largest member must exceed before a cut is tried, and as
// the relative factor that decides which single members stay in the cut.
constexpr double kMemberFloor = 1e-10;
constexpr double kHugeViolation = 10000.0;
// So low that the relaxed mode takes practically any point, even one inside the cone: v = -5
// passes. The half-space is valid there too, it just does not cut the point off.
constexpr double kRelaxedFloor = -1e8;

// A violation counts as progress when none was recorded, when it is huge
// (nothing useful to compare with) or when it halved.
bool progressed(double previous, double v) {
    // The halving test is strict: after 0.4, a violation of 0.19 counts and 0.2 does not.
    return previous >= kConeNoViolation || v > kHugeViolation || v < 0.5 * previous;
}

// Divides by t, so t must be positive; the caller ensures it by testing the largest member against
// kMemberFloor first. Acceptance in the checked and root modes rests on v relative to the cone's
// size, not on v alone.
bool accepted(int mode, double v, double t, double tau, double previous) {
    const double rel = v / t;
    switch (mode) {
        case kConeModeAlways: return true;
        case kConeModeRelaxed: return v > kRelaxedFloor || rel > tau;
        case kConeModeRoot: return rel > tau;
        default: return rel > tau && progressed(previous, v);
    }
}

}  // namespace

int miqp_cone_cuts_on(zlmenv* env, const cone_record* cones, cut_pool* pool, const double* x, double ratio_limit,
                      int mode, double* viol, cone_cut_counts* out) {
    cone_cut_counts counts;
    // Cleared before the early returns, so the caller reads zeros when there is no cone or no
    // memory.
    if (out != nullptr) *out = counts;
    if (cones == nullptr || cones->ncons < 1) return 0;
    const double tau = param_dbl(env, ZLM_PARAM_EPRHS) + 1e-13;
    const double tol = cones->feastol;
    // The buffers are shared by all cones and sized for the longest one, head included, which
    // leaves room for the head entry appended after the kept members.
    std::int64_t widest = 0;
    for (std::int32_t i = 0; i < cones->ncons; ++i)
        widest = std::max(widest, cones->orig_begin[i + 1] - cones->orig_begin[i]);
    env_array<std::int32_t> ind(env, widest);
    env_array<double> val(env, widest);
    if (ind.p == nullptr || val.p == nullptr) return ZLMERR_NO_MEMORY;
    std::uint64_t work = 0;
    int status = 0;
    for (std::int32_t i = 0; i < cones->ncons && status == 0; ++i) {
        const std::int64_t b = cones->orig_begin[i], e = cones->orig_begin[i + 1];
        work += 8;
        if (e - b < 2) continue;
        // The first entry of a cone is its head, the rest are its members.
        const std::int32_t h = cones->orig_col[b];
        double sum = 0.0, largest = 0.0;
        for (std::int64_t p = b + 1; p < e; ++p) {
            const double v = x[cones->orig_col[p]];
            sum += v * v;
            largest = std::max(largest, std::fabs(v));
        }
        work += 2 * static_cast<std::uint64_t>(e - b - 1);
        // Read before the slot is overwritten below, since the progress test needs the value of
        // the previous call.
        const double previous = viol != nullptr ? viol[i] : kConeNoViolation;
        // With all members at zero the norm has no gradient, so no cut can be formed; the cone is
        // recorded with violation 0 and not counted as unresolved.
        if (sum <= 0.0) {
            if (viol != nullptr) viol[i] = 0.0;
            continue;
        }
        const double norm = std::sqrt(sum);
        const double v = norm - x[h];
        // Stored whether or not a cut follows, so the next call compares with this point.
        if (viol != nullptr) viol[i] = v;
        bool cut = false;
        if (largest > kMemberFloor && accepted(mode, v, std::max(norm, largest), tau, previous)) {
            // Scales with the norm but never falls below 1e-10: at norm 1e4, members of magnitude
            // up to 1e-6 are dropped.
            const double keep = std::max(1.0, std::max(norm, largest)) * kMemberFloor;
            int n = 0;
            double kept_sum = 0.0, big = 0.0, small = 1e300;
            for (std::int64_t p = b + 1; p < e; ++p) {
                const double u = x[cones->orig_col[p]];
                if (std::fabs(u) <= keep) continue;
                ind[n] = cones->orig_col[p];
                val[n] = u;
                ++n;
                kept_sum += u * u;
                big = std::max(big, std::fabs(u));
                small = std::min(small, std::fabs(u));
            }
            work += 4 * static_cast<std::uint64_t>(e - b - 1);
            const double kept_norm = std::sqrt(kept_sum);
            // Limits the spread of the cut's coefficients, the head's included. Members 3 and 4
            // with head value 4 give norm 5, v = 1 and the cut 3 x_1 + 4 x_2 - 5 x_h <= 0; its
            // spread is 5/3, and at the point its left side is 9 + 16 - 20 = 5, so the point is
            // cut off.
            if (n > 0 && std::max(kept_norm, big) / small <= ratio_limit) {
                ind[n] = h;
                val[n] = -kept_norm;
                const int len = n + 1;
                int dup = 0;
                status = cpool_add_cut_to_pool(env, pool, kCutCone, 0, len, 'L', 0.0, 1e75, ind.p, val.p, &dup,
                                               nullptr, nullptr);
                // A cut the pool reports as a duplicate does not count as added, so its cone can
                // still end up unresolved below.
                if (status == 0 && dup == 0) {
                    ++counts.added;
                    counts.nonzeros += len;
                    cut = true;
                }
            }
        }
        // Uses the list's absolute tolerance, not the relative tau of the acceptance test, so a
        // cone whose cut was refused by mode or by spread is counted here when v exceeds tol.
        if (!cut && v > tol) ++counts.unresolved;
    }
    clk_charge(clk_current(env), work);
    // Reached after a pool failure as well; the counts then cover the cuts added before it.
    if (out != nullptr) *out = counts;
    return status;
}

int miqp_cone_cuts_list(zlmenv* env, const mip_solve_state* state, cut_pool* pool, const double* x,
                        double ratio_limit, int mode, double* viol, cone_cut_counts* out) {
    return miqp_cone_cuts_on(env, mpre_cone_of(state), pool, x, ratio_limit, mode, viol, out);
}

// Needs no point: |x_m| <= x_h follows from the cone itself, and the two signs spell it out as
// linear rows. A cone with a head alone yields nothing.
int miqp_cone_bound_cuts(zlmenv* env, const cone_record* cones, cut_pool* pool, std::int32_t* added) {
    if (added != nullptr) *added = 0;
    if (cones == nullptr) return 0;
    std::uint64_t work = 0;
    int status = 0;
    for (std::int32_t i = 0; i < cones->ncons && status == 0; ++i) {
        const std::int64_t b = cones->orig_begin[i], e = cones->orig_begin[i + 1];
        work += 2;
        for (std::int64_t p = b + 1; p < e && status == 0; ++p) {
            for (const double sign : {1.0, -1.0}) {
                // The normal form sorts and scales the arrays in place: fresh
                // ones for every cut.
                int ind[2] = {cones->orig_col[b], cones->orig_col[p]};
                double val[2] = {-1.0, sign};
                int dup = 0;
                status = cpool_add_cut_to_pool(env, pool, kCutCone, 0, 2, 'L', 0.0, 1e75, ind, val, &dup, nullptr,
                                               nullptr);
                // The sign loop does not test status itself; leaving it here lets the conditions
                // of both outer loops end the work.
                if (status != 0) break;
                if (dup == 0 && added != nullptr) ++*added;
            }
            work += 4;
        }
    }
    clk_charge(clk_current(env), work);
    return status;
}

// Reads only the column and weight of each quadratic term, so it fits rows that are pure diagonal
// cones. Each is tested in norm form, sqrt(members) - head <= tol, with an absolute tolerance, and
// the first failing row ends the loop.
int miqp_cone_rows_ok(zlmenv* env, const zlmlp* qcp, const double* x, double tol) {
    const qconstr_set* set = qcp != nullptr ? qcp->qconstrs : nullptr;
    if (set == nullptr) return 1;
    std::uint64_t work = 0;
    int ok = 1;
    for (std::int32_t i = 0; i < set->count && ok; ++i) {
        const qconstr* q = set->items[i];
        // The head carries the weight whose sign opposes the sense.
        const double s = q->sense == 'L' ? 1.0 : -1.0;
        double members = 0.0, head = 0.0;
        bool has_head = false;
        for (std::int64_t t = 0; t < q->quad_count; ++t) {
            const double w = q->quad_val[t] * s;
            const double v = x[q->quad_col[t]];
            // Only the first negative weight becomes the head; a later one joins the members by
            // its absolute value, which can only make the test stricter.
            if (w < 0.0 && !has_head) {
                has_head = true;
                // Keeps the sign of x_h, which the squared row would lose. Weights 1, 1, -4 at (3,
                // 4, 2.5) give 5 - 5 = 0 and pass; with -2.5 in the head the difference is 10 and
                // the row fails.
                head = std::sqrt(-w) * v;
            } else {
                members += std::fabs(w) * v * v;
            }
        }
        work += 3 * static_cast<std::uint64_t>(q->quad_count);
        if (std::sqrt(members) - head > tol) ok = 0;
    }
    clk_charge(clk_current(env), work);
    return ok;
}

int miqp_cone_point_ok(zlmenv* env, const zlmlp* node_lp, const double* x) {
    if (node_lp == nullptr || node_lp->nodeqcp == nullptr) return 1;
    return miqp_cone_rows_ok(env, node_lp->nodeqcp, x, param_dbl(env, ZLM_PARAM_EPRHS) / 100.0);
}

std::int32_t miqp_cone_count(const mip_solve_state* state) {
    const cone_record* c = mpre_cone_of(state);
    return c != nullptr ? c->ncons : 0;
}

// Without a cone list the answer is 1, unlike the neighbouring accessors, which return 0 then.
std::int32_t miqp_cone_untrusted(const mip_solve_state* state) {
    const cone_record* c = mpre_cone_of(state);
    return c != nullptr ? c->cut_status : 1;
}

std::int32_t miqp_cone_lift_in_use(const mip_solve_state* state) {
    const cone_record* c = mpre_cone_of(state);
    return c != nullptr ? c->aux_word : 0;
}

}  // namespace zelmo

#include "mip/branch/sos_measures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/mip.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Weights at most this large count as absent.
constexpr double kSosWeightZero = 1e-13;
// Members at most this large carry no share of a child.
constexpr double kSosShareZero = 1e-10;

// The scan of one set that the measures share: active members (|x| above
// the tolerance and not fixed at zero by their bounds), their sum, the
// largest and the weighted sum, and the last two active positions.
struct set_scan {
    std::int32_t active = 0;
    double sum = 0.0;
    double largest = 0.0;
    double weighted = 0.0;
    std::int64_t prev = -1;
    std::int64_t last = -1;
};

// Tests of a member being active: the split's (bounds within 1e-10 of zero
// fix a member) and the infeasibility count's (exact zero bounds, only when
// asked).
enum class fixed_test { near_zero, exact_zero, none };

set_scan scan_set(const lp_data* d, const sos_data* s, std::int32_t k, const double* x, double t, fixed_test test) {
    set_scan r;
    for (std::int64_t p = s->begin[k]; p < s->begin[k + 1]; ++p) {
        const std::int32_t j = s->index[p];
        const double v = std::fabs(x[j]);
        if (!(v > t)) continue;
        if (test == fixed_test::near_zero && std::fabs(d->lb[j]) < kSosZeroBound && std::fabs(d->ub[j]) < kSosZeroBound)
            continue;
        if (test == fixed_test::exact_zero && d->lb[j] == 0.0 && d->ub[j] == 0.0) continue;
        r.sum += v;
        if (v > r.largest) r.largest = v;
        r.weighted += s->weight[p] * v;
        ++r.active;
        r.prev = r.last;
        r.last = p;
    }
    return r;
}

bool violated(char type, const set_scan& r) {
    if (type == '1') return r.active >= 2;
    if (type == '2') return r.active >= 3 || (r.active == 2 && r.last != r.prev + 1);
    return false;
}

std::uint64_t members(const sos_data* s, std::int32_t k) { return static_cast<std::uint64_t>(s->begin[k + 1] - s->begin[k]); }

// The positions a child fixes at zero: the left child everything before
// the split (for an SOS2 set the member just before it stays free), the
// right child the split and everything after.
void child_part(const sos_data* s, std::int32_t k, std::int64_t split, char kind, std::int64_t* first, std::int64_t* end) {
    // A split outside the set divides it at its end: neither part reaches
    // into a neighbouring set.
    split = std::clamp(split, s->begin[k], s->begin[k + 1]);
    if (kind == 'L') {
        *first = s->begin[k];
        *end = s->type[k] == '2' ? split - 1 : split;
    } else {
        *first = split;
        *end = s->begin[k + 1];
    }
    if (*end < *first) *end = *first;
}

void part_mass(const sos_data* s, std::int64_t first, std::int64_t end, const double* x, double* n, double* m) {
    *n = 0.0;
    *m = kSosShareZero;
    for (std::int64_t p = first; p < end; ++p) {
        const double v = std::fabs(x[s->index[p]]);
        if (v > kSosShareZero) {
            *n += 1.0;
            *m += v;
        }
    }
}

}  // namespace

int branch_sos_split(zlmenv* env, const zlmlp* lp, const sos_data* sets, std::int32_t k, const double* x,
                     double* measure, std::int64_t* split, double t) {
    *measure = 0.0;
    *split = -1;
    const set_scan r = scan_set(lp->data, sets, k, x, t, fixed_test::near_zero);
    clk_charge_env(env, 3 * members(sets, k));
    if (!violated(sets->type[k], r)) return 0;
    *measure = 1.0 - r.largest / r.sum;
    const double centre = r.weighted / r.sum;
    std::int64_t s = -1;
    for (std::int64_t p = sets->begin[k]; p < sets->begin[k + 1]; ++p)
        if (sets->weight[p] > centre) {
            s = p;
            break;
        }
    if (s < 0 || s > r.last) s = r.last;
    if (sets->type[k] == '2') {
        // An SOS2 split keeps the member before it free in both children:
        // without an active member two or more places to the left, the
        // left child would fix nothing that is active.
        bool left_active = false;
        for (std::int64_t p = s - 2; p >= sets->begin[k] && !left_active; --p) {
            const std::int32_t j = sets->index[p];
            const lp_data* d = lp->data;
            left_active = std::fabs(x[j]) > t &&
                          !(std::fabs(d->lb[j]) < kSosZeroBound && std::fabs(d->ub[j]) < kSosZeroBound);
        }
        if (!left_active) ++s;
    }
    *split = s;
    return r.active;
}

int branch_sos_set_infeas(zlmenv* env, const zlmlp* lp, const sos_data* sets, std::int32_t k, const double* x,
                          int ignore_fixed, double* measure, double t) {
    *measure = 0.0;
    if (sets == nullptr || k < 0 || k >= sets->count) return 0;
    const set_scan r = scan_set(lp->data, sets, k, x, t, ignore_fixed ? fixed_test::exact_zero : fixed_test::none);
    clk_charge_env(env, 3 * members(sets, k));
    if (!violated(sets->type[k], r)) return 0;
    *measure = 1.0 - r.largest / r.sum;
    return r.active;
}

void branch_sos_infeas(zlmenv* env, const zlmlp* lp, const sos_data* sets, const double* x, int ignore_fixed,
                       std::int32_t* count, double* sum, double t) {
    *count = 0;
    *sum = 0.0;
    if (sets == nullptr) return;
    for (std::int32_t k = 0; k < sets->count; ++k) {
        double m = 0.0;
        if (branch_sos_set_infeas(env, lp, sets, k, x, ignore_fixed, &m, t) > 0) {
            ++*count;
            *sum += m;
        }
    }
}

void branch_sos_shares(const sos_data* sets, std::int32_t k, std::int64_t s, const double* x, const double*,
                       const double*, double* left, double* right) {
    std::int64_t first = 0, end = 0;
    double nl = 0.0, ml = 0.0, nr = 0.0, mr = 0.0;
    child_part(sets, k, s, 'R', &first, &end);
    part_mass(sets, first, end, x, &nr, &mr);
    child_part(sets, k, s, 'L', &first, &end);
    part_mass(sets, first, end, x, &nl, &ml);
    const double total = nl * ml + nr * mr;
    // No member above the threshold on either side (a tolerance below it
    // lets such a set count as violated): the children weigh the same
    // rather than 0/0.
    const double l = total > 0.0 ? nl * ml / total : 0.5;
    const double r = total > 0.0 ? nr * mr / total : 0.5;
    if (left != nullptr) *left = l;
    if (right != nullptr) *right = r;
}

namespace {

// Column j's value in the LP's own solution record, in the caller's units.
double record_value(const zlmlp* lp, std::int32_t j) {
    const double v = lp->solution->x[j];
    return lp_is_scaled(lp) ? v / lp->data->colscale[j] : v;
}

// The least objective rise of driving basic column j to zero, priced by
// the dual ratio test of its basis position: the rate is per unit of the
// value j has in the basis the test prices, so the distance is read there
// too, after the test (its set-up may refactor and move the head); 0 when
// that value is zero within t or the basis cannot say.
double basic_member_penalty(zlmenv* env, zlmlp* lp, std::int32_t j, double t) {
    const lp_solution* sol = lp->solution;
    if (sol->head == nullptr) return 0.0;
    const std::int32_t m = lp->data->nrows;
    std::int32_t pos = -1;
    for (std::int32_t r = 0; r < m && pos < 0; ++r)
        if (sol->head[r] == j) pos = r;
    clk_charge_env(env, static_cast<std::uint64_t>(m));
    if (pos < 0) return 0.0;
    double down = 0.0, up = 0.0;
    if (spx_leave_penalties(env, lp, &pos, 1, &down, &up) != 0) return 0.0;
    if (lp->solution == nullptr || lp->solution->x == nullptr || lp->solution->vstat == nullptr ||
        lp->solution->vstat[j] != kBasic)
        return 0.0;
    const double v = record_value(lp, j);
    if (!(std::fabs(v) > t)) return 0.0;
    const double rate = v > 0 ? down : up;
    return rate < 1e74 ? rate * std::fabs(v) : 1e75;
}

}  // namespace

void branch_sos_child_estimates(zlmenv* env, zlmlp* lp, const sos_data* sets, const double* x, std::int32_t k,
                                std::int64_t s, double t, double* left, double* right) {
    const lp_data* d = lp->data;
    double est[2] = {0.0, 0.0};
    const char kinds[2] = {'L', 'R'};
    for (int c = 0; c < 2; ++c) {
        std::int64_t first = 0, end = 0;
        child_part(sets, k, s, kinds[c], &first, &end);
        for (std::int64_t p = first; p < end; ++p) {
            const std::int32_t j = sets->index[p];
            if (d->lb[j] > kSosZeroBound || d->ub[j] < -kSosZeroBound) {
                est[c] = 1e75;
                break;
            }
        }
    }
    // The reduced costs and the ratio test price the LP's own basis, and
    // a distance is worth its rate only on the point of that basis: the
    // caller's point may be an older one. Set trials re-solve the node LP
    // and may leave it on another vertex (or on its true optimum, where
    // the node's solve had stopped on a point off a fixed binary by less
    // than the scaled tolerance): a member basic at 0.35 in the caller's
    // point, at 0 in the basis, was priced 3 x 0.35 = 1.05 above the node,
    // and the child, which held the optimum -22.5, left the tree when
    // -22.13 came in (kinds 2038/229, cuts and heuristics off, 3 threads).
    const lp_solution* sol = lp->solution;
    const bool usable = x != nullptr && sol != nullptr && sol->vstat != nullptr && sol->dj != nullptr &&
                        sol->x != nullptr && lp_has_simplex_solution(lp) && lp_solution_primal_feasible(lp);
    if (usable) {
        for (int c = 0; c < 2; ++c) {
            if (est[c] >= 1e74) continue;
            std::int64_t first = 0, end = 0;
            child_part(sets, k, s, kinds[c], &first, &end);
            // Moving a nonbasic member from its bound to zero costs at least
            // its reduced cost times the distance.
            double sum = 0.0, widest = 0.0;
            std::int32_t basic = -1;
            for (std::int64_t p = first; p < end; ++p) {
                const std::int32_t j = sets->index[p];
                double w = std::fabs(record_value(lp, j));
                if (lp_is_scaled(lp)) w *= d->colscale[j];
                if (sol->vstat[j] == kAtLower) sum += w * sol->dj[j];
                else if (sol->vstat[j] == kAtUpper) sum -= w * sol->dj[j];
                else if (sol->vstat[j] == kBasic && w > widest) {
                    widest = w;
                    basic = j;
                }
            }
            if (sum > est[c]) est[c] = sum;
            // The basic member farthest from zero must leave the basis on
            // its way there: one dual ratio test prices the first step.
            if (basic >= 0 && est[c] < 1e74) est[c] = std::max(est[c], basic_member_penalty(env, lp, basic, t));
        }
    }
    clk_charge_env(env, 3 * members(sets, k));
    *left = est[0];
    *right = est[1];
}

int branch_sos_child_fixings(zlmenv* env, const zlmlp* lp, const sos_data* sets, std::int32_t k, std::int64_t s,
                             char kind, bound_change_list* list) {
    if (kind != 'L' && kind != 'R') return 0;
    std::int64_t first = 0, end = 0;
    child_part(sets, k, s, kind, &first, &end);
    if (int rc = node_bdlist_reserve(env, list, list->count + static_cast<std::int32_t>(end - first)); rc != 0)
        return rc;
    const lp_data* d = lp->data;
    for (std::int64_t p = first; p < end; ++p) {
        const std::int32_t j = sets->index[p];
        const double lo = d->lb[j], hi = d->ub[j];
        char c = 0;
        if (lo >= 0.0 && hi > 0.0) c = 'U';
        else if (lo < 0.0 && hi <= 0.0) c = 'L';
        else if (lo < 0.0 && hi > 0.0) c = 'B';
        if (c == 0) continue;
        // The same column and kind once: zero is the tighter value either way.
        bool merged = false;
        for (std::int32_t e = 0; e < list->count && !merged; ++e)
            if (list->column[e] == j && list->kind[e] == c) {
                list->value[e] = 0.0;
                merged = true;
            }
        if (merged) continue;
        list->column[list->count] = j;
        list->kind[list->count] = c;
        list->value[list->count] = 0.0;
        ++list->count;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(end - first));
    return 0;
}

int branch_sos_bounds_resolved(const zlmlp* lp, const sos_data* sets, std::int32_t k) {
    const lp_data* d = lp->data;
    std::int32_t open = 0;
    std::int64_t prev = -1, last = -1;
    for (std::int64_t p = sets->begin[k]; p < sets->begin[k + 1]; ++p) {
        const std::int32_t j = sets->index[p];
        // A member held within kSosZeroBound of zero is closed, as the
        // split reads it: counted open for a bound of 1.3e-15 that rounding
        // left, it kept an SOS1 unresolved here that the split saw as
        // resolved, and the leaf, all its integers fixed, was neither
        // settled nor divided (kinds 1580/5, presolve off: 109 at the
        // optimum).
        if (std::fabs(d->lb[j]) < kSosZeroBound && std::fabs(d->ub[j]) < kSosZeroBound) continue;
        ++open;
        prev = last;
        last = p;
    }
    if (sets->type[k] == '1') return open < 2 ? 1 : 0;
    if (sets->type[k] == '2') return open < 2 || (open == 2 && last == prev + 1) ? 1 : 0;
    return 1;
}

std::int64_t branch_sos_anchor(zlmenv* env, const zlmlp*, const sos_data* sets, std::int32_t k, const double* x,
                               double t) {
    std::int64_t anchor = -1, largest = sets->begin[k];
    double best = -1.0;
    for (std::int64_t p = sets->begin[k]; p < sets->begin[k + 1]; ++p) {
        const double v = std::fabs(x[sets->index[p]]);
        if (v >= t) {
            anchor = p;
            break;
        }
        if (v > best) {
            best = v;
            largest = p;
        }
    }
    if (anchor < 0) anchor = largest;
    if (sets->type[k] == '2' && anchor == sets->begin[k + 1] - 1 && anchor > sets->begin[k]) --anchor;
    clk_charge_env(env, 3 * members(sets, k));
    return anchor;
}

void branch_sos_default_weights(zlmenv* env, std::int32_t count, const std::int64_t* begin, double* weight,
                                const name_set* names) {
    std::int32_t given = 0;
    zlmchannel* warn = env->channel[kChanWarning];
    for (std::int32_t k = 0; k < count; ++k) {
        bool absent = true;
        for (std::int64_t p = begin[k]; p < begin[k + 1] && absent; ++p) absent = std::fabs(weight[p]) <= kSosWeightZero;
        if (!absent) continue;
        for (std::int64_t p = begin[k]; p < begin[k + 1]; ++p) weight[p] = static_cast<double>(p - begin[k] + 1);
        if (++given <= kSosDefaultWeightMessages) {
            char fallback[24];
            const char* name = names_get(names, k);
            if (name == nullptr) {
                std::snprintf(fallback, sizeof fallback, "s%d", k + 1);
                name = fallback;
            }
            chan_print(env, warn, "Default weights 1, 2,... generated for set '%.255s'\n", name);
        }
    }
    if (given > kSosDefaultWeightMessages) chan_print(env, warn, "Default weight warnings in excess of 5 not printed.\n");
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(count > 0 ? begin[count] : 0));
}

}  // namespace zelmo

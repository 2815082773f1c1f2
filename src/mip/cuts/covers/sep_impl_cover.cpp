// Implication covers of mixed rows: for one direction of a row holding
// non-binary columns, literals (a binary at a value, or the negated premise
// of a bound implication that caps a column) are gathered until the row
// cannot hold with every literal false; the cut then says that one of them
// is true. Only rows whose literals' point values add up to well below 1
// are worth the scan, so it stops as soon as that sum reaches 0.99.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/covers/cover_internal.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::int32_t kClassMixed = 15;

// The flag words are rewritten by other threads; read them as atomic words.
std::uint32_t flag_word(const mip_solve_state* s, std::int32_t r) {
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(s->row_cut_flags[r]))
        .load(std::memory_order_relaxed);
}

// The entry of the target list of j (kind 'U' list 0, 'L' list 1) that
// caps the column most tightly among those whose premise is still unlikely
// given the literals so far (q: their LP sum); -1 when none qualifies.
std::int64_t best_cap(const implication_table* t, std::int32_t j, int list, double start, const double* x,
                      double q, double* cap, std::uint64_t* work) {
    std::int64_t choice = -1;
    double bound = start;
    for (std::int64_t e = t->head[list][j]; e >= 0; e = t->next_tgt[e]) {
        ++*work;
        if (t->target[e] != j || std::fabs(t->bound[e]) >= 1e75) continue;
        const double b = t->bound[e];
        if (list == 0 ? !(b < bound) : !(b > bound)) continue;
        const std::int32_t z = t->bin_col[e];
        // A row slack as the premise has no column value at the point.
        if (z < 0 || z >= t->n_cols) continue;
        const bool ok = t->lit_value[e] == 1 ? x[z] > q : 1 - q > x[z];
        if (!ok) continue;
        choice = e;
        bound = b;
    }
    *cap = bound;
    return choice;
}

}  // namespace

int sep_impl_cover(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state,
                   int max_cuts, std::int64_t max_nnz, cut_pool_set* set, int thread, int* cuts,
                   std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    const auto* table = static_cast<const implication_table*>(state->parts[kPartImplTable].current);
    const auto* classes = static_cast<const std::int32_t*>(state->parts[kPartRowClasses].current);
    const auto* counts = static_cast<const std::int32_t*>(state->parts[kPartRowClassCounts].current);
    if (table == nullptr || table->head[0] == nullptr || classes == nullptr || counts == nullptr ||
        state->row_cut_flags == nullptr || state->row_cut_flags_count < 1 || max_cuts < 1 || max_nnz < 1 ||
        counts[kClassMixed] < 1 || set == nullptr || node_lp->solution == nullptr ||
        node_lp->solution->x == nullptr || state->global_lb == nullptr)
        return 0;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    const double* x = node_lp->solution->x;
    const double* lb = state->global_lb;
    const double* ub = state->global_ub;
    const double eps = param_dbl(env, ZLM_PARAM_EPRHS);
    env_array<std::int32_t> mark(env, n), lit(env, n), cind(env, n);
    env_array<double> sign(env, n), cval(env, n);
    cover_row_copy rows;
    if (mark.p == nullptr || lit.p == nullptr || cind.p == nullptr || sign.p == nullptr || cval.p == nullptr ||
        rows.build(env, d) != 0)
        return ZLMERR_NO_MEMORY;
    std::fill(mark.p, mark.p + n, 0);
    std::uint64_t work = 0;
    int status = 0;
    const std::int32_t nrows = std::min(state->row_cut_flags_count, d->nrows);
    for (std::int32_t r = 0; r < nrows && status == 0 && *cuts < max_cuts && *nonzeros < max_nnz; ++r) {
        if (classes[r] != kClassMixed) continue;
        const char sense = d->sense[r];
        if (sense != 'L' && sense != 'G' && sense != 'E') continue;  // a ranged row holds two sides
        const std::uint32_t f = flag_word(state, r);
        for (int side = 0; side < 2 && status == 0 && *cuts < max_cuts && *nonzeros < max_nnz; ++side) {
            // t = +1 reads the row as >= (skipped for 'L' rows and rows whose
            // >= direction already is a knapsack row), t = -1 as <=.
            const double t = side == 0 ? 1.0 : -1.0;
            if (side == 0 && (sense == 'L' || (f & kRowKnapsackGe) != 0)) continue;
            if (side == 1 && (sense == 'G' || (f & kRowKnapsackLe) != 0)) continue;
            double K = 0, J = 0, Q = 0;
            std::int32_t nl = 0;
            bool dead = false;
            for (std::int64_t p = rows.beg[r]; p < rows.beg[r + 1] && !dead; ++p) {
                const std::int32_t j = rows.ind[p];
                const double W = t * rows.val[p];
                ++work;
                if (ub[j] - lb[j] < 1e-10) {
                    K += W * lb[j];
                    continue;
                }
                J += std::fabs(W);
                const bool binary = d->ctype[j] == 'B';
                if (W > 0) {
                    if (W < eps) {
                        if (ub[j] >= 1e20) dead = true;
                        else K += W * ub[j];
                    } else if (binary) {
                        lit[nl] = j;
                        sign[nl++] = 1.0;
                        Q += x[j];
                    } else {
                        double cap = ub[j];
                        const std::int64_t e = best_cap(table, j, 0, ub[j], x, Q, &cap, &work);
                        if (e >= 0) {
                            const std::int32_t z = table->bin_col[e];
                            const bool neg = table->lit_value[e] == 1;  // premise z = 1: literal z = 0
                            lit[nl] = z;
                            sign[nl++] = neg ? -1.0 : 1.0;
                            Q += neg ? 1 - x[z] : x[z];
                            K += W * cap;
                        } else if (ub[j] >= 1e20) {
                            dead = true;
                        } else {
                            K += W * ub[j];
                        }
                    }
                } else {
                    if (W > -eps) {
                        if (lb[j] <= -1e20) dead = true;
                        else K += W * lb[j];
                    } else if (binary) {
                        lit[nl] = j;
                        sign[nl++] = -1.0;
                        K += W;
                        Q += 1 - x[j];
                    } else {
                        double floor_b = lb[j];
                        const std::int64_t e = best_cap(table, j, 1, lb[j], x, Q, &floor_b, &work);
                        if (e >= 0) {
                            const std::int32_t z = table->bin_col[e];
                            const bool neg = table->lit_value[e] == 1;
                            lit[nl] = z;
                            sign[nl++] = neg ? -1.0 : 1.0;
                            Q += neg ? 1 - x[z] : x[z];
                            K += W * floor_b;
                        } else if (lb[j] <= -1e20) {
                            dead = true;
                        } else {
                            K += W * lb[j];
                        }
                    }
                }
                if (Q > 0.99) dead = true;
            }
            if (dead || nl == 0 || !(K <= t * d->rhs[r] - (J + 100) * eps)) continue;
            // At least one literal is true: sum over s = +1 of x_z plus sum
            // over s = -1 of (1 - x_z) >= 1, written as an at-most row.
            // A column that is a literal both ways makes the statement
            // always true: no cut (keeping only one sign would not be valid).
            std::int32_t nc = 0, neg = 0;
            bool both = false;
            for (std::int32_t q = 0; q < nl; ++q) {
                const std::int32_t z = lit[q];
                const std::int32_t want = sign[q] > 0 ? 1 : 2;
                if (mark[z] != 0) {
                    both |= mark[z] != want;
                    continue;
                }
                mark[z] = want;
                cind[nc] = z;
                cval[nc++] = -sign[q];
                neg += sign[q] < 0;
            }
            for (std::int32_t q = 0; q < nc; ++q) mark[cind[q]] = 0;
            if (both) continue;
            work += 2 * static_cast<std::uint64_t>(nl);
            double act = 0;
            for (std::int32_t q = 0; q < nc; ++q) act += cval[q] * x[cind[q]];
            const double rhs = -1.0 + neg;
            if (act - rhs < 0.01) continue;
            int dup = 0, pos = -1, rejected = 0;
            status = cpool_add_cut(env, set, thread, kCutCover, 0, nc, rhs, 1e75, 'L', cind.p, cval.p, &dup, &pos,
                                   &rejected);
            if (status == 0 && dup == 0 && rejected == 0) {
                ++*cuts;
                *nonzeros += nc;
            }
        }
    }
    clk_charge_env(env, work);
    return status;
}

}  // namespace zelmo

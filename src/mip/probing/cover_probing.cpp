// Cover probing: a row side relaxed to a knapsack sum a_k y_k <= beta over
// binary literals cannot have literals of total weight above beta at 1. A
// column whose value forces such a set of literals to 1 (through cliques,
// or because it is one of them) cannot take that value; a column beyond
// the bounds that literals at 0 imply forces them to 1 the same way, which
// bounds it and gives new implications.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "mip/value_lattice.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

double mpre_lattice_round_up(const double* entries, std::int32_t j, double v, double t) {
    const double s = entries[2 * j];
    const double o = entries[2 * j + 1];
    if (!(s > 0) || !(std::fabs(v) < 1e20)) return v;
    return std::ceil((v - o) / s - t) * s + o;
}

// Scratch arrays of cover_probe_row, reused from row to row. Between calls acc0, acc1, mark0 and
// mark1 are zero over the whole capacity. A row undoes its own writes through the touched list
// instead of clearing the arrays, so code that writes one of them for an index must touch that
// index first.
struct cover_probe_work {
    zlmenv* env;
    std::int32_t capacity;
    double* acc0;  // weight forced to 1 by the index at 1 (binaries) / above its bound
    double* acc1;  // by the index at 0 / below its bound
    // mark0 and mark1 belong to acc0 and acc1. They are set while one literal is being handled, so
    // that its weight enters an accumulator once however many cliques or implications lead there.
    std::uint8_t* mark0;
    std::uint8_t* mark1;
    std::int32_t* touched;
    std::int32_t ntouched;
    // The knapsack: literal columns, complement flags, weights, keys.
    std::int32_t* lit_col;
    std::int32_t* lit_neg;
    double* lit_w;
    double* key;
    std::int32_t* order;
    // Candidates of the implication step.
    std::int32_t cand_cap;
    std::int32_t cand_count;
    // A position k in the knapsack arrays, not a column; the column is lit_col[k].
    std::int32_t* cand_lit;
    // Target and direction in one number: t + 1 for a lower bound on t, -t - 1 for an upper bound.
    // The shift by one keeps the sign usable for t = 0. Column 4 gives 5 and -5.
    std::int32_t* cand_code;
    double* cand_bound;
};

namespace {

// A block made or moved to the given size (NULL on failure, the old block kept).
void* grow(zlmenv* env, void* p, std::uint64_t bytes) {
    return p == nullptr ? mem_env_alloc(env, bytes) : mem_env_realloc(env, p, bytes);
}

// Frees what cover_work_reserve allocates. The candidate lists are left alone, since they grow by
// their own cand_cap and go in cover_work_free.
void release_block(zlmenv* env, cover_probe_work* w) {
    mem_free_env(env, &w->acc0);
    mem_free_env(env, &w->acc1);
    mem_free_env(env, &w->mark0);
    mem_free_env(env, &w->mark1);
    mem_free_env(env, &w->touched);
    mem_free_env(env, &w->lit_col);
    mem_free_env(env, &w->lit_neg);
    mem_free_env(env, &w->lit_w);
    mem_free_env(env, &w->key);
    mem_free_env(env, &w->order);
    w->capacity = 0;
}

int list_append(zlmenv* env, cover_probe_work* w, std::int32_t lit, std::int32_t code, double bound) {
    if (w->cand_count == w->cand_cap) {
        const std::int32_t cap = std::max(std::max(1024, w->cand_count + 1), 2 * w->cand_cap);
        // Each pointer is stored as soon as its block has grown, and cand_cap changes after the
        // last of the three. When a later allocation fails, the lists already moved stay reachable
        // and the old capacity still holds for all of them.
        for (void** p : {reinterpret_cast<void**>(&w->cand_lit), reinterpret_cast<void**>(&w->cand_code)}) {
            void* q = grow(env, *p, 4 * static_cast<std::uint64_t>(cap));
            if (q == nullptr) return ZLMERR_NO_MEMORY;
            *p = q;
        }
        void* q = grow(env, w->cand_bound, 8 * static_cast<std::uint64_t>(cap));
        if (q == nullptr) return ZLMERR_NO_MEMORY;
        w->cand_bound = static_cast<double*>(q);
        w->cand_cap = cap;
    }
    w->cand_lit[w->cand_count] = lit;
    w->cand_code[w->cand_count] = code;
    w->cand_bound[w->cand_count] = bound;
    ++w->cand_count;
    return 0;
}

// An accumulator that comes back to exactly 0 keeps a trace, so that 0
// still means untouched.
void touch(cover_probe_work* w, std::int32_t i) {
    // Must run before the accumulators of i change, as it tells a new index by both being 0. That
    // puts an index on the list at most once, so touched never needs more than capacity entries.
    if (w->acc0[i] == 0 && w->acc1[i] == 0) w->touched[w->ntouched++] = i;
}
void add_to(double* acc, std::int32_t i, double a) {
    acc[i] += a;
    if (acc[i] == 0) acc[i] = 1e-75;
}

// The knapsack of one side (dir 0 the <= side, 1 the >= side negated):
// literals with positive weights and beta. false when there is nothing to
// probe.
bool side_to_knapsack(const cover_row* row, double rhs, int dir, double eprhs, cover_probe_work* w, std::int32_t* count,
                      double* beta_out) {
    // With g = -1 the row a x >= rhs becomes -a x <= -rhs, and both sides then follow the same
    // code.
    const double g = dir == 0 ? 1.0 : -1.0;
    double beta = g * rhs;
    std::int32_t k = 0;
    double total = 0;
    for (std::int32_t e = 0; e < row->length; ++e) {
        const std::int32_t j = row->cols[e];
        const double a = g * row->vals[e];
        const double l = row->lower[j], u = row->upper[j];
        // A column fixed to within 1e-10 still moves the side by its width
        // times its entry: a column of width 5.5e-11 under an entry of -3e6
        // taken at its lower bound left beta 1.65e-4 short, a binary was
        // fixed that the optimum does not have, and a worse point was
        // proved optimal. It counts at its least contribution, as any
        // other column does.
        if (u - l <= 1e-10) {
            beta -= a * (a > 0 ? l : u);
            continue;
        }
        const char type = row->ext_types != nullptr ? row->ext_types[j] : row->col_types[j];
        if (type == 'B' && l >= 0 && u <= 1) {
            // Entries this small get no literal, which keeps the weights clear of zero.
            if (std::fabs(a) <= 1e-10) continue;
            w->lit_col[k] = j;
            w->lit_neg[k] = a > 0 ? 0 : 1;
            w->lit_w[k] = std::fabs(a);
            // Example: 3 x1 - 2 x2 <= 1 becomes 3 x1 + 2 (1 - x2) <= 3, with weights 3 and 2 and
            // beta 3.
            if (a < 0) beta -= a;  // a x = a - a (1 - x)
            total += std::fabs(a);
            ++k;
            continue;
        }
        // Any other column at its least contribution.
        const double least = a > 0 ? l : u;
        // Without a finite least contribution the row puts no limit on the literals, so this side
        // has nothing to give.
        if (std::fabs(least) >= 1e20) return false;
        beta -= a * least;
    }
    *count = k;
    *beta_out = beta;
    // If the weights together do not pass beta by a margin, no set of literals can break the row.
    // A positive beta is also needed by the caller, which divides by it for the sort key.
    return k > 0 && total - beta >= 10 * eprhs && beta > 1e-10;
}

}  // namespace

int cover_work_create(zlmenv* env, cover_probe_work** out) {
    *out = mem_env_alloc_array<cover_probe_work>(env, 1);
    if (*out == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(static_cast<void*>(*out), 0, sizeof(cover_probe_work));
    (*out)->env = env;
    return 0;
}

// Contents are not carried over when the block grows, so this may run only between rows, when the
// accumulators and marks are zero anyway. If an allocation fails, the whole block goes and
// capacity is 0, never a mix of old and new sizes.
int cover_work_reserve(zlmenv* env, cover_probe_work* w, std::int32_t indices) {
    if (w->capacity >= indices) return 0;
    release_block(env, w);
    const std::int32_t cap = std::max(indices, 1);
    w->acc0 = mem_env_alloc_array<double>(env, cap);
    w->acc1 = mem_env_alloc_array<double>(env, cap);
    w->mark0 = mem_env_alloc_array<std::uint8_t>(env, cap);
    w->mark1 = mem_env_alloc_array<std::uint8_t>(env, cap);
    w->touched = mem_env_alloc_array<std::int32_t>(env, cap);
    w->lit_col = mem_env_alloc_array<std::int32_t>(env, cap);
    w->lit_neg = mem_env_alloc_array<std::int32_t>(env, cap);
    w->lit_w = mem_env_alloc_array<double>(env, cap);
    w->key = mem_env_alloc_array<double>(env, cap);
    w->order = mem_env_alloc_array<std::int32_t>(env, cap);
    if (w->acc0 == nullptr || w->acc1 == nullptr || w->mark0 == nullptr || w->mark1 == nullptr ||
        w->touched == nullptr || w->lit_col == nullptr || w->lit_neg == nullptr || w->lit_w == nullptr ||
        w->key == nullptr || w->order == nullptr) {
        release_block(env, w);
        return ZLMERR_NO_MEMORY;
    }
    std::fill(w->acc0, w->acc0 + cap, 0.0);
    std::fill(w->acc1, w->acc1 + cap, 0.0);
    std::fill(w->mark0, w->mark0 + cap, 0);
    std::fill(w->mark1, w->mark1 + cap, 0);
    w->capacity = cap;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(cap) + 2 * static_cast<std::uint64_t>(cap / 8));
    return 0;
}

void cover_work_free(zlmenv* env, cover_probe_work** w) {
    if (w == nullptr || *w == nullptr) return;
    release_block(env, *w);
    mem_free_env(env, &(*w)->cand_lit);
    mem_free_env(env, &(*w)->cand_code);
    mem_free_env(env, &(*w)->cand_bound);
    mem_free_env(env, w);
}

// Tightens row->lower and row->upper in place, so the second side of an equality and later rows
// already work with the new bounds. Each side goes through four stages: build the knapsack,
// collect forced weight per column in acc0 and acc1, turn implication candidates into bounds, then
// fix binaries and zero the accumulators. A null work makes the call use a workspace of its own.
int cover_probe_row(zlmenv* env, const clique_table* cliques, implication_table* impl, const double* lattice,
                    std::int32_t indices, std::int32_t n, double rhs, const cover_row* row, cover_probe_work* work,
                    std::int32_t* fixings, std::int32_t* tightenings) {
    *fixings = 0;
    *tightenings = 0;
    cover_probe_work* own = nullptr;
    if (work == nullptr) {
        if (int rc = cover_work_create(env, &own); rc != 0) return rc;
        work = own;
    }
    // own stays null when the caller passed a workspace, and cover_work_free returns at once on
    // null, so the caller's workspace outlives the call.
    struct freer {
        zlmenv* e;
        cover_probe_work** w;
        ~freer() { cover_work_free(e, w); }
    } release{env, &own};
    // Literals are indexed by position in the row and accumulators by column or implication
    // target; one capacity has to cover both.
    if (int rc = cover_work_reserve(env, work, std::max(indices, row->length)); rc != 0) return rc;
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    double* lb = row->lower;
    double* ub = row->upper;
    const bool has_cliques = cliques != nullptr && clq_get_count(cliques) > 0;
    const bool has_impl = impl != nullptr && impl_count(impl) > 0;
    std::uint64_t units = 0;
    int status = 0;
    for (int dir = 0; dir < 2 && status == 0; ++dir) {
        // An 'L' row is probed as dir 0 and a 'G' row as dir 1; an 'E' row goes through both.
        if ((dir == 0 && row->sense == 'G') || (dir == 1 && row->sense == 'L')) continue;
        std::int32_t count = 0;
        double beta = 0;
        if (!side_to_knapsack(row, rhs, dir, eprhs, work, &count, &beta)) continue;
        units += 2 * static_cast<std::uint64_t>(row->length);
        // The limit of 100 literals holds for the clique step alone; a longer knapsack is still
        // probed through the implications.
        const bool clique_step = has_cliques && count <= 100;
        if (!clique_step && !has_impl) continue;
        for (std::int32_t k = 0; k < count; ++k) {
            work->order[k] = k;
            if (clique_step) {
                // The negation of literal k: x = 0 for y = x, x = 1 for y = 1 - x.
                // (occurrence sign 0 is the positive literal)
                const std::int32_t neg_sign = work->lit_neg[k] == 0 ? 1 : 0;
                // Ascending order puts heavy literals with few cliques first and leaves those with
                // long clique lists to the end, where the loop has often stopped. With beta 6, a
                // weight of 3 and two cliques give 0.2 - 0.5 = -0.3, and the same weight without
                // cliques gives -0.5 and goes earlier.
                work->key[k] = 0.1 * clq_get_occurrence_count(cliques, work->lit_col[k], neg_sign) - work->lit_w[k] / beta;
            } else {
                work->key[k] = -work->lit_w[k];
            }
        }
        sort_dbl_asc_int(count, work->key, work->order, clk_current(env));
        double total = 0;
        for (std::int32_t k = 0; k < count; ++k) total += work->lit_w[k];
        // threshold is what a forced weight must exceed to prove a contradiction; eprhs keeps a
        // row that is met within tolerance from counting as broken.
        const double delta = total - beta, threshold = beta + eprhs;
        work->cand_count = 0;
        work->ntouched = 0;
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t x = work->lit_col[k];
            touch(work, x);
            // The value of x that sets its own literal to 0 can never collect that weight, so it
            // starts with it as a debt. For y = x with weight 5, acc1 starts at -5; when the
            // clique step reaches the literal it adds 5 to both sides, leaving acc0 at 5 and acc1
            // at (almost) 0. Until then, accumulator plus remaining weight is still a true upper
            // limit.
            add_to(work->lit_neg[k] == 0 ? work->acc1 : work->acc0, x, -work->lit_w[k]);
        }
        double before = 0, best_clique = 0, best_impl = 0;
        for (std::int32_t q = 0; q < count && status == 0; ++q) {
            const std::int32_t k = work->order[q];
            const double a = work->lit_w[k];
            const std::int32_t xk = work->lit_col[k];
            // The least an accumulator must already exceed to pass threshold even if all literals
            // from here on are added to it. With weights 5, 4, 3 and beta 6, delta is 6; at the
            // third literal before is 9 and s_bound is 3 + eprhs, since 3 plus the last 3 does not
            // pass 6. This reads before ahead of its update, so literal k still counts as
            // remaining.
            const double s_bound = eprhs - (delta - before);
            before += a;
            // s_bound grows with each literal, while best_clique grows only when this step runs.
            // Once the step is skipped it therefore stays skipped for the rest of the row, and the
            // same holds for best_impl below.
            const bool run_clique = clique_step && s_bound < best_clique;
            const bool run_impl = has_impl && s_bound < best_impl;
            if (!run_clique && !run_impl) break;
            if (run_clique) {
                touch(work, xk);
                add_to(work->acc0, xk, a);
                add_to(work->acc1, xk, a);
                best_clique = std::max({best_clique, work->acc0[xk], work->acc1[xk]});
                work->mark0[xk] = 1;
                work->mark1[xk] = 1;
                // The literal y_k = 0: column xk at 0 for y = x, at 1 for y = 1 - x.
                const std::int32_t sign = work->lit_neg[k] == 0 ? 1 : 0;
                const std::int32_t occ = clq_get_occurrence_count(cliques, xk, sign);
                const std::int32_t* list = clq_get_occurrence_list(cliques, xk, sign);
                for (std::int32_t c = 0; list != nullptr && c < occ; ++c) {
                    const std::int32_t* lits = clq_get_literals(cliques, list[c]);
                    const std::int32_t size = clq_get_size(cliques, list[c]);
                    units += static_cast<std::uint64_t>(size);
                    for (std::int32_t e = 0; e < size; ++e) {
                        const std::int32_t x = clq_column(lits[e]);
                        // Clique columns from n on are passed over, and xk has been credited just
                        // above.
                        if (x >= n || x == xk) continue;
                        if (lits[e] > 0) {
                            // At most one literal of a clique is true. If x = 1 is one of them,
                            // the negation of y_k is false and y_k is 1, so its weight goes to
                            // acc0[x]. A column already at 0 needs no proof.
                            if (work->mark0[x] != 0 || ub[x] <= 0.5) continue;
                            const double A = work->acc0[x];
                            // Skips a column that can no longer reach the threshold, and one that
                            // has passed it, whose proof is complete.
                            if (!(A > s_bound && A <= threshold)) continue;
                            touch(work, x);
                            add_to(work->acc0, x, a);
                            work->mark0[x] = 1;
                            best_clique = std::max(best_clique, work->acc0[x]);
                        } else {
                            // The mirror case: the literal 1 - x is true at x = 0, so the weight
                            // goes to acc1[x].
                            if (work->mark1[x] != 0 || lb[x] >= 0.5) continue;
                            const double B = work->acc1[x];
                            if (!(B > s_bound && B <= threshold)) continue;
                            touch(work, x);
                            add_to(work->acc1, x, a);
                            work->mark1[x] = 1;
                            best_clique = std::max(best_clique, work->acc1[x]);
                        }
                    }
                }
                // Each marked column was touched before, so the list reaches all of them. The
                // marks must be back at 0 here because the implication step below uses the same
                // arrays for the same literal.
                for (std::int32_t t = 0; t < work->ntouched; ++t) {
                    work->mark0[work->touched[t]] = 0;
                    work->mark1[work->touched[t]] = 0;
                }
            }
            if (run_impl) {
                // The value of xk at which y_k is 0. If that value implies t >= bound, then t
                // below bound forces y_k to 1, which is why a lower bound feeds acc1 and an upper
                // bound acc0.
                const std::int32_t val = work->lit_neg[k] == 0 ? 0 : 1;
                std::int32_t b = 0, v = 0, t = 0;
                char kind = 0;
                double bound = 0;
                for (std::int64_t p = impl_first_for_literal(impl, xk, val, &b, &v, &t, &kind, &bound);
                     p >= 0 && status == 0; p = impl_next_for_literal(impl, p, &b, &v, &t, &kind, &bound)) {
                    ++units;
                    if (b != xk || v != val) break;  // not a literal list
                    // Targets may lie between n and indices; further on these count as type 'C'
                    // and get no lattice rounding.
                    if (t >= indices || std::fabs(bound) >= 1e75) continue;
                    // An implication that does not improve on the global bound is useless here,
                    // since t cannot be below that bound in the first place.
                    if (kind == 'L' && work->mark1[t] == 0 && bound > lb[t] + 1e-6) {
                        if (!(work->acc1[t] > s_bound)) continue;
                        touch(work, t);
                        status = list_append(env, work, k, t + 1, bound);
                        work->mark1[t] = 1;
                        add_to(work->acc1, t, a);
                        best_impl = std::max(best_impl, work->acc1[t]);
                    } else if (kind == 'U' && work->mark0[t] == 0 && bound < ub[t] - 1e-6) {
                        if (!(work->acc0[t] > s_bound)) continue;
                        touch(work, t);
                        status = list_append(env, work, k, -t - 1, bound);
                        work->mark0[t] = 1;
                        add_to(work->acc0, t, a);
                        best_impl = std::max(best_impl, work->acc0[t]);
                    }
                }
                // Runs after a failed list_append too, so that the marks are zero when the call
                // returns with an error.
                for (std::int32_t t = 0; t < work->ntouched; ++t) {
                    work->mark0[work->touched[t]] = 0;
                    work->mark1[work->touched[t]] = 0;
                }
            }
        }
        // Bounds from the implication candidates.
        if (status == 0 && best_impl > threshold && work->cand_count > 0) {
            // Compacts the lists in place to the targets whose accumulator passed the threshold,
            // which leaves less to sort.
            std::int32_t kept = 0;
            for (std::int32_t c = 0; c < work->cand_count; ++c) {
                const std::int32_t code = work->cand_code[c];
                const std::int32_t t = code > 0 ? code - 1 : -code - 1;
                if ((code > 0 ? work->acc1[t] : work->acc0[t]) <= threshold) continue;
                work->cand_lit[kept] = work->cand_lit[c];
                work->cand_code[kept] = code;
                work->cand_bound[kept] = work->cand_bound[c];
                ++kept;
            }
            // Equal codes become neighbours, so each run g0..g1 holds the candidates of one target
            // in one direction. Within a run only bound and literal are sorted again; the codes
            // are equal and need not move.
            sort_int_asc_int_dbl(kept, work->cand_code, work->cand_lit, work->cand_bound, clk_current(env));
            for (std::int32_t g0 = 0; g0 < kept && status == 0;) {
                std::int32_t g1 = g0;
                while (g1 < kept && work->cand_code[g1] == work->cand_code[g0]) ++g1;
                const std::int32_t code = work->cand_code[g0];
                const bool lower = code > 0;
                const std::int32_t t = lower ? code - 1 : -code - 1;
                // Strongest bound first. If t is below the e-th bound, it is below the earlier,
                // larger ones as well, and the literals up to e are all forced to 1.
                if (lower) sort_dbl_desc_int(g1 - g0, work->cand_bound + g0, work->cand_lit + g0, clk_current(env));
                else sort_dbl_asc_int(g1 - g0, work->cand_bound + g0, work->cand_lit + g0, clk_current(env));
                double sum = 0;
                std::int32_t gpos = g1 - 1;
                for (std::int32_t e = g0; e < g1; ++e) {
                    sum += work->lit_w[work->cand_lit[e]];
                    if (sum > threshold) {
                        gpos = e;
                        break;
                    }
                }
                // Summed anew because the accumulator can also hold clique weight or the debt of
                // the target's own literal; the candidates alone may fall short. Example: bounds
                // 5, 3, 2 with weights 4, 3, 2 and beta 6 give sums 4 and 7, so gpos is the second
                // candidate and t >= 3.
                if (sum > threshold) {
                    const char type = row->ext_types != nullptr ? row->ext_types[t] : (t < n ? row->col_types[t] : 'C');
                    double w = work->cand_bound[gpos];
                    auto rounded = [&](double v) {
                        if (t >= n || lattice == nullptr) return v;
                        return lower ? mpre_lattice_round_up(lattice, t, v, 1e-5)
                                     : mpre_lattice_round_down(lattice, t, v, 1e-5);
                    };
                    w = rounded(w);
                    // A bound that passes the other one by no more than the
                    // tolerance meets it there: the other bound's rounding
                    // put it short (kinds 2595/196: x3 >= x8, x3 >= x9 and
                    // x8 + x9 >= 1 give x3 >= 1 where presolve's bound from
                    // 1e-7 x3 <= 1e-7 read 0.9999999984, the crossed pair
                    // made the root relaxation infeasible and a draw whose
                    // optimum is -13.5 was called infeasible).
                    const double reach = eprhs * std::max(1.0, std::fabs(lower ? ub[t] : lb[t]));
                    // The reach is eprhs for bounds up to 1 in size and grows in proportion beyond
                    // that. A bound further past the other one is written as it is and counted as
                    // a fixing, so the pair can come back crossed.
                    if (lower && w > ub[t] && w <= ub[t] + reach) w = ub[t];
                    if (!lower && w < lb[t] && w >= lb[t] - reach) w = lb[t];
                    if (lower && w > lb[t] + 1e-10) {
                        lb[t] = w;
                        if (w >= ub[t] - 1e-10) ++*fixings;
                        else ++*tightenings;
                    } else if (!lower && w < ub[t] - 1e-10) {
                        ub[t] = w;
                        if (w <= lb[t] + 1e-10) ++*fixings;
                        else ++*tightenings;
                    }
                    // With the literal at gpos set to 1, its weight counts without help from t, so
                    // the bound before it already completes the cover. In the example with bounds
                    // 5, 3, 2, the second literal at 1 gives t >= 5. This needs a candidate before
                    // gpos, and is stored only if it beats the new global bound by 1e-4.
                    if (gpos > g0 && impl != nullptr) {
                        const double prev = work->cand_bound[gpos - 1];
                        const std::int32_t lit = work->cand_lit[gpos];
                        const std::int32_t col = work->lit_col[lit];
                        const std::int32_t val = work->lit_neg[lit] == 0 ? 1 : 0;
                        if (lower && prev > w + 1e-4)
                            status = impl_add(env, impl, lb, ub, col, t, rounded(prev), type, 'L', val, 0);
                        else if (!lower && prev < w - 1e-4)
                            status = impl_add(env, impl, lb, ub, col, t, rounded(prev), type, 'U', val, 0);
                    }
                }
                g0 = g1;
            }
        }
        // Fixings from the accumulators.
        for (std::int32_t q = 0; q < work->ntouched; ++q) {
            const std::int32_t i = work->touched[q];
            const char type = i < n ? (row->ext_types != nullptr ? row->ext_types[i] : row->col_types[i]) : 'C';
            if (status == 0 && type == 'B') {
                // acc1 over the threshold means that x = 0 forces too much weight, so x is 1; acc0
                // rules out x = 1 in the same way.
                if (work->acc1[i] > threshold && lb[i] < 0.5) {
                    lb[i] = 1;
                    ++*fixings;
                }
                if (work->acc0[i] > threshold && ub[i] > 0.5) {
                    ub[i] = 0;
                    ++*fixings;
                }
            }
            // Runs whatever the status and column type: the next side or row relies on zero
            // accumulators, and touch would miss an index left nonzero.
            work->acc0[i] = 0;
            work->acc1[i] = 0;
        }
        work->ntouched = 0;
        units += 4 * static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(work->cand_count);
    }
    clk_charge_env(env, units);
    return status;
}

// Returns 0, an error code, or ZLMMIP_OPTIMAL or ZLMMIP_INFEASIBLE when the tightened bounds prove
// that the search is over, so a nonzero result is not always an error. Rows go shortest first
// until the work budget or a time limit ends the loop.
int cover_probing(zlmenv* env, zlmlp* lp, mip_solve_state* s, node_workspace* ws, int level, clk_timer* timer) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const auto* begin = static_cast<const std::int64_t*>(s->row_begin.current);
    const auto* end = static_cast<const std::int64_t*>(s->row_end.current);
    const auto* col = static_cast<const std::int32_t*>(s->row_col.current);
    const auto* val = static_cast<const double*>(s->row_val.current);
    // The row copy must match the current problem size, as its columns index the global bounds
    // directly. Without it, or on a scaled problem, nothing is probed and 0 is returned.
    if (begin == nullptr || s->rv_nrows != m || s->rv_ncols != n || s->global_lb == nullptr || d->ctype == nullptr ||
        m <= 0 || lp_is_scaled(lp))
        return 0;
    // The timer is stopped on return only if it was started here; one that the caller had running
    // keeps running.
    const bool resumed = timer != nullptr && !clk_timer_is_running(timer);
    if (resumed) clk_timer_resume(env, timer);
    struct stopper {
        zlmenv* e;
        clk_timer* t;
        bool on;
        ~stopper() {
            if (on) clk_timer_stop(e, t);
        }
    } stop_timer{env, timer, resumed};
    bool all_binary = true;
    for (std::int32_t j = 0; j < n && all_binary; ++j) all_binary = d->ctype[j] == 'B';
    cover_probe_work* work = nullptr;
    if (int rc = cover_work_create(env, &work); rc != 0) return rc;
    struct freer {
        zlmenv* e;
        cover_probe_work** w;
        ~freer() { cover_work_free(e, w); }
    } release{env, &work};
    if (int rc = cover_work_reserve(env, work, n + m); rc != 0) return rc;
    env_array<std::int32_t> length(env, m), order(env, m);
    if (length.p == nullptr || order.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < m; ++i) {
        length[i] = static_cast<std::int32_t>(end[i] - begin[i]);
        order[i] = i;
    }
    sort_int_asc_int(m, length.p, order.p, clk_current(env));
    const double cols = static_cast<double>(n);
    // Budget in deterministic work units. For 10000 columns it is 1.1e7 at level 0 or below, 1.1e8
    // at levels 1 and 2, and 1.1e9 above.
    const double base = level <= 0 ? (1000 * cols + 1e8) / 10 : level <= 2 ? 1000 * cols + 1e8 : 1e4 * cols + 1e9;
    const double time_limit = param_dbl(env, ZLM_PARAM_PROBETIME);
    const double tick_limit = param_dbl(env, ZLM_PARAM_PROBEDETTIME);
    const auto* lattice_record = static_cast<const value_lattice*>(s->parts[kPartValueLattice].current);
    const double* lattice = lattice_record != nullptr && lattice_record->n >= n ? lattice_record->entries : nullptr;
    auto* impl = static_cast<implication_table*>(s->parts[kPartImplTable].current);
    const auto* ext = static_cast<const char*>(s->ext_types.current != nullptr ? s->ext_types.current : s->parts[kPartExtTypeCopy].current);
    detclock* ticks = clk_current(env);
    const std::uint64_t start = clk_count(ticks);
    std::uint64_t last_time_test = 0;
    std::int64_t fixings = 0, tightenings = 0;
    int status = 0;
    for (std::int32_t q = 0; q < m && status == 0; ++q) {
        const std::int32_t i = order[q];
        // Rows are sorted by length, so all that follow are longer still and the loop can end
        // rather than skip.
        if (all_binary && length[q] > 100) break;
        // Success per row stretches the budget. The first row gets 1.1 times base; after nine rows
        // without a result the factor is 0.2, with a single fixing among them 2.2. It never drops
        // below 0.1 and is capped at 100.
        const double score = (20.0 * static_cast<double>(fixings) + 1 + 5.0 * static_cast<double>(tightenings)) /
                                 static_cast<double>(q + 1) +
                             0.1;
        if (static_cast<double>(clk_count(ticks) - start) > std::min(100.0, score) * base) break;
        // The clock is read only after 10000000 further work units, as a reading for each short
        // row would be wasteful.
        if (timer != nullptr && time_limit < 1e75 && clk_count(ticks) > last_time_test + 10000000) {
            if (clk_timer_seconds(env, timer) > time_limit) break;
            last_time_test = clk_count(ticks);
        }
        if (timer != nullptr && tick_limit < 1e75 && clk_timer_ticks(env, timer) > tick_limit) break;
        const char sense = d->sense[i];
        if (sense != 'L' && sense != 'G' && sense != 'E') continue;
        // The row points straight at the global bounds, so what cover_probe_row tightens takes
        // effect at once for the whole problem.
        cover_row row{d->ctype, ext, s->global_lb, s->global_ub, length[q], sense, col + begin[i], val + begin[i]};
        std::int32_t f = 0, t = 0;
        status = cover_probe_row(env, s->root_cliques, impl, lattice, n + m, n, d->rhs[i], &row, work, &f, &t);
        fixings += f;
        tightenings += t;
    }
    if (status != 0) return status;
    if (fixings + tightenings > 0) {
        if (impl != nullptr) impl_compact(env, impl);
        prop_view view{};
        mpre_prop_view_fill(&view, lp, s, nullptr, nullptr);
        std::int64_t written = 0;
        // Carries the new bounds through the rest of the problem; the bounds it changes are added
        // to the tightenings that are printed.
        const int infeasible = mpre_propagate_bounds(env, s, ws, &view, 2, 0, 1, 0, 0, nullptr, nullptr, 0, nullptr,
                                                     nullptr, &written, nullptr, nullptr, nullptr, nullptr);
        tightenings += written;
        // An empty domain ends the search: with an incumbent in store it is reported as optimal,
        // without one as infeasible.
        if (infeasible != 0)
            return s->incumbents != nullptr && inc_has_incumbent(s->incumbents) ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
        if (param_int(env, ZLM_PARAM_MIPDISPLAY) != 0)
            chan_print(env, env->channel[kChanResults], "Cover probing fixed %lld vars, tightened %lld bounds.\n",
                       static_cast<long long>(fixings), static_cast<long long>(tightenings));
    }
    if (impl != nullptr) impl_compact(env, impl);
    return 0;
}

}  // namespace zelmo

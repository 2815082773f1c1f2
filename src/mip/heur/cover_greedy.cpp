// The covering family's shared pieces: the workspace over a pure binary
// covering problem, its qualification test, the initial multipliers, the
// Lagrangian costs, the greedy cover on Lagrangian scores with the removal
// of redundant columns, and the greedy task that offers one such cover.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/root_tasks.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/heap.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Stands for a missing value: the score of a column in no row, the start of a row's minimum, and
// the objective when no cover is reported.
constexpr double kNone = 1e75;
// Costs and multipliers up to this size are treated as zero.
constexpr double kZero = 1e-9;

// Rounds up to a multiple of 16: 20 becomes 32 and 32 stays 32. This keeps the arrays in the
// shared block at offsets that suit doubles.
std::uint64_t aligned(std::uint64_t bytes) { return (bytes + 15) & ~std::uint64_t{15}; }

}  // namespace

// Puts the struct and its arrays in one block, so a single release frees them together. The cost,
// bound and matrix pointers are null until heur_cover_load sets them.
int heur_cover_create(zlmenv* env, cover_work** out, std::int32_t m, std::int32_t n) {
    *out = nullptr;
    // Tested before the casts, which would turn a negative size into a huge one.
    if (m < 0 || n < 0) return ZLMERR_NO_MEMORY;
    const std::uint64_t um = static_cast<std::uint64_t>(m), un = static_cast<std::uint64_t>(n);
    const std::uint64_t ints_m = aligned(4 * um), ints_n = aligned(4 * un), dbl_n = aligned(8 * un);
    const std::uint64_t head = aligned(sizeof(cover_work));
    // Must agree with the takes below: three arrays over the rows, and two of integers and three
    // of doubles over the columns.
    const std::uint64_t total = head + 3 * ints_m + 2 * ints_n + 3 * dbl_n;
    auto* block = static_cast<unsigned char*>(mem_env_alloc(env, total + 16));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    auto* w = reinterpret_cast<cover_work*>(block);
    // Clears the struct alone; of the arrays, lsol is the one that gets starting values here.
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    unsigned char* p = block + head;
    auto take = [&p](std::uint64_t bytes) {
        unsigned char* r = p;
        p += bytes;
        return r;
    };
    w->rows = m;
    w->cols = n;
    w->sense = 1;
    w->need = reinterpret_cast<std::int32_t*>(take(ints_m));
    w->surplus = reinterpret_cast<std::int32_t*>(take(ints_m));
    w->remain = reinterpret_cast<std::int32_t*>(take(ints_m));
    w->order = reinterpret_cast<std::int32_t*>(take(ints_n));
    w->uncov = reinterpret_cast<std::int32_t*>(take(ints_n));
    w->lcost = reinterpret_cast<double*>(take(dbl_n));
    w->lsol = reinterpret_cast<double*>(take(dbl_n));
    w->score = reinterpret_cast<double*>(take(dbl_n));
    for (std::int32_t j = 0; j < n; ++j) w->lsol[j] = 0;
    clk_charge_env(env, un + um);
    *out = w;
    return 0;
}

void heur_cover_free(zlmenv* env, cover_work** work) {
    // Accepts null, and the caller's pointer is cleared at the end, so a second call does nothing.
    if (work == nullptr || *work == nullptr) return;
    auto* block = reinterpret_cast<unsigned char*>(*work);
    mem_free_env(env, &block);
    *work = nullptr;
}

// Turns the rows into numbers of columns needed. not_applicable stays 1 until the last row has
// passed, so after an early return, with or without an error code, w must not be used for a cover.
int heur_cover_load(zlmenv* env, cover_work* w, zlmlp* problem, mip_solve_state* state, int* not_applicable) {
    *not_applicable = 1;
    const lp_data* d = problem->data;
    w->sense = d->objsense < 0 ? -1 : 1;
    w->offset = d->objoffset;
    // Cost, bounds and matrix are borrowed and not copied, so the problem and the state must stay
    // in place while w is in use.
    w->cost = d->obj;
    w->lb = state->global_lb;
    w->ub = state->global_ub;
    detclock* ticks = clk_current(env);
    // The routines minimise: a maximised covering objective is no covering
    // problem.
    if (d->objsense < 0 || w->lb == nullptr || d->ctype == nullptr) return 0;
    // The work arrays were sized at creation, so a problem of other dimensions would run past
    // them.
    if (d->ncols_rng > d->ncols || w->rows != d->nrows || w->cols != d->ncols) return 0;
    int status = 0;
    if (state->parts[kPartRowClasses].current == nullptr) {
        status = bc_row_classes_build(env, problem, state);
        if (status != 0) return status;
    }
    const auto* classes = static_cast<const std::int32_t*>(state->parts[kPartRowClasses].current);
    if (classes == nullptr) return 0;
    // The row view is built again when it is absent or was made for other dimensions; its pointers
    // are read after that step.
    if (state->row_begin.current == nullptr || state->rv_nrows != d->nrows || state->rv_ncols != d->ncols) {
        status = mpre_rowview_build(env, problem, state);
        if (status != 0) return status;
    }
    w->row_beg = static_cast<const std::int64_t*>(state->row_begin.current);
    w->row_end = static_cast<const std::int64_t*>(state->row_end.current);
    w->row_col = static_cast<const std::int32_t*>(state->row_col.current);
    const auto* row_val = static_cast<const double*>(state->row_val.current);
    w->col_beg = d->matbeg;
    w->col_cnt = d->matcnt;
    w->col_row = d->matind;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        ++work;
        // A column without entries may have another type, as it covers no row.
        if (d->matcnt[j] > 0 && d->ctype[j] != 'B') return clk_charge(ticks, work), 0;
    }
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        const char s = d->sense[i];
        const std::int64_t b = w->row_beg[i], e = w->row_end[i];
        work += 2 + static_cast<std::uint64_t>(e - b);
        std::int32_t k = 0;
        auto signs_ok = [&](bool positive) {
            for (std::int64_t p = b; p < e; ++p)
                if (positive ? row_val[p] < 0 : row_val[p] > 0) return false;
            return true;
        };
        // An equality or a range also limits the row from above, and a cover may exceed that
        // limit.
        if (s == 'E' || s == 'R') return clk_charge(ticks, work), 0;
        const std::int32_t t = classes[i];
        if (t == 0 && s == 'G') {
            k = 1;
        } else if (t == 8 && s == 'G') {
            // All +1 with right-hand side count - 1 (any -1 entry is no
            // covering row).
            if (!signs_ok(true)) return clk_charge(ticks, work), 0;
            // The 1e-6 keeps rounding noise from asking for one column more: 2.0000001 gives 2,
            // and 1.5 gives 2 as well.
            k = static_cast<std::int32_t>(std::ceil(d->rhs[i] - 1e-6));
        } else if ((t == 5 || t == 6) && s == 'L') {
            // With its sign changed this is a covering row: -x1 - x2 - x3 <= -2 needs 2 of the
            // columns.
            if (!signs_ok(false)) return clk_charge(ticks, work), 0;
            // -sum x <= rhs: at least -rhs of the columns.
            k = static_cast<std::int32_t>(std::ceil(-d->rhs[i] - 1e-6));
        } else if (t == 9 && s == 'G') {
            if (!signs_ok(true)) return clk_charge(ticks, work), 0;
            // Rounded up, so that a fractional side never asks for fewer
            // columns than the row does.
            k = static_cast<std::int32_t>(std::ceil(d->rhs[i] - 1e-6));
        } else if (e == b) {
            k = 0;
        } else {
            return clk_charge(ticks, work), 0;
        }
        // A negative number is already met by choosing nothing.
        if (k < 0) k = 0;
        w->need[i] = k;
        // Surplus is coverage minus need, here for the empty choice.
        w->surplus[i] = -k;
    }
    clk_charge(ticks, work);
    *not_applicable = 0;
    return 0;
}

// Gives a row the least score among its columns, where a score is the cost divided by the sum of 1
// / need over the column's rows. Cost 6 with needs 1 and 2 scores 6 / 1.5 = 4; a row with column
// scores 4 and 3 gets 3. w->score serves as scratch space, and heur_cover_load must have run.
void heur_cover_initial_multipliers(cover_work* w, double* u, detclock* ticks) {
    const std::int32_t m = w->rows, n = w->cols;
    std::uint64_t work = 4 * static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(m) + 2;
    for (std::int32_t j = 0; j < n; ++j) {
        double s = 0;
        for (std::int64_t p = w->col_beg[j]; p < w->col_beg[j] + w->col_cnt[j]; ++p)
            s += 1.0 / static_cast<double>(w->need[w->col_row[p]]);
        work += 2 * static_cast<std::uint64_t>(w->col_cnt[j]);
        w->score[j] = s > 0 ? w->cost[j] / s : kNone;
    }
    for (std::int32_t i = 0; i < m; ++i) {
        double least = kNone;
        for (std::int64_t p = w->row_beg[i]; p < w->row_end[i]; ++p) least = std::fmin(least, w->score[w->row_col[p]]);
        work += 2 * static_cast<std::uint64_t>(w->row_end[i] - w->row_beg[i]);
        // A row whose columns give no usable score gets 0 rather than the no-value mark, which
        // would swamp the Lagrangian costs.
        u[i] = least >= kNone ? 0 : least;
    }
    clk_charge(ticks, work);
}

// Subtracts from a column's cost the multipliers of its rows: cost 5 in rows with u = 2 and u = 1
// leaves 2. The bound handed out is the offset plus the sum of u times need; it holds no term for
// the columns.
void heur_cover_lagrange_costs(cover_work* w, const double* u, double* bound, detclock* ticks) {
    const std::int32_t m = w->rows, n = w->cols;
    std::uint64_t work = static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    std::memcpy(w->lcost, w->cost, sizeof(double) * static_cast<std::size_t>(n));
    double L = w->offset;
    for (std::int32_t i = 0; i < m; ++i) {
        // A multiplier of zero changes nothing, so walking its row is saved.
        if (std::fabs(u[i]) <= kZero) continue;
        L += u[i] * w->need[i];
        for (std::int64_t p = w->row_beg[i]; p < w->row_end[i]; ++p) w->lcost[w->row_col[p]] -= u[i];
        work += 2 * static_cast<std::uint64_t>(w->row_end[i] - w->row_beg[i]);
    }
    if (bound != nullptr) *bound = L;
    clk_charge(ticks, work);
}

namespace {

// Lower is better, and more uncovered rows must improve the score for either sign. Cost 6 over 3
// rows gives 2, while cost -2 over 3 rows gives -6. uncov must be at least 1, which the callers
// ensure.
double cover_score(double lcost, std::int32_t uncov) {
    if (std::fabs(lcost) <= kZero) return 0;
    return lcost < 0 ? lcost * uncov : lcost / uncov;
}

}  // namespace

// surplus[i] must hold coverage minus need for x, and it is kept so as columns go. w->order and
// w->score are overwritten as scratch space.
void heur_cover_remove_redundant(cover_work* w, double* x, double* value, std::int32_t* surplus, const double* cost,
                                 detclock* ticks) {
    const std::int32_t n = w->cols;
    std::int32_t k = 0;
    std::uint64_t work = static_cast<std::uint64_t>(n);
    for (std::int32_t j = 0; j < n; ++j) {
        // A column fixed at 1 has to stay, and dropping one without a positive cost would not
        // lower the value.
        if (x[j] > 0.5 && w->lb[j] < 0.5 && cost[j] > kZero) {
            w->order[k] = j;
            w->score[k++] = cost[j];
        }
    }
    // Dearest first, so that where two columns could replace each other, the more expensive one is
    // dropped.
    sort_dbl_desc_int(k, w->score, w->order, ticks);
    for (std::int32_t q = 0; q < k; ++q) {
        const std::int32_t j = w->order[q];
        const std::int64_t b = w->col_beg[j], e = b + w->col_cnt[j];
        bool redundant = true;
        // Dropping j takes one unit from its rows, so they must all have one to spare.
        for (std::int64_t p = b; p < e && redundant; ++p) redundant = surplus[w->col_row[p]] >= 1;
        work += 3 * static_cast<std::uint64_t>(e - b) + 1;
        if (!redundant) continue;
        x[j] = 0;
        if (value != nullptr) *value -= cost[j];
        // Lowered at once, so later candidates see the change. If columns of cost 5 and 3 share a
        // row with surplus 1, the 5 goes and the 3 then stays.
        for (std::int64_t p = b; p < e; ++p) --surplus[w->col_row[p]];
    }
    clk_charge(ticks, work);
}

// Starts from the columns fixed at 1 and adds the open column with the lowest score until no row
// is short. *value is written on success alone; with *fail = 1, x holds a partial cover.
int heur_cover_greedy(zlmenv* env, cover_work* w, const double* u, double* x, double* value, int* fail,
                      std::int32_t* order, std::int32_t* chosen) {
    const std::int32_t m = w->rows, n = w->cols;
    detclock* ticks = clk_current(env);
    *fail = 0;
    if (chosen != nullptr) *chosen = 0;
    // The open columns by score, ties to the lower column: the pick is the
    // top, and a score change moves one column, at a cost of the heap's
    // depth.
    int rc = 0;
    heap_index* open = heap_create(env, n > 0 ? n : 1, &rc);
    if (open == nullptr) return rc;
    // -1 means that the column is not in the heap, which is what member tests.
    for (std::int32_t j = 0; j < n; ++j) open->positions[j] = -1;
    // Heap depth used for the work count: for n = 8 the loop gives 4.
    std::uint64_t depth = 1;
    for (std::int32_t k = n; k > 1; k >>= 1) ++depth;
    heur_cover_lagrange_costs(w, u, nullptr, ticks);
    std::uint64_t work = 4 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    std::int32_t U = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        // Counts up from -need, so a row is covered at the moment it reaches 0. A row with need 0
        // starts there, is not counted in U and cannot pass through 0 again.
        w->remain[i] = -w->need[i];
        if (w->need[i] > 0) ++U;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        x[j] = w->lb[j] > 0.5 ? 1.0 : 0.0;
        w->uncov[j] = w->col_cnt[j];
    }
    auto member = [&](std::int32_t e) { return open->positions[e] >= 0; };
    auto leave = [&](std::int32_t e) {
        if (!member(e)) return;
        // The heap is given the key stored in score[e], so score must hold the heap's current key
        // for a member.
        heap_remove_dbl_byitem(open, e, w->score[e]);
        work += depth;
    };
    // A row newly covered leaves the scores of its columns.
    auto covered = [&](std::int32_t i, bool drop_fixed_zero) {
        // Called once per row, when its count reaches 0. The row's multiplier goes back onto its
        // columns' costs and they lose one uncovered row. With cost 1 over 2 rows and u = 2, the
        // score goes from 0.5 to 3 over 1 row.
        --U;
        for (std::int64_t p = w->row_beg[i]; p < w->row_end[i]; ++p) {
            const std::int32_t e = w->row_col[p];
            work += 3;
            if (drop_fixed_zero && w->ub[e] < 0.5) {
                leave(e);
                continue;
            }
            w->lcost[e] += u[i];
            --w->uncov[e];
            // In the first pass the heap is still empty; the scores are computed afterwards from
            // the updated costs and counts.
            if (!drop_fixed_zero) continue;
            // Has to come before the score, which divides by the number of uncovered rows.
            if (w->uncov[e] < 1) {
                leave(e);
            } else if (member(e)) {
                w->score[e] = cover_score(w->lcost[e], w->uncov[e]);
                heap_update_dbl_byitem(open, e, w->score[e]);
                work += depth;
            }
        }
    };
    for (std::int32_t j = 0; j < n; ++j) {
        if (x[j] > 0.5) {
            for (std::int64_t p = w->col_beg[j]; p < w->col_beg[j] + w->col_cnt[j]; ++p) {
                const std::int32_t i = w->col_row[p];
                work += 2;
                if (++w->remain[i] == 0) covered(i, false);
            }
        }
    }
    for (std::int32_t j = 0; j < n && rc == 0; ++j) {
        // Columns fixed at 0 stay out of the heap for good, so the loop below cannot pick them.
        if (x[j] > 0.5 || w->ub[j] <= 0.5 || w->uncov[j] == 0) continue;
        w->score[j] = cover_score(w->lcost[j], w->uncov[j]);
        rc = heap_insert_dbl_byitem(env, open, j, w->score[j]);
        work += depth;
    }
    std::int32_t taken = 0;
    // Ends when no row is short, or fails when no usable column is left. A picked column leaves
    // the heap and is not put back, so there are at most n rounds.
    while (rc == 0 && U > 0) {
        ++work;
        // A column scored at the no-value mark is never taken.
        if (open->size == 0 || !(open->keys[open->heap[0]] < kNone)) {
            *fail = 1;
            break;
        }
        const std::int32_t f = open->heap[0];
        x[f] = 1;
        // Leaves before its rows are updated, so covered does not rescore a column that is already
        // chosen.
        leave(f);
        // Lists the picks in order, without the columns fixed at 1; the caller's array needs room
        // for up to n entries.
        if (order != nullptr) order[taken] = f;
        ++taken;
        for (std::int64_t p = w->col_beg[f]; p < w->col_beg[f] + w->col_cnt[f]; ++p) {
            const std::int32_t i = w->col_row[p];
            work += 2;
            // The count keeps rising past 0, so that the removal step sees
            // the true coverage surplus of every row.
            if (++w->remain[i] == 0) covered(i, true);
        }
    }
    clk_charge(ticks, work);
    heap_free(env, &open);
    if (rc != 0) return rc;
    if (*fail == 0) {
        // Summed anew from the original costs, since the scores were built on Lagrangian ones.
        double z = w->offset;
        for (std::int32_t j = 0; j < n; ++j)
            if (x[j] > 0.5) z += x[j] * w->cost[j];
        clk_charge(ticks, static_cast<std::uint64_t>(n));
        // By now remain holds coverage minus need, which is the surplus the removal works on.
        heur_cover_remove_redundant(w, x, &z, w->remain, w->cost, ticks);
        *value = z;
    }
    // Counts the picks made before the removal, so it can exceed the number of columns left in x.
    if (chosen != nullptr) *chosen = taken;
    return 0;
}

int heur_cover_greedy_task(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                           callback_context* cbctx, mip_node* node, int* found, double* objective, int tag) {
    if (found != nullptr) *found = 0;
    if (objective != nullptr) *objective = kNone;
    const lp_data* d = problem->data;
    cover_work* w = nullptr;
    if (int rc = heur_cover_create(env, &w, d->nrows, d->ncols); rc != 0) return rc;
    // Stays 1 unless the load goes through to its end, so an error there also leads to no cover
    // and a return of 0.
    int skip = 1;
    (void)heur_cover_load(env, w, problem, state, &skip);
    int status = 0;
    if (skip == 0) {
        // Scoped to this block, so both arrays are released before the workspace.
        env_array<double> u(env, d->nrows), x(env, d->ncols);
        if (u.p == nullptr || x.p == nullptr) {
            status = ZLMERR_NO_MEMORY;
        } else {
            detclock* ticks = clk_current(env);
            heur_cover_initial_multipliers(w, u.p, ticks);
            double z = kNone;
            int fail = 0;
            status = heur_cover_greedy(env, w, u.p, x.p, &z, &fail, nullptr, nullptr);
            // Without an incumbent store the cutoff is the no-value mark, so a cover with a value
            // below it passes.
            const double cutoff = state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
            // A cover that does not beat the cutoff is not worth the completion step.
            if (status == 0 && fail == 0 && cutoff > z)
                status = heur_complete_at_node(env, state, problem, node_lp, ext, cbctx, node, x.p, 1, 0, found,
                                               objective, tag);
        }
    }
    heur_cover_free(env, &w);
    return status;
}

}  // namespace zelmo

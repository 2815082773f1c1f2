// Settling fractional zero-cost binaries of an optimal node LP.
//
// A basic binary of objective 0 can move to 0 or 1 without changing the
// objective wherever the rows it is in have the slack to take the move.
// The moved point is feasible and optimal, but the basis does not produce
// it: the rows whose slacks are nonbasic now hold those slacks away from
// their bounds. Those slacks become superbasic at their new values, with
// the moved columns held by their bounds, and the primal simplex's push
// steps take them to a bound or into the basis. With the bounds put back
// the LP is solved from the basis reached, which makes no iteration when
// that basis is optimal and leaves the solution record of the dual
// simplex that the search reads (basis positions, values, norms) in step
// with the basis; when the push left the basis not optimal, that solve is
// the re-solve.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/lp_postprocess.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/heap.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/primal/primal_driver.hpp"
#include "simplex/spx_vectors.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kRounds = 10;
constexpr double kNoLimit = -1e75;

bool has_basis_record(const zlmlp* lp) {
    const lp_solution* s = lp->solution;
    return lp_has_simplex_solution(lp) && s != nullptr && s->head != nullptr && s->xbasic != nullptr;
}

// A candidate by the stored basic value of position p.
bool candidate(const zlmlp* lp, const char* ctype, std::int32_t p, double value, double epint, double eprhs) {
    const lp_data* d = lp->data;
    const std::int32_t j = lp->solution->head[p];
    if (j < 0 || j >= d->ncols || ctype[j] != 'B' || d->obj[j] != 0.0) return false;
    const double u = lp_is_scaled(lp) ? value / d->colscale[j] : value;
    return u > epint && u < 1.0 - epint && value > eprhs && value < d->ub[j] - eprhs;
}

// One array of the frame's block.
template <class T>
struct frame_array {
    T* p = nullptr;
    T& operator[](std::int64_t i) { return p[i]; }
};

// The frame's arrays come from one block: the settling runs after every
// optimal node LP, and most runs move nothing.
struct settle_frame {
    zlmenv* env;
    zlmlp* lp;
    int advind, method;
    frame_array<std::int32_t> cstat0, rstat0, cs, rs, cols, changed, head, cind;
    frame_array<double> xb, slack, lb, ub, newslack, cval, dnorm0;
    frame_array<char> sense, lu, mark;
    frame_array<std::int64_t> cbeg;
    char* block = nullptr;
    bool saved = false, norms = false;
    std::int32_t moved = 0;  // bound changes in force
    // Calls f(array, count) for every array, in the block's order.
    template <class F>
    void each_array(std::uint64_t n, std::uint64_t m, F&& f) {
        f(cstat0, n), f(rstat0, m), f(cs, n), f(rs, m), f(cols, n), f(changed, m), f(head, m), f(cind, m);
        f(xb, m), f(slack, m), f(lb, n), f(ub, n), f(newslack, m), f(cval, m), f(dnorm0, m);
        f(sense, m), f(lu, n), f(mark, m), f(cbeg, std::uint64_t{2});
    }
    settle_frame(zlmenv* e, zlmlp* l, std::int32_t n, std::int32_t m)
        : env(e), lp(l), advind(param_int(e, ZLM_PARAM_ADVIND)), method(l->solution->method) {
        const auto nn = static_cast<std::uint64_t>(n > 0 ? n : 1), mm = static_cast<std::uint64_t>(m > 0 ? m : 1);
        std::uint64_t bytes = 0;
        bool fits = true;
        each_array(nn, mm, [&](auto& a, std::uint64_t count) {
            fits = fits && mem_size_add1(&bytes, sizeof(*a.p), count) != 0;
        });
        if (!fits) return;
        block = static_cast<char*>(mem_env_alloc(e, bytes));
        if (block == nullptr) return;
        mem_carver carve{block};
        each_array(nn, mm, [&](auto& a, std::uint64_t count) {
            using T = std::remove_reference_t<decltype(*a.p)>;
            a.p = static_cast<T*>(carve.take(sizeof(T), count));
        });
    }
    ~settle_frame() { mem_free_env(env, &block); }
    settle_frame(const settle_frame&) = delete;
    settle_frame& operator=(const settle_frame&) = delete;
    bool ok() const { return block != nullptr; }
    // The moved columns' own bounds again.
    int undo() {
        if (moved == 0) return 0;
        for (std::int32_t k = 0; k < moved; ++k) {
            const std::int32_t j = cols[k];
            newslack[k] = lu[k] == 'L' ? lb[j] : ub[j];
        }
        const int rc = lp_chg_bds(env, lp, moved, cols.p, lu.p, newslack.p);
        moved = 0;
        return rc;
    }
};

// The solve that ends the settling: the dual simplex from the installed
// basis, under the method the LP was solved with.
int resolve(zlmenv* env, zlmlp* lp, int method) {
    const int saved = param_int(env, ZLM_PARAM_LPMETHOD);
    (void)param_set_int(env, ZLM_PARAM_LPMETHOD, method == kAlgPrimal ? 1 : 2);
    const int rc = lpopt_solve_lp(env, lp, nullptr);
    (void)param_set_int(env, ZLM_PARAM_LPMETHOD, saved);
    return rc;
}

// Candidates waiting on rows: entry 2p waits for room upward for basis
// position p, 2p + 1 downward; each entry sits in at most one row's list.
// The positions to read again in this sweep and in the next are heaps by
// position, made when the first position is read again (most settlings
// move nothing and end with their first sweep).
struct watch_lists {
    zlmenv* env;
    std::int32_t m;
    env_array<std::int32_t> first, after, before, row, queued;
    heap_index* now = nullptr;
    heap_index* later = nullptr;
    watch_lists(zlmenv* e, std::int32_t rows)
        : env(e), m(rows), first(e, rows), after(e, 2 * static_cast<std::int64_t>(rows)),
          before(e, 2 * static_cast<std::int64_t>(rows)), row(e, 2 * static_cast<std::int64_t>(rows)), queued(e, rows) {
        if (!ok()) return;
        for (std::int32_t i = 0; i < m; ++i) first[i] = -1, queued[i] = 0;
        for (std::int64_t k = 0; k < 2 * static_cast<std::int64_t>(m); ++k) row[k] = -1;
    }
    ~watch_lists() {
        heap_free(env, &now);
        heap_free(env, &later);
    }
    watch_lists(const watch_lists&) = delete;
    watch_lists& operator=(const watch_lists&) = delete;
    bool ok() const { return first.p && after.p && before.p && row.p && queued.p; }
    // Queues position p in heap h, made empty over every position first.
    int push(heap_index*& h, std::int32_t p) {
        if (h == nullptr) {
            int rc = 0;
            h = heap_create(env, m > 0 ? m : 1, &rc);
            if (h == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
            for (std::int32_t i = 0; i < m; ++i) h->positions[i] = -1;
        }
        return heap_insert_dbl_byitem(env, h, p, p);
    }
    // Moves entry e to the list of row i (-1: out of every list).
    void link(std::int32_t e, std::int32_t i) {
        if (row[e] >= 0) {
            if (before[e] >= 0) after[before[e]] = after[e];
            else first[row[e]] = after[e];
            if (after[e] >= 0) before[after[e]] = before[e];
        }
        row[e] = i;
        if (i < 0) return;
        before[e] = -1;
        after[e] = first[i];
        if (first[i] >= 0) before[first[i]] = e;
        first[i] = e;
    }
};

// A slack the push could not take to a bound or into the basis stays
// listed as superbasic, with the values the push ended at as the basis's
// start values. The statuses installed for the solve that ends the
// settling hold no superbasic: the list and the start values go, so that
// the solve starts from the statuses alone and ends at a vertex (later
// pivots on the node LP refuse a solution that lists superbasics).
void drop_superbasics(zlmenv* env, zlmlp* lp) {
    if (lp->solution != nullptr) {
        candidate_list* list = &lp->solution->psuper;
        while (list->count > 0) spx_cand_remove(list, list->index[list->count - 1]);
    }
    if (!lp_has_basis_record(lp) || (lp->basis->xstart == nullptr && lp->basis->sstart == nullptr)) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &lp->basis->xstart);
    mem_free_and_null(a, &lp->basis->sstart);
    chg_notify(env, lp, kChgBasisCopied);
}

int put_back(settle_frame* f) {
    return f->norms ? lp_copy_basednorms(f->env, f->lp, f->cstat0.p, f->rstat0.p, f->dnorm0.p)
                    : lp_copy_base(f->env, f->lp, f->cstat0.p, f->rstat0.p);
}

}  // namespace

std::int32_t node_lp_zero_cost_fractional(zlmenv* env, zlmlp* lp, const char* ctype, double epint) {
    if (lp == nullptr || ctype == nullptr || !has_basis_record(lp)) return 0;
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    std::int32_t count = 0;
    const std::int32_t m = lp->data->nrows;
    for (std::int32_t p = 0; p < m; ++p) count += candidate(lp, ctype, p, lp->solution->xbasic[p], epint, eprhs);
    clk_charge(clk_current(env), 2u * static_cast<std::uint64_t>(m));
    return count;
}

int node_lp_settle_zero_cost_binaries(zlmenv* env, zlmlp* lp, const char* ctype, double epint) {
    if (lp == nullptr || ctype == nullptr || lp->status != ZLM_STAT_OPTIMAL || !has_basis_record(lp)) return 0;
    if (lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)) return 0;
    if (node_lp_zero_cost_fractional(env, lp, ctype, epint) == 0) return 0;
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    detclock* ticks = clk_current(env);
    settle_frame f(env, lp, n, m);
    if (!f.ok()) return ZLMERR_NO_MEMORY;
    // The starting basis with its dual norms where it has them: put back,
    // it then solves as it did.
    if (lp_has_basis(lp)) {
        if (lp_has_dnorms(lp) && lp_get_basednorms(env, lp, f.cstat0.p, f.rstat0.p, f.dnorm0.p) == 0)
            f.saved = f.norms = true;
        else if (lp_get_base(env, lp, f.cstat0.p, f.rstat0.p) == 0)
            f.saved = true;
    }
    if (int rc = lp_get_lb(env, lp, f.lb.p, 0, n - 1); rc != 0) return rc;
    if (int rc = lp_get_ub(env, lp, f.ub.p, 0, n - 1); rc != 0) return rc;
    if (int rc = lp_get_sense(env, lp, f.sense.p, 0, m - 1); rc != 0) return rc;
    (void)param_set_int(env, ZLM_PARAM_ADVIND, 1);
    std::uint64_t work = 3u * static_cast<std::uint64_t>(n + m);
    int status = 0;
    for (int round = 0; round < kRounds && status == 0; ++round) {
        if (!lp_has_basis(lp)) {
            status = ZLMERR_NO_BASIS;
            break;
        }
        // User units throughout: basic values, slacks (a 'G' row's negated,
        // so that every slack is the room left on the row's own side).
        // Read from the solution record as it is: asking the basis routines
        // would install and factor the basis anew, which alone changes the
        // path of the search.
        {
            const lp_solution* sol = lp->solution;
            const bool scaled = lp_is_scaled(lp);
            for (std::int32_t p = 0; p < m; ++p) {
                const std::int32_t j = sol->head[p];
                f.head[p] = j >= 0 && j < n ? j : -1;
                f.xb[p] = f.head[p] >= 0 && scaled ? sol->xbasic[p] / lp->data->colscale[j] : sol->xbasic[p];
            }
        }
        if ((status = lp_get_base(env, lp, f.cs.p, f.rs.p)) != 0) break;
        if ((status = lp_get_slack(env, lp, f.slack.p, 0, m - 1)) != 0) break;
        for (std::int32_t i = 0; i < m; ++i) {
            if (f.sense[i] == 'G') f.slack[i] = -f.slack[i];
            f.mark[i] = 0;
        }
        std::int32_t nchanged = 0;
        work += 3u * static_cast<std::uint64_t>(m);
        // Sweeps in position order until nothing moves; a moved column's
        // value is integral in the copy, so it is no candidate again. A
        // candidate that cannot move is blocked each way by a row whose
        // slack is too small; it can move later only when such a row's
        // slack grows, so it waits on one blocking row per way and is read
        // again only when one of those rows gains slack: in this sweep when
        // its position is still ahead, else in the next.
        watch_lists w(env, m);
        if (!w.ok()) {
            status = ZLMERR_NO_MEMORY;
            break;
        }
        for (std::int32_t p = 0; p < m; ++p) w.queued[p] = 1;
        std::int32_t at = -1;
        auto due = [&](std::int32_t p) {
            if (w.queued[p] != 0) return 0;
            w.queued[p] = 1;
            work += 2;
            return w.push(p > at ? w.now : w.later, p);
        };
        // Moves the candidate at position p when a way is free, else leaves
        // it waiting.
        auto visit = [&](std::int32_t p) {
            const std::int32_t j = f.head[p];
            if (j < 0 || j >= n || ctype[j] != 'B' || lp->data->obj[j] != 0.0) return 0;
            const double u = f.xb[p];
            if (!(u > epint && u < 1.0 - epint && u > eprhs && u < f.ub[j] - eprhs)) return 0;
            std::int64_t nz = 0, surplus = 0;
            if (int rc = lp_get_cols(env, lp, &nz, f.cbeg.p, f.cind.p, f.cval.p, m, &surplus, j, j); rc != 0) return rc;
            bool up = true, down = true, fixed_rows = false;
            std::int32_t up_row = -1, down_row = -1;
            for (std::int64_t k = 0; k < nz; ++k) {
                const std::int32_t i = f.cind[k];
                if (f.sense[i] == 'E' || f.sense[i] == 'R') {
                    up = down = false;
                    fixed_rows = true;
                    break;
                }
                const double a = f.sense[i] == 'G' ? -f.cval[k] : f.cval[k];
                if (a > 0 && a * (1.0 - u) > f.slack[i] && up) up = false, up_row = i;
                if (a < 0 && -a * u > f.slack[i] && down) down = false, down_row = i;
            }
            work += 3u * static_cast<std::uint64_t>(nz) + 2;
            if (!up && !down) {
                // Rows held at equality never make room.
                if (!fixed_rows) {
                    w.link(2 * p, up_row);
                    w.link(2 * p + 1, down_row);
                    work += 4;
                }
                return 0;
            }
            w.link(2 * p, -1);
            w.link(2 * p + 1, -1);
            // A column that fits both ways goes up.
            const double delta = up ? 1.0 - u : -u;
            f.cols[f.moved] = j;
            f.lu[f.moved] = up ? 'L' : 'U';
            f.newslack[f.moved] = up ? 1.0 : 0.0;
            ++f.moved;
            f.xb[p] = up ? 1.0 : 0.0;
            for (std::int64_t k = 0; k < nz; ++k) {
                const std::int32_t i = f.cind[k];
                const double a = f.sense[i] == 'G' ? -f.cval[k] : f.cval[k];
                f.slack[i] -= a * delta;
                if (f.rs[i] != ZLM_BASIC && f.mark[i] == 0) {
                    f.mark[i] = 1;
                    f.changed[nchanged++] = i;
                }
                // The row gained room: what waits on it is read again.
                if (a * delta >= 0) continue;
                for (std::int32_t e = w.first[i]; e >= 0; e = w.first[i]) {
                    w.link(e, -1);
                    if (int rc = due(e / 2); rc != 0) return rc;
                }
            }
            return 0;
        };
        // The first sweep reads every position in order. Every position
        // ahead of it is still queued, so what is read again waits for the
        // next sweep.
        for (std::int32_t p = 0; p < m && status == 0; ++p) {
            w.queued[p] = 0;
            at = p;
            work += 2;
            status = visit(p);
        }
        std::swap(w.now, w.later), at = -1;
        while (status == 0 && w.now != nullptr && w.now->size > 0) {
            const std::int32_t p = w.now->heap[0];
            heap_remove_dbl_byitem(w.now, p, p);
            w.queued[p] = 0;
            at = p;
            work += 2;
            status = visit(p);
            if (w.now->size == 0) std::swap(w.now, w.later), at = -1;
        }
        if (status != 0) break;
        const std::int32_t moved = f.moved;
        // Moves that only rows with basic slacks absorb need a basis change
        // the settling does not make.
        if (nchanged == 0 || moved == 0) {
            f.moved = 0;
            break;
        }
        if ((status = lp_chg_bds(env, lp, moved, f.cols.p, f.lu.p, f.newslack.p)) != 0) break;
        if ((status = spx_prepare_basis(env, lp, 0, 1)) != 0) break;
        const bool scaled = lp_is_scaled(lp);
        for (std::int32_t k = 0; k < nchanged; ++k) {
            const std::int32_t i = f.changed[k];
            f.cval[k] = scaled ? f.slack[i] / lp->data->rowscale[i] : f.slack[i];
            f.cind[k] = -i - 1;
        }
        work += 4u * static_cast<std::uint64_t>(nchanged);
        status = spx_set_superbasics(env, lp, nchanged, f.cind.p, f.cval.p);
        if (status == 0) status = spx_push_superbasics(env, lp, nullptr, kNoLimit);
        if (status != 0) {
            spx_adv_release(env, lp);
            break;
        }
        // A moved column that left the basis rests at the bound it was moved
        // to: with both its bounds there the basis does not say which of its
        // own bounds that is.
        if ((status = lp_get_base(env, lp, f.cs.p, f.rs.p)) != 0) break;
        for (std::int32_t k = 0; k < moved; ++k) {
            const std::int32_t j = f.cols[k];
            if (f.cs[j] != ZLM_BASIC) f.cs[j] = f.lu[k] == 'L' ? ZLM_AT_UPPER : ZLM_AT_LOWER;
        }
        if ((status = lp_copy_base(env, lp, f.cs.p, f.rs.p)) != 0) break;
        if ((status = f.undo()) != 0) break;
        drop_superbasics(env, lp);
        if ((status = resolve(env, lp, f.method)) != 0) break;
        if (lp->status != ZLM_STAT_OPTIMAL || nchanged == moved || !has_basis_record(lp)) break;
    }
    clk_charge(ticks, work);
    if (status != 0) {
        // The LP as it came: its bounds, its basis, solved again.
        (void)f.undo();
        if (f.saved) (void)put_back(&f);
        drop_superbasics(env, lp);
        (void)resolve(env, lp, f.method);
    } else if (f.moved != 0) {
        status = f.undo();
    }

    (void)param_set_int(env, ZLM_PARAM_ADVIND, f.advind);
    return status;
}

}  // namespace zelmo

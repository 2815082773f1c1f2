// The refactorization route: working-list upkeep, the kernel that selects
// pivot columns from a candidate set and completes the basis by logical
// columns, and the per-copy driver with its retry protocol.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_refactor.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

constexpr int kMaxRejected = 10;

std::int32_t last_of(std::int32_t m) {
    const double l = std::floor(1.5 * static_cast<double>(m));
    return l >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(l);
}

double merit_of(const double* col_merit, std::int32_t j) { return col_merit != nullptr ? col_merit[j] : 1.0; }

}  // namespace

template <class V, class P>
int lu_markowitz_kernel(zlmenv* env, zlmlp* lp, std::int32_t* ncand, std::int32_t* cand, std::int32_t cand_room,
                        std::int32_t* npool,
                        std::int32_t* pool, double markowitz_tol, double abstol, double growth,
                        std::int32_t* npivots, const std::int32_t* row_mask, std::int32_t* row_flags,
                        double* ratio_out, const lu_kernel_ext* ext) {
    lp_data* d = lp->data;
    auto* f = static_cast<LuFactor<V, P>*>(lp->factor);
    const std::int32_t m = d->nrows;
    const std::int32_t b = d->ncols_rng, c = d->ncols_slk;
    detclock* clk = clk_current(env);
    // Candidates outside the working column set and repeats are dropped
    // first: a repeat could never pivot, and a bad index must not be read.
    // The selection works on its own list with room for 1.5 m columns, so
    // that columns taken from the pool fit.
    const std::int32_t ncols = d->ncols_cur;
    const std::int32_t room = std::max({last_of(m), *ncand, m, 1});
    auto* seen = mem_env_alloc_array<std::int32_t>(env, std::max(ncols, 1));
    auto* sel = seen != nullptr ? mem_env_alloc_array<std::int32_t>(env, room) : nullptr;
    if (sel == nullptr) {
        mem_free_env(env, &seen);
        return 1001;
    }
    std::memset(seen, 0, sizeof(std::int32_t) * static_cast<std::size_t>(std::max(ncols, 1)));
    std::int32_t M = 0;
    for (std::int32_t k = 0; k < *ncand; ++k) {
        const std::int32_t j = cand[k];
        if (j < 0 || j >= ncols || seen[j] != 0) continue;
        seen[j] = 1;
        sel[M++] = j;
    }
    clk_charge(clk, 3 * static_cast<std::uint64_t>(std::max(*ncand, 0)));

    std::int32_t* row_done = nullptr;
    std::int32_t* pos_done = nullptr;
    std::int32_t* scratch = nullptr;
    lu_fresh_args a{};
    a.head = sel;
    a.n = M;
    a.threshold = markowitz_tol;
    a.singtol = abstol;
    a.growth_limit = growth;
    a.row_mask = row_mask;
    a.partial = 1;
    a.cfilemul = &d->cfilemul;
    a.rfilemul = &d->rfilemul;
    a.row_pivoted = &row_done;
    a.pos_accepted = &pos_done;
    a.scratch = &scratch;
    if (ext != nullptr) {
        a.row_prio = ext->row_prio;
        a.col_prio = ext->col_prio;
    }
    // The selection is the Markowitz search's alone: the dense kernel
    // knows neither the priorities nor which candidates may be dropped.
    a.no_dense = 1;
    a.refac = 1;
    // Without further sources of columns (and without a row mask) the
    // elimination completes the basis itself and leaves the factor.
    const bool sources = (pool != nullptr && npool != nullptr && *npool > 0) ||
                         (ext != nullptr && row_mask == nullptr &&
                          ((ext->nnucleus != nullptr && ext->nucleus != nullptr && *ext->nnucleus > 0) ||
                           ext->kernel_mode != 0));
    std::int32_t chosen = 0;
    if (row_mask == nullptr && !sources) {
        // Completed in place over the selection list, so that the caller's
        // list changes only on success.
        a.complete_head = sel;
        a.complete_kept = &chosen;
        a.pivot_ratio = ratio_out;
    }
    int status = lu_factor_fresh(env, lp, f, &a);
    if (a.complete_head != nullptr) {
        if (status == 0) {
            std::memcpy(cand, sel, sizeof(std::int32_t) * static_cast<std::size_t>(m));
            *ncand = m;
            if (npivots != nullptr) *npivots = chosen;
            if (row_flags != nullptr)
                for (std::int32_t r = 0; r < m; ++r) row_flags[r] = f->row_lpos[r] < chosen ? 1 : 0;
            clk_charge(clk, static_cast<std::uint64_t>(m));
        }
        mem_free_env(env, &scratch);
        mem_free_env(env, &sel);
        mem_free_env(env, &seen);
        return status;
    }
    auto count_pivots = [&]() {
        std::int32_t p = 0;
        for (std::int32_t k = 0; k < M; ++k) p += pos_done[k] != 0 ? 1 : 0;
        return p;
    };
    // Extension while rows stay uncovered: the pivoted columns are kept, the
    // rest give way to the next batch of columns, and the selection runs
    // again. Batches come from the pool first, then (without a row mask)
    // from the nucleus list, then once from the short structural columns
    // in the kernel mode. Each batch consumes its source, so the loop ends.
    std::int32_t pool_next = 0;
    std::int32_t* nnuc = ext != nullptr && row_mask == nullptr ? ext->nnucleus : nullptr;
    std::int32_t* nuc = nnuc != nullptr ? ext->nucleus : nullptr;
    bool nuc_dry = false;
    int mode = ext != nullptr && row_mask == nullptr ? ext->kernel_mode : 0;
    auto uncovered = [&]() {
        for (std::int32_t r = 0; r < m; ++r)
            if (row_done[r] == 0) return true;
        return false;
    };
    auto pool_left = [&]() { return pool != nullptr && npool != nullptr && pool_next < *npool; };
    auto nucleus_left = [&]() { return nuc != nullptr && *nnuc > 0 && !nuc_dry; };
    auto row_prio = [&](std::int32_t r) { return ext->row_prio != nullptr ? ext->row_prio[r] : 0.0; };
    auto take = [&](std::int32_t& kept, std::int32_t j) {
        if (j < 0 || j >= ncols || seen[j] != 0 || kept >= room) return;
        seen[j] = 1;
        sel[kept++] = j;
    };
    const std::int32_t batch_cap = std::max<std::int32_t>(100, static_cast<std::int32_t>(0.3 * m));
    // Without a row mask the batches are inserted into the elimination
    // already done (the first one opens the inserter on it); with a mask
    // the elimination must stay the record's own, so each batch is
    // eliminated afresh together with the kept columns.
    const bool incremental = row_mask == nullptr;
    LuColumnInserter<V, P> ins;
    bool ins_open = false;
    std::int32_t* ones = nullptr;
    std::int32_t* offered = nullptr;
    while ((status == 0 || status == 1256) && (pool_left() || nucleus_left() || mode != 0) && uncovered()) {
        std::int32_t kept = 0;
        for (std::int32_t k = 0; k < M; ++k)
            if (pos_done[k] != 0) sel[kept++] = sel[k];
        if (incremental && !ins_open) {
            ones = mem_env_alloc_array<std::int32_t>(env, room);
            offered = ones != nullptr ? mem_env_alloc_array<std::int32_t>(env, room) : nullptr;
            if (offered == nullptr || ins.open(env, d, f, row_done, kept) != 0) {
                status = 1001;
                break;
            }
            ins_open = true;
            for (std::int32_t k = 0; k < room; ++k) ones[k] = 1;
            pos_done = ones;
            M = kept;
        }
        const std::int32_t before = kept;
        std::uint64_t units = 0;
        if (pool_left()) {
            while (kept < room && pool_next < *npool) take(kept, pool[pool_next++]);
        } else if (nucleus_left()) {
            // Rows of high priority keep their own range or slack column;
            // a nucleus column is taken for an uncovered row of lower
            // priority. Columns taken leave the nucleus; the others stay.
            for (std::int32_t j = d->ncols; j < c; ++j) {
                const std::int32_t r = j < b ? (d->matcnt[j] >= 1 ? d->matind[d->matbeg[j]] : -1) : d->slack_rows[j - b];
                if (r >= 0 && row_done[r] == 0 && row_prio(r) >= ext->priority) take(kept, j);
            }
            const std::int32_t want = mode != 0 ? m : batch_cap;
            const std::int32_t stop = std::min(kept + want, room);
            const std::int32_t from = kept;
            std::int32_t stay = 0;
            for (std::int32_t k = 0; k < *nnuc; ++k) {
                const std::int32_t j = nuc[k];
                bool wanted = false;
                if (kept < stop && j >= 0 && j < ncols && seen[j] == 0) {
                    const bool logical = j >= b;
                    const std::int64_t e0 = logical ? 0 : d->matbeg[j];
                    const std::int32_t cnt = logical ? 1 : d->matcnt[j];
                    units += 2 * static_cast<std::uint64_t>(cnt);
                    for (std::int32_t e = 0; e < cnt && !wanted; ++e) {
                        const std::int32_t r = logical ? d->slack_rows[j - b] : d->matind[e0 + e];
                        const double v = logical ? 1.0 : d->matval[e0 + e];
                        wanted = row_done[r] == 0 && row_prio(r) < ext->priority && std::fabs(v) > abstol;
                    }
                }
                if (wanted) take(kept, j);
                else nuc[stay++] = j;
            }
            units += static_cast<std::uint64_t>(c - d->ncols) + static_cast<std::uint64_t>(*nnuc);
            *nnuc = stay;
            nuc_dry = kept == from;
            mode = 0;
        } else {
            // Short structural columns with a sizeable entry in an uncovered
            // row whose priority is below the column's priority per entry
            // and below the threshold.
            mode = 0;
            const spx_work* sw = lp->spx_work;
            const std::int32_t* flags = sw != nullptr && sw->start_ready != 0 ? sw->col_work : nullptr;
            const double short_len = std::min(0.1 * m, 50.0);
            const std::int32_t stop = std::min(kept + m, room);
            for (std::int32_t j = 0; j < d->ncols && kept < stop; ++j) {
                const std::int32_t n_j = d->matcnt[j];
                units += 1;
                if (seen[j] != 0 || n_j <= 0 || static_cast<double>(n_j) >= short_len) continue;
                if (flags != nullptr && flags[j] == 2) continue;
                if (ext->growth != nullptr && ext->growth[j] >= 1e75) continue;
                const double limit = std::min(merit_of(ext->col_prio, j) / n_j, ext->priority);
                const std::int64_t e0 = d->matbeg[j];
                for (std::int64_t e = e0; e < e0 + n_j; ++e) {
                    const std::int32_t r = d->matind[e];
                    const double a = std::fabs(d->matval[e]);
                    units += 2;
                    if (row_done[r] == 0 && a > 0.01 && a < 10000.0 && row_prio(r) < limit) {
                        take(kept, j);
                        break;
                    }
                }
            }
        }
        clk_charge(clk, 3 * static_cast<std::uint64_t>(kept) + units);
        if (incremental) {
            const std::int32_t n_off = kept - before;
            std::memcpy(offered, sel + before, sizeof(std::int32_t) * static_cast<std::size_t>(n_off));
            kept = before;
            if (ins.offer(offered, n_off, sel, &kept, room, markowitz_tol, abstol,
                          ext != nullptr ? ext->row_prio : nullptr) < 0) {
                status = 1001;
                break;
            }
            M = kept;
            continue;
        }
        if (kept == before && (pool_left() || nucleus_left() || mode != 0)) {
            // This source gave nothing new: the pivoted columns go on to the
            // next one.
            M = kept;
            for (std::int32_t k = 0; k < kept; ++k) pos_done[k] = 1;
            continue;
        }
        if (kept == before) {
            // Nothing new: the list is now the pivoted columns alone.
            for (std::int32_t k = 0; k < kept; ++k) pos_done[k] = 1;
            M = kept;
            break;
        }
        M = kept;
        a.n = M;
        status = lu_factor_fresh(env, lp, f, &a);
    }
    if (pool_next > 0) {
        std::memmove(pool, pool + pool_next, sizeof(std::int32_t) * static_cast<std::size_t>(*npool - pool_next));
        *npool -= pool_next;
    }

    if (ins_open) ins.close();
    mem_free_env(env, &offered);
    mem_free_env(env, &seen);
    if (status != 0 && status != 1256) {
        mem_free_env(env, &ones);
        mem_free_env(env, &sel);
        mem_free_env(env, &scratch);
        return status;
    }
    const std::int32_t pivots = count_pivots();
    if (npivots != nullptr) *npivots = pivots;
    if (row_flags != nullptr) std::memcpy(row_flags, row_done, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    if (row_mask != nullptr) {
        // Dependency mode: the outcome is the answer; the elimination stays
        // in the record for the caller to read, its positions being those
        // of the candidate list handed back (the list gave the pool its
        // columns, so without a caller's pool they all fit its array).
        *ncand = std::min(M, cand_room);
        std::memcpy(cand, sel, sizeof(std::int32_t) * static_cast<std::size_t>(*ncand));
        mem_free_env(env, &ones);
        mem_free_env(env, &scratch);
        mem_free_env(env, &sel);
        return 0;
    }
    // Completion. Appended unit columns are dropped and re-appended in the
    // order the new basis uses them, so that they are exactly its own. The
    // completed basis is factored afresh so that the record is complete;
    // should that factorization still meet a singular column (a pivot the
    // selection accepted on another elimination order), its outcome is
    // completed the same way, a bounded number of times.
    auto* cover = mem_env_alloc_array<std::int32_t>(env, std::max(m, 1));
    auto* unit_row = cover != nullptr ? mem_env_alloc_array<std::int32_t>(env, std::max(room, 1)) : nullptr;
    auto release = [&]() {
        mem_free_env(env, &ones);
        mem_free_env(env, &unit_row);
        mem_free_env(env, &cover);
        mem_free_env(env, &scratch);
        mem_free_env(env, &sel);
    };
    if (unit_row == nullptr) {
        release();
        return 1001;
    }
    lp_solution* s = lp->solution;
    for (int round = 0;; ++round) {
        // The unit columns the basis will use must fit behind the slacks.
        std::int32_t units = 0;
        for (std::int32_t k = 0; k < M; ++k) units += pos_done[k] != 0 && sel[k] >= c ? 1 : 0;
        for (std::int32_t r = 0; r < m; ++r) cover[r] = row_done[r] != 0 ? 1 : 0;
        for (std::int32_t j = d->ncols; j < b; ++j)
            if (d->matcnt[j] >= 1) cover[d->matind[d->matbeg[j]]] = 1;
        for (std::int32_t j = b; j < c; ++j) cover[d->slack_rows[j - b]] = 1;
        for (std::int32_t r = 0; r < m; ++r) units += cover[r] == 0 ? 1 : 0;
        if (static_cast<std::int64_t>(c - b) + units > d->rowcap) {
            release();
            return 1001;
        }
        chg_notify(env, lp, 56);
        for (std::int32_t k = 0; k < M; ++k) unit_row[k] = sel[k] >= c ? d->slack_rows[sel[k] - b] : -1;
        d->ncols_cur = c;
        auto add_unit = [&](std::int32_t row) {
            const std::int32_t j = d->ncols_cur++;
            d->slack_rows[j - b] = row;
            if (d->slack_sign != nullptr) d->slack_sign[j - b] = 1.0;
            if (s != nullptr && s->vstat != nullptr) s->vstat[j] = kAtLower;
            return j;
        };
        std::int32_t kept = 0;
        for (std::int32_t k = 0; k < M && kept < m; ++k) {
            if (pos_done[k] == 0) continue;
            cand[kept++] = unit_row[k] >= 0 ? add_unit(unit_row[k]) : sel[k];
        }
        // A row without pivot names its range column when it has one, else
        // its slack (both coded as the complement of the column), else 0.
        for (std::int32_t r = 0; r < m; ++r) cover[r] = row_done[r] != 0 ? 1 : 0;
        for (std::int32_t j = d->ncols; j < b; ++j) {
            if (d->matcnt[j] < 1) continue;
            const std::int32_t r = d->matind[d->matbeg[j]];
            if (cover[r] == 0) cover[r] = ~j;
        }
        for (std::int32_t j = b; j < c; ++j) {
            const std::int32_t r = d->slack_rows[j - b];
            if (cover[r] == 0) cover[r] = ~j;
        }
        for (std::int32_t r = 0; r < m && kept < m; ++r) {
            if (cover[r] == 1) continue;
            cand[kept++] = cover[r] == 0 ? add_unit(r) : ~cover[r];
        }
        clk_charge(clk, 3 * static_cast<std::uint64_t>(M) + 5 * static_cast<std::uint64_t>(m) +
                            static_cast<std::uint64_t>(c - d->ncols));
        *ncand = kept;
        a.head = cand;
        a.n = m;
        a.row_mask = nullptr;
        a.partial = 0;
        a.no_dense = 0;
        a.pivot_ratio = ratio_out;
        status = lu_factor_fresh(env, lp, f, &a);
        if (status != 1256 || round >= 2) break;
        std::memcpy(sel, cand, sizeof(std::int32_t) * static_cast<std::size_t>(m));
        M = m;
    }
    release();
    return status;
}

template <class V, class P>
int lu_refactor_core_copy(zlmenv* env, zlmlp* lp, std::int32_t* ncand, std::int32_t* cand, std::int32_t* nnucleus,
                          std::int32_t* nucleus, double priority, double abstol, double seltol, std::int32_t npool,
                          std::int32_t* pool, double* growth, std::int32_t* npivots, const double* row_prio,
                          const double* col_prio, double* markowitz_tol, int repair, double* ratio_out,
                          int kernel_mode, const std::int32_t* row_mask, std::int32_t* row_flags_out, int dep_flag) {
    lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const double rmul0 = d->rfilemul, cmul0 = d->cfilemul;
    if (*ncand < 0 || npool < 0 || (nnucleus != nullptr && *nnucleus < 0)) return 1003;
    if (lp->factor == nullptr || lp->factor->array_block == nullptr || lp->factor->rows != m ||
        !lu_is_copy<V, P>(*lp->factor)) {
        const int st = lu_create<V, P>(env, lp);
        if (st != 0) return st;
    }
    auto* f = static_cast<LuFactor<V, P>*>(lp->factor);
    spx_work* sw = lp->spx_work;
    const std::int32_t n0 = *ncand;
    const std::int32_t nn0 = nnucleus != nullptr ? *nnucleus : 0;
    // One block: the pool (saved copy, or the working pool when the caller
    // has none) with room for everything the list gives up, the saved list,
    // the saved nucleus and the kernel's row flags.
    const std::int64_t poolroom = static_cast<std::int64_t>(npool) + n0;
    const std::int64_t total = poolroom + (pool != nullptr ? poolroom : 0) + n0 + nn0 + m;
    auto* block = mem_env_alloc_array<std::int32_t>(env, std::max<std::int64_t>(total, 1));
    if (block == nullptr) return 1001;
    std::int32_t* wpool = block;
    std::int32_t* save_pool = pool != nullptr ? block + poolroom : nullptr;
    std::int32_t* save_cand = block + poolroom + (pool != nullptr ? poolroom : 0);
    std::int32_t* save_nuc = save_cand + n0;
    std::int32_t* flags = save_nuc + nn0;
    std::memcpy(save_cand, cand, sizeof(std::int32_t) * static_cast<std::size_t>(n0));
    if (nn0 > 0) std::memcpy(save_nuc, nucleus, sizeof(std::int32_t) * static_cast<std::size_t>(nn0));
    if (pool != nullptr && npool > 0) std::memcpy(save_pool, pool, sizeof(std::int32_t) * static_cast<std::size_t>(npool));
    std::uint64_t copied = 2 * (static_cast<std::uint64_t>(n0) + nn0 + (pool != nullptr ? npool : 0));
    // The list upkeep works on a private pool so the caller's array never
    // has to hold more than it gave.
    std::int32_t wn = pool != nullptr ? npool : 0;
    if (pool != nullptr && npool > 0) std::memcpy(wpool, pool, sizeof(std::int32_t) * static_cast<std::size_t>(npool));
    auto restore = [&]() {
        *ncand = n0;
        std::memcpy(cand, save_cand, sizeof(std::int32_t) * static_cast<std::size_t>(n0));
        if (nnucleus != nullptr) {
            *nnucleus = nn0;
            if (nn0 > 0) std::memcpy(nucleus, save_nuc, sizeof(std::int32_t) * static_cast<std::size_t>(nn0));
        }
        wn = pool != nullptr ? npool : 0;
        if (pool != nullptr && npool > 0) {
            std::memcpy(pool, save_pool, sizeof(std::int32_t) * static_cast<std::size_t>(npool));
            std::memcpy(wpool, save_pool, sizeof(std::int32_t) * static_cast<std::size_t>(npool));
        }
        copied += 2 * (static_cast<std::uint64_t>(n0) + nn0 + (pool != nullptr ? npool : 0));
    };
    int result = lu_trisel_update_list(env, lp, ncand, cand, &wn, wpool, seltol, abstol, row_prio, col_prio,
                                       row_mask, dep_flag);
    if (result != 0) {
        restore();
        mem_free_env(env, &block);
        return result;
    }
    if (sw != nullptr) {
        sw->count_a = 0;
        sw->count_b = 0;
    }
    f->last_update_count = f->update_count;
    eta_clear(&f->eta);
    f->update_count = 0;
    double growth_limit = 1e60;
    bool compacted = false, threshold_changed = false;
    int rejected = 0;
    auto raise = [&](bool growth_rule) {
        const double before = *markowitz_tol;
        lu_raise_threshold(markowitz_tol);
        const std::int64_t iters = lp->solution != nullptr ? lp->solution->counters[kCntSimplex] : 0;
        if (lp->solution == nullptr || (iters != 0 && *markowitz_tol - before > 0.01)) threshold_changed = true;
        if (growth_rule && *markowitz_tol == before) growth_limit = 0.0;
    };
    lu_kernel_ext ext;
    ext.nnucleus = nnucleus;
    ext.nucleus = nucleus;
    ext.priority = priority;
    ext.row_prio = row_prio;
    ext.col_prio = col_prio;
    ext.growth = growth;
    ext.kernel_mode = kernel_mode;
    auto pass = [&]() {
        return lu_markowitz_kernel<V, P>(env, lp, ncand, cand, std::max(n0, m), &wn, wpool, *markowitz_tol, abstol,
                                         growth_limit, npivots, row_mask, flags,
                                         row_mask != nullptr ? nullptr : ratio_out, &ext);
    };
    result = pass();
    for (;;) {
        if (result == 0 || result == 11 || result == 13 || result == 25 || result == 1256 ||
            result == kLuPosOverflow || result == kLuTeamStop)
            break;
        if (result == 1001) {
            if (!lu_compress_files_once(env, d, f, rmul0, cmul0, &compacted)) break;
        } else if (result == kLuDenseNoMemory) {
            lu_dense_after_no_memory(env, f);
        } else if (result == kLuUnstable) {
            raise(true);
        } else {
            // The kernel rejected the factor.
            if (lp->qpspx != nullptr) {
                if (sw != nullptr) ++sw->singular_count;
                result = kLuSingularRepaired;
                break;
            }
            if (repair != 0) {
                if (sw != nullptr && sw->singular_count >= sw->singlim) {
                    ++sw->singular_count;
                    break;
                }
                if (sw != nullptr) ++sw->singular_count;
                raise(false);
                if (lu_sim_display(env) != 0) lu_warn(env, "Repairing bad factors.\n");
            }
            // Without repair nothing changes between attempts; the count
            // bounds the loop either way.
            if (++rejected > kMaxRejected) break;
            restore();
            result = lu_trisel_update_list(env, lp, ncand, cand, &wn, wpool, seltol, abstol, row_prio, col_prio,
                                           row_mask, dep_flag);
            if (result != 0) break;
        }
        result = pass();
    }
    bool installed = false;
    if (threshold_changed) {
        if (lu_sim_display(env) != 0 && env != nullptr)
            chan_print(env, env->channel[kChanWarning], "Markowitz threshold set to %g\n", *markowitz_tol);
    }
    if (result == 0) {
        if (row_flags_out != nullptr) {
            std::memcpy(row_flags_out, flags, sizeof(std::int32_t) * static_cast<std::size_t>(m));
            copied += 2 * static_cast<std::uint64_t>(m);
        }
        if (row_mask == nullptr && lp->solution != nullptr && lp->solution->head != nullptr) {
            std::memcpy(lp->solution->head, cand, sizeof(std::int32_t) * static_cast<std::size_t>(m));
            if (sw != nullptr) ++sw->factor_count;
            installed = true;
        }
    } else if (result == 1001) {
        // A memory failure leaves the caller's lists as they came.
        restore();
    }
    // The simplex's per-row work estimates follow the new factor.
    if (threshold_changed || installed) spx_rowest_after_refactor(lp, threshold_changed ? 1 : 0, installed ? 1 : 0,
                                                                  clk_current(env));
    clk_charge_env(env, copied);
    f->unit_row.count = 0;
    f->unit_row_col = -1;
    f->spike.count = 0;
    mem_free_env(env, &block);
    return result;
}

#define ZLM_REFACTOR_KERNEL_INSTANTIATE(V, P)                                                                     \
    template int lu_markowitz_kernel<V, P>(zlmenv*, zlmlp*, std::int32_t*, std::int32_t*, std::int32_t, std::int32_t*, std::int32_t*, double, double, double, \
                                           std::int32_t*, const std::int32_t*, std::int32_t*, double*,           \
                                           const lu_kernel_ext*);                                                \
    template int lu_refactor_core_copy<V, P>(                                                                     \
        zlmenv*, zlmlp*, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*, double, double, double,      \
        std::int32_t, std::int32_t*, double*, std::int32_t*, const double*, const double*, double*, int, double*, \
        int, const std::int32_t*, std::int32_t*, int);
ZLM_LU_FOR_EACH_COPY(ZLM_REFACTOR_KERNEL_INSTANTIATE)

}  // namespace zelmo

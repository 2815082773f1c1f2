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
#include "lu/refactor_offer.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

std::atomic<std::int64_t> lu_refactor_restarts{0};

namespace {

constexpr int kMaxRejected = 10;
// The kernel runs at most this many times in a row for its restart requests.
constexpr int kKernelCalls = 6;

std::int32_t last_of(std::int32_t m) { return lu_refac_cand_limit(m); }

// The stability rule on the spread of the pivot magnitudes: the lower the
// threshold, the smaller the spread it accepts.
bool spread_fails(double spread, double u) {
    return (spread > 1e9 && u < 0.1) || (spread > 1e10 && u < 0.2) || (spread > 1e11 && u < 0.3) ||
           (spread > 1e12 && u < 0.5) || (spread > 1e13 && u < 0.9999899999);
}

bool spread_exempt(int status) {
    return status == kLuPosOverflow || status == 11 || status == 13 || status == 25 || status == kLuTeamStop;
}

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
    // Without a row mask the elimination completes the basis itself and
    // becomes the factor; further columns (pool, nucleus, short structural
    // columns) enter it in place when its search runs dry.
    std::int32_t chosen = 0;
    lu_refac_sources src;
    if (row_mask == nullptr) {
        // Completed in place over the selection list, so that the caller's
        // list changes only on success.
        a.complete_head = sel;
        a.complete_kept = &chosen;
        src.head = sel;
        src.room = room;
        src.seen = seen;
        if (pool != nullptr && npool != nullptr && *npool > 0) {
            src.npool = npool;
            src.pool = pool;
        }
        if (ext != nullptr) {
            src.nnucleus = ext->nucleus != nullptr ? ext->nnucleus : nullptr;
            src.nucleus = src.nnucleus != nullptr ? ext->nucleus : nullptr;
            src.priority = ext->priority;
            src.growth = ext->growth;
            src.kernel_mode = ext->kernel_mode;
        }
        if (ext != nullptr && ext->restart != nullptr && cand_room >= std::min(room, last_of(m))) {
            src.restart = ext->restart;
            *src.restart = 0;
        }
        if (src.npool != nullptr || src.nnucleus != nullptr || src.kernel_mode != 0) a.sources = &src;
    }
    // The spread of the pivots is judged here, not by the elimination, so
    // that an attempt stopped for a restart is never called unstable.
    double spread = 1.0;
    if (row_mask == nullptr) a.pivot_ratio = &spread;
    int status = lu_factor_fresh(env, lp, f, &a);
    if (row_mask == nullptr) {
        if (status == kLuRefacRestart) {
            // The factor is left invalid; the candidates and the columns
            // chosen for them are the list of the next call.
            const std::int32_t cnt = std::min(src.restart_count, cand_room);
            std::memcpy(cand, sel, sizeof(std::int32_t) * static_cast<std::size_t>(cnt));
            *ncand = cnt;
            clk_charge(clk, 2 * static_cast<std::uint64_t>(cnt));
            status = 0;
        } else if (ratio_out != nullptr) {
            *ratio_out = spread;
        } else if (!spread_exempt(status) && spread_fails(spread, markowitz_tol)) {
            status = kLuUnstable;
            lu_invalidate_record(env, f);
        }
        const bool restarting = src.restart != nullptr && *src.restart != 0;
        if (status == 0 && !restarting) {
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
    // Dependency mode: while rows stay uncovered, the pivoted columns are
    // kept, the rest give way to the next batch of pool columns, and the
    // selection runs again, so that the elimination stays the record's own.
    // Each batch consumes the pool, so the loop ends.
    std::int32_t pool_next = 0;
    auto uncovered = [&]() {
        for (std::int32_t r = 0; r < m; ++r)
            if (row_done[r] == 0) return true;
        return false;
    };
    auto pool_left = [&]() { return pool != nullptr && npool != nullptr && pool_next < *npool; };
    while ((status == 0 || status == 1256) && pool_left() && uncovered()) {
        std::int32_t kept = 0;
        for (std::int32_t k = 0; k < M; ++k)
            if (pos_done[k] != 0) sel[kept++] = sel[k];
        const std::int32_t before = kept;
        while (kept < room && pool_next < *npool) {
            const std::int32_t j = pool[pool_next++];
            if (j < 0 || j >= ncols || seen[j] != 0) continue;
            seen[j] = 1;
            sel[kept++] = j;
        }
        clk_charge(clk, 3 * static_cast<std::uint64_t>(kept));
        M = kept;
        if (kept == before) {
            // Nothing new: the list is now the pivoted columns alone.
            for (std::int32_t k = 0; k < kept; ++k) pos_done[k] = 1;
            break;
        }
        a.n = M;
        status = lu_factor_fresh(env, lp, f, &a);
    }
    if (pool_next > 0) {
        std::memmove(pool, pool + pool_next, sizeof(std::int32_t) * static_cast<std::size_t>(*npool - pool_next));
        *npool -= pool_next;
    }
    mem_free_env(env, &seen);
    if (status != 0 && status != 1256) {
        mem_free_env(env, &sel);
        mem_free_env(env, &scratch);
        return status;
    }
    std::int32_t pivots = 0;
    for (std::int32_t k = 0; k < M; ++k) pivots += pos_done[k] != 0 ? 1 : 0;
    if (npivots != nullptr) *npivots = pivots;
    if (row_flags != nullptr) std::memcpy(row_flags, row_done, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    // The outcome is the answer; the elimination stays in the record for
    // the caller to read, its positions being those of the candidate list
    // handed back (the list gave the pool its columns, so without a
    // caller's pool they all fit its array).
    *ncand = std::min(M, cand_room);
    std::memcpy(cand, sel, sizeof(std::int32_t) * static_cast<std::size_t>(*ncand));
    mem_free_env(env, &scratch);
    mem_free_env(env, &sel);
    return 0;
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
    // the saved nucleus, the kernel's row flags and the working list, which
    // has room for the 1.5 m candidates a restart may bring. The caller's
    // list is written only on success.
    const std::int32_t wroom = std::max({n0, last_of(m), m, 1});
    const std::int64_t poolroom = static_cast<std::int64_t>(npool) + n0;
    const std::int64_t total = poolroom + (pool != nullptr ? poolroom : 0) + n0 + nn0 + m + wroom;
    auto* block = mem_env_alloc_array<std::int32_t>(env, std::max<std::int64_t>(total, 1));
    if (block == nullptr) return 1001;
    std::int32_t* wpool = block;
    std::int32_t* save_pool = pool != nullptr ? block + poolroom : nullptr;
    std::int32_t* save_cand = block + poolroom + (pool != nullptr ? poolroom : 0);
    std::int32_t* save_nuc = save_cand + n0;
    std::int32_t* flags = save_nuc + nn0;
    std::int32_t* wlist = flags + m;
    std::memcpy(save_cand, cand, sizeof(std::int32_t) * static_cast<std::size_t>(n0));
    if (nn0 > 0) std::memcpy(save_nuc, nucleus, sizeof(std::int32_t) * static_cast<std::size_t>(nn0));
    if (pool != nullptr && npool > 0) std::memcpy(save_pool, pool, sizeof(std::int32_t) * static_cast<std::size_t>(npool));
    std::uint64_t copied = 2 * (static_cast<std::uint64_t>(n0) + nn0 + (pool != nullptr ? npool : 0));
    // The list upkeep works on a private pool so the caller's array never
    // has to hold more than it gave.
    std::int32_t wn = pool != nullptr ? npool : 0;
    std::int32_t nl = n0;
    if (pool != nullptr && npool > 0) std::memcpy(wpool, pool, sizeof(std::int32_t) * static_cast<std::size_t>(npool));
    std::memcpy(wlist, cand, sizeof(std::int32_t) * static_cast<std::size_t>(n0));
    auto restore = [&]() {
        nl = n0;
        std::memcpy(wlist, save_cand, sizeof(std::int32_t) * static_cast<std::size_t>(n0));
        if (nnucleus != nullptr) {
            *nnucleus = nn0;
            if (nn0 > 0) std::memcpy(nucleus, save_nuc, sizeof(std::int32_t) * static_cast<std::size_t>(nn0));
        }
        wn = pool != nullptr ? npool : 0;
        if (pool != nullptr && npool > 0) std::memcpy(wpool, save_pool, sizeof(std::int32_t) * static_cast<std::size_t>(npool));
        copied += 2 * (static_cast<std::uint64_t>(n0) + nn0 + (pool != nullptr ? npool : 0));
    };
    int result = lu_trisel_update_list(env, lp, &nl, wlist, &wn, wpool, seltol, abstol, row_prio, col_prio,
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
    // The kernel passes: while a call stops at its restart request, the
    // next one runs on the enlarged list; the sixth runs without the
    // request, so that its result stands. With a row mask there is no
    // request and one call.
    auto pass = [&]() {
        spx_rowmat_invalidate(lp);
        std::int32_t request = 0;
        int st = 0;
        for (int call = 0; call < kKernelCalls; ++call) {
            request = 0;
            ext.restart = row_mask == nullptr && call + 1 < kKernelCalls ? &request : nullptr;
            st = lu_markowitz_kernel<V, P>(env, lp, &nl, wlist, wroom, &wn, wpool, *markowitz_tol, abstol,
                                           growth_limit, npivots, row_mask, flags,
                                           row_mask != nullptr ? nullptr : ratio_out, &ext);
            if (st != 0 || request == 0) break;
            ++lu_refactor_restarts;
        }
        return st;
    };
    result = pass();
    for (;;) {
        if (result == 0 || result == 11 || result == 13 || result == 25 || result == 1256 ||
            result == kLuPosOverflow || result == kLuTeamStop)
            break;
        if (result == 1001) {
            if (!lu_compress_files_once(env, d, f, rmul0, cmul0, &compacted)) break;
            // The failed pass may have taken pool columns and enlarged the
            // list; the pass on compressed files starts from the caller's.
            restore();
            result = lu_trisel_update_list(env, lp, &nl, wlist, &wn, wpool, seltol, abstol, row_prio, col_prio,
                                           row_mask, dep_flag);
            if (result != 0) break;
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
            result = lu_trisel_update_list(env, lp, &nl, wlist, &wn, wpool, seltol, abstol, row_prio, col_prio,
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
        // The chosen basis in position order, or with a row mask the
        // selection list whose positions the elimination uses.
        const std::int32_t out = row_mask == nullptr ? m : std::min(nl, std::max(n0, m));
        std::memcpy(cand, wlist, sizeof(std::int32_t) * static_cast<std::size_t>(out));
        *ncand = out;
        copied += 2 * static_cast<std::uint64_t>(out);
        if (row_flags_out != nullptr) {
            std::memcpy(row_flags_out, flags, sizeof(std::int32_t) * static_cast<std::size_t>(m));
            copied += 2 * static_cast<std::uint64_t>(m);
        }
        if (row_mask == nullptr && lp->solution != nullptr && lp->solution->head != nullptr) {
            std::memcpy(lp->solution->head, cand, sizeof(std::int32_t) * static_cast<std::size_t>(m));
            if (sw != nullptr) ++sw->factor_count;
            installed = true;
        }
    } else {
        // A failure leaves the caller's lists as they came.
        restore();
    }
    // The simplex's per-row work estimates follow the new factor.
    if (threshold_changed || installed) spx_rowest_after_refactor(lp, threshold_changed ? 1 : 0, installed ? 1 : 0,
                                                                  clk_current(env));
    clk_charge_env(env, copied);
    lu_drop_kept_solves(f);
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

// Entry points of the refactorization route: the copy choice with the
// conversion to 64-bit positions, the factorization of a column subset in
// either route, and the dependent equality-row search built on them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_refactor.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Runs LU work on columns of a problem in one of four copies, double or long double values with
// 32-bit or 64-bit positions. The refactorization and the row search ask lu_get_variant which copy
// to run; the column-subset entry points fix it by their suffix. Calls then pass through a wrapper
// that answers an overflow of 32-bit positions with one rerun in 64-bit positions, and under it a
// worker repeats the factorization after recoverable codes. The workers share the record in
// lp->factor, which the dependent-row search swaps out and must put back. Candidate lists are
// rearranged in place, so wrappers save them before the first run.
constexpr int kParamEpRhs = 1016;
// Bounds the repeats after the first call, so a code that keeps coming back costs at most 11
// calls: one plus 10 further ones.
constexpr int kMaxFurtherCalls = 10;

// Codes that a repeat in the same copy must not answer. The position overflow belongs here because
// the wrappers above the workers handle it by changing the copy; retrying it here would only hide
// it from them.
bool stops(int st) { return st == 11 || st == 13 || st == 25 || st == kLuPosOverflow || st == kLuTeamStop; }

}  // namespace

// ------------------------------------------------------------ refactorization

#define ZLM_REFACTOR_CORE_DEF(sfx, V, P)                                                                          \
    int lu_refactor_core##sfx(zlmenv* env, zlmlp* lp, std::int32_t* ncand, std::int32_t* cand,                    \
                              std::int32_t* nnucleus, std::int32_t* nucleus, double priority, double abstol,       \
                              double seltol, std::int32_t npool, std::int32_t* pool, double* growth,              \
                              std::int32_t* npivots, const double* row_prio, const double* col_prio,              \
                              double* markowitz_tol, int repair, double* ratio_out, int kernel_mode,               \
                              const std::int32_t* row_mask, std::int32_t* row_flags_out, int dep_flag) {           \
        return lu_refactor_core_copy<V, P>(env, lp, ncand, cand, nnucleus, nucleus, priority, abstol, seltol,     \
                                           npool, pool, growth, npivots, row_prio, col_prio, markowitz_tol,       \
                                           repair, ratio_out, kernel_mode, row_mask, row_flags_out, dep_flag);    \
    }
// The empty suffix is the double copy with 64-bit positions. These wrappers only bind the template
// to plain names, so lu_refactor can pick one at run time.
ZLM_REFACTOR_CORE_DEF(, double, std::int64_t)
ZLM_REFACTOR_CORE_DEF(_d32, double, std::int32_t)
ZLM_REFACTOR_CORE_DEF(_x64, long double, std::int64_t)
ZLM_REFACTOR_CORE_DEF(_x32, long double, std::int32_t)
#undef ZLM_REFACTOR_CORE_DEF

int lu_refactor(zlmenv* env, zlmlp* lp, std::int32_t* ncand, std::int32_t* cand, std::int32_t* nnucleus,
                std::int32_t* nucleus, double priority, double abstol, double seltol, std::int32_t npool,
                std::int32_t* pool, double* growth, std::int32_t* npivots, const double* row_prio,
                const double* col_prio, double* markowitz_tol, int repair, double* ratio_out, int kernel_mode) {
    // A null cand is accepted only with a count that is not positive. The nucleus and pool lists
    // are optional and are sized below only when their pointers are given.
    if (lp == nullptr || lp->data == nullptr || ncand == nullptr || (cand == nullptr && *ncand > 0)) return 1003;
    // The caller's three lists as they came, for a rerun in 64-bit positions.
    const std::int32_t n0 = std::max(*ncand, 0);
    // Negative counts are taken as empty lists, so the sizes and offsets of the saved block cannot
    // go below zero.
    const std::int32_t nn0 = nnucleus != nullptr ? std::max(*nnucleus, 0) : 0;
    const std::int32_t np0 = pool != nullptr ? std::max(npool, 0) : 0;
    std::int32_t* saved = nullptr;
    for (;;) {
        std::int32_t ext = 0, pos32 = 0;
        // The variant is asked for again on every pass, because the switch at the end of the loop
        // changes which copy the next pass has to run.
        lu_get_variant(env, lp, &ext, &pos32);
        if (pos32 && saved == nullptr) {
            // One block holds the lists back to back: with 100 candidates, 20 nucleus entries and
            // 5 pool entries the nucleus starts at 100, the pool at 120 and the block has 125
            // entries. The sum is widened before adding so that three large 32-bit counts cannot
            // overflow, and at least one entry is requested when all lists are empty. This must
            // happen before the first run, which may already reorder the lists.
            saved = mem_env_alloc_array<std::int32_t>(env, std::max<std::int64_t>(1, std::int64_t{n0} + nn0 + np0));
            if (saved == nullptr) return 1001;
            std::memcpy(saved, cand, sizeof(std::int32_t) * static_cast<std::size_t>(n0));
            if (nn0 > 0) std::memcpy(saved + n0, nucleus, sizeof(std::int32_t) * static_cast<std::size_t>(nn0));
            if (np0 > 0) std::memcpy(saved + n0 + nn0, pool, sizeof(std::int32_t) * static_cast<std::size_t>(np0));
        }
        int st;
        // The row mask, row flags and dep_flag stay off on this route; only the column-subset
        // worker uses them.
        if (ext)
            st = pos32 ? lu_refactor_core_x32(env, lp, ncand, cand, nnucleus, nucleus, priority, abstol, seltol,
                                              npool, pool, growth, npivots, row_prio, col_prio, markowitz_tol,
                                              repair, ratio_out, kernel_mode, nullptr, nullptr, 0)
                       : lu_refactor_core_x64(env, lp, ncand, cand, nnucleus, nucleus, priority, abstol, seltol,
                                              npool, pool, growth, npivots, row_prio, col_prio, markowitz_tol,
                                              repair, ratio_out, kernel_mode, nullptr, nullptr, 0);
        else
            st = pos32 ? lu_refactor_core_d32(env, lp, ncand, cand, nnucleus, nucleus, priority, abstol, seltol,
                                              npool, pool, growth, npivots, row_prio, col_prio, markowitz_tol,
                                              repair, ratio_out, kernel_mode, nullptr, nullptr, 0)
                       : lu_refactor_core(env, lp, ncand, cand, nnucleus, nucleus, priority, abstol, seltol, npool,
                                          pool, growth, npivots, row_prio, col_prio, markowitz_tol, repair,
                                          ratio_out, kernel_mode, nullptr, nullptr, 0);
        // Every outcome except an overflow in 32-bit positions ends the loop. An overflow that
        // comes from a 64-bit copy has no wider copy to go to, so the caller sees it as 1001, the
        // same code as a failed allocation.
        if (st != kLuPosOverflow || !pos32) {
            mem_free_env(env, &saved);
            return st == kLuPosOverflow ? 1001 : st;
        }
        *ncand = n0;
        // Contents and counts go back together, since the core takes the counts by pointer and may
        // have changed them along with the order.
        std::memcpy(cand, saved, sizeof(std::int32_t) * static_cast<std::size_t>(n0));
        if (nnucleus != nullptr) {
            *nnucleus = nn0;
            if (nn0 > 0) std::memcpy(nucleus, saved + n0, sizeof(std::int32_t) * static_cast<std::size_t>(nn0));
        }
        if (np0 > 0) std::memcpy(pool, saved + n0 + nn0, sizeof(std::int32_t) * static_cast<std::size_t>(np0));
        // Two units per restored entry: the 125 entries of the example above cost 250.
        clk_charge_env(env, 2 * (static_cast<std::uint64_t>(n0) + nn0 + np0));
        // When the switch fails its code goes to the caller, whose lists already hold their
        // original contents again.
        const int cv = lu_switch_to_64bit(env, lp);
        if (cv != 0) {
            mem_free_env(env, &saved);
            return cv;
        }
    }
}

// ------------------------------------------------------------ column subsets

template <class V, class P>
int lu_factor_columns_copy(zlmenv* env, zlmlp* lp, std::int32_t ncand, const std::int32_t* cand,
                           std::int32_t* cand_out, std::int32_t* row_out, double markowitz_tol, double abstol,
                           const std::int32_t* row_mask) {
    // Factors the listed columns with the fresh kernel in partial mode, without touching the order
    // of cand. Both output arrays are written only when the run ends with 0 or 1256; on other
    // codes they keep what the caller had in them.
    lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    if (ncand < 0 || (ncand > 0 && cand == nullptr)) return 1003;
    // Indices are checked against ncols_cur, so logical columns behind the structural ones are
    // allowed too. The check comes before the record is created or reused, so a bad list leaves
    // lp->factor as it was.
    for (std::int32_t k = 0; k < ncand; ++k)
        if (cand[k] < 0 || cand[k] >= d->ncols_cur) return 1003;
    // The present record is reused only if it has its arrays, matches the row count and is of this
    // very copy. The static_cast below relies on the last test: a record with other value or
    // position types would be read with the wrong layout.
    if (lp->factor == nullptr || lp->factor->array_block == nullptr || lp->factor->rows != m ||
        !lu_is_copy<V, P>(*lp->factor)) {
        const int st = lu_create<V, P>(env, lp);
        if (st != 0) return st;
    }
    auto* f = static_cast<LuFactor<V, P>*>(lp->factor);
    // The file multipliers are handed to the kernel by address and can change during the runs, so
    // the starting values are kept for the compression step.
    const double rmul0 = d->rfilemul, cmul0 = d->cfilemul;
    bool compacted = false;
    int retries = 0;
    std::int32_t* row_done = nullptr;
    std::int32_t* pos_done = nullptr;
    std::int32_t* scratch = nullptr;
    lu_fresh_args a{};
    a.head = cand;
    a.n = ncand;
    a.threshold = markowitz_tol;
    a.singtol = abstol;
    a.growth_limit = 1e60;
    a.row_mask = row_mask;
    a.partial = 1;
    a.refac = 1;
    a.cfilemul = &d->cfilemul;
    a.rfilemul = &d->rfilemul;
    // The kernel hands back these three pointers. Only scratch is freed at the end, so the two
    // flag arrays have to be read before that.
    a.row_pivoted = &row_done;
    a.pos_accepted = &pos_done;
    a.scratch = &scratch;
    int result = lu_factor_fresh(env, lp, f, &a);
    bool done = result == 0;
    // Each pass first sorts out the last result, then runs again with the same arguments. Leaving
    // by break with done still false means failure, and result then carries the code to the
    // caller.
    while (!done) {
        if (stops(result)) break;
        // A singular subset is a usable answer here: some columns or rows stayed without pivot,
        // and the flags tell which.
        if (result == 1256) {
            done = true;
            break;
        }
        // Out of memory gets another try only after the files could be compressed, and lack of
        // memory for the dense part only after its own adjustment. Neither counts as a retry.
        // Other codes do: the tenth is still followed by a run, the eleventh ends the loop.
        if (result == 1001) {
            if (!lu_compress_files_once(env, d, f, rmul0, cmul0, &compacted)) break;
        } else if (result == kLuDenseNoMemory) {
            lu_dense_after_no_memory(env, f);
        } else if (++retries > kMaxFurtherCalls) {
            break;
        }
        result = lu_factor_fresh(env, lp, f, &a);
        done = result == 0;
    }
    std::uint64_t units = static_cast<std::uint64_t>(retries);
    if (done) {
        // cand_out is indexed by place in the candidate list, not by column number, while row_out
        // is indexed by row.
        if (cand_out != nullptr) {
            std::memcpy(cand_out, pos_done, sizeof(std::int32_t) * static_cast<std::size_t>(ncand));
            units += 2 * static_cast<std::uint64_t>(ncand);
        }
        if (row_out != nullptr) {
            std::memcpy(row_out, row_done, sizeof(std::int32_t) * static_cast<std::size_t>(m));
            units += 2 * static_cast<std::uint64_t>(m);
        }
        result = result == 1256 ? kLuSingularRepaired : 0;
    }
    // Work is charged on failure as well. With 2 retries, 50 candidates and 30 rows, and both
    // outputs wanted, the charge is 2 + 100 + 60 = 162 units.
    clk_charge_env(env, units);
    mem_free_env(env, &scratch);
    return result;
}

// Does the same job through the refactorization core, which accepts row and column priorities and
// rearranges cand. Row flags are collected in a private array and copied to row_out only after 0
// or 1256, so a failed run leaves row_out alone. The caller must read cand afterwards in its new
// order, since positions in the factor refer to that.
template <class V, class P>
int lu_refactor_columns_copy(zlmenv* env, zlmlp* lp, std::int32_t ncand, std::int32_t* cand, const double* row_prio,
                             const double* col_prio, double markowitz_tol, double abstol, std::int32_t* row_out,
                             const std::int32_t* row_mask) {
    const std::int32_t m = lp->data->nrows;
    if (ncand < 0 || (ncand > 0 && cand == nullptr)) return 1003;
    auto* flags = mem_env_alloc_array<std::int32_t>(env, std::max(m, 1));
    if (flags == nullptr) return 1001;
    std::int32_t nuc = 0, pivots = 0;
    int calls = 0;
    int result;
    for (;;) {
        // The core takes the count and the tolerance by pointer, so both are set afresh for each
        // call. The order of cand is not reset: a repeat starts from the order the previous call
        // left.
        std::int32_t n = ncand;
        double u = markowitz_tol;
        result = lu_refactor_core_copy<V, P>(env, lp, &n, cand, &nuc, nullptr, 0.0, abstol, 0.0, 0, nullptr,
                                             nullptr, &pivots, row_prio, col_prio, &u, 0, nullptr, 0, row_mask,
                                             flags, 1);
        // Unlike the fresh route there is no compression step here, so 1001 ends the loop at once.
        if (result == 0 || result == 1256 || result == 1001 || stops(result) || calls >= kMaxFurtherCalls) break;
        ++calls;
    }
    std::uint64_t units = static_cast<std::uint64_t>(calls);
    if (result == 0 || result == 1256) {
        if (row_out != nullptr) {
            std::memcpy(row_out, flags, sizeof(std::int32_t) * static_cast<std::size_t>(m));
            units += 2 * static_cast<std::uint64_t>(m);
        }
        result = result == 1256 ? kLuSingularRepaired : 0;
    }
    clk_charge_env(env, units);
    mem_free_env(env, &flags);
    return result;
}

namespace {

// A copy with 32-bit positions that overflows them gives the problem a
// record with 64-bit positions of the same precision and runs again there;
// the caller's candidate list is put back first, since the refactorization
// route rearranges it. A 64-bit copy answers an overflow with 1001.
template <class V, class P, class Run>
int with_wide_rerun(zlmenv* env, zlmlp* lp, std::int32_t ncand, std::int32_t* cand, Run&& run) {
    // With 64-bit positions there is no rerun, so no copy of the list is made and nothing extra is
    // charged.
    if constexpr (sizeof(P) == 8) {
        const int st = run.template operator()<V, P>();
        return st == kLuPosOverflow ? 1001 : st;
    } else {
        std::int32_t* saved = nullptr;
        if (cand != nullptr && ncand > 0) {
            // The copy has to be taken before the run, as it is too late once an overflow is
            // reported. Callers whose list is not modified pass a count of 0 and a null list and
            // skip this cost.
            saved = mem_env_alloc_array<std::int32_t>(env, ncand);
            if (saved == nullptr) return 1001;
            std::memcpy(saved, cand, sizeof(std::int32_t) * static_cast<std::size_t>(ncand));
        }
        int st = run.template operator()<V, P>();
        if (st == kLuPosOverflow) {
            if (saved != nullptr) {
                std::memcpy(cand, saved, sizeof(std::int32_t) * static_cast<std::size_t>(ncand));
                clk_charge_env(env, 2 * static_cast<std::uint64_t>(ncand));
            }
            // The switch comes before the second run because that run expects a record with 64-bit
            // positions. If the switch fails, its code is returned and the second run does not
            // take place.
            st = lu_switch_to_64bit(env, lp);
            if (st == 0) st = run.template operator()<V, std::int64_t>();
            if (st == kLuPosOverflow) st = 1001;
        }
        mem_free_env(env, &saved);
        return st;
    }
}

}  // namespace

// The templated lambda lets with_wide_rerun call the same captured arguments with either position
// type. lu_factor_columns passes no list to save, because its cand is const; lu_refactor_columns
// passes its own, because the core reorders it.
#define ZLM_COLUMNS_DEF(sfx, V, P)                                                                                \
    int lu_factor_columns##sfx(zlmenv* env, zlmlp* lp, std::int32_t ncand, const std::int32_t* cand,             \
                               std::int32_t* cand_out, std::int32_t* row_out, double markowitz_tol, double abstol, \
                               const std::int32_t* row_mask) {                                                    \
        return with_wide_rerun<V, P>(env, lp, 0, nullptr, [&]<class V2, class P2>() {                             \
            return lu_factor_columns_copy<V2, P2>(env, lp, ncand, cand, cand_out, row_out, markowitz_tol, abstol, \
                                                  row_mask);                                                      \
        });                                                                                                       \
    }                                                                                                             \
    int lu_refactor_columns##sfx(zlmenv* env, zlmlp* lp, std::int32_t ncand, std::int32_t* cand,                 \
                                 const double* row_prio, const double* col_prio, double markowitz_tol,             \
                                 double abstol, std::int32_t* row_out, const std::int32_t* row_mask) {             \
        return with_wide_rerun<V, P>(env, lp, ncand, cand, [&]<class V2, class P2>() {                            \
            return lu_refactor_columns_copy<V2, P2>(env, lp, ncand, cand, row_prio, col_prio, markowitz_tol,      \
                                                    abstol, row_out, row_mask);                                   \
        });                                                                                                       \
    }
ZLM_COLUMNS_DEF(, double, std::int64_t)
ZLM_COLUMNS_DEF(_d32, double, std::int32_t)
ZLM_COLUMNS_DEF(_x64, long double, std::int64_t)
ZLM_COLUMNS_DEF(_x32, long double, std::int32_t)
#undef ZLM_COLUMNS_DEF

// ------------------------------------------------------------ dependent rows

template <class V, class P>
int lu_find_dependent_rows_copy(zlmenv* env, zlmlp* lp, std::int32_t* ndep, std::int32_t* dep_flags,
                                double* residual, double abstol, bool weighted) {
    if (lp == nullptr || !lp_is_valid(lp) || ndep == nullptr || dep_flags == nullptr || residual == nullptr)
        return 1009;
    lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols;
    // The search builds its own factor; the problem's record waits aside.
    lu_factor* own = lp->factor;
    // With the pointer null, lu_create builds a separate record for the search. From here on there
    // must be no early return: failures only set result and fall through to the end, where the
    // caller's record is put back.
    lp->factor = nullptr;
    std::int32_t* cand = nullptr;
    std::int32_t* outcome = nullptr;
    double* range = nullptr;
    double* row_prio = nullptr;
    double* col_prio = nullptr;
    int result = 0;
    std::int32_t neq = 0, dep = 0;
    std::uint64_t units = static_cast<std::uint64_t>(m) + n + 2 * static_cast<std::uint64_t>(m);
    cand = mem_env_alloc_array<std::int32_t>(env, std::max(n, 1));
    // The second allocation is tried only if the first succeeded, so testing outcome alone covers
    // both.
    outcome = cand != nullptr ? mem_env_alloc_array<std::int32_t>(env, std::max(m, 1)) : nullptr;
    if (outcome == nullptr) result = 1001;
    if (result == 0) {
        // dep_flags serves twice: first as the mask of equality rows for the factorization, later
        // as the answer. It is rebuilt from the row senses on each call, so a rerun needs no
        // restored input.
        for (std::int32_t i = 0; i < m; ++i) {
            dep_flags[i] = d->sense[i] == 'E' ? 1 : 0;
            neq += dep_flags[i];
        }
        // Without equality rows all flags are 0, no factorization is run and residual is not
        // written.
        if (neq == 0) *ndep = 0;
    }
    std::int32_t ncand = 0;
    if (result == 0 && neq > 0) {
        result = lu_create<V, P>(env, lp);
        if (result == 0 && !weighted) {
            // The plain search offers every structural column in index order, so position and
            // column number agree; the weighted one offers fewer and may get them back reordered.
            for (std::int32_t j = 0; j < n; ++j) cand[ncand++] = j;
            result = lu_factor_columns_copy<V, P>(env, lp, ncand, cand, nullptr, outcome, 0.01, abstol, dep_flags);
        } else if (result == 0) {
            // Columns that reach an equality row, with priorities that favour
            // short columns and rows few candidates meet.
            const std::int64_t ncols_all = static_cast<std::int64_t>(d->ncols_slk) + m;
            row_prio = mem_env_alloc_array<double>(env, std::max(m, 1));
            col_prio = row_prio != nullptr ? mem_env_alloc_array<double>(env, std::max<std::int64_t>(ncols_all, 1))
                                           : nullptr;
            if (col_prio == nullptr) result = 1001;
            if (result == 0) {
                // outcome is borrowed as a counter of how many candidates meet each row, then
                // overwritten with the row flags of the factorization.
                for (std::int32_t i = 0; i < m; ++i) outcome[i] = 0;
                for (std::int64_t j = 0; j < ncols_all; ++j) col_prio[j] = 1.0;
                for (std::int32_t j = 0; j < n; ++j) {
                    bool reaches = false;
                    for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
                        reaches = reaches || dep_flags[d->matind[e]] != 0;
                    // A column with 4 entries gets 0.25 and one with a single entry 1.0; the lower
                    // bound of 1 keeps an empty column from dividing by zero.
                    col_prio[j] = 1.0 / std::max(d->matcnt[j], 1);
                    if (!reaches) continue;
                    cand[ncand++] = j;
                    for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) ++outcome[d->matind[e]];
                }
                // An equality row met by 5 candidates gets 0.2. Rows outside the mask keep 1.0,
                // whatever their count.
                for (std::int32_t i = 0; i < m; ++i)
                    row_prio[i] = dep_flags[i] != 0 ? 1.0 / std::max(outcome[i], 1) : 1.0;
                result = lu_refactor_columns_copy<V, P>(env, lp, ncand, cand, row_prio, col_prio, 0.01, abstol,
                                                        outcome, dep_flags);
            }
        }
        // A singular end is the expected result when dependent rows exist, so it is turned into
        // success.
        if (result == 0 || result == kLuSingularRepaired) {
            result = 0;
            for (std::int32_t i = 0; i < m; ++i) {
                // An equality row left without pivot is a combination of the pivoted ones. If row
                // 3 is the sum of rows 1 and 2, two rows get pivots and dep is 1. Rows outside the
                // mask must come back nonzero, or they would be counted as dependent and the step
                // count neq - dep below would be wrong.
                dep_flags[i] = outcome[i] == 0 ? 1 : 0;
                dep += dep_flags[i];
            }
            *ndep = dep;
        }
    }
    if (result == 0 && dep > 0) {
        auto* f = static_cast<LuFactor<V, P>*>(lp->factor);
        // The threshold is a hundred times the parameter; without an environment the fallback 1e-6
        // gives 1e-4.
        const double t = 100.0 * (env != nullptr ? param_dbl(env, kParamEpRhs) : 1e-6);
        range = mem_env_alloc_array<double>(env, std::max(d->ncols_rng, 1));
        if (range == nullptr) result = 1001;
        if (result == 0) {
            // Holds the width of each column's bounds, indexed by column number. A fixed column
            // has width 0 and can therefore absorb nothing in the test below.
            for (std::int32_t j = 0; j < d->ncols_rng; ++j) range[j] = d->ub[j] - d->lb[j];
            for (std::int32_t i = 0; i < m; ++i) residual[i] = d->rhs[i];
            // The right-hand side goes through the eliminations of the
            // factorization; the per-step L lengths are those the partial
            // factorization leaves in row_lpos.
            const std::int32_t steps = neq - dep;
            std::int64_t lentries = 0;
            // Steps must run in pivot order, because the residual of a later pivot row is final
            // only after the earlier steps have updated it. The L values are added as stored: a
            // pivot-row value of 4 and an entry of -0.5 change the target row by -2.
            for (std::int32_t k = 0; k < steps; ++k) {
                const double v = residual[f->lpos_row[k]];
                const P e0 = f->l_start[k];
                const P e1 = static_cast<P>(e0 + f->row_lpos[k]);
                // Counted before the zero test, so the charge follows from the structure of L and
                // not from the right-hand side.
                lentries += f->row_lpos[k];
                if (v == 0.0) continue;
                for (P e = e0; e < e1; ++e) residual[f->l_ind[e]] += static_cast<double>(f->l_val[e]) * v;
            }
            units += 2 * static_cast<std::uint64_t>(m) + 3 * static_cast<std::uint64_t>(d->ncols_rng) +
                     6 * static_cast<std::uint64_t>(steps) + static_cast<std::uint64_t>(lentries) + 1;
            // A dependent row whose residual a remaining entry could absorb
            // within its column's range is neither removable nor infeasible.
            for (std::int32_t j = 0; j < m; ++j) {
                // Small residuals leave the flag set, as does a NaN, which fails the comparison
                // too.
                if (dep_flags[j] == 0 || !(std::fabs(residual[j]) > t)) continue;
                const std::int32_t c = f->urow_count[j];
                const P s0 = f->urow_start[j];
                for (std::int32_t e = 0; e < c; ++e) {
                    const double a = std::fabs(static_cast<double>(f->urow_val[s0 + e]));
                    // U rows store positions in the candidate list, so cand, in its present order,
                    // translates them to column numbers before range is read.
                    const std::int32_t col = cand[f->urow_ind[s0 + e]];
                    // The residual is split into c + 1 equal shares, and one entry able to cover a
                    // share clears the flag. With residual 3 and two entries the share is 1; a
                    // coefficient of 0.5 on a column of width 10 covers 5, so the row is no longer
                    // marked. Tiny coefficients are ignored even on very wide columns.
                    if (a > 1e-10 && std::fabs(residual[j]) / (c + 1) < a * range[col]) {
                        dep_flags[j] = 0;
                        break;
                    }
                }
                units += 2 + static_cast<std::uint64_t>(c);
            }
        }
    }
    clk_charge_env(env, units);
    mem_free_env(env, &range);
    mem_free_env(env, &col_prio);
    mem_free_env(env, &row_prio);
    mem_free_env(env, &outcome);
    mem_free_env(env, &cand);
    // The search's record is freed while lp->factor still points to it; restoring the pointer
    // first would free the caller's record instead.
    if (lp->factor != nullptr) lu_free_owned(env, lp);
    lp->factor = own;
    return result;
}

namespace {
// The search's record is its own: an overflow of 32-bit positions is
// answered by running the search again with 64-bit positions.
template <class V, class P>
int dependent_rows_wide(zlmenv* env, zlmlp* lp, std::int32_t* ndep, std::int32_t* dep_flags, double* residual,
                        double abstol, bool weighted) {
    // No list is saved and the problem's record is not switched: each search makes its own
    // candidates and has already put the caller's record back when it returns.
    int st = lu_find_dependent_rows_copy<V, P>(env, lp, ndep, dep_flags, residual, abstol, weighted);
    if constexpr (sizeof(P) == 4) {
        if (st == kLuPosOverflow)
            st = lu_find_dependent_rows_copy<V, std::int64_t>(env, lp, ndep, dep_flags, residual, abstol, weighted);
    }
    return st == kLuPosOverflow ? 1001 : st;
}
}  // namespace

// The double copy with 64-bit positions is named _d64 here, since the plain names belong to the
// dispatching functions below.
#define ZLM_DEPROWS_DEF(sfx, V, P)                                                                                \
    int lu_find_dependent_rows##sfx(zlmenv* env, zlmlp* lp, std::int32_t* ndep, std::int32_t* dep_flags,         \
                                    double* residual, double abstol) {                                            \
        return dependent_rows_wide<V, P>(env, lp, ndep, dep_flags, residual, abstol, false);                      \
    }                                                                                                             \
    int lu_find_dependent_rows_weighted##sfx(zlmenv* env, zlmlp* lp, std::int32_t* ndep, std::int32_t* dep_flags, \
                                             double* residual, double abstol) {                                   \
        return dependent_rows_wide<V, P>(env, lp, ndep, dep_flags, residual, abstol, true);                       \
    }
ZLM_DEPROWS_DEF(_d64, double, std::int64_t)
ZLM_DEPROWS_DEF(_d32, double, std::int32_t)
ZLM_DEPROWS_DEF(_x64, long double, std::int64_t)
ZLM_DEPROWS_DEF(_x32, long double, std::int32_t)
#undef ZLM_DEPROWS_DEF

namespace {
// Both searches share one signature, so a single function type serves all four copies. The problem
// is checked before lu_get_variant is asked about it; the output pointers are checked later, in
// the search itself.
template <class Fn>
int dispatch_dep(zlmenv* env, zlmlp* lp, Fn d64, Fn d32, Fn x64, Fn x32, std::int32_t* ndep, std::int32_t* flags,
                 double* residual, double abstol) {
    if (lp == nullptr || !lp_is_valid(lp)) return 1009;
    std::int32_t ext = 0, pos32 = 0;
    lu_get_variant(env, lp, &ext, &pos32);
    Fn fn = ext ? (pos32 ? x32 : x64) : (pos32 ? d32 : d64);
    return fn(env, lp, ndep, flags, residual, abstol);
}
}  // namespace

int lu_find_dependent_rows(zlmenv* env, zlmlp* lp, std::int32_t* ndep, std::int32_t* dep_flags, double* residual,
                           double abstol) {
    return dispatch_dep(env, lp, &lu_find_dependent_rows_d64, &lu_find_dependent_rows_d32,
                        &lu_find_dependent_rows_x64, &lu_find_dependent_rows_x32, ndep, dep_flags, residual, abstol);
}
int lu_find_dependent_rows_weighted(zlmenv* env, zlmlp* lp, std::int32_t* ndep, std::int32_t* dep_flags,
                                    double* residual, double abstol) {
    return dispatch_dep(env, lp, &lu_find_dependent_rows_weighted_d64, &lu_find_dependent_rows_weighted_d32,
                        &lu_find_dependent_rows_weighted_x64, &lu_find_dependent_rows_weighted_x32, ndep, dep_flags,
                        residual, abstol);
}

// The template bodies live in this source file, so other sources can link only to copies
// instantiated here. A new combination of value and position types has to be added to the list
// macro.
#define ZLM_COLUMNS_INSTANTIATE(V, P)                                                                              \
    template int lu_factor_columns_copy<V, P>(zlmenv*, zlmlp*, std::int32_t, const std::int32_t*, std::int32_t*,  \
                                              std::int32_t*, double, double, const std::int32_t*);               \
    template int lu_refactor_columns_copy<V, P>(zlmenv*, zlmlp*, std::int32_t, std::int32_t*, const double*,      \
                                                const double*, double, double, std::int32_t*, const std::int32_t*); \
    template int lu_find_dependent_rows_copy<V, P>(zlmenv*, zlmlp*, std::int32_t*, std::int32_t*, double*, double, \
                                                   bool);
ZLM_LU_FOR_EACH_COPY(ZLM_COLUMNS_INSTANTIATE)

}  // namespace zelmo

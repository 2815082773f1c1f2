// The packings of the short knapsack rows, enumerated once at the root and
// kept in the solve state, and the separator that solves the covering LP
// "clp" over each group's packings at the relaxation point: an LP value
// above its threshold gives an inequality every packing keeps and the
// point violates.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/generators/cut_tighten.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/covers/cover_internal.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Turns each short knapsack row into a group of literals plus bit masks of its maximal packings,
// then tests relaxation points against those packings by linear programming. The builder must run
// first: it fills one set and hands it to the kPartCoverData slot of the solve state, where the
// separator reads it without changing it. Groups lie back to back in shared arrays, group g
// spanning entries begin[g] to begin[g + 1] - 1. Bit i of a mask stands for literal i of its
// group, so literal order and item order must stay equal.
std::size_t align16(std::size_t n) { return (n + 15) & ~static_cast<std::size_t>(15); }

// The record and its four arrays in one allocation, so that the solve
// state's slot frees it like any plain part.
cover_enum_set* make_set(zlmenv* env, std::int32_t groups, std::int64_t literals, std::int64_t packings) {
    // Each piece is rounded up to 16 bytes so that the next one starts aligned. With 2 groups an
    // offset array needs 3 * 8 = 24 bytes and takes 32.
    const std::size_t head = align16(sizeof(cover_enum_set));
    const std::size_t b1 = align16(sizeof(std::int64_t) * (groups + 1));
    const std::size_t l = align16(sizeof(std::int32_t) * std::max<std::int64_t>(literals, 1));
    const std::size_t p = align16(sizeof(std::uint32_t) * std::max<std::int64_t>(packings, 1));
    // The zeroed block leaves groups at 0 until the builder has finished.
    auto* base = static_cast<unsigned char*>(mem_env_calloc(env, 1, head + 2 * b1 + l + p));
    if (base == nullptr) return nullptr;
    auto* s = reinterpret_cast<cover_enum_set*>(base);
    s->group_capacity = groups;
    s->literal_capacity = literals;
    s->packing_capacity = packings;
    s->literal_begin = reinterpret_cast<std::int64_t*>(base + head);
    s->packing_begin = reinterpret_cast<std::int64_t*>(base + head + b1);
    s->literals = reinterpret_cast<std::int32_t*>(base + head + 2 * b1);
    s->packings = reinterpret_cast<std::uint32_t*>(base + head + 2 * b1 + l);
    return s;
}

}  // namespace

// One free releases the arrays too, since they point into the record's own block.
void cover_enum_free(zlmenv* env, cover_enum_set** set) {
    if (set == nullptr || *set == nullptr) return;
    mem_free_env(env, set);
}

const cover_enum_set* cover_enum_of(const mip_solve_state* state) {
    return static_cast<const cover_enum_set*>(state->parts[kPartCoverData].current);
}

// Visits the marked row directions in row order, <= before >=, and clears the short mark of each
// direction it cannot store. Among the visited rows, the g-th mark still set therefore belongs to
// group g.
int cover_enum_build(zlmenv* env, const zlmlp* problem, mip_solve_state* state, std::int32_t group_capacity,
                     std::int64_t literal_capacity) {
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    cover_krow_arrays w;
    cover_row_copy rows;
    if (w.make(env, n) != 0 || rows.build(env, d) != 0) return ZLMERR_NO_MEMORY;
    // The old set leaves the slot before the new one exists, so running out of memory below leaves
    // no stale packings behind.
    bc_part_set(env, state, kPartCoverData, nullptr);
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
    // All groups share this room for masks: 100 matrix nonzeros give 3000.
    cover_enum_set* set = make_set(env, group_capacity, literal_capacity, 30 * nnz);
    if (set == nullptr) return ZLMERR_NO_MEMORY;
    const int L = param_int(env, kParamCoverShortRows);
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    detclock* ticks = clk_current(env);
    std::int32_t groups = 0;
    std::int64_t lits = 0, used = 0;
    for (std::int32_t r = 0; r < d->nrows && r < state->row_cut_flags_count; ++r) {
        for (int k = 0; k < 2; ++k) {
            const std::uint32_t flag = k == 0 ? kRowShortLe : kRowShortGe;
            std::atomic_ref<std::uint32_t> word(state->row_cut_flags[r]);
            if ((word.load(std::memory_order_relaxed) & flag) == 0) continue;
            // A full set does not end the loop, because the remaining marks still have to be
            // cleared.
            if (groups >= set->group_capacity) {
                word.fetch_and(~flag, std::memory_order_relaxed);
                continue;
            }
            // These offsets are provisional. A refused direction advances none of groups, lits and
            // used, so the next one overwrites them.
            set->literal_begin[groups] = lits;
            set->packing_begin[groups] = used;
            std::int32_t cnt = 0;
            double b = 0.0;
            // The global bounds are used, not those of a node, so the packings hold throughout the
            // tree. k also serves as the negate flag that turns a >= row into a <= row.
            krow_build_for_row(env, state, nullptr, d->ctype, state->global_lb, state->global_ub, d->rhs[r], n, r,
                               k == 0 ? 'L' : 'G', static_cast<std::int32_t>(rows.beg[r + 1] - rows.beg[r]),
                               rows.ind + rows.beg[r], rows.val + rows.beg[r], k, 1, w.acc, &cnt, w.ind, w.val, w.comp,
                               &b);
            // The test for fewer than 2 terms also catches the -1 of a row that cannot be
            // violated. Above 32 terms a mask would run out of bits.
            if (cnt < 2 || cnt > L || cnt > 32 || lits + cnt > set->literal_capacity) {
                word.fetch_and(~flag, std::memory_order_relaxed);
                continue;
            }
            std::int64_t found = 0;
            // The first argument is the index of the last item. Adding the tolerance to b lets a
            // set that exceeds b by rounding count as a packing, which can only weaken a later
            // cut. On failure, masks already written past used are simply reused.
            if (kpack_enumerate(cnt - 1, w.val, set->packing_capacity - used, set->packings + used, &found, ticks,
                                b + eprhs) != 0) {
                word.fetch_and(~flag, std::memory_order_relaxed);
                continue;
            }
            used += found;
            // The shift by one keeps column 0 distinguishable: its complement is -1, and that of
            // column 4 is -5.
            for (std::int32_t q = 0; q < cnt; ++q) set->literals[lits++] = w.comp[q] ? -w.ind[q] - 1 : w.ind[q];
            ++groups;
        }
    }
    set->literal_begin[groups] = lits;
    set->packing_begin[groups] = used;
    set->groups = groups;
    clk_charge(ticks, static_cast<std::uint64_t>(n) + 3u * static_cast<std::uint64_t>(d->nrows) +
                          2u * static_cast<std::uint64_t>(lits));
    // The slot takes over the set. An empty set is freed instead, leaving the slot null.
    if (groups >= 1)
        bc_part_set(env, state, kPartCoverData, set);
    else
        mem_free_env(env, &set);
    return 0;
}

// For each group it minimizes the sum of z_k over packings k, such that the packings containing
// item i sum to at least y_i. The duals pi satisfy pi(S) <= 1 for every packing S, so a value
// above 1 means pi y <= 1 cuts off the point. If any two of three items fit together and each y is
// 0.8, then each z is 0.4, the value is 1.2 and each pi is 0.5.
int sep_cover_lp(zlmenv* env, const zlmlp* node_lp, mip_solve_state* state, int max_cuts, std::int64_t max_nnz,
                 cut_pool_set* pool_set, int thread, int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    const cover_enum_set* set = cover_enum_of(state);
    const double* x = node_lp->solution != nullptr ? node_lp->solution->x : nullptr;
    if (set == nullptr || set->groups < 1 || max_cuts < 1 || max_nnz < 1 || x == nullptr) return 0;
    // The node LP may hold its columns scaled; the literals read model units.
    const double* colscale = node_lp->data->colscale;
    auto xv = [&](std::int32_t j) { return colscale != nullptr ? x[j] / colscale[j] : x[j]; };
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS), epint = param_dbl(env, ZLM_PARAM_EPINT);
    // Tiny violations count only when both tolerances are at most 1e-9. With eprhs at 1e-6, the LP
    // value must exceed 1.03.
    const double threshold = eprhs <= 1e-9 && epint <= 1e-9 ? 1 + std::max(eprhs, epint) : 1.03;
    // F, C and E become the largest literal, packing and nonzero counts of a single group, so one
    // set of arrays serves every LP.
    std::int32_t F = 0;
    std::int64_t C = 0, E = 0;
    std::uint64_t work = 0;
    for (std::int32_t g = 0; g < set->groups; ++g) {
        F = std::max<std::int32_t>(F, static_cast<std::int32_t>(set->literal_begin[g + 1] - set->literal_begin[g]));
        C = std::max(C, set->packing_begin[g + 1] - set->packing_begin[g]);
        std::int64_t e = 0;
        for (std::int64_t k = set->packing_begin[g]; k < set->packing_begin[g + 1]; ++k)
            e += std::popcount(set->packings[k]);
        E = std::max(E, e);
        work += static_cast<std::uint64_t>(set->packing_begin[g + 1] - set->packing_begin[g]);
    }
    double* obj = mem_env_alloc_array<double>(env, std::max<std::int64_t>(C, 1));
    double* rhs = mem_env_alloc_array<double>(env, std::max(F, 1));
    double* lb = mem_env_alloc_array<double>(env, std::max<std::int64_t>(C, 1));
    double* ub = mem_env_alloc_array<double>(env, std::max<std::int64_t>(C, 1));
    char* sense = mem_env_alloc_array<char>(env, std::max(F, 1));
    std::int64_t* beg = mem_env_alloc_array<std::int64_t>(env, C + 1);
    int* cnt = mem_env_alloc_array<int>(env, std::max<std::int64_t>(C, 1));
    int* rind = mem_env_alloc_array<int>(env, std::max<std::int64_t>(E, 1));
    double* mval = mem_env_alloc_array<double>(env, std::max<std::int64_t>(E, 1));
    int* cind = mem_env_alloc_array<int>(env, std::max(F, 1));
    double* cval = mem_env_alloc_array<double>(env, std::max(F, 1));
    zlmlp* lp = nullptr;
    int status = 0;
    if (obj == nullptr || rhs == nullptr || lb == nullptr || ub == nullptr || sense == nullptr || beg == nullptr ||
        cnt == nullptr || rind == nullptr || mval == nullptr || cind == nullptr || cval == nullptr)
        status = ZLMERR_NO_MEMORY;
    if (status == 0) {
        // These entries are the same for all groups and are filled once; only right-hand sides and
        // the matrix pattern change.
        std::fill(obj, obj + C, 1.0);
        std::fill(lb, lb + C, 0.0);
        std::fill(ub, ub + C, 1e20);
        std::fill(sense, sense + F, 'G');
        std::fill(mval, mval + E, 1.0);
    }
    for (std::int32_t g = 0; g < set->groups && status == 0; ++g) {
        const std::int64_t l0 = set->literal_begin[g];
        const auto nl = static_cast<std::int32_t>(set->literal_begin[g + 1] - l0);
        const std::int64_t p0 = set->packing_begin[g];
        const auto m = static_cast<std::int32_t>(set->packing_begin[g + 1] - p0);
        for (std::int32_t i = 0; i < nl; ++i) {
            const std::int32_t lit = set->literals[l0 + i];
            // Holds the signed literal for now and becomes a column index only when a cut is
            // derived. It must be refilled per group, because the previous cut overwrote it.
            cind[i] = lit;
            const double v = lit >= 0 ? xv(lit) : 1.0 - xv(-lit - 1);
            // The floor keeps an item at value 0 in the dual objective with a small weight, so its
            // coefficient still matters to the LP.
            rhs[i] = std::max(1e-5, v);
        }
        std::int64_t at = 0;
        // Each packing becomes one LP column: mask 101 in binary yields entries in rows 0 and 2.
        for (std::int32_t k = 0; k < m; ++k) {
            beg[k] = at;
            const std::uint32_t mask = set->packings[p0 + k];
            for (std::int32_t bit = 0; bit < nl; ++bit)
                if (mask & (1u << bit)) rind[at++] = bit;
            cnt[k] = static_cast<int>(at - beg[k]);
        }
        beg[m] = at;
        work += static_cast<std::uint64_t>(at + nl);
        lp = lp_create(env, &status, "clp");
        if (status != 0) break;
        lp->probtype = kProbNodeLp;
        status = lp_copy_lp(env, lp, m, nl, 1, obj, rhs, sense, beg, cnt, rind, mval, lb, ub, nullptr, nullptr,
                            nullptr);
        if (status == 0) status = lpopt_solve_primal(env, lp, nullptr);
        double v = 0.0;
        // A solve that ends without both feasibilities gives no cut for this group and is not an
        // error.
        if (status == 0 && lp_solution_dual_feasible(lp) && lp_solution_primal_feasible(lp)) {
            status = lp_get_objval(env, lp, &v);
            if (status == 0 && v > threshold) {
                // The row duals are the cut coefficients on the literals, with right-hand side 1.
                status = lp_get_pi(env, lp, cval, 0, nl - 1);
                double r = 1.0;
                for (std::int32_t i = 0; i < nl && status == 0; ++i)
                    if (cind[i] < 0) {
                        // Substituting 1 - x_j moves the constant to the right: 0.5 on literal -5
                        // becomes -0.5 on column 4, and r drops from 1 to 0.5.
                        cind[i] = -cind[i] - 1;
                        r -= cval[i];
                        cval[i] = -cval[i];
                    }
                std::int32_t nt = nl;
                int tst = 0;
                if (status == 0)
                    cut_tighten_row(env, node_lp->data->ctype, state->global_lb, state->global_ub, 3, &nt, &r, cind,
                                    cval, nullptr, &tst);
                int dup = 0, pos = -1, rejected = 0;
                if (status == 0)
                    status = cpool_add_cut(env, pool_set, thread, kCutEnumCover, 1, nt, r, kCutNoRatioLimit, 'L', cind,
                                           cval, &dup, &pos, &rejected);
                // A cut the pool rejects is not counted towards the limits.
                if (status == 0 && rejected == 0) {
                    ++*cuts;
                    *nonzeros += nt;
                }
            }
        }
        lp_free(env, &lp);
        // Limits are tested after a cut is added, so the last one may carry the nonzeros past
        // max_nnz.
        if (*cuts >= max_cuts || *nonzeros >= max_nnz) break;
    }
    // Reached with the LP not yet released when the creation step broke out of the loop.
    lp_free(env, &lp);
    clk_charge(clk_current(env), work);
    for (void* p : {static_cast<void*>(obj), static_cast<void*>(rhs), static_cast<void*>(lb), static_cast<void*>(ub),
                    static_cast<void*>(sense), static_cast<void*>(beg), static_cast<void*>(cnt),
                    static_cast<void*>(rind), static_cast<void*>(mval), static_cast<void*>(cind),
                    static_cast<void*>(cval)})
        mem_free_env(env, &p);
    return status;
}

}  // namespace zelmo

// The knapsack and GUB cover separator: the marked model rows in both
// orientations, from a seeded start row, then the row pairs, each handed
// to the generator dispatch with the cover-family generators the row's
// marks allow. Local covers go to the search controls' local cut pool,
// never to the thread's new-cut pool.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_table.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Sweeps the model rows once and then the listed row pairs, loading each candidate into one shared
// row buffer and letting the generator dispatch try to cut off the node LP point with it. The
// helper struct carries that buffer, the pools and the running totals of cuts and nonzeros, and
// both sweeps stop once either total reaches its limit. The row must be loaded before each
// derivation, since the buffer is reused throughout. Clique-based covers can be switched off
// midway by a work deadline, while plain covers go on. Errors and limits travel in a status
// variable to a common cleanup at the end.
constexpr std::uint64_t kLcgMul = 6364136223846793005ull, kLcgAdd = 1442695040888963407ull;
constexpr std::uint64_t kGubBudgetUnits = 500000000ull;

// A row without a flag word reads as 0, so it gets no mask and no local cover in either
// orientation. The const_cast is there because atomic_ref needs a non-const object; the word is
// only read.
std::uint32_t flags_of(const mip_solve_state* s, std::int32_t r) {
    if (s->row_cut_flags == nullptr || r >= s->row_cut_flags_count) return 0;
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(s->row_cut_flags[r]))
        .load(std::memory_order_relaxed);
}

// A table with a parent reports the parent's count. No table gives 0, which turns the GUB family
// off for the whole call.
std::int32_t clique_count(const mip_solve_state* s) {
    const clique_table* t = s->root_cliques;
    if (t == nullptr) return 0;
    return t->parent != nullptr ? t->parent->count : t->count;
}

std::uint64_t relaxation_work(const mip_solve_state* s) {
    std::uint64_t w = 0;
    // Negative tick values count as 0; cast directly to unsigned they would become huge and push
    // the deadline out of reach.
    for (std::int64_t t : s->progress.lp_choice.ticks) w += static_cast<std::uint64_t>(std::max<std::int64_t>(t, 0));
    return w;
}

// The node's bounds in the model's units, integer columns rounded; the
// slacks keep their global ranges.
int local_bounds(zlmenv* env, cutgen_workspace* ws, const zlmlp* node_lp) {
    const std::int32_t dim = ws->ncols + ws->nrows;
    if (ws->lb_loc == nullptr) ws->lb_loc = mem_env_alloc_array<double>(env, std::max(dim, 1));
    if (ws->ub_loc == nullptr) ws->ub_loc = mem_env_alloc_array<double>(env, std::max(dim, 1));
    if (ws->lb_loc == nullptr || ws->ub_loc == nullptr) return ZLMERR_NO_MEMORY;
    const lp_data* d = node_lp->data;
    for (std::int32_t j = 0; j < ws->ncols; ++j) {
        const double c = d->colscale != nullptr ? d->colscale[j] : 1.0;
        // Bounds of magnitude 1e20 or more are infinite and stay unscaled: 1e20 divided by a scale
        // of 10 would turn into a finite-looking 1e19. A stored bound of 6 with scale 2 becomes 3.
        double lo = std::fabs(d->lb[j]) >= 1e20 ? d->lb[j] : d->lb[j] / c;
        double hi = std::fabs(d->ub[j]) >= 1e20 ? d->ub[j] : d->ub[j] / c;
        if (ws->ctype[j] == 'B' || ws->ctype[j] == 'I') {
            // The tolerance absorbs LP noise: a lower bound of 2.0000004 rounds to 2, where a bare
            // ceil would give 3 and cut off a valid integer value.
            lo = std::ceil(lo - 1e-6);
            hi = std::floor(hi + 1e-6);
        }
        // Intersecting with the global bounds keeps the local box from being looser than the
        // global one.
        ws->lb_loc[j] = std::max(lo, ws->lb_glob[j]);
        ws->ub_loc[j] = std::min(hi, ws->ub_glob[j]);
    }
    for (std::int32_t j = ws->ncols; j < dim; ++j) {
        ws->lb_loc[j] = ws->lb_glob[j];
        ws->ub_loc[j] = ws->ub_glob[j];
    }
    clk_charge(clk_current(env), 2u * static_cast<std::uint64_t>(dim));
    return 0;
}

struct knapsack_pass {
    zlmenv* env;
    mip_solve_state* state;
    cutgen_workspace* ws;
    cut_pool* pool;
    cut_pool* local_pool;
    cutgen_row* buf;
    int max_cuts;
    std::int64_t max_nnz;
    int cuts = 0;
    std::int64_t nnz = 0;

    // Tested between derivations; the limits are not passed to the dispatch, so the cuts of the
    // last call are counted in full.
    bool room() const { return cuts < max_cuts && nnz < max_nnz; }

    // The dispatch adds to the running totals, so the number found by this call is the difference.
    // The row sweep uses a zero here to decide whether to try a local cover.
    int derive(int mask, int passes, int kind, int* added) {
        const int before = cuts;
        const int st = cutgen_run_types_add(env, state, ws, pool, buf, passes, 0.5, kCutgenDefaults, ws->xlp,
                                            ws->xinc, ws->lb_glob, ws->ub_glob, ws->redcost, ws->bstat, nullptr, mask,
                                            kind, nullptr, nullptr, nullptr, &cuts, &nnz);
        *added = cuts - before;
        return st;
    }
    // Needs a non-null local_pool, which holds only when local is set. Its cuts count toward the
    // same limits as the global ones.
    int local_cover() {
        return cutgen_run_one_add(env, state, ws, local_pool, buf, ws->xlp, 0.5, kCutgenDefaults, ws->redcost,
                                  ws->bstat, nullptr, 2, kCutLocalCover, nullptr, nullptr, &cuts, &nnz);
    }
    void load(std::int32_t r, double t) {
        detclock* ticks = clk_current(env);
        cutgen_row_clear(buf, ticks);
        cutgen_row_add_ws_row(buf, ws, r, ticks, t);
    }
};

}  // namespace

int sep_knapsack_gub(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state, mip_ext* ext,
                     cutgen_workspace* workspace, int max_cuts, std::int64_t max_nnz, cut_pool_set* set, int thread,
                     int gub_switch, int covers, int local, const cover_pairs* pairs, int* cuts,
                     std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    const std::int32_t n = problem->data->nrows;
    // The test on n also protects the modulo that picks the start row.
    if (max_cuts < 1 || max_nnz < 1 || n < 1) return 0;
    if (set == nullptr || node_lp->solution == nullptr || node_lp->solution->x == nullptr) return 0;
    // Without search controls there is nowhere to keep local cuts, so they are dropped silently;
    // past this point a set local implies a non-null ctl.
    if (local && (ext == nullptr || ext->controls == nullptr)) local = 0;
    bool gub = gub_switch != 0 && clique_count(state) > 0;
    cutgen_workspace* ws = workspace;
    if (ws == nullptr)
        if (int st = cutgen_ws_create(env, &ws, problem, node_lp, state, 1, 0); st != 0) return st;
    cutgen_row* buf = nullptr;
    int status = cutgen_setup(env, ws, problem, node_lp, state);
    if (status == 0 && cutgen_row_create(env, &buf, ws) != 0) status = ZLMERR_NO_MEMORY;
    search_controls* ctl = ext != nullptr ? ext->controls : nullptr;
    if (status == 0 && local) {
        // Created on first use and left in the controls, so it outlives this call.
        if (ctl->local_cut_pool == nullptr)
            status = cpool_create(env, 1, 20, kCutDupNone, 0, nullptr, &ctl->local_cut_pool);
        if (status == 0) status = local_bounds(env, ws, node_lp);
    }
    knapsack_pass p{env, state, ws, cpool_thread_pool(set, thread), local ? ctl->local_cut_pool : nullptr, buf,
                    max_cuts, max_nnz};
    detclock* ticks = clk_current(env);
    const bool automatic = state->cuts.gub_covers == 0;
    // With 2000000000 units of relaxation work, the GUB family may run for 200000000 + 500000000 =
    // 700000000 units from now. The deadline is enforced only in automatic mode.
    const std::uint64_t deadline = clk_count(ticks) + relaxation_work(state) / 10 + kGubBudgetUnits;
    const std::uint64_t seed = static_cast<std::uint64_t>(state->progress.node_iterations) +
                               static_cast<std::uint64_t>(param_int(env, ZLM_PARAM_RANDOMSEED));
    const std::uint64_t s1 = seed * kLcgMul + kLcgAdd;
    const std::int32_t rows = std::min(n, ws->nmodel_rows);
    const std::int32_t start = static_cast<std::int32_t>(((s1 >> 32) & 0x7fffffffu) % static_cast<std::uint64_t>(n));
    std::uint64_t charged = 0;
    for (std::int32_t j = 0; j < n && status == 0 && p.room(); ++j) {
        if (int rc = lim_check_termination(env); rc != 0) {
            status = lim_limit_status_for_mip(rc);
            break;
        }
        if (automatic && gub && deadline < clk_count(ticks)) gub = false;
        // Wraps around so that a row is visited at most once: with n = 10 and start = 7 the order
        // is 7, 8, 9, 0 and on to 6.
        const std::int32_t r = (start + j) % n;
        ++charged;
        if (r >= rows) continue;
        const std::uint32_t f = flags_of(state, r);
        // As stated, then negated.
        for (int side = 0; side < 2 && status == 0 && p.room(); ++side) {
            const std::uint32_t knap = side == 0 ? kRowKnapsackLe : kRowKnapsackGe;
            const std::uint32_t gubm = side == 0 ? kRowGubLe : kRowGubGe;
            const std::uint32_t no_plain = side == 0 ? kRowShortLe : kRowShortGe;
            const double t = side == 0 ? 1.0 : -1.0;
            int mask = 0;
            if (gub && (f & gubm) != 0) mask |= 1;
            // The short-row mark blocks only the plain cover; the local cover below does not test
            // it.
            if (covers && (f & knap) != 0 && (f & no_plain) == 0) mask |= 2;
            int added = 0;
            if (mask != 0) {
                p.load(r, t);
                status = p.derive(mask, 0, kCutgenKindByType, &added);
            }
            if (status == 0 && local && (f & knap) != 0 && added == 0 && p.room()) {
                // Loaded again because with a zero mask the buffer still holds an earlier row, and
                // after a derivation its contents are not relied on.
                p.load(r, t);
                status = p.local_cover();
            }
        }
    }
    // In automatic mode the pairs get GUB covers only at a parameter value of 2 or more.
    if (status == 0 && automatic && param_int(env, kParamGubPairs) < 2) gub = false;
    if (status == 0 && pairs != nullptr && pairs->count >= 1 && (covers || gub)) {
        // A second generator step gives the pairs a start drawn separately from the row start.
        const std::uint64_t s2 = s1 * kLcgMul + kLcgAdd;
        const std::int32_t pstart =
            static_cast<std::int32_t>(((s2 >> 32) & 0x7fffffffu) % static_cast<std::uint64_t>(pairs->count));
        int mask = (gub ? 1 : 0) | (covers ? 2 : 0);
        const char* sense = problem->data->sense;
        for (std::int32_t i = 0; i < pairs->count && status == 0 && p.room(); ++i) {
            if (int rc = lim_check_termination(env); rc != 0) {
                status = lim_limit_status_for_mip(rc);
                break;
            }
            const std::int32_t q = (pstart + i) % pairs->count;
            charged += 3;
            const std::int32_t r1 = pairs->first[q], r2 = pairs->second[q];
            if (r1 < 0 || r2 < 0 || r1 >= rows || r2 >= rows) continue;
            const double m = pairs->multiplier[q];
            // A 'G' row is negated so that both rows enter in the less-or-equal sense before they
            // are summed.
            double w1 = sense[r1] == 'G' ? -1.0 : 1.0;
            double w2 = sense[r2] == 'G' ? -m : m;
            if (automatic && gub && deadline < clk_count(ticks)) {
                gub = false;
                mask &= ~1;
            }
            // Keeps both weights at magnitude 1 or below: m = 4 on two 'L' rows gives 0.25 and 1,
            // while m = 0.25 stays at 1 and 0.25.
            if (std::fabs(m) > 1.0000000001) {
                w1 /= std::fabs(m);
                w2 /= std::fabs(m);
            }
            cutgen_row_clear(buf, ticks);
            cutgen_row_add_ws_row(buf, ws, r1, ticks, w1);
            cutgen_row_add_ws_row(buf, ws, r2, ticks, w2);
            cutgen_row_tighten(env, buf, ws, 3);
            int added = 0;
            // Pairs are tried in this one orientation, with no local cover as a fallback.
            if (mask != 0) status = p.derive(mask, 1, kCutCover, &added);
        }
    }
    // One unit per row visited, skipped ones included, and three per pair.
    if (status == 0) clk_charge(ticks, charged);
    *cuts = p.cuts;
    *nonzeros = p.nnz;
    cutgen_row_free(env, &buf);
    // Only a workspace created here is freed; the caller's keeps its rows and points for reuse.
    if (workspace == nullptr) cutgen_ws_free(env, &ws);
    return status;
}

}  // namespace zelmo

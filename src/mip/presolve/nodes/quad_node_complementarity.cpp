// The complementarity reduction of quadratic nodes: the node's bounds go
// into the auxiliary complementarity problem, whose basic presolve
// alternates with the complementarity and integrality fixings it implies;
// the problem is then solved, and either the node is infeasible or the
// bounds it pinned become local cuts of the node. The auxiliary problem
// outlives the node, so its own bounds are put back on every way out:
// bounds left behind would be read as the next node's starting point and
// could prune it wrongly.
#include <algorithm>
#include <cmath>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/nodes/node_reductions.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "lpopt/lp_drivers.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kCutKindComplementarity = 23;
constexpr int kMaxPasses = 100;

int set_bound(zlmenv* env, zlmlp* t, std::int32_t j, char kind, double v, bool* changed) {
    *changed = true;
    return lp_chg_bds(env, t, 1, &j, &kind, &v);
}

}  // namespace

int mpre_quad_node_complementarity(zlmenv* env, const miqp_side_record* side, zlmlp* node_lp, mip_solve_state* st,
                                   search_controls* ctl, const char* types, int* infeasible_out, int mode) {
    (void)st;
    (void)mode;
    zlmlp* t = side != nullptr ? side->qside_kkt : nullptr;
    if (t == nullptr) return 0;
    const std::int32_t f = t->data->ncols, m = t->data->nrows;
    const std::int32_t np = 2 * f - 3 * m;
    if (f - m <= 0 || np <= 0 || np > node_lp->data->ncols) return 0;
    miqp_test_node_counts.complementarity_runs.fetch_add(1, std::memory_order_relaxed);
    env_array<double> dl(env, f), du(env, f), sl(env, f), su(env, f), node_lo(env, np), node_up(env, np);
    if (dl.p == nullptr || du.p == nullptr || sl.p == nullptr || su.p == nullptr || node_lo.p == nullptr ||
        node_up.p == nullptr)
        return ZLMERR_NO_MEMORY;
    if (int rc = lp_get_lb(env, t, sl.p, 0, f - 1); rc != 0) return rc;
    if (int rc = lp_get_ub(env, t, su.p, 0, f - 1); rc != 0) return rc;
    if (int rc = lp_get_lb(env, node_lp, node_lo.p, 0, np - 1); rc != 0) return rc;
    if (int rc = lp_get_ub(env, node_lp, node_up.p, 0, np - 1); rc != 0) return rc;

    // From here every exit restores the saved bounds.
    bool infeasible = false;
    auto run = [&]() -> int {
        bool changed = false;
        for (std::int32_t j = 0; j < np; ++j) {
            if (int rc = set_bound(env, t, j, 'L', node_lo.p[j], &changed); rc != 0) return rc;
            if (int rc = set_bound(env, t, j, 'U', node_up.p[j], &changed); rc != 0) return rc;
        }
        for (int pass = 0; pass < kMaxPasses; ++pass) {
            if (int rc = chg_flush(env, t); rc != 0) return rc;
            const int pre = pre_basic_presolve(env, t, dl.p, du.p, nullptr);
            if (pre == ZLMERR_PRESLV_INF) {
                infeasible = true;
                return 0;
            }
            if (pre != 0) return pre;
            changed = false;
            for (std::int32_t j = 0; j < f - m; ++j) {
                const std::int32_t k = j + m;
                int rc = 0;
                if (j < np && types != nullptr && (types[j] == 'B' || types[j] == 'I')) {
                    const double lo = std::ceil(dl.p[j] - 1e-5), up = std::floor(du.p[j] + 1e-5);
                    if (lo > dl.p[j]) rc = set_bound(env, t, j, 'L', lo, &changed);
                    if (rc == 0 && up < du.p[j]) rc = set_bound(env, t, j, 'U', up, &changed);
                } else if (dl.p[j] > sl.p[j] + 1e-10 && du.p[k] > 1e-10) {
                    rc = set_bound(env, t, k, 'U', 0, &changed);  // j left its lower bound
                } else if (du.p[j] < su.p[j] - 1e-10 && dl.p[k] < -1e-10) {
                    rc = set_bound(env, t, k, 'L', 0, &changed);  // j left its upper bound
                } else if (dl.p[k] > 1e-10 && du.p[j] > sl.p[j] + 1e-10) {
                    rc = set_bound(env, t, j, 'U', sl.p[j], &changed);  // the partner is positive
                } else if (du.p[k] < -1e-10 && dl.p[j] < su.p[j] - 1e-10) {
                    rc = set_bound(env, t, j, 'L', su.p[j], &changed);  // the partner is negative
                }
                if (rc != 0) return rc;
            }
            clk_charge_env(env, 4 * static_cast<std::uint64_t>(f));
            if (!changed) break;
        }
        for (std::int32_t j = 0; j < f; ++j) {
            if (int rc = set_bound(env, t, j, 'L', dl.p[j], &changed); rc != 0) return rc;
            if (int rc = set_bound(env, t, j, 'U', du.p[j], &changed); rc != 0) return rc;
        }
        if (int rc = lpopt_solve_lp(env, t, nullptr); rc != 0) return rc;
        int method = 0, type = 0, pfeas = 0, dfeas = 0;
        if (int rc = lp_solninfo(env, t, &method, &type, &pfeas, &dfeas); rc != 0) return rc;
        if (type == 0) {
            infeasible = true;
            return 0;
        }
        // The columns the auxiliary problem pinned to a bound of the node.
        node_workspace* ws = ctl != nullptr ? ctl->workspace : nullptr;
        if (ws == nullptr) return 0;
        if (ws->local_pool == nullptr)
            if (int rc = cpool_create(env, 1, 20, -1, 0, nullptr, &ws->local_pool); rc != 0) return rc;
        for (std::int32_t i = 0; i < np; ++i) {
            int ind = i, dup = 0, position = 0, rejected = 0;
            double val = 0;
            if (dl.p[i] == node_up.p[i]) {
                val = -1;
                if (int rc = cpool_add_cut_to_pool(env, ws->local_pool, kCutKindComplementarity, 0, 1, 'L', -dl.p[i],
                                                   1e75, &ind, &val, &dup, &position, &rejected);
                    rc != 0)
                    return rc;
            }
            if (du.p[i] == node_lo.p[i]) {
                val = 1;
                if (int rc = cpool_add_cut_to_pool(env, ws->local_pool, kCutKindComplementarity, 0, 1, 'L', du.p[i],
                                                   1e75, &ind, &val, &dup, &position, &rejected);
                    rc != 0)
                    return rc;
            }
        }
        // The pinned bounds hold at this node only: they become rows of the
        // node LP that loading any other node takes out again, never cuts of
        // the shared pool, whose separation would apply them elsewhere.
        std::int32_t added = 0;
        const int rc = node_add_local_pool_rows(env, ctl, node_lp, ws->local_pool, &added);
        miqp_test_node_counts.complementarity_rows.fetch_add(added, std::memory_order_relaxed);
        cpool_clear(env, ws->local_pool);
        return rc;
    };
    const int status = run();
    // Put back on every path: a failed bound change included.
    std::int32_t* idx = nullptr;
    env_array<std::int32_t> cols(env, f);
    int restore = ZLMERR_NO_MEMORY;
    if (cols.p != nullptr) {
        idx = cols.p;
        for (std::int32_t j = 0; j < f; ++j) idx[j] = j;
        env_array<char> lo_kind(env, f), up_kind(env, f);
        if (lo_kind.p != nullptr && up_kind.p != nullptr) {
            std::fill(lo_kind.p, lo_kind.p + f, 'L');
            std::fill(up_kind.p, up_kind.p + f, 'U');
            restore = lp_chg_bds(env, t, f, idx, lo_kind.p, sl.p);
            if (restore == 0) restore = lp_chg_bds(env, t, f, idx, up_kind.p, su.p);
            if (restore == 0) restore = chg_flush(env, t);
        }
    }
    if (infeasible && status == 0) *infeasible_out = 1;
    return status != 0 ? status : restore;
}

}  // namespace zelmo

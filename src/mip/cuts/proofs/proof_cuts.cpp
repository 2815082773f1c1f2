// Proof rows of infeasible and cut-off node LPs as cuts and as sources of
// global bounds. The proof itself is the one clause learning uses.
#include "mip/cuts/proofs/proof_cuts.hpp"

#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/pools/cut_pool_internal.hpp"
#include "mip/cuts/generators/cut_tighten.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/proofs/node_proof.hpp"
#include "mip/ind_search.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kTiny = 1e-13, kZero = 1e-10, kInf = 1e20, kMinViolation = 0.1;
constexpr int kMaxRank = 2;

proof_row_observer g_observer = nullptr;
void* g_observer_user = nullptr;

void no_row(int* rank, int* n, double* rhs) {
    *rank = 0;
    *n = 0;
    *rhs = 0;
}

// A proof cut into the pools: mode 0 files it where the separation rounds
// read it; mode 1 adds it to the thread's new cuts, exchanges them and
// loads them into the node LP at once.
int add_proof_cut(zlmenv* env, zlmlp* node_lp, search_controls* ctl, cut_pool_set* set, int thread, int mode,
                  int kind, int rank, int n, double rhs, int* ind, double* val) {
    if (mode == 0)
        return cpool_add_cut_to_pool(env, set->shared_pool, kind, rank, n, 'L', rhs, 1e75, ind, val, nullptr, nullptr,
                                     nullptr);
    if (int rc = cpool_add_cut(env, set, thread, kind, rank, n, rhs, 1e75, 'L', ind, val, nullptr, nullptr, nullptr);
        rc != 0)
        return rc;
    int seen = 0;
    int* position = ctl != nullptr ? &ctl->cut_exchange_seen : &seen;
    if (int rc = cpool_exchange(env, set, thread, position, nullptr); rc != 0) return rc;
    return cpool_load_and_reset(env, node_lp, set, thread);
}

// The cover attempt: the proof row's binary knapsack form separated at x
// by a lifted cover, filed as a cover cut of the proof's rank.
int proof_cover(zlmenv* env, zlmlp* problem, zlmlp* node_lp, const double* x, search_controls* ctl,
                mip_solve_state* st, cut_pool_set* set, int thread, int mode, int rank, int n, double r,
                const int* ind, const double* val) {
    const std::int32_t ncols = problem->data->ncols;
    env_array<std::int32_t> kind(env, ncols), kcomp(env, ncols), cut_cols(env, ncols);
    env_array<double> kval(env, ncols), acc(env, ncols), cut_coef(env, ncols);
    if (kind.p == nullptr || kcomp.p == nullptr || kval.p == nullptr || acc.p == nullptr || cut_cols.p == nullptr ||
        cut_coef.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::fill(acc.p, acc.p + ncols, 0.0);
    const auto* table = static_cast<const implication_table*>(st->parts[kPartImplTable].current);
    std::int32_t k = 0;
    double b = 0;
    krow_build(env, impl_switch_columns(table), problem->data->ctype, st->global_lb, st->global_ub, ncols, r, n,
               ind, val, 0, 0, 3, acc.p, &k, kind.p, kval.p, kcomp.p, &b, nullptr);
    if (k <= 0) return 0;
    cutgen_workspace* ws = nullptr;
    int status = cutgen_ws_create(env, &ws, problem, node_lp, st, 1, 0);
    if (status == 0) status = cutgen_setup(env, ws, problem, node_lp, st);
    if (status == 0) status = cutgen_scratch_reserve(env, ws, 0, 0, kCutgenScratchCover);
    std::int32_t m = 0;
    double cut_rhs = 0;
    if (status == 0)
        status = kcover_lifted(env, ws, k, kind.p, kval.p, kcomp.p, b, x, nullptr, &m, &cut_rhs, cut_cols.p,
                               cut_coef.p);
    // The lifting table's limits end the attempt without a cut.
    if (status == 1) {
        status = 0;
        m = 0;
    }
    cutgen_ws_free(env, &ws);
    if (status != 0 || m <= 0) return status;
    return add_proof_cut(env, node_lp, ctl, set, thread, mode, kProofCutKindCover, rank, m, cut_rhs, cut_cols.p,
                         cut_coef.p);
}

}  // namespace

void proof_row_set_observer(proof_row_observer observer, void* user) {
    g_observer = observer;
    g_observer_user = user;
}

int proof_row_build(zlmenv* env, zlmlp* problem, zlmlp* node_lp, search_controls* ctl, mip_solve_state* st,
                    int* rank, int* n, double* rhs, int* ind, double* val) {
    no_row(rank, n, rhs);
    if (st == nullptr || st->global_lb == nullptr || st->global_ub == nullptr) return 0;
    if (node_lp->data->ncols != problem->data->ncols) return 0;
    node_proof d;
    int found = kProofNone;
    if (int rc = node_proof_build(env, node_lp, st, ctl, 1, kTiny, &d, &found); rc != 0) return rc;
    if (found == kProofNone) return 0;
    if (found == kProofLocal) {
        *rank = kProofRankLocal;
        return 0;
    }
    // Rows past the model's are cuts loaded from the pool: the proof is one
    // generation past the newest of them.
    int r = 0;
    const std::int32_t model_rows = problem->data->nrows;
    cut_pool_set* set = st->cut_set_shared;
    for (std::int32_t i = model_rows; i < d.m && set != nullptr; ++i) {
        if (!(std::fabs(d.y[i]) > kZero)) continue;
        int pos = -1;
        wbuf_cache* work = ctl != nullptr ? ctl->scratch : nullptr;
        // Without the scratch arrays the lookup cannot be made, and a proof
        // of unknown rank is not used.
        if (cpool_find_lp_row(env, node_lp, work, i, set, &pos) != 0) return 0;
        if (pos >= 0) r = std::max(r, cpool_pool_cut_status(env, set, pos));
    }
    r += 1;
    // sum d x >= S becomes sum (-d) x <= -S. Terms too small to trust and
    // terms on fixed columns go into the rhs at the bound that keeps the row
    // valid.
    const double* glb = st->global_lb;
    const double* gub = st->global_ub;
    double b = -d.proof_rhs;
    std::int32_t k = 0;
    for (std::int32_t t = 0; t < d.count; ++t) {
        const std::int32_t j = d.cols[t];
        const double v = -d.coefs[t];
        if (std::fabs(v) < kZero || gub[j] - glb[j] < kZero) {
            if (std::fabs(v) > kTiny) {
                const double bound = v > 0 ? glb[j] : gub[j];
                if (std::fabs(bound) >= kInf) return 0;
                b -= v * bound;
            }
            continue;
        }
        ind[k] = j;
        val[k] = v;
        ++k;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(d.count) + 1);
    *rank = r;
    *n = k;
    *rhs = b;
    return 0;
}

int sep_cover_mir_node(zlmenv* env, zlmlp* problem, zlmlp* node_lp, const double* x, search_controls* ctl,
                       mip_solve_state* st, cut_pool_set* set, int thread, int mode) {
    if (set == nullptr || (mode != 0 && mode != 1) || node_lp->qconstrs != nullptr || lp_has_qobj(node_lp) != 0)
        return 0;
    // Each of several search workers adds to the pool and the bounds of its
    // own clone of the solve state, so nothing here depends on timing.
    const std::int32_t ncols = problem->data->ncols;
    if (ncols <= 0 || node_lp->data->ncols != ncols) return 0;
    env_array<int> ind(env, ncols);
    env_array<double> val(env, ncols);
    if (ind.p == nullptr || val.p == nullptr) return ZLMERR_NO_MEMORY;
    int rank = 0, n = 0;
    double r = 0;
    if (int rc = proof_row_build(env, problem, node_lp, ctl, st, &rank, &n, &r, ind.p, val.p); rc != 0) return rc;
    if (n == 0 || rank > kMaxRank) return 0;
    const double* glb = st->global_lb;
    const double* gub = st->global_ub;
    // A cut-off LP's proof holds only for solutions better than the cutoff.
    const int cut_off = bc_lp_infeasible(node_lp) != 0 ? 0 : 1;
    if (x == nullptr) {
        // Only the node's own bound changes stay: a term whose column sits
        // at its global bound on the side that counts is fixed there.
        env_array<double> lb(env, ncols), ub(env, ncols);
        if (lb.p == nullptr || ub.p == nullptr) return ZLMERR_NO_MEMORY;
        if (lp_get_lb(env, node_lp, lb.p, 0, ncols - 1) != 0 || lp_get_ub(env, node_lp, ub.p, 0, ncols - 1) != 0)
            return 0;
        int kept = 0;
        for (int t = 0; t < n; ++t) {
            const int j = ind[t];
            const double a = val[t];
            if (a > 0 && glb[j] > -kInf && lb[j] < glb[j] + kZero) {
                r -= a * glb[j];
                continue;
            }
            if (a < 0 && gub[j] < kInf && ub[j] > gub[j] - kZero) {
                r -= a * gub[j];
                continue;
            }
            ind[kept] = j;
            val[kept] = a;
            ++kept;
        }
        n = kept;
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(n) + 2);
    }
    if (g_observer != nullptr) g_observer(g_observer_user, n, ind.p, val.p, r, cut_off);
    const char* types = problem->data->ctype;
    std::int32_t nnz = n;
    int tightened = 0;
    (void)cut_tighten_row(env, types, glb, gub, 3, &nnz, &r, ind.p, val.p, nullptr, &tightened);
    n = nnz;
    if (n == 0) return 0;
    if (g_observer != nullptr) g_observer(g_observer_user, n, ind.p, val.p, r, cut_off);
    // Semi-continuous and semi-integer domains are not intervals: the
    // bound rule would cut through the gap at zero.
    bool intervals = true;
    for (int t = 0; t < n && types != nullptr; ++t)
        intervals = intervals && types[ind[t]] != 'S' && types[ind[t]] != 'N';
    if (intervals) {
        bc_state_lock(env, st, 1);
        (void)row_tighten_bounds(env, st->global_lb, st->global_ub, types, n, ind.p,
                                 ctl != nullptr ? ctl->s.int_tol : 1e-5, r, val.p, nullptr, nullptr);
        bc_state_unlock(st);
    }
    double violation = 0;
    if (tightened != 0) {
        if (x == nullptr) {
            violation = 1;
        } else {
            violation = -r;
            for (int t = 0; t < n; ++t) violation += val[t] * x[ind[t]];
            clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
        }
    }
    const int mir = param_int(env, ZLM_PARAM_MIRCUTS);
    if (violation > kMinViolation && mir >= 0 && mir != 1)
        return add_proof_cut(env, node_lp, ctl, set, thread, mode, kProofCutKindRow, rank, n, r, ind.p, val.p);
    const int covers = param_int(env, ZLM_PARAM_COVERS);
    if (x == nullptr || covers < 0 || covers == 1) return 0;
    return proof_cover(env, problem, node_lp, x, ctl, st, set, thread, mode, rank, n, r, ind.p, val.p);
}

}  // namespace zelmo

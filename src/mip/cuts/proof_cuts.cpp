// Proof rows of infeasible and cut-off node LPs as cuts and as sources of
// global bounds. The proof itself is the one clause learning uses.
#include "mip/cuts/proof_cuts.hpp"

#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/cuts/cut_pool.hpp"
#include "mip/cuts/cut_pool_internal.hpp"
#include "mip/cuts/cut_tighten.hpp"
#include "mip/cuts/node_proof.hpp"
#include "mip/ind_search.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/node_process.hpp"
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
    (void)thread;
    if (set == nullptr || mode != 0 || node_lp->qconstrs != nullptr || lp_has_qobj(node_lp) != 0) return 0;
    // Several threads on one solve state would add to the pool and the
    // bounds in an order that depends on timing.
    if (ctl != nullptr && ctl->seqnum_step > 1) return 0;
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
    if (g_observer != nullptr) g_observer(g_observer_user, n, ind.p, val.p, r);
    const char* types = problem->data->ctype;
    std::int32_t nnz = n;
    int tightened = 0;
    (void)cut_tighten_row(env, types, glb, gub, 3, &nnz, &r, ind.p, val.p, nullptr, &tightened);
    n = nnz;
    if (n == 0) return 0;
    if (g_observer != nullptr) g_observer(g_observer_user, n, ind.p, val.p, r);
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
        return cpool_add_cut_to_pool(env, set->shared_pool, kProofCutKindRow, rank, n, 'L', r, 1e75, ind.p, val.p,
                                     nullptr, nullptr, nullptr);
    return 0;
}

}  // namespace zelmo

// The uncrush of a solution of the cone problem presolve made from a
// quadratically constrained problem: the whole postsolve stack replayed
// (cone records included) into the columns, slacks and, when the duals
// were recorded, the row duals, reduced costs and the dual-slack vector of
// every quadratic constraint of the problem the caller built. The older way
// (ZELMO_OLDSTYLE_UNCRUSH=yes) maps the column values alone.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/memory.hpp"
#include "simplex/spx_vectors.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Turns the solution of the presolved problem into one for the problem the caller built, and
// stores it in that problem's solution record. qcp_uncrush_solution reads the reduced solution
// into work arrays, maps it to original indices, replays the presolve steps and recomputes slacks
// and objective from the resulting x. The small holder types free the work arrays on every return,
// so early exits need no clean-up. The solution record is written after the replay has succeeded.
constexpr int kParamDjWithCones = 1140;

// Counts the range columns stored behind the ordinary ones, when there are any: 10 columns with
// ncols_rng = 12 give 12.
std::int32_t data_columns(const lp_data* d) { return d->ncols_rng > d->ncols ? d->ncols_rng : d->ncols; }

// Zeroed doubles that free themselves.
struct zeroed {
    env_array<double> a;
    zeroed(zlmenv* env, std::int64_t n) : a(env, n) {
        if (a.p != nullptr) std::memset(a.p, 0, sizeof(double) * static_cast<std::size_t>(n > 0 ? n : 1));
    }
    double* p() const { return a.p; }
};

// Owns the dual-slack vectors while the replay fills them. The zeroed allocation makes every ind
// and val null, so the destructor can free the vectors that were never filled and those whose
// arrays were handed on.
struct qc_vectors_holder {
    zlmenv* env;
    qc_vector* v = nullptr;
    std::int32_t k = 0;
    qc_vectors_holder(zlmenv* e, std::int32_t count) : env(e), k(count) {
        v = static_cast<qc_vector*>(mem_env_calloc(env, static_cast<std::uint64_t>(count > 0 ? count : 1), sizeof(qc_vector)));
    }
    ~qc_vectors_holder() {
        if (v == nullptr) return;
        for (std::int32_t q = 0; q < k; ++q) {
            mem_free_env(env, &v[q].ind);
            mem_free_env(env, &v[q].val);
        }
        mem_free_env(env, &v);
    }
};

// Range columns carry their row's slack; the row then reads 0.
void spread_ranges(const lp_data* d, double* x, double* slack) {
    // A range column's first matrix entry names its row. If column 10 belongs to row 4 and that
    // row has slack 1.5, x[10] becomes 1.5 and slack[4] becomes 0.
    for (std::int32_t p = d->ncols; p < d->ncols_rng; ++p) {
        const std::int32_t i = d->matind[d->matbeg[p]];
        x[p] = slack[i];
        slack[i] = 0.0;
    }
}

}  // namespace

int qcp_num_dslack_vectors(const zlmlp* lp) {
    const std::int32_t now = lp->qconstrs != nullptr ? lp->qconstrs->count : 0;
    if (lp->presolve == nullptr) return now;
    // Takes the larger count, since presolve's number and the present one can differ, and adds one
    // vector if the objective was made into a cone: 3 and 2 with such a cone give 4.
    return std::max(lp->presolve->n_qconstr, now) + (lp->presolve->qc_objective_cone != 0 ? 1 : 0);
}

int qcp_uncrush_solution(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    if (ps == nullptr) return ZLMERR_PRESLV_NO_PROB;
    zlmlp* red = ps->reduced_lp;
    const lp_data* d = lp->data;
    const lp_data* r = red != nullptr ? red->data : nullptr;
    const std::int32_t nc = data_columns(d), nr = d->nrows;
    const std::int32_t N = ps->orig_cols, R = ps->orig_rows;
    const std::int32_t rc_cols = r != nullptr ? data_columns(r) : 0, rc_rows = r != nullptr ? r->nrows : 0;
    // Work arrays cover the caller's problem, presolve's original sizes and the reduced problem,
    // as the steps below index them in all three numberings.
    const std::int32_t Lc = std::max({nc, N, rc_cols}), Lr = std::max({nr, R, rc_rows});
    const char* style = std::getenv("ZELMO_OLDSTYLE_UNCRUSH");
    const bool old_style = style != nullptr && std::strcmp(style, "yes") == 0;
    // Duals are rebuilt when presolve kept what they need, neither problem is a MIP and the
    // parameter asks for them. The older way never gives duals.
    const bool rebuild = !old_style && ps->duals_unavailable == 0 && ps->is_mip == 0 &&
                         param_int(env, ZLM_PARAM_CALCQCPDUALS) != 0 && !lp_is_mip(lp);
    const std::int32_t K = qcp_num_dslack_vectors(lp);
    zeroed x(env, Lc), slack(env, Lr), xr(env, rc_cols > 0 ? rc_cols : 1);
    zeroed sr(env, rc_rows > 0 ? rc_rows : 1), pr(env, rc_rows > 0 ? rc_rows : 1), dr(env, rc_cols > 0 ? rc_cols : 1);
    // Arrays that are not needed still get one entry, so the single null test below works for all
    // of them.
    zeroed dj(env, rebuild ? Lc : 1), dj_alt(env, rebuild ? Lc : 1), pi(env, rebuild ? Lr : 1);
    env_array<std::int32_t> cmap(env, Lc), rmap(env, Lr);
    qc_vectors_holder vecs(env, rebuild ? K : 0);
    if (x.p() == nullptr || slack.p() == nullptr || xr.p() == nullptr || sr.p() == nullptr || pr.p() == nullptr ||
        dr.p() == nullptr || dj.p() == nullptr || dj_alt.p() == nullptr || pi.p() == nullptr || cmap.p == nullptr ||
        rmap.p == nullptr || vecs.v == nullptr)
        return ZLMERR_NO_MEMORY;
    bool have = false;
    if (r != nullptr) {
        have = lp_has_any_solution(red) &&
               lp_solution_core(env, red, nullptr, nullptr, xr.p(), pr.p(), sr.p(), dr.p(), 0, r->nrows - 1, 0,
                                r->ncols - 1) == 0;
        // A failed query may have written some of the arrays, so they are cleared again and the
        // replay starts from zeros.
        if (!have) {
            std::memset(xr.p(), 0, sizeof(double) * static_cast<std::size_t>(rc_cols > 0 ? rc_cols : 1));
            std::memset(sr.p(), 0, sizeof(double) * static_cast<std::size_t>(rc_rows > 0 ? rc_rows : 1));
            std::memset(pr.p(), 0, sizeof(double) * static_cast<std::size_t>(rc_rows > 0 ? rc_rows : 1));
            std::memset(dr.p(), 0, sizeof(double) * static_cast<std::size_t>(rc_cols > 0 ? rc_cols : 1));
        } else {
            spread_ranges(r, xr.p(), sr.p());
        }
    }
    int rc = 0;
    if (old_style) {
        rc = post_uncrush_x(env, lp, x.p(), xr.p(), N);
        if (rc == 0) rc = qual_slack_from_x(env, lp, x.p(), slack.p(), 0);
        if (rc != 0) return rc;
        post_fold_range_columns(1, lp, nullptr, nullptr, x.p(), slack.p(), ps->col_map, R);
    } else {
        // The columns and rows the cone build added at the end of presolve
        // map to themselves.
        for (std::int32_t j = 0; j < Lc; ++j) cmap[j] = j < N ? ps->col_map[j] : j < rc_cols ? j : -1;
        for (std::int32_t i = 0; i < Lr; ++i) rmap[i] = i < R ? ps->row_map[i] : i < rc_rows ? i : -1;
        if (r != nullptr) {
            post_map_reduced_solution(cmap.p, rmap.p, Lc, Lr, x.p(),
                                      rebuild ? pi.p() : nullptr, ps->obj_sense, slack.p(),
                                      rebuild ? dj.p() : nullptr, xr.p(), pr.p(), sr.p(), dr.p());
        }
        const int duals_feasible = r != nullptr && have && red->solution != nullptr ? red->solution->dfeas : 1;
        // Also runs when there is no reduced problem: the replay then starts from the zeroed
        // arrays and the recorded steps supply the values.
        rc = presolve_uncrush(env, lp, nullptr, nullptr, x.p(), slack.p(), rebuild ? pi.p() : nullptr,
                              rebuild ? dj.p() : nullptr, 1, 1, duals_feasible, 1, rebuild ? dr.p() : nullptr,
                              rebuild ? pr.p() : nullptr, xr.p(), rebuild ? vecs.v : nullptr,
                              rebuild ? dj_alt.p() : nullptr);
        if (rc != 0) return rc;
        // General constraints presolve rewrote as rows and columns get
        // their own columns' values back from what the rows left.
        for (gc_reform_node* node = lp->reform_head; node != nullptr; node = node->next) {
            if (node->ops == nullptr || node->ops->restore == nullptr) continue;
            if (int s = node->ops->restore(env, node->data, x.p()); s != 0) return s;
        }
        // The restore hooks above may have changed x, so the slacks mapped and replayed earlier
        // are replaced by ones computed from the final x.
        rc = qual_slack_from_x(env, lp, x.p(), slack.p(), 0);
        if (rc != 0) return rc;
        post_fold_range_columns(1, lp, nullptr, nullptr, x.p(), slack.p(), ps->col_map, R);
    }
    const bool duals = rebuild && ps->duals_unavailable == 0;
    if (int s = lp_solution_prepare(env, lp, kAlgBarrier); s != 0) return s;
    lp_solution* s = lp->solution;
    // Copies just the caller's own columns and rows; the work arrays can be longer because of
    // presolve's additions.
    for (std::int32_t j = 0; j < nc; ++j) s->x[j] = x.p()[j];
    for (std::int32_t i = 0; i < nr; ++i) s->slack[i] = slack.p()[i];
    if (duals) {
        // The replay fills two versions of the reduced costs, and the parameter chooses which one
        // the caller sees.
        const double* src = param_int(env, kParamDjWithCones) != 0 ? dj.p() : dj_alt.p();
        for (std::int32_t i = 0; i < nr; ++i) s->pi[i] = pi.p()[i];
        for (std::int32_t j = 0; j < nc; ++j) s->dj[j] = src[j];
        const std::int32_t moved = std::min(K, s->npieces);
        // The old vectors are released before their slots are overwritten, otherwise their arrays
        // would be lost.
        for (std::int32_t q = 0; q < s->npieces; ++q) spx_svec_free(env, &s->pieces[q]);
        for (std::int32_t q = 0; q < moved; ++q) {
            s->pieces[q].count = vecs.v[q].count;
            s->pieces[q].ind = vecs.v[q].ind;
            s->pieces[q].val = vecs.v[q].val;
            // Ownership of the arrays has passed to the solution record. Clearing the pointers
            // keeps the holder's destructor from freeing them a second time.
            vecs.v[q].ind = nullptr;
            vecs.v[q].val = nullptr;
            vecs.v[q].count = 0;
        }
    } else {
        s->pi = nullptr;
        s->dj = nullptr;
    }
    // Evaluated on the caller's problem at the final x, so the value does not depend on how
    // presolve rewrote the objective.
    s->sol_values[0] = qual_objective_value(lp, x.p(), clk_current(env));
    s->sol_value_count = 1;
    s->exists = 1;
    s->current = 1;
    // Without a reduced problem there is no status to take over and both flags are set. With one,
    // its flags are copied, or cleared if it has no solution record.
    if (red == nullptr) {
        s->pfeas = s->dfeas = 1;
    } else if (lp_has_solution_record(red) && red->solution != nullptr) {
        s->pfeas = red->solution->pfeas;
        s->dfeas = red->solution->dfeas;
    } else {
        s->pfeas = s->dfeas = 0;
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(Lc) + 4 * static_cast<std::uint64_t>(Lr));
    return 0;
}

}  // namespace zelmo

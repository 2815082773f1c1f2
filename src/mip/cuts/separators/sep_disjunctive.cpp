// Disjunctive cuts from two branch bases. The node LP is copied in
// equality form with explicit slack columns ("disjd", in the user's units);
// for up to 100 fractional integer columns v, ranked by their tableau
// estimates, both branches of the split on v are solved from the node
// basis with the dual simplex, and the two optimal bases give one cut
// valid for both (disj_build_cut). A branch that is infeasible, or whose
// estimate already reaches the cutoff gap, closes that side of v in the
// solve state's bounds instead.
//
// A ranged row gets a slack column bounded by its range, so every row of
// the copy holds with equality at the node point whatever its sense. The
// branches are v in [f - 1, f] and [f + 1, f + 2], so that v stays nonbasic
// at the split's bound and never fixed; points farther out are still
// covered: a cut that the node point violates and that holds on both unit
// slabs holds on the whole node, since the segment from a violating point
// to the node point would cross a slab.
#include <algorithm>
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/disjunctive.hpp"
#include "mip/cuts/work_charge.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Builds a slack-extended equality copy of the root node LP and works through fractional integer
// columns on it, one at a time. sep_disjunctive fills ext_lp through build_ext, ranks the
// candidates, then solves a down and an up branch on the copy and hands both optimal bases to
// disj_build_cut. The result for a candidate is a cut in the shared pool, a tighter global bound,
// or nothing. The copy is reused for all candidates, so the bounds of the branched column must be
// put back before the next one. Parameters changed for the run are restored by a guard object.
constexpr int kHiddenDualMode = 1017;
constexpr int kMaxCandidates = 100;
constexpr double kZero = 1e-10;
constexpr double kNoGap = 1e37;
constexpr double kInf = 1e20;
// Marks a candidate as used. It lies far below the -1 that the selection loop demands, so a picked
// column cannot come up again.
constexpr double kPicked = -1e75;

// The settings the call changes, put back on every path out.
struct disj_settings {
    zlmenv* env;
    int dual_mode;
    double epopt;
    // The old values are read in the initialiser list, before the body overwrites them. The
    // optimality tolerance is cut to a hundredth but not below 1e-9: 1e-6 becomes 1e-8 and 1e-8
    // becomes 1e-9, while a value already at or under 1e-9 stays.
    explicit disj_settings(zlmenv* e)
        : env(e), dual_mode(param_int(e, kHiddenDualMode)), epopt(param_dbl(e, ZLM_PARAM_EPOPT)) {
        (void)param_set_int(env, kHiddenDualMode, 0);
        if (epopt > 1e-9) (void)param_set_dbl(env, ZLM_PARAM_EPOPT, std::max(0.01 * epopt, 1e-9));
    }
    ~disj_settings() {
        (void)param_set_int(env, kHiddenDualMode, dual_mode);
        (void)param_set_dbl(env, ZLM_PARAM_EPOPT, epopt);
    }
};

struct lp_holder {
    zlmenv* env;
    zlmlp* lp = nullptr;
    ~lp_holder() { lp_free(env, &lp); }
};

// A limit or abort status of the search, with an incumbent in its
// feasible form.
int with_incumbent(const mip_solve_state* state, int status) {
    const bool have = state != nullptr && state->incumbents != nullptr && inc_has_incumbent(state->incumbents) != 0;
    if (!have) return status;
    switch (status) {
        case ZLMMIP_TIME_LIM_INFEAS: return ZLMMIP_TIME_LIM_FEAS;
        case ZLMMIP_DETTIME_LIM_INFEAS: return ZLMMIP_DETTIME_LIM_FEAS;
        case ZLMMIP_ABORT_INFEAS: return ZLMMIP_ABORT_FEAS;
        default: return status;
    }
}

// The equality-form copy of the node LP and what the candidates need.
struct ext_lp {
    zlmenv* env;
    std::int32_t n = 0, m = 0, N = 0;
    env_array<std::int64_t> cbeg, rbeg, rend;
    env_array<std::int32_t> ccnt, cind, rind, rlen, slack_row, cstat, rstat, head, pos, col, sD, sU, rtmp, list, ind;
    env_array<double> cval, rval, rhs, lb, ub, obj, x, dj, xb, frac, down, up, score, objc, djD, djU, xU, y, alpha,
        val;
    env_array<char> sense, esense;
    env_array<double> slack_coef, rng;
    ext_lp(zlmenv* e, std::int32_t n_, std::int32_t m_, std::int32_t N_, std::int64_t nnz)
        : env(e), n(n_), m(m_), N(N_), cbeg(e, N_ + 1), rbeg(e, m_ + 1), rend(e, m_), ccnt(e, N_),
          cind(e, nnz + N_ - n_), rind(e, nnz + N_ - n_), rlen(e, m_), slack_row(e, N_ - n_), cstat(e, N_),
          rstat(e, m_), head(e, m_), pos(e, m_), col(e, m_), sD(e, N_), sU(e, N_), rtmp(e, m_), list(e, N_),
          ind(e, n_), cval(e, nnz + N_ - n_), rval(e, nnz + N_ - n_), rhs(e, m_), lb(e, N_), ub(e, N_),
          obj(e, N_), x(e, N_), dj(e, n_), xb(e, m_), frac(e, m_), down(e, m_), up(e, m_), score(e, m_),
          objc(e, N_), djD(e, N_), djU(e, N_), xU(e, N_), y(e, m_), alpha(e, N_), val(e, n_), sense(e, m_),
          esense(e, m_), slack_coef(e, N_ - n_), rng(e, m_) {}
    // The constructor cannot report a failed allocation, so this must be asked before an array is
    // touched.
    bool ok() const {
        for (const void* p : {static_cast<const void*>(cbeg.p), static_cast<const void*>(rbeg.p),
                              static_cast<const void*>(rend.p), static_cast<const void*>(ccnt.p),
                              static_cast<const void*>(cind.p), static_cast<const void*>(rind.p),
                              static_cast<const void*>(rlen.p), static_cast<const void*>(slack_row.p),
                              static_cast<const void*>(cstat.p), static_cast<const void*>(rstat.p),
                              static_cast<const void*>(head.p), static_cast<const void*>(pos.p),
                              static_cast<const void*>(col.p), static_cast<const void*>(sD.p),
                              static_cast<const void*>(sU.p), static_cast<const void*>(rtmp.p),
                              static_cast<const void*>(list.p), static_cast<const void*>(ind.p),
                              static_cast<const void*>(cval.p), static_cast<const void*>(rval.p),
                              static_cast<const void*>(rhs.p), static_cast<const void*>(lb.p),
                              static_cast<const void*>(ub.p), static_cast<const void*>(obj.p),
                              static_cast<const void*>(x.p), static_cast<const void*>(dj.p),
                              static_cast<const void*>(xb.p), static_cast<const void*>(frac.p),
                              static_cast<const void*>(down.p), static_cast<const void*>(up.p),
                              static_cast<const void*>(score.p), static_cast<const void*>(objc.p),
                              static_cast<const void*>(djD.p), static_cast<const void*>(djU.p),
                              static_cast<const void*>(xU.p), static_cast<const void*>(y.p),
                              static_cast<const void*>(alpha.p), static_cast<const void*>(val.p),
                              static_cast<const void*>(sense.p), static_cast<const void*>(esense.p),
                              static_cast<const void*>(slack_coef.p), static_cast<const void*>(rng.p)})
            if (p == nullptr) return false;
        return true;
    }
};

// Reads the node LP into the copy: columns, slack columns, the row-wise
// matrix, the node point extended to the slacks and the extended basis.
int build_ext(zlmenv* env, zlmlp* node_lp, ext_lp* e, std::int64_t nnz, std::uint64_t* work) {
    const std::int32_t n = e->n, m = e->m;
    std::int64_t got = 0, surplus = 0;
    if (nnz > 0) {
        if (int rc = lp_get_cols(env, node_lp, &got, e->cbeg.p, e->cind.p, e->cval.p, nnz, &surplus, 0, n - 1);
            rc != 0)
            return rc;
    } else {
        for (std::int32_t j = 0; j < n; ++j) e->cbeg[j] = 0;
    }
    if (m > 0) {
        if (int rc = lp_get_rhs(env, node_lp, e->rhs.p, 0, m - 1); rc != 0) return rc;
        if (int rc = lp_get_sense(env, node_lp, e->sense.p, 0, m - 1); rc != 0) return rc;
        for (std::int32_t i = 0; i < m; ++i) e->rng[i] = 0.0;
        bool ranged = false;
        // The range values are fetched only if some row is ranged; otherwise the zeros set above
        // stand.
        for (std::int32_t i = 0; i < m; ++i) ranged = ranged || e->sense[i] == 'R';
        if (ranged)
            if (int rc = lp_get_rngval(env, node_lp, e->rng.p, 0, m - 1); rc != 0) return rc;
    }
    if (n > 0) {
        if (int rc = lp_get_lb(env, node_lp, e->lb.p, 0, n - 1); rc != 0) return rc;
        if (int rc = lp_get_ub(env, node_lp, e->ub.p, 0, n - 1); rc != 0) return rc;
        if (int rc = lp_get_obj(env, node_lp, e->obj.p, 0, n - 1); rc != 0) return rc;
    }
    // A maximisation has its objective negated, so the copy minimises in either case and reduced
    // costs have one sign convention.
    const double sigma = node_lp->data->objsense >= 0 ? 1.0 : -1.0;
    for (std::int32_t j = 0; j < n; ++j) {
        e->obj[j] *= sigma;
        // Bounds are clipped to 1e20 in size so that infinite ones have a single representation in
        // the copy.
        e->lb[j] = std::max(e->lb[j], -kInf);
        e->ub[j] = std::min(e->ub[j], kInf);
    }
    // Closes the last structural column, and must be set before the counts below are taken as
    // differences of neighbouring starts.
    e->cbeg[n] = nnz;
    for (std::int32_t j = 0; j < n; ++j) e->ccnt[j] = static_cast<std::int32_t>(e->cbeg[j + 1] - e->cbeg[j]);
    // Slack columns in row order: +1 in an 'L' row, -1 in a 'G' row, -1 in
    // a ranged row with the range as its bounds.
    std::int64_t at = nnz;
    std::int32_t s = n;
    for (std::int32_t i = 0; i < m; ++i) {
        e->esense[i] = 'E';
        const char t = e->sense[i];
        if (t == 'E') continue;
        // 'L' becomes a x + s = b, while 'G' and 'R' become a x - s = b. For a ranged row s is
        // therefore the activity minus the right-hand side.
        const double coef = t == 'L' ? 1.0 : -1.0;
        e->cbeg[s] = at;
        e->cind[at] = i;
        e->cval[at] = coef;
        ++at;
        e->ccnt[s] = 1;
        e->slack_row[s - n] = i;
        e->slack_coef[s - n] = coef;
        e->obj[s] = 0.0;
        if (t == 'R') {
            // The range may have either sign. With right-hand side 4 and range -3 the slack lies
            // in [-3, 0], so the activity runs from 1 to 4.
            e->lb[s] = std::min(0.0, e->rng[i]);
            e->ub[s] = std::max(0.0, e->rng[i]);
        } else {
            e->lb[s] = 0.0;
            e->ub[s] = kInf;
        }
        ++s;
    }
    // at is now nnz plus the number of slack columns, and this entry closes the last of them.
    e->cbeg[e->N] = at;
    for (std::int32_t i = 0; i < m; ++i) e->rlen[i] = 0;
    for (std::int64_t k = 0; k < at; ++k) ++e->rlen[e->cind[k]];
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < m; ++i) total += e->rlen[i];
    env_array<std::int64_t> cend(env, e->N);
    if (cend.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < e->N; ++j) cend[j] = e->cbeg[j + 1];
    pre_transpose_active(m, e->N, e->rlen.p, e->cbeg.p, cend.p, e->cind.p, -1.0, e->cval.p, e->rbeg.p, e->rend.p,
                         e->rind.p, e->rval.p, clk_current(env));
    // Later loops read row i from rbeg[i] to rbeg[i + 1], so the last row needs this end mark.
    e->rbeg[m] = total;
    *work += 3u * static_cast<std::uint64_t>(at) + 2u * static_cast<std::uint64_t>(e->N + m);

    // The node point and basis, extended to the slack columns.
    if (int rc = lp_get_x(env, node_lp, e->x.p, 0, n - 1); rc != 0) return rc;
    if (int rc = lp_get_dj(env, node_lp, e->dj.p, 0, n - 1); rc != 0) return rc;
    // Without a basis neither the branches nor the tableau rows have a starting point, so this is
    // an error and not a quiet return.
    if (!lp_has_basis(node_lp)) return ZLMERR_NO_BASIS;
    if (int rc = lp_get_base(env, node_lp, e->cstat.p, e->rstat.p); rc != 0) return rc;
    for (std::int32_t j = n; j < e->N; ++j) {
        const std::int32_t i = e->slack_row[j - n];
        double act = 0.0;
        for (std::int64_t k = e->rbeg[i]; k < e->rbeg[i + 1]; ++k)
            if (e->rind[k] < n) act += e->rval[k] * e->x[e->rind[k]];
        // Solves the equality for the slack. A 'G' row with right-hand side 2 and activity 5 gives
        // (2 - 5) / -1 = 3.
        e->x[j] = (e->rhs[i] - act) / e->slack_coef[j - n];
        std::int32_t st = e->rstat[i];
        if (st != ZLM_BASIC) {
            // A nonbasic slack of a ranged row may sit at either end, and the closer bound
            // decides. The other slacks have a finite bound only at 0, so they can only be at
            // lower.
            if (e->sense[i] == 'R')
                st = std::fabs(e->x[j] - e->lb[j]) <= std::fabs(e->x[j] - e->ub[j]) ? ZLM_AT_LOWER : ZLM_AT_UPPER;
            else
                st = ZLM_AT_LOWER;
        }
        e->cstat[j] = st;
    }
    // The rows of the copy are equalities and are set nonbasic; the basic status of an inequality
    // row now lives in its slack column.
    for (std::int32_t i = 0; i < m; ++i) e->rstat[i] = ZLM_AT_LOWER;
    *work += 2u * static_cast<std::uint64_t>(total + e->N);
    return 0;
}

}  // namespace

int sep_disjunctive(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_ext* ext, mip_solve_state* state, int max_cuts,
                    std::int64_t max_nonzeros, cut_pool_set* set, int thread, std::int64_t node, int* cuts,
                    std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    // The cut holds within the node's bounds only, and the pool is shared
    // by the whole tree: below the root it must not be made.
    if (node != 0 || node_lp == nullptr || node_lp->data == nullptr || set == nullptr) return 0;
    // Set up before any simplex work so that the changed tolerances apply throughout, and undone
    // on each return after this point.
    disj_settings settings(env);
    if (max_cuts < 1 || max_nonzeros < 1) return 0;
    if (lp_has_qobj_type(node_lp) || lp_has_qconstr_type(node_lp) || !lp_solution_primal_feasible(node_lp) ||
        !lp_has_basic_primal(node_lp))
        return 0;
    // Has to precede the reads of basis, basis head and tableau rows further down.
    if (int rc = spx_prepare_basis(env, node_lp, 0, 1); rc != 0) return rc;
    const std::int32_t n = node_lp->data->ncols, m = node_lp->data->nrows;
    // Column types come from the problem, so they can be used only when the node LP has the same
    // number of columns.
    const char* ctype = problem != nullptr && problem->data != nullptr && problem->data->ncols == n
                            ? problem->data->ctype
                            : nullptr;
    if (ctype == nullptr || n == 0 || m == 0) return 0;
    // Rows from r0 on are those the node LP holds beyond the problem's own, which are treated as
    // cuts.
    const std::int32_t r0 = std::min(problem->data->nrows, m);
    detclock* ticks = clk_current(env);
    clk_deferred_charge charge{ticks};
    std::uint64_t& work = charge.units;

    // The generation of the cuts: one above the cut rows the node holds.
    int generation = 1;
    if (m > r0) {
        int top = 0;
        for (int q = 0; q < m - r0; ++q) top = std::max(top, cpool_shared_cut_status(env, set, q));
        // Cut rows with statuses 1 and 3 give generation 4; with no cut rows it stays 1.
        generation = top + 1;
    }
    std::int32_t inequalities = 0, first_cut_slack = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        if (node_lp->data->sense[i] == 'E') continue;
        ++inequalities;
        // Slacks are numbered in row order, so this count gives the index of the first slack that
        // belongs to a cut row. With 10 columns, problem rows L, E, G and one cut row L it is 2:
        // cut slacks start at column 12 and N is 13.
        if (i < r0) ++first_cut_slack;
    }
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += node_lp->data->matcnt[j];
    const std::int32_t N = n + inequalities;
    ext_lp e(env, n, m, N, nnz);
    if (!e.ok()) return ZLMERR_NO_MEMORY;
    if (int rc = build_ext(env, node_lp, &e, nnz, &work); rc != 0) return rc;

    // Candidates: fractional basic integer columns, with their estimates.
    if (int rc = spx_get_bhead(env, node_lp, e.head.p, e.xb.p); rc != 0) return rc;
    const double epint = param_dbl(env, ZLM_PARAM_EPINT);
    std::int32_t c = 0;
    for (std::int32_t p = 0; p < m; ++p) {
        const std::int32_t j = e.head[p];
        // Basis positions held by a row's slack have an index outside 0 to n - 1 and are skipped
        // along with continuous columns.
        if (j < 0 || j >= n || ctype[j] == 'C') continue;
        const double f = e.x[j] - std::floor(e.x[j]);
        // A value within the integrality tolerance of an integer offers no useful split.
        if (f <= epint || f >= 1.0 - epint) continue;
        e.pos[c] = p;
        e.col[c] = j;
        e.frac[c] = f;
        e.down[c] = e.up[c] = 0.0;
        ++c;
    }
    if (c > 0) sb_tableau_rows(env, node_lp, c, e.pos.p, e.frac.p, e.down.p, e.up.p, epint);
    // The weight of 100 on the smaller estimate favours columns that move the objective on both
    // sides. Estimates 0.2 and 0.5 score 0.5 + 20 = 20.5 and beat 0 and 9, which score 9.
    for (std::int32_t k = 0; k < c; ++k) e.score[k] = std::max(e.down[k], e.up[k]) + 100.0 * std::min(e.down[k], e.up[k]);
    double z = 0.0;
    if (int rc = lp_get_objval(env, node_lp, &z); rc != 0) return rc;
    // Left at 1e37, the gap is beyond any realistic estimate and closes nothing. It is lowered
    // only for a minimisation whose cutoff may be used as a global proof.
    double gap = kNoGap;
    // The estimates are rises of a minimisation.
    // None while populate keeps what lies past the cutoff.
    if (state != nullptr && state->incumbents != nullptr && node_lp->data->objsense > 0 &&
        branch_cutoff_proves_global(env, state))
        gap = std::min(inc_get_cutoff(env, state->incumbents) - z, kNoGap);
    work += 3u * static_cast<std::uint64_t>(m + c);

    // "disjd": the copy as an LP of its own.
    lp_holder disjd{env};
    int status = 0;
    disjd.lp = lp_create(env, &status, "disjd");
    if (status != 0 || disjd.lp == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    disjd.lp->probtype = kProbNodeLp;
    if (int rc = lp_copy_lp(env, disjd.lp, N, m, 1, e.obj.p, e.rhs.p, e.esense.p, e.cbeg.p, e.ccnt.p, e.cind.p,
                            e.cval.p, e.lb.p, e.ub.p, nullptr, nullptr, nullptr);
        rc != 0)
        return rc;
    // The identity list lets lp_chg_obj replace the entire objective in one call for each
    // candidate.
    for (std::int32_t j = 0; j < N; ++j) e.list[j] = j;

    // Borrows the arrays of e without copying them. e is declared earlier and so outlives it.
    disj_problem prob;
    prob.n = n;
    prob.ncols_ext = N;
    prob.m = m;
    prob.first_cut_slack = n + first_cut_slack;
    prob.cbeg = e.cbeg.p;
    prob.cind = e.cind.p;
    prob.cval = e.cval.p;
    prob.rbeg = e.rbeg.p;
    prob.rind = e.rind.p;
    prob.rval = e.rval.p;
    prob.rhs = e.rhs.p;
    prob.lb = e.lb.p;
    prob.ub = e.ub.p;
    prob.ctype = ctype;
    prob.slack_row = e.slack_row.p;
    prob.slack_coef = e.slack_coef.p;

    clk_timer timer;
    clk_timer_init(&timer);
    clk_timer_start(env, &timer);
    std::uint64_t info_ticks = 0;
    if (state != nullptr)
        status = cb_invoke_info(env, problem, state, node_lp, 0, thread, 0.0, ZLM_CALLBACK_MIP_DISJCUT, 0, &info_ticks,
                                1);
    const std::int32_t t = std::min<std::int32_t>(c, kMaxCandidates);
    const bool display = param_int(env, ZLM_PARAM_MIPDISPLAY) >= 1 && (state == nullptr || state->summary.restarts == 0);
    // normal_end drops to false when a limit, a callback or disj_build_cut stops the run, and the
    // closing callback is then not sent.
    bool warned = false, normal_end = status == 0;
    // Bounds only ever tighten, through min and max. Writing global bounds is allowed because
    // nodes other than the root returned at the start. A closed side counts as a cut, so it also
    // uses up max_cuts.
    auto tighten = [&](std::int32_t v, bool upper, double value) {
        if (state != nullptr && state->global_lb != nullptr && state->global_ub != nullptr) {
            if (upper) state->global_ub[v] = std::min(state->global_ub[v], value);
            else state->global_lb[v] = std::max(state->global_lb[v], value);
        }
        ++*cuts;
    };
    std::int32_t examined = 0;
    while (status == 0 && examined < t) {
        if (*cuts >= max_cuts || *nonzeros >= max_nonzeros) break;
        if (int st = lim_check_termination(env); st != 0) {
            status = lim_limit_status_for_mip(st);
            normal_end = false;
            break;
        }
        if (state != nullptr) {
            status = cb_invoke_info(env, problem, state, node_lp, 0, thread, static_cast<double>(examined) / t,
                                    ZLM_CALLBACK_MIP_DISJCUT, 0, &info_ticks, 0);
            if (status != 0) {
                normal_end = false;
                break;
            }
        }
        if (display && clk_timer_interval_due(env, &timer, -1.0))
            chan_print(env, env->channel[kChanResults],
                       "Elapsed time = %.2f sec. (%.2f ticks) for %lld of %lld disjunctive candidates\n",
                       clk_timer_seconds(env, &timer), clk_timer_ticks(env, &timer),
                       static_cast<long long>(examined), static_cast<long long>(t));
        std::int32_t best = -1;
        // A linear scan for each pick is enough, since at most 100 picks are made.
        for (std::int32_t k = 0; k < c; ++k)
            if (e.score[k] > -1.0 && (best < 0 || e.score[k] > e.score[best])) best = k;
        work += static_cast<std::uint64_t>(c);
        if (best < 0) break;
        e.score[best] = kPicked;
        ++examined;
        const std::int32_t v = e.col[best];
        const double xv = e.x[v], f = std::floor(xv), cc = std::ceil(xv);
        // One of the rounded values lies outside the bounds, or the value is integral, so there is
        // no split. The candidate still counts as examined.
        if (e.lb[v] > f || cc > e.ub[v] || f == cc) continue;
        double dn = e.down[best], upv = e.up[best];
        // An estimated rise that reaches the gap means that side holds nothing better than the
        // cutoff. With v = 2.4 a closed up side sets the upper bound to 2 and a closed down side
        // the lower bound to 3. If both close, the bounds cross, which says no improving solution
        // is left.
        if (upv >= gap || dn >= gap) {
            if (upv >= gap) tighten(v, true, f);
            if (dn >= gap) tighten(v, false, cc);
            continue;
        }
        // The branch objective: the node's for the first candidate (and the
        // next two general integers), else a distance from the node vertex
        // along the candidate's tableau row.
        const bool binary = ctype[v] == 'B' || (e.lb[v] >= 0.0 && e.ub[v] <= 1.0);
        if (examined == 1 || (examined <= 3 && !binary)) {
            for (std::int32_t j = 0; j < N; ++j) e.objc[j] = e.obj[j];
        } else {
            for (std::int32_t i = 0; i < m; ++i) e.y[i] = 0.0;
            // A unit vector at the candidate's basis position, run through btran, gives that row
            // of the basis inverse. Multiplying it with the rows of the copy below yields the
            // tableau row alpha, slack columns included.
            e.y[e.pos[best]] = 1.0;
            if (int rc = spx_btran_api(env, node_lp, e.y.p); rc != 0) {
                status = rc;
                break;
            }
            for (std::int32_t j = 0; j < N; ++j) e.alpha[j] = 0.0;
            for (std::int32_t i = 0; i < m; ++i) {
                if (std::fabs(e.y[i]) <= kZero) continue;
                for (std::int64_t k = e.rbeg[i]; k < e.rbeg[i + 1]; ++k) e.alpha[e.rind[k]] += e.y[i] * e.rval[k];
                work += 3u * static_cast<std::uint64_t>(e.rbeg[i + 1] - e.rbeg[i]);
            }
            // With both estimates near zero they cannot tell the sides apart, so the distances to
            // the two integers stand in. At v = 2.4 they are 0.4 down and 0.6 up. Only the
            // comparison of dn and upv matters from here on.
            if (dn < 1e-5 && upv < 1e-5) {
                upv = cc - xv;
                dn = xv - f;
            }
            for (std::int32_t j = 0; j < N; ++j) {
                const double a = e.alpha[j];
                const std::int32_t s = e.cstat[j];
                double kept = 0.0;
                // Along the tableau row v equals a constant minus the sum of alpha_j x_j, so a
                // column at lower with positive alpha pushes v down as it rises, and one at upper
                // with negative alpha does so as it falls. These are kept when the down estimate
                // is larger, and the opposite set otherwise.
                if (dn > upv) {
                    if ((s == ZLM_AT_LOWER && a >= kZero) || (s == ZLM_AT_UPPER && a <= -kZero)) kept = a;
                } else if ((s == ZLM_AT_LOWER && a <= -kZero) || (s == ZLM_AT_UPPER && a >= kZero)) {
                    kept = -a;
                }
                double o = 0.0;
                if (std::fabs(kept) > kZero && j != v) {
                    // The cost is 1 at a lower bound and -1 at an upper one, so leaving the bound
                    // costs one per unit. Basic columns cost 0, which makes the reduced costs
                    // equal to these costs; they have the right signs, and the node basis stays
                    // dual feasible for the dual simplex.
                    if (j < n) o = s == ZLM_AT_LOWER ? 1.0 : s == ZLM_AT_UPPER ? -1.0 : 0.0;
                    else if (s == ZLM_AT_LOWER) o = 1.0;
                }
                e.objc[j] = o;
            }
            work += 4u * static_cast<std::uint64_t>(m + N);
        }
        if (int rc = lp_chg_obj(env, disjd.lp, N, e.list.p, e.objc.p); rc != 0) {
            status = rc;
            break;
        }
        // One branch: bounds, the node basis, a dual solve; 1 optimal, 2
        // infeasible or unbounded, 0 anything else.
        auto branch = [&](double lo, double hi, double* zval, double* dj, std::int32_t* stat, double* xs,
                          int* outcome) -> int {
            const std::int32_t idx[2] = {v, v};
            const char lu[2] = {'L', 'U'};
            const double bd[2] = {lo, hi};
            // Both bounds of v are set in one call, and the node basis is installed again each
            // time because the previous solve left the copy with a basis of its own.
            if (int rc = lp_chg_bds(env, disjd.lp, 2, idx, lu, bd); rc != 0) return rc;
            if (int rc = lp_copy_base(env, disjd.lp, e.cstat.p, e.rstat.p); rc != 0) return rc;
            if (int st = lim_check_termination(env); st != 0) return lim_limit_status_for_mip(st);
            if (int rc = lpopt_solve_dual(env, disjd.lp, nullptr); rc != 0) return rc;
            int lpstat = 0;
            // A failed query is not an error here: the LP's own status then decides the outcome.
            // The optimal basis is saved into stat because the second branch will replace it.
            if (int rc = lp_get_solution(env, disjd.lp, &lpstat, zval, xs, nullptr, nullptr, dj); rc != 0) {
                // No solution values at all: an infeasible or failed solve.
                lpstat = disjd.lp->status;
            }
            *outcome = 0;
            if (lpstat == ZLM_STAT_OPTIMAL) {
                if (!lp_has_basis(disjd.lp)) return ZLMERR_NO_BASIS;
                if (int rc = lp_get_base(env, disjd.lp, stat, e.rtmp.p); rc != 0) return rc;
                *outcome = 1;
            } else if (lpstat == ZLM_STAT_UNBOUNDED || lpstat == ZLM_STAT_INFEASIBLE) {
                *outcome = 2;
            }
            return 0;
        };
        // Restores v to the bounds of the copy, not to the tightened global ones. Skipping it
        // would leave a unit slab on v while other candidates are solved.
        auto restore_v = [&]() {
            const std::int32_t idx[2] = {v, v};
            const char lu[2] = {'L', 'U'};
            const double bd[2] = {e.lb[v], e.ub[v]};
            return lp_chg_bds(env, disjd.lp, 2, idx, lu, bd);
        };
        double zD = 0.0, zU = 0.0;
        int outcome = 0;
        // For v = 2.4 this is the slab [1, 2] and the up branch is [3, 4]. For a binary the slabs
        // are [-1, 0] and [1, 2], so v has room on both sides and can be nonbasic at 0 or at 1.
        status = branch(f - 1.0, f, &zD, e.djD.p, e.sD.p, nullptr, &outcome);
        if (status == 0) status = restore_v();
        if (status != 0) break;
        // With the down slab empty, v must be at least cc: a feasible point farther down, joined
        // to the node point, would pass through the slab.
        if (outcome == 2) {
            tighten(v, false, cc);
            continue;
        }
        // A solve that ended in neither of the known states stops the search for more cuts while
        // status stays 0, so what was found so far is kept.
        if (outcome == 0) break;
        // The cut needs v nonbasic exactly at f. If it settled elsewhere the split bound does not
        // bind, and the candidate is dropped before the second solve is paid for.
        if (e.sD[v] != ZLM_AT_UPPER) continue;
        status = branch(cc, cc + 1.0, &zU, e.djU.p, e.sU.p, e.xU.p, &outcome);
        if (status != 0) break;
        // v is put back first on each way out. Outcome 0 then ends the loop as in the down branch,
        // and an empty up slab caps v at f.
        if (outcome != 1) {
            status = restore_v();
            if (status != 0 || outcome == 0) break;
            tighten(v, true, f);
            continue;
        }
        if (e.sU[v] != ZLM_AT_LOWER) {
            status = restore_v();
            if (status != 0) break;
            continue;
        }
        // The reduced costs of a minimisation (the copy minimises).
        disj_branches br;
        br.v = v;
        br.f = f;
        br.z_down = zD;
        br.z_up = zU;
        br.d_down = e.djD.p;
        br.d_up = e.djU.p;
        br.s_down = e.sD.p;
        br.s_up = e.sU.p;
        br.x_up = e.xU.p;
        std::int32_t count = 0;
        double rhs = 0.0;
        int bst = 0;
        // Called while the copy still holds the up branch with its bounds and basis; v is restored
        // only afterwards, whatever the result.
        const int out = disj_build_cut(env, disjd.lp, &prob, e.x.p, &br, e.ind.p, e.val.p, &count, &rhs, &bst);
        status = restore_v();
        if (status != 0) break;
        // Running short of memory for one cut is not fatal: the warning is printed at most once
        // and the next candidate is tried.
        if (out == kDisjNoMemory) {
            if (display && !warned)
                chan_print(env, env->channel[kChanWarning], "Warning: memory low for generating disjunctive cuts.\n");
            warned = true;
            continue;
        }
        // Here the stop carries its own status in bst, which becomes the result of the call.
        if (out == kDisjStop) {
            status = bst;
            normal_end = false;
            break;
        }
        if (out != kDisjCut) continue;
        int dup = 0;
        // The cut goes in as a <= row over the node's own columns, as ind and val have room for n
        // entries only. A duplicate adds neither to the count nor to the nonzeros.
        status = cpool_add_cut(env, set, thread, kCutDisjunctive, generation, count, rhs, 1e75, 'L', e.ind.p,
                               e.val.p, &dup, nullptr, nullptr);
        if (status == 0 && dup == 0) {
            ++*cuts;
            *nonzeros += count;
        }
    }
    if (status == 0 && normal_end && state != nullptr)
        status = cb_invoke_info(env, problem, state, node_lp, 0, thread, 1.0, ZLM_CALLBACK_MIP_DISJCUT, 0, &info_ticks,
                                1);
    // Limit and abort statuses gathered in the loop are turned into their feasible form here if an
    // incumbent exists.
    return with_incumbent(state, status);
}

}  // namespace zelmo

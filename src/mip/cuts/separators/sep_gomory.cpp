// Gomory mixed-integer cuts from rows of the simplex tableau of the node LP.
//
// For each fractional basic integer column the row u = B^-T e_p is formed,
// the workspace rows are aggregated with the multipliers u (so the row reads
// x_p + sum over nonbasic variables = rhs, with the slacks of the workspace
// standing for the logicals), set-partitioning and set-packing columns at 1
// are substituted out through their rows, and the shared derivation turns
// the row into a cut with the Gomory mixed-integer generator alone. The
// candidates are taken by score, where the score comes from the tableau
// estimates of the two branches; a branch whose estimate reaches the cutoff
// gap is closed by a bound change instead.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/channel.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/cuts/separators/separators.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNoScore = -1e75;
constexpr double kMultZero = 1e-10;
constexpr double kNoGap = 1e37;
constexpr int kNoRank = 2100000000;
constexpr double kReportTicks = 1e4;

double fractional_part(double v) { return v - std::floor(v); }

// All arrays of one call, freed together.
struct gomory_arrays {
    zlmenv* env;
    int* stat = nullptr;             // columns then rows, edited by the GUB step
    std::int32_t* gub_of = nullptr;  // per column: its set-partitioning/packing row or -1
    std::int32_t* head = nullptr;
    double* xbasic = nullptr;
    std::int32_t* pos = nullptr;
    std::int32_t* col = nullptr;
    double* frac = nullptr;
    double* down = nullptr;
    double* up = nullptr;
    double* score = nullptr;
    double* u = nullptr;
    cutgen_row* row = nullptr;
    cutgen_row* copy = nullptr;
    ~gomory_arrays() {
        mem_free_env(env, &stat);
        mem_free_env(env, &gub_of);
        mem_free_env(env, &head);
        mem_free_env(env, &xbasic);
        mem_free_env(env, &pos);
        mem_free_env(env, &col);
        mem_free_env(env, &frac);
        mem_free_env(env, &down);
        mem_free_env(env, &up);
        mem_free_env(env, &score);
        mem_free_env(env, &u);
        cutgen_row_free(env, &row);
        cutgen_row_free(env, &copy);
    }
};

// A problem row whose structural entries are all 1 on 0/1 columns with
// right-hand side 1, read as an equation (its slack included).
bool unit_partition_row(const cutgen_workspace* ws, std::int32_t i) {
    if (ws->sense[i] != 'E' && ws->sense[i] != 'L') return false;
    if (std::fabs(ws->rhs[i] - 1.0) > 1e-12) return false;
    const std::int32_t n = ws->ncols;
    bool any = false;
    for (std::int64_t k = ws->row_beg[i]; k < ws->row_end[i]; ++k) {
        const std::int32_t j = ws->row_ind[k];
        if (j >= n) continue;
        const bool binary = ws->ctype[j] != 'C' && ws->lb_glob[j] >= 0.0 && ws->ub_glob[j] <= 1.0;
        if (!binary || ws->row_val[k] != 1.0) return false;
        any = true;
    }
    return any;
}

// The GUB step: each partition or packing row gets the first of its
// columns that sits at its upper bound at 1 and has no row yet; the row's
// other unassigned columns are read as nonbasic at 0 by the derivation.
std::int32_t assign_gub_rows(cutgen_workspace* ws, int* stat, std::int32_t* gub_of, detclock* ticks) {
    const std::int32_t n = ws->ncols;
    std::int32_t assigned = 0;
    std::uint64_t work = static_cast<std::uint64_t>(n);
    for (std::int32_t j = 0; j < n; ++j) gub_of[j] = -1;
    for (std::int32_t i = 0; i < ws->nmodel_rows; ++i) {
        work += 2;
        if (!unit_partition_row(ws, i)) continue;
        std::int32_t chosen = -1;
        for (std::int64_t k = ws->row_beg[i]; k < ws->row_end[i] && chosen < 0; ++k) {
            const std::int32_t j = ws->row_ind[k];
            if (j < n && stat[j] == ZLM_AT_UPPER && gub_of[j] < 0 && ws->xlp[j] > 0.9999999999) chosen = j;
        }
        if (chosen < 0) continue;
        gub_of[chosen] = i;
        ++assigned;
        for (std::int64_t k = ws->row_beg[i]; k < ws->row_end[i]; ++k) {
            const std::int32_t j = ws->row_ind[k];
            if (j < n && j != chosen && gub_of[j] < 0) stat[j] = ZLM_AT_LOWER;
        }
        work += static_cast<std::uint64_t>(2 * (ws->row_end[i] - ws->row_beg[i]));
    }
    clk_charge(ticks, work);
    return assigned;
}

// The nonzero budget of an automatic Gomory round: the rows may grow to
// five times the problem rows' nonzeros (plus the indicator entries).
std::int64_t automatic_budget(const cutgen_workspace* ws, const zlmlp* problem) {
    std::int64_t model = 0, all = 0;
    for (std::int32_t i = 0; i < ws->nrows; ++i) {
        const std::int64_t len = ws->row_end[i] - ws->row_beg[i];
        all += len;
        if (i < ws->nmodel_rows) model += len;
    }
    if (ws->nmodel_rows == 0) model = 10;
    const ind_table* ind = problem != nullptr && problem->data != nullptr ? problem->data->indicators : nullptr;
    if (ind != nullptr) model += ind->count;
    return 5 * model - all;
}


// The rank of the tableau row u over the workspace rows: 1 + the largest
// rank among the cut rows it uses; kNoRank when it uses a row the node
// itself refers to.
int tableau_rank(const cutgen_workspace* ws, const double* u) {
    int rank = 1;
    for (std::int32_t i = ws->nmodel_rows; i < ws->nrows; ++i)
        if (std::fabs(u[i]) > kMultZero)
            rank = std::max<int>(rank, ws->row_cut_status[i] >= kNoRank ? kNoRank : 1 + ws->row_cut_status[i]);
    return rank;
}

// What the extended pass shares with the main pass of one call.
struct gomory_call {
    zlmenv* env;
    zlmlp* problem;
    zlmlp* node_lp;
    mip_solve_state* state;
    cutgen_workspace* ws;
    cut_pool* pool;
    gomory_arrays* a;
    int thread;
    int cut_limit;
    int rank_limit;
    std::int64_t budget;
    bool report;
    clk_timer* timer;
    double* last_report;
    std::uint64_t* info_ticks;
    int* cuts;
    std::int64_t* nonzeros;
};

// A nonbasic variable sits at the bound side of its global bounds: -1 at
// the lower bound, 1 at the upper bound, 0 at neither (the node moved it,
// and a cut that reads it at its node bound would hold only below).
int global_side(const cutgen_workspace* ws, std::int32_t j) {
    const double x = ws->xlp[j], l = ws->lb_glob[j], u = ws->ub_glob[j];
    if (l > -1e20 && std::fabs(x - l) <= 1e-9 * (1.0 + std::fabs(l))) return -1;
    if (u < 1e20 && std::fabs(x - u) <= 1e-9 * (1.0 + std::fabs(u))) return 1;
    return 0;
}

// The most a tableau term w (x_j - xbar_j) that the extended cut leaves out
// can add over the global bounds. A term of the wrong sign for its bound
// adds nothing; a small one of the right sign (or on a column the node
// moved off its global bounds) is left out for the row's numbers, but on a
// column travelling 1e9 a weight of 1e-10 still adds 0.1, which the cut
// must give up. 1e75 when the column has no bound on the adding side.
double dropped_term_gain(const cutgen_workspace* ws, std::int32_t j, double w, int side) {
    const double x = ws->xlp[j], l = ws->lb_glob[j], u = ws->ub_glob[j];
    double room = 0.0;
    if (side < 0) room = w > 0.0 ? u - x : 0.0;
    else if (side > 0) room = w < 0.0 ? x - l : 0.0;
    else room = w > 0.0 ? u - x : x - l;
    if (!(room > 0.0)) return 0.0;
    if (room >= 1e20) return 1e75;
    return std::fabs(w) * room;
}

// Extended Gomory cuts. An indicator whose switch is on at the LP point
// but whose activity column t violates its side by d is cut off through
// t's tableau row: x_t = xbar_t - sum a_c (x_c - xbar_c) over the nonbasic
// variables, so reaching the side needs sum (a_c / d)(x_c - xbar_c) >= 1.
// Keeping only the terms that can be positive (w_c = a_c / d > 0 at a lower
// bound, w_c < 0 at an upper bound) and reading the requirement as
// sum w_c (x_c - bound_c) >= switch (or 1 - switch for an indicator active
// at 0) gives a row that holds at every point within the global bounds,
// since each kept term is nonnegative there; what a left-out term could
// add is taken off the requirement of 1. Stored as an at-most row.
int extended_gomory(const gomory_call* g, std::uint64_t* work) {
    zlmenv* env = g->env;
    cutgen_workspace* ws = g->ws;
    gomory_arrays* a = g->a;
    const ind_table* ind = g->problem->data->indicators;
    const std::int32_t n = ws->ncols, m = ws->nrows;
    detclock* ticks = clk_current(env);
    std::int32_t* entry = nullptr;
    double* key = nullptr;
    std::int32_t* pos_of = nullptr;
    const auto release = [&](int st) {
        mem_free_env(env, &entry);
        mem_free_env(env, &key);
        mem_free_env(env, &pos_of);
        return st;
    };
    if (!mem_env_take(env, &entry, ind->count) || !mem_env_take(env, &key, ind->count) || !mem_env_take(env, &pos_of, n))
        return release(ZLMERR_NO_MEMORY);
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < ind->count; ++i) {
        *work += 3;
        const std::int32_t t = ind->target[i], z = ind->ind_col[i], on = ind->state[i];
        if (on == 5 || t < 0 || t >= n || a->stat[t] != ZLM_BASIC) continue;
        if (on != 4 && (z < 0 || z >= n)) continue;
        if ((on == -1 && !(ws->xlp[z] <= 0.5)) || (on == 1 && !(ws->xlp[z] >= 0.5))) continue;
        const double d = ws->xlp[t] - ind->rhs[i];
        const char sense = ind->sense[i];
        double k;
        if ((sense == 'L' || sense == 'E') && d > 0.001 && ws->ub_glob[t] > 1e6) k = -d;
        else if ((sense == 'E' || sense == 'G') && d < -0.001 && ws->lb_glob[t] < -1e6) k = d;
        else continue;
        entry[count] = i;
        key[count++] = k;
    }
    if (count == 0) return release(0);
    sort_dbl_asc_int(count, key, entry, ticks);
    for (std::int32_t j = 0; j < n; ++j) pos_of[j] = -1;
    for (std::int32_t p = 0; p < m; ++p)
        if (a->head[p] >= 0 && a->head[p] < n) pos_of[a->head[p]] = p;
    *work += static_cast<std::uint64_t>(n + m);
    int status = cb_invoke_info(env, g->problem, g->state, g->node_lp, 0, g->thread, 0.0, ZLM_CALLBACK_MIP_FRACCUT, 0,
                                g->info_ticks, 1);
    const std::int32_t attempts = std::min<std::int32_t>(count, g->cut_limit);
    for (std::int32_t k = 0; k < attempts && status == 0; ++k) {
        if (*g->nonzeros >= g->budget) break;
        if (int t = lim_check_termination(env); t != 0) {
            status = lim_limit_status_for_mip(t);
            break;
        }
        status = cb_invoke_info(env, g->problem, g->state, g->node_lp, 0, g->thread, static_cast<double>(k) / attempts,
                                ZLM_CALLBACK_MIP_FRACCUT, 0, g->info_ticks, 0);
        if (status != 0) break;
        if (g->report) {
            const double t = clk_timer_ticks(env, g->timer);
            if (t - *g->last_report >= kReportTicks) {
                *g->last_report = t;
                chan_print(env, env->channel[kChanResults],
                           "Elapsed time = %.2f sec. (%.2f ticks) for %lld of %lld candidates for extended Gomory cuts\n",
                           clk_timer_seconds(env, g->timer), t, static_cast<long long>(k),
                           static_cast<long long>(attempts));
            }
        }
        *work += 4;
        const std::int32_t i = entry[k], t = ind->target[i], z = ind->ind_col[i], on = ind->state[i];
        if (pos_of[t] < 0) continue;
        std::fill(a->u, a->u + m, 0.0);
        a->u[pos_of[t]] = 1.0;
        *work += 2u * static_cast<std::uint64_t>(m);
        if ((status = spx_btran_api(env, g->node_lp, a->u)) != 0) break;
        const int rank = tableau_rank(ws, a->u);
        if (rank >= kNoRank || rank > g->rank_limit) continue;
        cutgen_row_clear(a->row, ticks);
        for (std::int32_t r = 0; r < m; ++r)
            if (std::fabs(a->u[r]) > kMultZero) cutgen_row_add_ws_row(a->row, ws, r, ticks, a->u[r]);
        if (std::fabs(cutgen_row_coef(a->row, t, ticks) - 1.0) > 1e-10) continue;
        // The violation is read off the row itself, not off the LP's value of
        // t: the row folds the columns the global bounds fix into its
        // right-hand side at their fixed values, and a node LP solved before
        // such a bound came holds them elsewhere. With x2 fixed at -3 by the
        // root and the LP still at -2, t read -8.79 where the row gives
        // -6.21, and the cut, drawn as if the row held at the LP point, cut
        // off the optimum (the search then proved a feasible draw
        // infeasible).
        double xt = a->row->rhs;
        for (std::int32_t e = 0; e < a->row->nnz; ++e)
            if (a->row->ind[e] != t) xt -= a->row->val[e] * ws->xlp[a->row->ind[e]];
        *work += static_cast<std::uint64_t>(a->row->nnz);
        const double d = xt - ind->rhs[i];
        if (!(std::fabs(d) > 0.001) || (d > 0.0) != (ws->xlp[t] - ind->rhs[i] > 0.0)) continue;
        cutgen_row* cut = a->copy;
        cutgen_row_clear(cut, ticks);
        double rhs = 0.0, lost = 0.0;
        bool usable = true;
        for (std::int32_t e = a->row->nnz - 1; e >= 0 && usable; --e) {
            const std::int32_t j = a->row->ind[e];
            if (j == t) continue;
            const int st = a->stat[j];
            if (st == ZLM_BASIC || st == ZLM_FREE_SUPER) {
                usable = false;
                break;
            }
            const double w = a->row->val[e] / d;
            const int side = global_side(ws, j);
            if (w > 1e-10 && side < 0) {
                cutgen_row_add_coef(cut, j, ticks, -w);
                rhs -= w * ws->lb_glob[j];
            } else if (w < -1e-10 && side > 0) {
                cutgen_row_add_coef(cut, j, ticks, -w);
                rhs -= w * ws->ub_glob[j];
            } else if (side == 0 && std::fabs(w) > 1e-10) {
                usable = false;
            } else if (w != 0.0) {
                const double gain = dropped_term_gain(ws, j, w, side);
                if (gain >= 1e20) usable = false;
                lost += gain;
            }
        }
        *work += 3u * static_cast<std::uint64_t>(a->row->nnz);
        // What the dropped terms may add is taken off the requirement; a
        // requirement they could meet on their own leaves no cut.
        const double need = 1.0 - lost;
        if (!usable || need < 1e-3 || cutgen_row_nnz(cut) == 0) continue;
        if (on == 1) {
            cutgen_row_add_coef(cut, z, ticks, need);
        } else {
            if (on == -1) cutgen_row_add_coef(cut, z, ticks, -need);
            rhs -= need;
        }
        cutgen_row_set_rhs(cut, rhs);
        cutgen_row_substitute_slacks(cut, ws, ticks);
        const double scale = std::max(cutgen_row_max_abs(cut, ticks), 1e-10);
        if (cutgen_row_violation(cut, ws->xlp, ticks) / scale < 1e-5 * cutgen_row_nnz(cut)) continue;
        cutgen_row_raise_status(cut, rank);
        status = cutgen_row_add_tightened(env, ws, g->pool, cut, kCutFractional, g->cuts, g->nonzeros);
    }
    if (status == 0)
        status = cb_invoke_info(env, g->problem, g->state, g->node_lp, 0, g->thread, 1.0, ZLM_CALLBACK_MIP_FRACCUT, 0,
                                g->info_ticks, 1);
    return release(status);
}

}  // namespace

int gomory_rank_limit(int setting, std::int64_t passes) {
    switch (setting) {
        case 0: return passes < 1 ? 2 : kNoRank;
        case 1: return 2;
        case 2: return 5;
        default: return kNoRank;
    }
}

int sep_gomory(zlmenv* env, zlmlp* problem, zlmlp* node_lp, const mip_ext* ext, mip_solve_state* state,
               cutgen_workspace* workspace, int cut_limit,
               std::int64_t nonzero_budget, cut_pool_set* set, int thread, int root, int* cuts,
               std::int64_t* nonzeros, std::int32_t* recorded, std::int32_t* recorded_count) {
    *cuts = 0;
    *nonzeros = 0;
    if (recorded_count != nullptr) *recorded_count = 0;
    if (cut_limit < 1 || nonzero_budget < 1 || node_lp == nullptr || node_lp->data == nullptr) return 0;
    if (node_lp->qconstrs != nullptr || lp_has_qobj(node_lp) != 0 || set == nullptr) return 0;
    const lp_solution* sol = node_lp->solution;
    if (sol == nullptr || sol->pfeas == 0 || lp_has_basic_primal(node_lp) == 0) return 0;
    if (int st = spx_prepare_basis(env, node_lp, 0, 1); st != 0) return st;
    cut_pool* pool = cpool_thread_pool(set, thread);
    if (pool == nullptr) return 0;

    cutgen_workspace* ws = workspace;
    if (ws == nullptr)
        if (int st = cutgen_ws_create(env, &ws, problem, node_lp, state, 1, 0); st != 0) return st;
    gomory_arrays a{env};
    detclock* ticks = clk_current(env);
    int status = cutgen_setup(env, ws, problem, node_lp, state);
    const std::int32_t n = ws->ncols, m = ws->nrows;
    const int setting = state != nullptr ? state->cuts.gomory : param_int(env, ZLM_PARAM_FRACCUTS);
    const std::int64_t passes = param_long(env, ZLM_PARAM_FRACPASS);
    std::int64_t budget = nonzero_budget;
    std::int32_t nrec = 0;
    if (status == 0 && setting == 0 && passes < 1) {
        const std::int64_t cap = automatic_budget(ws, problem);
        clk_charge(ticks, 4u * static_cast<std::uint64_t>(std::max<std::int64_t>(ws->nnz, 0)));
        if (cap < 1) {
            cutgen_ws_release(env, &ws, workspace);
            return 0;
        }
        budget = std::min(budget, cap);
    }
    if (status == 0 && m != node_lp->data->nrows) {
        cutgen_ws_release(env, &ws, workspace);
        return 0;
    }
    if (status == 0 && (!mem_env_take(env, &a.stat, static_cast<std::int64_t>(n) + m) || !mem_env_take(env, &a.gub_of, n) ||
                        !mem_env_take(env, &a.head, m) || !mem_env_take(env, &a.xbasic, m) || !mem_env_take(env, &a.pos, m) ||
                        !mem_env_take(env, &a.col, m) || !mem_env_take(env, &a.frac, m) || !mem_env_take(env, &a.down, m) ||
                        !mem_env_take(env, &a.up, m) || !mem_env_take(env, &a.score, m) || !mem_env_take(env, &a.u, m) ||
                        cutgen_row_create(env, &a.row, ws) != 0 || cutgen_row_create(env, &a.copy, ws) != 0))
        status = ZLMERR_NO_MEMORY;
    if (status == 0 && lp_get_base(env, node_lp, a.stat, a.stat + n) != 0) status = ZLMERR_NO_BASIS;
    if (status == 0) status = spx_get_bhead(env, node_lp, a.head, a.xbasic);
    if (status != 0) {
        cutgen_ws_release(env, &ws, workspace);
        return status;
    }
    const std::int32_t assigned = assign_gub_rows(ws, a.stat, a.gub_of, ticks);

    // Candidates: fractional basic integer columns of the node LP.
    const double epint = param_dbl(env, ZLM_PARAM_EPINT);
    std::int32_t count = 0;
    for (std::int32_t p = 0; p < m; ++p) {
        const std::int32_t j = a.head[p];
        if (j < 0 || j >= n || ws->ctype[j] == 'C') continue;
        const double f = fractional_part(a.xbasic[p]);
        if (f < epint || f > 1.0 - epint) continue;
        a.pos[count] = p;
        a.col[count] = j;
        a.frac[count] = f;
        ++count;
    }
    clk_charge(ticks, 2u * static_cast<std::uint64_t>(m));

    // Scores, and the bounds the cutoff gap proves.
    double gap = 1e75, tol = epint;
    // The estimates are objective rises of a minimisation; a maximising
    // node LP only has its infeasible branches closed.
    // Populate keeps what lies past the cutoff: there the cutoff closes no
    // branch, and only infeasible ones are.
    if (state != nullptr && state->incumbents != nullptr && ext != nullptr && ext->controls != nullptr &&
        node_lp->data->objsense > 0 && branch_cutoff_proves_global(env, state))
        gap = inc_get_cutoff(env, state->incumbents) - ext->controls->node_objective;
    if (gap > kNoGap) {
        gap = kNoGap;
        tol = std::max(epint, 1e-4);
    }
    for (std::int32_t k = 0; k < count; ++k) a.down[k] = a.up[k] = 0.0;
    if (count > 0)
        sb_tableau_rows(env, node_lp, count, a.pos, a.frac, a.down, a.up, epint);
    const bool global = root != 0 && state != nullptr && state->global_lb != nullptr && state->global_ub != nullptr &&
                        problem != nullptr && problem->data != nullptr && problem->data->ncols == n;
    int changed = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t c = a.col[k];
        const double x = a.xbasic[a.pos[k]];
        const double l = ws->lb_glob[c], u = ws->ub_glob[c];
        a.score[k] = kNoScore;
        const double fl = std::floor(x), ce = std::ceil(x);
        if (!(l <= fl && ce <= u && fl != ce)) continue;
        if (a.up[k] >= gap) {
            if (gap != kNoGap || x < u - tol) {
                cutgen_ws_lower_ub(ws, global ? state->global_ub : nullptr, c, fl);
                ++changed;
            } else {
                a.up[k] = 0.9999 * gap;
            }
        }
        if (a.down[k] >= gap) {
            if (gap != kNoGap || l + tol < x) {
                cutgen_ws_raise_lb(ws, global ? state->global_lb : nullptr, c, ce);
                ++changed;
            } else {
                a.down[k] = 0.9999 * gap;
            }
        }
        if (a.down[k] < gap && a.up[k] < gap)
            a.score[k] = 100.0 * std::min(a.down[k], a.up[k]) + std::max(a.down[k], a.up[k]);
    }
    clk_charge(ticks, 7u * static_cast<std::uint64_t>(count));
    *cuts = changed;

    const int limit = param_int(env, ZLM_PARAM_MIPDISPLAY);
    const int rank_limit = gomory_rank_limit(setting, passes);
    const bool report = limit > 0 && (state == nullptr || state->summary.restarts == 0);
    clk_timer timer;
    clk_timer_init(&timer);
    clk_timer_start(env, &timer);
    double last_report = 0.0;
    std::uint64_t info_ticks = 0;
    if (state != nullptr)
        status = cb_invoke_info(env, problem, state, node_lp, 0, thread, 0.0, ZLM_CALLBACK_MIP_FRACCUT, 0, &info_ticks, 1);
    const std::int32_t attempts = std::min<std::int32_t>(count, cut_limit);
    const auto record = [&](std::int32_t c) {
        if (recorded != nullptr) recorded[nrec] = c;
        ++nrec;
    };
    std::uint64_t work = 0;
    for (std::int32_t k = 0; k < attempts && status == 0; ++k) {
        if (*nonzeros >= budget) break;
        if (int t = lim_check_termination(env); t != 0) {
            status = lim_limit_status_for_mip(t);
            break;
        }
        if (state != nullptr) {
            status = cb_invoke_info(env, problem, state, node_lp, 0, thread, static_cast<double>(k) / attempts,
                                    ZLM_CALLBACK_MIP_FRACCUT, 0, &info_ticks, 0);
            if (status != 0) break;
        }
        if (report) {
            const double t = clk_timer_ticks(env, &timer);
            if (t - last_report >= kReportTicks) {
                last_report = t;
                chan_print(env, env->channel[kChanResults],
                           "Elapsed time = %.2f sec. (%.2f ticks) for %lld of %lld candidates for Gomory cuts\n",
                           clk_timer_seconds(env, &timer), t, static_cast<long long>(k),
                           static_cast<long long>(attempts));
            }
        }
        // The best remaining candidate; the first listed among equals.
        std::int32_t best = -1;
        for (std::int32_t q = 0; q < count; ++q)
            if (a.score[q] > -1.0 && (best < 0 || a.score[q] > a.score[best])) best = q;
        work += static_cast<std::uint64_t>(count);
        if (best < 0) break;
        a.score[best] = kNoScore;
        const std::int32_t c = a.col[best];
        const double f = a.frac[best];
        if (f < 0.001 || 1.0 - f < 0.001) continue;

        std::fill(a.u, a.u + m, 0.0);
        a.u[a.pos[best]] = 1.0;
        work += static_cast<std::uint64_t>(m);
        status = spx_btran_api(env, node_lp, a.u);
        if (status != 0) break;
        // Rank: problem rows count 0; a cut row the node refers to makes
        // the tableau row unusable.
        const int rank = tableau_rank(ws, a.u);
        work += static_cast<std::uint64_t>(m - ws->nmodel_rows);
        if (rank >= kNoRank || rank > rank_limit) {
            record(c);
            continue;
        }
        cutgen_row_clear(a.row, ticks);
        for (std::int32_t i = 0; i < m; ++i)
            if (std::fabs(a.u[i]) > kMultZero) cutgen_row_add_ws_row(a.row, ws, i, ticks, a.u[i]);
        work += static_cast<std::uint64_t>(m);
        if (std::fabs(cutgen_row_coef(a.row, c, ticks) - 1.0) > 1e-10) {
            record(c);
            continue;
        }
        if (assigned > 0) {
            cutgen_row_copy(a.copy, a.row, ticks);
            for (std::int32_t e = 0; e < a.copy->nnz; ++e) {
                const std::int32_t j = a.copy->ind[e];
                if (j < n && a.gub_of[j] >= 0)
                    cutgen_row_add_ws_row(a.row, ws, a.gub_of[j], ticks, -a.copy->val[e]);
            }
            work += 3u * static_cast<std::uint64_t>(a.copy->nnz);
        }
        const double selector = setting != 0 || (root != 0 && rank <= 1) ? kCutgenRelaxed : kCutgenDefaults;
        const int before = *cuts;
        int type = -1;
        double s = 0.0;
        status = cutgen_run_types_add(env, state, ws, pool, a.row, 0, 0.9999, selector, ws->xlp, ws->xinc,
                                      ws->lb_glob, ws->ub_glob, ws->redcost, a.stat, nullptr, 1 << 4, kCutFractional,
                                      &type, nullptr, &s, cuts, nonzeros);
        if (status == 0 && *cuts == before) record(c);
    }
    work += static_cast<std::uint64_t>(attempts) + static_cast<std::uint64_t>(nrec);
    if (status == 0 && state != nullptr)
        status = cb_invoke_info(env, problem, state, node_lp, 0, thread, 1.0, ZLM_CALLBACK_MIP_FRACCUT, 0, &info_ticks, 1);
    const ind_table* ind = problem != nullptr && problem->data != nullptr ? problem->data->indicators : nullptr;
    if (status == 0 && state != nullptr && ind != nullptr && ind->count > 0 && *nonzeros < budget &&
        *cuts < cut_limit && problem->data->ncols == n) {
        const gomory_call g{env, problem, node_lp, state, ws, pool, &a, thread, cut_limit, rank_limit, budget,
                            report, &timer, &last_report, &info_ticks, cuts, nonzeros};
        status = extended_gomory(&g, &work);
    }
    clk_charge(ticks, work);
    if (recorded_count != nullptr) *recorded_count = nrec;
    if (status == ZLMMIP_ABORT_INFEAS && state != nullptr && state->incumbents != nullptr &&
        inc_has_incumbent(state->incumbents) != 0)
        status = ZLMMIP_ABORT_FEAS;
    cutgen_ws_release(env, &ws, workspace);
    return status;
}

}  // namespace zelmo

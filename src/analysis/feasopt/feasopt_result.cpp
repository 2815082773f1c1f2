// What a relaxation run leaves in the caller's problem: the solution of the
// extended problem captured and projected onto the caller's columns and
// rows, tested against the caller's own model, and installed once the
// problem is restored.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/feasopt/feasopt.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/pool/progress.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr double kNoBound = -1e75;

feasopt_result* result_alloc(zlmenv* env, std::int32_t n, std::int32_t m, bool statuses) {
    const std::int64_t words = n + (statuses ? (n + m + 1) / 2 + 1 : 0) + 2;
    auto* r = static_cast<feasopt_result*>(mem_alloc(env_allocator(env), sizeof(feasopt_result) + 8 * words));
    if (r == nullptr) return nullptr;
    *r = feasopt_result{};
    r->ncols = n;
    r->nrows = m;
    r->best_bound = kNoBound;
    r->x = reinterpret_cast<double*>(r + 1);
    if (statuses) {
        r->cstat = reinterpret_cast<std::int32_t*>(r->x + n + 1);
        r->rstat = r->cstat + n;
    }
    return r;
}

// Makes the first member of group g with status `from` take status `to`.
void group_member_status(const feasopt_map* map, std::int32_t g, std::int32_t* cstat, std::int32_t* rstat, int from,
                         int to, bool first_not) {
    for (std::int64_t k = map->group_begin[g]; k < feasopt_group_end(map, g); ++k) {
        const char kind = map->member_kind != nullptr ? map->member_kind[k] : ZLM_CON_LINEAR;
        const std::int32_t i = map->member_index[k];
        std::int32_t* s = kind == ZLM_CON_LOWER_BOUND || kind == ZLM_CON_UPPER_BOUND ? &cstat[i]
                          : kind == ZLM_CON_LINEAR                                   ? &rstat[i]
                                                                                     : nullptr;
        if (s == nullptr) continue;
        if (first_not ? *s != from : *s == from) {
            *s = to;
            return;
        }
    }
}

// What the search of the relaxation leaves beside the incumbent: where it
// was found, the counters and the progress block, the best bound and the
// condition statistics, so that the caller's problem reports the run's
// effort. Without a solve state the counters stay 0 and the bound none.
int capture_search_figures(zlmenv* env, zlmlp* lp, feasopt_result* r) {
    const mip_solve_state* st = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    if (st == nullptr) return 0;
    if (st->incumbents != nullptr) r->node_found = inc_get_node_found(st->incumbents);
    const bc_progress& p = st->progress;
    r->counters[0] = p.nodes + st->node_base;
    r->counters[1] = p.children;
    r->counters[2] = p.open_nodes;
    r->counters[3] = p.fourth;
    r->counters[4] = p.node_iterations + st->iteration_base;
    r->progress = p;
    // The bound as the result queries give it, in the terms of the captured
    // objective value: the installation turns both into the restored
    // problem's minimisation form the same way.
    double bound = 0.0;
    if (mip_get_best_objval(env, lp, &bound) == 0 && std::fabs(bound) < 1e75) r->best_bound = bound;
    int rc = 0;
    if (st->kappa != nullptr) r->kappa = mipprog_kappa_clone(env, st->kappa, &rc);
    return rc;
}

// Gives the fresh state of the restored problem the captured figures: the
// bound, the counters (less what earlier runs left in the state's bases)
// and the condition statistics.
void install_search_figures(zlmenv* env, mip_solve_state* st, const feasopt_result* r, double sense) {
    const double bound = r->best_bound <= kNoBound ? kNoBound : r->best_bound * sense;
    if (st->bounds != nullptr) mipprog_set_bound(st->bounds, bound);
    st->best_bound = bound;
    st->progress = r->progress;
    st->progress.nodes = r->counters[0] - st->node_base;
    st->progress.children = r->counters[1];
    st->progress.open_nodes = r->counters[2];
    st->progress.fourth = r->counters[3];
    st->progress.node_iterations = r->counters[4] - st->iteration_base;
    if (r->kappa != nullptr && st->kappa != nullptr) mipprog_kappa_copy_locked(env, st->kappa, r->kappa);
}

}  // namespace

void feasopt_result_free(zlmenv* env, feasopt_result** result) {
    if (result == nullptr || *result == nullptr) return;
    mipprog_kappa_free(env, &(*result)->kappa);
    mem_free_and_null(env_allocator(env), result);
}

feasopt_result* feasopt_capture_result(zlmenv* env, zlmlp* lp, int probtype, const feasopt_saved* saved,
                                       const feasopt_map* map, int* status) {
    *status = 0;
    const std::int32_t n = saved->ncols, m = saved->nrows;
    if (feasopt_is_mip_type(probtype)) {
        feasopt_result* r = result_alloc(env, n, m, false);
        if (r == nullptr) {
            *status = ZLMERR_NO_MEMORY;
            return nullptr;
        }
        int rc = lp_get_objval(env, lp, &r->objval);
        if (rc == 0 && n > 0) rc = lp_get_x(env, lp, r->x, 0, n - 1);
        if (rc == 0) rc = capture_search_figures(env, lp, r);
        if (rc != 0) {
            feasopt_result_free(env, &r);
            *status = rc;
            return nullptr;
        }
        r->status = lp->status;
        return r;
    }
    int type = 0;
    if (int rc = lp_solninfo(env, lp, nullptr, &type, nullptr, nullptr); rc != 0) {
        *status = rc;
        return nullptr;
    }
    if (type == 0) return nullptr;
    const bool basic = type == ZLM_BASIC_SOLN;
    feasopt_result* r = result_alloc(env, n, m, basic);
    if (r == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    int rc = 0;
    if (basic) {
        const std::int32_t ne = lp->data->ncols, me = lp->data->nrows;
        env_array<int> cs(env, ne);
        env_array<int> rs(env, me);
        if (cs.p == nullptr || rs.p == nullptr) rc = ZLMERR_NO_MEMORY;
        if (rc == 0) rc = lp_get_base(env, lp, cs.p, rs.p);
        if (rc == 0) {
            // A basic relaxation column stands for its relaxed item: the
            // bound's column or the row goes into the caller's basis.
            for (std::int32_t j = ne - 1; j >= n; --j) {
                if (cs[j] != ZLM_BASIC) continue;
                const char k = map->col_kind[j];
                const std::int32_t o = map->col_origin[j];
                if (k == 'l' || k == 'u') cs[o] = ZLM_BASIC;
                else if (k == 'L' || k == 'R' || k == 'r') rs[o] = ZLM_BASIC;
                else if (k == 'G' && map->group_count > 0) group_member_status(map, o, cs.p, rs.p, ZLM_BASIC, ZLM_BASIC, true);
            }
            for (std::int32_t i = m; i < me; ++i)
                if (rs[i] != ZLM_BASIC && map->row_kind[i] == 'G' && map->group_count > 0)
                    group_member_status(map, map->row_origin[i], cs.p, rs.p, ZLM_BASIC, ZLM_AT_LOWER, false);
            std::copy(cs.p, cs.p + n, r->cstat);
            std::copy(rs.p, rs.p + m, r->rstat);
            clk_charge_env(env, static_cast<std::uint64_t>(ne + me));
        }
    }
    if (rc == 0) rc = lp_get_objval(env, lp, &r->objval);
    if (rc == 0 && n > 0) rc = lp_get_x(env, lp, r->x, 0, n - 1);
    if (rc != 0) {
        feasopt_result_free(env, &r);
        *status = rc;
        return nullptr;
    }
    int itst = 0;
    r->counters[4] = lp_get_itcnt(env, lp, &itst);
    r->status = lp->status;
    return r;
}

double feasopt_point_measure(zlmenv* env, zlmlp* lp, const feasopt_saved* saved, const feasopt_map* map, int mode) {
    if (map->group_count > 0 || chg_flush(env, lp) != 0) return NAN;
    const std::int32_t n = saved->ncols, ne = lp->data->ncols;
    env_array<double> x(env, ne);
    if (x.p == nullptr) return NAN;
    if (n > 0 && lp_get_x(env, lp, x.p, 0, n - 1) != 0) return NAN;
    return feasopt_point_measure_at(env, lp, saved, map, mode, x.p, false);
}

double feasopt_point_measure_at(zlmenv* env, zlmlp* lp, const feasopt_saved* saved, const feasopt_map* map, int mode,
                                const double* values, bool round_integers) {
    if (map->group_count > 0 || chg_flush(env, lp) != 0) return NAN;
    // The count modes count the members the point violates past the
    // feasibility tolerance (the solver's own reading of a row), each by
    // its weight; their auxiliary columns (the counting binaries) are no
    // members. A stopped count run reported its incumbent's count of
    // switched-on binaries (gran: 5,915 where the point misses 42 rows and
    // bounds).
    const bool count = feasopt_count_mode(mode);
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    const std::int32_t n = saved->ncols, m = saved->nrows, ne = lp->data->ncols, me = lp->data->nrows;
    env_array<double> x(env, ne);
    env_array<double> slack(env, me);
    if (x.p == nullptr || slack.p == nullptr) return NAN;
    std::copy(values, values + n, x.p);
    if (round_integers && lp->data->ctype != nullptr)
        for (std::int32_t j = 0; j < n; ++j) {
            const char t = lp->data->ctype[j];
            if (t == 'B' || t == 'I' || t == 'N') x.p[j] = std::round(x.p[j]);
        }
    // The caller's rows at the caller's columns alone: b - A x.
    std::fill(x.p + n, x.p + ne, 0.0);
    if (qual_slack_from_x(env, lp, x.p, slack.p, 0) != 0) return NAN;
    auto weight = [](const double* pref, std::int32_t k) { return pref != nullptr && pref[k] > 0 ? 1.0 / pref[k] : 0.0; };
    double total = 0.0;
    for (std::int32_t j = n; j < ne; ++j) {
        const char kind = map->col_kind[j];
        const std::int32_t o = map->col_origin[j];
        double need = 0.0, w = 0.0;
        if (kind == 'L' || kind == 'R') {
            // A ranged row's amounts depend on both its ends: not read here.
            if (o < 0 || o >= m || saved->sense[o] == 'R') return NAN;
            need = std::max(0.0, kind == 'L' ? slack[o] : -slack[o]);
            w = weight(map->rhs_pref, o);
        } else if (kind == 'l' || kind == 'u') {
            if (o < 0 || o >= n) return NAN;
            const char* ctype = lp->data->ctype;
            const bool semi = ctype != nullptr && (ctype[o] == 'S' || ctype[o] == 'N');
            // A semi-continuous column switched off needs nothing of its
            // lower bound; switched on it needs what any column needs. A
            // negative side leaves zero outside the range: not read here.
            if (semi && (saved->lb[o] < 0 || saved->ub[o] < 0)) return NAN;
            const bool off = semi && std::fabs(x[o]) <= tol;
            need = kind == 'l' ? (off ? 0.0 : std::max(0.0, saved->lb[o] - x[o])) : std::max(0.0, x[o] - saved->ub[o]);
            w = weight(kind == 'l' ? map->lb_pref : map->ub_pref, o);
        } else if (kind == 'G') {
            // Outside the group form these are the switch and split of a
            // semi-continuous lower bound, which its 'l' column measures.
            continue;
        } else if (count) {
            continue;
        } else {
            return NAN;
        }
        if (count) total += need > tol ? w : 0.0;
        else total += w * (feasopt_quad_mode(mode) ? need * need : need);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(2 * ne + me));
    return total;
}

double feasopt_group_measure_at(zlmenv* env, zlmlp* lp, const feasopt_saved* saved, const feasopt_map* map, int mode,
                                const double* values, bool round_integers) {
    if (map->group_count <= 0 || feasopt_count_mode(mode) || chg_flush(env, lp) != 0) return NAN;
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    const std::int32_t n = saved->ncols, m = saved->nrows, ne = lp->data->ncols, me = lp->data->nrows;
    env_array<double> x(env, ne);
    env_array<double> slack(env, me);
    if (x.p == nullptr || slack.p == nullptr) return NAN;
    std::copy(values, values + n, x.p);
    const char* ctype = lp->data->ctype;
    if (round_integers && ctype != nullptr)
        for (std::int32_t j = 0; j < n; ++j)
            if (ctype[j] == 'B' || ctype[j] == 'I' || ctype[j] == 'N') x.p[j] = std::round(x.p[j]);
    std::fill(x.p + n, x.p + ne, 0.0);
    if (qual_slack_from_x(env, lp, x.p, slack.p, 0) != 0) return NAN;
    // A group's column is the sum of its members' amounts, each the least
    // the point allows; the group's weight prices the sum.
    double total = 0.0;
    for (std::int32_t g = 0; g < map->group_count; ++g) {
        if (!(map->group_pref[g] > 0)) continue;
        double need = 0.0;
        for (std::int64_t k = map->group_begin[g], e = feasopt_group_end(map, g); k < e; ++k) {
            const int kind = map->member_kind != nullptr ? map->member_kind[k] : ZLM_CON_LINEAR;
            const std::int32_t i = map->member_index[k];
            if (kind == ZLM_CON_LINEAR) {
                // A ranged row's amounts depend on both its ends: not read here.
                if (i < 0 || i >= m) return NAN;
                const char s = saved->sense[i];
                if (s == 'L') need += std::max(0.0, -slack[i]);
                else if (s == 'G') need += std::max(0.0, slack[i]);
                else if (s == 'E') need += std::fabs(slack[i]);
                else return NAN;
            } else if (kind == ZLM_CON_LOWER_BOUND || kind == ZLM_CON_UPPER_BOUND) {
                if (i < 0 || i >= n) return NAN;
                const bool semi = ctype != nullptr && (ctype[i] == 'S' || ctype[i] == 'N');
                if (semi && (saved->lb[i] < 0 || saved->ub[i] < 0)) return NAN;
                if (kind == ZLM_CON_LOWER_BOUND) {
                    const bool off = semi && std::fabs(x[i]) <= tol;
                    if (saved->lb[i] > -1e20 && !off) need += std::max(0.0, saved->lb[i] - x[i]);
                } else if (saved->ub[i] < 1e20) {
                    need += std::max(0.0, x[i] - saved->ub[i]);
                }
            } else {
                return NAN;
            }
        }
        const double w = 1.0 / map->group_pref[g];
        total += w * (feasopt_quad_mode(mode) ? need * need : need);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(2 * ne + me + map->member_count));
    return total;
}

void feasopt_result_objval(feasopt_result* r, zlmlp* lp, zlmenv* env) {
    if (r == nullptr) return;
    env_array<double> x(env, lp->data->ncols);
    if (x.p == nullptr) return;
    std::fill(x.p, x.p + lp->data->ncols, 0.0);
    std::copy(r->x, r->x + std::min(r->ncols, lp->data->ncols), x.p);
    r->objval = qual_objective_value(lp, x.p, clk_current(env));
    r->best_bound = kNoBound;
}

int feasopt_check_original(zlmenv* env, zlmlp* lp, const feasopt_saved* s, int record) {
    if (chg_flush(env, lp) != 0) return 0;
    const std::int32_t n = s->ncols, m = s->nrows, ne = lp->data->ncols, me = lp->data->nrows;
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    env_array<double> x(env, ne);
    env_array<double> slack(env, me);
    env_array<double> rng(env, m);
    if (x.p == nullptr || slack.p == nullptr || rng.p == nullptr) return 0;
    if (n > 0 && lp_get_x(env, lp, x.p, 0, n - 1) != 0) return 0;
    if (m > 0 && lp_get_rngval(env, lp, rng.p, 0, m - 1) != 0) return 0;
    // The added columns count as 0: the residuals are the caller's rows'.
    std::fill(x.p + n, x.p + ne, 0.0);
    const char* ctype = lp->data->ctype;
    for (std::int32_t j = 0; j < n; ++j) {
        const double v = x[j];
        if (v > s->ub[j] + tol) return 0;
        const bool off = ctype != nullptr && (ctype[j] == 'N' || ctype[j] == 'S') && std::fabs(v) <= tol;
        if (v < s->lb[j] - tol && !off) return 0;
    }
    if (qual_slack_from_x(env, lp, x.p, slack.p, 0) != 0) return 0;
    for (std::int32_t i = 0; i < m; ++i) {
        const double r = slack[i];
        switch (s->sense[i]) {
            case 'G': if (r > tol) return 0; break;
            case 'L': if (r < -tol) return 0; break;
            case 'R': {
                // rhs <= a'x <= rhs + range (the other way for a negative
                // range): a ranged row's slack is its activity less rhs, so
                // it lies between 0 and the range.
                const double lo = std::min(0.0, rng[i]), hi = std::max(0.0, rng[i]);
                if (r < lo - tol || r > hi + tol) return 0;
                break;
            }
            default: if (std::fabs(r) > tol) return 0; break;
        }
    }
    if (gc_count_violated(env, lp, x.p) != 0) return 0;
    // The quadratic constraints too: their relaxation columns count as 0
    // like every added column, so each slack is the caller's constraint's.
    if (const qconstr_set* qs = lp->qconstrs; qs != nullptr && qs->count > 0) {
        env_array<double> qslack(env, qs->count);
        if (qslack.p == nullptr || qcp_slack_from_x(env, lp, x.p, qslack.p) != 0) return 0;
        for (std::int32_t q = 0; q < qs->count; ++q) {
            const double r = qslack[q];
            const char sense = qs->items[q]->sense;
            if ((sense == 'L' && r < -tol) || (sense == 'G' && r > tol) || (sense == 'E' && std::fabs(r) > tol))
                return 0;
        }
    }
    double obj = s->offset;
    for (std::int32_t j = 0; j < n; ++j) obj += s->obj[j] * x[j];
    if (s->q_count != nullptr) {
        double q = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (std::fabs(x[j]) <= 1e-10) continue;
            double sum = 0.0;
            for (std::int64_t k = s->q_begin[j]; k < s->q_begin[j] + s->q_count[j]; ++k) sum += s->q_value[k] * x[s->q_index[k]];
            q += 0.5 * x[j] * sum;
        }
        obj += q;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(2 * n + m + s->q_nz));
    lp->status = feasopt_is_mip_type(s->probtype) ? ZLMMIP_FEASIBLE : ZLM_STAT_FEASIBLE;
    if (record && lp->solution != nullptr) lp->solution->sol_values[0] = obj;
    return 1;
}

int feasopt_install_result(zlmenv* env, zlmlp* lp, int phase2_done, feasopt_result** result_p, int recompute) {
    feasopt_result* r = *result_p;
    if (r == nullptr) return 0;
    int rc = chg_flush(env, lp);
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    if (rc == 0 && (n != r->ncols || m != r->nrows)) rc = ZLMERR_NO_PROBLEM;
    if (rc == 0 && feasopt_is_mip_type(lp->probtype)) {
        const double objective = recompute ? qual_objective_value(lp, r->x, clk_current(env)) : r->objval;
        if (lp->mip == nullptr) rc = mip_ext_create(env, lp);
        if (rc == 0) rc = bc_state_create(env, lp, 0, 0, nullptr);
        mip_solve_state* st = rc == 0 ? lp->mip->solve_state : nullptr;
        if (rc == 0 && (st == nullptr || st->incumbents == nullptr)) rc = ZLMERR_NO_MEMORY;
        if (rc == 0) {
            const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
            int accepted = 0;
            rc = inc_submit(st->incumbents, env, lp, lp, recompute ? st->pool : nullptr, -1, objective * sense, 0,
                            r->counters[0], r->node_found, r->counters[4], 0, r->x, 0, 0, nullptr, 0, nullptr, nullptr,
                            1, 0, &accepted);
        }
        if (rc == 0) {
            env_array<int> ind(env, n);
            if (ind.p == nullptr) rc = ZLMERR_NO_MEMORY;
            for (std::int32_t j = 0; j < n && rc == 0; ++j) ind[j] = j;
            if (rc == 0) rc = mst_replace_with_one(env, lp, n, ind.p, r->x);
        }
        if (rc == 0) {
            install_search_figures(env, st, r, lp->data->objsense < 0 ? -1.0 : 1.0);
            // The start is the incumbent the fresh state already holds: it
            // takes the level of a start rebuilt from a solution, which a
            // run continuing this state does not process again and which
            // the start queries show as automatic.
            if (mipstart_set* set = mst_of(lp); set != nullptr && mst_set_size(set) > 0)
                mst_set_effort(set, 0, kMipStartNoLevel);
            lp->status = r->status;
        }
    } else if (rc == 0) {
        env_array<double> slack(env, m);
        if (slack.p == nullptr) rc = ZLMERR_NO_MEMORY;
        if (rc == 0) rc = qual_slack_from_x(env, lp, r->x, slack.p, 0);
        // The start first: installing it drops any solution record.
        if (rc == 0) rc = lp_copy_start(env, lp, r->cstat, r->cstat != nullptr ? r->rstat : nullptr, r->x, slack.p,
                                        nullptr, nullptr);
        if (rc == 0) rc = lp_solution_prepare(env, lp, kAlgFeasopt);
        if (rc == 0) {
            // The record keeps the optimizers' convention: values and slacks
            // in the scaled problem's units, a 'G' row's slack negated, and
            // the internal column of a ranged row holding its row's slack.
            lp_solution* sol = lp->solution;
            const lp_data* d = lp->data;
            const bool scaled = lp_is_scaled(lp);
            for (std::int32_t j = 0; j < n; ++j) sol->x[j] = scaled ? r->x[j] * d->colscale[j] : r->x[j];
            for (std::int32_t i = 0; i < m; ++i) {
                const double v = scaled ? slack[i] / d->rowscale[i] : slack[i];
                sol->slack[i] = d->sense[i] == 'G' ? -v : v;
            }
            for (std::int32_t p = d->ncols; p < d->ncols_rng; ++p) sol->x[p] = sol->slack[d->matind[d->matbeg[p]]];
            clk_charge_env(env, static_cast<std::uint64_t>(d->ncols_rng + m));
            // A point the caller's problem accepts as it is reports the
            // caller's objective, whatever measure the run minimised.
            sol->sol_values[0] = recompute ? qual_objective_value(lp, r->x, clk_current(env)) : r->objval;
            sol->dfeas = phase2_done ? 1 : 0;
            sol->pfeas = 0;
            sol->exists = 1;
            lp->status = r->status;
        }
    }
    feasopt_result_free(env, result_p);
    return rc;
}

}  // namespace zelmo

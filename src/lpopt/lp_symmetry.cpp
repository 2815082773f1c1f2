// LP symmetry aggregation: classes of columns and rows from the symmetry
// detection, the LP with one column per column class and one row per row
// class (sums of sides, costs and coefficients), its solve, and the
// expansion of its values to the problem: every column takes its class's
// value and every row its class's dual value.
#include "lpopt/lp_symmetry.hpp"

#include <cmath>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "presolve/driver.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "symmetry/symmetry.hpp"

namespace zelmo {

namespace {

constexpr int kParamPreInd = 1030;
constexpr int kParamPresolveMessages = 1043;
constexpr int kParamPreDual = 1044;
constexpr int kParamReduce = 1057;
constexpr int kParamLpMethod = 1062;
constexpr int kParamSolutionType = 1147;
constexpr int kParamSymmetry = 2059;
constexpr int kParamSymBudget = 2191;
constexpr int kParamBarCrossAlg = 3018;

template <class T>
using buf = env_array<T>;

// Numbering of one partition: every orbit member other than its start is
// marked; unmarked elements are numbered in index order and a marked one
// takes its start's number.
std::int32_t number_orbits(const sym_orbit_part* part, std::int32_t* map, std::uint64_t* work) {
    const std::int32_t n = part->n;
    for (std::int32_t e = 0; e < n; ++e) map[e] = -1;
    orbit_iter it{n, part->succ, part->start, n, -1};
    for (std::int32_t s = lpopt_orbit_first(&it); s >= 0; s = lpopt_orbit_first(&it))
        for (std::int32_t e = lpopt_orbit_next(&it); e >= 0; e = lpopt_orbit_next(&it)) map[e] = -2 - s;
    std::int32_t next = 0;
    for (std::int32_t e = 0; e < n; ++e)
        if (map[e] == -1) map[e] = next++;
    for (std::int32_t e = 0; e < n; ++e)
        if (map[e] <= -2) map[e] = map[-2 - map[e]];
    *work += 4 * static_cast<std::uint64_t>(n);
    return next;
}

// Statuses for the simplex from an optimal point: columns strictly inside
// their bounds and rows with slack are basic, as many as there are rows
// (the first ones in index order); the rows left over get their slacks.
// The start values go in with the statuses.
// An averaged point need not be a vertex, so this is a start, not a
// proof: the simplex run that follows repairs what does not fit.
int install_point_basis(zlmenv* env, zlmlp* lp, const double* x, const double* slack, const double* dj,
                        const double* pi) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    constexpr double kTol = 1e-9;
    buf<std::int32_t> cstat(env, n), rstat(env, m);
    if (cstat.p == nullptr || rstat.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t basics = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        const bool slack_basic = std::fabs(slack[i]) > kTol * std::fmax(1.0, std::fabs(d->rhs[i]));
        rstat[i] = slack_basic && basics < m ? kBasic : kAtLower;
        if (rstat[i] == kBasic) ++basics;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        const double l = d->lb[j], u = d->ub[j], v = x[j];
        const double t = kTol * std::fmax(1.0, std::fabs(v));
        const bool at_l = l > -kInfBound && v <= l + t;
        const bool at_u = u < kInfBound && v >= u - t;
        if (at_l && at_u) cstat[j] = dj[j] * d->objsense < 0.0 ? kAtUpper : kAtLower;
        else if (at_l) cstat[j] = kAtLower;
        else if (at_u) cstat[j] = kAtUpper;
        else if (l <= -kInfBound && u >= kInfBound && std::fabs(v) <= t) cstat[j] = kFreeSuper;
        else if (basics < m) {
            cstat[j] = kBasic;
            ++basics;
        } else {
            cstat[j] = l > -kInfBound ? kAtLower : u < kInfBound ? kAtUpper : kFreeSuper;
        }
    }
    for (std::int32_t i = 0; i < m && basics < m; ++i)
        if (rstat[i] != kBasic) {
            rstat[i] = kBasic;
            ++basics;
        }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n + m));
    const int rc = lp_copy_basis_values(env, lp, cstat.p, rstat.p, x, slack, dj, pi, 0);
    return rc < 0 ? -rc : rc;
}

}  // namespace

int lpopt_orbit_first(orbit_iter* it) {
    for (std::int32_t e = it->current_start - 1; e >= 0; --e) {
        if (it->start[e] != 0 && it->succ[e] >= 0) {
            it->current_start = e;
            it->member = e;
            return e;
        }
    }
    it->current_start = -1;
    it->member = -1;
    return -1;
}

int lpopt_orbit_next(orbit_iter* it) {
    if (it->member < 0) return -1;
    const std::int32_t e = it->succ[it->member];
    it->member = e < 0 || e == it->current_start ? -1 : e;
    return it->member;
}

void lpopt_orbit_map_free(zlmenv* env, orbit_map** map) {
    if (map == nullptr || *map == nullptr) return;
    mem_free_env(env, map);
}

orbit_map* lpopt_symmetry_orbits(zlmenv* env, zlmlp* lp, std::uint64_t budget, int* status, double threshold) {
    *status = 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    buf<double> lb(env, n), ub(env, n);
    if (lb.p == nullptr || ub.p == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    // Bounds that presolve tightened beyond the declared ones are not part
    // of the problem's symmetry.
    for (std::int32_t j = 0; j < n; ++j) {
        lb[j] = d->lb[j];
        ub[j] = d->ub[j];
        if (d->alt_lb != nullptr && lb[j] > d->alt_lb[j]) lb[j] = -kInfBound;
        if (d->alt_ub != nullptr && ub[j] < d->alt_ub[j]) ub[j] = kInfBound;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    sym_orbit_part* cols = sym_orbit_part_new(env, n, status);
    sym_orbit_part* rows = cols != nullptr ? sym_orbit_part_new(env, m, status) : nullptr;
    orbit_map* map = nullptr;
    if (rows != nullptr) *status = sym_detect_lp(env, lp, cols, rows, lb.p, ub.p, budget, nullptr);
    if (rows != nullptr && *status == 0 &&
        (cols->merges > threshold * n || rows->merges > threshold * m)) {
        const std::int64_t bytes = static_cast<std::int64_t>(sizeof(orbit_map)) + 4 * (static_cast<std::int64_t>(n) + m) + 8;
        map = static_cast<orbit_map*>(mem_env_alloc(env, static_cast<std::uint64_t>(bytes)));
        if (map == nullptr) {
            *status = ZLMERR_NO_MEMORY;
        } else {
            map->rows = m;
            map->cols = n;
            map->row_map = reinterpret_cast<std::int32_t*>(map + 1);
            map->col_map = map->row_map + m;
            std::uint64_t work = 0;
            map->agg_rows = number_orbits(rows, map->row_map, &work);
            map->agg_cols = number_orbits(cols, map->col_map, &work);
            clk_charge_env(env, work);
            if (param_int(env, kParamPresolveMessages) != 0) {
                clk_suspend(env);
                chan_print(env, env->channel[kChanResults], "Symmetry aggregator did %lld additional substitutions.\n",
                           static_cast<long long>(m) + n - map->agg_rows - map->agg_cols);
                clk_resume(env);
            }
        }
    }
    sym_orbit_part_free(env, &cols);
    sym_orbit_part_free(env, &rows);
    return map;
}

int lpopt_build_aggregated_lp(zlmenv* env, zlmlp* lp, zlmlp** out, const orbit_map* map) {
    *out = nullptr;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows, an = map->agg_cols, am = map->agg_rows;
    int rc = 0;
    zlmlp* agg = lp_create(env, &rc, d->name != nullptr ? d->name : "aggregated");
    if (agg == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < n; ++j) nz += d->colend[j] - d->matbeg[j];
    buf<double> rhs(env, am), rng(env, am), obj(env, an), lb(env, an), ub(env, an), val(env, nz);
    buf<char> sense(env, am);
    buf<const char*> rname(env, am), cname(env, an);
    buf<std::int64_t> rbeg(env, am + 1), cbeg(env, an + 1);
    buf<std::int32_t> ind(env, nz), at(env, am), members(env, n), first(env, an + 1), rngidx(env, am);
    bool ok = rhs.p && rng.p && obj.p && lb.p && ub.p && val.p && sense.p && rname.p && cname.p && rbeg.p && cbeg.p &&
              ind.p && at.p && members.p && first.p && rngidx.p;
    if (!ok) rc = ZLMERR_NO_MEMORY;
    const bool names_r = d->rowname != nullptr, names_c = d->colname != nullptr;
    std::uint64_t work = 0;
    bool ranged = false;
    if (rc == 0) {
        for (std::int32_t r = 0; r < am; ++r) {
            rhs[r] = 0.0;
            rng[r] = 0.0;
            rbeg[r] = 0;
        }
        rbeg[am] = 0;
        for (std::int32_t i = 0; i < m; ++i) {
            const std::int32_t r = map->row_map[i];
            sense[r] = d->sense[i];
            rname[r] = names_r ? d->rowname[i] : nullptr;
            rhs[r] += d->rhs[i];
            if (d->sense[i] == 'R' && d->rngval != nullptr) {
                rng[r] += d->rngval[i];
                ranged = true;
            }
        }
        rc = lp_add_rows(env, agg, 0, am, 0, rhs.p, sense.p, rbeg.p, ind.p, val.p, nullptr, names_r ? rname.p : nullptr);
        if (rc < 0) rc = -rc;
        if (rc == 0 && ranged) {
            std::int32_t q = 0;
            for (std::int32_t r = 0; r < am; ++r)
                if (sense[r] == 'R') {
                    rngidx[q] = r;
                    rng[q++] = rng[r];
                }
            rc = lp_chg_rngval(env, agg, q, rngidx.p, rng.p);
            if (rc < 0) rc = -rc;
        }
        work += 4 * static_cast<std::uint64_t>(m);
    }
    if (rc == 0) {
        // Members of every aggregated column, in index order.
        for (std::int32_t c = 0; c <= an; ++c) first[c] = 0;
        for (std::int32_t j = 0; j < n; ++j) ++first[map->col_map[j] + 1];
        for (std::int32_t c = 0; c < an; ++c) first[c + 1] += first[c];
        for (std::int32_t c = 0; c < an; ++c) obj[c] = 0.0;
        {
            buf<std::int32_t> fill(env, an);
            if (fill.p == nullptr) rc = ZLMERR_NO_MEMORY;
            for (std::int32_t c = 0; rc == 0 && c < an; ++c) fill[c] = first[c];
            for (std::int32_t j = 0; rc == 0 && j < n; ++j) members[fill[map->col_map[j]]++] = j;
        }
        for (std::int32_t r = 0; r < am; ++r) at[r] = -1;
        std::int64_t q = 0;
        for (std::int32_t c = 0; rc == 0 && c < an; ++c) {
            cbeg[c] = q;
            for (std::int32_t k = first[c]; k < first[c + 1]; ++k) {
                const std::int32_t j = members[k];
                lb[c] = d->lb[j];
                ub[c] = d->ub[j];
                cname[c] = names_c ? d->colname[j] : nullptr;
                obj[c] += d->obj[j];
                for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) {
                    const std::int32_t r = map->row_map[d->matind[p]];
                    if (at[r] < 0) {
                        at[r] = static_cast<std::int32_t>(q);
                        ind[q] = r;
                        val[q++] = d->matval[p];
                    } else {
                        val[at[r]] += d->matval[p];
                    }
                }
            }
            for (std::int64_t p = cbeg[c]; p < q; ++p) at[ind[p]] = -1;
        }
        cbeg[an] = q;
        work += 4 * static_cast<std::uint64_t>(nz) + 6 * static_cast<std::uint64_t>(n);
        if (rc == 0) {
            rc = lp_add_cols(env, agg, an, q, obj.p, cbeg.p, ind.p, val.p, lb.p, ub.p, names_c ? cname.p : nullptr);
            if (rc < 0) rc = -rc;
        }
    }
    if (rc == 0) rc = lp_chg_objsen(env, agg, d->objsense);
    if (rc == 0) rc = lp_chg_objoffset(env, agg, d->objoffset);
    if (rc < 0) rc = -rc;
    clk_charge_env(env, work);
    if (rc != 0) {
        lp_free(env, &agg);
        return rc;
    }
    *out = agg;
    return 0;
}

namespace {

// The detection may cost a multiple of what presolve spent on the problem
// (plus a constant): s times, 1.5 times for the automatic setting. A
// positive hidden budget, symmetry off, or a problem whose presolve time is
// unknown keep the hidden value (0: no limit).
double budget_for(zlmenv* env, const zlmlp* lp, int s) {
    const double hidden = param_dbl(env, kParamSymBudget);
    if (hidden > 0.0 || s == 0) return hidden;
    const std::uint64_t presolve = pre_presolve_ticks(env, lp);
    if (presolve == 0) return hidden;
    return (static_cast<double>(presolve) + 10000000.0) * 9.5367431640625e-7 * (s < 0 ? 1.5 : static_cast<double>(s));
}

}  // namespace

double lpopt_symmetry_budget(zlmenv* env, zlmlp* lp) {
    return budget_for(env, lp, param_int(env, kParamSymmetry));
}

int lpopt_solve_symmetry_aggregated(zlmenv* env, zlmlp* lp, int method, clk_timer* timer) {
    const int s = param_int(env, kParamSymmetry);
    int level = 0;
    if (s >= 99) {
        level = s - 100;
    } else {
        if (s == 0 || param_int(env, kParamPreInd) == 0 || param_int(env, kParamReduce) != 3) return 0;
        level = s;
    }
    if (method != ZLM_ALG_BARRIER && level <= 0) {
        if (s >= 99) param_set_int(env, kParamSymmetry, s - 100);
        return 0;
    }
    const int saved_method = param_int(env, kParamLpMethod);
    const int saved_preind = param_int(env, kParamPreInd);
    const int saved_predual = param_int(env, kParamPreDual);
    const int saved_cross = param_int(env, kParamBarCrossAlg);
    param_set_int(env, kParamLpMethod, method);
    param_set_int(env, kParamSymmetry, 0);
    param_set_int(env, kParamPreDual, -1);
    param_set_int(env, kParamPreInd, 0);
    double threshold = 0.1;
    int agg_method = method;
    if (method == ZLM_ALG_BARRIER || param_int(env, kParamSolutionType) == 2) {
        param_set_int(env, kParamBarCrossAlg, -1);
        // A barrier run solves the aggregate with the barrier alone (its
        // expansion is the barrier result); a simplex run that asks for no
        // basis takes the dual simplex, which gives the same optimum.
        agg_method = method == ZLM_ALG_BARRIER ? ZLM_ALG_BARRIER : ZLM_ALG_DUAL;
        threshold = 0.05;
    }
    if (level > 0) threshold = 0.0;
    param_set_int(env, kParamLpMethod, agg_method);
    // Detection, aggregation and expansion work on the problem's own units.
    lp_unscale(env, lp);

    // The budget in ticks, handed to the detection in raw units.
    // s as stored: a concurrent clone's mark counts in it, though there the
    // clone's own budget, set by the concurrent run, as a rule stands.
    const double budget = budget_for(env, lp, s);
    const std::uint64_t raw = budget > 0.0 ? clk_count_from_ticks(budget) : 0;
    int rc = 0;
    orbit_map* map = lpopt_symmetry_orbits(env, lp, raw, &rc, threshold);
    zlmlp* agg = nullptr;
    if (rc == 0 && map != nullptr && map->agg_rows > 0 && map->agg_cols > 0) {
        rc = lpopt_build_aggregated_lp(env, lp, &agg, map);
        if (rc == 0) rc = lpopt_solve_lp(env, agg, timer);
        if (rc < 0) rc = -rc;
        const bool values = agg != nullptr && (lp_has_basis(agg) || (agg->solution != nullptr && agg->solution->exists != 0));
        if (rc == 0 && values) {
            const lp_data* d = lp->data;
            const std::int32_t n = d->ncols, m = d->nrows;
            buf<double> ax(env, map->agg_cols), api(env, map->agg_rows), x(env, n), pi(env, m), dj(env, n),
                slack(env, m);
            if (!ax.p || !api.p || !x.p || !pi.p || !dj.p || !slack.p) rc = ZLMERR_NO_MEMORY;
            if (rc == 0) rc = lp_get_x(env, agg, ax.p, 0, map->agg_cols - 1);
            if (rc == 0) rc = lp_get_pi(env, agg, api.p, 0, map->agg_rows - 1);
            if (rc == 0) {
                for (std::int32_t j = 0; j < n; ++j) x[j] = ax[map->col_map[j]];
                for (std::int32_t i = 0; i < m; ++i) pi[i] = api[map->row_map[i]];
                clk_charge_env(env, 2 * static_cast<std::uint64_t>(n + m));
                rc = qual_redcost_from_pi(env, lp, pi.p, dj.p);
                if (rc == 0) rc = qual_slack_from_x(env, lp, x.p, slack.p, 0);
            }
            double objective = 0.0;
            int pf = 0, df = 0;
            if (rc == 0) {
                (void)lp_get_objval(env, agg, &objective);
                (void)lp_solninfo(env, agg, nullptr, nullptr, &pf, &df);
                rc = lp_copy_basis_values(env, lp, nullptr, nullptr, x.p, slack.p, dj.p, pi.p, 0);
                if (rc < 0) rc = -rc;
            }
            // The simplex caller starts from a basis built at the
            // expanded point, the start values kept beside it.
            if (rc == 0 && method != ZLM_ALG_BARRIER) {
                rc = install_point_basis(env, lp, x.p, slack.p, dj.p, pi.p);
            }
            if (rc == 0 && method == ZLM_ALG_BARRIER) {
                // The barrier result is the expansion itself.
                rc = lp_solution_prepare(env, lp, kAlgBarrier);
                lp_solution* sol = lp->solution;
                if (rc == 0 && sol->x != nullptr && sol->slack != nullptr && sol->pi != nullptr && sol->dj != nullptr) {
                    const double sign = d->objsense < 0 ? -1.0 : 1.0;
                    for (std::int32_t j = 0; j < n; ++j) {
                        sol->x[j] = x[j];
                        sol->dj[j] = sign * dj[j];
                    }
                    for (std::int32_t i = 0; i < m; ++i) {
                        sol->pi[i] = sign * pi[i];
                        sol->slack[i] = d->sense[i] == 'G' ? -slack[i] : slack[i];
                    }
                    // A ranged row's slack is read from its range column, so
                    // that column carries the row's activity minus its
                    // right-hand side (what the expanded slack holds there);
                    // left unset it would hand out whatever the record's
                    // memory held before, which depends on earlier solves.
                    for (std::int32_t p = n; p < d->ncols_rng; ++p) {
                        const std::int32_t i = d->matind[d->matbeg[p]];
                        sol->x[p] = slack[i];
                        sol->slack[i] = 0.0;
                    }
                    if (d->ncols_rng > n) clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->ncols_rng - n));
                    sol->sol_values[0] = objective;
                    sol->sol_value_count = 1;
                    sol->pfeas = pf;
                    sol->dfeas = df;
                    if (agg->solution != nullptr)
                        std::memcpy(sol->counters, agg->solution->counters, sizeof sol->counters);
                    sol->exists = 2;
                    sol->current = 1;
                    lp->status = agg->status;
                }
            }
        }
    }
    if (agg != nullptr) lp_free(env, &agg);
    lpopt_orbit_map_free(env, &map);
    param_set_int(env, kParamBarCrossAlg, saved_cross);
    param_set_int(env, kParamLpMethod, saved_method);
    param_set_int(env, kParamPreInd, saved_preind);
    param_set_int(env, kParamPreDual, saved_predual);
    param_set_int(env, kParamSymmetry, s >= 99 ? s - 100 : s);
    return rc;
}

}  // namespace zelmo

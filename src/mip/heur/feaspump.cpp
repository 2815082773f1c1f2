// The feasibility pump (heuristic code 10): from the node LP's point it
// alternates between rounding the integer columns and solving the node LP
// for the point nearest to that rounding, in a distance objective that
// keeps a shrinking share of the real objective. Phase 1 pumps the
// binaries, phase 2 every integer column, with one distance column and two
// rows per general integer that sits strictly inside its bounds. Repeated
// roundings are broken by flips, cycles of LP points (recognised by their
// fingerprint) by random perturbations. An integral end point is completed
// through the node LP; otherwise a sub-MIP that minimises the distance to
// the best point, stopped at its first solution, gives the candidate.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "lpopt/lp_drivers.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/ind_search.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/arena.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
constexpr double kHuge = 2.1e9;
constexpr double kBigM = 10000;
constexpr double kFingerprintTol = 1e-13;
constexpr double kCycleWeight = 0.005;
constexpr double kPerturbShift = 0.03;
constexpr double kProgressTicks = 10000;
constexpr int kIterLimit[3] = {0, 10000, 2000};
constexpr int kStallLimit[3] = {0, 70, 600};
constexpr std::int64_t kQpBudgetFloor = 1000;
constexpr std::int64_t kQpBudgetPerItem = 10;

bool lp_stopped_by_limit(int s) { return s == 10 || s == 11 || s == 13 || s == 25; }

}  // namespace

// ---------------------------------------------------------------- scratch arrays

double* heur_scratch_dbl(zlmenv* env, const search_controls* c, std::int64_t n, bool* cached) {
    *cached = false;
    if (c != nullptr && c->scratch != nullptr && c->col_len == n) {
        double* p = wbuf_get_dbl(env, c->scratch, n);
        if (p != nullptr) {
            *cached = true;
            return p;
        }
    }
    return mem_env_alloc_array<double>(env, n > 0 ? n : 1);
}

void heur_scratch_put_dbl(zlmenv* env, const search_controls* c, double** p, std::int64_t n, bool cached) {
    if (cached && c != nullptr) wbuf_put_dbl(c->scratch, p, n);
    mem_free_env(env, p);
}

// ---------------------------------------------------------------- pump phases

namespace {

// What the two phases of one pump share: the problem's kinds and bounds,
// the tolerance, and the arrays of one phase (made once, reused).
struct pump {
    zlmenv* env;
    mip_solve_state* state;
    zlmlp* problem;
    zlmlp* node_lp;
    search_controls* c;
    clk_timer* timer;
    const char* ctype;
    const double* glb;
    const double* gub;
    double tol;
    std::int32_t n;
};

// The node problem's link to the solve state: the row-wise matrix reads the
// global bounds through it for every column below the column count, so
// while phase 2 gives the node LP distance columns beyond the global
// arrays the link must be out of reach.
struct link_guard {
    mip_node_link* link = nullptr;
    void* saved = nullptr;
    explicit link_guard(zlmlp* lp, bool active) {
        if (!active || lp->node_link == nullptr) return;
        link = lp->node_link;
        saved = link->link;
        link->link = nullptr;
    }
    ~link_guard() {
        if (link != nullptr) link->link = saved;
    }
    link_guard(const link_guard&) = delete;
    link_guard& operator=(const link_guard&) = delete;
};

bool phase_column(const char* ctype, std::int32_t j, int phase) {
    const char t = ctype != nullptr ? ctype[j] : 'C';
    return phase == 1 ? t == 'B' : t != 'C';
}

}  // namespace

std::int32_t feaspump_flip_count(std::int32_t n, std::uint64_t bits) {
    if (n <= 0) return 0;
    if (n <= 20) return static_cast<std::int32_t>(bits % static_cast<std::uint64_t>(n)) + 1;
    return std::min(n, 10 + static_cast<std::int32_t>(bits % 21));
}

int feaspump_fingerprint(double* hashes, double* weights, std::int32_t* count, std::int32_t capacity, double h,
                         double alpha) {
    for (std::int32_t q = 0; q < *count; ++q) {
        if (std::fabs(h - hashes[q]) >= kFingerprintTol) continue;
        if (std::fabs(weights[q] - alpha) < kCycleWeight) return 1;
        weights[q] = alpha;
        return 0;
    }
    if (*count < capacity) {
        hashes[*count] = h;
        weights[(*count)++] = alpha;
    }
    return 0;
}

namespace {

int feaspump_run(pump& P, int phase, double* alpha, double* point, double* best_infeas, std::int32_t* iterations,
                 std::int32_t* perturbations, std::int32_t* flips, int* stop) {
    zlmenv* env = P.env;
    zlmlp* lp = P.node_lp;
    search_controls* c = P.c;
    const std::int32_t n = P.n;
    detclock* ticks = clk_current(env);
    std::uint64_t work = 0;
    *stop = 0;
    *best_infeas = kNone;
    const double objllim = param_dbl(env, ZLM_PARAM_OBJLLIM), objulim = param_dbl(env, ZLM_PARAM_OBJULIM);
    param_set_dbl(env, ZLM_PARAM_OBJLLIM, -kNone);
    param_set_dbl(env, ZLM_PARAM_OBJULIM, kNone);
    const std::int32_t cols0 = lp->data->ncols, rows0 = lp->data->nrows;
    link_guard guard(lp, phase == 2);
    // The iteration budget of a pump QP's solves (see the solve below): ten
    // per row and column of the largest pump problem, distance columns and
    // rows included, over a floor for the small ones.
    const std::int64_t qp_budget =
        lp_has_qobj_type(lp) ? kQpBudgetFloor + kQpBudgetPerItem * (static_cast<std::int64_t>(cols0) + rows0 + 3 * n)
                             : 0;

    bool cached_x = false, cached_r = false;
    double* xs = heur_scratch_dbl(env, c, n, &cached_x);
    double* xr = heur_scratch_dbl(env, c, n, &cached_r);
    // Objective indices and values span the entry columns and the distance
    // columns one iteration may add (at most one per integer column).
    env_array<std::int32_t> idx(env, 2 * static_cast<std::int64_t>(cols0));
    env_array<double> val(env, 2 * static_cast<std::int64_t>(cols0)), saved_obj(env, cols0);
    env_array<double> fp_h(env, kIterLimit[1]), fp_w(env, kIterLimit[1]);
    env_array<double> dist(env, n);
    env_array<std::int32_t> order(env, n);
    int status = 0;
    if (xs == nullptr || xr == nullptr || idx.p == nullptr || val.p == nullptr || saved_obj.p == nullptr ||
        fp_h.p == nullptr || fp_w.p == nullptr || dist.p == nullptr || order.p == nullptr)
        status = ZLMERR_NO_MEMORY;
    if (status == 0 && cols0 > 0) status = lp_get_obj(env, lp, saved_obj.p, 0, cols0 - 1);
    // Only an objective read in full may be written back.
    const bool obj_saved = status == 0;

    // Phase-2 distance rows: the basis statuses of the node LP with the room
    // for one column and two rows per general integer.
    std::int32_t wide = 0;
    env_array<std::int32_t> cstat(env, 0), rstat(env, 0);
    std::int32_t* cs = nullptr;
    std::int32_t* rs = nullptr;
    if (status == 0 && phase == 2) {
        for (std::int32_t j = 0; j < n; ++j)
            if (P.ctype != nullptr && P.ctype[j] == 'I' && P.gub[j] - P.glb[j] > 1.5) ++wide;
        work += static_cast<std::uint64_t>(n);
        if (wide > 0 && lp_has_basis(lp)) {
            const std::int64_t ctot = static_cast<std::int64_t>(cols0) + wide;
            const std::int64_t rtot = static_cast<std::int64_t>(rows0) + 2 * static_cast<std::int64_t>(wide);
            if (ctot > std::numeric_limits<std::int32_t>::max() || rtot > std::numeric_limits<std::int32_t>::max()) {
                status = ZLMERR_OVERFLOW;
            } else {
                cs = mem_env_alloc_array<std::int32_t>(env, ctot);
                rs = mem_env_alloc_array<std::int32_t>(env, rtot);
                if (cs == nullptr || rs == nullptr) status = ZLMERR_NO_MEMORY;
            }
        }
    }

    // The objective's scale against the distance terms.
    double scale = 1.0;
    std::int32_t count = 0;
    if (status == 0) {
        double sum = 0;
        const double* obj = P.problem->data->obj;
        for (std::int32_t j = 0; j < n; ++j) {
            sum += obj[j] * obj[j];
            count += phase_column(P.ctype, j, phase);
        }
        work += 2 * static_cast<std::uint64_t>(n);
        if (sum < 1e-10) *alpha = 0.0;
        else scale = std::sqrt(static_cast<double>(count) / sum);
        std::memcpy(xs, point, static_cast<std::size_t>(n) * sizeof(double));
        for (std::int32_t j = 0; j < n; ++j) xr[j] = kNone;
        work += 3 * static_cast<std::uint64_t>(n);
    }

    const double sense = static_cast<double>(P.problem->data->objsense);
    heur_rand_stream* rng = &c->heur_random;
    std::int32_t fp_count = 0;
    std::int32_t it = 0, last_gain = -1;
    double a = *alpha;
    while (status == 0) {
        if (int rc = lim_check_termination(env); rc != 0) {
            status = lim_limit_status_for_mip(rc);
            break;
        }
        if (it >= kIterLimit[phase]) break;
        a *= 0.9;
        bool huge = false;
        for (std::int32_t j = 0; j < n && !huge; ++j) huge = phase_column(P.ctype, j, phase) && std::fabs(xs[j]) > kHuge;
        work += static_cast<std::uint64_t>(n);
        if (huge) break;

        // Rounding with a random threshold around one half.
        bool changed = false;
        for (std::int32_t j = 0; j < n; ++j) {
            if (!phase_column(P.ctype, j, phase) || std::fabs(xs[j] - xr[j]) <= P.tol) continue;
            const double r = heur_rand_draw(rng);
            const double t = r <= 0.5 ? 2 * r * (1 - r) : 1 - 2 * r * (1 - r);
            const double v = std::floor(xs[j] + t);
            if (v != xr[j]) changed = true;
            xr[j] = v;
        }
        work += 2 * static_cast<std::uint64_t>(n);

        // The same rounding again: flip the columns farthest from it.
        std::int32_t T = 0;
        if (!changed) {
            std::int32_t k = 0;
            for (std::int32_t j = 0; j < n; ++j) {
                if (!phase_column(P.ctype, j, phase)) continue;
                const double d = std::fabs(xs[j] - xr[j]);
                if (d > P.tol) {
                    dist[k] = d;
                    order[k++] = j;
                }
            }
            work += 2 * static_cast<std::uint64_t>(k);
            if (k > 0) {
                sort_dbl_desc_int(k, dist.p, order.p, ticks);
                T = feaspump_flip_count(k, heur_rand_bits(rng));
                ++*flips;
                for (std::int32_t q = 0; q < T; ++q) {
                    const std::int32_t j = order[q];
                    xr[j] += xs[j] <= xr[j] ? -1.0 : 1.0;
                }
                work += 3 * static_cast<std::uint64_t>(T);
            }
        }

        // Fingerprint of the LP point: a cycle is an old point at nearly
        // the same weight.
        double h = 0;
        for (std::int32_t j = 0; j < n; ++j)
            if (phase_column(P.ctype, j, phase)) h += (std::floor(xs[j] + 0.5) + 0.5) / static_cast<double>(j + 1);
        work += static_cast<std::uint64_t>(n);
        work += 2 * static_cast<std::uint64_t>(fp_count);
        const bool cycle = feaspump_fingerprint(fp_h.p, fp_w.p, &fp_count, kIterLimit[1], h, a) != 0;
        if (cycle && T == 0) {
            for (std::int32_t j = 0; j < n; ++j) {
                if (!phase_column(P.ctype, j, phase)) continue;
                const double r = heur_rand_draw(rng);
                if (!(std::fabs(xs[j] - xr[j]) + kPerturbShift > r) || P.glb[j] == P.gub[j]) continue;
                if (xr[j] == P.glb[j]) xr[j] += 1;
                else if (xr[j] == P.gub[j]) xr[j] -= 1;
                else xr[j] += xs[j] > xr[j] + 1e-10 ? 1.0 : -1.0;
            }
            work += 3 * static_cast<std::uint64_t>(n);
            ++*perturbations;
        }

        // Phase 2: a distance column and two rows for every general
        // integer rounded strictly inside its bounds.
        std::int32_t nd = 0;
        if (phase == 2) {
            const bool basis = cs != nullptr && rs != nullptr;
            if (basis) status = lp_get_base(env, lp, cs, rs);
            env_array<double> drhs(env, 2 * static_cast<std::int64_t>(wide));
            env_array<std::int64_t> dbeg(env, 2 * static_cast<std::int64_t>(wide) + 1);
            env_array<std::int32_t> dind(env, 4 * static_cast<std::int64_t>(wide));
            env_array<double> dval(env, 4 * static_cast<std::int64_t>(wide));
            env_array<char> dsense(env, 2 * static_cast<std::int64_t>(wide));
            if (status == 0 && (drhs.p == nullptr || dbeg.p == nullptr || dind.p == nullptr || dval.p == nullptr ||
                                dsense.p == nullptr))
                status = ZLMERR_NO_MEMORY;
            std::int32_t nrow = 0;
            for (std::int32_t j = 0; j < n && status == 0; ++j) {
                if (P.ctype == nullptr || P.ctype[j] != 'I' || !(xr[j] > P.glb[j] && xr[j] < P.gub[j])) continue;
                if (nd >= wide) break;
                const std::int32_t d = cols0 + nd;
                for (int s = 0; s < 2; ++s) {
                    const double sg = s == 0 ? 1.0 : -1.0;
                    dbeg[nrow] = 2 * static_cast<std::int64_t>(nrow);
                    dind[2 * nrow] = j;
                    dval[2 * nrow] = sg;
                    dind[2 * nrow + 1] = d;
                    dval[2 * nrow + 1] = -1.0;
                    drhs[nrow] = sg * xr[j];
                    dsense[nrow++] = 'L';
                }
                if (basis) {
                    // A point at its rounding leaves the distance at zero;
                    // otherwise the distance is basic and the row on the
                    // point's side is tight, so the start stays feasible.
                    const std::int32_t r1 = rows0 + 2 * nd;
                    if (std::fabs(xs[j] - xr[j]) < 1e-10) {
                        cs[d] = kAtLower;
                        rs[r1] = rs[r1 + 1] = kBasic;
                    } else {
                        cs[d] = kBasic;
                        const bool above = xs[j] > xr[j];
                        rs[r1] = above ? kAtLower : kBasic;
                        rs[r1 + 1] = above ? kBasic : kAtLower;
                    }
                }
                ++nd;
            }
            work += 8 * static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(nd);
            if (status == 0 && nd > 0) {
                dbeg[nrow] = 2 * static_cast<std::int64_t>(nrow);
                env_array<double> zero(env, nd), inf(env, nd);
                if (zero.p == nullptr || inf.p == nullptr) status = ZLMERR_NO_MEMORY;
                for (std::int32_t q = 0; q < nd && status == 0; ++q) zero[q] = 0, inf[q] = kInfBound;
                if (status == 0) status = lp_new_cols(env, lp, nd, zero.p, zero.p, inf.p, nullptr, nullptr);
                if (status == 0)
                    status = lp_add_rows(env, lp, 0, nrow, 2 * static_cast<std::int64_t>(nrow), drhs.p, dsense.p,
                                         dbeg.p, dind.p, dval.p, nullptr, nullptr);
                if (status == 0 && basis) status = lp_copy_base(env, lp, cs, rs);
            }
        }
        if (status != 0) break;

        // The distance objective, in the node LP's own sense.
        const double lpsense = static_cast<double>(lp->data->objsense);
        const double share = 1.0 - a;
        for (std::int32_t j = 0; j < cols0; ++j) {
            double v = j < n ? sense * a * scale * P.problem->data->obj[j] : 0.0;
            if (j < n && phase_column(P.ctype, j, phase)) {
                if (xr[j] == P.glb[j]) v += share;
                else if (xr[j] == P.gub[j]) v -= share;
            }
            idx[j] = j;
            val[j] = lpsense * v;
        }
        for (std::int32_t q = 0; q < nd; ++q) {
            idx[cols0 + q] = cols0 + q;
            val[cols0 + q] = lpsense * share;
        }
        work += 3 + 2 * static_cast<std::uint64_t>(cols0) + 2 * static_cast<std::uint64_t>(nd);
        if ((status = lp_chg_obj(env, lp, cols0 + nd, idx.p, val.p)) != 0) break;

        // The QP simplex can go round a degenerate cycle on a pump problem
        // (a pair of pivots losing feasibility by a hair and a phase-1 pair
        // winning it back, at a constant objective) until the search's time
        // limit. A pump QP gets an iteration budget: a solve that cannot
        // finish ends on its iteration limit, which ends the pump as any
        // limit-stopped solve does, and the search goes on.
        const std::int64_t itlim = param_long(env, ZLM_PARAM_ITLIM);
        const bool budget = qp_budget > 0 && qp_budget < itlim;
        if (budget) param_set_long(env, ZLM_PARAM_ITLIM, qp_budget);
        // The first solve starts afresh; later ones go on from the basis.
        if (it == 0) {
            const int adv = param_int(env, ZLM_PARAM_ADVIND), pre = param_int(env, ZLM_PARAM_PREIND);
            param_set_int(env, ZLM_PARAM_ADVIND, 0);
            param_set_int(env, ZLM_PARAM_PREIND, 1);
            status = lpopt_solve_dual(env, lp, nullptr);
            param_set_int(env, ZLM_PARAM_ADVIND, adv);
            param_set_int(env, ZLM_PARAM_PREIND, pre);
        } else {
            status = lpopt_solve_primal(env, lp, nullptr);
        }
        if (budget) param_set_long(env, ZLM_PARAM_ITLIM, itlim);
        if (status != 0) break;
        const int lpstat = lp->status;
        if (lp_stopped_by_limit(lpstat)) *stop = 1;
        if (lpstat != ZLM_STAT_OPTIMAL && lpstat != ZLM_STAT_OPTIMAL_INFEAS) break;
        if (n > 0 && (status = lp_get_x(env, lp, xs, 0, n - 1)) != 0) break;
        if (lp->data->nrows > rows0 && (status = lp_del_rows(env, lp, rows0, lp->data->nrows - 1)) != 0) break;
        if (lp->data->ncols > cols0 && (status = lp_del_cols(env, lp, cols0, lp->data->ncols - 1)) != 0) break;

        double infeas = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (!phase_column(P.ctype, j, phase)) continue;
            const double f = xs[j] - std::floor(xs[j] + P.tol);
            if (f > P.tol && f < 1 - P.tol) infeas += f < 0.5 ? f : 1 - f;
        }
        work += 4 * static_cast<std::uint64_t>(n);
        if (infeas < 0.9 * *best_infeas) last_gain = it;
        if (infeas < *best_infeas) {
            *best_infeas = infeas;
            std::memcpy(point, xs, static_cast<std::size_t>(n) * sizeof(double));
            work += 2 * static_cast<std::uint64_t>(n);
        } else if (it - last_gain > kStallLimit[phase]) {
            break;
        }
        if (P.timer != nullptr && P.state != nullptr && P.state->summary.repeat == 0 && c->s.display_level > 0 &&
            clk_timer_interval_due(env, P.timer, kProgressTicks)) {
            chan_print(env, env->channel[kChanResults],
                       "Feasibility pump: elapsed %.2f sec., %.2f ticks, phase %d, iter %d, best infeas %.2f\n",
                       clk_timer_seconds(env, P.timer), clk_timer_ticks(env, P.timer), phase, it, *best_infeas);
        }
        if (infeas < 1e-10) break;
        ++it;
    }
    *iterations = it;
    if (status == 0) *alpha = a;

    // Whatever happened, the node LP gets back its rows, columns and
    // objective, and the objective limits their values.
    auto keep = [&status](int rc) {
        if (status == 0) status = rc;
    };
    if (lp->data->nrows > rows0) keep(lp_del_rows(env, lp, rows0, lp->data->nrows - 1));
    if (lp->data->ncols > cols0) keep(lp_del_cols(env, lp, cols0, lp->data->ncols - 1));
    if (obj_saved && cols0 > 0) {
        for (std::int32_t j = 0; j < cols0; ++j) idx[j] = j;
        keep(lp_chg_obj(env, lp, cols0, idx.p, saved_obj.p));
        work += static_cast<std::uint64_t>(cols0);
    }
    param_set_dbl(env, ZLM_PARAM_OBJLLIM, objllim);
    param_set_dbl(env, ZLM_PARAM_OBJULIM, objulim);
    mem_free_env(env, &cs);
    mem_free_env(env, &rs);
    heur_scratch_put_dbl(env, c, &xs, n, cached_x);
    heur_scratch_put_dbl(env, c, &xr, n, cached_r);
    clk_charge(ticks, work);
    return status;
}

// ---------------------------------------------------------------- distance sub-MIP

// The sub-MIP nearest to point: integer columns near a bound pay for
// leaving it, those inside their bounds get a distance column; the first
// solution found is completed through the node LP. Its rows come from the
// problem: the builder unscales its row source, and the node LP keeps its
// scaling.
int distance_submip(pump& P, mip_ext* ext, callback_context* cbctx, double* point, int* found, double* objective,
                    int thread, std::int32_t* distance_columns) {
    zlmenv* env = P.env;
    const lp_data* d = P.problem->data;
    const std::int32_t n = P.n;
    detclock* ticks = clk_current(env);
    zlmenv* child = nullptr;
    zlmlp* sub = nullptr;
    env_array<std::int32_t> colmap(env, n);
    env_array<double> obj(env, n);
    if (colmap.p == nullptr || obj.p == nullptr) return ZLMERR_NO_MEMORY;
    int status = heur_submip_child(env, P.c, 1, &child);
    // Minimisation of the distance, whatever the problem's sense.
    const double flip = static_cast<double>(d->objsense);
    for (std::int32_t j = 0; j < n; ++j) {
        obj[j] = 0;
        if (d->ctype == nullptr || d->ctype[j] == 'C') continue;
        if (point[j] <= P.glb[j] + 0.5) obj[j] = 1;
        else if (point[j] >= P.gub[j] - 0.5) obj[j] = -1;
        obj[j] *= flip;
    }
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(n));
    heur_submip_out out{colmap.p, nullptr, 0, 0};
    if (status == 0)
        status = heur_submip_build(env, child, P.problem, P.problem, &sub, d->sos, P.tol, d->indicators, d->ctype,
                                   obj.p, P.glb, P.gub, nullptr, nullptr, 0, kSubmipBuildAlways, &out);
    if (status == 0 && sub != nullptr && out.infeasible == 0) {
        status = lp_chg_objsen(child, sub, 1);
        if (status == 0 && flip < 0) {
            // The builder kept the problem's sense: the coefficients given
            // were negated for it, a minimising sub-problem wants them back.
            const std::int32_t ns = sub->data->ncols;
            env_array<std::int32_t> si(child, ns);
            env_array<double> sv(child, ns);
            if (si.p == nullptr || sv.p == nullptr) status = ZLMERR_NO_MEMORY;
            for (std::int32_t k = 0; k < ns && status == 0; ++k) si[k] = k, sv[k] = -sub->data->obj[k];
            if (status == 0 && ns > 0) status = lp_chg_obj(child, sub, ns, si.p, sv.p);
        }
        if (status == 0) status = lp_set_objoffset(child, sub, 0.0);
        // Distance columns d >= |x - v| for the integers inside their bounds.
        std::int32_t nd = 0;
        for (std::int32_t j = 0; j < n && status == 0; ++j) {
            if (d->ctype == nullptr || d->ctype[j] != 'I' || colmap[j] < 0) continue;
            if (!(P.glb[j] + 0.5 < point[j] && point[j] < P.gub[j] - 0.5)) continue;
            const double v = std::trunc(point[j] + 0.5);
            const double one = 1.0, zero = 0.0, inf = kInfBound;
            const std::int32_t dc = sub->data->ncols;
            status = lp_new_cols(child, sub, 1, &one, &zero, &inf, nullptr, nullptr);
            const std::int64_t beg[3] = {0, 2, 4};
            const std::int32_t ind[4] = {colmap[j], dc, colmap[j], dc};
            const double val[4] = {1, -1, -1, -1};
            const double rhs[2] = {v, -v};
            const char sense[2] = {'L', 'L'};
            if (status == 0) status = lp_add_rows(child, sub, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr);
            ++nd;
        }
        clk_charge(ticks, 8 * static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(nd));
        *distance_columns = nd;
        // The new columns wait in the change cache until a flush: the type
        // array must cover them, since copying the types flushes first and
        // then reads one letter per column (it read past the array, and a
        // stray letter failed the heuristic with 3021).
        if (status == 0 && nd > 0) status = chg_flush(child, sub);
        if (status == 0 && nd > 0) {
            // The distance columns are continuous; the type array follows.
            env_array<char> types(child, sub->data->ncols + 1);
            if (types.p == nullptr) status = ZLMERR_NO_MEMORY;
            for (std::int32_t k = 0; k < sub->data->ncols && status == 0; ++k)
                types[k] = k < out.ncols && sub->data->ctype != nullptr ? sub->data->ctype[k] : 'C';
            if (status == 0) status = mip_copy_ctype(child, sub, types.p);
        }
        int solved = 0;
        if (status == 0) {
            const int rc = lpopt_drive_mip(child, sub, nullptr);
            if (rc == ZLMERR_NO_MEMORY) status = rc;
            solved = rc == 0 && (sub->status == ZLMMIP_OPTIMAL || sub->status == ZLMMIP_OPTIMAL_TOL ||
                                 sub->status == ZLMMIP_SOL_LIM);
        }
        bool have = false;
        if (status == 0 && solved) status = heur_submip_values(env, child, sub, n, colmap.p, P.glb, point, nullptr, &have);
        if (status == 0 && have) {
            int update = 0;
            status = heur_complete_fixed(env, P.state, P.problem, P.node_lp, ext, cbctx, point, 0, 1, nullptr, 0,
                                         nullptr, nullptr, nullptr, found, &update, objective, thread);
        }
    }
    if (sub != nullptr) lp_free(child, &sub);
    bc_subenv_free(env, &child);
    return status;
}

}  // namespace

// ---------------------------------------------------------------- entry

int heur_feaspump(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                  callback_context* cbctx, mip_node* node, int* found, double* objective, int thread,
                  feaspump_report* report) {
    (void)node;
    feaspump_report local{};
    feaspump_report& R = report != nullptr ? *report : local;
    R = feaspump_report{};
    R.best_infeasibility = kNone;
    search_controls* c = ext->controls;
    heur_nesting_hold hold(c);
    *found = 0;
    *objective = kNone;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    const int setting = param_int(env, ZLM_PARAM_FPHEUR);
    if ((setting == 0 && d->sos != nullptr && d->sos->count > 0) || lp_has_qconstr_type(problem) || n == 0) return 0;
    detclock* ticks = clk_current(env);
    bool cached = false;
    double* point = heur_scratch_dbl(env, c, n, &cached);
    if (point == nullptr) return ZLMERR_NO_MEMORY;
    heur_node_save save{};
    const std::int32_t rows0 = node_lp->data->nrows;
    bool go = false;
    int status = heur_node_start(env, state, problem, node_lp, ext, cbctx, &save, &go);
    double z = kNone;
    std::int32_t bigm_rows = 0;
    if (go && d->indicators != nullptr && d->indicators->count > 0) {
        status = ind_add_bigm_rows(env, d->indicators, node_lp, kBigM);
        bigm_rows = node_lp->data->nrows - rows0;
        if (status == 0)
            status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr,
                                           &z, nullptr);
        if (status == kNodeItLimit) status = 0;
        go = status == 0 && lp_solution_primal_feasible(node_lp);
    }
    if (go) status = lp_get_x(env, node_lp, point, 0, n - 1);
    if (go && status == 0) {
        clk_timer timer;
        clk_timer_init(&timer);
        clk_timer_start(env, &timer);
        pump P{env,
               state,
               problem,
               node_lp,
               c,
               &timer,
               d->ctype,
               state != nullptr && state->global_lb != nullptr ? state->global_lb : d->lb,
               state != nullptr && state->global_ub != nullptr ? state->global_ub : d->ub,
               c->s.int_tol,
               n};
        std::int32_t nint = 0;
        for (std::int32_t j = 0; j < n; ++j) nint += d->ctype != nullptr && d->ctype[j] == 'I';
        double alpha = setting == 2 ? 1.0 : 0.0;
        double best = kNone;
        int stop = 0;
        R.phases = 1;
        status = feaspump_run(P, 1, &alpha, point, &best, &R.iterations[1], &R.perturbations, &R.flips, &stop);
        if (status == 0 && nint > 0 && stop == 0) {
            R.phases = 2;
            status = feaspump_run(P, 2, &alpha, point, &best, &R.iterations[2], &R.perturbations, &R.flips, &stop);
        }
        R.stopped = stop;
        R.best_infeasibility = best;
        R.alpha = alpha;
        if (status == 0 && stop == 0) {
            if (best >= P.tol) {
                R.submip = 1;
                status = distance_submip(P, ext, cbctx, point, found, objective, thread, &R.distance_columns);
            } else {
                bool integral = true;
                for (std::int32_t j = 0; j < n && integral; ++j)
                    if (d->ctype != nullptr && d->ctype[j] != 'C')
                        integral = std::fabs(point[j] - std::floor(point[j] + P.tol)) <= P.tol;
                clk_charge(ticks, 2 * static_cast<std::uint64_t>(n));
                int update = 0;
                if (integral)
                    status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, point, 0, 1, nullptr, 0,
                                                 nullptr, nullptr, nullptr, found, &update, objective, thread);
            }
        }
        clk_charge(ticks, 3 * static_cast<std::uint64_t>(n));
    }
    // The big-M rows go again (rows a completion adds for lazy constraints
    // after them stay with the cut pools' bookkeeping); the saved node
    // brings bounds and basis back.
    if (bigm_rows > 0 && node_lp->data->nrows >= rows0 + bigm_rows) {
        const int rc = lp_del_rows(env, node_lp, rows0, rows0 + bigm_rows - 1);
        if (status == 0) status = rc;
    }
    status = heur_nbhd_restore(env, problem, state, node_lp, ext, cbctx, &save, status);
    heur_scratch_put_dbl(env, c, &point, n, cached);
    if (*found == 0) *objective = kNone;
    return status;
}

}  // namespace zelmo

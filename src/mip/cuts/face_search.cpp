// A less fractional vertex of the root LP's optimal face.
//
// The face is a copy of the root LP in which every nonbasic column with a
// nonzero reduced cost is fixed at its bound and every inequality with a
// nonzero dual is an equation: each of its points is optimal for the root
// LP. On it, a small objective pushes every free 0/1-range column toward
// its nearer bound, random strong pushes of +-1000 drive single fractional
// columns, and a column a strong push has settled is fixed where it
// landed (with its clique consequences). The vertex with the fewest
// fractional 0/1-range columns gives the basis that is installed in the
// root LP; when the root LP does not solve to optimality from it within
// 2000 iterations, the starting basis is put back.
//
// The random draws come from a generator of the call's own, started from
// ZLM_PARAM_RANDOMSEED at every call, so the search repeats exactly
// whatever was drawn elsewhere.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/lp_postprocess.hpp"
#include "mip/cuts/work_charge.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_table.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kZero = 1e-10;
constexpr double kInf = 1e20;
constexpr double kStrong = 1000.0;
constexpr std::int64_t kFinalIterations = 2000;
constexpr int kStaleRounds = 5;

// The call's own generator: the environment's recurrence on its own state.
struct face_random {
    std::uint64_t state;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>((state >> 32) & 0x7fffffffULL) * (1.0 / 2147483648.0);
    }
};

// The six settings the call changes, put back on every path out.
struct face_settings {
    zlmenv* env;
    int preind, advind;
    double objulim, objllim, dettilim;
    std::int64_t itlim;
    explicit face_settings(zlmenv* e)
        : env(e), preind(param_int(e, ZLM_PARAM_PREIND)), advind(param_int(e, ZLM_PARAM_ADVIND)),
          objulim(param_dbl(e, ZLM_PARAM_OBJULIM)), objllim(param_dbl(e, ZLM_PARAM_OBJLLIM)),
          dettilim(param_dbl(e, ZLM_PARAM_DETTILIM)), itlim(param_long(e, ZLM_PARAM_ITLIM)) {}
    void restore_limits() {
        (void)param_set_long(env, ZLM_PARAM_ITLIM, itlim);
        (void)param_set_dbl(env, ZLM_PARAM_DETTILIM, dettilim);
    }
    ~face_settings() {
        (void)param_set_int(env, ZLM_PARAM_PREIND, preind);
        (void)param_set_int(env, ZLM_PARAM_ADVIND, advind);
        (void)param_set_dbl(env, ZLM_PARAM_OBJULIM, objulim);
        (void)param_set_dbl(env, ZLM_PARAM_OBJLLIM, objllim);
        restore_limits();
    }
};

// The face's columns and the pending bound changes.
struct face_state {
    const clique_table* cliques;
    const char* ctype;
    const double* lb;
    const double* ub;
    std::int32_t* fix;  // 0 at lower, 1 free, 2 at upper
    std::int32_t* ind;
    char* lu;
    double* bd;
    std::int32_t count = 0;
    std::uint64_t work = 0;
};

// Fixes free column j at its lower (target 0) or upper (2) bound; a binary
// takes the clique members its value excludes with it (one level).
void face_fix_column(face_state* f, std::int32_t j, int target) {
    if (f->fix[j] != 1 || target == 1) return;
    auto record = [&](std::int32_t k, int t) {
        f->ind[f->count] = k;
        f->lu[f->count] = t == 0 ? 'U' : 'L';
        f->bd[f->count] = t == 0 ? f->lb[k] : f->ub[k];
        ++f->count;
        f->fix[k] = t;
    };
    record(j, target);
    const clique_table* c = f->cliques;
    if (f->ctype[j] != 'B' || c == nullptr || c->occ_list[0] == nullptr || j >= c->columns) return;
    // The literal the fixing makes true: x_j at 1, its complement at 0.
    const int side = target == 2 ? 1 : 0;
    for (std::int32_t q = 0; q < c->occ_count[side][j]; ++q) {
        const std::int32_t k0 = c->occ_list[side][j][q];
        if (k0 < 0 || k0 >= c->count) continue;
        for (std::int32_t e = 0; e < c->sizes[k0]; ++e) {
            const std::int32_t lit = c->literals[k0][e];
            const std::int32_t k = clq_column(lit);
            if (k == j || f->fix[k] != 1) continue;
            // Every other literal of the clique is false.
            record(k, lit > 0 ? 0 : 2);
        }
        f->work += static_cast<std::uint64_t>(c->sizes[k0]) + 1;
    }
}

int apply_changes(zlmenv* env, zlmlp* face, face_state* f, std::int32_t* free_count) {
    if (f->count == 0) return 0;
    const int rc = lp_chg_bds(env, face, f->count, f->ind, f->lu, f->bd);
    *free_count -= f->count;
    f->work += 3u * static_cast<std::uint64_t>(f->count);
    f->count = 0;
    return rc;
}

bool fractional(const double* lb, const double* ub, const char* ctype, const double* x, std::int32_t j, double tol) {
    return ctype[j] != 'C' && ub[j] - lb[j] < 1.5 && x[j] > lb[j] + tol && x[j] < ub[j] - tol;
}

std::int32_t count_fractional(const double* lb, const double* ub, const char* ctype, const double* x,
                              std::int32_t n, double tol) {
    std::int32_t k = 0;
    for (std::int32_t j = 0; j < n; ++j) k += fractional(lb, ub, ctype, x, j, tol) ? 1 : 0;
    return k;
}

// The face LP's presolve: columns it removes at a bound are fixed there.
// *infeasible when presolve proves the face empty.
int face_presolve_fix(zlmenv* env, zlmlp* face, face_state* f, std::int32_t n, std::int32_t* free_count,
                      bool* infeasible) {
    *infeasible = false;
    const int rc = pre_run_presolve_api(env, face, 2);
    if (rc == ZLMERR_PRESLV_INForUNBD || rc == ZLMERR_PRESLV_INF || rc == ZLMERR_PRESLV_UNBD) {
        pre_free_presolve_api(env, face);
        *infeasible = true;
        return 0;
    }
    if (rc != 0) return rc;
    const std::int32_t* status = nullptr;
    if (face->presolve != nullptr) {
        if (int st = post_get_column_maps(env, face, &status, nullptr); st != 0) return st;
        for (std::int32_t j = 0; j < n && status != nullptr; ++j) {
            if (f->fix[j] != 1) continue;
            const std::int32_t s = status[j];
            if (s == ZLM_PRECOL_LOW || s == -6) face_fix_column(f, j, 0);
            else if (s == ZLM_PRECOL_UP || s == -7) face_fix_column(f, j, 2);
        }
        f->work += 2u * static_cast<std::uint64_t>(n);
    }
    pre_free_presolve_api(env, face);
    return apply_changes(env, face, f, free_count);
}

}  // namespace

int face_search(zlmenv* env, mip_solve_state* state, zlmlp* root_lp, const char* ctype) {
    // Only an optimal root LP has an optimal face (an LP stopped at the
    // cutoff has values but no face to search).
    if (root_lp == nullptr || root_lp->data == nullptr || ctype == nullptr || root_lp->status != ZLM_STAT_OPTIMAL)
        return 0;
    const std::int32_t n = root_lp->data->ncols, m = root_lp->data->nrows;
    if (n == 0) return 0;
    detclock* ticks = clk_current(env);
    env_array<double> lb(env, n), ub(env, n), x(env, n), dj(env, n), obj(env, n), val(env, n), bd(env, 2 * n),
        pi(env, m);
    env_array<std::int32_t> fix(env, n), ind(env, 2 * n), snap(env, n), cstat0(env, n), rstat0(env, m),
        cbest(env, n), rbest(env, m), list(env, n);
    env_array<char> lu(env, 2 * n), esense(env, m);
    if (!lb.p || !ub.p || !x.p || !dj.p || !obj.p || !val.p || !bd.p || !pi.p || !fix.p || !ind.p || !snap.p ||
        !cstat0.p || !rstat0.p || !cbest.p || !rbest.p || !list.p || !lu.p || !esense.p)
        return ZLMERR_NO_MEMORY;
    face_settings saved(env);
    (void)param_set_int(env, ZLM_PARAM_PREIND, 1);
    (void)param_set_int(env, ZLM_PARAM_ADVIND, 1);
    (void)param_set_dbl(env, ZLM_PARAM_OBJULIM, 1e75);
    (void)param_set_dbl(env, ZLM_PARAM_OBJLLIM, -1e75);
    // A face solve may take five times the work the search has done so far
    // (the root LP's solves among it) and 5000 ticks; on a thread team the
    // environment's offset holds what the caller counted before the team.
    const std::int64_t done =
        state != nullptr ? static_cast<std::int64_t>(clk_count(ticks) + env->tick_offset) - state->start_ticks : 0;
    (void)param_set_dbl(env, ZLM_PARAM_DETTILIM,
                        5.0 * clk_ticks_from_count(static_cast<std::uint64_t>(std::max<std::int64_t>(done, 0))) + 5000.0);
    const double tol = std::max(param_dbl(env, ZLM_PARAM_EPINT), 1e-9);
    clk_deferred_charge charge{ticks};
    std::uint64_t& work = charge.units;

    if (int rc = lp_get_x(env, root_lp, x.p, 0, n - 1); rc != 0) return rc;
    if (int rc = lp_get_lb(env, root_lp, lb.p, 0, n - 1); rc != 0) return rc;
    if (int rc = lp_get_ub(env, root_lp, ub.p, 0, n - 1); rc != 0) return rc;
    const std::int32_t start_count = count_fractional(lb.p, ub.p, ctype, x.p, n, tol);
    work += 4u * static_cast<std::uint64_t>(n);
    if (start_count < 10) return 0;
    if (m > 0)
        if (int rc = lp_get_pi(env, root_lp, pi.p, 0, m - 1); rc != 0) return rc;
    if (int rc = lp_get_dj(env, root_lp, dj.p, 0, n - 1); rc != 0) return rc;
    if (!lp_has_basis(root_lp)) return ZLMERR_NO_BASIS;
    if (int rc = lp_get_base(env, root_lp, cstat0.p, rstat0.p); rc != 0) return rc;
    lp_owner face{env};
    int status = 0;
    face.lp = lp_clone_full(env, root_lp, &status);
    if (status != 0 || face.lp == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;

    face_state f{state != nullptr ? state->root_cliques : nullptr, ctype, lb.p, ub.p, fix.p, ind.p, lu.p, bd.p};
    for (std::int32_t j = 0; j < n; ++j) fix[j] = 1;
    // The optimal face: columns with a reduced cost at their bound, fixed
    // columns at the bound the sign of theirs names.
    for (std::int32_t j = 0; j < n; ++j) {
        if (cstat0[j] == ZLM_FREE_SUPER) continue;
        if (std::fabs(dj[j]) > kZero) face_fix_column(&f, j, cstat0[j]);
        else if (ub[j] - lb[j] <= kZero) face_fix_column(&f, j, dj[j] < 0 ? 2 : 0);
    }
    std::int32_t free_count = n;
    if (int rc = apply_changes(env, face.lp, &f, &free_count); rc != 0) return rc;
    std::int32_t rows = 0;
    for (std::int32_t i = 0; i < m; ++i)
        // A ranged row keeps its range: its dual does not say which side holds.
        if ((root_lp->data->sense[i] == 'L' || root_lp->data->sense[i] == 'G') && std::fabs(pi[i]) > kZero)
            list[rows++] = i;
    for (std::int32_t i = 0; i < rows; ++i) esense[i] = 'E';
    if (rows > 0)
        if (int rc = lp_chg_sense(env, face.lp, rows, list.p, esense.p); rc != 0) return rc;
    if (int rc = lp_chg_objsen(env, face.lp, ZLM_MIN); rc != 0) return rc;
    for (std::int32_t j = 0; j < n; ++j) {
        list[j] = j;
        obj[j] = 0.0;
    }
    if (int rc = lp_chg_obj(env, face.lp, n, list.p, obj.p); rc != 0) return rc;
    work += 3u * static_cast<std::uint64_t>(n + m);
    bool infeasible = false;
    if (int rc = face_presolve_fix(env, face.lp, &f, n, &free_count, &infeasible); rc != 0) return rc;
    if (infeasible) return 0;

    face_random rng{static_cast<std::uint64_t>(param_int(env, ZLM_PARAM_RANDOMSEED))};
    // Thinning: random nonbasic columns fixed where they are until about
    // half the columns plus 10000 stay free; those at upper first.
    const std::int32_t keep = static_cast<std::int32_t>(0.5 * n + 10000);
    if (free_count > keep) {
        std::int64_t excess = free_count - keep;
        std::int64_t at_upper = 0, candidates = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (fix[j] != 1 || cstat0[j] == ZLM_BASIC || cstat0[j] == ZLM_FREE_SUPER) continue;
            ++candidates;
            at_upper += cstat0[j] == ZLM_AT_UPPER ? 1 : 0;
        }
        for (int pass = 0; pass < 2 && excess > 0; ++pass) {
            std::int64_t left = pass == 0 ? at_upper : candidates;
            for (std::int32_t j = 0; j < n && excess > 0 && left > 0; ++j) {
                if (fix[j] != 1 || cstat0[j] == ZLM_BASIC || cstat0[j] == ZLM_FREE_SUPER) continue;
                if (pass == 0 && cstat0[j] != ZLM_AT_UPPER) continue;
                if (rng.next() < static_cast<double>(excess) / static_cast<double>(left)) {
                    const std::int32_t before = f.count;
                    face_fix_column(&f, j, cstat0[j]);
                    excess -= f.count - before;
                    left -= f.count - before;
                } else {
                    --left;
                }
            }
            candidates -= f.count;
        }
        if (int rc = apply_changes(env, face.lp, &f, &free_count); rc != 0) return rc;
        work += 4u * static_cast<std::uint64_t>(n);
    }

    // The rounds.
    std::int32_t best = start_count, last_improvement = 0, round = 0, fixed_since = 0;
    bool improved = false, first = true;
    std::int64_t last_iterations = 1;
    for (;;) {
        if (last_iterations > 0) {
            ++round;
            if (round > last_improvement + kStaleRounds) break;
        }
        std::int32_t strong = 0, candidate = -1, fixings = 0, changes = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (fix[j] != 1 || ctype[j] == 'C' || !(std::fabs(lb[j]) < kInf || std::fabs(ub[j]) < kInf)) continue;
            double c = obj[j];
            if (std::fabs(c) >= kStrong && rng.next() >= 0.5) c = 0.0;
            const bool lo_fin = std::fabs(lb[j]) < kInf, up_fin = std::fabs(ub[j]) < kInf;
            const std::int32_t before = f.count;
            if (c >= kStrong) {
                if (x[j] > lb[j] + tol && up_fin) face_fix_column(&f, j, 2);
                else if (x[j] <= lb[j] + tol) face_fix_column(&f, j, 0);
            } else if (c <= -kStrong) {
                if (x[j] < ub[j] - tol && lo_fin) face_fix_column(&f, j, 0);
                else if (x[j] >= ub[j] - tol) face_fix_column(&f, j, 2);
            }
            if (f.count > before) {
                fixings += f.count - before;
                changes = 0;
            }
            if (fixings > 0.05 * free_count) break;
            if (fixings > 0) continue;
            double S;
            if (!lo_fin) S = -1.0;
            else if (!up_fin) S = 1.0;
            else if (x[j] >= ub[j] - tol) S = -1.0;
            else if (x[j] <= lb[j] + tol) S = 1.0;
            else {
                const double mid = 0.5 * (lb[j] + ub[j]);
                S = x[j] >= mid ? -0.8 * (x[j] - mid) / (ub[j] - mid) : 0.8 * (mid - x[j]) / (mid - lb[j]);
            }
            if (fractional(lb.p, ub.p, ctype, x.p, j, tol)) {
                if (rng.next() < 0.2) {
                    S = S > 0 ? kStrong : -kStrong;
                    ++strong;
                } else {
                    candidate = j;
                }
            }
            const double coef = (1.0 + 0.01 / (n + j)) * S;
            if (std::fabs(coef - obj[j]) > 0.001) {
                ind[changes] = j;
                val[changes++] = coef;
            }
        }
        work += 6u * static_cast<std::uint64_t>(n);
        int rc = 0;
        if (fixings > 0) {
            // The fixings only; the pushes wait for the next round.
            rc = apply_changes(env, face.lp, &f, &free_count);
            fixed_since += fixings;
            if (rc == 0 && fixed_since > 0.01 * free_count) {
                fixed_since = 0;
                if ((rc = face_presolve_fix(env, face.lp, &f, n, &free_count, &infeasible)) == 0 && infeasible) break;
            }
            if (rc == 0) rc = lpopt_solve_dual(env, face.lp, nullptr);
        } else {
            if (changes > 0) {
                rc = lp_chg_obj(env, face.lp, changes, ind.p, val.p);
                for (std::int32_t k = 0; k < changes; ++k) obj[ind[k]] = val[k];
            }
            if (rc == 0 && strong == 0 && candidate >= 0) {
                const double v = obj[candidate] > 0 ? kStrong : -kStrong;
                obj[candidate] = v;
                rc = lp_chg_obj(env, face.lp, 1, &candidate, &v);
            } else if (changes == 0) {
                break;
            }
            if (rc == 0) rc = first ? lpopt_solve_dual(env, face.lp, nullptr) : lpopt_solve_primal(env, face.lp, nullptr);
        }
        first = false;
        if (rc != 0) return rc;
        if (face.lp->status != ZLM_STAT_OPTIMAL || !lp_has_basic_primal(face.lp)) break;
        int itst = 0;
        last_iterations = lp_get_itcnt(env, face.lp, &itst);
        if ((rc = lp_get_x(env, face.lp, x.p, 0, n - 1)) != 0) return rc;
        const std::int32_t k = count_fractional(lb.p, ub.p, ctype, x.p, n, tol);
        work += 3u * static_cast<std::uint64_t>(n);
        if (k < best) {
            best = k;
            last_improvement = round;
            for (std::int32_t j = 0; j < n; ++j) snap[j] = fix[j];
            if (!lp_has_basis(face.lp)) return ZLMERR_NO_BASIS;
            if ((rc = lp_get_base(env, face.lp, cbest.p, rbest.p)) != 0) return rc;
            improved = true;
            if (best == 0) break;
        }
    }
    work += f.work;
    if (!improved) return 0;
    // The face's basis in the root LP: columns fixed on the face rest at
    // the bound they were fixed at.
    for (std::int32_t j = 0; j < n; ++j)
        if (snap[j] != 1 && cbest[j] != ZLM_BASIC) cbest[j] = snap[j] == 2 ? ZLM_AT_UPPER : ZLM_AT_LOWER;
    if (int rc = lp_copy_base(env, root_lp, cbest.p, rbest.p); rc != 0) return rc;
    (void)param_set_long(env, ZLM_PARAM_ITLIM, kFinalIterations);
    if (int rc = lpopt_solve_primal(env, root_lp, nullptr); rc != 0) return rc;
    // The search reads basis positions from the dual simplex's record: the
    // optimum is handed to it from the basis reached (no iteration).
    if (root_lp->status == ZLM_STAT_OPTIMAL && lp_has_basic_primal(root_lp)) {
        saved.restore_limits();
        return lpopt_solve_dual(env, root_lp, nullptr);
    }
    // Not optimal within the limit: the start again.
    saved.restore_limits();
    if (int rc = lp_copy_base(env, root_lp, cstat0.p, rstat0.p); rc != 0) return rc;
    return lpopt_solve_dual(env, root_lp, nullptr);
}

}  // namespace zelmo

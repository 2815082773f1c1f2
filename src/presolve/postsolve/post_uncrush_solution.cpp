// Carrying the result of a presolved problem back to the problem it came
// from: the reduced basis and solution mapped onto the original rows and
// columns (through the bound columns when presolve solved the dual), the
// replay of the postsolve records, and the result stored either as the
// problem's solution or as a basis with start values for a short finishing
// run.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamMemoryEmphasis = 1082;
constexpr int kParamBndStrenInd = 2029;

bool dual_formed(const presolve_state* ps) { return ps->dual_mode == 1; }

std::int32_t data_cols(const lp_data* d) { return d->ncols_rng > d->ncols ? d->ncols_rng : d->ncols; }

// The row of a range column (its single entry) and the entry.
std::int32_t range_row(const lp_data* d, std::int32_t p) { return d->matind[d->matbeg[p]]; }

// Owned scratch of one call, freed on every path.
struct scratch {
    zlmenv* env;
    void* blocks[12] = {};
    int used = 0;
    template <class T>
    T* take(std::int64_t n) {
        T* p = mem_env_alloc_array<T>(env, n > 0 ? n : 1);
        if (p != nullptr) blocks[used++] = p;
        return p;
    }
    template <class T>
    T* zeroed(std::int64_t n) {
        T* p = take<T>(n);
        if (p != nullptr && n > 0) std::memset(p, 0, sizeof(T) * static_cast<std::size_t>(n));
        return p;
    }
    explicit scratch(zlmenv* e) : env(e) {}
    ~scratch() {
        for (int k = 0; k < used; ++k) mem_free_env(env, &blocks[k]);
    }
};

// The reduced problem's solution spread over its columns with range
// columns: a range column's value is its row's activity minus the
// right-hand side, and that row's slack is then 0.
void spread_range_values(const lp_data* r, double* x, double* slack) {
    for (std::int32_t p = r->ncols; p < r->ncols_rng; ++p) {
        const std::int32_t i = range_row(r, p);
        x[p] = slack != nullptr ? slack[i] : 0.0;
        if (slack != nullptr) slack[i] = 0.0;
    }
}

// Step D: the basis of a dual-formed reduced problem, whose columns stand
// for the original rows and then for the bounds of the original columns.
void map_dual_basis(const presolve_state* ps, const zlmlp* red, const std::int32_t* rc, const std::int32_t* rr,
                    std::int32_t* cstat0, std::int32_t* rstat0, std::uint64_t* work) {
    const lp_data* r = red->data;
    std::int32_t last = -1;
    for (std::int32_t i = 0; i < ps->orig_rows; ++i) {
        const std::int32_t k = ps->row_map[i];
        if (k < 0) {
            rstat0[i] = kBasic;
        } else {
            rstat0[i] = rc[k] == kBasic ? kAtLower : kBasic;
            last = k;
        }
    }
    const double s = -ps->obj_sense;
    std::int32_t next = last + 1;
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
        const std::int32_t k = ps->col_map[j];
        if (k < 0) {
            cstat0[j] = k == kColAtLower ? kAtLower : k == kColAtUpper ? kAtUpper : -1;
            continue;
        }
        bool up_basic = false;
        bool down_basic = false;
        for (int taken = 0; taken < 2 && next < r->ncols; ++taken) {
            if (r->matcnt[next] <= 0 || r->matind[r->matbeg[next]] != k) break;
            const bool up = r->matval[r->matbeg[next]] * s >= 0.0;
            if (rc[next] == kBasic) (up ? up_basic : down_basic) = true;
            ++next;
        }
        if (up_basic) {
            cstat0[j] = kAtLower;
        } else if (down_basic) {
            cstat0[j] = kAtUpper;
        } else {
            char sense = r->sense[k];
            if (s < 0.0 && sense == 'L') sense = 'G';
            else if (s < 0.0 && sense == 'G') sense = 'L';
            const std::int32_t row = rr[k];
            if (sense == 'E') cstat0[j] = row == kAtLower ? kBasic : kFreeSuper;
            else if (sense == 'L') cstat0[j] = row == kBasic ? kAtLower : kBasic;
            else if (sense == 'G') cstat0[j] = row == kBasic ? kAtUpper : kBasic;
            else cstat0[j] = kAtLower;
        }
    }
    *work += 2 * static_cast<std::uint64_t>(ps->orig_rows + ps->orig_cols);
}

// Step A.2: the statuses of the original rows and columns from the reduced
// basis read on red. 0, 1262 (no basis, unprinted) or the failed read after
// its line.
int map_basis(zlmenv* env, presolve_state* ps, zlmlp* red, std::int32_t* cstat0, std::int32_t* rstat0) {
    scratch s(env);
    std::int32_t* rc = nullptr;
    std::int32_t* rr = nullptr;
    if (red != nullptr) {
        const lp_data* r = red->data;
        rc = s.take<std::int32_t>(data_cols(r));
        rr = s.take<std::int32_t>(r->nrows);
        if (rc == nullptr || rr == nullptr) {
            err_print(env, ZLMERR_PRESLV_BASIS_MEM);
            return ZLMERR_NO_MEMORY;
        }
        if (!lp_has_basis(red)) return ZLMERR_NO_BASIS;
        if (int st = lp_get_base(env, red, rc, rr); st != 0) {
            err_print(env, ZLMERR_PRESLV_NO_BASIS);
            return st;
        }
        for (std::int32_t p = r->ncols; p < r->ncols_rng; ++p) rc[p] = rr[range_row(r, p)];
    }
    std::uint64_t work = 0;
    if (red != nullptr && dual_formed(ps)) {
        map_dual_basis(ps, red, rc, rr, cstat0, rstat0, &work);
    } else {
        for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
            const std::int32_t k = ps->col_map[j];
            cstat0[j] = k >= 0 ? (rc != nullptr ? rc[k] : -1) : k == kColAtLower ? kAtLower : k == kColAtUpper ? kAtUpper : -1;
        }
        for (std::int32_t i = 0; i < ps->orig_rows; ++i) {
            const std::int32_t k = ps->row_map[i];
            rstat0[i] = red == nullptr || k < 0 ? kBasic : rr[k];
        }
        work += 2 * static_cast<std::uint64_t>(ps->orig_rows + ps->orig_cols);
    }
    clk_charge_env(env, work);
    return 0;
}

// Step E: a basis found at bounds that bound strengthening moved marks the
// columns and rows away from their bounds superbasic. Returns the count of
// superbasic marks.
std::int32_t mark_superbasic(zlmenv* env, const zlmlp* lp, const presolve_state* ps, const zlmlp* red,
                             std::int32_t* cstat0, std::int32_t* rstat0, const double* x0, const double* slack0) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    const std::int32_t nr = data_cols(d);
    std::int32_t count = 0;
    if (env != nullptr && param_int(env, kParamBndStrenInd) == 1 && ps->bndstr_marks != nullptr) {
        const std::uint8_t* mk = ps->bndstr_marks;
        auto at_marked = [&](std::int32_t j, std::int32_t st) {
            return ((mk[j] & 2) != 0 && st == kAtLower) || ((mk[j] & 1) != 0 && st == kAtUpper);
        };
        bool found = false;
        for (std::int32_t j = 0; j < nr && j < ps->orig_cols && !found; ++j) {
            const std::int32_t st = j < n ? cstat0[j] : rstat0[range_row(d, j)];
            found = at_marked(j, st);
        }
        if (!found) return 0;
        const double tol = ps->bndstr_tol;
        auto away = [&](std::int32_t j, std::int32_t st) {
            return (st == kAtLower && std::fabs(x0[j] - d->lb[j]) > tol) ||
                   (st == kAtUpper && std::fabs(x0[j] - d->ub[j]) > tol);
        };
        for (std::int32_t j = 0; j < n; ++j)
            if (away(j, cstat0[j])) {
                cstat0[j] = kFreeSuper;
                ++count;
            }
        for (std::int32_t p = n; p < nr && p < ps->orig_cols; ++p) {
            const std::int32_t i = range_row(d, p);
            if (away(p, rstat0[i])) {
                rstat0[i] = kFreeSuper;
                ++count;
            }
        }
        for (std::int32_t i = 0; i < d->nrows; ++i)
            if (rstat0[i] == kAtLower && std::fabs(slack0[i]) > tol) {
                rstat0[i] = kFreeSuper;
                ++count;
            }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(nr + d->nrows));
        return count;
    }
    if (dual_formed(ps) && red != nullptr)
        for (std::int32_t j = 0; j < n; ++j) count += cstat0[j] == kFreeSuper ? 1 : 0;
    return count;
}

// Statuses the replay left open: a column at a bound is nonbasic there, any
// other value superbasic; so the stored basis always holds valid statuses.
void settle_open_statuses(const lp_data* d, std::int32_t* cstat0, std::int32_t* rstat0, const double* x0) {
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (cstat0[j] >= kAtLower && cstat0[j] <= kFreeSuper) continue;
        cstat0[j] = x0[j] == d->lb[j] ? kAtLower : x0[j] == d->ub[j] ? kAtUpper : kFreeSuper;
    }
    for (std::int32_t i = 0; i < d->nrows; ++i)
        if (rstat0[i] < kAtLower || rstat0[i] > kFreeSuper) rstat0[i] = kBasic;
}

// The solution of the original problem in the record the solution queries
// read: scaled values, 'G' slacks negated (slack0 already is), a range row's
// activity minus right-hand side on its range column (where the folding put
// it), duals and reduced costs in minimising form.
int store_solution(zlmenv* env, zlmlp* lp, const double* x0, const double* slack0, const double* pi0,
                   const double* dj0, double objective, std::int32_t pfeas, std::int32_t dfeas) {
    if (int rc = lp_solution_prepare(env, lp, kAlgBarrier); rc != 0) return rc;
    lp_solution* s = lp->solution;
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp) != 0;
    const std::int32_t nx = data_cols(d);
    for (std::int32_t j = 0; j < nx; ++j) s->x[j] = scaled ? x0[j] * d->colscale[j] : x0[j];
    for (std::int32_t i = 0; i < d->nrows; ++i) s->slack[i] = scaled ? slack0[i] / d->rowscale[i] : slack0[i];
    for (std::int32_t i = 0; i < d->nrows; ++i)
        s->pi[i] = pi0 == nullptr ? 0.0 : scaled ? pi0[i] * d->rowscale[i] : pi0[i];
    for (std::int32_t j = 0; j < d->ncols; ++j)
        s->dj[j] = dj0 == nullptr ? 0.0 : scaled ? dj0[j] / d->colscale[j] : dj0[j];
    s->exists = 1;
    s->current = 1;
    s->pfeas = pfeas;
    s->dfeas = dfeas;
    s->sol_values[0] = objective;
    s->sol_value_count = 1;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(nx + d->nrows));
    return 0;
}

// Every range column comes back as its row's activity minus right-hand
// side, read from the mapped-back structural x, as the simplex stores it:
// the slack getters read a ranged row's slack from its range column. One
// presolve removed takes it from the row's slack, which the replay leaves 0
// on rows it removed, so a solution stored without a basis run after it
// would otherwise show the whole range as a residual. One the reduced
// problem kept carries the value of the reduced row, which is not the row
// of the model once presolve dropped or substituted its terms: a barrier
// point with a free column at 1.5e5 beside an entry of 3e-8 the reduced row
// no longer held reported the slack 5 where its row gave 4.995.
int settle_range_columns(zlmenv* env, zlmlp* lp, double* x0, double* slack0) {
    const lp_data* d = lp->data;
    if (d->ncols_rng <= d->ncols) return 0;
    double* activity = nullptr;
    if (int rc = lp_slack_of_x(env, lp, x0, &activity); rc != 0) return rc;
    for (std::int32_t p = d->ncols; p < d->ncols_rng; ++p) {
        const std::int32_t i = range_row(d, p);
        x0[p] = activity[i];
        slack0[i] = 0.0;
    }
    mem_free_env(env, &activity);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->ncols_rng - d->ncols));
    return 0;
}

double objective_of(const lp_data* d, const double* x) {
    double v = d->objoffset;
    for (std::int32_t j = 0; j < d->ncols; ++j) v += d->obj[j] * x[j];
    return v;
}

}  // namespace

void post_map_reduced_solution(const std::int32_t* col_map, const std::int32_t* row_map, std::int32_t ncols,
                               std::int32_t nrows, double* x0, double* pi0, double g, double* slack0, double* dj0,
                               const double* xr, const double* pir, const double* slackr, const double* djr) {
    if (slackr != nullptr) {
        for (std::int32_t i = 0; i < nrows; ++i) {
            const std::int32_t k = row_map[i];
            slack0[i] = k >= 0 ? slackr[k] : 0.0;
            if (pir != nullptr && pi0 != nullptr) pi0[i] = k >= 0 ? pir[k] * g : 0.0;
        }
    }
    for (std::int32_t j = 0; j < ncols; ++j) {
        const std::int32_t k = col_map[j];
        x0[j] = k >= 0 ? xr[k] : 0.0;
        if (dj0 != nullptr && djr != nullptr) dj0[j] = k >= 0 ? djr[k] * g : 0.0;
    }
}

void post_fold_range_columns(int nobasis, const zlmlp* lp, std::int32_t* rstat, std::int32_t* cstat, double* x,
                             double* slack, const std::int32_t* col_map, std::int32_t nrows) {
    const lp_data* d = lp->data;
    if (nobasis == 0 && rstat != nullptr && cstat != nullptr) {
        for (std::int32_t p = d->ncols; p < d->ncols_rng; ++p) {
            const std::int32_t i = range_row(d, p);
            if (rstat[i] != kBasic && cstat[p] >= 0) rstat[i] = cstat[p];
        }
    }
    if (slack == nullptr) return;
    const std::int32_t m = d->nrows < nrows ? d->nrows : nrows;
    for (std::int32_t i = 0; i < m; ++i)
        if (d->sense[i] == 'G') slack[i] = -slack[i];
    for (std::int32_t p = d->ncols; p < d->ncols_rng; ++p) {
        if (col_map[p] >= 0) continue;
        const std::int64_t e = d->matbeg[p];
        const std::int32_t i = d->matind[e];
        x[p] += slack[i] / d->matval[e];
        slack[i] = 0.0;
    }
}

int post_uncrush_lp(zlmenv* env, zlmlp* lp, int type, std::int32_t* rstat0, std::int32_t* cstat0, zlmlp* source) {
    presolve_state* ps = lp->presolve;
    zlmlp* red = source != nullptr ? source : ps->reduced_lp;
    const bool nobasis = !(type == kUncrushBasis || type == kUncrushPrelimBasis);
    const bool duals = type != kUncrushPrimalOnly;
    const int fill_fixed = type == kUncrushPrelimBasis ? 0
                           : type == kUncrushBasis     ? (param_int(env, kParamMemoryEmphasis) != 0 ? 1 : 0)
                                                       : 1;
    const std::int32_t n0 = ps->orig_cols;
    const std::int32_t m0 = ps->orig_rows;
    scratch s(env);
    double* x0 = s.zeroed<double>(n0);
    double* slack0 = s.zeroed<double>(m0);
    double* pi0 = duals ? s.zeroed<double>(m0) : nullptr;
    double* dj0 = duals ? s.zeroed<double>(n0) : nullptr;
    bool missing = x0 == nullptr || slack0 == nullptr || (duals && (pi0 == nullptr || dj0 == nullptr));
    double *xr = nullptr, *sr = nullptr, *pr = nullptr, *dr = nullptr;
    const lp_data* r = red != nullptr ? red->data : nullptr;
    if (!missing && r != nullptr) {
        xr = s.zeroed<double>(data_cols(r));
        sr = s.zeroed<double>(r->nrows);
        pr = s.zeroed<double>(r->nrows);
        dr = s.zeroed<double>(data_cols(r));
        missing = xr == nullptr || sr == nullptr || pr == nullptr || dr == nullptr;
    }
    if (missing) {
        err_print(env, ZLMERR_PRESLV_START_LP);
        return ZLMERR_NO_MEMORY;
    }
    // A reduced problem without a readable solution counts as all zeros.
    bool have = false;
    if (r != nullptr) {
        have = lp_has_any_solution(red) && lp_solution_core(env, red, nullptr, nullptr, xr, pr, sr, dr, 0,
                                                               r->nrows - 1, 0, r->ncols - 1) == 0;
        if (!have) {
            std::memset(xr, 0, sizeof(double) * static_cast<std::size_t>(data_cols(r)));
            std::memset(sr, 0, sizeof(double) * static_cast<std::size_t>(r->nrows));
            std::memset(pr, 0, sizeof(double) * static_cast<std::size_t>(r->nrows));
            std::memset(dr, 0, sizeof(double) * static_cast<std::size_t>(data_cols(r)));
        } else {
            spread_range_values(r, xr, sr);
        }
    }
    const double g = ps->obj_sense;
    int duals_feasible = 1;
    const bool reduced_solution = r != nullptr && have && red->solution != nullptr;
    if (r != nullptr && !dual_formed(ps)) {
        post_map_reduced_solution(ps->col_map, ps->row_map, n0, m0, x0, pi0, g, slack0, dj0, xr, pr, sr, dr);
        duals_feasible = reduced_solution ? red->solution->dfeas : 1;
    } else if (r != nullptr) {
        std::int32_t last = -1;
        for (std::int32_t i = 0; i < m0; ++i) {
            const std::int32_t k = ps->row_map[i];
            if (k >= 0) last = k;
            if (pi0 != nullptr) pi0[i] = k >= 0 ? xr[k] * g : 0.0;
            slack0[i] = k >= 0 ? dr[k] : 0.0;
        }
        std::int32_t next = last + 1;
        for (std::int32_t j = 0; j < n0; ++j) {
            const std::int32_t k = ps->col_map[j];
            if (k < 0) continue;
            x0[j] = pr[k];
            double v = sr[k];
            for (int taken = 0; taken < 2 && next < r->ncols; ++taken) {
                if (r->matcnt[next] <= 0 || r->matind[r->matbeg[next]] != k) break;
                v += r->matval[r->matbeg[next]] > 0.0 ? xr[next] : -xr[next];
                ++next;
            }
            if (dj0 != nullptr) dj0[j] = g * v;
        }
        duals_feasible = reduced_solution ? red->solution->pfeas : 1;
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n0 + m0));

    int rc = presolve_uncrush(env, lp, nobasis ? nullptr : rstat0, nobasis ? nullptr : cstat0, x0, slack0, pi0, dj0,
                              nobasis ? 1 : 0, fill_fixed, duals_feasible, 0, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
    if (rc != 0) return rc;
    post_fold_range_columns(nobasis ? 1 : 0, lp, rstat0, cstat0, x0, slack0, ps->col_map, m0);

    const lp_data* d = lp->data;
    if (nobasis) {
        std::int32_t pfeas = 1, dfeas = 1;
        if (r != nullptr) {
            if (!reduced_solution) {
                pfeas = dfeas = 0;
            } else if (dual_formed(ps)) {
                pfeas = red->solution->dfeas;
                dfeas = red->solution->pfeas;
            } else {
                pfeas = red->solution->pfeas;
                dfeas = red->solution->dfeas;
            }
        }
        rc = settle_range_columns(env, lp, x0, slack0);
        if (rc == 0) rc = store_solution(env, lp, x0, slack0, pi0, dj0, objective_of(d, x0), pfeas, dfeas);
        // With everything removed the replay's point is the optimum.
        if (rc == 0) lp->status = r != nullptr ? red->status : kStatOptimal;
        return rc;
    }

    const std::int32_t marked = mark_superbasic(env, lp, ps, red, cstat0, rstat0, x0, slack0);
    settle_open_statuses(d, cstat0, rstat0, x0);
    // The basis store takes slacks as the caller sees them.
    for (std::int32_t i = 0; i < d->nrows && i < m0; ++i)
        if (d->sense[i] == 'G') slack0[i] = -slack0[i];
    const bool optimal = r != nullptr && have && red->status == kStatOptimal;
    const double* sx = nullptr;
    const double* ss = nullptr;
    const double* sd = nullptr;
    const double* sp = nullptr;
    if (param_int(env, kParamMemoryEmphasis) != 0 && optimal) {
        for (std::int32_t i = 0; i < m0; ++i) pi0[i] *= g;
        for (std::int32_t j = 0; j < n0; ++j) dj0[j] *= g;
        sx = x0, ss = slack0, sd = dj0, sp = pi0;
    } else if (marked > 0) {
        sx = x0, ss = slack0;
    }
    // Carried over from the presolved problem: the presolve state stays.
    rc = lp_copy_basis_values(env, lp, cstat0, rstat0, sx, ss, sd, sp, 1);
    if (rc != 0) {
        err_print(env, ZLMERR_PRESLV_FAIL_BASIS);
        return rc;
    }
    return 0;
}

int post_uncrush_solution(zlmenv* env, zlmlp* lp, int type, zlmlp* source) {
    if (lp == nullptr || lp->presolve == nullptr) return ZLMERR_PRESLV_NO_PROB;
    presolve_state* ps = lp->presolve;
    zlmlp* red = source != nullptr ? source : ps->reduced_lp;
    scratch s(env);
    std::int32_t* cstat0 = nullptr;
    std::int32_t* rstat0 = nullptr;
    if (type == kUncrushSolution || type == kUncrushBasis || type == kUncrushPrelimBasis) {
        cstat0 = s.take<std::int32_t>(ps->orig_cols);
        rstat0 = s.take<std::int32_t>(ps->orig_rows);
        if (cstat0 == nullptr || rstat0 == nullptr) {
            err_print(env, ZLMERR_PRESLV_BASIS_MEM);
            return ZLMERR_NO_MEMORY;
        }
        if (type == kUncrushSolution) {
            for (std::int32_t j = 0; j < ps->orig_cols; ++j) cstat0[j] = -1;
            for (std::int32_t i = 0; i < ps->orig_rows; ++i) rstat0[i] = -1;
        } else if (int rc = map_basis(env, ps, red, cstat0, rstat0); rc != 0) {
            return rc;
        }
    }
    if (type == kUncrushQcp) return qcp_uncrush_solution(env, lp);
    if (type == kUncrushMip) return mip_uncrush_solution(env, lp);
    const std::int32_t pt = lp->probtype;
    if ((pt == 5 || pt == 7 || pt == 8 || pt == 9) && ps->method == 4)
        return qp_uncrush_solution(env, lp, type);
    return post_uncrush_lp(env, lp, type, rstat0, cstat0, red);
}

}  // namespace zelmo

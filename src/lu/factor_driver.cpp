// The basis factorization driver: copy choice and conversion to 64-bit
// positions, then per copy the retry protocol around the fresh
// factorization (file compaction, dense-kernel give-up, threshold raises,
// slack repair of a singular basis), plus the head re-sort it runs first.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "simplex/simplex.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamSimDisplay = 1019;
constexpr int kParamResort = 1120;
constexpr int kMaxRepairs = 10;
constexpr int kParamTermCheck = 1137;

std::int64_t simplex_iterations(const zlmlp* lp) {
    return lp->solution != nullptr ? lp->solution->counters[kCntSimplex] : 0;
}

}  // namespace

int lu_sim_display(zlmenv* env) { return env != nullptr ? param_int(env, kParamSimDisplay) : 0; }

void lu_warn(zlmenv* env, const char* text) {
    if (env != nullptr) chan_print(env, env->channel[kChanWarning], "%s", text);
}

void lu_raise_threshold(double* x) { *x = std::min(0.99999, *x < 0.1 ? 0.1 : *x + 0.1); }

bool lu_compress_files_once(zlmenv* env, lp_data* d, lu_factor* f, double rmul0, double cmul0, bool* compacted) {
    if (*compacted || d->rfilemul != rmul0 || d->cfilemul != cmul0 || !(d->rfilemul > 1.1)) return false;
    lu_warn(env, "Compressing row and column files.\n");
    d->rfilemul = 1.1;
    d->cfilemul = 1.1;
    f->compress_files = 1;
    *compacted = true;
    return true;
}

void lu_dense_after_no_memory(zlmenv* env, lu_factor* f) {
    lu_warn(env, "Not enough memory for dense factorization.\n");
    f->dense_switch = 10.0;
}

template <class T>
void lu_permute_values(T* values, const std::int32_t* perm, T* work, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) work[i] = values[i];
    for (std::int32_t i = 0; i < n; ++i) values[i] = work[perm[i]];
}
template void lu_permute_values<double>(double*, const std::int32_t*, double*, std::int32_t);
template void lu_permute_values<std::int32_t>(std::int32_t*, const std::int32_t*, std::int32_t*, std::int32_t);

template <class V, class P>
void lu_sort_basis_head(zlmenv* env, zlmlp* lp, LuFactor<V, P>* f) {
    lp_solution* s = lp->solution;
    const std::int32_t m = lp->data->nrows;
    detclock* clk = clk_current(env);
    // perm lives in work6 (int32 scratch), the moved copy in mark2; both
    // are m entries of the record and need no allocation.
    auto* perm = reinterpret_cast<std::int32_t*>(f->work6);
    std::int32_t* key = f->mark2;
    for (std::int32_t i = 0; i < m; ++i) {
        perm[i] = i;
        key[i] = s->head[i];
    }
    sort_int_asc_int(m, key, perm, clk);
    lu_permute_values(s->head, perm, key, m);
    std::memset(f->mark2, 0, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    clk_charge(clk, 5 * static_cast<std::uint64_t>(m));
    f->reorder_iter = simplex_iterations(lp);
}

namespace {

bool resort_due(zlmenv* env, zlmlp* lp, const lu_factor* f) {
    const lp_solution* s = lp->solution;
    if (s == nullptr || s->head == nullptr) return false;
    if (env != nullptr && param_int(env, kParamResort) < 0) return false;
    if (s->dsuper.count != 0) return false;
    return static_cast<double>(simplex_iterations(lp) - f->reorder_iter) > 0.1 * f->rows + 50.0;
}

// Status of a column leaving the basis, from its bounds.
std::int32_t leaving_status(const lp_data* d, std::int32_t g, double x, int repair) {
    const double lb = d->lb[g], ub = d->ub[g];
    if (lb <= -1e20) return ub >= 1e20 ? kFreeSuper : kAtUpper;
    if (ub >= 1e20) return kAtLower;
    if (repair == 1) return ub - x > x - lb ? kAtLower : kAtUpper;
    return std::fabs(lb) > std::fabs(ub) ? kAtUpper : kAtLower;
}

}  // namespace

template <class V, class P>
int lu_repair_report(zlmenv* env, zlmlp* lp, LuFactor<V, P>* f, const std::int32_t* row_pivoted,
                     const std::int32_t* pos_accepted, int repair) {
    (void)f;
    lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    const std::int32_t b = d->ncols_rng;
    const std::int32_t c = d->ncols_slk;
    // Everything that can fail comes before the head changes, so a 1001
    // leaves the basis whole.
    auto* code = mem_env_alloc_array<std::int32_t>(env, std::max(m, 1));
    auto* newhead = code != nullptr ? mem_env_alloc_array<std::int32_t>(env, std::max(m, 1)) : nullptr;
    if (newhead == nullptr) {
        mem_free_env(env, &code);
        return 1001;
    }
    chg_notify(env, lp, 56);
    const int disp = lu_sim_display(env);
    std::int32_t* head = s->head;
    // The unit columns appended behind the slacks stay where they are: a
    // run that sized its arrays by the columns it was given (the dual's own
    // column of every equality row among them) goes on reading them there.
    // A row without a pivot takes its own column (its slack, or a unit
    // column appended for it before); only a row that has none gets a new
    // unit column, so the columns never outgrow one per row.
    const std::int32_t appended = d->ncols_cur;
    auto add_unit = [&](std::int32_t row) {
        const std::int32_t j = d->ncols_cur++;
        d->slack_rows[j - b] = row;
        if (d->slack_sign != nullptr) d->slack_sign[j - b] = 1.0;
        if (s->vstat != nullptr) s->vstat[j] = kAtLower;
        return j;
    };
    std::int32_t i = 0;
    for (std::int32_t j = 0; j < m; ++j) {
        const std::int32_t g = head[j];
        if (pos_accepted[j] != 0) {
            newhead[i] = g;
            if (s->xbasic != nullptr) s->xbasic[i] = s->xbasic[j];
            ++i;
            continue;
        }
        if (g < b) {
            const double x = s->xbasic != nullptr ? s->xbasic[j] : 0.0;
            if (s->vstat != nullptr) s->vstat[g] = leaving_status(d, g, x, repair);
        } else {
            if (g < c && disp != 0) lu_warn(env, "Slack removed by singularity.\n");
            if (s->vstat != nullptr) s->vstat[g] = kAtLower;
        }
    }
    // Rows without a pivot take their own column, else a new unit column:
    // a ranged row's own column is its range column.
    for (std::int32_t r = 0; r < m; ++r) code[r] = row_pivoted[r];
    for (std::int32_t l = 0; l < appended - b; ++l)
        if (code[d->slack_rows[l]] == 0) code[d->slack_rows[l]] = -(b + l) - 1;
    for (std::int32_t j = d->ncols; j < b; ++j) {
        const std::int32_t r = spx_column_row(lp, j);
        if (r >= 0 && r < m && code[r] == 0) code[r] = -j - 1;
    }
    for (std::int32_t r = 0; r < m && i < m; ++r) {
        if (code[r] == 1) continue;
        if (s->xbasic != nullptr) s->xbasic[i] = 0.0;
        std::int32_t g;
        if (code[r] < 0) {
            g = -code[r] - 1;
            if (s->vstat != nullptr) s->vstat[g] = kBasic;
        } else {
            g = add_unit(r);
            if (s->vstat != nullptr) s->vstat[g] = kBasic;
        }
        newhead[i++] = g;
    }
    std::memcpy(head, newhead, sizeof(std::int32_t) * static_cast<std::size_t>(i));
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(m) + 16 * static_cast<std::uint64_t>(m) +
                            2 * static_cast<std::uint64_t>(m) + 3 * static_cast<std::uint64_t>(c - b) +
                            16 * static_cast<std::uint64_t>(m - std::min(i, m)));
    mem_free_env(env, &newhead);
    mem_free_env(env, &code);
    return 0;
}

template <class V, class P>
int lu_factor_basis_copy(zlmenv* env, zlmlp* lp, double* markowitz_tol, int repair, double* pivot_ratio,
                         double singtol) {
    lp_data* d = lp->data;
    const double rmul0 = d->rfilemul, cmul0 = d->cfilemul;
    // A missing record is created in this copy; a record without its
    // arrays or sized for another row count is rebuilt.
    if (lp->factor == nullptr || lp->factor->array_block == nullptr || lp->factor->rows != d->nrows) {
        const int st = lu_create<V, P>(env, lp);
        if (st != 0) return st;
    }
    auto* f = static_cast<LuFactor<V, P>*>(lp->factor);
    spx_work* sw = lp->spx_work;
    lp_solution* sol = lp->solution;
    const std::int32_t m = d->nrows;
    f->serial = lu_next_serial();
    f->last_update_count = f->update_count;
    eta_clear(&f->eta);
    f->update_count = 0;
    if (resort_due(env, lp, f)) lu_sort_basis_head(env, lp, f);

    bool compacted = false, threshold_changed = false;
    int repairs = 0;
    double growth = 1e60;
    std::int32_t* row_pivoted = nullptr;
    std::int32_t* pos_accepted = nullptr;
    std::int32_t* scratch = nullptr;
    lu_fresh_args args{};
    args.head = sol->head;
    args.n = m;
    args.singtol = singtol;
    args.pivot_ratio = pivot_ratio;
    args.cfilemul = &d->cfilemul;
    args.rfilemul = &d->rfilemul;
    args.row_pivoted = &row_pivoted;
    args.pos_accepted = &pos_accepted;
    args.scratch = &scratch;
    auto attempt = [&]() {
        args.threshold = *markowitz_tol;
        args.growth_limit = growth;
        return lu_factor_fresh(env, lp, f, &args);
    };
    auto raise = [&](bool growth_rule) {
        const double before = *markowitz_tol;
        lu_raise_threshold(markowitz_tol);
        if (simplex_iterations(lp) != 0 && *markowitz_tol - before > 0.01) threshold_changed = true;
        if (growth_rule && *markowitz_tol == before) growth = 0.0;
    };
    int result = attempt();
    bool finished = result == 0 || result == 11 || result == 13;
    bool success = result == 0;
    while (!finished) {
        if (result == 25 || result == kLuPosOverflow || result == kLuTeamStop) break;
        if (result == 1001) {
            if (!lu_compress_files_once(env, d, f, rmul0, cmul0, &compacted)) break;
        } else if (result == kLuDenseNoMemory) {
            lu_dense_after_no_memory(env, f);
        } else if (result == kLuUnstable) {
            raise(true);
        } else {
            // Singular.
            if (lp->qpspx != nullptr) {
                if (sw != nullptr) ++sw->singular_count;
                result = kLuSingularRepaired;
                break;
            }
            if (repairs == 0 && repair == 1) {
                if (sw != nullptr && sw->singular_count >= sw->singlim) {
                    ++sw->singular_count;
                    break;
                }
                if (sw != nullptr) ++sw->singular_count;
                raise(false);
                if (lu_sim_display(env) != 0) lu_warn(env, "Repairing basis singularity.\n");
            }
            if (lu_repair_report(env, lp, f, row_pivoted, pos_accepted, repair) != 0) {
                result = 1001;
                break;
            }
            ++repairs;
        }
        result = attempt();
        if (result == 0) {
            success = true;
            break;
        }
        // The tenth repair ends the protocol with whatever it gave; this also
        // bounds the loop when repair is 0.
        if (repairs >= kMaxRepairs || result == 11 || result == 13) break;
    }
    if (success || repairs >= kMaxRepairs) clk_charge_env(env, static_cast<std::uint64_t>(repairs));
    if (threshold_changed && lu_sim_display(env) != 0 && env != nullptr)
        chan_print(env, env->channel[kChanWarning], "Markowitz threshold set to %g\n", *markowitz_tol);
    mem_free_env(env, &scratch);
    if (success) {
        if (sw != nullptr) ++sw->factor_count;
        result = repairs > 0 ? kLuSingularRepaired : 0;
    }
    // The simplex's per-row work estimates follow the new factor, as after
    // a refactorization.
    if (success || threshold_changed) spx_rowest_after_refactor(lp, threshold_changed ? 1 : 0, success ? 1 : 0, clk_current(env));
    lu_drop_kept_solves(f);
    return result;
}

int lu_factor_basis_d64(zlmenv* env, zlmlp* lp, double* u, int repair, double* ratio, double singtol) {
    return lu_factor_basis_copy<double, std::int64_t>(env, lp, u, repair, ratio, singtol);
}
int lu_factor_basis_d32(zlmenv* env, zlmlp* lp, double* u, int repair, double* ratio, double singtol) {
    return lu_factor_basis_copy<double, std::int32_t>(env, lp, u, repair, ratio, singtol);
}
int lu_factor_basis_x64(zlmenv* env, zlmlp* lp, double* u, int repair, double* ratio, double singtol) {
    return lu_factor_basis_copy<long double, std::int64_t>(env, lp, u, repair, ratio, singtol);
}
int lu_factor_basis_x32(zlmenv* env, zlmlp* lp, double* u, int repair, double* ratio, double singtol) {
    return lu_factor_basis_copy<long double, std::int32_t>(env, lp, u, repair, ratio, singtol);
}

namespace {

int factor_basis_once(zlmenv* env, zlmlp* lp, double* markowitz_tol, int repair, double* pivot_ratio,
                      double singtol) {
    for (;;) {
        std::int32_t ext = 0, pos32 = 0;
        lu_get_variant(env, lp, &ext, &pos32);
        int st;
        if (ext)
            st = pos32 ? lu_factor_basis_x32(env, lp, markowitz_tol, repair, pivot_ratio, singtol)
                       : lu_factor_basis_x64(env, lp, markowitz_tol, repair, pivot_ratio, singtol);
        else
            st = pos32 ? lu_factor_basis_d32(env, lp, markowitz_tol, repair, pivot_ratio, singtol)
                       : lu_factor_basis_d64(env, lp, markowitz_tol, repair, pivot_ratio, singtol);
        if (st != kLuPosOverflow) return st;
        if (!pos32) return 1001;
        // A 32-bit record that overflowed is replaced by a 64-bit one of the
        // same precision for good, and the whole protocol runs again.
        const int cv = lu_switch_to_64bit(env, lp);
        if (cv != 0) return cv;
    }
}

// The codes a limit or an abort gives when the elimination loops check for
// them themselves (hidden 1137 at 1).
bool limit_met_inside(int st) {
    return st == ZLM_STAT_ABORT_USER || st == ZLM_STAT_ABORT_TIME_LIM || st == ZLM_STAT_ABORT_DETTIME_LIM;
}

}  // namespace

int lu_factor_basis(zlmenv* env, zlmlp* lp, double* markowitz_tol, int repair, double* pivot_ratio,
                    double singtol) {
    const std::int32_t updates = lp->factor != nullptr ? lp->factor->update_count : 0;
    const int st = factor_basis_once(env, lp, markowitz_tol, repair, pivot_ratio, singtol);
    if (!limit_met_inside(st) || env == nullptr || param_int(env, kParamTermCheck) != 1) return st;
    // A limit met inside the elimination leaves no factor, and every caller
    // needs one to stop with a basis and its values: the factorization is
    // made again without the check, and the caller's own stop test, next in
    // its loop, meets the limit that still holds (ticks and the clock only
    // grow; a terminate flag or callback is asked again). The new factor
    // starts from the update count the interrupted one started from, which
    // its fill estimate reads. A stop of the thread team still ends the
    // factorization at once: that run's answers are dropped.
    if (lp->factor != nullptr) lp->factor->update_count = updates;
    param_set_int(env, kParamTermCheck, 0);
    const int again = factor_basis_once(env, lp, markowitz_tol, repair, pivot_ratio, singtol);
    param_set_int(env, kParamTermCheck, 1);
    return again;
}

#define ZLM_DRIVER_INSTANTIATE(V, P)                                                                            \
    template void lu_sort_basis_head<V, P>(zlmenv*, zlmlp*, LuFactor<V, P>*);                                  \
    template int lu_repair_report<V, P>(zlmenv*, zlmlp*, LuFactor<V, P>*, const std::int32_t*,                  \
                                        const std::int32_t*, int);                                             \
    template int lu_factor_basis_copy<V, P>(zlmenv*, zlmlp*, double*, int, double*, double);
ZLM_LU_FOR_EACH_COPY(ZLM_DRIVER_INSTANTIATE)

}  // namespace zelmo

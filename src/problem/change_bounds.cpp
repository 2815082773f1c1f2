// Bound changes. Besides storing the bounds (clamped, scaled, tiny values
// made exact zeros) a change keeps three things consistent: the simplex
// work record's count of fixed and free columns, the nonbasic statuses of
// the current solution and of the starting basis, and a presolved copy that
// follows the problem (tightening with primal reductions only).
#include <cmath>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

constexpr double kFixedGap = 1e-10;
constexpr const char* kWarnBounds = "Warning: Changing bounds of the presolved model fails.\n";
constexpr const char* kWarnInfLower = "Warning:  Infinity lower bound ignored.\n";
constexpr const char* kWarnInfUpper = "Warning:  -Infinity upper bound ignored.\n";

bool is_free(double l, double u) { return l <= -kInfBound && u >= kInfBound; }

// Bounds in user units; pending columns read from the cache.
double user_bound(const zlmlp* lp, std::int32_t j, bool upper) {
    const lp_data* d = lp->data;
    if (j >= d->ncols) {
        const chg_cache* c = d->cache;
        const std::int32_t k = j - c->base_ncols;
        return upper ? c->col_ub[k] : c->col_lb[k];
    }
    const double v = upper ? d->ub[j] : d->lb[j];
    if (!lp_is_scaled(lp) || v <= -kInfBound || v >= kInfBound) return v;
    return v / d->colscale[j];
}

// The value a bound takes: false when the value is refused (an infinite
// bound on the wrong side), with its warning printed.
bool bound_value(zlmenv* env, bool upper, double v, double* out) {
    if (!upper && v >= kInfBound) {
        mod_warn(env, kWarnInfLower);
        return false;
    }
    if (upper && v <= -kInfBound) {
        mod_warn(env, kWarnInfUpper);
        return false;
    }
    if (v <= -kInfBound)
        *out = -kInfBound;
    else if (v >= kInfBound)
        *out = kInfBound;
    else if (std::fabs(v) < kBoundZero)
        *out = 0.0;
    else
        *out = v;
    return true;
}

// Whether the change moves the bound in the direction the presolved
// problem can follow: tightening for primal reductions only.
bool mirrorable(const zlmlp* lp, std::int64_t cnt, const std::int32_t* ind, const char* lu, const double* bd) {
    const presolve_state* ps = lp->presolve;
    if (ps->reduced_lp == nullptr || ps->p_reduce > 1 || ps->col_map == nullptr) return false;
    for (std::int64_t k = 0; k < cnt; ++k) {
        const std::int32_t j = ind[k];
        if (j >= lp->data->ncols || j >= ps->ncols_known || ps->col_map[j] < 0) return false;
        const double l = user_bound(lp, j, false);
        const double u = user_bound(lp, j, true);
        const bool tightens = (lu[k] == 'L' && bd[k] >= l) || (lu[k] == 'U' && bd[k] <= u) ||
                              (lu[k] == 'B' && l <= bd[k] && bd[k] <= u);
        if (!tightens) return false;
    }
    return true;
}

int mirror_bounds(zlmenv* env, zlmlp* lp, std::int64_t cnt, const std::int32_t* ind, const char* lu,
                  const double* bd) {
    presolve_state* ps = lp->presolve;
    zlmlp* red = ps->reduced_lp;
    if (int rc = chg_flush(env, red); rc != 0) return rc;
    mem_allocator* a = env_allocator(env);
    std::int32_t* rind = blk_alloc<std::int32_t>(a, cnt);
    char* rlu = blk_alloc<char>(a, cnt);
    double* rbd = blk_alloc<double>(a, cnt);
    int rc = 0;
    if (rind == nullptr || rlu == nullptr || rbd == nullptr) rc = ZLMERR_NO_MEMORY;
    std::int64_t m = 0;
    for (std::int64_t k = 0; rc == 0 && k < cnt; ++k) {
        const std::int32_t rj = ps->col_map[ind[k]];
        if (rj >= red->data->ncols) {
            rc = ZLMERR_INDEX_RANGE;
            break;
        }
        const bool low = bd[k] > user_bound(red, rj, false);
        const bool up = bd[k] < user_bound(red, rj, true);
        char letter = 0;
        if (lu[k] == 'L' && low) letter = 'L';
        if (lu[k] == 'U' && up) letter = 'U';
        if (lu[k] == 'B') letter = low && up ? 'B' : low ? 'L' : up ? 'U' : 0;
        if (letter == 0) continue;
        rind[m] = rj;
        rlu[m] = letter;
        rbd[m++] = bd[k];
    }
    if (rc == 0 && m > 0) rc = lp_chg_bds(env, red, m, rind, rlu, rbd);
    mem_free_and_null(a, &rind);
    mem_free_and_null(a, &rlu);
    mem_free_and_null(a, &rbd);
    return rc;
}

// Nonbasic status of a column after its bounds changed.
std::int32_t repaired_status(std::int32_t s, const lp_data* d, std::int32_t j, char letter, bool unfixed_dual) {
    if (unfixed_dual) s = letter == 'L' ? kAtUpper : kAtLower;
    if (d->lb[j] <= -kInfBound) {
        if (d->ub[j] >= kInfBound)
            s = kFreeSuper;
        else if (s == kAtLower || s == kFreeSuper)
            s = kAtUpper;
    } else if ((s == kAtUpper && d->ub[j] >= kInfBound) || s == kFreeSuper) {
        s = kAtLower;
    }
    return s;
}

// A narrow column that still moves its rows stays boxed, as the simplex's
// own classification leaves it: the columns the change made narrow, taken
// out for now, are judged together on their final bounds and those that
// move go back into play. Without room to judge them the classification is
// left to the next solve.
void keep_narrow_in_play(zlmenv* env, zlmlp* lp, const std::int32_t* narrow, std::int32_t count) {
    spx_work* w = lp->spx_work;
    const lp_data* d = lp->data;
    if (w == nullptr || w->start_ready == 0 || w->col_work == nullptr) return;
    env_array<std::int32_t> cols(env, count);
    env_array<double> gaps(env, count);
    env_array<unsigned char> moves(env, count);
    if (cols.p == nullptr || gaps.p == nullptr || moves.p == nullptr) {
        w->start_ready = 0;
        return;
    }
    std::int32_t n = 0;
    for (std::int32_t t = 0; t < count; ++t) {
        const std::int32_t j = narrow[t];
        if (w->col_work[j] != 2 || !(d->ub[j] - d->lb[j] > 0.0)) continue;
        cols[n] = j, gaps[n] = d->ub[j] - d->lb[j], ++n;
    }
    spx_narrow_moves_rows(env, lp, n, cols.p, gaps.p, moves.p);
    for (std::int32_t t = 0; t < n; ++t) {
        const std::int32_t j = cols[t];
        if (moves[t] == 0 || w->col_work[j] != 2) continue;  // a column listed twice goes back once
        w->col_work[j] = 0;
        --w->count_d;
        w->count_a += d->matcnt[j];
    }
}

}  // namespace

int lp_chg_bds(zlmenv* env, zlmlp* lp, std::int64_t cnt, const std::int32_t* indices,
               const char* lu, const double* bd) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (cnt == 0) return 0;
    if (indices == nullptr || lu == nullptr || bd == nullptr) return ZLMERR_NULL_POINTER;
    // A bound of a column that does not exist would be written outside the
    // arrays: the indices are checked on every call.
    if (int rc = api_check_indices(env, 'c', lp_num_cols(env, lp), cnt, indices); rc != 0) return rc;
    if (mod_datacheck(env)) {
        if (int rc = api_check_bound_types(env, cnt, lu); rc != 0) return rc;
        if (int rc = api_check_nan(env, cnt, bd); rc != 0) return rc;
    }
    pool_note_problem_change(env, lp, 1);
    int rc = 0;
    if (pre_mirror_follows(lp)) {
        if (lp->data->cache != nullptr && !lp->data->cache->empty && lp->data->cache->col_count > 0)
            rc = chg_flush(env, lp);
        if (rc != 0) {
            pre_mirror_end(env, lp, rc);
            return rc;
        }
        if (mirrorable(lp, cnt, indices, lu, bd)) {
            pre_mirror_begin(lp);
            if ((rc = mirror_bounds(env, lp, cnt, indices, lu, bd)) != 0) {
                pre_mirror_fail(lp);
                return rc;
            }
        } else {
            pre_mirror_drop(env, lp, kWarnBounds);
        }
    }

    lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp);
    const double opt_tol = param_dbl(env, kParamEpOpt);
    bool notified = false;
    std::int32_t* narrow = nullptr;  // columns made narrow, judged after the loop
    std::int32_t nnarrow = 0;
    // What the notification leaves of the factor and the solution holds for
    // the whole list: the loop writes bounds and statuses, never those.
    bool has_factor = false, simplex_solution = false;
    for (std::int64_t k = 0; k < cnt; ++k) {
        const std::int32_t j = indices[k];
        const char letter = lu[k];
        const bool lower = letter == 'L' || letter == 'B';
        const bool upper = letter == 'U' || letter == 'B';
        if (j >= d->ncols) {
            // A pending column takes the value a stored one would.
            double v = 0.0;
            if (lower && bound_value(env, false, bd[k], &v)) chg_cache_set_bound(d->cache, j, 'L', v);
            if (upper && bound_value(env, true, bd[k], &v)) chg_cache_set_bound(d->cache, j, 'U', v);
            continue;
        }
        if (!notified) {
            chg_notify(env, lp, kChgColBounds);
            notified = true;
            has_factor = lp_has_factor(lp) != 0;
            simplex_solution = lp_has_simplex_solution(lp) != 0;
        }
        spx_work* w = lp->spx_work;
        const bool keep = w != nullptr && w->start_ready != 0 && w->col_work != nullptr;
        if (keep) {
            if (w->col_work[j] == 2) {
                w->count_a += d->matcnt[j];
                --w->count_d;
            } else if (is_free(d->lb[j], d->ub[j])) {
                --w->count_b;
            }
            w->col_work[j] = 0;
        }
        const bool was_fixed = std::fabs(d->ub[j] - d->lb[j]) < kFixedGap;
        double v = 0.0;
        if (lower && bound_value(env, false, bd[k], &v))
            d->lb[j] = scaled && v > -kInfBound && v < kInfBound ? v * d->colscale[j] : v;
        if (upper && bound_value(env, true, bd[k], &v))
            d->ub[j] = scaled && v > -kInfBound && v < kInfBound ? v * d->colscale[j] : v;
        if (keep && w->start_ready != 0) {
            const double gap = d->ub[j] - d->lb[j];
            if (is_free(d->lb[j], d->ub[j])) {
                ++w->count_b;
            } else if (gap < kFixedGap) {
                if (gap >= -kFixedGap) {
                    w->col_work[j] = 2;
                    ++w->count_d;
                    w->count_a -= d->matcnt[j];
                    // A narrow one is judged with the others after the loop.
                    if (gap > 0.0) {
                        if (narrow == nullptr) narrow = mem_env_alloc_array<std::int32_t>(env, cnt);
                        if (narrow != nullptr) narrow[nnarrow++] = j;
                        else w->start_ready = 0;
                    }
                } else {
                    w->start_ready = 0;
                }
            }
        }
        // Statuses of a nonbasic column follow its bounds.
        const bool now_fixed = std::fabs(d->ub[j] - d->lb[j]) < kFixedGap;
        lp_solution* s = lp->solution;
        const bool unfixed_dual = simplex_solution && was_fixed && !now_fixed && s->dj != nullptr &&
                                  std::fabs(s->dj[j]) <= opt_tol;
        if (has_factor && s != nullptr && s->vstat != nullptr && s->vstat[j] != kBasic) {
            if (s->vstat[j] == kFreeSuper && (d->lb[j] > -kInfBound || d->ub[j] < kInfBound) &&
                spx_cand_position(&s->psuper, j) >= 0)
                spx_cand_remove(&s->psuper, j);
            s->vstat[j] = repaired_status(s->vstat[j], d, j, letter, unfixed_dual);
        }
        if (lp->basis != nullptr && lp->basis->cstat != nullptr && lp->basis->cstat[j] != kBasic)
            lp->basis->cstat[j] = repaired_status(lp->basis->cstat[j], d, j, letter, unfixed_dual);
    }
    if (narrow != nullptr) {
        keep_narrow_in_play(env, lp, narrow, nnarrow);
        mem_free_env(env, &narrow);
    }
    clk_charge_env(env, 12 * static_cast<std::uint64_t>(cnt));
    pre_mirror_end(env, lp, 0);
    return 0;
}

int lp_chg_bds_moved(zlmenv* env, zlmlp* lp, std::int64_t cnt, std::int32_t* indices, char* lu, double* bd) {
    if (int rc = api_check_env_lp(env, lp); rc != 0) return rc;
    if (cnt <= 0 || indices == nullptr || lu == nullptr || bd == nullptr)
        return lp_chg_bds(env, lp, cnt, indices, lu, bd);
    const lp_data* d = lp->data;
    const double* scale = lp_is_scaled(lp) != 0 ? d->colscale : nullptr;
    std::int64_t kept = 0;
    for (std::int64_t k = 0; k < cnt; ++k) {
        const std::int32_t j = indices[k];
        const char letter = lu[k];
        // Anything lp_chg_bds would check or refuse goes on to it.
        bool same = j >= 0 && j < d->ncols && (letter == 'L' || letter == 'U' || letter == 'B');
        if (same && (letter == 'L' || letter == 'B')) same = lp_bound_kept(d, scale, j, false, bd[k]);
        if (same && (letter == 'U' || letter == 'B')) same = lp_bound_kept(d, scale, j, true, bd[k]);
        if (same) continue;
        indices[kept] = j;
        lu[kept] = letter;
        bd[kept++] = bd[k];
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(cnt));
    return kept > 0 ? lp_chg_bds(env, lp, kept, indices, lu, bd) : 0;
}

int lp_tighten_bds(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
                   const char* lu, const double* bd) {
    if (!lp_is_single_problem(lp)) return lp_is_valid(lp) ? ZLMERR_NOT_ONE_PROBLEM : ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (cnt == 0) return 0;
    if (indices == nullptr || lu == nullptr || bd == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = api_check_indices(env, 'c', lp_num_cols(env, lp), cnt, indices); rc != 0) return rc;
    pool_note_problem_change(env, lp, 1);
    // Bounds of basic columns that are not fixed do not enter the row-wise
    // copy of the nonbasic columns: it stays valid.
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    rowwise_matrix* rw = lp->rowwise;
    std::int32_t valid = 0;
    if (s != nullptr && s->vstat != nullptr && rw != nullptr && rw->valid != 0) {
        valid = rw->valid;
        for (std::int32_t k = 0; k < cnt && valid != 0; ++k) {
            const std::int32_t j = indices[k];
            if (s->vstat[j] != kBasic || std::fabs(d->ub[j] - d->lb[j]) < kFixedGap) valid = 0;
        }
    }
    int rc = lp_chg_bds(env, lp, cnt, indices, lu, bd);
    if (rc == 0 && lp->rowwise != nullptr) lp->rowwise->valid = valid;
    return rc;
}

void lp_write_col_bounds(zlmlp* lp, std::int32_t n, const double* lower, const double* upper,
                         detclock* counter) {
    lp_data* d = lp->data;
    const bool scaled = d->colscale != nullptr;
    for (std::int32_t j = 0; j < n; ++j) {
        if (lower != nullptr) d->lb[j] = scaled && lower[j] > -kInfBound ? lower[j] * d->colscale[j] : lower[j];
        if (upper != nullptr) d->ub[j] = scaled && upper[j] < kInfBound ? upper[j] * d->colscale[j] : upper[j];
    }
    if (counter != nullptr)
        clk_charge(counter, static_cast<std::uint64_t>(n) * (scaled ? 3 : 2) *
                                ((lower != nullptr ? 1 : 0) + (upper != nullptr ? 1 : 0)));
}

}  // namespace zelmo

// Duplicate columns: the column handler of the parallel search. Two columns
// whose entries are multiples of each other can trade value along a
// direction that leaves every row activity unchanged. With proportional
// costs the pair is one column (merged, or one of them pinned at a bound);
// otherwise the cheaper direction dominates and the dominated column is
// fixed, or the direction is unbounded and so is the problem. Nearly
// parallel integer columns instead propose a small integral multiplier for
// the aggregation of parallel integer columns.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

constexpr std::int32_t kMode_Lower = 0;
constexpr std::int32_t kMode_Upper = 1;
constexpr std::int32_t kMode_Zero = 2;

bool fin_lo(double l) { return l > -kPreInf; }
bool fin_hi(double u) { return u < kPreInf; }
bool is_int_type(char t) { return t == 'B' || t == 'I'; }

// Fixes column j at its lower bound, upper bound or zero with its record.
int fix_column(zlmenv* env, presolve_state* ps, std::int32_t j, std::int32_t mode) {
    const double value = mode == kMode_Lower ? ps->lb[j] : mode == kMode_Upper ? ps->ub[j] : 0.0;
    int rc;
    if (ps->is_mip) {
        rc = pre_fix_column(env, ps, j, value);
    } else {
        const std::int32_t kind = mode == kMode_Lower ? kPsFixAtLower : mode == kMode_Upper ? kPsFixAtUpper : kPsFixAtZero;
        rc = pre_push_removed_column(env, ps, j, kind, std::max(ps->col_len[j], 0), ps->row_len, ps->obj[j], ps->lb[j],
                                     ps->ub[j], ps->col_beg, ps->col_end, ps->row_ind, ps->mat_val, mode);
    }
    if (rc != 0) return rc;
    return pre_fix_column_at_bound(env, ps, j, mode);
}

void reset_lattice(presolve_state* ps, std::int32_t j, bool integral) {
    mpre_lattice_reset_entry(ps->col_lattice, j, integral ? 'I' : 'C');
}

// Bounds of column j implied by its rows, from the activity bounds less the
// column's own contribution; integral columns round inward.
void implied_bounds(const presolve_state* ps, std::int32_t j, bool integral, double* lo, double* hi,
                    std::uint64_t* units) {
    *lo = -kPreInf;
    *hi = kPreInf;
    const double l = ps->lb[j], u = ps->ub[j];
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        if (ps->row_len[r] <= 0) continue;
        const double a = ps->mat_val[p];
        if (!(std::fabs(a) > 1e-10)) continue;
        const char s = ps->sense[r];
        // Minimum and maximum activity of the rest of the row.
        const double own_min = a > 0 ? l : u, own_max = a > 0 ? u : l;
        const bool min_own_inf = std::fabs(own_min) >= kPreInf, max_own_inf = std::fabs(own_max) >= kPreInf;
        const std::int32_t min_inf = ps->act_min_inf[r] - (min_own_inf ? 1 : 0);
        const std::int32_t max_inf = ps->act_max_inf[r] - (max_own_inf ? 1 : 0);
        const double rest_min = ps->act_min[r] - (min_own_inf ? 0.0 : a * own_min);
        const double rest_max = ps->act_max[r] - (max_own_inf ? 0.0 : a * own_max);
        const double b = ps->rhs[r];
        if ((s == 'L' || s == 'E') && min_inf == 0) {
            // a x <= b - rest_min
            const double t = (b - rest_min) / a;
            if (a > 0) *hi = std::min(*hi, t);
            else *lo = std::max(*lo, t);
        }
        if ((s == 'G' || s == 'E') && max_inf == 0) {
            const double t = (b - rest_max) / a;
            if (a > 0) *lo = std::max(*lo, t);
            else *hi = std::min(*hi, t);
        }
    }
    *units += 4 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]);
    if (integral) {
        if (*lo > -kPreInf) *lo = std::ceil(*lo - 1e-6);
        if (*hi < kPreInf) *hi = std::floor(*hi + 1e-6);
    }
}

// Drops a bound of column j: its contribution to the activity bounds
// becomes an infinite one.
void relax_bound(presolve_state* ps, std::int32_t j, bool upper) {
    const double old = upper ? ps->ub[j] : ps->lb[j];
    if (std::fabs(old) >= kPreInf) return;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        if (ps->row_len[r] <= 0) continue;
        const double a = ps->mat_val[p];
        // An upper bound feeds the maximum for a > 0, the minimum otherwise.
        const bool feeds_max = (a > 0) == upper;
        if (feeds_max) {
            ps->act_max[r] -= a * old;
            ++ps->act_max_inf[r];
        } else {
            ps->act_min[r] -= a * old;
            ++ps->act_min_inf[r];
        }
    }
    if (upper) ps->ub[j] = kPreInf;
    else ps->lb[j] = -kPreInf;
}


struct dup_pair {
    parallel_ctx* ctx;
    zlmenv* env;
    presolve_state* ps;
    std::int32_t u, v;
    double lambda;
    std::int32_t* compared;
    std::uint64_t units = 0;

    double s() const { return ps->obj_sense; }
    double Tu() const { return ps->obj[u] * s() / lambda; }
    double Tv() const { return ps->obj[v] * s(); }
    bool primal() const { return ps->p_reduce % 2 == 1; }

    int unbounded() {
        if (u < ps->user_cols && v < ps->user_cols) pre_print_pair(env, ps, false, u, v);
        return ZLMERR_PRESLV_INForUNBD;
    }

    // Merge of v into u when all four bounds are finite.
    int merge_bounded() {
        const double lu = ps->lb[u], uu = ps->ub[u], lv = ps->lb[v], uv = ps->ub[v];
        const bool pos = lambda > 0;
        if (int rc = pre_push_parallel_record(ctx, ps, kPsDuplicateSplitMerge, u, pos ? 2 : 0, v, lambda,
                                              pos ? uu : lu, lv, 0);
            rc != 0)
            return rc;
        if (pos) {
            ps->lb[u] = lu + lv / lambda;
            ps->ub[u] = uu + uv / lambda;
        } else {
            ps->lb[u] = lu + uv / lambda;
            ps->ub[u] = uu + lv / lambda;
        }
        drop_v_entries(false);
        pre_queue_neighbors(ps, u, 1, 0, pre_counter(env));
        reset_lattice(ps, u, false);
        return 0;
    }

    void drop_v_entries(bool integral) {
        for (std::int64_t p = ps->col_beg[v]; p < ps->col_end[v]; ++p) {
            const std::int32_t r = ps->row_ind[p];
            if (ps->row_len[r] < 1) continue;
            --ps->row_len[r];
            if (integral && ps->row_int_cnt != nullptr) --ps->row_int_cnt[r];
        }
        units += 2 * static_cast<std::uint64_t>(ps->col_end[v] - ps->col_beg[v]);
        ps->col_len[v] = -1;
        ++ps->cols_removed;
    }

    // The free merge: v pinned at its finite bound, u made free around its
    // own finite bound h.
    int merge_free() {
        const bool u_upper = fin_hi(ps->ub[u]);
        const bool v_upper = fin_hi(ps->ub[v]);
        const double h = u_upper ? ps->ub[u] : ps->lb[u];
        const double bv = v_upper ? ps->ub[v] : ps->lb[v];
        if (int rc = pre_push_parallel_record(ctx, ps, kPsDuplicateFreeMerge, u, u_upper ? 2 : 0, v, lambda, h, bv,
                                              v_upper ? 2 : 0);
            rc != 0)
            return rc;
        if (int rc = pre_fix_column_at_bound(env, ps, v, v_upper ? kMode_Upper : kMode_Lower); rc != 0) return rc;
        const double dir = u_upper ? -1.0 : 1.0;
        for (std::int64_t p = ps->col_beg[u]; p < ps->col_end[u]; ++p) {
            const std::int32_t r = ps->row_ind[p];
            if (ps->row_len[r] < 1) continue;
            const double a = ps->mat_val[p];
            ps->rhs[r] -= h * a;
            if (a * dir > 0) {
                ps->act_min[r] -= h * a;
                ++ps->act_min_inf[r];
            } else {
                ps->act_max[r] -= h * a;
                ++ps->act_max_inf[r];
            }
        }
        units += 3 * static_cast<std::uint64_t>(ps->col_end[u] - ps->col_beg[u]);
        if (u_upper) ps->ub[u] = kPreInf;
        else ps->lb[u] = -kPreInf;
        ps->obj_offset += ps->obj[u] * h;
        if (ps->queue_mode != 0 && ps->col_pend_mark != nullptr) {
            if (ps->col_pend_mark[u] < 2) ps->col_pend_list[ps->col_pend_count++] = u;
            ps->col_pend_mark[u] = 3;
        }
        reset_lattice(ps, u, false);
        return 0;
    }

    // Rescue of a dominance that bounds alone cannot settle: a bound the
    // rows imply anyway can be dropped, which frees the dominating move.
    int rescue() {
        if (!primal() || ps->is_mip) return 0;
        double lo_u, hi_u, lo_v, hi_v;
        implied_bounds(ps, u, false, &lo_u, &hi_u, &units);
        implied_bounds(ps, v, false, &lo_v, &hi_v, &units);
        auto implied_lb = [](double lb, double lo) { return fin_lo(lb) && lb <= lo + 1e-8; };
        auto implied_ub = [](double ub, double hi) { return fin_hi(ub) && ub >= hi - 1e-8; };
        const bool pos = lambda > 0;
        if (Tu() > Tv()) {
            if (((pos && fin_lo(ps->lb[u])) || (!pos && fin_hi(ps->ub[u]))) && implied_ub(ps->ub[v], hi_v)) {
                relax_bound(ps, v, true);
                return fix_column(env, ps, u, pos ? kMode_Lower : kMode_Upper);
            }
            if (fin_hi(ps->ub[v])) {
                if (pos && implied_lb(ps->lb[u], lo_u)) {
                    relax_bound(ps, u, false);
                    return fix_column(env, ps, v, kMode_Upper);
                }
                if (!pos && implied_ub(ps->ub[u], hi_u)) {
                    relax_bound(ps, u, true);
                    return fix_column(env, ps, v, kMode_Upper);
                }
            }
        } else {
            if (((pos && fin_hi(ps->ub[u])) || (!pos && fin_lo(ps->lb[u]))) && implied_lb(ps->lb[v], lo_v)) {
                relax_bound(ps, v, false);
                return fix_column(env, ps, u, pos ? kMode_Upper : kMode_Lower);
            }
            if (fin_lo(ps->lb[v])) {
                if (pos && implied_ub(ps->ub[u], hi_u)) {
                    relax_bound(ps, u, true);
                    return fix_column(env, ps, v, kMode_Lower);
                }
                if (!pos && implied_lb(ps->lb[u], lo_u)) {
                    relax_bound(ps, u, false);
                    return fix_column(env, ps, v, kMode_Lower);
                }
            }
        }
        return 0;
    }

    // Identical integer columns (MIP presolve).
    int integer_duplicates() {
        const double s_ = s();
        const std::int32_t cheap = ps->obj[v] * s_ < ps->obj[u] * s_ ? v : u;
        const std::int32_t dear = cheap == u ? v : u;
        double lo_c, hi_c;
        implied_bounds(ps, cheap, true, &lo_c, &hi_c, &units);
        if (!fin_hi(ps->ub[cheap]) || (ps->ub[cheap] >= hi_c - 1e-8 && primal())) {
            if (ps->lb[cheap] >= 0 && ps->lb[dear] >= 0) {
                if (int rc = pre_fix_column(env, ps, dear, ps->lb[dear]); rc != 0) return rc;
                return pre_fix_column_at_bound(env, ps, dear, kMode_Lower);
            }
        }
        const bool all_finite = fin_lo(ps->lb[u]) && fin_hi(ps->ub[u]) && fin_lo(ps->lb[v]) && fin_hi(ps->ub[v]);
        const double dc = std::fabs(ps->obj[dear] - ps->obj[cheap]);
        if (dc < 1e-10 && all_finite && ps->p_prelinear != 0) {
            if (int rc = pre_push_parallel_record(ctx, ps, kPsDuplicateSplitMerge, cheap, 2, dear, 1.0,
                                                  ps->ub[cheap], ps->lb[dear], 0);
                rc != 0)
                return rc;
            ps->lb[cheap] += ps->lb[dear];
            ps->ub[cheap] += ps->ub[dear];
            u = cheap;
            v = dear;
            drop_v_entries(true);
            pre_queue_neighbors(ps, cheap, 1, 0, pre_counter(env));
            if (ps->ctype[cheap] == 'B') ps->ctype[cheap] = 'I';
            if (ps->ref_point != nullptr) ps->ref_point[cheap] += ps->ref_point[dear];
            reset_lattice(ps, cheap, true);
            return 0;
        }
        const bool all_inf = !fin_lo(ps->lb[u]) && !fin_hi(ps->ub[u]) && !fin_lo(ps->lb[v]) && !fin_hi(ps->ub[v]);
        if (dc <= 1e-10 && ps->ctype[u] == 'I' && ps->ctype[v] == 'I' && all_inf && primal()) {
            if (int rc = pre_tighten_column_bounds(env, ps, dear, -1, 1, &ps->bound_changes, 0.0, 0.0); rc != 0)
                return rc;
            if (int rc = pre_fix_column(env, ps, dear, 0.0); rc != 0) return rc;
            return pre_fix_column_at_bound(env, ps, dear, kMode_Lower);
        }
        return 0;
    }

    int act(bool merge, bool clear) {
        const double lu = ps->lb[u], uu = ps->ub[u], lv = ps->lb[v], uv = ps->ub[v];
        const int n = fin_lo(lu) + fin_hi(uu) + fin_lo(lv) + fin_hi(uv);
        const bool pos = lambda > 0;
        if (n == 4) {
            if (merge && ps->p_prelinear != 0) return merge_bounded();
            return rescue();
        }
        if (n == 3) {
            const bool v_boxed = fin_lo(lv) && fin_hi(uv);
            const std::int32_t target = v_boxed ? v : u;
            const std::int32_t other = v_boxed ? u : v;
            const bool other_ub_inf = !fin_hi(ps->ub[other]);
            if (merge) {
                const double e = other_ub_inf ? lambda : -lambda;
                return fix_column(env, ps, target, e > 0 ? kMode_Lower : kMode_Upper);
            }
            double l = other_ub_inf ? 1.0 : -1.0;
            if (target == v && !pos) l = -l;
            const double Tt = target == u ? Tu() : Tv();
            const double To = target == u ? Tv() : Tu();
            if (l * (Tt - To) > 0) {
                const bool up = pos ? fin_hi(ps->ub[other]) : fin_lo(ps->lb[other]);
                return fix_column(env, ps, target, up ? kMode_Upper : kMode_Lower);
            }
            *compared = 0;
            return rescue();
        }
        if (n == 2) {
            if (fin_lo(lu) && fin_hi(uu)) {
                bool up;
                if (merge) up = std::fabs(uu) < std::fabs(lu);
                else up = (pos && Tv() > Tu()) || (!pos && Tv() < Tu());
                return fix_column(env, ps, u, up ? kMode_Upper : kMode_Lower);
            }
            if (fin_lo(lv) && fin_hi(uv)) {
                bool up;
                if (merge) up = std::fabs(uv) < std::fabs(lv);
                else up = Tv() < Tu();
                return fix_column(env, ps, v, up ? kMode_Upper : kMode_Lower);
            }
            const bool u_upper = fin_hi(uu), v_upper = fin_hi(uv);
            const bool compatible = pos ? u_upper == v_upper : u_upper != v_upper;
            if (compatible) {
                const double bu = u_upper ? uu : lu, bv = v_upper ? uv : lv;
                double Pu, Pv;
                if (merge) {
                    Pu = ps->obj[u] * s() * bu;
                    Pv = lambda * ps->obj[v] * s() * bv;
                } else {
                    Pu = Tu();
                    Pv = Tv();
                    if (!v_upper) Pu = -Pu, Pv = -Pv;
                }
                const std::int32_t target = Pv < Pu ? v : u;
                const bool up = target == v ? v_upper : u_upper;
                return fix_column(env, ps, target, up ? kMode_Upper : kMode_Lower);
            }
            if (merge) {
                if (ps->p_prelinear != 0) return merge_free();
                return 0;
            }
            double g = Tu() - Tv();
            if (v_upper) g = -g;
            if (g > 0 && clear) return unbounded();
            *compared = 0;
            return rescue();
        }
        if (n == 1) {
            const bool target_u = fin_lo(lu) || fin_hi(uu);
            const std::int32_t target = target_u ? u : v;
            const bool up = target_u ? fin_hi(uu) : fin_hi(uv);
            if (!merge) {
                bool improving;
                if (target_u)
                    improving = (pos && fin_lo(lu) && Tv() > Tu()) || (pos && fin_hi(uu) && Tu() > Tv()) ||
                                (!pos && fin_lo(lu) && Tu() > Tv()) || (!pos && fin_hi(uu) && Tv() > Tu());
                else
                    improving = (fin_lo(lv) && Tu() > Tv()) || (fin_hi(uv) && Tv() > Tu());
                if (improving) {
                    if (clear) return unbounded();
                    *compared = 0;
                }
            }
            return fix_column(env, ps, target, up ? kMode_Upper : kMode_Lower);
        }
        // n == 0: two free columns.
        if (merge) return fix_column(env, ps, v, kMode_Zero);
        if (clear) return unbounded();
        *compared = 0;
        return rescue();
    }
};

}  // namespace

int pre_merge_duplicate_columns(parallel_ctx* ctx, std::int32_t u, std::int32_t v, std::int32_t* compared,
                                double* multiplier_out) {
    zlmenv* env = ctx->env;
    presolve_state* ps = ctx->lp->presolve;
    detclock* counter = pre_counter(env);
    *compared = 0;
    if (multiplier_out != nullptr) *multiplier_out = 0.0;
    if ((ps->col_aux != nullptr && ((ps->col_aux[u] | ps->col_aux[v]) & 0x3ffff) != 0) || ps->lb[u] >= ps->ub[u] ||
        ps->lb[v] >= ps->ub[v]) {
        clk_charge(counter, 1);
        return 0;
    }
    *compared = 1;
    double lambda = 0.0;
    const bool parallel =
        pre_compare_parallel(ctx->beg, ctx->end, ctx->ind, ctx->val, ps->row_len, u, v, 0, &lambda, counter);
    const char tu = ps->is_mip && ps->ctype != nullptr ? ps->ctype[u] : 'C';
    const char tv = ps->is_mip && ps->ctype != nullptr ? ps->ctype[v] : 'C';
    // A pair whose ratio passes the tiny-pivot bound is left apart unless
    // both columns are boxed: fixing one at a bound, or freeing it, leaves
    // the other to take up the shift divided by that ratio (x15 at its
    // bound -5 beside an entry of 1.2e-10 put x12 at 1.5e15). Two boxed
    // columns each come back within their own bounds from the split.
    const bool boxed = fin_lo(ps->lb[u]) && fin_hi(ps->ub[u]) && fin_lo(ps->lb[v]) && fin_hi(ps->ub[v]);
    const bool tame = std::fabs(lambda) <= kPreTinyPivotRatio && std::fabs(lambda) * kPreTinyPivotRatio >= 1;
    bool reject = !parallel || !(tame || boxed);
    if (!reject && ps->is_mip) {
        if (tu == 'C') reject = tv != 'C';
        else if (is_int_type(tu)) reject = !is_int_type(tv) || std::fabs(lambda - 1.0) >= 1e-10;
        else reject = true;
    }
    dup_pair d{ctx, env, ps, u, v, lambda, compared};
    if (reject) {
        *compared = 0;
        // A multiplier for the aggregation of nearly parallel integers.
        if (multiplier_out != nullptr && ps->benders_part == nullptr && ps->is_mip && param_int(env, 2145) != 0 &&
            std::fabs(lambda) >= 0.2 && std::fabs(lambda) <= 5 && is_int_type(tu) && is_int_type(tv) &&
            (ps->col_aux == nullptr || ((ps->col_aux[u] | ps->col_aux[v]) & 0x80000) == 0) &&
            ps->col_len[u] >= 0.01 * (ps->orig_rows - ps->rows_removed)) {
            const double unit = mpre_common_unit(1.0, lambda, 0.01);
            if (unit > 0 && 5 * unit >= std::max(1.0, std::fabs(lambda)))
                *multiplier_out = unit * std::floor(lambda / unit + 0.5);
        }
        return 0;
    }
    if (ps->is_mip && is_int_type(tu) && is_int_type(tv)) {
        const int rc = d.integer_duplicates();
        clk_charge(counter, d.units);
        return rc;
    }
    const double cu = ps->obj[u], cv = ps->obj[v];
    double rho;
    if (std::fabs(cu) <= 1e-10) rho = std::fabs(cv) <= 1e-10 ? lambda : 2 * lambda;
    else if (std::fabs(cv) <= 1e-10) rho = 2 * lambda;
    else rho = cu / cv;
    const double lo = std::min(lambda, rho), hi = std::max(lambda, rho);
    const double dd = std::fabs(1.0 - hi / lo);
    // The merged column prices both with u's cost, which moves v's reduced
    // cost by (cu - lambda cv) / lambda and u's by cu - lambda cv. Costs
    // below 1e-10 are taken as zero only while that stays below 1e-10 in
    // the unit of either column: a cost of 1.35e-14 left on a column of
    // entry 5e-10 is worth a dual of 2.7e-5 on its row, and merged with a
    // zero-cost column of entry 9 it moved that column's reduced cost by
    // 2.4e-4, so the reduced problem's duals answered for another model.
    const double unit = std::max(1.0, 1.0 / std::fabs(lambda));
    const double gain = std::fabs(cu - lambda * cv) * unit;
    const bool zero_costs = std::fabs(cu) <= 1e-10 && std::fabs(cv) <= 1e-10;
    const bool merge = lambda * rho >= 0 && dd <= 1e-10 && (!zero_costs || gain <= 1e-10);
    if (merge) d.lambda = 0.5 * (lo + hi);
    // The trade along the pair moves u by one and v by -lambda; what it
    // gains is u's reduced cost once v prices the rows. A cost taken as zero
    // by the ratio test above (below 1e-10, while the other column's entries
    // are larger by lambda) can still cancel the other's: a gain within the
    // optimality tolerance, measured in the unit of either column, proves no
    // ray, so the pair is not called unbounded. Nor does a gain that the
    // costs' rounding could make: a cost that earlier reductions moved onto
    // a column through a tiny entry (a free column substituted through an
    // entry of 1e-9) is known only to within the bound kept for it, and a
    // ratio lambda of 1e9 multiplies that bound again.
    const double noise =
        pre_cost_noise(ps, 4 * (pre_cost_error(ps, u) + std::fabs(lambda) * pre_cost_error(ps, v)) * unit);
    const bool clear = !merge && !(dd < 100 * ps->opt_tol) && gain > ps->opt_tol + noise;
    if (ps->benders_part != nullptr) return 0;
    const int rc = d.act(merge, clear);
    clk_charge(counter, d.units);
    return rc;
}

}  // namespace zelmo

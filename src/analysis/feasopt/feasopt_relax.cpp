// The relaxation problem: nonnegative columns that let right-hand sides,
// ranges, bounds, quadratic constraints and indicators move, the binaries
// that count them, and the measure objective.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/feasopt/feasopt.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Turns a problem into its own relaxation by adding nonnegative columns that absorb violations,
// then pricing them. The relax functions add one column per item, or a batch, and write each added
// column's kind and origin to the map and its opening value to the start. Grouped columns are
// summed by feasopt_group_column, and feasopt_count_binaries can put a binary over each amount.
// feasopt_set_objective comes last, because it reads the map to find the weight of every column.
// New indices come from the column and row counts taken just before an addition, so nothing else
// may add columns or rows in between.
constexpr double kInf = 1e20;

// The kind and origin of a relaxation column, grouped or not.
char relax_kind(std::int32_t group, char plain) { return group < 0 ? plain : 'G'; }
// A negative group means the column stands alone: group -1 with item 7 gives origin 7, while group
// 2 with item 7 gives origin 2, and relax_kind then answers 'G'.
std::int32_t relax_origin(std::int32_t group, std::int32_t item) { return group < 0 ? item : group; }

}  // namespace

// Adds a single column with one entry in the row. Direction 1 enters with +1 and lifts the row's
// activity, kind 'L'; any other direction enters with -1 and lowers it, kind 'R'. The output stays
// -1 until every step has succeeded, but a column already added is not taken back when a later
// step fails.
int feasopt_relax_rhs(zlmenv* env, zlmlp* lp, std::int32_t row, std::int32_t* out, int direction, feasopt_map* map,
                      std::int32_t group, feasopt_start* start) {
    *out = -1;
    const std::int32_t j = lp_num_cols(env, lp);
    const std::int64_t beg = 0;
    const double coef = direction == 1 ? 1.0 : -1.0;
    if (int rc = lp_add_cols(env, lp, 1, 1, nullptr, &beg, &row, &coef, nullptr, nullptr, nullptr); rc != 0) return rc;
    if (int rc = feasopt_map_col(map, j, relax_kind(group, direction == 1 ? 'L' : 'R'), relax_origin(group, row));
        rc != 0)
        return rc;
    // The sign of the slack picks which direction has work to do: a slack of 2 starts a direction
    // 1 column at 2 and the opposite column at 0, and -2 does the reverse. Without a slack array
    // both start at 0.
    const double r = start != nullptr && start->slack != nullptr ? start->slack[row] : 0.0;
    feasopt_start_put(start, j, direction == 1 ? std::max(0.0, r) : std::max(0.0, -r));
    *out = j;
    return 0;
}

// Moves a bound out of the column and into a new row, x + s >= lower or x - s <= upper, so that s
// can pay for crossing it. A return of 0 with the output still -1 means the bound was infinite and
// nothing was added; callers must test the output before using it as an index.
int feasopt_relax_bound(zlmenv* env, zlmlp* lp, std::int32_t col, std::int32_t* out, int lower, feasopt_map* map,
                        std::int32_t group, feasopt_start* start, const double* x0) {
    *out = -1;
    double bound = 0;
    int rc = lower ? lp_get_lb(env, lp, &bound, col, col) : lp_get_ub(env, lp, &bound, col, col);
    if (rc != 0) return rc;
    if (lower ? bound <= -kInf : bound >= kInf) return 0;
    const char* ctype = lp->data->ctype;
    // A semi-continuous column may be 0 although its lower bound is positive, so x = 0 must not
    // count as a violation. With a lower bound of 0 or less that case does not arise and the plain
    // form below is enough.
    const bool semicont = lower && bound > 0 && ctype != nullptr && (ctype[col] == 'S' || ctype[col] == 'N');
    const std::int32_t s = lp_num_cols(env, lp), row = lp_num_rows(env, lp);
    const std::int64_t beg = 0;
    const std::int32_t ind[2] = {col, s};
    const double val[2] = {1.0, lower ? 1.0 : -1.0};
    const char sense = lower ? 'G' : 'L';
    rc = lp_add_rows(env, lp, 1, 1, 2, &bound, &sense, &beg, ind, val, nullptr, nullptr);
    const char kind = relax_kind(group, lower ? 'l' : 'u');
    const std::int32_t origin = relax_origin(group, col);
    if (rc == 0) rc = feasopt_map_col(map, s, kind, origin);
    if (rc == 0) rc = feasopt_map_row(map, row, kind, origin);
    if (rc != 0) return rc;
    const double x = x0 != nullptr ? x0[col] : 0.0;
    // The amount the given point needs: with lower bound 5 and x = 3 it is 2, with x = 6 it is 0.
    const double amount = lower ? (x <= bound ? bound - x : 0.0) : (x >= bound ? x - bound : 0.0);
    if (!semicont) {
        const double open = lower ? -kInf : kInf;
        const char lu = lower ? 'L' : 'U';
        // The row now carries the old bound, so the column's own bound has to open fully; left in
        // place it would still hold x and s could never be of use.
        if (int e = lp_chg_bds(env, lp, 1, &col, &lu, &open); e != 0) return e;
        if (x0 != nullptr) feasopt_start_put(start, s, amount);
        *out = s;
        return 0;
    }
    // x_j = 0 stays free of cost: s = l z + w with z = 1 forcing x_j = 0, so
    // only w measures a relaxation of a column that is switched on.
    const std::int32_t z = s + 1, w = s + 2;
    const std::int32_t ind2[3] = {s, z, w};
    const double val2[3] = {1.0, -bound, -1.0};
    const double zero = 0.0;
    const char eq = 'E';
    // Adds z and w as the two new columns of the row s - l z - w = 0. With l = 4, x = 0 allows z =
    // 1, s = 4, w = 0 and costs nothing; x = 3 forces z = 0, so s = w = 1 and one unit is paid.
    rc = lp_add_rows(env, lp, 2, 1, 3, &zero, &eq, &beg, ind2, val2, nullptr, nullptr);
    // z switches x_j off: an indicator needs a binary.
    if (rc == 0) rc = chg_flush(env, lp);
    if (rc == 0) {
        const char binary = 'B', upper = 'U';
        const double one = 1.0;
        rc = lp_chg_bds(env, lp, 1, &z, &upper, &one);
        if (rc == 0) rc = mip_chg_ctype(env, lp, 1, &z, &binary);
    }
    if (rc == 0) {
        const double one = 1.0;
        // The complement flag is 0, so the equation x = 0 holds when z is 1.
        // feasopt_count_binaries passes 1 there to get the opposite reading.
        rc = ind_add(env, lp, z, 0, 1, 0.0, 'E', &col, &one, ZLM_INDICATOR_IF, nullptr);
    }
    if (rc == 0) {
        const char lu = 'L';
        // The lower bound drops to 0 and not to minus infinity: the column may fall below its old
        // bound but not below zero.
        rc = lp_chg_bds(env, lp, 1, &col, &lu, &zero);
    }
    // The column s was entered above with the bound's kind; here it becomes 'G' and w takes over
    // that kind. In the plain form 'G' has preference 0, so the objective prices w alone and the
    // relaxation is not charged twice.
    if (rc == 0) rc = feasopt_map_col(map, s, 'G', col);
    if (rc == 0) rc = feasopt_map_col(map, z, 'G', col);
    if (rc == 0) rc = feasopt_map_col(map, w, kind, origin);
    if (rc == 0) rc = feasopt_map_row(map, row + 1, 'G', col);
    if (rc != 0) return rc;
    // s = l z + w starts at w's amount: every added column has its entry,
    // in the order of the columns.
    if (x0 != nullptr) {
        feasopt_start_put(start, s, amount);
        feasopt_start_put(start, z, 0.0);
        feasopt_start_put(start, w, amount);
    }
    *out = w;
    return 0;
}

// The batch form of feasopt_relax_rhs for ungrouped rows: one call adds all columns, and made[k]
// receives the column of rows[k]. Map and start entries follow in column order. A count of 0 or
// less leaves everything untouched.
int feasopt_relax_rhs_many(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* rows, const char* dirs,
                           feasopt_map* map, feasopt_start* start, std::int32_t* made) {
    if (count <= 0) return 0;
    const std::int32_t first = lp_num_cols(env, lp);
    env_array<std::int64_t> beg(env, count);
    env_array<double> val(env, count);
    if (beg.p == nullptr || val.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < count; ++k) {
        beg[k] = k;
        val[k] = dirs[k] == 1 ? 1.0 : -1.0;
    }
    if (int rc = lp_add_cols(env, lp, count, count, nullptr, beg.p, rows, val.p, nullptr, nullptr, nullptr); rc != 0)
        return rc;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = first + k, i = rows[k];
        if (int rc = feasopt_map_col(map, j, dirs[k] == 1 ? 'L' : 'R', i); rc != 0) return rc;
        const double r = start != nullptr && start->slack != nullptr ? start->slack[i] : 0.0;
        feasopt_start_put(start, j, dirs[k] == 1 ? std::max(0.0, r) : std::max(0.0, -r));
        made[k] = j;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(2 * count));
    return 0;
}

// The batch form of the plain case in feasopt_relax_bound. It tests neither for infinite bounds
// nor for semi-continuous columns, so the caller must pass finite bounds and columns that need no
// switch. The bounds array runs parallel to cols, while x0 is indexed by column.
int feasopt_relax_bounds_many(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int32_t* cols,
                              const double* bounds, int lower, feasopt_map* map, feasopt_start* start,
                              const double* x0, std::int32_t* made) {
    if (count <= 0) return 0;
    const std::int32_t s0 = lp_num_cols(env, lp), r0 = lp_num_rows(env, lp);
    env_array<std::int64_t> beg(env, count);
    env_array<std::int32_t> ind(env, 2 * std::int64_t{count});
    env_array<double> val(env, 2 * std::int64_t{count});
    env_array<char> sense(env, count);
    env_array<double> open(env, count);
    if (beg.p == nullptr || ind.p == nullptr || val.p == nullptr || sense.p == nullptr || open.p == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < count; ++k) {
        // Each row owns two neighbouring entries, its column and its new amount: row k = 3 uses
        // positions 6 and 7 and the new column s0 + 3.
        beg[k] = 2 * std::int64_t{k};
        ind[2 * k] = cols[k];
        ind[2 * k + 1] = s0 + k;
        val[2 * k] = 1.0;
        val[2 * k + 1] = lower ? 1.0 : -1.0;
        sense[k] = lower ? 'G' : 'L';
        open[k] = lower ? -kInf : kInf;
    }
    if (int rc = lp_add_rows(env, lp, count, count, 2 * std::int64_t{count}, bounds, sense.p, beg.p, ind.p, val.p,
                             nullptr, nullptr);
        rc != 0)
        return rc;
    // The sense array has served its purpose and is reused for the letters that say which bound to
    // change.
    std::memset(sense.p, lower ? 'L' : 'U', static_cast<std::size_t>(count));
    if (int rc = lp_chg_bds(env, lp, count, cols, sense.p, open.p); rc != 0) return rc;
    const char kind = lower ? 'l' : 'u';
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = cols[k];
        if (int rc = feasopt_map_col(map, s0 + k, kind, j); rc != 0) return rc;
        if (int rc = feasopt_map_row(map, r0 + k, kind, j); rc != 0) return rc;
        if (x0 != nullptr) {
            const double x = x0[j], b = bounds[k];
            feasopt_start_put(start, s0 + k, lower ? (x <= b ? b - x : 0.0) : (x >= b ? x - b : 0.0));
        }
        made[k] = s0 + k;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(4 * count));
    return 0;
}

// Appends a linear term to the quadratic constraint: +1 for sense 'G', which raises the left side,
// and -1 otherwise. No slack is computed here, so the column starts at 0.
int feasopt_relax_qconstr(zlmenv* env, zlmlp* lp, std::int32_t qc, std::int32_t* out, feasopt_map* map,
                          std::int32_t group, feasopt_start* start) {
    *out = -1;
    if (lp->qconstrs == nullptr || qc < 0 || qc >= lp->qconstrs->count) return ZLMERR_INDEX_RANGE;
    const std::int32_t j = lp_num_cols(env, lp);
    if (int rc = lp_new_cols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr); rc != 0) return rc;
    // The new column must be in the problem data, not just among the pending changes, before the
    // constraint refers to its index.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const double coef = lp->qconstrs->items[qc]->sense == 'G' ? 1.0 : -1.0;
    if (int rc = qcp_append_linear_terms(env, lp, qc, 1, &j, &coef); rc != 0) return rc;
    if (int rc = feasopt_map_col(map, j, relax_kind(group, 'Q'), relax_origin(group, qc)); rc != 0) return rc;
    feasopt_start_put(start, j, 0.0);
    *out = j;
    return 0;
}

int feasopt_relax_indicator(zlmenv* env, zlmlp* lp, std::int32_t ind, std::int32_t* out, int direction,
                            feasopt_map* map, std::int32_t group, feasopt_start* start) {
    *out = -1;
    double r = 0.0;
    // The slack is read before the new column joins the constraint, and only when the start has no
    // index array, since ind_slack_at is handed the values alone. In the other cases the column
    // starts at 0.
    if (start != nullptr && start->values != nullptr && start->index == nullptr)
        r = ind_slack_at(env, lp, ind, start->values);
    const std::int32_t j = lp_num_cols(env, lp);
    if (int rc = lp_new_cols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr); rc != 0) return rc;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const double coef = direction == 1 ? 1.0 : -1.0;
    if (int rc = ind_append_terms(env, lp, ind, 1, &j, &coef); rc != 0) return rc;
    if (int rc = feasopt_map_col(map, j, relax_kind(group, direction == 1 ? 'L' : 'R'), relax_origin(group, ind));
        rc != 0)
        return rc;
    feasopt_start_put(start, j, direction == 1 ? std::max(0.0, r) : std::max(0.0, -r));
    *out = j;
    return 0;
}

// Ties the consecutive columns a to b into one column s through a + ... + b - s = 0, so that a
// group is priced by its sum. The members must be contiguous and a must not exceed b. A single
// member is returned as it is, without a new row.
int feasopt_group_column(zlmenv* env, zlmlp* lp, std::int32_t a, std::int32_t b, std::int32_t* out, feasopt_map* map,
                         std::int32_t group, feasopt_start* start) {
    *out = a;
    if (a == b) return 0;
    *out = -1;
    const std::int32_t s = lp_num_cols(env, lp), row = lp_num_rows(env, lp);
    // The members plus s: for a = 10 and b = 12 the length is 4, three entries of 1 followed by -1
    // for s.
    const std::int32_t len = b - a + 2;
    env_array<std::int32_t> ind(env, len);
    env_array<double> val(env, len);
    if (ind.p == nullptr || val.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k + 1 < len; ++k) {
        ind[k] = a + k;
        val[k] = 1.0;
    }
    ind[len - 1] = s;
    val[len - 1] = -1.0;
    const std::int64_t beg = 0;
    const double zero = 0.0;
    const char eq = 'E';
    if (int rc = lp_add_rows(env, lp, 1, 1, len, &zero, &eq, &beg, ind.p, val.p, nullptr, nullptr); rc != 0) return rc;
    if (int rc = feasopt_map_col(map, s, 'G', group); rc != 0) return rc;
    if (int rc = feasopt_map_row(map, row, 'G', group); rc != 0) return rc;
    feasopt_start_put(start, s, 0.0);
    *out = s;
    return 0;
}

// Puts a binary over each amount column and overwrites cols[k] with that binary's index, so the
// caller afterwards holds the binaries. The change to a mixed integer type happens first, even
// when the count is 0.
int feasopt_count_binaries(zlmenv* env, zlmlp* lp, feasopt_map* map, feasopt_start* start, std::int32_t* cols,
                           std::int32_t count) {
    const int t = lp->probtype;
    if (feasopt_is_fixed_type(t)) return ZLMERR_BAD_PROB_TYPE;
    int target = t == kProbLp ? kProbMilp : t == kProbQp ? kProbMiqp : t == kProbQcp ? kProbMiqcp : t;
    if (target != t)
        if (int rc = mip_chg_prob_type(env, lp, target, nullptr); rc != 0) return rc;
    if (count <= 0) return 0;
    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    double big = 0.0;
    if (start != nullptr && start->values != nullptr) {
        for (std::int32_t k = 0; k < count; ++k) big = std::max(big, std::fabs(feasopt_start_value(start, cols[k])));
        clk_charge_env(env, static_cast<std::uint64_t>(count));
    }
    const std::int32_t first = lp_num_cols(env, lp);
    {
        env_array<double> ub(env, count);
        env_array<char> ctype(env, count);
        if (ub.p == nullptr || ctype.p == nullptr) return ZLMERR_NO_MEMORY;
        std::fill(ub.p, ub.p + count, 1.0);
        std::memset(ctype.p, 'B', static_cast<std::size_t>(count));
        if (int rc = lp_new_cols(env, lp, count, nullptr, nullptr, ub.p, ctype.p, nullptr); rc != 0) return rc;
        if (int rc = chg_flush(env, lp); rc != 0) return rc;
    }
    const double one = 1.0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t c = cols[k], b = first + k;
        // The complement flag 1 makes the constraint hold at b = 0: the amount must then be at
        // most 0, and being nonnegative it vanishes. A positive amount therefore needs b = 1.
        if (int rc = ind_add(env, lp, b, 1, 1, 0.0, 'L', &c, &one, ZLM_INDICATOR_IF, nullptr); rc != 0) return rc;
        // The origin of an 'i' column is the amount column, not the row or bound behind it; the
        // objective follows that extra step to find the preference.
        if (int rc = feasopt_map_col(map, b, 'i', c); rc != 0) return rc;
        if (start != nullptr && start->values != nullptr) {
            const double v = feasopt_start_value(start, c);
            // Start values that are mere noise leave the binary at 0. With a tolerance of 1e-6 and
            // a largest value of 1e6 the limits are 1e-5 and 1e-4, so 5e-5 counts as zero, though
            // it would switch the binary on if the largest value were 1.
            feasopt_start_put(start, b, v > 10.0 * eprhs && v > 1e-10 * big ? 1.0 : 0.0);
        }
        cols[k] = b;
    }
    return 0;
}

namespace {

// The preference of one relaxation column of the plain form.
double plain_pref(const feasopt_map* m, char kind, std::int32_t o) {
    auto at = [o](const double* p) { return p != nullptr ? p[o] : 0.0; };
    switch (kind) {
        case 'L': case 'R': return at(m->rhs_pref);
        case 'r': return at(m->range_pref);
        case 'l': return at(m->lb_pref);
        case 'u': return at(m->ub_pref);
        case 'Q': return at(m->qc_pref);
        default: return 0.0;
    }
}

// A higher preference makes a relaxation cheaper: 4 gives weight 0.25. Zero or negative
// preferences give weight 0.
double weight_of(double p) { return p > 0 ? 1.0 / p : 0.0; }

}  // namespace

// Replaces the whole objective by the measure, minimised and without offset. Both work arrays need
// room for every column of the extended problem. Every column is written, so the caller's own
// costs go to 0 along with the rest.
int feasopt_set_objective(zlmenv* env, zlmlp* lp, const feasopt_map* map, int mode, std::int32_t* work_ind,
                          double* work_val) {
    // The column count below is read straight from the problem data, which has the added columns
    // only after the flush.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const std::int32_t n = lp->data->ncols;
    // Weight of every column: the plain form through its kind and origin,
    // the group form on the group's entry (the binary in the count modes).
    for (std::int32_t j = 0; j < n; ++j) {
        work_ind[j] = j;
        work_val[j] = 0.0;
    }
    if (map->group_count > 0) {
        for (std::int32_t g = 0; g < map->group_count; ++g) {
            const std::int32_t c = map->group_col[g];
            if (c >= 0 && c < n && map->group_pref[g] > 0) work_val[c] = weight_of(map->group_pref[g]);
        }
    } else {
        for (std::int32_t j = 0; j < n; ++j) {
            const char k = map->col_kind[j];
            if (k == 'i') {
                const std::int32_t c = map->col_origin[j];
                // Two steps through the map: from the binary to its amount column, then from that
                // column's kind and origin to the preference.
                work_val[j] = weight_of(plain_pref(map, map->col_kind[c], map->col_origin[c]));
            } else if (k != 'O' && !feasopt_count_mode(mode)) {
                work_val[j] = weight_of(plain_pref(map, k, map->col_origin[j]));
            }
        }
    }
    clk_charge_env(env, static_cast<std::uint64_t>(n + map->group_count));
    const int t = lp->probtype;
    if (feasopt_quad_mode(mode)) {
        if (feasopt_is_fixed_type(t)) return ZLMERR_BAD_PROB_TYPE;
        // Diagonal 2w under the objective's 1/2 x'Qx: the measure is the
        // weighted sum of squared amounts itself.
        env_array<double> diag(env, n);
        if (diag.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < n; ++j) {
            // Preference 4 gives weight 0.25 and diagonal 0.5, so an amount of 2 costs 0.5 * 0.5 *
            // 4 = 1. The linear coefficient is cleared so that the amount is not priced a second
            // time.
            diag[j] = 2.0 * work_val[j];
            work_val[j] = 0.0;
        }
        int rc = lp_chg_obj(env, lp, n, work_ind, work_val);
        if (rc == 0) rc = lp_chg_objsen(env, lp, 1);
        if (rc == 0) rc = lp_chg_objoffset(env, lp, 0.0);
        // A linear type has to become its quadratic counterpart before the diagonal is copied in.
        if (rc == 0 && t == kProbLp) rc = mip_chg_prob_type(env, lp, kProbQp, nullptr);
        if (rc == 0 && t == kProbMilp) rc = mip_chg_prob_type(env, lp, kProbMiqp, nullptr);
        if (rc == 0) rc = qp_copy_qpsep(env, lp, diag.p);
        return rc;
    }
    int rc = lp_chg_obj(env, lp, n, work_ind, work_val);
    if (rc == 0) rc = lp_chg_objsen(env, lp, 1);
    if (rc == 0) rc = lp_chg_objoffset(env, lp, 0.0);
    if (rc != 0) return rc;
    if (t == kProbQp) return mip_chg_prob_type(env, lp, kProbLp, nullptr);
    if (t == kProbMiqp) return mip_chg_prob_type(env, lp, kProbMilp, nullptr);
    int qst = 0;
    // Types with quadratic constraints must keep their type, so a leftover quadratic objective is
    // emptied instead, by copying a matrix in which every column has 0 entries.
    if ((t == kProbQcp || t == kProbMiqcp) && qp_get_num_qpnz(env, lp, &qst) > 0) {
        env_array<std::int64_t> beg(env, n);
        env_array<int> cnt(env, n);
        if (beg.p == nullptr || cnt.p == nullptr) return ZLMERR_NO_MEMORY;
        std::fill(beg.p, beg.p + n, 0);
        std::fill(cnt.p, cnt.p + n, 0);
        return qp_copy_quad(env, lp, beg.p, cnt.p, nullptr, nullptr);
    }
    return qst;
}

}  // namespace zelmo

// Deviation problems from extreme data: a problem holding the lowest (or
// highest) value of every datum becomes, in place, that problem minus the
// nominal one, once the two are shown to describe the same model.
#include <cstring>

#include "analysis/robust/robust.hpp"
#include "env/env.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Same shape, objective name, row and column names and senses.
int same_model(const lp_data* a, const lp_data* b, zlmlp* na, zlmlp* nb) {
    const std::int32_t n = a->ncols, m = a->nrows;
    if (b->ncols != n || b->nrows != m) return kErrRobustMismatch;
    if (robust_name_cmp(a->objname, b->objname) != 0) return kErrRobustMismatch;
    // A problem counts as named only when both its rows and its columns have names. If neither
    // problem passes that test, names are not compared and the match rests on shape, objective
    // name and senses.
    const bool a_names = lp_has_row_names(na) && lp_has_col_names(na);
    const bool b_names = lp_has_row_names(nb) && lp_has_col_names(nb);
    if (a_names != b_names) return kErrRobustMismatch;
    if (a_names) {
        for (std::int32_t i = 0; i < m; ++i)
            if (robust_name_cmp(a->rowname[i], b->rowname[i]) != 0) return kErrRobustMismatch;
        for (std::int32_t j = 0; j < n; ++j)
            if (robust_name_cmp(a->colname[j], b->colname[j]) != 0) return kErrRobustMismatch;
    }
    for (std::int32_t i = 0; i < m; ++i)
        if (a->sense[i] != b->sense[i]) return kErrRobustMismatch;
    return 0;
}

void subtract(double* into, const double* nominal, std::int32_t count) {
    for (std::int32_t k = 0; k < count; ++k) into[k] -= nominal[k];
}

}  // namespace

// The result is an error code, not an ordering, so it cannot serve as a sort comparator. Two null
// names match, but null against an empty string does not.
int robust_name_cmp(const char* a, const char* b) {
    if (a == nullptr && b == nullptr) return 0;
    if (a == nullptr || b == nullptr) return kErrRobustMismatch;
    return std::strcmp(a, b) == 0 ? 0 : kErrRobustMismatch;
}

// The result, converted minus nominal, overwrites converted, so a second call would subtract the
// nominal data twice. Signs are not checked here: robust_optimize later exchanges misplaced ones
// between the two deviation problems through robust_split_signs.
int robust_subtract_problem(zlmenv* env, zlmlp* nominal, zlmlp* converted) {
    int rc = chg_flush(env, nominal);
    if (rc == 0) rc = chg_flush(env, converted);
    if (rc != 0) return rc;
    // With one problem passed twice, the subtraction would cancel the nominal data against itself.
    if (nominal == converted) return kErrRobustMismatch;
    rc = same_model(nominal->data, converted->data, nominal, converted);
    clk_charge_env(env, static_cast<std::uint64_t>(nominal->data->nrows + nominal->data->ncols));
    if (rc != 0) return rc;
    // Differences only make sense in the original units, since each problem may carry its own
    // scale factors.
    lp_unscale(env, nominal);
    lp_unscale(env, converted);
    // The arrays of converted are written directly below, so whatever was derived from its old
    // data is dropped here.
    for (std::int32_t code : {3, 4, 7, 8}) chg_notify(env, converted, code);
    const lp_data* a = nominal->data;
    lp_data* b = converted->data;
    const std::int32_t n = a->ncols, m = a->nrows;
    // The nominal column is sorted in a scratch copy: its own storage order
    // may be what other records of the nominal problem refer to.
    std::int32_t widest = 0;
    for (std::int32_t j = 0; j < n; ++j) widest = a->matcnt[j] > widest ? a->matcnt[j] : widest;
    env_array<std::int32_t> rows(env, widest);
    env_array<double> vals(env, widest);
    // Nothing has been subtracted yet, so running out of memory here leaves no half-converted
    // values.
    if (rows.p == nullptr || vals.p == nullptr) return ZLMERR_NO_MEMORY;
    subtract(b->obj, a->obj, n);
    subtract(b->lb, a->lb, n);
    subtract(b->ub, a->ub, n);
    subtract(b->rhs, a->rhs, m);
    if (a->rngval != nullptr && b->rngval != nullptr) subtract(b->rngval, a->rngval, m);
    detclock* counter = clk_current(env);
    std::uint64_t work = static_cast<std::uint64_t>(3 * n + 2 * m);
    coef_list missing{};
    for (std::int32_t j = 0; j < n && rc == 0; ++j) {
        const std::int32_t na = a->matcnt[j];
        std::memcpy(rows.p, a->matind + a->matbeg[j], sizeof(std::int32_t) * static_cast<std::size_t>(na));
        std::memcpy(vals.p, a->matval + a->matbeg[j], sizeof(double) * static_cast<std::size_t>(na));
        // The merge below walks both columns by ascending row index and would mispair entries if
        // either were unsorted.
        sort_keys<false>(na, counter, rows.p, vals.p);
        const std::int64_t bb = b->matbeg[j], be = bb + b->matcnt[j];
        sort_keys<false>(be - bb, counter, b->matind + bb, b->matval + bb);
        // Each write at w uses up an entry at q, so w never passes q and the column can be
        // rewritten in place.
        std::int64_t w = bb, q = bb;
        std::int32_t p = 0;
        while (rc == 0 && (p < na || q < be)) {
            // An entry only the nominal column holds becomes 0 minus its value. It is queued
            // because the converted column may have no room for it. For nominal {1: 5, 3: 2} and
            // converted {3: 2, 4: 7}, row 1 is queued as -5, row 3 cancels and row 4 keeps 7.
            if (q >= be || (p < na && rows[p] < b->matind[q])) {
                rc = coef_list_append(env, &missing, j, rows[p], -vals[p]);
                ++p;
            } else if (p >= na || b->matind[q] < rows[p]) {
                b->matind[w] = b->matind[q];
                b->matval[w++] = b->matval[q++];
            } else {
                const double v = b->matval[q] - vals[p];
                // Only exact zeros are dropped; a NaN fails the comparison and stays in the
                // column.
                if (!(v == 0.0)) {
                    b->matind[w] = b->matind[q];
                    b->matval[w++] = v;
                }
                ++p;
                ++q;
            }
        }
        // A failed append leaves the column whole: what was not merged yet
        // is kept as it is.
        while (q < be) {
            b->matind[w] = b->matind[q];
            b->matval[w++] = b->matval[q++];
        }
        work += static_cast<std::uint64_t>(na + (be - bb));
        b->matcnt[j] = static_cast<std::int32_t>(w - bb);
        if (b->colend != nullptr) b->colend[j] = w;
    }
    clk_charge_env(env, work);
    // Queued entries go in after the last column is merged, as adding them earlier could move the
    // arrays the loop is walking.
    if (rc == 0 && missing.count > 0)
        rc = lp_chg_coeflist(env, converted, missing.count, missing.rows, missing.cols, missing.vals);
    coef_list_free(env, &missing);
    // An error from the merge or the insertion is not rolled back: converted then holds partly
    // subtracted data and is no longer the extreme problem it was.
    return rc;
}

int robust_make_deviations_run(zlmenv* env, zlmlp* nominal, zlmlp* lower, zlmlp* upper) {
    // Either problem may be null and is then skipped. A failure on lower returns before upper is
    // touched, while a failure on upper leaves lower already converted.
    if (lower != nullptr)
        if (int rc = robust_subtract_problem(env, nominal, lower); rc != 0) return rc;
    if (upper != nullptr) return robust_subtract_problem(env, nominal, upper);
    return 0;
}

}  // namespace zelmo

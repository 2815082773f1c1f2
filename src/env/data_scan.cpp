// The scan every optimizer makes of the data it is about to solve, whatever
// the data-check setting. Without the checks of the modification functions
// a NaN or an infinite coefficient reaches the optimizers unseen, and there
// it makes comparisons false that the loops count on to advance or stop and
// objectives that are no number at all: one read of each value rules that
// out for the price of a copy. Bounds may be infinite (a bound of 1e20 or
// more is none), every other value must be finite.
#include <cmath>

#include "env/data_scan.hpp"
#include "env/argcheck.hpp"
#include "env/errors.hpp"
#include "problem/change_cache.hpp"
#include "network/network.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr double kDblMax = 1.7976931348623157e308;

// Bounds: NaN only.
int scan_bounds(zlmenv* env, std::int64_t n, const double* lb, const double* ub) {
    if (int rc = api_check_nan(env, n, lb); rc != 0) return rc;
    return api_check_nan(env, n, ub);
}

// The matrix column by column: a column's entries end at colend (or after
// matcnt entries), and what lies between its end and the next begin is
// spare room that holds no coefficient. Positions count over the stored
// coefficients.
int scan_matrix(zlmenv* env, const lp_data* d) {
    std::int64_t seen = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const std::int64_t begin = d->matbeg[j];
        const std::int64_t end = d->colend != nullptr ? d->colend[j] : begin + d->matcnt[j];
        for (std::int64_t k = begin; k < end; ++k) {
            if (std::isfinite(d->matval[k])) continue;
            const long long at = static_cast<long long>(seen + (k - begin));
            return std::isnan(d->matval[k]) ? err_print(env, ZLMERR_NAN, at)
                                            : err_print(env, ZLMERR_DBL_MAX, at, kDblMax);
        }
        seen += end - begin;
    }
    return 0;
}

// What the additions left pending until the next flush.
int scan_pending(zlmenv* env, const chg_cache* c) {
    if (c == nullptr || c->empty) return 0;
    if (int rc = api_check_finite(env, c->col_count, c->col_obj); rc != 0) return rc;
    if (int rc = scan_bounds(env, c->col_count, c->col_lb, c->col_ub); rc != 0) return rc;
    if (int rc = api_check_finite(env, c->row_count, c->row_rhs); rc != 0) return rc;
    if (int rc = api_check_finite(env, c->row_count, c->row_rngval); rc != 0) return rc;
    return api_check_finite(env, c->nz_count, c->nz_val);
}

}  // namespace

int api_scan_lp_data(zlmenv* env, const zlmlp* lp) {
    if (!lp_is_valid(lp)) return 0;
    const lp_data* d = lp->data;
    if (int rc = api_check_finite(env, d->ncols, d->obj); rc != 0) return rc;
    if (int rc = api_check_finite(env, 1, &d->objoffset); rc != 0) return rc;
    if (int rc = scan_bounds(env, d->ncols, d->lb, d->ub); rc != 0) return rc;
    if (int rc = api_check_finite(env, d->nrows, d->rhs); rc != 0) return rc;
    if (int rc = api_check_finite(env, d->nrows, d->rngval); rc != 0) return rc;
    if (d->ncols > 0 && d->matbeg != nullptr && d->matval != nullptr)
        if (int rc = scan_matrix(env, d); rc != 0) return rc;
    return scan_pending(env, d->cache);
}

// Arcs first (cost, then bounds), then the node supplies; positions are
// the arc's or the node's index.
int api_scan_net_data(zlmenv* env, const zlmnet* net) {
    if (net == nullptr) return 0;
    for (std::int32_t a = 0; a < net->narcs; ++a) {
        const net_arc& arc = net->arcs[a];
        if (std::isnan(arc.cost) || std::isnan(arc.lb) || std::isnan(arc.ub))
            return err_print(env, ZLMERR_NAN, static_cast<long long>(a));
        if (!std::isfinite(arc.cost)) return err_print(env, ZLMERR_DBL_MAX, static_cast<long long>(a), kDblMax);
    }
    for (std::int32_t i = 0; i < net->nnodes; ++i) {
        const double s = net->nodes[i].supply;
        if (std::isnan(s)) return err_print(env, ZLMERR_NAN, static_cast<long long>(i));
        if (!std::isfinite(s)) return err_print(env, ZLMERR_DBL_MAX, static_cast<long long>(i), kDblMax);
    }
    return 0;
}

}  // namespace zelmo

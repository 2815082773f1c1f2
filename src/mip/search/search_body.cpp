// The optimizer body: what the search refuses of the problem it is given
// (quadratic constraints that are not second-order cones in canonical form,
// integer columns beyond the integer range), before the passes of root
// processing and tree search.
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/search/search_body.hpp"
#include "problem/problem.hpp"
#include "qp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/text.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr double kIntegerLimit = 2.1e9;
constexpr int kIntegerLimitShown = 2100000000;

// x1^2 + ... - t^2 <= 0: no linear terms, sense 'L', right-hand side 0 and
// only diagonal terms of +1 and exactly one -1.
bool canonical_cone(const qconstr* q, std::uint64_t* work) {
    *work += 1 + 3 * static_cast<std::uint64_t>(q->quad_count + q->lin_count);
    if (q->lin_count != 0 || q->sense != 'L' || q->rhs != 0) return false;
    int negative = 0;
    for (std::int64_t k = 0; k < q->quad_count; ++k) {
        if (q->quad_row[k] != q->quad_col[k]) return false;
        if (q->quad_val[k] == -1) ++negative;
        else if (q->quad_val[k] != 1) return false;
    }
    return negative == 1;
}

int check_cones(zlmenv* env, const zlmlp* lp) {
    if (!lp_has_qconstr_type(lp) || lp->qconstrs == nullptr) return 0;
    std::uint64_t work = 0;
    bool ok = true;
    for (std::int32_t i = 0; i < lp->qconstrs->count && ok; ++i) ok = canonical_cone(lp->qconstrs->items[i], &work);
    clk_charge_env(env, work);
    if (ok) return 0;
    chan_print(env, env->channel[kChanResults], "MIQCP constraint not in canonical form.\n");
    return ZLMERR_NOT_FOR_QCP;
}

int check_integer_magnitude(zlmenv* env, const zlmlp* lp) {
    const lp_data* d = lp->data;
    if (d->ctype == nullptr) return 0;
    const bool scaled = d->colscale != nullptr && lp_is_scaled(lp);
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (d->ctype[j] != 'I') continue;
        const double s = scaled ? d->colscale[j] : 1.0;
        const double lb = d->lb[j] / s, ub = d->ub[j] / s;
        if (lb <= kIntegerLimit && ub >= -kIntegerLimit) continue;
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(j + 1));
        char buf[kNameScratchSize];
        return err_print(env, ZLMERR_INT_TOO_BIG, str_col_name(d->colname, d->ncols, j, buf),
                         lb > kIntegerLimit ? lb : ub, kIntegerLimitShown);
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->ncols));
    return 0;
}

}  // namespace

int bc_mip_optimize(zlmenv* env, zlmlp* lp) {
    if (int rc = check_cones(env, lp); rc != 0) return rc;
    if (int rc = check_integer_magnitude(env, lp); rc != 0) return rc;
    // Root processing and the tree search are not part of this library yet.
    return ZLMERR_UNSUPPORTED_OPERATION;
}

}  // namespace zelmo

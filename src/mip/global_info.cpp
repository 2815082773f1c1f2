// The global bound improvements of a search, handed to a coordinator over
// the columns of the problem it holds. A presolved problem's bounds live on
// the presolved columns: each goes back through the form 1.x'_j, which is
// a.x_k + offset for one column k when it maps to one, so the bound becomes
// (value - offset) / a on x_k, a lower bound turning into an upper one when
// a < 0. A column that maps to a form of several columns, or to a constant
// alone, gives no bound.
#include <cstdint>

#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "presolve/post_forms.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Stores one bound while there is room; counts it in any case.
struct bound_out {
    int* ind;
    double* val;
    char* letter;
    std::int64_t space;
    std::int64_t count = 0;
    void put(int j, char lu, double v) {
        if (count < space) {
            ind[count] = j;
            val[count] = v;
            letter[count] = lu;
        }
        ++count;
    }
};

}  // namespace

int mip_grab_global_info(zlmenv* env, zlmlp* lp, std::int64_t* bcnt, int* bind, double* bd, char* lu,
                         std::int64_t bspace, std::int64_t* bsurplus, std::int64_t* rcnt, std::int64_t rspace,
                         std::int64_t* rsurplus, std::int64_t* nzcnt, std::int64_t nzspace,
                         std::int64_t* nzsurplus) {
    for (std::int64_t* p : {bcnt, bsurplus, rcnt, rsurplus, nzcnt, nzsurplus})
        if (p != nullptr) *p = 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    zlmlp* searched = lp;
    if (lp->presolve != nullptr && lp->presolve->reduced_lp != nullptr) searched = lp->presolve->reduced_lp;
    const mip_solve_state* ss = lp_is_valid(searched) && searched->mip != nullptr ? searched->mip->solve_state
                                                                                    : nullptr;
    if (ss == nullptr) return 0;
    const bool map_back = searched != lp;
    bound_out out{bind, bd, lu, bspace > 0 ? bspace : 0};
    int status = 0;
    if (ss->global_lb != nullptr && ss->global_ub != nullptr) {
        const lp_data* d = searched->data;
        // One presolved column maps to at most every column of the problem.
        env_array<int> map_ind(env, map_back ? lp->data->ncols : 0);
        env_array<double> map_val(env, map_back ? lp->data->ncols : 0);
        if (map_ind.p == nullptr || map_val.p == nullptr) return ZLMERR_NO_MEMORY;
        std::uint64_t work = static_cast<std::uint64_t>(d->ncols);
        for (std::int32_t j = 0; j < d->ncols && status == 0; ++j) {
            const bool lower = ss->global_lb[j] > d->lb[j], upper = ss->global_ub[j] < d->ub[j];
            if (!lower && !upper) continue;
            if (!map_back) {
                if (lower) out.put(j, 'L', ss->global_lb[j]);
                if (upper) out.put(j, 'U', ss->global_ub[j]);
                continue;
            }
            const int one_ind[1] = {j};
            const double one_val[1] = {1.0};
            int n = 0;
            double offset = 0.0;
            status = post_uncrush_form(env, lp, 1, one_ind, one_val, &n, &offset, map_ind.p, map_val.p);
            work += static_cast<std::uint64_t>(n) + 1;
            if (status != 0 || n != 1 || map_val.p[0] == 0.0) continue;
            const double a = map_val.p[0];
            const int k = map_ind.p[0];
            // x'_j = a x_k + offset: dividing by a negative a turns the side.
            if (lower) out.put(k, a > 0 ? 'L' : 'U', (ss->global_lb[j] - offset) / a);
            if (upper) out.put(k, a > 0 ? 'U' : 'L', (ss->global_ub[j] - offset) / a);
        }
        clk_charge_env(env, work);
    }
    if (status != 0) return status;
    if (bcnt != nullptr) *bcnt = out.count < out.space ? out.count : out.space;
    if (bsurplus != nullptr) *bsurplus = bspace - out.count;
    // The global information carries no rows.
    if (rcnt != nullptr) *rcnt = rspace < 0 ? rspace : 0;
    if (rsurplus != nullptr) *rsurplus = rspace;
    if (nzcnt != nullptr) *nzcnt = nzspace < 0 ? nzspace : 0;
    if (nzsurplus != nullptr) *nzsurplus = nzspace;
    return bspace < out.count || rspace < 0 || nzspace < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

}  // namespace zelmo

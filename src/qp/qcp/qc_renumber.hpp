// The one renumbering of quadratic-constraint terms that both column
// deletions share: the marked form passes an old-to-new map, the range form
// a shift; a term on a deleted column (new index -1) is dropped.
#pragma once

#include <cstdint>

#include "env/env.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

template <class NewIndex>
int qcp_renumber_terms(zlmenv* env, qconstr_set* set, NewIndex to) {
    std::uint64_t work = 0;
    for (std::int32_t i = 0; i < set->count; ++i) {
        qconstr* q = set->items[i];
        // Factors and both-triangle copies name the old columns.
        qcp_drop_derived(env, q);
        std::int32_t kl = 0;
        for (std::int32_t k = 0; k < q->lin_count; ++k) {
            const std::int32_t j = to(q->lin_ind[k]);
            if (j < 0) continue;
            q->lin_ind[kl] = j;
            q->lin_val[kl++] = q->lin_val[k];
        }
        std::int64_t kq = 0;
        for (std::int64_t k = 0; k < q->quad_count; ++k) {
            const std::int32_t r = to(q->quad_row[k]), c = to(q->quad_col[k]);
            if (r < 0 || c < 0) continue;
            // Kept columns keep their order, so the normal form holds.
            q->quad_row[kq] = r;
            q->quad_col[kq] = c;
            q->quad_val[kq++] = q->quad_val[k];
        }
        work += static_cast<std::uint64_t>(q->lin_count) + static_cast<std::uint64_t>(q->quad_count) + 1;
        q->lin_count = kl;
        q->quad_count = kq;
    }
    clk_charge_env(env, work);
    return 0;
}

}  // namespace zelmo

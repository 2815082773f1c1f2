// The adjacency of the matrices the LDL' factor works on, shared by the
// ordering and the symbolic pass so that both see the same graph.
#pragma once

#include <cstdint>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo {

struct ldl_graph_view {
    int kind = kLdlKindAugmented;
    std::int32_t ncols = 0;   // columns of the augmented system
    std::int32_t nrows = 0;
    std::int32_t order = 0;   // N
    const lp_data* data = nullptr;
    const q_matrix* q = nullptr;  // general Q whose adjacency counts, or the Q of kind 113
    const qpbar_newton* newton = nullptr;

    // Calls f(u) for every neighbour u != v of index v, each once.
    template <class F>
    std::uint64_t neighbours(std::int32_t v, F&& f) const {
        std::uint64_t seen = 0;
        if (kind == kLdlKindQ) {
            const std::int32_t c = q->col_list[v];
            const std::int64_t end = q->beg[c] + q->cnt[c];
            for (std::int64_t k = q->beg[c]; k < end; ++k) {
                const std::int32_t r = q->ind[k];
                if (r == c || q->val[k] == 0.0) continue;
                const std::int32_t u = q->col_pos[r];
                if (u >= 0) f(u);
            }
            return static_cast<std::uint64_t>(q->cnt[c]);
        }
        if (v < ncols) {
            if (q != nullptr && v < q->ncols) {
                const std::int64_t end = q->beg[v] + q->cnt[v];
                for (std::int64_t k = q->beg[v]; k < end; ++k) {
                    const std::int32_t r = q->ind[k];
                    if (r != v && r < ncols && q->val[k] != 0.0) f(r);
                }
                seen += static_cast<std::uint64_t>(q->cnt[v]);
            }
            const std::int64_t end = data->matbeg[v] + data->matcnt[v];
            for (std::int64_t k = data->matbeg[v]; k < end; ++k) f(ncols + data->matind[k]);
            return seen + static_cast<std::uint64_t>(data->matcnt[v]);
        }
        const std::int32_t i = v - ncols;
        const std::int64_t end = newton->arow_beg[i + 1];
        for (std::int64_t k = newton->arow_beg[i]; k < end; ++k) f(newton->arow_col[k]);
        return static_cast<std::uint64_t>(end - newton->arow_beg[i]);
    }
};

// The view of the augmented system of lp (Q's adjacency only for a general
// Q with include_q) or of the Q of rec.
ldl_graph_view ldl_view_augmented(const zlmlp* lp, const qpbar_newton* newton, int include_q);
ldl_graph_view ldl_view_q(const q_objective* rec);

}  // namespace zelmo

// The stop rules strong branching's LP and QP trial cores share, after a
// candidate's second side: the lookahead counts candidates since the best
// product score (a side at the cutoff resets it), and a candidate with both
// sides at the cutoff ends the trials. The cores differ in what they solve
// on, not in these fields: z, sense, cutoff, look_pos, look_best, stop.
#pragma once

#include <cstdint>

#include "mip/branch/branch.hpp"
#include "mip/branch/strong_branch.hpp"

namespace zelmo {

template <class Core>
void sb_evaluate_stop(Core& c, std::int64_t pos, double down, double up) {
    const sb_request* q = c.req;
    auto at_cutoff = [&c](double v) { return v * c.sense >= c.cutoff * c.sense; };
    const bool d_cut = at_cutoff(down), u_cut = at_cutoff(up);
    if (q->lookahead < static_cast<std::int64_t>(q->ncols) + q->nsets) {
        if (d_cut || u_cut) {
            c.look_pos = pos;
        } else {
            const double score = branch_product_score((down - c.z) * c.sense, (up - c.z) * c.sense);
            if (score > c.look_best + 1e-10) {
                c.look_best = score;
                c.look_pos = pos;
            }
        }
        if (c.look_pos + q->lookahead <= pos) c.stop = true;
    }
    if (d_cut && u_cut) c.stop = true;
}

}  // namespace zelmo

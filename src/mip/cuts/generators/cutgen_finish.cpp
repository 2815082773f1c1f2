// Pieces the rounding generators share: slot building with variable upper
// bounds, and the common clean-up and acceptance test of a finished cut.
#include <cmath>

#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"

namespace zelmo {

void cutgen_slot_add(std::int32_t* map, std::int32_t* slot_col, double* slot_coef, std::int32_t* slot_flag,
                     std::int32_t* count, std::int32_t column, double coef, std::int32_t flag) {
    if (map != nullptr && map[column] < -1) {
        slot_coef[-map[column] - 2] += coef;
        return;
    }
    const std::int32_t s = (*count)++;
    slot_col[s] = column;
    slot_coef[s] = coef;
    slot_flag[s] = flag;
    // A column with a partner of its own is not recorded, so it may own
    // several slots.
    if (map != nullptr && map[column] == -1) map[column] = -s - 2;
}

int cutgen_partner_open(const double* lb, std::int32_t partner, double tolerance) {
    return partner >= 0 && lb[partner] < tolerance ? 1 : 0;
}

void cutgen_finish_cut(const cutgen_workspace* ws, cutgen_row* out, const double* x, double v, double limit,
                       bool rescale, double* score, detclock* ticks) {
    if (score != nullptr) *score = 0.0;
    cutgen_row_substitute_slacks(out, ws, ticks);
    if (out->nnz == 0) {
        if (out->rhs < -1e-6) {
            // 0 <= rhs < 0: the node is infeasible; carry the proof in a
            // benign single-column row.
            const int status = out->status;
            cutgen_row_make_infeasible(out, ws, ticks);
            out->status = status;
        } else {
            cutgen_row_clear(out, ticks);
            return;
        }
    }
    double lo = 0.0, hi = 0.0;
    cutgen_row_abs_range(out, &lo, &hi, ticks);
    if (hi > limit * lo) {
        int all = 0;
        if (!rescale) cutgen_row_drop_small(out, ws, &all, ticks, hi / limit);
        if (!all) {
            cutgen_row_clear(out, ticks);
            return;
        }
    }
    cutgen_row_drop_small_range(out, ws, nullptr, ticks, 1e-6);
    if (out->nnz == 0) {
        cutgen_row_clear(out, ticks);
        return;
    }
    const double viol = cutgen_row_violation(out, x, ticks);
    const double w = viol / hi;
    if (v > w || -v * out->nnz > w || !(viol > 0.0)) {
        cutgen_row_clear(out, ticks);
        return;
    }
    if (rescale) {
        const int origin = out->origin;
        cutgen_row_scale(out, ticks, 1.0 / hi);
        out->origin = origin;
        if (score != nullptr) *score = w;
    } else if (score != nullptr) {
        *score = viol;
    }
}

}  // namespace zelmo

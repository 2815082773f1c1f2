// One entry of the products with [A S] as a gather: a row of [A S] v from
// the row copy, a column of A' y, a slack entry of [A S]' y. The products
// of mat_products.cpp are loops of these, and the kernels that consume a
// product entry by entry (the residuals, the primal direction) call them
// in their own loops, so that the entry is used where it is formed and
// not written out and read back in a second pass. Either way the entry
// has the same bits.
#pragma once

#include <cstdint>

#include "barrier/barrier_records.hpp"

namespace zelmo {

// Entry i of [A S] v: the row's terms in row-copy order, then its slack.
inline double bar_row_entry(const barrier_state* st, std::int64_t i, const double* v) {
    const bar_row_copy* rc = st->rowcopy;
    const std::int64_t b = rc->rowbeg[i], e = rc->rowbeg[i + 1];
    double s = 0.0;
    if (rc->allones[i] != 0) {
        for (std::int64_t k = b; k < e; ++k) s += v[rc->colind[k]];
    } else {
        for (std::int64_t k = b; k < e; ++k) s += rc->val[k] * v[rc->colind[k]];
    }
    const char c = st->sense[i];
    if (c == 'L') {
        s += v[st->cols + i];
    } else if (c == 'G') {
        s -= v[st->cols + i];
    }
    return s;
}

// Entry j of A' y: column j's terms in stored order.
inline double bar_column_entry(const barrier_state* st, std::int64_t j, const double* y) {
    const std::int64_t b = st->matbeg[j], e = st->matend[j];
    double t = 0.0;
    if (st->allones[j] != 0) {
        for (std::int64_t k = b; k < e; ++k) t += y[st->matind[k]];
    } else {
        for (std::int64_t k = b; k < e; ++k) t += st->matval[k] * y[st->matind[k]];
    }
    return t;
}

// Entry n + i of [A S]' y: the slack column of row i times y_i.
inline double bar_slack_entry(char sense, double y) { return sense == 'L' ? y : sense == 'G' ? -y : 0.0; }

}  // namespace zelmo

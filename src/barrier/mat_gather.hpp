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

// ---------------------------------------------------------------- prefetch
//
// In parts, a gather reads entries another thread has just written: each
// such line is fetched from that thread's core, and the loop's own loads
// keep too few of those fetches in flight (at eight threads a part took
// five to seven times its share of the serial time). The parts therefore
// ask for the entries a row or column some way ahead will gather. A
// prefetch reads nothing, so every sum keeps its bits; the serial loops,
// whose vectors are in the one core's cache already, do without.

// Rows (columns) ahead for a range of `count` of them with `terms` terms:
// about 64 terms ahead, from 1 to 64 of them.
inline std::int64_t bar_prefetch_ahead(std::int64_t terms, std::int64_t count) {
    if (count <= 0) return 1;
    const std::int64_t per = terms / count > 0 ? terms / count : 1;
    const std::int64_t a = 64 / per;
    return a < 1 ? 1 : a > 64 ? 64 : a;
}

// Asks for the entries of v that row i's terms gather.
inline void bar_row_prefetch(const barrier_state* st, std::int64_t i, const double* v) {
    const bar_row_copy* rc = st->rowcopy;
    for (std::int64_t k = rc->rowbeg[i], e = rc->rowbeg[i + 1]; k < e; ++k) __builtin_prefetch(v + rc->colind[k]);
}

// The same for column j's terms.
inline void bar_column_prefetch(const barrier_state* st, std::int64_t j, const double* y) {
    for (std::int64_t k = st->matbeg[j], e = st->matend[j]; k < e; ++k) __builtin_prefetch(y + st->matind[k]);
}

// The distances for rows [r0, r1) and columns [c0, c1) of a part.
inline std::int64_t bar_row_ahead(const barrier_state* st, std::int64_t r0, std::int64_t r1) {
    if (r1 <= r0) return 1;
    return bar_prefetch_ahead(st->rowcopy->rowbeg[r1] - st->rowcopy->rowbeg[r0], r1 - r0);
}
inline std::int64_t bar_column_ahead(const barrier_state* st, std::int64_t c0, std::int64_t c1) {
    if (c1 <= c0) return 1;
    return bar_prefetch_ahead(st->matend[c1 - 1] - st->matbeg[c0], c1 - c0);
}

}  // namespace zelmo

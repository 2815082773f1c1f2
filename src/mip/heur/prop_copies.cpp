/*
 * Turns a problem into flat arrays that propagation rules can walk: a row-wise matrix with the
 * scaled objective as an extra row, per-column lists of SOS memberships and of implications, and
 * normalised second-order cones. Each builder first counts to size its arrays and then fills them,
 * so both steps must see the same data and apply the same tests. The two per-column lists share
 * one counting-sort helper. Results belong to the caller, and a builder that runs out of memory
 * can return its error code with part of its output already made.
 */
#include "mip/heur/prop_copies.hpp"

#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// Without a type string each column counts as continuous; a type other than 'B' and 'I' also lands
// in the last group, 2.
int group_of(const char* ctype, std::int32_t j) {
    const char t = ctype != nullptr ? ctype[j] : 'C';
    return t == 'B' ? 0 : t == 'I' ? 1 : 2;
}

template <class T>
bool alloc(zlmenv* env, T** p, std::int64_t n) {
    *p = mem_env_alloc_array<T>(env, n > 0 ? n : 1);
    return *p != nullptr;
}

// Orders entries b..e-1 by decreasing |a|; key and sign are scratch.
void sort_group(std::int64_t b, std::int64_t e, std::int32_t* col, double* val, double* key, int* sign,
                detclock* ticks) {
    if (e - b < 2) return;
    for (std::int64_t p = b; p < e; ++p) {
        key[p - b] = std::fabs(val[p]);
        sign[p - b] = val[p] < 0 ? -1 : 1;
    }
    // The sort sees magnitudes only, so the signs travel along and are multiplied back afterwards:
    // 3, -5 becomes keys 5, 3 with signs -1, 1 and ends as -5, 3.
    sort_dbl_desc_int_int(e - b, key, col + b, sign, ticks);
    for (std::int64_t p = b; p < e; ++p) val[p] = key[p - b] * sign[p - b];
}

// Per-column lists from (column, item) pairs a callback enumerates.
template <class Each>
bool lists_by_column(zlmenv* env, std::int32_t n, std::int64_t total, std::int64_t** begin, std::int32_t** list,
                     Each each) {
    if (!alloc(env, begin, n + 1) || !alloc(env, list, total)) return false;
    std::int64_t* b = *begin;
    std::memset(b, 0, static_cast<std::size_t>(n + 1) * sizeof(std::int64_t));
    // The callback runs twice, first to count and then to store, and must yield the same pairs
    // both times; otherwise the stores would miss their slots.
    each([&](std::int32_t j, std::int32_t) { ++b[j + 1]; });
    for (std::int32_t j = 0; j < n; ++j) b[j + 1] += b[j];
    each([&](std::int32_t j, std::int32_t item) { (*list)[b[j]++] = item; });
    // Storing moved each b[j] to the start of column j + 1, so the offsets shift back one place:
    // counts 2 and 1 give 0, 2, 3, the stores leave 2, 3, 3, and the shift restores 0, 2, 3.
    for (std::int32_t j = n; j > 0; --j) b[j] = b[j - 1];
    b[0] = 0;
    return true;
}

}  // namespace

int heur_sos_column_lists(zlmenv* env, std::int32_t n, const sos_data* sos, std::int64_t** begin,
                          std::int32_t** list) {
    const bool ok = lists_by_column(env, n, sos->begin[sos->count], begin, list, [&](auto add) {
        for (std::int32_t k = 0; k < sos->count; ++k)
            for (std::int64_t p = sos->begin[k]; p < sos->begin[k + 1]; ++p) add(sos->index[p], k);
    });
    return ok ? 0 : ZLMERR_NO_MEMORY;
}

namespace {

// The shape of one quadratic constraint for the cone lists: kind 0 (left
// out), 1 (a cone with head h and head weight w) or 2 (a rotated cone
// over y and z with product weight w). seen is scratch over the columns,
// all 0 on entry and on exit.
struct cone_shape {
    int kind = 0;
    std::int32_t head = -1, y = -1, z = -1;
    double weight = 0.0;
};

cone_shape shape_of(const qconstr* q, const lp_data* d, char* seen) {
    cone_shape sh;
    const std::int32_t n = d->ncols;
    if (q == nullptr || q->sense != 'L' || q->lin_count != 0 || q->rhs != 0.0 || q->quad_count < 2) return sh;
    bool ok = true;
    for (std::int64_t t = 0; t < q->quad_count && ok; ++t) {
        const std::int32_t i = q->quad_row[t], j = q->quad_col[t];
        const double w = q->quad_val[t];
        // The negated comparison rejects a NaN weight as well as zero. A column met twice also
        // spoils the shape, so a product stored as both (y, z) and (z, y) is left out.
        if (i < 0 || j < 0 || i >= n || j >= n || !(std::fabs(w) > 0.0) || seen[i] != 0 || seen[j] != 0) {
            ok = false;
            continue;
        }
        seen[i] = seen[j] = 1;
        if (i == j && w > 0.0) continue;
        // The head or the product may stand at any position among the terms, but only one is
        // accepted: a second one finds kind already set and falls to the rejecting branch.
        if (i == j && sh.kind == 0) {
            sh = {1, j, -1, -1, -w};
        } else if (i != j && w < 0.0 && sh.kind == 0 && d->lb[i] >= 0.0 && d->lb[j] >= 0.0) {
            sh = {2, -1, i, j, -w};
        } else {
            ok = false;
        }
    }
    // Clears the marks of every term, not just those reached before a rejection, because the next
    // constraint relies on seen being all 0.
    for (std::int64_t r = 0; r < q->quad_count; ++r) {
        const std::int32_t i = q->quad_row[r], j = q->quad_col[r];
        if (i >= 0 && i < n) seen[i] = 0;
        if (j >= 0 && j < n) seen[j] = 0;
    }
    if (!ok) sh.kind = 0;
    return sh;
}

}  // namespace

int heur_cone_lists(zlmenv* env, const zlmlp* lp, std::int32_t* count, std::int64_t** begin, std::int32_t** col,
                    double** coef) {
    *count = 0;
    const qconstr_set* set = lp != nullptr ? lp->qconstrs : nullptr;
    if (set == nullptr || set->count < 1) return 0;
    const lp_data* d = lp->data;
    char* seen = mem_env_alloc_array<char>(env, d->ncols > 0 ? d->ncols : 1);
    if (seen == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(seen, 0, static_cast<std::size_t>(d->ncols > 0 ? d->ncols : 1));
    std::int32_t cones = 0;
    std::int64_t entries = 0;
    for (std::int32_t c = 0; c < set->count; ++c) {
        const cone_shape sh = shape_of(set->items[c], d, seen);
        if (sh.kind == 0) continue;
        ++cones;
        // A product is one term but yields two entries, y and z: x1^2 + x2^2 - 2 x0 x3 has three
        // terms and needs four slots.
        entries += set->items[c]->quad_count + (sh.kind == 2 ? 1 : 0);
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(set->count) + 2 * static_cast<std::uint64_t>(entries));
    if (cones == 0 || !alloc(env, begin, cones + 1) || !alloc(env, col, entries) || !alloc(env, coef, entries)) {
        mem_free_env(env, &seen);
        return cones == 0 ? 0 : ZLMERR_NO_MEMORY;
    }
    std::int64_t at = 0;
    std::int32_t k = 0;
    for (std::int32_t c = 0; c < set->count; ++c) {
        const qconstr* q = set->items[c];
        const cone_shape sh = shape_of(q, d, seen);
        if (sh.kind == 0) continue;
        (*begin)[k++] = at;
        for (std::int64_t t = 0; t < q->quad_count; ++t) {
            const std::int32_t i = q->quad_row[t], j = q->quad_col[t];
            // Leaves only the positive squares here; the head or the product pair is appended
            // after them. For 2 x1^2 - 4 x0^2 this stores 0.5 for x1, followed by -1 for x0.
            if (i != j || j == sh.head) continue;
            (*col)[at] = j;
            (*coef)[at++] = q->quad_val[t] / sh.weight;
        }
        if (sh.kind == 1) {
            (*col)[at] = sh.head;
            (*coef)[at++] = -1.0;
        } else {
            (*col)[at] = sh.y;
            (*coef)[at++] = kConeRotatedMark;
            (*col)[at] = sh.z;
            (*coef)[at++] = kConeRotatedMark;
        }
    }
    (*begin)[k] = at;
    *count = cones;
    mem_free_env(env, &seen);
    return 0;
}

int heur_implication_lists(zlmenv* env, std::int32_t n, const ind_table* t, std::int32_t** polarity,
                           std::int64_t** begin, std::int32_t** list) {
    if (!alloc(env, polarity, t->count)) return ZLMERR_NO_MEMORY;
    // Indexed by table entry, not by list position, so entries that are not live get a value too,
    // 1 unless their state is -1.
    for (std::int32_t e = 0; e < t->count; ++e) (*polarity)[e] = t->state[e] == -1 ? -1 : 1;
    auto live = [t](std::int32_t e) {
        return (t->disabled == nullptr || t->disabled[e] == 0) && (t->state[e] == 1 || t->state[e] == -1);
    };
    const bool ok = lists_by_column(env, n, t->count, begin, list, [&](auto add) {
        for (std::int32_t e = 0; e < t->count; ++e)
            if (live(e)) add(t->ind_col[e], e);
    });
    return ok ? 0 : ZLMERR_NO_MEMORY;
}

int heur_grouped_rows_build(zlmenv* env, const lp_data* d, double obj_factor, grouped_rows* out) {
    detclock* ticks = clk_current(env);
    const std::int32_t m = d->nrows, n = d->ncols;
    std::int64_t nz = 0, objnz = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        nz += d->matcnt[j];
        if (d->obj[j] != 0.0) ++objnz;
    }
    const std::int64_t total = nz + objnz;
    if (!alloc(env, &out->row_begin, m + 2) || !alloc(env, &out->row_col, total) ||
        !alloc(env, &out->row_val, total) || !alloc(env, &out->int_start, m + 1) ||
        !alloc(env, &out->rest_start, m + 1))
        return ZLMERR_NO_MEMORY;
    env_array<std::int64_t> fill(env, m + 1);
    env_array<double> key(env, n);
    env_array<int> sign(env, n);
    if (fill.p == nullptr || key.p == nullptr || sign.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t* begin = out->row_begin;
    std::memset(begin, 0, static_cast<std::size_t>(m + 2) * sizeof(std::int64_t));
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) ++begin[d->matind[k] + 1];
    // The matrix counts fill slots 1 to m, which leaves slot m + 1 for the objective row; the
    // running sum then turns it into the total.
    begin[m + 1] = objnz;
    for (std::int32_t r = 0; r <= m; ++r) begin[r + 1] += begin[r];
    for (std::int32_t r = 0; r <= m; ++r) fill[r] = begin[r];
    // Filled group by group, so that each row's entries come grouped.
    for (int group = 0; group < 3; ++group) {
        for (std::int32_t j = 0; j < n; ++j) {
            if (group_of(d->ctype, j) != group) continue;
            for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
                const std::int32_t r = d->matind[k];
                out->row_col[fill[r]] = j;
                out->row_val[fill[r]++] = d->matval[k];
            }
            // Tests the same unscaled coefficient as the count did, so the slots match even if
            // obj_factor makes the product 0.
            if (d->obj[j] != 0.0) {
                out->row_col[fill[m]] = j;
                out->row_val[fill[m]++] = obj_factor * d->obj[j];
            }
        }
        for (std::int32_t r = 0; r <= m; ++r) {
            // fill[r] has just passed the current group, so its distance from the row's start is
            // where the next group begins: two binaries and one general integer give int_start 2
            // and rest_start 3.
            const std::int32_t off = static_cast<std::int32_t>(fill[r] - begin[r]);
            if (group == 0) out->int_start[r] = off;
            if (group == 1) out->rest_start[r] = off;
        }
    }
    // The fixing rules walk the binaries and the general integers by
    // decreasing |a|.
    for (std::int32_t r = 0; r <= m; ++r) {
        const std::int64_t b = begin[r];
        sort_group(b, b + out->int_start[r], out->row_col, out->row_val, key.p, sign.p, ticks);
        sort_group(b + out->int_start[r], b + out->rest_start[r], out->row_col, out->row_val, key.p, sign.p, ticks);
    }
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(total) + 3 * static_cast<std::uint64_t>(n));
    return 0;
}

}  // namespace zelmo

// Laying pending nonzeros into the column-wise matrix: one mover per form
// (triplets, row batches, column batches), each laying the storage out at
// most once, and the completion of the advanced-start values of new columns
// and rows. Every row and column an entry names exists when a mover runs.
#include <cstring>

#include "env/env.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

// Room kept at the end of the storage for the range columns still to be
// built (one entry each).
std::int64_t range_room(const lp_data* d) { return d->ncols_dropped; }

// Lays the internal columns out anew from position 0: column j gets its
// entries followed by extra[j] free positions (structural columns; the
// range columns get no room). The storage must be compact, so that every
// column moves to the same or a higher position; moving from the last
// column down never overwrites entries that have not moved yet.
void relayout(lp_data* d, const std::int64_t* extra, std::int64_t spare, detclock* counter) {
    const std::int32_t n = d->ncols_rng;
    std::int64_t total = 0;
    for (std::int32_t j = 0; j < n; ++j)
        total += d->matcnt[j] + (j < d->ncols ? extra[j] + spare : 0);
    std::int64_t pos = total;
    std::uint64_t moved = 0;
    for (std::int32_t j = n - 1; j >= 0; --j) {
        const std::int64_t cnt = d->matcnt[j];
        pos -= cnt + (j < d->ncols ? extra[j] + spare : 0);
        if (pos != d->matbeg[j] && cnt > 0) {
            std::memmove(d->matind + pos, d->matind + d->matbeg[j], sizeof(std::int32_t) * static_cast<std::size_t>(cnt));
            std::memmove(d->matval + pos, d->matval + d->matbeg[j], sizeof(double) * static_cast<std::size_t>(cnt));
            moved += static_cast<std::uint64_t>(cnt);
        }
        d->matbeg[j] = pos;
        d->colend[j] = pos + cnt;
    }
    clk_charge(counter, moved + static_cast<std::uint64_t>(n));
}

// Room for more entries behind the last column, then a compact storage.
int make_room(zlmenv* env, zlmlp* lp, std::int64_t more) {
    lp_data* d = lp->data;
    if (d->nzcap - (more + range_room(d)) < lp_matrix_end(d))
        if (int rc = lp_reserve(env, lp, 0, 0, 0, more, nullptr, nullptr, nullptr); rc != 0) return rc;
    mat_compact_columns(d, clk_current(env));
    return 0;
}

inline void put(lp_data* d, std::int32_t r, std::int32_t c, double v) {
    std::int64_t p = d->colend[c]++;
    d->matind[p] = r;
    d->matval[p] = v;
    ++d->matcnt[c];
}

}  // namespace

int lp_append_nz_triplets(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* rows,
                          const std::int32_t* cols, const double* values) {
    if (count <= 0) return 0;
    lp_data* d = lp->data;
    mem_allocator* a = env_allocator(env);
    const std::int32_t n = d->ncols;
    std::int64_t* cnt = blk_calloc<std::int64_t>(a, n);
    std::int64_t* start = blk_calloc<std::int64_t>(a, static_cast<std::int64_t>(n) + 1);
    std::int32_t* mark = blk_calloc<std::int32_t>(a, d->nrows);
    std::int32_t* brow = blk_alloc<std::int32_t>(a, count);
    std::int64_t* bpos = blk_alloc<std::int64_t>(a, count);
    auto release = [&] {
        mem_free_and_null(a, &cnt);
        mem_free_and_null(a, &start);
        mem_free_and_null(a, &mark);
        mem_free_and_null(a, &brow);
        mem_free_and_null(a, &bpos);
    };
    if (cnt == nullptr || start == nullptr || mark == nullptr || brow == nullptr || bpos == nullptr) {
        release();
        return ZLMERR_NO_MEMORY;
    }
    // Counting sort by column, keeping the order of the triplets.
    for (std::int64_t k = 0; k < count; ++k) ++cnt[cols[k]];
    for (std::int32_t j = 0; j < n; ++j) {
        start[j + 1] = start[j] + cnt[j];
        cnt[j] = 0;
    }
    for (std::int64_t k = 0; k < count; ++k) {
        std::int64_t p = start[cols[k]] + cnt[cols[k]]++;
        brow[p] = rows[k];
        bpos[p] = k;
    }
    // Repeated rows in a bucket: the later value wins, at the earlier place.
    std::int64_t g = count;
    bool dropped = false;
    bool short_of_room = false;
    const std::int32_t last = d->ncols_rng - 1;
    for (std::int32_t j = 0; j < n; ++j) {
        if (cnt[j] == 0) continue;
        const std::int64_t b = start[j];
        std::int64_t w = b;
        for (std::int64_t p = b; p < b + cnt[j]; ++p) {
            std::int32_t r = brow[p];
            if (mark[r] != 0) {
                bpos[b + mark[r] - 1] = bpos[p];
                continue;
            }
            mark[r] = static_cast<std::int32_t>(w - b + 1);
            brow[w] = r;
            bpos[w++] = bpos[p];
        }
        if (w < b + cnt[j]) {
            g -= b + cnt[j] - w;
            cnt[j] = w - b;
            dropped = true;
        }
        for (std::int64_t p = b; p < w; ++p) mark[brow[p]] = 0;
        std::int64_t room = j == last ? d->nzcap - d->colend[j] - range_room(d) : d->matbeg[j + 1] - d->colend[j];
        if (cnt[j] > room) short_of_room = true;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(n) +
                            static_cast<std::uint64_t>(d->nrows));
    if (short_of_room) {
        if (int rc = make_room(env, lp, g); rc != 0) {
            release();
            return rc;
        }
        relayout(d, cnt, 0, clk_current(env));
    }
    const bool scaled = lp_is_scaled(lp);
    auto insert = [&](std::int32_t r, std::int32_t c, double v) {
        if (scaled) v /= d->rowscale[r] * d->colscale[c];
        if (v != 0.0) put(d, r, c, v);
    };
    if (!dropped) {
        for (std::int64_t k = 0; k < count; ++k) insert(rows[k], cols[k], values[k]);
    } else {
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t p = start[j]; p < start[j] + cnt[j]; ++p) insert(brow[p], j, values[bpos[p]]);
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(count));
    release();
    return 0;
}

int lp_append_nz_cols(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t nvec,
                      std::int64_t nnz, const std::int64_t* starts, const std::int32_t* rows,
                      const double* values) {
    if (nnz <= 0) return 0;
    lp_data* d = lp->data;
    if (d->nzcap - (nnz + range_room(d)) < lp_matrix_end(d))
        if (int rc = lp_reserve(env, lp, 0, 0, 0, nnz, nullptr, nullptr, nullptr); rc != 0) return rc;
    // Built range columns move up behind the new entries.
    for (std::int32_t k = d->ncols_rng - 1; k >= d->ncols; --k) {
        std::int64_t from = d->matbeg[k];
        d->matind[from + nnz] = d->matind[from];
        d->matval[from + nnz] = d->matval[from];
        d->matbeg[k] = from + nnz;
        d->colend[k] = d->matbeg[k] + d->matcnt[k];
    }
    const bool scaled = lp_is_scaled(lp);
    std::int64_t p = first > 0 ? d->colend[first - 1] : 0;
    for (std::int32_t v = 0; v < nvec; ++v) {
        const std::int32_t c = first + v;
        const std::int64_t end = v + 1 < nvec ? starts[v + 1] : nnz;
        d->matbeg[c] = p;
        for (std::int64_t k = starts[v]; k < end; ++k) {
            double x = values[k];
            if (scaled) x /= d->rowscale[rows[k]];
            if (x == 0.0) continue;
            d->matind[p] = rows[k];
            d->matval[p++] = x;
        }
        d->matcnt[c] = static_cast<std::int32_t>(p - d->matbeg[c]);
        d->colend[c] = p;
    }
    for (std::int32_t c = first + nvec; c < d->ncols; ++c) {
        d->matbeg[c] = p;
        d->matcnt[c] = 0;
        d->colend[c] = p;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(nnz) + 2 * static_cast<std::uint64_t>(nvec));
    return 0;
}

int lp_append_nz_rows(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t nvec,
                      std::int64_t nnz, const std::int64_t* starts, const std::int32_t* cols,
                      const double* values) {
    if (nnz <= 0 || nvec <= 0) return 0;
    lp_data* d = lp->data;
    mem_allocator* a = env_allocator(env);
    std::int64_t* add = blk_calloc<std::int64_t>(a, d->ncols);
    if (add == nullptr) return ZLMERR_NO_MEMORY;
    const std::int64_t begin = starts[0];
    for (std::int64_t k = begin; k < nnz; ++k) ++add[cols[k]];
    const std::int64_t entries = nnz - begin;
    if (int rc = make_room(env, lp, entries); rc != 0) {
        mem_free(a, add);
        return rc;
    }
    // Spread the free room evenly over the structural columns, so that the
    // rows that follow find room in every column without another layout.
    std::int64_t spare = 0;
    if (d->ncols > 0) {
        std::int64_t t = d->nzcap - entries - range_room(d) - lp_matrix_end(d);
        double u = static_cast<double>(t - 1) / static_cast<double>(d->ncols);
        spare = u > 0 ? static_cast<std::int64_t>(u) : 0;
    }
    relayout(d, add, spare, clk_current(env));
    const bool scaled = lp_is_scaled(lp);
    for (std::int32_t i = 0; i < nvec; ++i) {
        const std::int64_t end = i + 1 < nvec ? starts[i + 1] : nnz;
        for (std::int64_t k = starts[i]; k < end; ++k) {
            double v = values[k];
            if (scaled) v /= d->colscale[cols[k]];
            if (v != 0.0) put(d, first + i, cols[k], v);
        }
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(entries) + static_cast<std::uint64_t>(d->ncols));
    mem_free(a, add);
    return 0;
}

void lp_start_update_dj(zlmenv* env, zlmlp* lp, std::int32_t first) {
    if (!lp_has_basis_duals(lp)) return;
    lp_data* d = lp->data;
    lp_basis* b = lp->basis;
    std::uint64_t work = 0;
    for (std::int32_t j = first; j < d->ncols; ++j) {
        double s = 0.0;
        for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) s += b->pistart[d->matind[p]] * d->matval[p];
        b->djstart[j] -= s;
        work += 3 + 3 * static_cast<std::uint64_t>(d->matcnt[j]);
    }
    clk_charge_env(env, work);
}

void lp_start_update_slack(zlmenv* env, zlmlp* lp, std::int32_t first) {
    if (!lp_has_basis_values(lp)) return;
    lp_data* d = lp->data;
    lp_basis* b = lp->basis;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        work += 3;
        const double x = b->xstart[j];
        if (x == 0.0) continue;
        for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) {
            const std::int32_t r = d->matind[p];
            if (r < first) continue;
            if (d->sense[r] == 'G')
                b->sstart[r] += d->matval[p] * x;
            else
                b->sstart[r] -= d->matval[p] * x;
        }
        work += 3 * static_cast<std::uint64_t>(d->matcnt[j]);
    }
    clk_charge_env(env, work);
}

}  // namespace zelmo

// The row-wise copy of the columns in play, kept beside the problem so that
// pivot rows (rho^T A_N) and reduced costs (c_N - y^T A_N) touch only the
// rows where the row vector is nonzero. The plain form holds the nonbasic
// columns and is kept exact by add, remove and negate as the basis changes;
// the sections form holds every column in play in column order and applies
// the statuses at the end of each product.
#include <atomic>
#include <bit>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mip/mip_solve_state.hpp"
#include "problem/block_alloc.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/pricing/pivot_row.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

// Builds a by-row copy of the LP's columns and multiplies row vectors into it to get reduced costs
// and pivot rows. spx_rowmat_build chooses capacity and form, spx_rowmat_fill counts and then
// places the entries, and the products read them through row_start and row_end or through
// section_start. In the plain form the stored signs already reflect the column statuses, so each
// basis change or bound switch must be matched by add, remove or negate, or the matrix invalidated
// and rebuilt. The extended accumulator xacc must be all zero between products. Work is counted in
// ticks and charged to a clock.
constexpr std::int32_t kSectionsMinCols = 24576;
// A sum that cancels exactly keeps its slot listed with this value.
constexpr double kCancelled = spxk::kCancelledEntry;
// Columns from which a pivot row's sums no longer stay in the near caches:
// the listed route then asks for the sums of the next row ahead.
constexpr std::int32_t kFarAccumulator = 32768;
// Fill ids only ever compare equal or not, so their order across threads
// does not matter to any result.
std::atomic<std::uint64_t> next_fill_id{1};

// Frees just the arrays allocated on their own. row_start, row_end, col_index and value lie in the
// same block as the record and go with it.
void free_parts(mem_allocator* a, rowwise_matrix* r) {
    mem_free_and_null(a, &r->section_start);
    mem_free_and_null(a, &r->unit_flags);
    mem_free_and_null(a, &r->xacc);
}

bool in_play(const std::int32_t* flags, std::int32_t j) { return flags == nullptr || flags[j] != kColFixedOut; }

// Without statuses a column reads as at its lower bound, so it keeps its own sign and is not taken
// for basic.
std::int32_t status_of(const std::int32_t* status, std::int32_t j) { return status != nullptr ? status[j] : kAtLower; }

// In the LP of a MIP node a column fixed out of the simplex stays in the
// matrix unless the MIP's global bounds fix it too: a node's bounds come
// and go, the global ones stay.
void global_bounds(const zlmlp* lp, const double** glb, const double** gub) {
    // The two pointers come back both set or both null, so callers may test either one.
    const mip_node_link* link = lp->node_link;
    const auto* ms = link != nullptr ? static_cast<const mip_solve_state*>(link->link) : nullptr;
    *glb = ms != nullptr && ms->global_ub != nullptr ? ms->global_lb : nullptr;
    *gub = *glb != nullptr ? ms->global_ub : nullptr;
}

}  // namespace

// Answers by the same rule as left_out in spx_rowmat_fill, and the two must change together. With
// global bounds 0 and 1, a column the node fixes at 1 is still held; with global bounds 1 and 1 it
// is not. Slacks from ncols_rng on are held regardless, and flagged columns from ncols to
// ncols_rng are held whenever global bounds exist, as those are read for structural columns only.
bool spx_rowmat_holds(const zlmlp* lp, std::int32_t j) {
    const lp_data* d = lp->data;
    if (j < 0 || j >= d->ncols_slk) return false;
    if (j >= d->ncols_rng) return true;
    const std::int32_t* flags = spxk::col_flags(lp);
    if (flags == nullptr || flags[j] != kColFixedOut) return true;
    const double* glb = nullptr;
    const double* gub = nullptr;
    global_bounds(lp, &glb, &gub);
    return glb != nullptr && !(j < d->ncols && glb[j] >= gub[j]);
}

// Carves the record and its four arrays out of one allocation. row_start has m + 1 entries so that
// row_start[i + 1] bounds the reserved space of the last row too, while row_end marks how much of
// that space is in use. The new record has valid = 0 and its arrays hold nothing until a fill.
rowwise_matrix* spx_rowmat_new(zlmenv* env, std::int32_t m, std::int64_t capacity, int* status) {
    spxk::block_carver c;
    const std::uint64_t o_rec = c.add<rowwise_matrix>(1);
    const std::uint64_t o_start = c.add<std::int64_t>(static_cast<std::int64_t>(m) + 1);
    const std::uint64_t o_end = c.add<std::int64_t>(m);
    const std::uint64_t o_ind = c.add<std::int32_t>(capacity);
    const std::uint64_t o_val = c.add<double>(capacity);
    void* block = c.ok ? mem_alloc(spxk::alloc(env), c.total) : nullptr;
    if (block == nullptr) {
        if (status != nullptr) *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    auto* r = spxk::at<rowwise_matrix>(block, o_rec);
    *r = rowwise_matrix{};
    r->capacity = capacity;
    r->row_count = m;
    r->row_start = spxk::at<std::int64_t>(block, o_start);
    r->row_end = spxk::at<std::int64_t>(block, o_end);
    r->col_index = spxk::at<std::int32_t>(block, o_ind);
    r->value = spxk::at<double>(block, o_val);
    if (status != nullptr) *status = 0;
    return r;
}

void spx_rowmat_destroy(zlmenv* env, rowwise_matrix** r) {
    if (r == nullptr || *r == nullptr) return;
    mem_allocator* a = spxk::alloc(env);
    // The parts go first, because the pointers to them live in the block freed next.
    free_parts(a, *r);
    mem_free(a, *r);
    *r = nullptr;
}

void spx_rowmat_free(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return;
    spx_rowmat_destroy(env, &lp->rowwise);
    if (lp->dspx != nullptr) spxk::hv_clear(&lp->dspx->row_work, clk_current(env));
}

// The old matrix is freed before the new one is allocated, so a pointer held from before is dead
// after this call, and on failure lp->rowwise is null.
int spx_rowmat_create(zlmenv* env, zlmlp* lp, std::int64_t capacity) {
    spx_rowmat_free(env, lp);
    int status = 0;
    lp->rowwise = spx_rowmat_new(env, lp->data->nrows, capacity, &status);
    return status;
}

int spx_rowmat_alloc_xacc(zlmenv* env, zlmlp* lp) {
    rowwise_matrix* r = lp->rowwise;
    if (r == nullptr) return 0;
    mem_allocator* a = spxk::alloc(env);
    mem_free_and_null(a, &r->xacc);
    const std::int64_t total = lp->data->ncols_slk;
    if (total > (std::int64_t{1} << 60) - 2) return ZLMERR_NO_MEMORY;
    // Zeroed memory is required: pivot_row takes a zero slot to mean that a column has not been
    // reached yet.
    r->xacc = blk_calloc<long double>(a, total);
    r->xacc_count = r->xacc != nullptr ? static_cast<std::int32_t>(total) : 0;
    return r->xacc == nullptr ? ZLMERR_NO_MEMORY : 0;
}

// Keeps the memory and its capacity; the next spx_rowmat_build sees valid = 0 and fills again.
void spx_rowmat_invalidate(zlmlp* lp) {
    if (lp_is_valid(lp) && lp->rowwise != nullptr) lp->rowwise->valid = 0;
}

void spx_rowmat_invalidate_all(zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    spx_rowmat_invalidate(lp);
    // A negative marker makes the next build count the entries afresh instead of taking over the
    // old capacity.
    if (lp->node_link != nullptr) lp->node_link->marker = -1;
}

// Mode 0 stores the nonbasic columns with those at upper negated, mode 1 stores all columns in
// play with their own signs plus section starts, and mode 2 stores the structural columns alone,
// ignoring flags and statuses. A first pass counts entries per row, a prefix sum turns counts into
// row starts, and a second pass places the entries. When lp->rowwise is too small it is replaced,
// so callers must read the pointer from lp again afterwards. Any error return leaves valid at 0.
int spx_rowmat_fill(zlmenv* env, rowwise_matrix* r, zlmlp* lp, const double* glb, const double* gub,
                    int mode) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols_rng;
    const std::int32_t total = d->ncols_slk;
    const std::int32_t* status = mode == 2 || lp->solution == nullptr ? nullptr : lp->solution->vstat;
    const std::int32_t* flags = mode == 2 ? nullptr : spxk::col_flags(lp);
    const bool bounds = glb != nullptr && gub != nullptr;
    std::uint64_t ticks = 0;
    for (;;) {
        r->valid = 0;
        // row_end holds the entry counts first, then the insertion cursors, and finally the true
        // row ends.
        for (std::int32_t i = 0; i < m; ++i) r->row_end[i] = 0;
        ticks += static_cast<std::uint64_t>(m);
        // Left out: columns flagged fixed, or with global bounds only those
        // that are globally fixed too.
        auto left_out = [&](std::int32_t j) {
            if (mode == 2 || flags == nullptr || flags[j] != kColFixedOut) return false;
            return !bounds || (j < d->ncols && glb[j] >= gub[j]);
        };
        const std::int32_t ncount = mode == 2 ? d->ncols : n;
        for (std::int32_t j = 0; j < ncount; ++j) {
            if (left_out(j)) continue;
            // Basic columns are counted here although mode 0 does not store them. Their slots stay
            // reserved, so a column leaving the basis can be appended without moving other rows. A
            // row with 5 entries, 2 of them in basic columns, spans 5 slots and uses 3.
            for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) ++r->row_end[d->matind[p]];
        }
        ticks += (bounds ? 3 : 2) * static_cast<std::uint64_t>(ncount);
        if (mode != 2) {
            for (std::int32_t j = n; j < total; ++j) ++r->row_end[d->slack_rows[j - n]];
            ticks += 2 * static_cast<std::uint64_t>(total - n);
        }
        std::int64_t sum = 0;
        for (std::int32_t i = 0; i < m; ++i) {
            r->row_start[i] = sum;
            sum += r->row_end[i];
        }
        r->row_start[m] = sum;
        ticks += 3 * static_cast<std::uint64_t>(m);
        if (sum > r->capacity) {
            // Only the problem's own matrix is regrown; a standalone copy was
            // sized by its owner.
            if (lp->rowwise != r) return ZLMERR_NO_MEMORY;
            spx_rowmat_free(env, lp);
            int st = 0;
            // The new capacity is exactly the count just made, so the repeated pass gets through
            // the test above.
            lp->rowwise = spx_rowmat_new(env, m, sum, &st);
            if (lp->rowwise == nullptr) return st;
            r = lp->rowwise;
            continue;
        }
        // Rewinds row_end from a count to the position where the row's next entry goes.
        for (std::int32_t i = 0; i < m; ++i) r->row_end[i] = r->row_start[i];
        ticks += 2 * static_cast<std::uint64_t>(m);
        break;
    }
    mem_allocator* a = spxk::alloc(env);
    if (mode == 1) {
        const double entries = static_cast<double>(r->row_start[m]);
        // From a density of 1/512 up, a section spans at least 8192 columns; below that, the
        // number of sections is a sixteenth of the average row length. With 1000 rows and 100000
        // columns, 200000 entries give 100000 / 8192 = 12 sections, while 150000 entries give
        // 150000 / 16000 = 9.
        std::int64_t k = entries * 512.0 >= static_cast<double>(m) * total
                             ? total / 8192
                             : static_cast<std::int64_t>(r->row_start[m] / (16 * static_cast<std::int64_t>(m > 0 ? m : 1)));
        if (k < 1) k = 1;
        if (k >= 2147483646) k = 2147483646;
        r->sections = static_cast<std::int32_t>(k);
        mem_free_and_null(a, &r->section_start);
        // The division test comes first so that m * (k + 1) cannot overflow when it is formed for
        // the allocation.
        if (m > 0 && (k >= INT64_MAX / m || static_cast<double>(m) * (k + 1) > static_cast<double>((std::int64_t{1} << 61) - 3)))
            return ZLMERR_NO_MEMORY;
        r->section_start = blk_alloc<std::int64_t>(a, static_cast<std::int64_t>(m) * (k + 1));
        if (r->section_start == nullptr) return ZLMERR_NO_MEMORY;
    } else {
        r->sections = 0;
    }
    const std::int32_t ncount = mode == 2 ? d->ncols : n;
    // Going through the columns in ascending order leaves each row sorted by column, which the
    // section starts below depend on.
    for (std::int32_t j = 0; j < ncount; ++j) {
        if (mode != 2 && flags != nullptr && flags[j] == kColFixedOut && (!bounds || (j < d->ncols && glb[j] >= gub[j])))
            continue;
        const std::int32_t st = status_of(status, j);
        if (mode == 0 && st == kBasic) continue;
        // In the plain form a column at its upper bound is stored negated, 3 becoming -3, so the
        // products need not look up its status for the sign.
        const double sign = mode == 0 && st == kAtUpper ? -1.0 : 1.0;
        for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) {
            const std::int32_t i = d->matind[p];
            const std::int64_t q = r->row_end[i]++;
            r->col_index[q] = j;
            r->value[q] = sign * d->matval[p];
        }
        ticks += 7 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]) + 1;
    }
    if (mode != 2) {
        for (std::int32_t j = n; j < total; ++j) {
            if (mode == 0 && status_of(status, j) == kBasic) continue;
            const std::int32_t i = d->slack_rows[j - n];
            const std::int64_t q = r->row_end[i]++;
            r->col_index[q] = j;
            // Slacks keep slack_sign whatever their status, in line with spx_rowmat_add_column,
            // which negates only columns below ncols_rng.
            r->value[q] = d->slack_sign[j - n];
        }
    }
    if (mode == 1) {
        const std::int32_t k = r->sections;
        // section_start[s * m + i] is the first position in row i whose column is at least s *
        // width. With total 20 and k = 2 the width is 10, and a row holding columns 3, 12, 15 from
        // position 100 gets starts 100 and 101 and the end 103. Columns left over by the division
        // fall into the last section, since the final entry is row_end. An empty row gets row_end
        // throughout.
        const std::int64_t width = total / k;
        for (std::int32_t i = 0; i < m; ++i) {
            std::int32_t s = 0;
            for (std::int64_t p = r->row_start[i]; p < r->row_end[i] && s < k; ++p) {
                while (s < k && r->col_index[p] >= s * width) r->section_start[static_cast<std::int64_t>(s++) * m + i] = p;
                ++ticks;
            }
            for (; s <= k; ++s) r->section_start[static_cast<std::int64_t>(s) * m + i] = r->row_end[i];
            ticks += 2 + static_cast<std::uint64_t>(k);
        }
    }
    r->valid = 1;
    // A new id per fill, with edits back at zero, lets a holder of derived data notice change: a
    // refill alters the id, and add, remove and negate raise edits.
    r->fill_id = next_fill_id.fetch_add(1, std::memory_order_relaxed);
    r->edits = 0;
    clk_charge_env(env, ticks);
    return 0;
}

// Does nothing when the matrix is valid. Otherwise it settles capacity, extended accumulator and
// form, in that order, and then fills. Any failure after the capacity step frees the matrix, so no
// half-built one stays on the problem.
int spx_rowmat_build(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (lp->rowwise != nullptr && lp->rowwise->valid) return 0;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols_rng;
    const std::int32_t* flags = spxk::col_flags(lp);
    mip_node_link* link = lp->node_link;
    const double* glb = nullptr;
    const double* gub = nullptr;
    global_bounds(lp, &glb, &gub);
    // The count of entries in play decides the capacity; without a work
    // record every matrix entry and one slot per row are in play.
    std::int64_t g = 0;
    bool reuse = false;
    if (glb != nullptr) {
        if (lp->rowwise == nullptr || link->marker < 0) {
            // The columns left out are counted once; the count stays with
            // the link until the matrix is invalidated for good.
            std::int32_t excluded = 0;
            // Starts with one slot per row for the slacks; the same m is taken off again when the
            // form is chosen.
            g = m;
            for (std::int32_t j = 0; j < n; ++j) {
                if (flags != nullptr && flags[j] == kColFixedOut && j < d->ncols && glb[j] >= gub[j]) {
                    ++excluded;
                    continue;
                }
                g += d->colend[j] - d->matbeg[j];
            }
            link->marker = excluded;
            clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
        } else {
            // The earlier count covered the columns that are not globally fixed, so no recount is
            // made. Should the space fall short, spx_rowmat_fill regrows the matrix.
            reuse = true;
            g = lp->rowwise->capacity;
        }
    } else if (lp->spx_work != nullptr && lp->spx_work->start_ready != 0) {
        g = lp->spx_work->count_a + m;
    } else {
        for (std::int32_t j = 0; j < n; ++j)
            if (in_play(flags, j)) g += d->colend[j] - d->matbeg[j];
        g += m;
    }
    mem_allocator* a = spxk::alloc(env);
    rowwise_matrix* r = lp->rowwise;
    if (r != nullptr && (reuse || g <= r->capacity)) {
        // The block is kept but the form is decided anew, so anything belonging to a former
        // sections form has to go.
        r->sections = 0;
        mem_free_and_null(a, &r->section_start);
        mem_free_and_null(a, &r->unit_flags);
    } else {
        if (int rc = spx_rowmat_create(env, lp, g); rc != 0) return rc;
        r = lp->rowwise;
    }
    // The mere presence of xacc sends spx_price_rows_dense and spx_price_row_hybrid down the
    // extended route, so it is released as soon as the factor is not extended.
    if (spx_factor_extended(lp)) {
        if (int rc = spx_rowmat_alloc_xacc(env, lp); rc != 0) {
            spx_rowmat_free(env, lp);
            return rc;
        }
    } else {
        mem_free_and_null(a, &r->xacc);
        r->xacc_count = 0;
    }
    int mode = 0;
    const std::int64_t entries = g - m;
    // Sections are considered for wide problems with long rows only. With 1000 rows and 100000
    // columns the shape qualifies, and more than 32000 matrix entries are then needed.
    if (d->ncols > kSectionsMinCols && 8 * static_cast<std::int64_t>(m) < d->ncols && 32 * static_cast<std::int64_t>(m) < entries) {
        r->unit_flags = blk_alloc<unsigned char>(a, m);
        if (r->unit_flags == nullptr) {
            spx_rowmat_free(env, lp);
            return ZLMERR_NO_MEMORY;
        }
        std::uint64_t ticks = 2 * static_cast<std::uint64_t>(m);
        // Rows of sense 'G' never qualify as unit rows; the others start marked and lose the mark
        // at the first coefficient further than 1e-15 from 1. For a marked row the products
        // subtract the multiplier without reading values.
        for (std::int32_t i = 0; i < m; ++i) r->unit_flags[i] = d->sense[i] != 'G' ? 1 : 0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (!in_play(flags, j)) continue;
            for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p)
                if (std::fabs(d->matval[p] - 1.0) > 1e-15) r->unit_flags[d->matind[p]] = 0;
            ticks += 2 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]) + 1;
        }
        std::int32_t w = 0;
        for (std::int32_t i = 0; i < m; ++i) w += r->unit_flags[i];
        clk_charge_env(env, ticks + static_cast<std::uint64_t>(m));
        // Sections pay off if at least half of the rows are unit rows or the rows are very long.
        // With 1000 rows, 100000 entries need 500 unit rows, while 130000 entries suffice alone,
        // being above 128000. Otherwise the plain form is used and the marks are dropped.
        if (2 * static_cast<std::int64_t>(w) >= m || 128 * static_cast<std::int64_t>(m) < entries) mode = 1;
        else mem_free_and_null(a, &r->unit_flags);
    }
    if (int rc = spx_rowmat_fill(env, r, lp, glb, gub, mode); rc != 0) {
        spx_rowmat_free(env, lp);
        return rc;
    }
    return 0;
}

// ---------------------------------------------------------------- plain-form upkeep

namespace {

// Whether add, remove and negate apply to column j.
rowwise_matrix* plain_matrix(zlmlp* lp, std::int32_t j) {
    // A null answer makes the caller a silent no-op. That is right for the sections form, which
    // keeps all columns in play with their own signs and looks at the statuses inside the
    // products, and for an invalid matrix, which is refilled anyway.
    rowwise_matrix* r = lp->rowwise;
    if (r == nullptr || !r->valid || r->sections != 0 || j >= lp->data->ncols_slk) return nullptr;
    const std::int32_t* flags = spxk::col_flags(lp);
    if (flags != nullptr && flags[j] == kColFixedOut) return nullptr;
    return r;
}

// The slot of column j in row i, or -1 (a caller error: j is not stored).
// The scan compares eight slots at a time: a column leaving the basis is
// looked up in each of its rows, and the long rows of assignment and
// capacity models made this scan a large share of a pivot.
std::int64_t find_in_row(const rowwise_matrix* r, std::int32_t i, std::int32_t j, std::uint64_t* ticks) {
    const std::int64_t begin = r->row_start[i];
    const std::int64_t end = r->row_end[i];
    const std::int32_t* const col = r->col_index;
    std::int64_t p = begin;
    // Ticks are charged as if entries were compared one by one: a hit at offset 12 costs 13. The
    // count is thus the same with and without the SSE2 path.
    auto found = [&](std::int64_t q) {
        *ticks += static_cast<std::uint64_t>(q - begin + 1);
        return q;
    };
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi32(j);
    // The full group of eight must lie within the row, because slots past row_end may hold
    // leftovers of removed columns that would match wrongly. The scalar loop below takes the
    // remainder.
    for (; p + 8 <= end; p += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + p + 4));
        const int lo = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, key)));
        const int hi = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(b, key)));
        if ((lo | hi) != 0) {
            // The first four comparisons fill bits 0 to 3 and the next four bits 4 to 7, so the
            // lowest set bit is the offset. A match at p + 5 sets bit 5, and countr_zero returns
            // 5.
            const unsigned both = static_cast<unsigned>(lo) | (static_cast<unsigned>(hi) << 4);
            return found(p + std::countr_zero(both));
        }
    }
#endif
    for (; p < end; ++p)
        if (col[p] == j) return found(p);
    *ticks += static_cast<std::uint64_t>(end - begin);
    return -1;
}

}  // namespace

void spx_rowmat_add_column(zlmlp* lp, std::int32_t j, detclock* clock) {
    rowwise_matrix* r = plain_matrix(lp, j);
    if (r == nullptr) return;
    const spx_svec col = spxk::column(lp, j);
    const lp_data* d = lp->data;
    // The sign comes from the current status, so vstat[j] must already hold the column's new
    // nonbasic status when this is called.
    const double sign = j < d->ncols_rng && lp->solution != nullptr && lp->solution->vstat != nullptr &&
                                lp->solution->vstat[j] == kAtUpper
                            ? -1.0
                            : 1.0;
    ++r->edits;
    for (std::int32_t k = 0; k < col.count; ++k) {
        const std::int32_t i = col.ind[k];
        if (r->row_end[i] >= r->row_start[i + 1]) continue;  // no reserved slot: not a column in play
        // Entries go at the end of the used part, so rows lose their column order after the first
        // exchange. The plain form does not rely on it.
        const std::int64_t q = r->row_end[i]++;
        r->col_index[q] = j;
        r->value[q] = sign * col.val[k];
    }
    spxk::charge(clock, j < d->ncols_rng ? 5 * static_cast<std::uint64_t>(col.count) : 6);
}

void spx_rowmat_remove_column(zlmlp* lp, std::int32_t j, detclock* clock) {
    rowwise_matrix* r = plain_matrix(lp, j);
    if (r == nullptr) return;
    const spx_svec col = spxk::column(lp, j);
    std::uint64_t ticks = 0;
    ++r->edits;
    for (std::int32_t k = 0; k < col.count; ++k) {
        const std::int32_t i = col.ind[k];
        const std::int64_t p = find_in_row(r, i, j, &ticks);
        if (p < 0) continue;
        // The row's last entry fills the gap, so removal costs no shifting: columns 4, 9, 7
        // without 4 become 7, 9. The slot given up stays in the row's reserved space for the
        // column's return. If the entry was itself the last, it is copied onto itself.
        const std::int64_t last = --r->row_end[i];
        r->col_index[p] = r->col_index[last];
        r->value[p] = r->value[last];
        ticks += 7;
    }
    spxk::charge(clock, ticks);
}

void spx_rowmat_negate_column(zlmlp* lp, std::int32_t j, detclock* clock) {
    rowwise_matrix* r = plain_matrix(lp, j);
    if (r == nullptr) return;
    const spx_svec col = spxk::column(lp, j);
    std::uint64_t ticks = 0;
    ++r->edits;
    for (std::int32_t k = 0; k < col.count; ++k) {
        const std::int64_t p = find_in_row(r, col.ind[k], j, &ticks);
        // Matches a nonbasic column switching between its bounds. The flip is relative to what is
        // stored, so a second call undoes the first.
        if (p >= 0) r->value[p] = -r->value[p];
        ticks += 2;
    }
    spxk::charge(clock, ticks);
}

// Flips a batch either column by column or in one sweep over all rows, whichever the entry count
// suggests. The columns must be distinct, since a repeated one would be flipped twice by the first
// route but once by the sweep. marks must be zero on entry for all columns the matrix stores, and
// is zero again on return.
void spx_rowmat_negate_columns(zlmlp* lp, std::int32_t count, const std::int32_t* cols, std::int32_t* marks,
                               detclock* clock) {
    rowwise_matrix* r = lp->rowwise;
    if (r == nullptr || r->sections != 0) return;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    // The limit is one and a half entries per row. With 1000 rows, 100 columns of 20 entries make
    // 2000, above 1500, so the matrix is swept once instead of searched 2000 times.
    const std::int64_t limit = m > 1431655764 ? 2147483647 : (3 * static_cast<std::int64_t>(m)) / 2;
    std::int64_t sum = 0;
    bool exceeded = false;
    for (std::int32_t k = 0; k < count && !exceeded; ++k) {
        const std::int32_t j = cols[k];
        sum += j < d->ncols && j < d->ncols_rng ? d->colend[j] - d->matbeg[j] : 1;
        exceeded = sum > limit;
    }
    if (!exceeded) {
        for (std::int32_t k = 0; k < count; ++k) spx_rowmat_negate_column(lp, cols[k], clock);
        return;
    }
    // Needed for the sweep alone, as spx_rowmat_negate_column tests validity itself through
    // plain_matrix.
    if (!r->valid) return;
    ++r->edits;
    for (std::int32_t k = 0; k < count; ++k) marks[cols[k]] = 1;
    std::uint64_t ticks = 4 * static_cast<std::uint64_t>(count) + 2 * static_cast<std::uint64_t>(m);
    for (std::int32_t i = 0; i < m; ++i) {
        std::int32_t done = 0;
        // The scan of a row stops early once as many marked entries have turned up as there are
        // columns to flip.
        for (std::int64_t p = r->row_start[i]; p < r->row_end[i] && done < count; ++p) {
            ++ticks;
            if (marks[r->col_index[p]] != 0) {
                r->value[p] = -r->value[p];
                ++done;
            }
        }
    }
    for (std::int32_t k = 0; k < count; ++k) marks[cols[k]] = 0;
    spxk::charge(clock, ticks);
}

// ---------------------------------------------------------------- products

namespace {

// out := base - y^T A_N over the matrix, in the accumulator type Acc.
template <class Acc>
void price_rows(const rowwise_matrix* r, const std::int32_t* status, std::int32_t total, const double* y,
                double* out, const double* base, Acc* acc, std::uint64_t* ticks) {
    const std::int32_t m = r->row_count;
    if (r->sections == 0) {
        // In the plain form acc collects -y^T a_j with the stored signs. With y = 2, coefficient 3
        // and base 1, a column at lower ends as -6 + 1 = -5; at upper the stored -3 gives 6 + 1 =
        // 7.
        for (std::int32_t j = 0; j < total; ++j) acc[j] = 0;
        for (std::int32_t i = 0; i < m; ++i) {
            const double yi = y[i];
            if (yi == 0.0) continue;
            for (std::int64_t p = r->row_start[i]; p < r->row_end[i]; ++p)
                acc[r->col_index[p]] -= static_cast<Acc>(r->value[p]) * yi;
            *ticks += 3 * static_cast<std::uint64_t>(r->row_end[i] - r->row_start[i]) + 2;
        }
        for (std::int32_t j = 0; j < total; ++j) {
            // The sum is read before out[j] is written, because in the double route acc and out
            // are the same array.
            const double v = static_cast<double>(acc[j]);
            if (status != nullptr && status[j] == kBasic) out[j] = base != nullptr ? base[j] : 0.0;
            else out[j] = base != nullptr ? v + base[j] : v;
        }
        *ticks += 3 * static_cast<std::uint64_t>(total);
        return;
    }
    for (std::int32_t j = 0; j < total; ++j) acc[j] = 0;
    *ticks += static_cast<std::uint64_t>(total);
    // With sections outermost, one pass over the rows touches only the accumulator slots of one
    // band of columns, which keeps them near in the cache.
    for (std::int32_t s = 0; s < r->sections; ++s) {
        for (std::int32_t i = 0; i < m; ++i) {
            const double yi = y[i];
            if (yi == 0.0) continue;
            const std::int64_t b = r->section_start[static_cast<std::int64_t>(s) * m + i];
            const std::int64_t e = r->section_start[static_cast<std::int64_t>(s + 1) * m + i];
            if (r->unit_flags != nullptr && r->unit_flags[i]) {
                for (std::int64_t p = b; p < e; ++p) acc[r->col_index[p]] -= yi;
                *ticks += 2 * static_cast<std::uint64_t>(e - b);
            } else {
                for (std::int64_t p = b; p < e; ++p) acc[r->col_index[p]] -= static_cast<Acc>(r->value[p]) * yi;
                *ticks += 3 * static_cast<std::uint64_t>(e - b);
            }
            *ticks += 2;
        }
    }
    for (std::int32_t j = 0; j < total; ++j) {
        const double x = static_cast<double>(acc[j]);
        const double b = base != nullptr ? base[j] : 0.0;
        const std::int32_t st = status != nullptr ? status[j] : kAtLower;
        out[j] = st == kAtUpper ? b - x : st == kBasic ? b : x + b;
        acc[j] = 0;
    }
    *ticks += 3 * static_cast<std::uint64_t>(total);
}

}  // namespace

// lp->rowwise must exist. base must not be the same array as out, because the double route zeroes
// out before it reads base.
void spx_price_rows_dense(zlmlp* lp, const double* y, double* out, const double* base, detclock* clock) {
    rowwise_matrix* r = lp->rowwise;
    const std::int32_t total = lp->data->ncols_slk;
    const std::int32_t* status = lp->solution != nullptr ? lp->solution->vstat : nullptr;
    std::uint64_t ticks = 0;
    if (r->xacc != nullptr && r->xacc_count >= total) {
        price_rows<long double>(r, status, total, y, out, base, r->xacc, &ticks);
        // pivot_row shares these slots and reads a nonzero one as a column already listed, so they
        // must be zero when this returns.
        for (std::int32_t j = 0; j < total; ++j) r->xacc[j] = 0;
    } else {
        // The double accumulator is the output itself: start from zero and
        // add the base at the end, exactly as the extended route does.
        price_rows<double>(r, status, total, y, out, base, out, &ticks);
    }
    spxk::charge(clock, ticks);
}

// The vector that spx_solve_btran leaves in y is the one priced. If the solve fails, its code is
// returned and out is not written here.
int spx_btran_price_row(zlmlp* lp, double* y, double* out, const double* base, detclock* clock) {
    if (int rc = spx_solve_btran(lp, y, lp->solution->row_work_a, clock); rc != 0) return rc;
    spx_price_rows_dense(lp, y, out, base, clock);
    return 0;
}

namespace {

// The signed pivot row of rho over the matrix into result (cleared first).
// Acc is the accumulator of the sums: the result's doubles, or the
// matrix's extended slots.
// With stored_upper (plain form, double accumulator only) the result is
// the unsigned product rho^T a_j instead: a column the matrix stores
// negated (stored_upper[j] != 0) keeps the kernel's sum, any other one
// takes its negation, and zeros and exact cancellations leave the list, in
// the pass that finishes the row rather than one more pass over it. The
// entries listed before that clean-up are counted through listed. With
// raw as well, the listed route leaves that clean-up to the row's reader
// and says so in *raw (see spx_price_row_alpha).
template <class Acc>
void pivot_row(spx_hvec* result, const spx_svec* rho, const rowwise_matrix* r, const std::int32_t* status,
               std::int64_t* work, bool measure_all, std::int32_t nsplit, std::int32_t* structural, Acc* acc,
               std::uint64_t* ticks, const unsigned char* stored_upper = nullptr, std::int32_t* listed = nullptr,
               bool* raw = nullptr) {
    const std::int32_t dim = result->dim;
    double* val = result->val;
    std::int32_t* ind = result->ind;
    const bool sections = r->sections != 0;
    const std::int32_t m = r->row_count;
    // -1 tells the caller that the list is not split. Only the dense route, called with nsplit >=
    // 0, replaces it with a count.
    if (structural != nullptr) *structural = -1;
    if (rho->count == 0) return;
    auto is_basic = [&](std::int32_t j) { return status != nullptr && status[j] == kBasic; };
    auto at_upper = [&](std::int32_t j) { return status != nullptr && status[j] == kAtUpper; };
    // With a single row no sums build up, so the products go straight into the result and acc is
    // left alone.
    if (rho->count == 1) {
        const std::int32_t i = rho->ind[0];
        const double y = rho->val[0];
        std::int32_t c = 0;
        if (stored_upper != nullptr) {
            for (std::int64_t p = r->row_start[i]; p < r->row_end[i]; ++p) {
                const std::int32_t j = r->col_index[p];
                const double v = -y * r->value[p];
                if (v == 0.0 || std::fabs(v) == kCancelled) continue;
                // Both storage signs lead to the same product. With y = 2 and coefficient 3, a
                // column at lower gives v = -6 and is negated to 6, while one stored as -3 gives v
                // = 6 and is kept.
                val[j] = spxk::negate_if(v, stored_upper[j] == 0);
                ind[c++] = j;
            }
            *listed = static_cast<std::int32_t>(r->row_end[i] - r->row_start[i]);
        }
        for (std::int64_t p = r->row_start[i]; stored_upper == nullptr && p < r->row_end[i]; ++p) {
            const std::int32_t j = r->col_index[p];
            // Plain values already carry the sign of the status. The sections form stores all
            // columns alike, so basic ones are dropped and those at upper flipped here.
            if (!sections) {
                val[j] = -y * r->value[p];
            } else {
                if (is_basic(j)) continue;
                val[j] = at_upper(j) ? y * r->value[p] : -y * r->value[p];
            }
            ind[c++] = j;
        }
        result->count = c;
        const std::int64_t len = r->row_end[i] - r->row_start[i];
        *ticks += (sections ? 3 : 4) * static_cast<std::uint64_t>(len);
        if (work != nullptr) *work += len;
        return;
    }
    std::int64_t sum = 0;
    // The listed route pays a test and a store per entry more than the
    // dense one, which pays one pass over every column: the dense route
    // wins only once the rows read more entries than there are columns.
    bool dense = false;
    for (std::int32_t k = 0; k < rho->count; ++k) {
        const std::int32_t i = rho->ind[k];
        sum += r->row_end[i] - r->row_start[i];
        *ticks += 3;
        // With 1000 columns, rows of 600 and 500 entries pass the limit at 1100 and choose the
        // dense route. Counting on under measure_all does not alter that choice; the dense route
        // reports its own count of entries touched.
        if (sum > dim) {
            dense = true;
            if (!measure_all) break;
        }
    }
    if (!dense) {
        std::int32_t c = 0;
        const bool far_acc = dim >= kFarAccumulator;
        for (std::int32_t k = 0; k < rho->count; ++k) {
            // The rows of rho are scattered over the matrix: where a row a
            // few places ahead starts is asked for early, its entries once
            // that is known. Only hints to the cache: the sums are the same.
            if (k + 8 < rho->count) {
                __builtin_prefetch(r->row_start + rho->ind[k + 8]);
                __builtin_prefetch(r->row_end + rho->ind[k + 8]);
            }
            if (k + 4 < rho->count) {
                const std::int64_t ahead = r->row_start[rho->ind[k + 4]];
                __builtin_prefetch(r->col_index + ahead);
                __builtin_prefetch(r->value + ahead);
            }
            if (far_acc && k + 1 < rho->count) {
                const std::int32_t next = rho->ind[k + 1];
                for (std::int64_t p = r->row_start[next]; p < r->row_end[next]; ++p)
                    __builtin_prefetch(acc + r->col_index[p]);
            }
            const std::int32_t i = rho->ind[k];
            const double y = rho->val[k];
            const std::int64_t end = r->row_end[i];
            for (std::int64_t p = r->row_start[i]; p < end; ++p) {
                const std::int32_t j = r->col_index[p];
                // Listed without a branch: whether a column was reached
                // before follows no pattern a predictor could learn.
                const Acc before = acc[j];
                // The column is written to ind[c] each time, but c moves on only if its slot was
                // still zero; otherwise the next entry overwrites it. This route reads at most dim
                // entries in total, so the write stays within dim slots.
                ind[c] = j;
                c += before == 0 ? 1 : 0;
                const Acc after = before - static_cast<Acc>(y) * r->value[p];
                // A sum that returns to zero, such as 2 - 2, is replaced by the marker. A plain
                // zero would look like an unreached column, and the next entry would list it a
                // second time.
                acc[j] = after == 0 ? static_cast<Acc>(kCancelled) : after;
            }
            *ticks += 3 * static_cast<std::uint64_t>(r->row_end[i] - r->row_start[i]) + (k > 0 ? 4 : 0);
        }
        if (stored_upper != nullptr) {
            // Only the double route comes here: acc is the result's array.
            *listed = c;
            // The reader then gets the list as it stands, with kernel signs and cancelled entries
            // still in it, and has to finish it itself.
            if (raw != nullptr) *raw = true;
            else c = spxk::unsign_listed(c, ind, val, [stored_upper](std::int32_t j) { return stored_upper[j] != 0; });
        }
        if (sections) {
            std::int32_t kept = 0;
            for (std::int32_t t = 0; t < c; ++t) {
                const std::int32_t j = ind[t];
                if (acc[j] == kCancelled || is_basic(j)) {
                    // A column dropped from the list must be zeroed now, as the copy below walks
                    // the kept columns only and would leave its value behind in acc.
                    acc[j] = 0;
                    continue;
                }
                if (at_upper(j)) acc[j] = -acc[j];
                ind[kept++] = j;
            }
            *ticks += 4 * static_cast<std::uint64_t>(c);
            c = kept;
        }
        // With a separate accumulator the sums are rounded to double here and their slots cleared
        // for the next product. When acc is the result's own array there is nothing to move.
        if (static_cast<void*>(acc) != static_cast<void*>(val)) {
            for (std::int32_t t = 0; t < c; ++t) {
                val[ind[t]] = static_cast<double>(acc[ind[t]]);
                acc[ind[t]] = 0;
            }
            *ticks += 3 * static_cast<std::uint64_t>(c);
        }
        result->count = c;
        if (work != nullptr) *work += sum;
        return;
    }
    std::int64_t touched = 0;
    // Nothing is listed while summing. A column whose terms cancel exactly is simply zero, and the
    // scan afterwards passes over it without any marker.
    if (!sections) {
        for (std::int32_t k = 0; k < rho->count; ++k) {
            const std::int32_t i = rho->ind[k];
            const double y = rho->val[k];
            for (std::int64_t p = r->row_start[i]; p < r->row_end[i]; ++p) acc[r->col_index[p]] -= static_cast<Acc>(y) * r->value[p];
            touched += r->row_end[i] - r->row_start[i];
            *ticks += 3 * static_cast<std::uint64_t>(r->row_end[i] - r->row_start[i]) + 4;
        }
    } else {
        // Sections run outermost, so all rows of rho finish one band of columns before the next is
        // touched. Unit rows subtract y without loading their values.
        for (std::int32_t s = 0; s < r->sections; ++s) {
            for (std::int32_t k = 0; k < rho->count; ++k) {
                const std::int32_t i = rho->ind[k];
                const double y = rho->val[k];
                const std::int64_t b = r->section_start[static_cast<std::int64_t>(s) * m + i];
                const std::int64_t e = r->section_start[static_cast<std::int64_t>(s + 1) * m + i];
                if (r->unit_flags != nullptr && r->unit_flags[i])
                    for (std::int64_t p = b; p < e; ++p) acc[r->col_index[p]] -= y;
                else
                    for (std::int64_t p = b; p < e; ++p) acc[r->col_index[p]] -= static_cast<Acc>(y) * r->value[p];
                touched += e - b;
                *ticks += 3 * static_cast<std::uint64_t>(e - b) + 4;
            }
        }
    }
    // Lists the nonzeros, structural columns first when splitting. The scan
    // over every column only gathers the nonzero positions, without a
    // branch (which nonzeros a row has is no pattern a predictor learns);
    // the few it keeps are then finished one by one.
    std::int32_t c = 0;
    auto gather = [&](std::int32_t from, std::int32_t to) {
        // From the first column the doubles take the kernel that lists
        // four positions a step (the same list).
        if constexpr (std::is_same_v<Acc, double>) {
            if (from == 0) {
                c += spxk::gather_nonzeros(acc, to, ind + c);
                return;
            }
        }
        // The same trick as in the listed route: the position is stored each time and c advances
        // for nonzeros only. c cannot run ahead of j, so the write stays inside the list.
        for (std::int32_t j = from; j < to; ++j) {
            ind[c] = j;
            c += acc[j] != 0 ? 1 : 0;
        }
    };
    auto finish = [&](std::int32_t from) {
        std::int32_t kept = from;
        if (stored_upper != nullptr) {
            *listed = c;
            for (std::int32_t t = from; t < c; ++t) {
                const std::int32_t j = ind[t];
                const double v = static_cast<double>(acc[j]);
                // A sum that happens to equal the marker is treated as a cancellation, so the
                // listed and the dense route drop the same values.
                if (std::fabs(v) == kCancelled) {
                    val[j] = 0.0;
                    continue;
                }
                val[j] = spxk::negate_if(v, stored_upper[j] == 0);
                ind[kept++] = j;
            }
            c = kept;
            return;
        }
        for (std::int32_t t = from; t < c; ++t) {
            const std::int32_t j = ind[t];
            // Off the list means the slot must be zero, because a leftover in a shared accumulator
            // would enter the next product.
            if (sections && is_basic(j)) {
                acc[j] = 0;
                continue;
            }
            double v = static_cast<double>(acc[j]);
            if (sections && at_upper(j)) v = -v;
            if (static_cast<void*>(acc) != static_cast<void*>(val)) acc[j] = 0;
            val[j] = v;
            ind[kept++] = j;
        }
        c = kept;
    };
    // The split is made by gathering twice: the first part is finished before the second is
    // appended, so structural counts kept columns only. With nsplit 6 and nonzeros in nonbasic
    // columns 2, 5 and 8, the list is 2, 5, 8 and structural is 2.
    if (nsplit >= 0) {
        gather(0, nsplit < dim ? nsplit : dim);
        finish(0);
        if (structural != nullptr) *structural = c;
        const std::int32_t rest = c;
        gather(nsplit, dim);
        finish(rest);
    } else {
        gather(0, dim);
        finish(0);
    }
    // Charged by the entries listed before the clean-up, so the unsigned product costs the same
    // ticks as the signed one over the same rows.
    const std::int32_t finished = stored_upper != nullptr ? *listed : c;
    *ticks += (sections ? 3 : 2) * static_cast<std::uint64_t>(dim) + static_cast<std::uint64_t>(finished);
    result->count = c;
    if (work != nullptr) *work += touched;
}

}  // namespace

void spx_price_row_hybrid(spx_hvec* result, const spx_svec* rho, const rowwise_matrix* r, const std::int32_t* status,
                          std::int64_t* work, detclock* clock) {
    // Clearing comes first because, without extended slots, result->val is itself the accumulator
    // and must start at zero.
    spxk::hv_clear(result, clock);
    std::uint64_t ticks = 0;
    if (r->xacc != nullptr && r->xacc_count >= result->dim)
        pivot_row<long double>(result, rho, r, status, work, false, -1, nullptr, r->xacc, &ticks);
    else
        pivot_row<double>(result, rho, r, status, work, false, -1, nullptr, result->val, &ticks);
    spxk::charge(clock, ticks);
}

// Gives the unsigned row rho^T a_j, so r has to be in the plain form and stored_upper has to agree
// with the signs stored in it. The sums are formed in double even if xacc exists, since the listed
// clean-up works on the result's own array.
void spx_price_row_alpha(spx_hvec* result, const spx_svec* rho, const rowwise_matrix* r,
                         const std::int32_t* status, const unsigned char* stored_upper, std::int32_t* listed,
                         std::int64_t* work, detclock* clock, bool* raw) {
    spxk::hv_clear(result, clock);
    *listed = 0;
    // Set up front because pivot_row raises it on the listed route only; after an empty rho, a
    // single row or the dense route it stays false and the list is finished.
    if (raw != nullptr) *raw = false;
    std::uint64_t ticks = 0;
    pivot_row<double>(result, rho, r, status, work, false, -1, nullptr, result->val, &ticks, stored_upper, listed, raw);
    spxk::charge(clock, ticks);
}

void spx_price_row_split(std::int32_t n, spx_hvec* result, const spx_svec* rho, const rowwise_matrix* r,
                         const std::int32_t* status, std::int32_t* structural, spx_price_measure* measure,
                         detclock* clock) {
    spxk::hv_clear(result, clock);
    std::uint64_t ticks = 0;
    std::int64_t work = 0;
    std::int64_t all = 0;
    // pivot_row may stop counting once it has chosen a route, so the full entry count of rho's
    // rows is taken separately. It is added to measure->total, which thus builds up over calls.
    if (measure != nullptr)
        for (std::int32_t k = 0; k < rho->count; ++k) all += r->row_end[rho->ind[k]] - r->row_start[rho->ind[k]];
    pivot_row<double>(result, rho, r, status, &work, measure != nullptr, n, structural, result->val, &ticks);
    if (measure != nullptr) measure->total += all;
    spxk::charge(clock, ticks);
}

// Computes base - v^T A on bare row arrays, with no statuses and no sign changes, so signs are
// exactly those in cval. out may be the same array as base, as each element is copied onto itself
// before the rows are subtracted.
void spx_rowprod_sparse(const std::int64_t* rstart, const std::int64_t* rend, const std::int32_t* cind,
                        const double* cval, const spx_svec* v, double* out, const double* base, std::int32_t ncols,
                        detclock* clock) {
    std::uint64_t ticks = (base != nullptr ? 2 : 1) * static_cast<std::uint64_t>(ncols);
    for (std::int32_t j = 0; j < ncols; ++j) out[j] = base != nullptr ? base[j] : 0.0;
    for (std::int32_t k = 0; k < v->count; ++k) {
        const std::int32_t i = v->ind[k];
        const double y = v->val[k];
        for (std::int64_t p = rstart[i]; p < rend[i]; ++p) out[cind[p]] -= y * cval[p];
        ticks += 3 * static_cast<std::uint64_t>(rend[i] - rstart[i]) + 4;
    }
    spxk::charge(clock, ticks);
}

// The same product for a full-length v. Rows with a multiplier of exactly zero are skipped, so a
// mostly zero v costs little beyond the scan of its m entries.
void spx_rowprod_dense(const std::int64_t* rstart, const std::int64_t* rend, const std::int32_t* cind,
                       const double* cval, const double* v, std::int32_t m, double* out, const double* base,
                       std::int32_t ncols, detclock* clock) {
    std::uint64_t ticks = (base != nullptr ? 2 : 1) * static_cast<std::uint64_t>(ncols);
    for (std::int32_t j = 0; j < ncols; ++j) out[j] = base != nullptr ? base[j] : 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        const double y = v[i];
        if (y == 0.0) continue;
        for (std::int64_t p = rstart[i]; p < rend[i]; ++p) out[cind[p]] -= y * cval[p];
        ticks += 3 * static_cast<std::uint64_t>(rend[i] - rstart[i]) + 2;
    }
    spxk::charge(clock, ticks);
}

}  // namespace zelmo

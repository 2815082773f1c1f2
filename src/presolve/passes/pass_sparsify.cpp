// Sparsification: a multiple of an equality row added to another row when
// that cancels at least two more entries than it creates. Columns that gain
// an entry move to the free end of the column storage; packing reclaims the
// holes. The rewrite leaves a record for the dual replay only: the primal
// values are unchanged, but the dual of the equality row gains m times the
// dual of the rewritten row.
#include <algorithm>
#include <climits>
#include <cmath>

#include "env/env.hpp"
#include "presolve/driver.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// Stands for "no multiplier yet". It cannot be mistaken for an accepted one, since those are at
// most kMaxMultiplier in size.
constexpr double kUnset = 1e75;
// Larger multipliers are refused because they would magnify the rounding errors of the equality
// row in the row it is added to.
constexpr double kMaxMultiplier = 20.0;
// A sum smaller than this counts as cancelled, both when the gain is estimated and when the row is
// rewritten; the two have to agree for the estimate to hold.
constexpr double kCancel = 1e-10;

// A scratch array freed when it leaves scope, which covers the many early returns of the pass. The
// constructor cannot report a failure, so the user has to test p for null. Copying is disabled
// because two owners would free the same block.
template <class T>
struct owned {
    mem_allocator* a;
    T* p;
    owned(mem_allocator* al, std::int64_t n) : a(al), p(blk_alloc<T>(al, std::max<std::int64_t>(n, 1))) {}
    ~owned() { mem_free(a, p); }
    owned(const owned&) = delete;
    owned& operator=(const owned&) = delete;
    T& operator[](std::int64_t k) { return p[k]; }
};

// Whether row r of a MIP is a set-packing row after complementing: integer
// columns only, one coefficient magnitude, and a right-hand side that lets
// at most one of them be nonzero.
std::int32_t packing_row(const presolve_state* ps, std::int32_t r) {
    // The integer count must equal the count of present entries, so a single continuous column
    // disqualifies the row.
    if (ps->row_int_cnt == nullptr || ps->row_int_cnt[r] != ps->row_len[r]) return 0;
    double mag = -1.0;
    std::int32_t pos = 0, neg = 0;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        if (ps->col_len[ps->rw_col_ind[p]] <= 0) continue;
        const double a = ps->rw_val[p];
        if (mag < 0) mag = std::fabs(a);
        else if (std::fabs(std::fabs(a) - mag) > 1e-10) return 0;
        if (a > 0) ++pos;
        else ++neg;
    }
    if (mag <= 0) return 0;
    const double b = ps->rhs[r], tol = ps->feas_tol;
    // Replacing a 0-1 column z of negative coefficient by 1 - z' moves mag to the right-hand side,
    // so neg * mag + b is the side after complementing. For x + y - z <= 0 it is 1, which is
    // within mag = 1, and the row qualifies; x + y <= 2 gives 2 and does not. The 'G' test is the
    // same on the negated row.
    const bool p_l = neg * mag + b < mag + tol;
    const bool p_g = pos * mag - b < mag + tol;
    switch (ps->sense[r]) {
        case 'L': return p_l ? 1 : 0;
        case 'G': return p_g ? 1 : 0;
        // An equality implies both inequalities, so one qualifying direction is enough.
        case 'E': return p_l || p_g ? 1 : 0;
        default: return 0;
    }
}

// Recomputes what a rewritten row carries: its activity bounds, its count
// of non-continuous columns, and its removal when it became empty and is
// satisfied.
void refresh_row(presolve_state* ps, std::int32_t r) {
    double hi = 0.0, lo = 0.0;
    std::int32_t hi_inf = 0, lo_inf = 0, ints = 0;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double a = ps->rw_val[p];
        double l = ps->lb[j], u = ps->ub[j];
        // Finite bounds are scaled by the factor that moves them outward, chosen by their sign, so
        // that rounding does not make the activity range too narrow.
        if (u < kPreInf) u = u > 0 ? u * kPreUp : u * kPreDown;
        if (l > -kPreInf) l = l > 0 ? l * kPreDown : l * kPreUp;
        const double top = a > 0 ? u : l, bottom = a > 0 ? l : u;
        // Infinite contributions are counted, not summed, which keeps the finite part usable. For
        // 2x - 3y with x in [0, 4] and y in [1, infinity) the maximum is about 8 - 3 = 5, while
        // the minimum has a finite part of 0 and one infinite term.
        if (std::fabs(top) >= kPreInf) ++hi_inf;
        else hi += a * top;
        if (std::fabs(bottom) >= kPreInf) ++lo_inf;
        else lo += a * bottom;
        if (ps->ctype != nullptr && ps->ctype[j] != 'C') ++ints;
    }
    ps->act_max[r] = hi;
    ps->act_min[r] = lo;
    ps->act_max_inf[r] = hi_inf;
    ps->act_min_inf[r] = lo_inf;
    if (ps->row_int_cnt != nullptr) ps->row_int_cnt[r] = ints;
    // An empty row reads 0 against its right-hand side. If that does not hold within the
    // tolerance, the row is left in place with length 0 and not counted as removed.
    if (ps->row_len[r] == 0) {
        const double b = ps->rhs[r], tol = ps->feas_tol;
        const char s = ps->sense[r];
        const bool ok = (s == 'L' && b >= -tol) || (s == 'G' && b <= tol) || (s == 'E' && std::fabs(b) <= tol);
        if (ok) {
            ps->row_len[r] = -1;
            ++ps->rows_removed;
        }
    }
}

}  // namespace

// Closes the holes in the column storage and drops entries of removed rows. With grow set it also
// makes sure there is free space at the end. Arrays may be reallocated, so callers have to read
// their pointers and the column slices from ps again afterwards.
int pre_compact_columns(zlmenv* env, presolve_state* ps, std::int32_t grow) {
    mem_allocator* a = env_allocator(env);
    detclock* counter = pre_counter(env);
    const std::int32_t n = ps->orig_cols;
    std::int64_t total = 0, kept = 0;
    bool ordered = true;
    for (std::int32_t j = 0; j < n; ++j) {
        if (ps->col_len[j] > 0) total += ps->col_len[j];
        // A column moved to the free end starts behind later columns, and this is where it shows
        // up.
        if (j > 0 && ps->col_beg[j] < ps->col_beg[j - 1]) ordered = false;
        if (ps->col_len[j] >= 1)
            for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
                if (ps->row_len[ps->row_ind[p]] > 0) ++kept;
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(n));
    if (grow) {
        if (total > INT64_MAX - ps->orig_rows) return ZLMERR_LIMITS_TOO_BIG;
        // The extra orig_rows slots suffice for moving any one column: a column without an entry
        // in some row has at most orig_rows - 1 entries, and with the new one at most orig_rows.
        const std::int64_t need = ps->orig_rows + std::max(total, kept);
        if (ps->nz_cap < need) {
            int rc = blk_resize(a, &ps->row_ind, need);
            if (rc == 0) rc = blk_resize(a, &ps->mat_val, need);
            if (rc == 0) rc = blk_resize(a, &ps->rw_col_ind, need);
            if (rc == 0) rc = blk_resize(a, &ps->rw_val, need);
            if (rc != 0) return rc;
            ps->nz_cap = need;
        }
    }
    // The slices are in order, end exactly at the entry count and hold no entry of a removed row,
    // so there is nothing to close.
    if (ordered && n > 0 && ps->col_end[n - 1] == total && kept == total) return 0;
    std::int32_t* tmp_ind = nullptr;
    double* tmp_val = nullptr;
    if (!ordered) {
        // Out of order, an in-place write could land on a slice that has not been read yet, so the
        // packed result is built aside and copied back.
        tmp_ind = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(kept, 1));
        tmp_val = blk_alloc<double>(a, std::max<std::int64_t>(kept, 1));
        if (tmp_ind == nullptr || tmp_val == nullptr) {
            mem_free(a, tmp_ind);
            mem_free(a, tmp_val);
            return ZLMERR_NO_MEMORY;
        }
    }
    std::int32_t* out_ind = ordered ? ps->row_ind : tmp_ind;
    double* out_val = ordered ? ps->mat_val : tmp_val;
    std::int64_t at = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        // The old ends are saved before col_beg is overwritten. In the ordered case the write
        // position does not pass b, so packing in place loses nothing.
        const std::int64_t b = ps->col_beg[j], e = ps->col_end[j];
        ps->col_beg[j] = at;
        if (ps->col_len[j] >= 1)
            for (std::int64_t p = b; p < e; ++p) {
                if (ps->row_len[ps->row_ind[p]] <= 0) continue;
                out_ind[at] = ps->row_ind[p];
                out_val[at] = ps->mat_val[p];
                ++at;
            }
        ps->col_end[j] = at;
    }
    ps->col_beg[n] = at;
    if (!ordered) {
        std::copy(tmp_ind, tmp_ind + at, ps->row_ind);
        std::copy(tmp_val, tmp_val + at, ps->mat_val);
        mem_free(a, tmp_ind);
        mem_free(a, tmp_val);
    }
    clk_charge(counter, 5 * static_cast<std::uint64_t>(at) * (ordered ? 1 : 2) + 3 * static_cast<std::uint64_t>(n));
    return 0;
}

// For each equality row l the pass counts the net gain of two multipliers per neighbouring row,
// picks the rows worth rewriting, resets the counters and then rewrites the picked rows one at a
// time. dense and in_r are all zero between rewrites, and each path that goes on to another
// candidate has to restore that.
int pre_sparsify_rows(zlmenv* env, zlmlp* lp, presolve_state* ps) {
    (void)lp;
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    if (n < 1 || m < 1) return 0;
    mem_allocator* a = env_allocator(env);
    detclock* counter = pre_counter(env);
    // Packed first, so that the free space begins right at the end of the last column.
    if (int rc = pre_compact_columns(env, ps, 0); rc != 0) return rc;
    std::int64_t free_pos = ps->col_end[n - 1];
    owned<std::int32_t> cand(a, m), cnt1(a, m), cnt2(a, m), packing(a, m), rows(a, m);
    owned<double> cand_mult(a, m), mult1(a, m), mult2(a, m), dense(a, n);
    owned<std::uint8_t> in_r(a, n);
    if (in_r.p == nullptr || cand.p == nullptr || cnt1.p == nullptr || cnt2.p == nullptr || packing.p == nullptr || rows.p == nullptr ||
        cand_mult.p == nullptr || mult1.p == nullptr || mult2.p == nullptr || dense.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += std::max(ps->col_len[j], 0);
    // INT_MIN in cnt1 means that the row has not been met for the current equality row.
    std::fill(cnt1.p, cnt1.p + m, INT_MIN);
    std::fill(cnt2.p, cnt2.p + m, INT_MIN);
    std::fill(packing.p, packing.p + m, -1);
    std::fill(dense.p, dense.p + n, 0.0);
    std::fill(in_r.p, in_r.p + n, std::uint8_t{0});
    // For 1000 columns and 5000 entries this is 100000 + 100000 + 50000 = 250000. Only applied
    // rewrites add to work, and the test is made between equality rows, so the candidates of the
    // current one are all handled even if they go past the budget.
    const std::int64_t budget = 100 * static_cast<std::int64_t>(n) + 100000 + 10 * nnz;
    std::int64_t work = 0;
    std::uint64_t units = 0;
    // Rows to use: in queue mode only those near the rows queued since the
    // last pass, when few enough were queued; else all of them, in order.
    // The work budget bounds the pass either way.
    std::int32_t use_list = 0, nrows = m;
    if (ps->queue_mode != 0 && ps->row_pend_list != nullptr) {
        if (int rc = pre_neighbour_list_2(env, &use_list, &nrows, rows.p, m, n, ps->row_pend_start,
                                          ps->row_pend_list, ps->row_beg, ps->row_end, ps->rw_col_ind,
                                          ps->col_beg, ps->col_end, ps->row_ind, ps->row_len, ps->col_len, 0);
            rc != 0)
            return rc;
    }
    if (!use_list) {
        nrows = m;
        for (std::int32_t i = 0; i < m; ++i) rows[i] = i;
    }
    for (std::int32_t t = 0; t < nrows && work < budget; ++t) {
        const std::int32_t l = rows[t];
        // Only an equality can be added with a multiplier of either sign without changing the
        // solutions of the system. The length test also passes over removed rows.
        if (ps->row_len[l] <= 1 || ps->sense[l] != 'E') continue;
        const std::int64_t lb = ps->row_beg[l], le = ps->row_end[l];
        // Counting: two candidate multipliers per neighbouring row and
        // their net gains.
        for (std::int64_t p = lb; p < le; ++p) {
            const std::int32_t k = ps->rw_col_ind[p];
            if (ps->col_len[k] <= 0) continue;
            const double al = ps->rw_val[p];
            for (std::int64_t q = ps->col_beg[k]; q < ps->col_end[k]; ++q) {
                const std::int32_t r = ps->row_ind[q];
                if (ps->row_len[r] <= 0) continue;
                const double ar = ps->mat_val[q];
                if (cnt1[r] == INT_MIN) {
                    // The count starts at minus the length of l. A shared column adds 1, and a
                    // column that cancels adds 1 more, so the result is cancellations minus
                    // fill-ins. If l has 4 columns and r shares 3 of them, all cancelling, the
                    // count is -4 + 3 + 3 = 2: three entries go and one is created.
                    cnt1[r] = cnt2[r] = -ps->row_len[l];
                    mult1[r] = mult2[r] = kUnset;
                }
                ++cnt1[r];
                ++cnt2[r];
                // The first usable ratio becomes the first multiplier, and the first one that
                // disagrees with it the second. For l = (1, 1, 1) and r = (2, -3, -3) these are -2
                // and 3, with counts -3 + 3 + 1 = 1 and -3 + 3 + 2 = 2, so the second wins. A
                // ratio above the limit leaves the place open for a later column.
                if (mult1[r] == kUnset) {
                    mult1[r] = -ar / al;
                    if (std::fabs(mult1[r]) <= kMaxMultiplier) ++cnt1[r];
                    else mult1[r] = kUnset;
                } else if (std::fabs(mult1[r] * al + ar) < kCancel) {
                    ++cnt1[r];
                } else if (mult2[r] == kUnset) {
                    mult2[r] = -ar / al;
                    if (std::fabs(mult2[r]) <= kMaxMultiplier) ++cnt2[r];
                    else mult2[r] = kUnset;
                } else if (std::fabs(mult2[r] * al + ar) < kCancel) {
                    ++cnt2[r];
                }
            }
            units += 4 * static_cast<std::uint64_t>(ps->col_end[k] - ps->col_beg[k]);
        }
        // Choice.
        std::int32_t n_acc = 0;
        for (std::int64_t p = lb; p < le; ++p) {
            const std::int32_t k = ps->rw_col_ind[p];
            if (ps->col_len[k] <= 0) continue;
            for (std::int64_t q = ps->col_beg[k]; q < ps->col_end[k]; ++q) {
                const std::int32_t r = ps->row_ind[q];
                // Row l meets itself in its own columns and has to be left out, since adding -1
                // times itself would wipe it out.
                if (r == l || ps->row_len[r] <= 0 || cnt1[r] == INT_MIN) continue;
                // A net gain of at least 2 is required from one of the two multipliers.
                if (cnt1[r] <= 1 && cnt2[r] <= 1) continue;
                const bool second = cnt1[r] < cnt2[r];
                const double mult = second ? mult2[r] : mult1[r];
                const std::int32_t gain = second ? cnt2[r] : cnt1[r];
                // Worked out on first need and kept for the rest of the pass.
                if (packing[r] < 0) packing[r] = packing_row(ps, r);
                // A packing row is rewritten only if fewer than 3 entries would remain: with 5
                // entries a gain of 2 leaves it alone, a gain of 3 is accepted.
                if (ps->row_len[r] - gain < 3 || packing[r] == 0) {
                    cand[n_acc] = r;
                    cand_mult[n_acc] = mult;
                    ++n_acc;
                    // A row shares several columns with l and comes up once for each; clearing its
                    // counts lists it once and keeps cand within its m slots.
                    cnt1[r] = cnt2[r] = INT_MIN;
                }
            }
            units += 3 * static_cast<std::uint64_t>(ps->col_end[k] - ps->col_beg[k]);
        }
        // Reset.
        for (std::int64_t p = lb; p < le; ++p) {
            const std::int32_t k = ps->rw_col_ind[p];
            if (ps->col_len[k] <= 0) continue;
            // Rows that were passed over still carry counts. Resetting cnt1 is enough, because the
            // counting loop sets up all four values again when it finds INT_MIN there.
            for (std::int64_t q = ps->col_beg[k]; q < ps->col_end[k]; ++q) cnt1[ps->row_ind[q]] = INT_MIN;
            units += 3 * static_cast<std::uint64_t>(ps->col_end[k] - ps->col_beg[k]);
        }
        // Application.
        for (std::int32_t c = 0; c < n_acc; ++c) {
            const std::int32_t r = cand[c];
            const double mlt = cand_mult[c];
            if (ps->row_len[r] <= 0) continue;
            // Scatter r + m l and check that the rewrite fits the row's slot.
            for (std::int64_t p = lb; p < le; ++p) dense[ps->rw_col_ind[p]] = 0.0;
            std::int64_t present = 0;
            for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
                dense[ps->rw_col_ind[p]] = ps->rw_val[p];
                if (ps->col_len[ps->rw_col_ind[p]] > 0) ++present;
            }
            std::int64_t new_len = 0, fills = 0;
            for (std::int64_t p = lb; p < le; ++p) {
                const std::int32_t k = ps->rw_col_ind[p];
                if (ps->col_len[k] <= 0) continue;
                double& d = dense[k];
                d += mlt * ps->rw_val[p];
                // Set to exactly zero because the steps below compare with 0.0 to tell a dropped
                // entry from a kept one.
                if (std::fabs(d) < kCancel) d = 0.0;
            }
            for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
                const std::int32_t k = ps->rw_col_ind[p];
                if (ps->col_len[k] > 0 && dense[k] != 0.0) ++new_len;
            }
            // Fill-in: columns of l with a nonzero sum that r did not have.
            for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) in_r[ps->rw_col_ind[p]] = 1;
            for (std::int64_t p = lb; p < le; ++p) {
                const std::int32_t k = ps->rw_col_ind[p];
                if (ps->col_len[k] > 0 && dense[k] != 0.0 && !in_r[k]) ++fills;
            }
            for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) in_r[ps->rw_col_ind[p]] = 0;
            // At least two entries must really go: from 6 present entries, 4 remaining are
            // accepted and 5 are not. The second test is needed because rows, unlike columns, are
            // not moved to a larger place.
            if (new_len + fills >= present - 1 || new_len + fills > ps->row_end[r] - ps->row_beg[r]) {
                // The realised gain fell short (rounding): leave r alone.
                for (std::int64_t p = lb; p < le; ++p) dense[ps->rw_col_ind[p]] = 0.0;
                for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) dense[ps->rw_col_ind[p]] = 0.0;
                continue;
            }
            // Called while row r still lists the columns it is about to lose.
            pre_queue_neighbors(ps, r, 0, 0, counter);
            if (!ps->is_mip) {
                postsolve_record* rec = pre_push_postsolve(env, ps, 1);
                if (rec == nullptr) return ZLMERR_NO_MEMORY;
                rec->kind = kPsRowCombination;
                rec->index = r;
                rec->count = 1;
                rec->a = rec->b = rec->c = 0.0;
                rec->ind[0] = l;
                rec->val[0] = mlt;
                rec->next = ps->reduction_list;
                ps->reduction_list = rec;
            }
            // Columns no longer present were skipped in the sum, so dense still holds their old
            // coefficient and they pass through unchanged.
            for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) ps->rw_val[p] = dense[ps->rw_col_ind[p]];
            // The right-hand side takes the same multiple as the coefficients: with a multiplier
            // of -2, a side of 8 and an equality equal to 3 it becomes 8 - 6 = 2. The sense of r
            // stays as it is.
            ps->rhs[r] += mlt * ps->rhs[l];
            work += ps->row_len[l] + ps->row_len[r];
            // Column-wise: entries of r in the columns of l take the new
            // value or go.
            for (std::int64_t p = lb; p < le; ++p) {
                const std::int32_t k = ps->rw_col_ind[p];
                if (ps->col_len[k] <= 0) continue;
                std::int64_t at = ps->col_beg[k];
                for (std::int64_t q = ps->col_beg[k]; q < ps->col_end[k]; ++q) {
                    const std::int32_t i = ps->row_ind[q];
                    if (i == r) {
                        // A cancelled entry is dropped by not copying it. Entries of removed rows
                        // go in the same sweep, so the slice length can serve as the new column
                        // count.
                        if (dense[k] == 0.0) continue;
                        ps->row_ind[at] = i;
                        ps->mat_val[at] = dense[k];
                        ++at;
                    } else if (ps->row_len[i] > 0) {
                        ps->row_ind[at] = i;
                        ps->mat_val[at] = ps->mat_val[q];
                        ++at;
                    }
                }
                units += 3 * static_cast<std::uint64_t>(ps->col_end[k] - ps->col_beg[k]);
                ps->col_end[k] = at;
                ps->col_len[k] = static_cast<std::int32_t>(at - ps->col_beg[k]);
                work += ps->col_len[k];
            }
            // Row r packed; dense cleared for its columns, so what is left
            // nonzero is fill-in.
            std::int64_t at = ps->row_beg[r];
            for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
                const std::int32_t k = ps->rw_col_ind[p];
                const double v = ps->rw_val[p];
                // Cleared even for columns that are dropped, so that no value leaks into the
                // fill-in loop or the next candidate.
                dense[k] = 0.0;
                if (ps->col_len[k] <= 0 || v == 0.0) continue;
                ps->rw_col_ind[at] = k;
                ps->rw_val[at] = v;
                ++at;
            }
            ps->row_end[r] = at;
            bool filled = false;
            for (std::int64_t p = lb; p < le; ++p) {
                const std::int32_t k = ps->rw_col_ind[p];
                if (ps->col_len[k] <= 0 || dense[k] == 0.0) continue;
                const double v = dense[k];
                dense[k] = 0.0;
                // The slot has room, because the entries kept plus the fill-ins were checked
                // against its size above.
                ps->rw_col_ind[ps->row_end[r]] = k;
                ps->rw_val[ps->row_end[r]] = v;
                ++ps->row_end[r];
                filled = true;
                // The column moves to the free end with r in row order.
                const std::int64_t len = ps->col_end[k] - ps->col_beg[k];
                if (free_pos + len + 1 > ps->nz_cap) {
                    // Entries just written for r survive this packing because row_len[r] still
                    // holds its old positive value; it is updated only after the fill-in loop. The
                    // rows are not moved, so lb and le stay valid.
                    if (int rc = pre_compact_columns(env, ps, 1); rc != 0) return rc;
                    free_pos = ps->col_end[n - 1];
                    // The free position must lie behind every column, or the copy below would
                    // overwrite one of them.
                    for (std::int32_t j = 0; j < n; ++j) free_pos = std::max(free_pos, ps->col_end[j]);
                }
                std::int64_t dst = free_pos;
                bool placed = false;
                for (std::int64_t q = ps->col_beg[k]; q < ps->col_end[k]; ++q) {
                    // Inserted before the first larger row index to keep the column sorted: rows
                    // 2, 5, 9 with r = 6 become 2, 5, 6, 9.
                    if (!placed && ps->row_ind[q] > r) {
                        ps->row_ind[dst] = r;
                        ps->mat_val[dst] = v;
                        ++dst;
                        placed = true;
                    }
                    ps->row_ind[dst] = ps->row_ind[q];
                    ps->mat_val[dst] = ps->mat_val[q];
                    ++dst;
                }
                // No larger row index was found, so the entry goes last.
                if (!placed) {
                    ps->row_ind[dst] = r;
                    ps->mat_val[dst] = v;
                    ++dst;
                }
                units += 5 * static_cast<std::uint64_t>(len + 1);
                // The column switches to its new place only after the copy is complete; the old
                // one becomes a hole until the next packing.
                ps->col_beg[k] = free_pos;
                ps->col_end[k] = dst;
                free_pos = dst;
                ++ps->col_len[k];
            }
            ps->row_len[r] = static_cast<std::int32_t>(ps->row_end[r] - ps->row_beg[r]);
            // Fill-ins were appended at the end of the row and break its column order; dropping
            // entries alone does not. The coefficients travel with the indices as 64-bit patterns,
            // without any conversion of their values.
            if (filled) {
                const std::int64_t b = ps->row_beg[r];
                sort_int_asc_long(ps->row_len[r], ps->rw_col_ind + b, reinterpret_cast<std::int64_t*>(ps->rw_val + b),
                                  counter);
            }
            // Adds the whole length of the rewritten row, not the number of coefficients that
            // differ.
            ps->coefs_changed += ps->row_len[r];
            refresh_row(ps, r);
            units += 5 * static_cast<std::uint64_t>(ps->row_len[r] + ps->row_len[l]);
        }
    }
    clk_charge(counter, units);
    // Moved columns have left holes and an order that no longer follows the index, so the storage
    // is packed again before the pass ends.
    return pre_compact_columns(env, ps, 0);
}

}  // namespace zelmo

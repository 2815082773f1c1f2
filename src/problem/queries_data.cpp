// Problem-data queries: counts, objective, right-hand sides, senses, bounds,
// range values, single coefficients and whole columns or rows of the
// matrix, all in the caller's units.
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

detclock* ticks(const zlmenv* env) { return clk_current(env); }

// Steps 4 and 5 of a range copy: the range against 0..count-1 under the
// entry point's name, then the output.
int range_and_output(zlmenv* env, const char* name, int begin, int end, std::int64_t count,
                     const void* out) {
    // The range is judged first, so a call with both a bad range and a NULL output reports the
    // range.
    if (!api_check_range(env, name, begin, end, 0, count)) return ZLMERR_INDEX_RANGE;
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    return 0;
}

// Caller's value of one stored matrix entry.
inline double caller_coef(const lp_data* d, bool scaled, std::int32_t row, std::int32_t col,
                          double stored) {
    // Undoes both scalings of an entry: with row factor 2, stored value 1.5 and column factor 4
    // the caller reads 12.
    return scaled ? d->rowscale[row] * stored * d->colscale[col] : stored;
}

// Shared body of the lower- and upper-bound copies: infinite bounds are
// never unscaled.
int copy_bounds(zlmenv* env, zlmlp* lp, double* out, int begin, int end, bool lower,
                const char* name) {
    // lp is this function's own copy of the pointer, and q_open may replace it with the base
    // problem. Counts, bounds and scale factors must therefore be read through lp after this call,
    // and only when it succeeded.
    int status = q_open(env, &lp);
    if (status == 0) status = range_and_output(env, name, begin, end, lp->data->ncols, out);
    if (status != 0) return status;
    if (end < begin) return 0;
    const lp_data* d = lp->data;
    const double* src = (lower ? d->lb : d->ub) + begin;
    // Widened before the subtraction, because end - begin + 1 in int would overflow for a range
    // such as 0..2147483647.
    const std::int64_t n = static_cast<std::int64_t>(end) - begin + 1;
    if (lp_is_scaled(lp)) {
        const double* c = d->colscale + begin;
        for (std::int64_t k = 0; k < n; ++k) {
            const double v = src[k];
            // Only the infinity on the bound's own side is kept as stored: at or below -kInfBound
            // for lower bounds, at or above kInfBound for upper bounds. Dividing it by a factor
            // above 1 would bring it under the threshold and turn it into a finite bound.
            const bool infinite = lower ? v <= -kInfBound : v >= kInfBound;
            // Bounds divide by the column factor while coefficients multiply by it, so the factor
            // cancels in coefficient times bound. A stored bound of 6 with factor 4 reads as 1.5.
            out[k] = infinite ? v : v / c[k];
        }
    } else {
        std::memcpy(out, src, sizeof(double) * static_cast<std::size_t>(n));
    }
    clk_charge(ticks(env), 2 * static_cast<std::uint64_t>(n));
    return 0;
}

// Rows and columns copies share the prologue: zeroed outputs, the checks
// of the entry point already made, a flush.
void zero_outputs(std::int64_t* nzcnt, std::int64_t* surplus) {
    // Both outputs are optional at this point, since the NULL tests of the callers come later.
    if (nzcnt != nullptr) *nzcnt = 0;
    if (surplus != nullptr) *surplus = 0;
}

// Values begin..end in the caller's units: times the scale factors when
// the problem is scaled (scale not NULL), else copied as stored.
void copy_scaled(zlmenv* env, double* out, const double* values, const double* scale, int begin,
                 int end) {
    // The range must hold at least one element: an empty one could give a negative n, which would
    // become a huge size in the memcpy. The callers return on end < begin before they get here.
    const std::int64_t n = static_cast<std::int64_t>(end) - begin + 1;
    if (scale != nullptr) {
        // Objective entries and right-hand sides multiply by their factor, unlike bounds, which
        // divide.
        for (std::int64_t k = 0; k < n; ++k) out[k] = values[begin + k] * scale[begin + k];
        clk_charge(ticks(env), 3 * static_cast<std::uint64_t>(n));
    } else {
        std::memcpy(out, values + begin, sizeof(double) * static_cast<std::size_t>(n));
        clk_charge(ticks(env), 2 * static_cast<std::uint64_t>(n));
    }
}

}  // namespace

// ---------------------------------------------------------------- shared steps

int q_open_noflush(zlmenv* env, zlmlp** lp) {
    // Only the environment check depends on env; the fixed-type resolution below runs for internal
    // callers as well.
    if (env != nullptr) {
        if (int status = api_check_env(env, *lp); status != 0) return status;
    }
    // Resolved into a local first, so *lp keeps its value when the resolution fails.
    zlmlp* base = *lp;
    if (!lp_resolve_fixed(*lp, &base)) return ZLMERR_NO_PROBLEM;
    *lp = base;
    return 0;
}

int q_open(zlmenv* env, zlmlp** lp) {
    if (int status = q_open_noflush(env, lp); status != 0) return status;
    // The flush must act on the resolved problem, so it comes second. When it fails, *lp has
    // already been replaced.
    return chg_flush(env, *lp);
}

// Row queries flush only when something is pending.
static int q_open_flush_pending(zlmenv* env, zlmlp** lp) {
    // The cache is read through *lp after the resolution, so it is the base problem's cache that
    // decides whether a flush is needed.
    if (int status = q_open_noflush(env, lp); status != 0) return status;
    const chg_cache* c = (*lp)->data->cache;
    return c != nullptr && !c->empty ? chg_flush(env, *lp) : 0;
}

// ---------------------------------------------------------------- counts

std::int64_t lp_num_nz(zlmenv* env, zlmlp* lp, int* status) {
    if (status != nullptr) *status = 0;
    if (!lp_is_valid(lp)) {
        if (status != nullptr) *status = ZLMERR_NO_PROBLEM;
        return 0;
    }
    const chg_cache* c = lp->data->cache;
    // Other pending forms are left in place and their count is added below, so a count query
    // flushes only when triplets are waiting.
    if (c != nullptr && !c->empty && c->nz_count > 0 && c->nz_form == kNzTriplets) {
        // Triplets may repeat an entry; only the flush says how many remain.
        if (int rc = chg_flush(env, lp); rc != 0) {
            if (status != nullptr) *status = rc;
            return 0;
        }
    }
    const lp_data* d = lp->data;
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) nz += d->matcnt[j];
    clk_charge(ticks(env), static_cast<std::uint64_t>(d->ncols));
    // Read again because the flush above may have emptied the cache; its entries are then already
    // in the column counts and must not be added twice. Without a flush, 10 stored and 3 pending
    // entries give 13.
    c = d->cache;
    if (c != nullptr && !c->empty) nz += c->nz_count;
    return nz;
}

std::int64_t lp_num_nz_in_rows(zlmenv* env, zlmlp* lp, const std::int32_t* rowmask) {
    // An invalid problem gives -1 as well, which stays distinct from a true count of 0.
    if (!lp_is_valid(lp) || chg_flush(env, lp) != 0) return -1;
    const lp_data* d = lp->data;
    std::int64_t nz = 0;
    std::int64_t passed = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const std::int64_t b = d->matbeg[j];
        const std::int64_t e = b + d->matcnt[j];
        // Any nonzero mask value counts an entry once. rowmask is indexed by row, so it needs an
        // element for every row that occurs in the columns.
        for (std::int64_t p = b; p < e; ++p) nz += rowmask[d->matind[p]] != 0;
        passed += e - b;
    }
    clk_charge(ticks(env), static_cast<std::uint64_t>(passed + d->ncols));
    return nz;
}

// ---------------------------------------------------------------- range copies

int lp_get_obj(zlmenv* env, zlmlp* lp, double* obj, int begin, int end) {
    int status = q_open(env, &lp);
    if (status == 0) status = range_and_output(env, "ZLMgetobj", begin, end, lp->data->ncols, obj);
    // An empty range leaves here with status 0, which keeps it away from copy_scaled.
    if (status != 0 || end < begin) return status;
    copy_scaled(env, obj, lp->data->obj, lp_is_scaled(lp) ? lp->data->colscale : nullptr, begin, end);
    return 0;
}

int lp_get_rhs(zlmenv* env, zlmlp* lp, double* rhs, int begin, int end) {
    int status = q_open_flush_pending(env, &lp);
    if (status == 0) status = range_and_output(env, "ZLMgetrhs", begin, end, lp->data->nrows, rhs);
    if (status != 0 || end < begin) return status;
    // Rows use the row factors here, where the objective uses the column factors.
    copy_scaled(env, rhs, lp->data->rhs, lp_is_scaled(lp) ? lp->data->rowscale : nullptr, begin, end);
    return 0;
}

int lp_get_sense(zlmenv* env, zlmlp* lp, char* sense, int begin, int end) {
    int status = q_open_flush_pending(env, &lp);
    if (status == 0)
        status = range_and_output(env, "ZLMgetsense", begin, end, lp->data->nrows, sense);
    if (status != 0 || end < begin) return status;
    const std::int64_t n = static_cast<std::int64_t>(end) - begin + 1;
    std::memcpy(sense, lp->data->sense + begin, static_cast<std::size_t>(n));
    clk_charge(ticks(env), 2 * static_cast<std::uint64_t>(n));
    return 0;
}

int lp_get_lb(zlmenv* env, zlmlp* lp, double* lb, int begin, int end) {
    return copy_bounds(env, lp, lb, begin, end, true, "ZLMgetlb");
}

int lp_get_ub(zlmenv* env, zlmlp* lp, double* ub, int begin, int end) {
    return copy_bounds(env, lp, ub, begin, end, false, "ZLMgetub");
}

int lp_get_rngval(zlmenv* env, zlmlp* lp, double* rngval, int begin, int end) {
    if (lp->data->cache != nullptr && !lp->data->cache->empty) {
        if (int status = chg_flush(env, lp); status != 0) return status;
    }
    if (end < begin) return 0;
    const std::int64_t n = static_cast<std::int64_t>(end) - begin + 1;
    // No scale factors are applied even for a scaled problem, matching how lp_get_coef reads the
    // same array.
    const double* r = lp->data->rngval;
    if (r == nullptr)
        std::memset(rngval, 0, sizeof(double) * static_cast<std::size_t>(n));
    else
        std::memcpy(rngval, r + begin, sizeof(double) * static_cast<std::size_t>(n));
    clk_charge(ticks(env), 2 * static_cast<std::uint64_t>(n));
    return 0;
}

// ---------------------------------------------------------------- one coefficient

int lp_get_objoffset(zlmenv* env, zlmlp* lp, double* offset) {
    if (int status = chg_flush(env, lp); status != 0) return status;
    *offset = lp->data->objoffset;
    return 0;
}

int lp_get_coef(zlmenv* env, zlmlp* lp, int i, int j, double* coef) {
    if (int status = chg_flush(env, lp); status != 0) return status;
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp);
    // The objective row has to be tested before the special values of j, because j = -1 means the
    // constant here but the right-hand side for a real row.
    if (i == -1) {
        if (j == -1) {
            *coef = d->objoffset;
        } else if (j < -1) {
            // *coef is left untouched on this path. The other indices are used as given, so the
            // caller must have them in range.
            return ZLMERR_INDEX_RANGE;
        } else {
            *coef = scaled ? d->obj[j] * d->colscale[j] : d->obj[j];
        }
        return 0;
    }
    if (j == -1) {
        *coef = scaled ? d->rhs[i] * d->rowscale[i] : d->rhs[i];
        return 0;
    }
    if (j == -2) {
        // Range values are kept in the caller's units.
        *coef = d->rngval != nullptr ? d->rngval[i] : 0.0;
        return 0;
    }
    const std::int64_t b = d->matbeg[j];
    const std::int64_t e = b + d->matcnt[j];
    *coef = 0.0;
    // A linear search through one column that stops at the first match. An entry that is not
    // stored leaves the 0.0 set above, and the clock is charged for the places looked at.
    std::int64_t p = b;
    while (p < e && d->matind[p] != i) ++p;
    if (p < e) *coef = caller_coef(d, scaled, i, j, d->matval[p]);
    clk_charge(ticks(env), static_cast<std::uint64_t>(p - b + 1));
    return 0;
}

// ---------------------------------------------------------------- columns

int lp_get_cols(zlmenv* env, zlmlp* lp, std::int64_t* nzcnt, std::int64_t* cmatbeg,
                int* cmatind, double* cmatval, std::int64_t cmatspace, std::int64_t* surplus,
                int begin, int end) {
    // Cleared before the flush, so a failed flush leaves zeros rather than stale values.
    zero_outputs(nzcnt, surplus);
    if (int status = chg_flush(env, lp); status != 0) return status;
    const lp_data* d = lp->data;
    detclock* counter = ticks(env);
    const std::int64_t ncol = end >= begin ? static_cast<std::int64_t>(end) - begin + 1 : 0;

    // Handled before the NULL tests because a size query may omit every output except surplus.
    // Three columns with 2, 0 and 5 entries give a surplus of -7.
    if (cmatspace == 0 && surplus != nullptr) {
        std::int64_t need = 0;
        for (std::int64_t k = 0; k < ncol; ++k) need += d->matcnt[begin + k];
        if (cmatbeg != nullptr && ncol > 0)
            std::memset(cmatbeg, 0, sizeof(std::int64_t) * static_cast<std::size_t>(ncol));
        clk_charge(counter, static_cast<std::uint64_t>(ncol));
        *surplus = -need;
        return need > 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
    }
    if (nzcnt == nullptr || cmatbeg == nullptr || cmatind == nullptr || cmatval == nullptr ||
        surplus == nullptr)
        return ZLMERR_NULL_POINTER;

    const bool scaled = lp_is_scaled(lp);
    std::int64_t p = 0;
    for (std::int64_t k = 0; k < ncol; ++k) {
        const std::int32_t j = static_cast<std::int32_t>(begin + k);
        // Written even once the space has run out, which keeps the begin array complete on a
        // negative surplus.
        cmatbeg[k] = p;
        const std::int64_t b = d->matbeg[j];
        const std::int64_t cnt = d->matcnt[j];
        // Entries beyond the space are counted but not written.
        const std::int64_t fit = p >= cmatspace ? 0 : (cnt < cmatspace - p ? cnt : cmatspace - p);
        for (std::int64_t q = 0; q < fit; ++q) {
            const std::int32_t r = d->matind[b + q];
            cmatind[p + q] = r;
            cmatval[p + q] = caller_coef(d, scaled, r, j, d->matval[b + q]);
        }
        // Advances by the full count, not by what was written. With space 5 and columns of 3 and 4
        // entries, fit is 3 then 2, the begins are 0 and 3, p ends at 7, surplus is -2 and nzcnt
        // is 5.
        p += cnt;
    }
    clk_charge(counter, 3 * static_cast<std::uint64_t>(p) + 3 * static_cast<std::uint64_t>(ncol));
    *surplus = cmatspace - p;
    *nzcnt = *surplus < 0 ? cmatspace : p;
    return *surplus < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

// ---------------------------------------------------------------- rows

// The matrix is held by columns, so rows are gathered by one pass over the
// caller's columns: a first pass counts the entries per row of the range
// into the begin array, a second places each entry at the next free place
// of its row, so column indices ascend within every row. Two passes over
// the entries whatever the number of rows asked for.
int lp_get_rows(zlmenv* env, zlmlp* lp, std::int64_t* nzcnt, std::int64_t* rmatbeg,
                int* rmatind, double* rmatval, std::int64_t rmatspace, std::int64_t* surplus,
                int begin, int end) {
    zero_outputs(nzcnt, surplus);
    if (int status = chg_flush(env, lp); status != 0) return status;
    const lp_data* d = lp->data;
    detclock* counter = ticks(env);
    const std::int64_t nrow = end >= begin ? static_cast<std::int64_t>(end) - begin + 1 : 0;
    // A size query skips the NULL tests below, so the code after them must still allow for a
    // missing begin array on that path.
    const bool size_query = rmatspace == 0 && surplus != nullptr;
    if (!size_query && (nzcnt == nullptr || rmatbeg == nullptr || rmatind == nullptr ||
                        rmatval == nullptr || surplus == nullptr))
        return ZLMERR_NULL_POINTER;

    std::int64_t passed = 0;
    std::int64_t need = 0;
    if (nrow == 0) {
        // Nothing asked: nothing needed.
    } else if (nrow == 1 && !size_query) {
        // One row: the entry of each column in that row, in column order.
        for (std::int32_t j = 0; j < d->ncols; ++j) {
            const std::int64_t b = d->matbeg[j];
            const std::int64_t e = b + d->matcnt[j];
            for (std::int64_t p = b; p < e; ++p) {
                // Leaving the column at the first match takes it that a row occurs at most once
                // per column. The filling pass stops the same way, so both passes agree on the
                // number of entries.
                if (d->matind[p] == begin) {
                    ++need;
                    break;
                }
            }
            passed += e - b;
        }
        rmatbeg[0] = 0;
        // need was counted beforehand, so this test protects every write to rmatind and rmatval in
        // the loop below.
        if (need <= rmatspace) {
            const bool scaled = lp_is_scaled(lp);
            std::int64_t k = 0;
            for (std::int32_t j = 0; j < d->ncols; ++j) {
                const std::int64_t b = d->matbeg[j];
                const std::int64_t e = b + d->matcnt[j];
                for (std::int64_t p = b; p < e; ++p) {
                    if (d->matind[p] == begin) {
                        rmatind[k] = j;
                        rmatval[k] = caller_coef(d, scaled, begin, j, d->matval[p]);
                        ++k;
                        break;
                    }
                }
                passed += e - b;
            }
        }
    } else {
        // Counts per row: in the caller's begin array when there is one.
        std::int64_t* cnt = rmatbeg;
        if (cnt != nullptr) std::memset(cnt, 0, sizeof(std::int64_t) * static_cast<std::size_t>(nrow));
        for (std::int32_t j = 0; j < d->ncols; ++j) {
            const std::int64_t b = d->matbeg[j];
            const std::int64_t e = b + d->matcnt[j];
            for (std::int64_t p = b; p < e; ++p) {
                const std::int32_t r = d->matind[p];
                if (r < begin || r > end) continue;
                ++need;
                // Size queries may come without a begin array; they need only the total, while the
                // copy needs the count of each row.
                if (cnt != nullptr) ++cnt[r - begin];
            }
            passed += e - b;
        }
        if (!size_query) {
            // Exclusive prefix sums: rmatbeg[k] is where row begin+k starts.
            std::int64_t start = 0;
            // Counts of 2, 0 and 3 become starts of 0, 2 and 2. The old count is saved before its
            // place is overwritten, since the next start depends on it.
            for (std::int64_t k = 0; k < nrow; ++k) {
                const std::int64_t c = rmatbeg[k];
                rmatbeg[k] = start;
                start += c;
            }
            if (need <= rmatspace) {
                // rmatbeg[k] now serves as the next free place of row k and
                // ends at the start of row k+1; the shift afterwards gives
                // the starts back.
                const bool scaled = lp_is_scaled(lp);
                for (std::int32_t j = 0; j < d->ncols; ++j) {
                    const std::int64_t b = d->matbeg[j];
                    const std::int64_t e = b + d->matcnt[j];
                    for (std::int64_t p = b; p < e; ++p) {
                        const std::int32_t r = d->matind[p];
                        if (r < begin || r > end) continue;
                        // Taking the place and advancing it in one step keeps the entries of a row
                        // in column order, as the outer loop ascends. Starts 0, 2, 2 with counts
                        // 2, 0, 3 end as 2, 2, 5.
                        const std::int64_t at = rmatbeg[r - begin]++;
                        rmatind[at] = j;
                        rmatval[at] = caller_coef(d, scaled, r, j, d->matval[p]);
                    }
                    passed += e - b;
                }
                // Runs from the top down so that each value is read before it is overwritten;
                // upwards, the first value would spread over the whole array. 2, 2, 5 becomes 0,
                // 2, 2 again.
                for (std::int64_t k = nrow - 1; k > 0; --k) rmatbeg[k] = rmatbeg[k - 1];
                rmatbeg[0] = 0;
            }
        } else if (rmatbeg != nullptr) {
            // The size query used this array for its counts; clearing it returns zeros, as
            // lp_get_cols does.
            std::memset(rmatbeg, 0, sizeof(std::int64_t) * static_cast<std::size_t>(nrow));
        }
    }
    clk_charge(counter, 3 * static_cast<std::uint64_t>(passed) + 3 * static_cast<std::uint64_t>(d->ncols));

    if (size_query) {
        *surplus = -need;
        return need > 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
    }
    *surplus = rmatspace - need;
    *nzcnt = *surplus < 0 ? rmatspace : need;
    return *surplus < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

// Calls lp_get_cols twice, first as a size query and then to fill arrays of exactly that size. Any
// failure leaves beg NULL, which is what ok() tests.
lp_caller_columns::lp_caller_columns(zlmenv* e, zlmlp* lp) : env(e) {
    const std::int32_t n = lp->data->ncols;
    std::int64_t surplus = 0;
    if (n == 0) return;
    if (lp_get_cols(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1) != ZLMERR_NEGATIVE_SURPLUS &&
        surplus != 0)
        return;
    // The size query reports the need as a negative surplus: -7 means 7 entries. For a matrix
    // without entries space is 0, so the second call is a size query too; it zeroes beg and
    // returns 0.
    const std::int64_t space = -surplus;
    beg = mem_env_alloc_array<std::int64_t>(env, static_cast<std::int64_t>(n) + 1);
    // The extra element keeps the request above zero when there are no entries.
    ind = mem_env_alloc_array<int>(env, space + 1);
    val = mem_env_alloc_array<double>(env, space + 1);
    if (beg == nullptr || ind == nullptr || val == nullptr ||
        lp_get_cols(env, lp, &nz, beg, ind, val, space, &surplus, 0, n - 1) != 0) {
        // Only beg has to go for ok() to turn false; ind and val stay with the object until the
        // destructor.
        mem_free_env(env, &beg);
        return;
    }
    // The closing entry lets column j be read as beg[j] up to beg[j + 1], the last column
    // included.
    beg[n] = nz;
}

lp_caller_columns::~lp_caller_columns() {
    // env was kept by the constructor so that the arrays are released through the environment that
    // allocated them; it must outlive this object.
    mem_free_env(env, &beg);
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
}

}  // namespace zelmo

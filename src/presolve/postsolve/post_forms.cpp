// Linear forms carried between a problem and its presolved problem. Crush
// replaces removed columns by the expressions presolve recorded for them
// and moves fixed columns into the offset; uncrush spreads a reduced column
// back over the original columns it stands for.
//
// Each call works in the dense scratch of its environment's thread slot,
// with a list of the columns it touched; every path out zeroes what it
// touched, so the scratch is all zero between calls.
#include "presolve/postsolve/post_forms.hpp"

#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "presolve/postsolve/post_queries.hpp"

#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Coefficients at or below this size count as zero: they are skipped on input, do not trigger a
// record, and are dropped from the result.
constexpr double kZero = 1e-13;
// The mark stands for a coefficient that cancelled out. Being nonzero, it passes the "already
// listed" test dense[j] == 0.0; being no larger than kZero, it counts as nothing in the fabs
// tests. Storing a plain 0.0 would put the column on the touched list a second time.
constexpr double kCrushMark = 1e-13;
// Plays the same part in the uncrush as kCrushMark does in the crush: nonzero, yet far below
// kZero, so the column stays listed but does not reach the output.
constexpr double kUncrushMark = 1e-25;
// This and the next constant are positions in ps->crush_work, where the two record lists are kept
// once built.
constexpr int kCrushList = 3;
constexpr int kUncrushList = 4;
constexpr std::int32_t kMipAggregated = -8;

std::int32_t data_cols(const lp_data* d) { return d->ncols_rng > d->ncols ? d->ncols_rng : d->ncols; }

// The scratch is indexed by presolve column, so it must cover the widest numbering in use: the
// original columns, the reduced problem with its range columns, and the column map. The floor of 1
// avoids a zero-sized allocation.
std::int32_t capacity(const presolve_state* ps) {
    std::int32_t c = ps->orig_cols;
    if (ps->reduced_lp != nullptr && data_cols(ps->reduced_lp->data) > c) c = data_cols(ps->reduced_lp->data);
    if (ps->col_map_space > c) c = ps->col_map_space;
    return c > 0 ? c : 1;
}

// Tells whether a column must be replaced through a presolve record. Columns resting at a bound
// are instead turned into a constant when crush_form writes its output.
bool needs_substitution(std::int32_t status) { return status < kColAtUpper; }

// The touched columns of one call and the slot's dense scratch; the
// destructor zeroes every touched entry whatever way the call ends.
struct slot_work {
    // Both pointers belong to the presolve state and outlive this object. They stay null until
    // open_slot has succeeded, which is how the destructor knows that there is nothing to zero.
    double* dense = nullptr;
    std::int32_t* list = nullptr;
    std::int32_t count = 0;
    ~slot_work() {
        if (dense == nullptr) return;
        for (std::int32_t k = 0; k < count; ++k) dense[list[k]] = 0.0;
    }
    // There is no bounds check here. Callers test dense[j] == 0.0 first and store a nonzero value
    // afterwards, which keeps the list within the slot's capacity.
    void touch(std::int32_t j) { list[count++] = j; }
};

// Binds w to the scratch of the calling thread, slot 0 when there is no environment. Buffers
// missing from the slot are allocated on first use and kept in ps for later calls. The dense half
// must come zeroed because 0.0 means "not touched"; the list half need not, since entries at or
// beyond count are not read.
int open_slot(zlmenv* env, presolve_state* ps, slot_work& w) {
    const int slot = env != nullptr ? env->thread_number : 0;
    if (slot < 0 || slot >= ps->n_threads) return ZLMERR_TOO_MANY_THREADS;
    mem_allocator* a = env_allocator(env);
    const std::int32_t cap = capacity(ps);
    if (ps->thread_buf_a[slot] == nullptr) ps->thread_buf_a[slot] = blk_calloc<double>(a, cap);
    if (ps->thread_buf_b[slot] == nullptr) ps->thread_buf_b[slot] = blk_alloc<std::int32_t>(a, cap);
    if (ps->thread_buf_a[slot] == nullptr || ps->thread_buf_b[slot] == nullptr) return ZLMERR_NO_MEMORY;
    w.dense = static_cast<double*>(ps->thread_buf_a[slot]);
    w.list = static_cast<std::int32_t*>(ps->thread_buf_b[slot]);
    return 0;
}

// Collects the records that pick accepts into an array, counting first and filling second. With
// oldest set the array is filled from the back, so a chain A, B, C gives C, B, A; otherwise the
// chain order is kept.
template <class Pick>
int build_list(zlmenv* env, presolve_state* ps, postsolve_record* head, int which, std::int32_t* count, bool oldest,
               Pick pick) {
    // A negative count means "not built yet". It is set only after the allocation succeeded, so a
    // failed build can be tried again, while an empty list is remembered as 0 with no array behind
    // it.
    if (*count >= 0) return 0;
    std::int32_t n = 0;
    for (postsolve_record* r = head; r != nullptr; r = r->next) n += pick(r) ? 1 : 0;
    if (n > 0) {
        auto** v = mem_env_alloc_array<postsolve_record*>(env, n);
        if (v == nullptr) return ZLMERR_NO_MEMORY;
        std::int32_t k = oldest ? n : 0;
        for (postsolve_record* r = head; r != nullptr; r = r->next)
            if (pick(r)) v[oldest ? --k : k++] = r;
        ps->crush_work[which] = v;
    }
    *count = n;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    return 0;
}

// Preconditions shared by the public entry points. Forms are refused without presolve data, for a
// continuous problem with a quadratic objective unless the method is primal or dual, and when
// dual_mode is 1.
int common_checks(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    if (ps == nullptr) return ZLMERR_PRESLV_NO_PROB;
    if (lp_has_qobj_type(lp) && !lp_is_mip(lp) && ps->method != kAlgPrimal && ps->method != kAlgDual)
        return ZLMERR_NOT_FOR_QP;
    if (ps->dual_mode == 1) return ZLMERR_PRESLV_DUAL;
    (void)env;
    return 0;
}

// The caller's numbering of the presolve column space. On a rewritten
// working copy that space holds the caller's columns, then the rewriting's
// (a semi-continuous column's binary, an indicator's linear part), then the
// range columns of the caller's ranged rows; the caller numbers its range
// columns straight behind its own. Read in the caller's numbering, a form
// on a range column landed on a rewriting's column, and an uncrushed form
// on a rewriting's column came back as one of the caller's range columns.
struct caller_space {
    std::int32_t n = 0;       // the caller's structural columns
    std::int32_t ranged = 0;  // its range columns, behind them
    std::int32_t base = 0;    // where the range columns stand in the presolve space
};

// Works out where the caller's range columns begin in the presolve space. With 10 caller columns,
// 3 from the rewriting and 2 range columns, setup_cols is 15 and base is 13. When nothing was
// inserted, base equals n, which callers take as the sign that no renumbering is needed.
caller_space caller_columns(const zlmlp* lp) {
    const lp_data* d = lp->data;
    const presolve_state* ps = lp->presolve;
    caller_space c;
    c.n = d->ncols;
    c.ranged = data_cols(d) - d->ncols;
    c.base = c.n;
    if (ps->on_working_copy != 0 && c.ranged > 0 && ps->setup_cols - c.ranged > c.n &&
        ps->setup_cols <= ps->orig_cols)
        c.base = ps->setup_cols - c.ranged;
    return c;
}

// A form of length zero is a success with a zero result; the warning is its only other effect, and
// it is left out when there is no environment to print to.
int empty_form(zlmenv* env, int* len, double* offset) {
    *len = 0;
    *offset = 0.0;
    if (env != nullptr) chan_print(env, env->channel[kChanWarning], "Warning: form length is zero.\n");
    return 0;
}

}  // namespace

// The list runs against the chain, the opposite direction to the uncrush list. For a MIP it takes
// constant records and those whose first index is a real column; negative first indices are
// markers. A kind added to the switch below also needs a case in crush_form, or it is read with
// the layout of the default branch there.
int post_build_crush_list(zlmenv* env, presolve_state* ps) {
    if (ps->is_mip)
        return build_list(env, ps, ps->subst_list, kCrushList, &ps->crush_cols, true,
                          [](const postsolve_record* r) { return r->nterms <= 0 || r->ind[0] >= 0; });
    return build_list(env, ps, ps->reduction_list, kCrushList, &ps->crush_cols, true, [](const postsolve_record* r) {
        switch (r->kind) {
            case kPsFixedColumn: case kPsFixAtLower: case kPsFixAtUpper: case kPsRowSingletonFixed:
            case kPsFreeColumnSingleton: case kPsFixAtZero: case kPsSlackSingletonLower: case kPsSlackSingletonUpper:
            case kPsAggregated: case kPsQuadraticFix: case kPsAggregatedIneq:
                return true;
            default:
                return false;
        }
    });
}

// Kept in chain order, so that records are met in the reverse of the crush order. The length is
// stored in crush_rows, the crush list's in crush_cols. The nterms test must come first, as ind[0]
// is read only for records that have terms.
int post_build_uncrush_list(zlmenv* env, presolve_state* ps) {
    if (ps->is_mip)
        return build_list(env, ps, ps->subst_list, kUncrushList, &ps->crush_rows, false, [](const postsolve_record* r) {
            return r->nterms <= 0 || r->ind[0] == r->col || (r->ind[0] >= kSubstUnitLink && r->ind[0] <= kSubstDuplicateSplit);
        });
    return build_list(env, ps, ps->reduction_list, kUncrushList, &ps->crush_rows, false, [](const postsolve_record* r) {
        return r->kind == kPsDuplicateFreeMerge || r->kind == kPsDuplicateSplitMerge || r->kind == kPsRangeColumn;
    });
}

namespace {

// The crush over presolve columns below limit.
int crush_form(zlmenv* env, zlmlp* lp, int len, const int* ind, const double* val, int* plen, double* poffset,
               int* pind, double* pval, int renumber, std::int32_t limit) {
    // On an error plen and poffset are left alone, but pind and pval may already be partly
    // written. Substitution can make the result longer than the input, so both arrays need room
    // for more than len entries.
    if (len < 0 || (len > 0 && (ind == nullptr || val == nullptr)) || plen == nullptr || poffset == nullptr ||
        pind == nullptr || pval == nullptr)
        return ZLMERR_BAD_ARGUMENT;
    if (len == 0) return empty_form(env, plen, poffset);
    presolve_state* ps = lp->presolve;
    slot_work w;
    if (int rc = open_slot(env, ps, w); rc != 0) return rc;
    const std::int32_t* status = nullptr;
    if (int rc = post_get_column_maps(env, lp, &status, nullptr); rc != 0) return rc;
    const lp_data* d = lp->data;
    const std::int32_t nb = limit;
    double* dense = w.dense;
    // Counts the columns with a live coefficient that still need a record. At zero the pass over
    // the records can stop early, or be skipped altogether.
    std::int64_t v = 0;
    std::uint64_t work = static_cast<std::uint64_t>(len);
    for (int k = 0; k < len; ++k) {
        const int j = ind[k];
        if (j < 0 || j >= nb) return err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(j));
        if (std::fabs(val[k]) <= kZero) continue;
        // A column removed by a dual reduction has no expression over the remaining columns, so a
        // form with a nonzero coefficient on it cannot be carried over.
        if (status[j] == kColDualReduced) return ZLMERR_PRESLV_CRUSHFORM;
        if (dense[j] == 0.0) {
            w.touch(j);
            if (needs_substitution(status[j])) ++v;
        }
        // A repeated index replaces the earlier value and is not summed: column 4 given with 2 and
        // then 3 enters with 3.
        dense[j] = val[k];
    }
    double offset = 0.0;
    // Adds delta to column t, keeping the count of columns to substitute.
    auto add = [&](std::int32_t t, double delta) {
        double& e = dense[t];
        // Three states are told apart: 0.0 is unlisted, a tiny nonzero is listed but cancelled,
        // anything else is live. Adding -2 to a 2 leaves the mark and lowers v; a later +3 makes
        // the column live again and raises v without listing it twice.
        if (e == 0.0) {
            if (std::fabs(delta) > kZero) {
                e = delta;
                w.touch(t);
                if (needs_substitution(status[t])) ++v;
            }
        } else if (std::fabs(e) <= kZero) {
            if (std::fabs(delta) > kZero) {
                e = delta;
                if (needs_substitution(status[t])) ++v;
            }
        } else {
            e += delta;
            if (std::fabs(e) <= kZero) {
                e = kCrushMark;
                if (needs_substitution(status[t])) --v;
            }
        }
    };
    if (v > 0) {
        if (int rc = post_build_crush_list(env, ps); rc != 0) return rc;
        auto* const* list = static_cast<postsolve_record* const*>(ps->crush_work[kCrushList]);
        for (std::int32_t t = 0; t < ps->crush_cols && v > 0; ++t) {
            const postsolve_record* r = list[t];
            work += 3;
            if (ps->is_mip) {
                // The record states column c as value plus the sum of val[l] times column ind[l].
                // With a coefficient of 2 and c = 5 + 3a, the offset grows by 10 and a gains 6.
                const std::int32_t c = r->col;
                const double e = dense[c];
                if (!(std::fabs(e) > kZero)) continue;
                offset += e * r->value;
                dense[c] = 0.0;
                for (std::int32_t l = 0; l < r->nterms; ++l) {
                    // A record may refer to its own column, which is a shift and scaling rather
                    // than a removal. The product is then stored directly as the column's new
                    // coefficient.
                    if (r->ind[l] == c) {
                        const double s = e * r->val[l];
                        dense[c] = std::fabs(s) <= kZero ? kCrushMark : s;
                    } else {
                        add(r->ind[l], e * r->val[l]);
                    }
                }
                work += static_cast<std::uint64_t>(r->nterms > 0 ? r->nterms : 0);
                // A column kept by its own term is still live, so v drops only if nothing is left
                // on it.
                if (needs_substitution(status[c]) && std::fabs(dense[c]) <= kZero) --v;
                continue;
            }
            // For a continuous problem, each kind is reduced to a column c, a constant, and a
            // range of terms to be divided by div. Most kinds name the column in index; those that
            // use ind[0] override it.
            std::int32_t c = r->index;
            double constant = 0.0;
            std::int32_t first = 0, last = 0;
            double div = 1.0;
            const std::int32_t n = r->count;
            switch (r->kind) {
                case kPsFixedColumn: case kPsFixAtLower: case kPsQuadraticFix: constant = r->b; break;
                case kPsFixAtUpper: constant = r->c; break;
                case kPsRowSingletonFixed: c = r->ind[0]; constant = r->a / r->val[0]; break;
                case kPsFixAtZero: break;
                case kPsAggregated:
                case kPsAggregatedIneq:
                    // In this layout the terms start at n + 3, ind[n + 2] holds their end, and
                    // val[n + 2] holds the right-hand side belonging to the pivot val[1].
                    div = r->val[1];
                    constant = r->val[n + 2] / div;
                    first = n + 3;
                    last = r->ind[n + 2];
                    break;
                default:  // 11, 13, 14
                    c = r->ind[0];
                    div = r->val[0];
                    constant = r->val[2] / div;
                    first = 3;
                    last = n;
                    break;
            }
            const double e = dense[c];
            if (!(std::fabs(e) > kZero)) continue;
            // The row is solved for c, hence the minus sign below. With 2c + 4y = 10 and a
            // coefficient of 3 on c, the offset grows by 15 and y gains -3 * 4 / 2 = -6, which
            // agrees with 3c = 15 - 6y.
            offset += e * constant;
            dense[c] = 0.0;
            for (std::int32_t l = first; l < last; ++l) add(r->ind[l], -e * r->val[l] / div);
            work += static_cast<std::uint64_t>(last > first ? last - first : 0);
            if (needs_substitution(status[c])) --v;
        }
    }
    // The output in the order the columns were first touched.
    const bool scaled = lp_is_scaled(lp) != 0;
    int out = 0;
    for (std::int32_t k = 0; k < w.count; ++k) {
        const std::int32_t c = w.list[k];
        const double coef = dense[c];
        // Cleared as it is read, so a column listed more than once is written out once and skipped
        // afterwards.
        dense[c] = 0.0;
        if (!(std::fabs(coef) > kZero)) continue;
        const std::int32_t s = status[c];
        // A column resting at a bound becomes a constant: a coefficient of 3 at a lower bound of 2
        // adds 6 to the offset. On a scaled problem the bound is first divided by the column
        // scale.
        if (s == kColAtLower || s == kColAtUpper) {
            double b = s == kColAtLower ? d->lb[c] : d->ub[c];
            if (scaled) b /= d->colscale[c];
            offset += coef * b;
            continue;
        }
        // What is left must exist in the presolved problem. With renumbering, a negative status is
        // refused as well, except for kMipAggregated, which may stand if it has a mapped column.
        if (ps->col_map[c] < 0 || (renumber && s < 0 && s != kMipAggregated)) return ZLMERR_PRESLV_CRUSHFORM;
        pind[out] = renumber ? ps->col_map[c] : c;
        pval[out] = coef;
        ++out;
    }
    *plen = out;
    *poffset = offset;
    clk_charge_env(env, work + 2 * static_cast<std::uint64_t>(w.count));
    return 0;
}

// The uncrush; keep(c) tells whether presolve column c may stand in the
// result.
template <class Keep>
int uncrush_form(zlmenv* env, zlmlp* lp, int plen, const int* pind, const double* pval, int* len, double* offset_out,
                 int* ind, double* val, Keep keep) {
    // Turns a form over the reduced problem's structural columns into one over presolve columns:
    // it places the coefficients through the reduced-to-original map, undoes the recorded merges
    // and shifts, then collects the touched columns. Its range columns are not accepted as input.
    presolve_state* ps = lp->presolve;
    if (ps->reduced_lp == nullptr) return ZLMERR_PRESLV_NO_PROB;
    if (plen < 0 || (plen > 0 && (pind == nullptr || pval == nullptr)) || len == nullptr || offset_out == nullptr ||
        ind == nullptr || val == nullptr)
        return ZLMERR_BAD_ARGUMENT;
    if (plen == 0) return empty_form(env, len, offset_out);
    const std::int32_t rn = ps->reduced_lp->data->ncols;
    for (int k = 0; k < plen; ++k)
        if (pind[k] < 0 || pind[k] >= rn) return err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(pind[k]));
    slot_work w;
    if (int rc = open_slot(env, ps, w); rc != 0) return rc;
    const std::int32_t* status = nullptr;
    const std::int32_t* r2o = nullptr;
    if (int rc = post_get_column_maps(env, lp, &status, &r2o); rc != 0) return rc;
    double* dense = w.dense;
    std::int32_t others = 0;
    for (int k = 0; k < plen; ++k) {
        if (!(std::fabs(pval[k]) > kZero)) continue;
        const std::int32_t o = r2o[pind[k]];
        // A reduced column with no original counterpart cannot be expressed, so the whole form is
        // refused.
        if (o < 0) return ZLMERR_PRESLV_UNCRUSHFORM;
        if (dense[o] == 0.0) w.touch(o);
        dense[o] = pval[k];
        // Only tested for being above zero: without such a column the records are not walked at
        // all.
        if (status[o] == kColDualReduced) ++others;
    }
    double offset = 0.0;
    std::uint64_t work = static_cast<std::uint64_t>(plen);
    auto set_touched = [&](std::int32_t t, double x) {
        if (dense[t] == 0.0) w.touch(t);
        dense[t] = x;
    };
    // Distributes coefficient h of a merged column over the record's terms. Term 0 is left out
    // because it does not name a target column. Contributions are summed, and a cancelled sum
    // becomes the mark so that the column is not listed again.
    auto spread = [&](const postsolve_record* r, double h, double constant) {
        for (std::int32_t l = 1; l < (ps->is_mip ? r->nterms : r->count); ++l) {
            const std::int32_t t = r->ind[l];
            const double u = r->val[l] * h;
            if (dense[t] != 0.0) {
                const double s = dense[t] + u;
                dense[t] = std::fabs(s) < kUncrushMark ? kUncrushMark : s;
            } else if (std::fabs(u) > kZero) {
                set_touched(t, u);
            }
        }
        offset += constant * h;
    };
    if (others > 0) {
        if (int rc = post_build_uncrush_list(env, ps); rc != 0) return rc;
        auto* const* list = static_cast<postsolve_record* const*>(ps->crush_work[kUncrushList]);
        for (std::int32_t t = 0; t < ps->crush_rows; ++t) {
            const postsolve_record* r = list[t];
            work += 3;
            const std::int32_t c = ps->is_mip ? r->col : r->index;
            const double h = dense[c];
            if (!(std::fabs(h) > kZero)) continue;
            std::int32_t shape = r->kind;
            if (ps->is_mip) {
                if (r->nterms <= 0) continue;
                const std::int32_t first = r->ind[0];
                // Inverts the shift and scaling that crush_form applies. With c = 5 + 2c' and a
                // coefficient of 6 on c', the new coefficient is 3 and the offset falls by 15,
                // since 6c' = 3c - 15.
                if (first == c) {
                    const double x = h / r->val[0];
                    dense[c] = std::fabs(x) <= kZero ? 0.0 : x;
                    offset -= r->value * x;
                    continue;
                }
                // These two links have no linear expression over the original columns, so a live
                // coefficient on such a column ends the call.
                if (first == kSubstProductLink || first == kSubstUnitLink) return ZLMERR_PRESLV_UNCRUSHFORM;
                // The MIP markers are mapped to the record kinds of the continuous case, so that
                // both share the branches below.
                shape = first == kSubstRangeColumn       ? kPsRangeColumn
                        : first == kSubstDuplicateFree ? kPsDuplicateFreeMerge
                                                        : kPsDuplicateSplitMerge;
            }
            if (shape == kPsDuplicateSplitMerge) {
                // Column c keeps h, and the column in ind[2] receives h / val[2]: with h = 3 and
                // val[2] = 0.5 it gets 6.
                const double x = h / r->val[2];
                if (std::fabs(x) > kZero) set_touched(r->ind[2], x);
            } else if (shape == kPsDuplicateFreeMerge) {
                // As in the split case, but with shifts taken out of the offset. With h = 3,
                // val[2] = 0.5, val[1] = 2 and val[0] = 1, x is 6 and the offset falls by 12 + 3 =
                // 15.
                const double x = h / r->val[2];
                if (std::fabs(x) > kZero) {
                    set_touched(r->ind[2], x);
                    offset -= r->val[1] * x;
                }
                offset -= h * r->val[0];
            } else {
                spread(r, h, ps->is_mip ? r->value : r->a);
                // The column has been replaced by its terms. The mark removes it from the result
                // while keeping it recognisable as listed.
                dense[c] = kUncrushMark;
            }
            work += static_cast<std::uint64_t>(ps->is_mip ? r->nterms : r->count);
        }
    }
    int out = 0;
    for (std::int32_t k = 0; k < w.count; ++k) {
        const std::int32_t c = w.list[k];
        const double g = dense[c];
        dense[c] = 0.0;
        if (!(std::fabs(g) > kZero)) continue;
        // A dual-reduced column still live here was not resolved by a record, and keep rejects
        // columns outside the numbering of the entry point. Either makes the form inexpressible.
        if (status[c] == kColDualReduced || !keep(c)) return ZLMERR_PRESLV_UNCRUSHFORM;
        ind[out] = c;
        val[out] = g;
        ++out;
    }
    *len = out;
    *offset_out = offset;
    clk_charge_env(env, work + 2 * static_cast<std::uint64_t>(w.count));
    return 0;
}

}  // namespace

int post_crush_form(zlmenv* env, zlmlp* lp, int len, const int* ind, const double* val, int* plen, double* poffset,
                    int* pind, double* pval, int renumber) {
    if (int rc = common_checks(env, lp); rc != 0) return rc;
    return crush_form(env, lp, len, ind, val, plen, poffset, pind, pval, renumber, data_cols(lp->data));
}

// Without renumbering the result uses presolve column indices, and the check on negative statuses
// is relaxed; a column must still have a place in the reduced problem.
int post_crush_form_orig(zlmenv* env, zlmlp* lp, int len, const int* ind, const double* val, int* plen,
                         double* poffset, int* pind, double* pval) {
    return post_crush_form(env, lp, len, ind, val, plen, poffset, pind, pval, 0);
}

int post_uncrush_form(zlmenv* env, zlmlp* lp, int plen, const int* pind, const double* pval, int* len,
                      double* offset_out, int* ind, double* val) {
    if (int rc = common_checks(env, lp); rc != 0) return rc;
    const std::int32_t nb = data_cols(lp->data);
    return uncrush_form(env, lp, plen, pind, pval, len, offset_out, ind, val,
                        [nb](std::int32_t c) { return c < nb; });
}

int post_crush_form_caller(zlmenv* env, zlmlp* lp, int len, const int* ind, const double* val, int* plen,
                           double* poffset, int* pind, double* pval) {
    if (int rc = common_checks(env, lp); rc != 0) return rc;
    const caller_space cs = caller_columns(lp);
    const std::int32_t nb = data_cols(lp->data);
    // Nothing has to be moved when the numberings agree. Empty or invalid arguments also go this
    // way, so that crush_form alone decides on their status.
    if (cs.base == cs.n || len <= 0 || ind == nullptr || val == nullptr || plen == nullptr || poffset == nullptr ||
        pind == nullptr || pval == nullptr)
        return crush_form(env, lp, len, ind, val, plen, poffset, pind, pval, 1, nb);
    // The caller's range columns moved to theirs in the presolve space; an
    // index out of the caller's range is reported as the caller gave it.
    for (int k = 0; k < len; ++k)
        if (ind[k] < 0 || ind[k] >= nb) return err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(ind[k]));
    int* moved = mem_env_alloc_array<int>(env, len);
    if (moved == nullptr) return ZLMERR_NO_MEMORY;
    // With n = 10 and base = 13, caller index 11, the second range column, becomes 14. The limit
    // passed below is therefore base + ranged, here 15, since the caller's own limit of 12 would
    // reject it.
    for (int k = 0; k < len; ++k) moved[k] = ind[k] < cs.n ? ind[k] : cs.base + ind[k] - cs.n;
    const int rc = crush_form(env, lp, len, moved, val, plen, poffset, pind, pval, 1, cs.base + cs.ranged);
    mem_free_env(env, &moved);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(len));
    return rc;
}

int post_uncrush_form_caller(zlmenv* env, zlmlp* lp, int plen, const int* pind, const double* pval, int* len,
                             double* offset_out, int* ind, double* val) {
    if (int rc = common_checks(env, lp); rc != 0) return rc;
    const caller_space cs = caller_columns(lp);
    // A rewriting's column, which the caller's problem does not have, has
    // no form over the caller's columns.
    auto keep = [&cs](std::int32_t c) { return c < cs.n || (c >= cs.base && c < cs.base + cs.ranged); };
    const int rc = uncrush_form(env, lp, plen, pind, pval, len, offset_out, ind, val, keep);
    if (rc != 0 || cs.base == cs.n) return rc;
    for (int k = 0; k < *len; ++k)
        if (ind[k] >= cs.n) ind[k] = cs.n + ind[k] - cs.base;
    clk_charge_env(env, static_cast<std::uint64_t>(*len));
    return 0;
}

// Call this before threads work on forms at the same time. It does up front what would otherwise
// happen on first use, for slots 0 to n - 1. The number of slots grows but does not shrink.
int post_prepare_threads(zlmenv* env, zlmlp* lp, int n) {
    presolve_state* ps = lp != nullptr ? lp->presolve : nullptr;
    if (ps == nullptr) return 0;
    mem_allocator* a = env_allocator(env);
    if (ps->n_threads < n) {
        // Both slot arrays grow together; new slots start empty.
        void** ga = blk_calloc<void*>(a, n);
        void** gb = blk_calloc<void*>(a, n);
        // The old arrays are still in place at this point, so a failure leaves ps as it was.
        if (ga == nullptr || gb == nullptr) {
            mem_free(a, ga);
            mem_free(a, gb);
            return ZLMERR_NO_MEMORY;
        }
        // Only the pointers move: buffers that existing slots already own are carried over, and
        // just the two outer arrays are replaced.
        for (std::int32_t t = 0; t < ps->n_threads; ++t) {
            ga[t] = ps->thread_buf_a != nullptr ? ps->thread_buf_a[t] : nullptr;
            gb[t] = ps->thread_buf_b != nullptr ? ps->thread_buf_b[t] : nullptr;
        }
        mem_free(a, ps->thread_buf_a);
        mem_free(a, ps->thread_buf_b);
        ps->thread_buf_a = ga;
        ps->thread_buf_b = gb;
        ps->n_threads = n;
    }
    const std::int32_t cap = capacity(ps);
    // Both halves of every slot now: the allocator is not to be used by
    // the threads at once.
    for (int t = 0; t < n; ++t) {
        // A slot that already has its buffer is left alone. After a failure the buffers obtained
        // so far stay in ps, so a repeated call allocates just the rest.
        if (ps->thread_buf_a[t] == nullptr && (ps->thread_buf_a[t] = blk_calloc<double>(a, cap)) == nullptr)
            return ZLMERR_NO_MEMORY;
        if (ps->thread_buf_b[t] == nullptr && (ps->thread_buf_b[t] = blk_alloc<std::int32_t>(a, cap)) == nullptr)
            return ZLMERR_NO_MEMORY;
    }
    const std::int32_t* status = nullptr;
    const std::int32_t* r2o = nullptr;
    if (int rc = post_get_column_maps(env, lp, &status, &r2o); rc != 0) return rc;
    if (int rc = post_fixed_column_values(env, lp, nullptr); rc != 0) return rc;
    // Building a list writes to the shared presolve state. Once both counts are set, later calls
    // from the threads return at the first test of build_list without writing.
    if (int rc = post_build_crush_list(env, ps); rc != 0) return rc;
    return post_build_uncrush_list(env, ps);
}

}  // namespace zelmo

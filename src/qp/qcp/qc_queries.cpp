// The read side of the quadratic-constraint store: counts, one
// constraint's terms with the surplus convention of the query functions,
// and the names (stored, or the default "q" and the 1-based number).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/text.hpp"

namespace zelmo {

// Reads the store as it stands and does not flush pending changes first, unlike the queries below
// that take an environment and call chg_flush. An invalid problem counts as zero constraints
// rather than an error.
int qcp_get_num_qconstrs(zlmenv*, zlmlp* lp) {
    return lp_is_valid(lp) && lp->qconstrs != nullptr ? lp->qconstrs->count : 0;
}

int qcp_get_qconstr(zlmenv* env, zlmlp* lp, int* linnz, int* quadnz, double* rhs, char* sense, int* linind,
                    double* linval, int linspace, int* linsurplus, int* quadrow, int* quadcol, double* quadval,
                    int quadspace, int* quadsurplus, int which) {
    // The counts and surpluses are cleared before any check, so a caller that gets an error from
    // the checks below still reads zeros and not leftovers from an earlier call.
    if (linnz != nullptr) *linnz = 0;
    if (linsurplus != nullptr) *linsurplus = 0;
    if (quadnz != nullptr) *quadnz = 0;
    if (quadsurplus != nullptr) *quadsurplus = 0;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // The set is fetched after the flush, never before it, because applying pending changes may
    // alter the store that the index test and the copies rely on.
    const qconstr_set* set = lp->qconstrs;
    if (set == nullptr || which < 0 || which >= set->count) return ZLMERR_INDEX_RANGE;
    const qconstr* q = set->items[which];
    // Right-hand side and sense are written before the array checks, so they can be filled in even
    // when the call then returns ZLMERR_NULL_POINTER.
    if (rhs != nullptr) *rhs = q->rhs;
    if (sense != nullptr) *sense = q->sense;
    if (linspace != 0 && (linnz == nullptr || linind == nullptr || linval == nullptr || linsurplus == nullptr))
        return ZLMERR_NULL_POINTER;
    if (quadspace != 0 &&
        (quadnz == nullptr || quadrow == nullptr || quadcol == nullptr || quadval == nullptr || quadsurplus == nullptr))
        return ZLMERR_NULL_POINTER;
    // Counts in the 32-bit form of the query: a larger quadratic part than
    // an int can name is reported as short space.
    const std::int64_t qcount = std::min<std::int64_t>(q->quad_count, 2147483647);
    // Both parts share one status: a short linear part does not stop the quadratic part from being
    // copied, and either one alone makes the call return ZLMERR_NEGATIVE_SURPLUS.
    int status = 0;
    // Applies the surplus rule to one part. With 5 terms, space 0 copies nothing and gives surplus
    // -5; space 3 copies 3 terms, gives surplus -2 and count 3; space 8 copies all 5, gives
    // surplus 3 and count 5. The first two set the error status.
    auto part = [&](std::int64_t count, int space, int* out_count, int* surplus, auto copy) {
        // Space 0 is a size request. The term count stays at the zero set on entry and the size is
        // told through the surplus alone; without a surplus pointer the part is skipped silently,
        // with no error.
        if (space == 0) {
            if (surplus != nullptr) {
                *surplus = static_cast<int>(-count);
                if (count > 0) status = ZLMERR_NEGATIVE_SURPLUS;
            }
            return;
        }
        const std::int64_t n = std::min<std::int64_t>(count, std::max(space, 0));
        copy(n);
        *surplus = static_cast<int>(space - count);
        if (*surplus < 0) {
            *out_count = space;
            status = ZLMERR_NEGATIVE_SURPLUS;
        } else {
            *out_count = static_cast<int>(count);
        }
    };
    part(q->lin_count, linspace, linnz, linsurplus, [&](std::int64_t n) {
        std::copy(q->lin_ind, q->lin_ind + n, linind);
        std::copy(q->lin_val, q->lin_val + n, linval);
    });
    part(qcount, quadspace, quadnz, quadsurplus, [&](std::int64_t n) {
        std::copy(q->quad_row, q->quad_row + n, quadrow);
        std::copy(q->quad_col, q->quad_col + n, quadcol);
        std::copy(q->quad_val, q->quad_val + n, quadval);
    });
    // The charge follows the space offered, not the terms copied. Negative space is clamped to 0
    // first, since converting it to an unsigned 64-bit number would wrap to a huge charge.
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(std::max(linspace, 0)) +
                            3 * static_cast<std::uint64_t>(std::max(quadspace, 0)) + 1);
    return status;
}

// ---------------------------------------------------------------- evaluations

int qcp_slack_from_x(zlmenv* env, zlmlp* lp, const double* x, double* slack) {
    if (!lp_is_valid(lp) || lp->qconstrs == nullptr || lp->qconstrs->count == 0) return 0;
    // Every constraint reads x by its columns and writes one slack: neither
    // array can be missing once there is something to evaluate.
    if (x == nullptr || slack == nullptr) return ZLMERR_NULL_POINTER;
    // The range is inclusive at both ends, hence count - 1; the empty store has already returned,
    // so the last index is at least 0.
    return qcp_qconstr_slacks_at(env, lp, x, slack, 0, lp->qconstrs->count - 1);
}

namespace {

// Slacks of begin..end at x, or at the problem's current primal values.
int slacks_at_x_or_current(zlmenv* env, zlmlp* lp, const double* x, double* out, int begin, int end) {
    const std::int32_t n = lp->data->ncols;
    if (n < 0) return ZLMERR_NO_MEMORY;
    // At least one element is requested even for a problem without columns, so a null pointer here
    // can only mean that the allocation failed.
    env_array<double> cur(env, n > 0 ? n : 1);
    if (cur.p == nullptr) return ZLMERR_NO_MEMORY;
    if (x != nullptr) {
        std::copy(x, x + n, cur.p);
    } else if (lp_is_mip(lp) && !(bc_has_incumbent(lp))) {
        // A mixed-integer problem has current values only once an incumbent exists; a caller's own
        // x skips this test.
        return ZLMERR_NO_INT_X;
    } else if (n > 0) {
        if (int rc = lp_get_x(env, lp, cur.p, 0, n - 1); rc != 0) return rc;
    }
    return qcp_qconstr_slacks_at(env, lp, cur.p, out, begin, end);
}

}  // namespace

// Gets the slacks into the output array and turns them into violations in place, so infeas needs
// end - begin + 1 entries. An empty range succeeds before any point is asked for.
int qcp_get_qconstr_infeas(zlmenv* env, zlmlp* lp, const double* x, double* infeas, int begin, int end) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (end < begin) return 0;
    if (int rc = slacks_at_x_or_current(env, lp, x, infeas, begin, end); rc != 0) return rc;
    for (int i = begin; i <= end; ++i) {
        double& v = infeas[i - begin];
        switch (lp->qconstrs->items[i]->sense) {
            // Slack is right-hand side minus activity. For 'L' with right-hand side 4 and activity
            // 5 the slack is -1 and the result 1; for 'G' with activity 3 the slack is 1 and the
            // result -1. A satisfied row gives zero, and the sign tells the direction of the
            // violation. Other senses keep the signed slack.
            case 'L': v = v > 0.0 ? 0.0 : -v; break;
            case 'G': v = v < 0.0 ? 0.0 : -v; break;
            default: break;
        }
    }
    return 0;
}

int qcp_get_xqxax(zlmenv* env, zlmlp* lp, double* out, int begin, int end) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // This test comes before the empty-range test, so an empty range on a problem without a
    // solution still returns ZLMERR_NO_SOLN.
    if (!lp_has_any_solution(lp) && !(bc_has_incumbent(lp))) return ZLMERR_NO_SOLN;
    if (end < begin) return 0;
    if (int rc = slacks_at_x_or_current(env, lp, nullptr, out, begin, end); rc != 0) return rc;
    // Recovers the activity from the slack: right-hand side 4 and slack -1 give 5.
    for (int i = begin; i <= end; ++i) out[i - begin] = lp->qconstrs->items[i]->rhs - out[i - begin];
    return 0;
}

// ---------------------------------------------------------------- statistics

namespace {

// Keeps the first smallest and first largest nonzero magnitude met; a NaN
// never replaces a bound.
struct coef_range {
    // When no nonzero is met, min stays 1e75, max stays 0 and the positions stay -1, which is how
    // a caller recognises an empty result.
    double min = 1e75, max = 0.0;
    int min_q = -1, min_a = -1, min_b = -1, max_q = -1, max_a = -1, max_b = -1;
    // Strict comparisons keep the first of equal magnitudes. After -3, 0, 3 and 0.5, max is 3 at
    // the first entry and min is 0.5; the zero is ignored.
    void see(double v, int q, int a, int b) {
        v = std::fabs(v);
        if (v == 0.0) return;
        if (min > v) min = v, min_q = q, min_a = a, min_b = b;
        if (max < v) max = v, max_q = q, max_a = a, max_b = b;
    }
};

// Lets callers of the statistics functions pass null for each result they do not want.
template <class T>
void put(T* p, T v) {
    if (p != nullptr) *p = v;
}

}  // namespace

// Products are measured by their stored coefficient, the whole value and not the half that the
// factorization puts in each triangle.
void qcp_quad_coef_stats(const zlmlp* lp, double* min, int* min_q, int* min_row, int* min_col, double* max,
                         int* max_q, int* max_row, int* max_col, detclock* counter) {
    coef_range r;
    const qconstr_set* set = lp_is_valid(lp) ? lp->qconstrs : nullptr;
    // Work is one unit, plus one per constraint and one per term: constraints with 3 and 4 terms
    // charge 1 + 4 + 5 = 10.
    std::uint64_t work = 1;
    for (std::int32_t i = 0; set != nullptr && i < set->count; ++i) {
        const qconstr* q = set->items[i];
        for (std::int64_t k = 0; k < q->quad_count; ++k) r.see(q->quad_val[k], i, q->quad_row[k], q->quad_col[k]);
        work += static_cast<std::uint64_t>(q->quad_count) + 1;
    }
    clk_charge(counter, work);
    put(min, r.min), put(min_q, r.min_q), put(min_row, r.min_a), put(min_col, r.min_b);
    put(max, r.max), put(max_q, r.max_q), put(max_row, r.max_a), put(max_col, r.max_b);
}

void qcp_lin_coef_stats(const zlmlp* lp, double* min, int* min_q, int* min_col, double* max, int* max_q,
                        int* max_col, detclock* counter) {
    coef_range r;
    const qconstr_set* set = lp_is_valid(lp) ? lp->qconstrs : nullptr;
    std::uint64_t work = 1;
    for (std::int32_t i = 0; set != nullptr && i < set->count; ++i) {
        const qconstr* q = set->items[i];
        // A linear term has only a column, so it travels in the first position slot and the second
        // is filled with -1 and never reported.
        for (std::int32_t k = 0; k < q->lin_count; ++k) r.see(q->lin_val[k], i, q->lin_ind[k], -1);
        work += static_cast<std::uint64_t>(q->lin_count) + 1;
    }
    clk_charge(counter, work);
    put(min, r.min), put(min_q, r.min_q), put(min_col, r.min_a);
    put(max, r.max), put(max_q, r.max_q), put(max_col, r.max_a);
}

double qcp_rhs_stats(const zlmlp* lp, double* min, int* min_q, double* max, int* max_q, detclock* counter) {
    coef_range r;
    const qconstr_set* set = lp_is_valid(lp) ? lp->qconstrs : nullptr;
    for (std::int32_t i = 0; set != nullptr && i < set->count; ++i) r.see(set->items[i]->rhs, i, -1, -1);
    clk_charge(counter, set != nullptr ? static_cast<std::uint64_t>(set->count) + 1 : 1);
    put(min, r.min), put(min_q, r.min_q), put(max, r.max), put(max_q, r.max_q);
    // The largest magnitude is also the return value; it is 0 when there are no constraints or all
    // right-hand sides are zero.
    return r.max;
}

int qcp_has_equality(const zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->qconstrs == nullptr) return 0;
    for (std::int32_t i = 0; i < lp->qconstrs->count; ++i)
        if (lp->qconstrs->items[i]->sense == 'E') return 1;
    return 0;
}

// ---------------------------------------------------------------- names

int qcp_has_qconstr_names(const zlmlp* lp) {
    return lp_is_valid(lp) && lp->qconstrs != nullptr && lp->qconstrs->names != nullptr ? 1 : 0;
}

int qcp_get_qconstr_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                          std::int64_t* surplus, int begin, int end) {
    if (surplus != nullptr) *surplus = 0;
    // A fixed problem holds no constraints of its own: its names are those
    // of the problem it was fixed from.
    if (!lp_resolve_fixed(lp, &lp)) return ZLMERR_NO_PROBLEM;
    // From here lp is the problem resolved above, so the flush and the store lookup act on the one
    // that holds the names.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const qconstr_set* set = lp->qconstrs;
    if (set == nullptr || set->names == nullptr) return ZLMERR_NO_NAMES;
    // The permutation code reads the names through this worker; its range
    // message names the permutation's entry.
    if (begin > end || !api_check_range(env, "ZLMPgetqconstrnames", begin, end, 0, set->count))
        return ZLMERR_INDEX_RANGE;
    return names_copy_range(set->names, names, store, space, surplus, begin, end);
}

// Cannot fail with an error code: an invalid problem, an unnamed store or an index out of range
// all fall through to the default name.
const char* qcp_get_qconstr_name(zlmenv* env, zlmlp* lp, int i) {
    const qconstr_set* set = lp_is_valid(lp) ? lp->qconstrs : nullptr;
    if (set != nullptr && set->names != nullptr && i >= 0 && i < set->count) return names_get(set->names, i);
    char* buf = str_name_scratch(env);
    // The index is widened before adding 1, so the largest int does not overflow. Index 0 gives
    // "q1", and any int fits the 24 bytes with its terminator.
    std::snprintf(buf, 24, "q%lld", static_cast<long long>(i) + 1);
    return buf;
}

// Searches stored names only, so a default name such as "q1" is not found in a store without
// names. The index is written only on success.
int qcp_find_qconstr_by_name(zlmenv* env, zlmlp* lp, const char* name, int* index) {
    if (!lp_is_valid(lp)) return ZLMERR_NAME_NOT_FOUND;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (name == nullptr || index == nullptr) return ZLMERR_NULL_POINTER;
    const qconstr_set* set = lp->qconstrs;
    if (set == nullptr || set->names == nullptr) return ZLMERR_NAME_NOT_FOUND;
    const std::int32_t i = names_find(set->names, name);
    if (i < 0) return ZLMERR_NAME_NOT_FOUND;
    *index = i;
    return 0;
}

int qcp_copy_qconstr_name(zlmenv* env, zlmlp* lp, char* buf, std::int64_t space, std::int64_t* surplus, int which) {
    if (surplus != nullptr) *surplus = 0;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const qconstr_set* set = lp->qconstrs;
    if (set == nullptr || which < 0 || which >= set->count) return ZLMERR_INDEX_RANGE;
    if (set->names == nullptr) return ZLMERR_NO_NAMES;
    // A null buffer is accepted with space 0, which lets a caller ask for the needed size through
    // the surplus.
    if (buf == nullptr && space != 0) return ZLMERR_NULL_POINTER;
    return names_copy_one(set->names, buf, space, surplus, which);
}

// Default names are not measured: a store without names gives 0.
std::int64_t qcp_max_name_len(const zlmlp* lp, int first, int last) {
    if (!lp_is_valid(lp) || lp->qconstrs == nullptr || lp->qconstrs->names == nullptr) return 0;
    return names_max_len(lp->qconstrs->names, first, last);
}

int qcp_del_names(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // Only the names are released; the constraints and their order are untouched.
    if (lp->qconstrs != nullptr) names_free(env_allocator(env), &lp->qconstrs->names);
    return 0;
}

}  // namespace zelmo

// The read side of the quadratic-constraint store: counts, one
// constraint's terms with the surplus convention of the query functions,
// and the names (stored, or the default "q" and the 1-based number).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/text.hpp"

namespace zelmo {

int qcp_get_num_qconstrs(zlmenv*, zlmlp* lp) {
    return lp_is_valid(lp) && lp->qconstrs != nullptr ? lp->qconstrs->count : 0;
}

int qcp_get_qconstr(zlmenv* env, zlmlp* lp, int* linnz, int* quadnz, double* rhs, char* sense, int* linind,
                    double* linval, int linspace, int* linsurplus, int* quadrow, int* quadcol, double* quadval,
                    int quadspace, int* quadsurplus, int which) {
    if (linnz != nullptr) *linnz = 0;
    if (linsurplus != nullptr) *linsurplus = 0;
    if (quadnz != nullptr) *quadnz = 0;
    if (quadsurplus != nullptr) *quadsurplus = 0;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const qconstr_set* set = lp->qconstrs;
    if (set == nullptr || which < 0 || which >= set->count) return ZLMERR_INDEX_RANGE;
    const qconstr* q = set->items[which];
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
    int status = 0;
    auto part = [&](std::int64_t count, int space, int* out_count, int* surplus, auto copy) {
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
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(std::max(linspace, 0)) +
                            3 * static_cast<std::uint64_t>(std::max(quadspace, 0)) + 1);
    return status;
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
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const qconstr_set* set = lp->qconstrs;
    if (set == nullptr || set->names == nullptr) return ZLMERR_NO_NAMES;
    if (begin < 0 || end >= set->count || begin > end) return ZLMERR_INDEX_RANGE;
    return names_copy_range(set->names, names, store, space, surplus, begin, end);
}

const char* qcp_get_qconstr_name(zlmenv* env, zlmlp* lp, int i) {
    const qconstr_set* set = lp_is_valid(lp) ? lp->qconstrs : nullptr;
    if (set != nullptr && set->names != nullptr && i >= 0 && i < set->count) return names_get(set->names, i);
    char* buf = str_name_scratch(env);
    std::snprintf(buf, 24, "q%lld", static_cast<long long>(i) + 1);
    return buf;
}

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

int qcp_del_names(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (lp->qconstrs != nullptr) names_free(env_allocator(env), &lp->qconstrs->names);
    return 0;
}

}  // namespace zelmo

// Reading special ordered sets: counts, the sets of a range with the size
// query of the exchange arrays, names and look-up by name, and the
// infeasibility of each set at a point.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/mip.hpp"
#include "problem/block_alloc.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

// Largest |x| among the nonzero members of an SOS1 except the largest one:
// the mass that would have to move for one member to be left.
double sos1_infeas(const std::int32_t* idx, std::int64_t len, const double* x) {
    // One pass that keeps the two largest magnitudes. For values 0, 3, -5, 2 it ends with first =
    // 5 and second = 3 and answers 3.
    double first = 0.0;
    double second = 0.0;
    std::int64_t nonzero = 0;
    for (std::int64_t k = 0; k < len; ++k) {
        const double v = std::fabs(x[idx[k]]);
        if (v == 0.0) continue;
        ++nonzero;
        // An equal value fails this test and falls to the next one, so 4 and 4 give second = 4,
        // not 0.
        if (v > first) {
            second = first;
            first = v;
        } else if (v > second) {
            second = v;
        }
    }
    return nonzero >= 2 ? second : 0.0;
}

// An SOS2 allows two nonzero neighbours. When more are nonzero (or two
// that are not neighbours), the measure looks at the two best neighbouring
// pairs and takes the value that keeping the best pair would cut away.
double sos2_infeas(const std::int32_t* idx, std::int64_t len, const double* x) {
    std::int64_t nonzero = 0;
    // Position of the last nonzero member. It is not looked at before the first one has been
    // found, because of the nonzero > 0 test.
    std::int64_t last = -2;
    bool apart = false;
    for (std::int64_t k = 0; k < len; ++k) {
        if (x[idx[k]] == 0.0) continue;
        if (nonzero > 0 && k != last + 1) apart = true;
        ++nonzero;
        last = k;
    }
    // Two nonzero neighbours, a single nonzero or none satisfy the set. Past this line it has at
    // least three members.
    if (nonzero <= 2 && !apart) return 0.0;
    std::int64_t best = -1, second = -1;
    double best_s = -1.0, second_s = -1.0;
    // Ranks neighbouring pairs by the sum of their magnitudes. The comparison is strict, so the
    // earlier pair wins a tie.
    for (std::int64_t q = 0; q + 1 < len; ++q) {
        const double s = std::fabs(x[idx[q]]) + std::fabs(x[idx[q + 1]]);
        if (s > best_s) {
            second = best;
            second_s = best_s;
            best = q;
            best_s = s;
        } else if (s > second_s) {
            second = q;
            second_s = s;
        }
    }
    if (second < 0) return 0.0;
    const double a = std::fabs(x[idx[second]]);
    const double b = std::fabs(x[idx[second + 1]]);
    // If the two pairs overlap, only the member of the second pair outside the best one counts.
    // Values 1, 4, 3 have pair sums 5 and 7: the second pair starts just before the best, and the
    // answer is its first member, 1. Separate pairs give the larger of the second pair's two
    // members.
    if (second == best + 1) return b;
    if (second == best - 1) return a;
    return a > b ? a : b;
}

}  // namespace

// Does not apply pending changes; mip_sos_count_checked does so before calling it.
int mip_sos_count(zlmenv*, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->data->sos == nullptr) return 0;
    return lp->data->sos->count;
}

// Also answers inside an informational callback, whose status is cleared here. Every other failure
// gives 0, so the caller cannot tell an error from a problem without sets. A fixed problem is
// first resolved to the one it stands on.
int mip_sos_count_checked(zlmenv* env, zlmlp* lp) {
    int st = api_check_env(env, lp);
    if (st == ZLMERR_IN_INFOCALLBACK) st = 0;
    zlmlp* base = lp;
    if (st != 0 || !lp_resolve_fixed(lp, &base) || chg_flush(env, base) != 0) return 0;
    return mip_sos_count(env, base);
}

int mip_sos_has_names(const zlmlp* lp) {
    return lp_is_valid(lp) && lp->data->sos != nullptr && lp->data->sos->names != nullptr ? 1 : 0;
}

int mip_get_sos(zlmenv* env, zlmlp* lp, std::int64_t* total, char* types, std::int64_t* begins,
                int* indices, double* weights, std::int64_t space, std::int64_t* surplus, int begin,
                int end) {
    if (surplus != nullptr) *surplus = 0;
    if (total != nullptr) *total = 0;
    // The surplus is the one output required in every call, because the size query answers through
    // it.
    if (surplus == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const sos_data* s = lp->data->sos;
    if (s == nullptr) return 0;
    if (!api_check_range(env, "ZLMgetsos", begin, end, 0, s->count)) return ZLMERR_INDEX_RANGE;
    if (end < begin) return 0;
    // Members of the range begin here, and the returned begins are relative to it. With stored
    // begins 0, 3, 5, 9 the range 1..2 has first = 3 and need = 9 - 3 = 6, and returns begins 0
    // and 2. A space of 4 gives surplus -2.
    const std::int64_t first = s->begin[begin];
    const std::int64_t need = s->begin[end + 1] - first;
    *surplus = space - need;
    const int n = end - begin + 1;
    // With space 0 this branch is skipped even if nothing is needed, so a size query may pass NULL
    // arrays.
    if (*surplus >= 0 && space > 0) {
        if (total == nullptr || types == nullptr || begins == nullptr || indices == nullptr || weights == nullptr)
            return ZLMERR_NULL_POINTER;
        *total = need;
        for (int i = 0; i < n; ++i) begins[i] = s->begin[begin + i] - first;
        std::memcpy(indices, s->index + first, sizeof(int) * static_cast<std::size_t>(need));
        std::memcpy(weights, s->weight + first, sizeof(double) * static_cast<std::size_t>(need));
        std::memcpy(types, s->type + begin, static_cast<std::size_t>(n));
        clk_charge_env(env, static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(need));
        return 0;
    }
    // The short answer: no members are copied, the begins are zeroed rather than left undefined,
    // and the types are still delivered, since their length depends on the range and not on space.
    if (begins != nullptr) std::memset(begins, 0, sizeof(std::int64_t) * static_cast<std::size_t>(n));
    if (types != nullptr) std::memcpy(types, s->type + begin, static_cast<std::size_t>(n));
    return *surplus < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

int mip_get_sos_infeas(zlmenv* env, zlmlp* lp, const double* x, double* out, int begin, int end) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    const sos_data* s = lp->data->sos;
    // A problem without sets counts as 0 sets, so the range check sees an empty table before s is
    // used.
    const int count = s != nullptr ? s->count : 0;
    if (!api_check_range(env, "ZLMgetsosinfeas", begin, end, 0, count)) return ZLMERR_INDEX_RANGE;
    if (end < begin) return 0;
    double* own = nullptr;
    // Without a point from the caller, the current solution is fetched into a buffer that has to
    // be freed on every way out from here.
    if (x == nullptr) {
        const std::int32_t n = lp->data->ncols;
        own = blk_alloc<double>(env_allocator(env), n > 0 ? n : 1);
        if (own == nullptr) return ZLMERR_NO_MEMORY;
        if (n > 0)
            if (int rc = lp_get_x(env, lp, own, 0, n - 1); rc != 0) {
                mem_free(env_allocator(env), own);
                return rc;
            }
        x = own;
    }
    std::uint64_t work = 0;
    for (int i = begin; i <= end; ++i) {
        const std::int64_t b = s->begin[i];
        const std::int64_t len = s->begin[i + 1] - b;
        // out is indexed from the start of the range, so it needs end - begin + 1 entries. Any
        // type other than '1' is measured as an SOS2.
        out[i - begin] = s->type[i] == '1' ? sos1_infeas(s->index + b, len, x) : sos2_infeas(s->index + b, len, x);
        work += 2 * static_cast<std::uint64_t>(len) + 1;
    }
    clk_charge_env(env, work);
    if (own != nullptr) mem_free(env_allocator(env), own);
    return 0;
}

int mip_get_sos_name(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                     std::int64_t* surplus, int begin, int end) {
    if (surplus != nullptr) *surplus = 0;
    if (int rc = lp_check_mip(lp); rc != 0) return rc;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const sos_data* s = lp->data->sos;
    // The range is checked before the names, so a bad range is reported as such even if the sets
    // are unnamed.
    if (!api_check_range(env, "ZLMgetsosname", begin, end, 0, s != nullptr ? s->count : 0))
        return ZLMERR_INDEX_RANGE;
    if (s == nullptr || s->names == nullptr) return ZLMERR_NO_NAMES;
    return names_copy_range(s->names, names, store, space, surplus, begin, end);
}

// No sets, no name table and an unknown name all give the same error, and index is written only on
// success.
int mip_get_sos_index(zlmenv* env, zlmlp* lp, const char* name, int* index) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const sos_data* s = lp->data->sos;
    if (s == nullptr || s->names == nullptr) return ZLMERR_NAME_NOT_FOUND;
    const std::int32_t k = names_find(s->names, name);
    if (k < 0) return ZLMERR_NAME_NOT_FOUND;
    *index = k;
    return 0;
}

const char* mip_sos_name(zlmenv* env, zlmlp* lp, int i) {
    const sos_data* s = lp_is_valid(lp) ? lp->data->sos : nullptr;
    if (s != nullptr && s->names != nullptr) return names_get(s->names, i);
    // Unnamed sets get a name counted from 1, so index 0 reads "s1". The text sits in scratch
    // storage of the environment: the caller does not own it and should copy it to keep it.
    char* buf = str_name_scratch(env);
    std::snprintf(buf, 24, "s%lld", static_cast<long long>(i) + 1);
    return buf;
}

const char* sos_name(zlmenv* env, zlmlp* lp, int i) { return mip_sos_name(env, lp, i); }

}  // namespace zelmo

// Argument checks shared by the entry points and the modification workers.
#include "env/argcheck.hpp"

#include <cmath>
#include <cstring>

#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/gencons.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// The largest finite double, as the 1233 message shows it.
constexpr double kDblMax = 1.7976931348623157e308;
// Constraint kinds of the conflict refiner's groups.
constexpr int kConFirst = 1;   // ZLM_CON_LOWER_BOUND
// api_check_groups also assumes this kind for each entry when its caller passes no kinds array.
constexpr int kConLinear = 3;  // ZLM_CON_LINEAR
// Highest kind the group check accepts. Its tables have one slot more, so a kind indexes them
// directly and slot 0 stays unused.
constexpr int kConKinds = 26;

// An index outside its range, reported by the kind of object it names.
int index_finding(zlmenv* env, char kind, std::int64_t position) {
    // The message carries the entry's place in the caller's array, not the bad index value stored
    // there.
    switch (kind) {
        case 'c': return err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(position));
        case 'r': return err_print(env, ZLMERR_ROW_INDEX_RANGE, static_cast<long long>(position));
        case 'n': return err_print(env, ZLMERR_NODE_INDEX_RANGE, static_cast<long long>(position));
        case 'a': return err_print(env, ZLMERR_ARC_INDEX_RANGE, static_cast<long long>(position));
        default: return ZLMERR_INDEX_RANGE;
    }
}

// The letters for which index_finding has a message of its own. api_check_index_list makes its
// repeat test for these letters alone.
bool known_kind(char kind) { return kind == 'c' || kind == 'r' || kind == 'n' || kind == 'a'; }

// Stops at the first letter that accept refuses and reports its position under the caller's code,
// so the letter validators below differ just in their code and accepted set.
template <class Accept>
int check_letters(zlmenv* env, std::int64_t count, const char* letters, int code, Accept accept) {
    if (letters == nullptr) return 0;
    for (std::int64_t i = 0; i < count; ++i)
        if (!accept(letters[i])) return err_print(env, code, static_cast<long long>(i));
    return 0;
}

// First NaN (1225), then first infinite value (1233), positions counted
// from first.
int check_values(zlmenv* env, const double* values, std::int64_t first, std::int64_t end) {
    // A separate pass for NaN lets it win over an earlier infinity: {inf, NaN} gives 1225 at
    // position 1. The second loop could not find a NaN, since both of its comparisons are false
    // for one.
    for (std::int64_t k = first; k < end; ++k)
        if (std::isnan(values[k])) return err_print(env, ZLMERR_NAN, static_cast<long long>(k - first));
    // With the largest finite double as the limit, only the infinities fail; 1e300 passes.
    for (std::int64_t k = first; k < end; ++k)
        if (values[k] > kDblMax || values[k] < -kDblMax)
            return err_print(env, ZLMERR_DBL_MAX, static_cast<long long>(k - first), kDblMax);
    return 0;
}

// Begins ascending (1226 with the later position), the first and last
// within 0..limit (1200).
int check_begins(zlmenv* env, std::int64_t nvec, const std::int64_t* begins, std::int64_t limit) {
    // Equal neighbours pass, because they describe an empty vector. For {0, 3, 2} the pair 3, 2
    // fails and position 2 is reported.
    for (std::int64_t i = 0; i + 1 < nvec; ++i)
        if (begins[i] > begins[i + 1])
            return err_print(env, ZLMERR_ARRAY_NOT_ASCENDING, static_cast<long long>(i + 1));
    // The begins are known to ascend here, so testing the two ends bounds those between them as
    // well. A last begin equal to limit is allowed: it belongs to an empty final vector.
    if (nvec > 0 && (begins[0] < 0 || begins[nvec - 1] > limit)) return ZLMERR_INDEX_RANGE;
    return 0;
}

// Sorted copy of indices[first..end) in scratch; 1222 when one repeats.
int check_repeats(std::int32_t* scratch, const std::int32_t* indices, std::int64_t first,
                  std::int64_t end) {
    // The scratch array must hold at least end - first entries. Sorting the copy leaves the
    // caller's order untouched and brings equal indices next to each other, so one pass over
    // neighbours finds a repeat.
    std::int64_t n = end - first;
    // Also catches a negative length before it is cast to an unsigned size for the copy.
    if (n < 2) return 0;
    std::memcpy(scratch, indices + first, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    sort_int_asc(n, scratch, clk_dummy_counter());
    for (std::int64_t k = 1; k < n; ++k)
        if (scratch[k] == scratch[k - 1]) return ZLMERR_DUP_ENTRY;
    return 0;
}

// Number of constraints of a kind in the problem: bounds count columns,
// linear constraints rows, the other kinds their own stores.
std::int64_t constraint_count(zlmenv* env, const zlmlp* lp, int kind) {
    // A count of 0 makes the range test of api_check_groups refuse whatever index names this kind.
    if (!lp_is_valid(lp) || kind < 1) return 0;
    if (kind == 1 || kind == 2) return lp->data->ncols;
    if (kind == kConLinear) return lp->data->nrows;
    return gc_count_of_kind_api(env, const_cast<zlmlp*>(lp), kind);
}

}  // namespace

// ---------------------------------------------------------------- environment

int api_check_env(const zlmenv* env, const void* problem) {
    // A live environment points to itself through self_valid. The null test has to come first, as
    // the other two read through env.
    if (env == nullptr || env->params[kParamGeneral] == nullptr || env->self_valid != env)
        return ZLMERR_NO_ENVIRONMENT;
    int mode = 0;
    const zlmenv* root = env_root(env, &mode);
    // The object's second pointer-sized slot is compared with the root environment, not with env
    // itself, so a child environment can work on a problem of its root.
    if (problem != nullptr && static_cast<void* const*>(problem)[1] != root)
        return ZLMERR_LP_NOT_IN_ENVIRONMENT;
    // Tested last on purpose: this code tells the two functions below that the environment and the
    // problem's owner have already passed.
    if (mode == kCallInfoCallback) return ZLMERR_IN_INFOCALLBACK;
    return 0;
}

int api_check_env_lp(const zlmenv* env, const zlmlp* lp) {
    // The callback code is held back rather than returned at once, so an invalid or fixed problem
    // is reported in preference to it. A null lp skips the owner test and is left to lp_is_valid.
    int rc = api_check_env(env, lp);
    if (rc != 0 && rc != ZLMERR_IN_INFOCALLBACK) return rc;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (!lp_is_single_problem(lp)) return ZLMERR_NOT_ONE_PROBLEM;
    return rc;
}

int api_check_env_lp_base(const zlmenv* env, zlmlp* lp, zlmlp** base) {
    int rc = api_check_env(env, lp);
    if (rc != 0 && rc != ZLMERR_IN_INFOCALLBACK) return rc;
    zlmlp* b = lp;
    // On failure *base is left unwritten. On success it is written even when the function then
    // returns the callback code.
    if (!lp_resolve_fixed(lp, &b)) return ZLMERR_NO_PROBLEM;
    if (base != nullptr) *base = b;
    return rc;
}

int api_check_range(zlmenv* env, const char* function, std::int64_t begin, std::int64_t end,
                    std::int64_t low, std::int64_t high) {
    // Unlike the other checks, 1 means success here. Both ends are tested before returning, so one
    // call may print two messages: with low 0 and high 10, begin -1 and end 10 print (-1, 0) and
    // then (10, 9). begin and end are not compared with each other.
    bool ok = true;
    if (begin < low) {
        err_print(env, ZLMERR_INDEX_RANGE_LOW, function, static_cast<long long>(begin),
                  static_cast<long long>(low));
        ok = false;
    }
    if (end >= high) {
        err_print(env, ZLMERR_INDEX_RANGE_HIGH, function, static_cast<long long>(end),
                  static_cast<long long>(high - 1));
        ok = false;
    }
    return ok ? 1 : 0;
}

// ---------------------------------------------------------------- numbers and letters

int api_check_none(zlmenv*, std::int64_t, const void*) { return 0; }

// Infinite values pass here; api_check_finite refuses them too.
int api_check_nan(zlmenv* env, std::int64_t count, const double* values) {
    if (values == nullptr) return 0;
    for (std::int64_t i = 0; i < count; ++i)
        if (std::isnan(values[i])) return err_print(env, ZLMERR_NAN, static_cast<long long>(i));
    return 0;
}

int api_check_finite(zlmenv* env, std::int64_t count, const double* values) {
    if (values == nullptr || count <= 0) return 0;
    return check_values(env, values, 0, count);
}

int api_check_bound_types(zlmenv* env, std::int64_t count, const char* letters) {
    return check_letters(env, count, letters, ZLMERR_BAD_LUB,
                         [](char c) { return c == 'B' || c == 'L' || c == 'U'; });
}

int api_check_ctypes(zlmenv* env, std::int64_t count, const char* letters) {
    return check_letters(env, count, letters, ZLMERR_BAD_CTYPE, [](char c) {
        return c == 'B' || c == 'C' || c == 'I' || c == 'N' || c == 'S';
    });
}

int api_check_senses(zlmenv* env, std::int64_t count, const char* letters) {
    return check_letters(env, count, letters, ZLMERR_BAD_SENSE,
                         [](char c) { return c == 'E' || c == 'G' || c == 'L' || c == 'R'; });
}

int api_check_ranges_given(zlmenv* env, std::int64_t count, const char* senses,
                           const double* rngval) {
    // Missing range values matter only if some row has sense 'R': "LEG" passes without them, "LER"
    // does not.
    if (senses == nullptr || rngval != nullptr) return 0;
    for (std::int64_t i = 0; i < count; ++i)
        if (senses[i] == 'R') return err_print(env, ZLMERR_BAD_ARGUMENT);
    return 0;
}

int api_check_sos_types(zlmenv* env, std::int64_t count, const char* letters) {
    // The types are the characters '1' and '2'; a byte with the numeric value 1 is refused.
    return check_letters(env, count, letters, ZLMERR_ARRAY_BAD_SOS_TYPE,
                         [](char c) { return c == '1' || c == '2'; });
}

int api_check_priorities(zlmenv* env, std::int64_t count, const std::int32_t* values) {
    if (values == nullptr) return 0;
    for (std::int64_t i = 0; i < count; ++i)
        if (values[i] < 0) return err_print(env, ZLMERR_BAD_PRIORITY, static_cast<long long>(i));
    return 0;
}

int api_check_directions(zlmenv* env, std::int64_t count, const std::int32_t* values) {
    if (values == nullptr) return 0;
    for (std::int64_t i = 0; i < count; ++i)
        if (values[i] < -1 || values[i] > 1)
            return err_print(env, ZLMERR_ORDER_BAD_DIRECTION, static_cast<long long>(i));
    return 0;
}

int api_check_basis_status(zlmenv* env, std::int64_t count, const std::int32_t* values) {
    if (values == nullptr) return 0;
    // The unsigned cast turns a negative status into a huge number (-1 becomes 4294967295), so one
    // comparison refuses both sides of 0..3.
    for (std::int64_t i = 0; i < count; ++i)
        if (static_cast<std::uint32_t>(values[i]) > 3u)
            return err_print(env, ZLMERR_BAD_STATUS, static_cast<long long>(i));
    return 0;
}

// ---------------------------------------------------------------- index lists

int api_check_indices(zlmenv* env, char kind, std::int64_t n, std::int64_t count,
                      const std::int32_t* indices) {
    if (indices == nullptr) return 0;
    for (std::int64_t i = 0; i < count; ++i)
        if (indices[i] < 0 || indices[i] >= n) return index_finding(env, kind, i);
    return 0;
}

int api_check_index_list(zlmenv* env, char kind, std::int64_t n, std::int64_t count,
                         const std::int32_t* indices) {
    if (indices == nullptr || count <= 0) return 0;
    // The range test runs first, so a list with both faults reports the index out of range, not
    // the repeat.
    if (int rc = api_check_indices(env, kind, n, count, indices); rc != 0) return rc;
    if (!known_kind(kind)) return 0;
    // Without room for the sorted copy the repeat test cannot be made, and
    // the list must not be passed as sound.
    std::int32_t* scratch = blk_alloc<std::int32_t>(env_allocator(env), count);
    if (scratch == nullptr) return ZLMERR_NO_MEMORY;
    int rc = check_repeats(scratch, indices, 0, count);
    mem_free(env_allocator(env), scratch);
    return rc;
}

int api_check_signed_indices(zlmenv* env, char kind, std::int64_t low, std::int64_t high,
                             std::int64_t count, const std::int32_t* indices) {
    if (indices == nullptr) return 0;
    for (std::int64_t i = 0; i < count; ++i) {
        // Both limits are exclusive: low -5 and high 10 accept -4 to 9.
        if (indices[i] > low && indices[i] < high) continue;
        if (kind == 'c') return index_finding(env, indices[i] < 0 ? 'r' : 'c', i);
        return index_finding(env, kind, i);
    }
    return 0;
}

// ---------------------------------------------------------------- sparse matrices

namespace {

// Vector i occupies begins[i] up to begins[i + 1], and the last one runs to nz. The begins are
// checked before anything else because the later loops use them as array offsets.
int sparse_common(zlmenv* env, char kind, std::int64_t n, std::int64_t m, std::int64_t nz,
                  const std::int64_t* begins, const std::int32_t* indices, const double* values,
                  bool repeats) {
    if (begins == nullptr) return 0;
    // The begins are tested even without entries: a begin beyond the end
    // would send a later reader out of bounds.
    if (int rc = check_begins(env, m, begins, nz < 0 ? 0 : nz); rc != 0) return rc;
    // With either array missing, the other is not examined.
    if (indices == nullptr || values == nullptr || nz <= 0) return 0;
    // Entries before the first begin belong to no vector and are left out.
    std::int64_t first = m > 0 ? begins[0] : 0;
    for (std::int64_t k = first; k < nz; ++k)
        if (indices[k] < 0 || indices[k] >= n) return index_finding(env, kind, k);
    if (int rc = check_values(env, values, first, nz); rc != 0) return rc;
    if (!repeats || m <= 0) return 0;
    std::int64_t longest = 1;
    // One scratch array sized for the longest vector serves them all: begins {0, 3, 4} with nz 9
    // give lengths 3, 1 and 5, so 5 entries are reserved.
    for (std::int64_t i = 0; i < m; ++i) {
        std::int64_t end = i + 1 < m ? begins[i + 1] : nz;
        if (end - begins[i] > longest) longest = end - begins[i];
    }
    mem_allocator* a = env_allocator(env);
    std::int32_t* scratch = blk_alloc<std::int32_t>(a, longest);
    if (scratch == nullptr) return ZLMERR_NO_MEMORY;
    // Repeats are sought within one vector at a time; the same index in two vectors is legal.
    int rc = 0;
    for (std::int64_t i = 0; i < m && rc == 0; ++i)
        rc = check_repeats(scratch, indices, begins[i], i + 1 < m ? begins[i + 1] : nz);
    mem_free(a, scratch);
    return rc;
}

}  // namespace

int api_check_sparse(zlmenv* env, char kind, std::int64_t n, std::int64_t nvec, std::int64_t nz,
                     const std::int64_t* begins, const std::int32_t* indices,
                     const double* values) {
    return sparse_common(env, kind, n, nvec, nz, begins, indices, values, true);
}

int api_check_sparse_plain(zlmenv* env, char kind, std::int64_t n, std::int64_t nvec,
                           std::int64_t nz, const std::int64_t* begins,
                           const std::int32_t* indices, const double* values) {
    // Without the repeat test no scratch memory is needed, so this variant cannot return
    // ZLMERR_NO_MEMORY.
    return sparse_common(env, kind, n, nvec, nz, begins, indices, values, false);
}

int api_check_sparse_counts(zlmenv* env, char kind, std::int64_t n, std::int64_t m,
                            const std::int64_t* begins, const std::int32_t* counts,
                            const std::int32_t* indices, const double* values) {
    // The caller passes no total number of entries, so this constant bounds the begins in its
    // place.
    constexpr std::int64_t kBeginLimit = 9223372036800000000LL;
    if (begins == nullptr || counts == nullptr || indices == nullptr || values == nullptr) return 0;
    if (int rc = check_begins(env, m, begins, kBeginLimit); rc != 0) return rc;
    int result = 0;
    std::int64_t largest = 1;
    for (std::int64_t i = 0; i < m; ++i) {
        // A vector without repeats cannot have more than n entries. This fault ends the scan at
        // once, while an overlap is only noted.
        if (counts[i] < 0 || counts[i] > n)
            return err_print(env, ZLMERR_COUNT_RANGE, static_cast<long long>(i));
        // Gaps between vectors are allowed, overlaps are not: begins {0, 3} with counts {4, 1}
        // fail at position 0, since 0 + 4 > 3. The scan goes on, so several overlaps each print a
        // message.
        if (i < m - 1 && begins[i] + counts[i] > begins[i + 1])
            result = err_print(env, ZLMERR_COUNT_OVERLAP, static_cast<long long>(i));
        if (counts[i] > largest) largest = counts[i];
    }
    if (m > 0 && begins[m - 1] + counts[m - 1] > kBeginLimit)
        result = err_print(env, ZLMERR_COUNT_OVERLAP, static_cast<long long>(m - 1));
    // Entries are read only once the layout of the vectors has passed.
    if (result != 0) return result;
    mem_allocator* a = env_allocator(env);
    std::int32_t* scratch = blk_alloc<std::int32_t>(a, largest);
    // Vectors are finished one by one, so a NaN in vector 0 is reported before a bad index in
    // vector 1. A failed allocation does not stop the loop, because the range and value tests need
    // no scratch.
    for (std::int64_t i = 0; i < m && result == 0; ++i) {
        std::int64_t first = begins[i];
        std::int64_t end = first + counts[i];
        for (std::int64_t k = first; k < end && result == 0; ++k)
            if (indices[k] < 0 || indices[k] >= n) result = index_finding(env, kind, k - first);
        if (result == 0 && scratch != nullptr) result = check_repeats(scratch, indices, first, end);
        if (result == 0) result = check_values(env, values, first, end);
    }
    if (scratch != nullptr)
        mem_free(a, scratch);
    else if (result == 0)
        // Range and value tests passed, but the repeat test could not run.
        result = ZLMERR_NO_MEMORY;
    return result;
}

int api_check_groups(zlmenv* env, const zlmlp* lp, std::int64_t g, std::int64_t n,
                     const std::int64_t* begins, const signed char* kinds,
                     const std::int32_t* indices, int max_kind, int full) {
    if (g > 0 && begins == nullptr) return ZLMERR_NULL_POINTER;
    // Keeps the kind loops below inside the flags and sizes tables.
    if (max_kind > kConKinds) max_kind = kConKinds;
    if (begins != nullptr)
        if (int rc = check_begins(env, g, begins, n); rc != 0) return rc;
    // Runs before the kinds are used as table subscripts further down, which relies on them lying
    // in 1..max_kind.
    if (kinds != nullptr)
        for (std::int64_t k = 0; k < n; ++k)
            if (kinds[k] < kConFirst || kinds[k] > max_kind)
                return err_print(env, ZLMERR_UNSUPPORTED_CONSTRAINT_TYPE, static_cast<long long>(k));
    if (g <= 0 || indices == nullptr) return 0;
    mem_allocator* a = env_allocator(env);
    // One array of marks per kind, with one mark per constraint. A null slot means no repeat test
    // for that kind: full is 0, the kind has no constraints, or memory ran out.
    std::int32_t* flags[kConKinds + 1] = {};
    std::int64_t sizes[kConKinds + 1] = {};
    bool short_of_memory = false;
    for (int kind = 1; kind <= max_kind; ++kind) {
        sizes[kind] = constraint_count(env, lp, kind);
        if (full && sizes[kind] > 0 && (flags[kind] = blk_calloc<std::int32_t>(a, sizes[kind])) == nullptr)
            short_of_memory = true;
    }
    int rc = 0;
    for (std::int64_t j = 0; j < g && rc == 0; ++j) {
        std::int64_t end = j + 1 < g ? begins[j + 1] : n;
        for (std::int64_t k = begins[j]; k < end && rc == 0; ++k) {
            // If max_kind is below the linear kind, its size stays 0 and each entry without a
            // given kind fails the range test.
            int kind = kinds != nullptr ? kinds[k] : kConLinear;
            std::int32_t i = indices[k];
            if (i < 0 || i >= sizes[kind]) {
                rc = ZLMERR_INDEX_RANGE;
            } else if (flags[kind] != nullptr) {
                // The marks are not cleared between groups, so a constraint named in two groups
                // counts as a repeat. Index 4 under kinds 1 and 2 does not, as each kind has its
                // own marks.
                if (flags[kind][i]) rc = ZLMERR_DUP_ENTRY;
                flags[kind][i] = 1;
            }
        }
    }
    // The loops above end through rc instead of returning, so the marks are released on failure
    // too.
    for (auto*& f : flags) mem_free_and_null(a, &f);
    // The range test ran in full; the repeat test could not.
    if (rc == 0 && short_of_memory) rc = ZLMERR_NO_MEMORY;
    return rc;
}

}  // namespace zelmo

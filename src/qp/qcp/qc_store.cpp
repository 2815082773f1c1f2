// The quadratic-constraint store: appending a constraint in normal form,
// deleting, copying, freeing, following column deletions and the clean-up
// of tiny coefficients. A failed change leaves the set with its earlier
// constraints.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qc_renumber.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"


namespace zelmo {

// Holds a problem's quadratic constraints as an array of separately allocated records plus an
// optional name table, and keeps the two in step. A new constraint goes through
// qcp_append_qconstr, which copies the caller's arrays, merges repeated terms and enters the name
// before the record becomes visible in the set. Adding, deleting and reading slacks first flush
// the problem's pending changes and then work on lp->qconstrs, where null means no constraints.
// The slack functions index x by the stored columns without a range test, so they lean on the
// index checks made when a constraint is added.
struct anno_vector;
// The map holds the new index of each of the n objects of the given kind, with -1 for a deleted
// one; anno_drop_range builds it.
int anno_delete_set(zlmenv* env, anno_vector* anno, std::int32_t kind, const std::int32_t* map,
                    std::int32_t n);

namespace {

// Room per name of a new name table.
constexpr std::int64_t kNameBytesPerConstraint = 17;
// Annotation object kind of quadratic constraints.
constexpr std::int32_t kAnnoQconstrs = 5;

// A fresh record with its term arrays; NULL on a bad count or no memory.
qconstr* record_new(zlmenv* env, std::int32_t lin_count, std::int64_t quad_count) {
    if (lin_count < 0 || quad_count < 0) return nullptr;
    auto* q = static_cast<qconstr*>(mem_env_alloc(env, sizeof(qconstr)));
    if (q == nullptr) return nullptr;
    // A failed init has already released the term arrays, so just the record is freed here. The
    // return below then yields null, because mem_free_env clears the pointer whose address it is
    // given.
    if (qcp_qconstr_init(env, q, lin_count, quad_count) != 0) mem_free_env(env, &q);
    return q;
}

}  // namespace

// Makes q a valid "<=" record with uninitialised term arrays of the given sizes. The caller must
// fill them before anything reads the terms. On failure q itself stays with the caller, holding no
// arrays and zero counts.
int qcp_qconstr_init(zlmenv* env, qconstr* q, std::int32_t lin_count, std::int64_t quad_count) {
    // Zeroing first makes every array pointer null, so the failure path below can free all five
    // whichever allocation failed.
    std::memset(static_cast<void*>(q), 0, sizeof(qconstr));
    q->sense = 'L';
    qcp_init_derived(q);
    if (lin_count < 0 || quad_count < 0) return ZLMERR_NO_MEMORY;
    q->lin_count = lin_count;
    q->quad_count = quad_count;
    bool ok = true;
    if (lin_count > 0) {
        q->lin_ind = mem_env_alloc_array<std::int32_t>(env, lin_count);
        q->lin_val = mem_env_alloc_array<double>(env, lin_count);
        ok = q->lin_ind != nullptr && q->lin_val != nullptr;
    }
    if (ok && quad_count > 0) {
        q->quad_row = mem_env_alloc_array<std::int32_t>(env, quad_count);
        q->quad_col = mem_env_alloc_array<std::int32_t>(env, quad_count);
        q->quad_val = mem_env_alloc_array<double>(env, quad_count);
        ok = q->quad_row != nullptr && q->quad_col != nullptr && q->quad_val != nullptr;
    }
    if (ok) return 0;
    mem_free_env(env, &q->lin_ind);
    mem_free_env(env, &q->lin_val);
    mem_free_env(env, &q->quad_row);
    mem_free_env(env, &q->quad_col);
    mem_free_env(env, &q->quad_val);
    // The counts go back to zero with the arrays, since loops over the terms trust the counts and
    // never test the pointers.
    q->lin_count = 0;
    q->quad_count = 0;
    return ZLMERR_NO_MEMORY;
}

// Brings the terms to normal form in place: quadratic pairs have row >= col, are sorted by column
// and then row, and occur once; linear columns occur once in order of first appearance. Terms
// whose sum cancels to zero are kept. With symmetric set, the input must list both halves of each
// off-diagonal pair. An error can leave q reordered but not merged, so callers should discard it,
// as qcp_append_qconstr does.
int qcp_normalize_qconstr(zlmenv* env, qconstr* q, int symmetric) {
    const std::int64_t nq = q->quad_count;
    std::int32_t maxcol = -1;
    for (std::int32_t k = 0; k < q->lin_count; ++k) maxcol = std::max(maxcol, q->lin_ind[k]);
    // One work array serves twice: as the sort permutation, which needs nq entries, and then as a
    // table by column, which needs maxcol + 1. The sum is formed in 64 bits, so the largest column
    // index cannot overflow it.
    const std::int64_t work_len = std::max<std::int64_t>({nq, static_cast<std::int64_t>(maxcol) + 1, 1});
    env_array<std::int64_t> work(env, work_len);
    env_array<double> scratch(env, std::max<std::int64_t>(nq, 1));
    if (work.p == nullptr || scratch.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t* row = q->quad_row;
    std::int32_t* col = q->quad_col;
    double* val = q->quad_val;
    if (nq > 0) {
        // x1*x3 and x3*x1 are the same product, so both become (3,1). After the sort equal pairs
        // are neighbours, which the symmetry test and the merge below depend on.
        for (std::int64_t k = 0; k < nq; ++k)
            if (row[k] < col[k]) std::swap(row[k], col[k]);
        std::int64_t* perm = work.p;
        for (std::int64_t k = 0; k < nq; ++k) perm[k] = k;
        // Sorting a permutation leaves the three parallel arrays untouched until the order is
        // known; each is then rearranged by the same perm.
        std::sort(perm, perm + nq, [&](std::int64_t a, std::int64_t b) {
            return col[a] != col[b] ? col[a] < col[b] : row[a] < row[b];
        });
        // Rearranged through the scratch, one array at a time.
        for (std::int64_t k = 0; k < nq; ++k) scratch.p[k] = val[perm[k]];
        std::memcpy(val, scratch.p, sizeof(double) * static_cast<std::size_t>(nq));
        // The integer arrays have nq entries of half a double's size, so they fit in the same
        // scratch once the values have been copied back.
        auto* iscratch = reinterpret_cast<std::int32_t*>(scratch.p);
        for (std::int64_t k = 0; k < nq; ++k) iscratch[k] = row[perm[k]];
        std::memcpy(row, iscratch, sizeof(std::int32_t) * static_cast<std::size_t>(nq));
        for (std::int64_t k = 0; k < nq; ++k) iscratch[k] = col[perm[k]];
        std::memcpy(col, iscratch, sizeof(std::int32_t) * static_cast<std::size_t>(nq));
        if (symmetric) {
            // A diagonal term alone; an off-diagonal pair twice with one value.
            for (std::int64_t k = 0; k < nq;) {
                const bool diag = row[k] == col[k];
                const bool same_next = k + 1 < nq && row[k + 1] == row[k] && col[k + 1] == col[k];
                if (diag) {
                    if (same_next) return ZLMERR_Q_NOT_SYMMETRIC;
                    ++k;
                } else {
                    // The negated equality also refuses a NaN value, which a plain != test on the
                    // two halves would do as well but a tolerance test might not.
                    if (!same_next || !(val[k + 1] == val[k])) return ZLMERR_Q_NOT_SYMMETRIC;
                    k += 2;
                }
            }
        }
        std::int64_t kept = 0;
        for (std::int64_t k = 0; k < nq; ++k) {
            // Compares with the last kept pair, which is enough because the list is sorted. The
            // halves (3,1) = 2 and (1,3) = 2 end as one term (3,1) = 4, so the stored value is the
            // full coefficient of the product.
            if (kept > 0 && row[kept - 1] == row[k] && col[kept - 1] == col[k]) {
                val[kept - 1] += val[k];
                continue;
            }
            row[kept] = row[k], col[kept] = col[k], val[kept] = val[k];
            ++kept;
        }
        q->quad_count = kept;
    }
    // Linear part: the first occurrence of a column collects the later ones.
    if (q->lin_count > 0) {
        std::int64_t* first = work.p;
        // Overwrites the permutation, which is no longer needed. Here first[j] is the position of
        // column j in the compacted list, or -1 while it is unseen.
        std::fill(first, first + maxcol + 1, -1);
        std::int32_t kept = 0;
        for (std::int32_t k = 0; k < q->lin_count; ++k) {
            const std::int32_t j = q->lin_ind[k];
            // Columns 5, 2, 5 with values 1, 4, 3 become 5, 2 with values 4, 4. A negative index
            // has no slot in the table, so such terms are carried over unmerged.
            if (j >= 0 && first[j] >= 0) {
                q->lin_val[first[j]] += q->lin_val[k];
                continue;
            }
            if (j >= 0) first[j] = kept;
            q->lin_ind[kept] = j;
            q->lin_val[kept++] = q->lin_val[k];
        }
        q->lin_count = kept;
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(nq) + 2 * static_cast<std::uint64_t>(q->lin_count) + 1);
    return 0;
}

namespace {

// Gives the set a name table with default names for the constraints it already has. On failure no
// table is left behind, so set->names stays null.
int make_names(zlmenv* env, qconstr_set* set) {
    int st = 0;
    // Leaves room for one name beyond the present count, because the append that needs the table
    // adds its own name next. Three constraints give room for 4 names and 68 bytes.
    const std::int32_t room = std::max(set->count + 1, 1);
    set->names = names_create(env_allocator(env), room, kNameBytesPerConstraint * room, 'q', 1, &st);
    if (set->names == nullptr) return st != 0 ? st : ZLMERR_NO_MEMORY;
    if (set->count > 0) {
        st = names_add(env_allocator(env), set->names, set->count, nullptr);
        if (st != 0) names_free(env_allocator(env), &set->names);
    }
    return st;
}

void anno_drop_range(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t last, std::int32_t count) {
    if ((lp->anno_long == nullptr && lp->anno_dbl == nullptr)) return;
    env_array<std::int32_t> map(env, count);
    if (map.p == nullptr) return;
    std::int32_t at = 0;
    // Survivors are numbered consecutively: with count 5, first 1 and last 2 the map is 0, -1, -1,
    // 1, 2.
    for (std::int32_t i = 0; i < count; ++i) map.p[i] = i >= first && i <= last ? -1 : at++;
    if (lp->anno_long != nullptr) anno_delete_set(env, lp->anno_long, kAnnoQconstrs, map.p, count);
    if (lp->anno_dbl != nullptr) anno_delete_set(env, lp->anno_dbl, kAnnoQconstrs, map.p, count);
}

}  // namespace

// ---------------------------------------------------------------- records

int qcp_reserve(zlmenv* env, qconstr_set* set, std::int32_t n) {
    // The test is strict, so a request equal to the capacity already grows the array.
    if (n < set->capacity) return 0;
    // Adds slack of ten entries and a fifth, so repeated appends seldom reallocate: n = 1 gives 11
    // * 1.2 = 13.2, hence 13 slots. The arithmetic is in double and capped at the 32-bit maximum,
    // so a large n cannot wrap.
    const double grown = std::trunc((static_cast<double>(n) + 10.0) * 1.2);
    const std::int64_t cap = std::max<std::int64_t>(n, grown > 2147483647.0 ? 2147483647 : static_cast<std::int64_t>(grown));
    const std::uint64_t bytes = sizeof(qconstr*) * static_cast<std::uint64_t>(cap);
    auto* items = static_cast<qconstr**>(set->items == nullptr ? mem_env_alloc(env, bytes)
                                                                : mem_env_realloc(env, set->items, bytes));
    if (items == nullptr) return ZLMERR_NO_MEMORY;
    // Slots beyond count are kept null. The set's fields are changed after the allocation has
    // succeeded, so a failure leaves the old array in use.
    for (std::int64_t i = set->capacity; i < cap; ++i) items[i] = nullptr;
    set->items = items;
    set->capacity = static_cast<std::int32_t>(cap);
    return 0;
}

// Copies the caller's arrays into a new record, normalizes it and adds its name, with the store
// into items as the last step. Column indices are not checked here; qcp_add_qconstr does that for
// user input, and qcp_copy_qconstrs passes terms already stored.
int qcp_append_qconstr(zlmenv* env, qconstr_set* set, int symmetric, std::int32_t lin_count,
                       std::int64_t quad_count, char sense, double rhs, const std::int32_t* lin_ind,
                       const double* lin_val, const std::int32_t* quad_row, const std::int32_t* quad_col,
                       const double* quad_val, const char* name) {
    if (set->count == 2147483647) return ZLMERR_NO_MEMORY;
    // Room is secured before anything else is built, so that the final store cannot fail once the
    // name table has been extended.
    if (int rc = qcp_reserve(env, set, set->count + 1); rc != 0) return rc;
    qconstr* q = record_new(env, lin_count, quad_count);
    if (q == nullptr) return ZLMERR_NO_MEMORY;
    q->rhs = rhs;
    q->sense = sense;
    if (lin_count > 0) {
        std::memcpy(q->lin_ind, lin_ind, sizeof(std::int32_t) * static_cast<std::size_t>(lin_count));
        std::memcpy(q->lin_val, lin_val, sizeof(double) * static_cast<std::size_t>(lin_count));
    }
    if (quad_count > 0) {
        std::memcpy(q->quad_row, quad_row, sizeof(std::int32_t) * static_cast<std::size_t>(quad_count));
        std::memcpy(q->quad_col, quad_col, sizeof(std::int32_t) * static_cast<std::size_t>(quad_count));
        std::memcpy(q->quad_val, quad_val, sizeof(double) * static_cast<std::size_t>(quad_count));
    }
    int rc = qcp_normalize_qconstr(env, q, symmetric);
    // Names: a first name makes the table, with defaults for the earlier
    // constraints; once there is a table every constraint has an entry.
    bool made_names = false;
    if (rc == 0 && name != nullptr && set->names == nullptr) {
        rc = make_names(env, set);
        made_names = rc == 0;
    }
    if (rc == 0 && set->names != nullptr) {
        const char* one[1] = {name};
        // Passing null asks the table for a default name, which keeps entry i of the table
        // belonging to constraint i.
        rc = names_add(env_allocator(env), set->names, 1, name != nullptr ? one : nullptr);
        // Only a table made in this call is taken away again; an older one still holds the names
        // of the earlier constraints.
        if (rc != 0 && made_names) names_free(env_allocator(env), &set->names);
    }
    if (rc != 0) {
        qcp_free_qconstr(env, &q);
        return rc;
    }
    // From here the set owns q and frees it with its other records.
    set->items[set->count++] = q;
    return 0;
}

// ---------------------------------------------------------------- problem

int qcp_add_qconstr(zlmenv* env, zlmlp* lp, int linnz, int quadnz, char sense, const int* linind, double rhs,
                    const double* linval, const int* quadrow, const int* quadcol, const double* quadval,
                    const char* name) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // Pending changes are applied before ncols and lp->qconstrs are read, since both may depend on
    // them.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (linnz < 0 || quadnz < 0) return ZLMERR_BAD_ARGUMENT;
    if ((linnz > 0 && (linind == nullptr || linval == nullptr)) ||
        (quadnz > 0 && (quadrow == nullptr || quadcol == nullptr || quadval == nullptr)))
        return ZLMERR_NULL_POINTER;
    // The cone plan reads every letter but 'G' as "<=", and presolve
    // eliminates 'E' rows: nothing else may enter the store.
    if (sense != 'L' && sense != 'G' && sense != 'E') return ZLMERR_BAD_ARGUMENT;
    // Slacks, presolve and the cone plan index x by these columns without
    // looking, so a bad index is refused whatever the data check (printed
    // by the checker, hence negated).
    const std::int32_t ncols = lp->data->ncols;
    if (int rc = api_check_indices(env, 'c', ncols, linnz, linind); rc != 0) return rc;
    if (int rc = api_check_indices(env, 'c', ncols, quadnz, quadrow); rc != 0) return rc;
    if (int rc = api_check_indices(env, 'c', ncols, quadnz, quadcol); rc != 0) return rc;
    qconstr_set* set = lp->qconstrs;
    // A set made here is attached to the problem after the append succeeds. A refused first
    // constraint therefore leaves lp->qconstrs null rather than pointing to an empty set.
    const bool fresh = set == nullptr;
    if (fresh) {
        set = static_cast<qconstr_set*>(mem_env_calloc(env, 1, sizeof(qconstr_set)));
        if (set == nullptr) {
            lp_set_type(lp);
            return ZLMERR_NO_MEMORY;
        }
    }
    const int rc = qcp_append_qconstr(env, set, 0, linnz, quadnz, sense, rhs, linind, linval, quadrow, quadcol,
                                      quadval, name);
    if (rc == 0) {
        if (fresh) lp->qconstrs = set;
        chg_notify(env, lp, kChgQconstrs);
    } else if (fresh) {
        qcp_free_qconstrs(env, &set);
    }
    lp_set_type(lp);
    return rc;
}

int qcp_change_names(zlmenv* env, zlmlp* lp, int cnt, const int* indices, const char* const* names) {
    qconstr_set* set = lp->qconstrs;
    const std::int32_t n = set != nullptr ? set->count : 0;
    // The indices are always range-checked: a bad one would write outside
    // the name table. The data check adds the repeat test.
    const int rc = param_int(env, kParamDataCheck) != 0 ? api_check_index_list(env, 'r', n, cnt, indices)
                                                        : api_check_indices(env, 'r', n, cnt, indices);
    if (rc != 0) return rc;
    chg_notify(env, lp, kChgNames);
    // Returning on n == 0 also covers a null set, which the lines below dereference.
    if (n == 0 || cnt == 0) return 0;
    const bool made = set->names == nullptr;
    if (made) {
        if (int st = make_names(env, set); st != 0) return st;
    }
    const int st = names_change(env_allocator(env), set->names, cnt, indices, names);
    // A refused rename leaves the constraints as unnamed as they were.
    if (st != 0 && made) names_free(env_allocator(env), &set->names);
    return st;
}

// Deletes constraints first to last, both included, and closes the gap. Names, records and
// annotations are all renumbered the same way, so index i keeps meaning one constraint in each of
// them.
int qcp_del_qconstrs(zlmenv* env, zlmlp* lp, int first, int last, int notify) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    qconstr_set* set = lp->qconstrs;
    const std::int32_t n = set != nullptr ? set->count : 0;
    if (first < 0 || first > last || last >= n) return ZLMERR_INDEX_RANGE;
    if (set->names != nullptr) names_delete_range(env_allocator(env), set->names, first, last);
    for (std::int32_t i = first; i <= last; ++i) qcp_free_qconstr(env, &set->items[i]);
    const std::int32_t gone = last - first + 1;
    // With n = 5, first = 1 and last = 2, records 3 and 4 move to slots 1 and 2, and slots 3 and 4
    // become null. Moving pointers upward from last + 1 never overwrites a record still to be
    // moved.
    for (std::int32_t i = last + 1; i < n; ++i) {
        set->items[i - gone] = set->items[i];
        set->items[i] = nullptr;
    }
    set->count -= gone;
    clk_charge_env(env, static_cast<std::uint64_t>(n) + 1);
    // Restores the state of a problem without quadratic constraints. The local set must not be
    // used after this line.
    if (set->count == 0) qcp_free_qconstrs(env, &lp->qconstrs);
    if (notify) chg_notify(env, lp, kChgQconstrs);
    // Needs the count from before the deletion, which is why n was saved at the top.
    anno_drop_range(env, lp, first, last, n);
    lp_set_type(lp);
    return 0;
}

// Gives the problem a set with no constraints; an existing set, empty or not, is left as it is.
int qcp_create_empty(zlmenv* env, zlmlp* lp) {
    if (lp->qconstrs != nullptr) return 0;
    lp->qconstrs = static_cast<qconstr_set*>(mem_env_calloc(env, 1, sizeof(qconstr_set)));
    if (lp->qconstrs == nullptr) return ZLMERR_NO_MEMORY;
    lp_set_type(lp);
    return 0;
}

// Replaces the problem's set by a deep copy of src. The old set goes first, so src must not be the
// problem's own, and after a failure the problem has no set at all. The problem type is not
// updated here; qcp_clone_qconstrs does that for its callers.
int qcp_copy_qconstrs(zlmenv* env, zlmlp* lp, const qconstr_set* src, int flag) {
    qcp_free_of_problem(env, lp);
    if (src == nullptr) return 0;
    auto* set = static_cast<qconstr_set*>(mem_env_calloc(env, 1, sizeof(qconstr_set)));
    if (set == nullptr) return ZLMERR_NO_MEMORY;
    int rc = src->count > 0 ? qcp_reserve(env, set, src->count) : 0;
    for (std::int32_t i = 0; i < src->count && rc == 0; ++i) {
        const qconstr* q = src->items[i];
        const char* name = src->names != nullptr ? names_get(src->names, i) : nullptr;
        // Symmetric is 0 because stored pairs have been merged: an off-diagonal product appears
        // once and would fail the test for two halves.
        rc = qcp_append_qconstr(env, set, 0, q->lin_count, q->quad_count, q->sense, q->rhs, q->lin_ind, q->lin_val,
                                q->quad_row, q->quad_col, q->quad_val, name);
    }
    if (rc == 0 && flag != 0 && src->index != nullptr) rc = qcp_qindex_copy(env, &set->index, src->index);
    if (rc != 0) {
        qcp_free_qconstrs(env, &set);
        return rc;
    }
    lp->qconstrs = set;
    return 0;
}

int qcp_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n) {
    qconstr_set* set = lp->qconstrs;
    if (set == nullptr) return 0;
    // A map entry of -1 marks a deleted column, and an index outside the map is treated the same
    // way.
    return qcp_renumber_terms(env, set, [&](std::int32_t j) { return j >= 0 && j < n ? map[j] : -1; });
}

// Sets right-hand sides and coefficients of magnitude up to and including eps to zero. The terms
// stay in place with their counts and indices, so the normal form is not disturbed.
void qcp_cleanup(qconstr_set* set, detclock* counter, double eps) {
    if (set == nullptr) return;
    std::uint64_t work = 0;
    auto zero = [eps](double& v) {
        if (std::fabs(v) <= eps) v = 0.0;
    };
    for (std::int32_t i = 0; i < set->count; ++i) {
        qconstr* q = set->items[i];
        zero(q->rhs);
        for (std::int32_t k = 0; k < q->lin_count; ++k) zero(q->lin_val[k]);
        for (std::int64_t k = 0; k < q->quad_count; ++k) zero(q->quad_val[k]);
        work += static_cast<std::uint64_t>(q->lin_count) + static_cast<std::uint64_t>(q->quad_count) + 1;
    }
    clk_charge(counter, work);
}

// ---------------------------------------------------------------- slacks

int qcp_qconstr_slack_of_x(const qconstr* q, const double* x, double* out, detclock* counter) {
    if (q == nullptr || x == nullptr || out == nullptr) return ZLMERR_NULL_POINTER;
    // Each pair is stored once with its summed coefficient, so the activity
    // is a plain sum over the stored terms.
    double act = 0.0;
    // For 2*x0 + x0*x1 with right-hand side 10 and x = (3, 2) the activity is 6 + 6 = 12 and the
    // slack -2. The sense is not consulted, so a negative slack violates an 'L' constraint but
    // satisfies a 'G' one.
    for (std::int32_t k = 0; k < q->lin_count; ++k) act += q->lin_val[k] * x[q->lin_ind[k]];
    for (std::int64_t k = 0; k < q->quad_count; ++k) act += q->quad_val[k] * x[q->quad_row[k]] * x[q->quad_col[k]];
    *out = q->rhs - act;
    clk_charge(counter, 2 * static_cast<std::uint64_t>(q->lin_count) + 3 * static_cast<std::uint64_t>(q->quad_count) + 1);
    return 0;
}

// Writes the slack of constraint begin to slack[0] and stops at the first error. The range is not
// checked here, and x must cover every column the constraints use.
int qcp_qconstr_slacks_at(zlmenv* env, zlmlp* lp, const double* x, double* slack, int begin, int end) {
    const qconstr_set* set = lp->qconstrs;
    int rc = 0;
    for (int i = begin; rc == 0 && i <= end; ++i)
        rc = qcp_qconstr_slack_of_x(set->items[i], x, &slack[i - begin], clk_current(env));
    return rc;
}

int qcp_get_qconstr_slack(zlmenv* env, zlmlp* lp, double* slack, int begin, int end) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const qconstr_set* set = lp->qconstrs;
    const int nq = set != nullptr ? set->count : 0;
    // This comes before the empty-range test, so begin = 0 with end = -1 succeeds even on a
    // problem without constraints, while a range past the end is refused.
    if (begin < 0 || end >= nq) return ZLMERR_INDEX_RANGE;
    if (end < begin) return 0;
    if (slack == nullptr) return ZLMERR_NULL_POINTER;
    // A MIP's values are those of its incumbent; without one there are none.
    if (lp_is_mip(lp) && !(bc_has_incumbent(lp))) return ZLMERR_NO_INT_X;
    const std::int32_t n = lp->data->ncols;
    // Asks for at least one entry, so that null means a failed allocation even when the problem
    // has no columns.
    double* x = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    if (x == nullptr) return ZLMERR_NO_MEMORY;
    int rc = n > 0 ? lp_get_x(env, lp, x, 0, n - 1) : 0;
    if (rc == 0) rc = qcp_qconstr_slacks_at(env, lp, x, slack, begin, end);
    mem_free_env(env, &x);
    return rc;
}

}  // namespace zelmo

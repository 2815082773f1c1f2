// Reads and deletions of the problem pool behind the public functions: the
// usable-pool check, counts, objective values, column values and slacks of
// one solution (index -1: the problem's own incumbent), names, deletions by
// range and by marks, the pool-level reads of the search and heuristics,
// and the diversity measures of the pool.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/pool/pool.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/hash_table.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"

namespace zelmo {


namespace {

// sizeof counts the terminating zero, so it gives 10 for the nine letters. The name functions
// below use it with or without that last byte.
constexpr char kIncumbentName[] = "incumbent";

bool has_incumbent(const zlmlp* lp) { return bc_has_incumbent(lp) != 0; }

// The usable pool without the flush: owned, present, current.
solution_pool* usable(zlmlp* lp) {
    zlmlp* base = lp;
    if (!lp_resolve_fixed(lp, &base) || !lp_is_valid(base)) return nullptr;
    const zlmlp* owner = pool_owner(base);
    if (owner == nullptr || owner->pool == nullptr || owner->pool->change_level != 0) return nullptr;
    return owner->pool;
}

// Read lock, solution index: the common start of the one-solution reads.
class pool_reader {
public:
    // The lock is held for the life of the object, so every early return in the readers below
    // releases it through the destructor.
    pool_reader(zlmenv* env, solution_pool* pool) : pool_(pool) { pool_lock_read(env, &pool->lock); }
    ~pool_reader() { pool_unlock(&pool_->lock); }
    // A copy would release the same lock a second time, so copying is ruled out.
    pool_reader(const pool_reader&) = delete;
    pool_reader& operator=(const pool_reader&) = delete;

private:
    solution_pool* pool_;
};

// Index -1, the incumbent, is not valid here; functions that accept it must branch off before they
// reach this test. Call it with the lock held, since the count may change otherwise.
bool valid_index(const solution_pool* pool, int i) { return i >= 0 && i < pool->count; }

// MIP type (a problem fixed at a MIP solution counts), then the usable pool.
int open_solution(zlmenv* env, zlmlp* lp, solution_pool** pool) {
    if (int rc = pool_check_mip(lp); rc != 0) return rc;
    return pool_check(env, lp, pool);
}

}  // namespace

int pool_check_mip(const zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    const std::int32_t t = lp->probtype;
    // The three fixed problem types are accepted directly, so the pool stays readable while the
    // problem is fixed at one of its solutions. Other types are left to lp_check_mip.
    return t == kProbFixedMilp || t == kProbFixedMiqp || t == kProbFixedMiqcp ? 0 : lp_check_mip(lp);
}

// Applies pending changes first and looks for the pool afterwards, so the answer fits the current
// problem. On any failure *pool is null, which callers such as pool_num_solns rely on.
int pool_check(zlmenv* env, zlmlp* lp, solution_pool** pool) {
    *pool = nullptr;
    if (lp_is_valid(lp))
        if (int rc = chg_flush(env, lp); rc != 0) return rc;
    *pool = usable(lp);
    return *pool != nullptr ? 0 : ZLMERR_NO_SOLNPOOL;
}

int pool_num_solns(zlmenv* env, zlmlp* lp, int* err) {
    solution_pool* pool = nullptr;
    const int rc = pool_check(env, lp, &pool);
    // A missing pool is reported as zero solutions, not as an error; other codes, such as a failed
    // flush, pass through.
    if (err != nullptr) *err = rc == ZLMERR_NO_SOLNPOOL ? 0 : rc;
    return pool_count(pool);
}

int pool_get_num_replaced(zlmenv* env, zlmlp* lp, int* err) {
    solution_pool* pool = nullptr;
    const int rc = pool_check(env, lp, &pool);
    if (err != nullptr) *err = rc == ZLMERR_NO_SOLNPOOL ? 0 : rc;
    return pool_num_replaced(pool);
}

// Has no error argument, so a failure goes to err_report and the result is 0. Unlike the two
// counts above, a missing pool is reported here as well.
int pool_get_num_rejected(zlmenv* env, zlmlp* lp) {
    solution_pool* pool = nullptr;
    int rc = pool_check(env, lp, &pool);
    if (rc != 0) {
        err_report(env, &rc);
        return 0;
    }
    return pool_num_rejected(pool);
}

int pool_mean_objval(zlmenv* env, zlmlp* lp, double* mean) {
    *mean = 0.0;
    solution_pool* pool = nullptr;
    if (int rc = pool_check(env, lp, &pool); rc != 0) return rc;
    double sum = 0.0;
    for (int i = 0; i < pool->count; ++i) {
        pool_reader lock(env, pool);
        // The lock is taken anew for each solution, so the index is tested again under it before
        // the row is read. A row holds ncols column values and then the objective at position
        // ncols.
        if (i < pool->count) sum += pool->solns[i][pool->ncols];
    }
    clk_charge_env(env, static_cast<std::uint64_t>(pool->count) + 1);
    // An empty pool leaves the mean at 0.0 and avoids a division by zero.
    if (pool->count > 0) *mean = sum / pool->count;
    return 0;
}

int pool_get_objval(zlmenv* env, zlmlp* lp, int soln, double* value) {
    // The incumbent belongs to the problem and not to the pool, so this branch comes first and
    // works without a usable pool.
    if (soln == -1) return lp_get_objval(env, lp, value);
    solution_pool* pool = nullptr;
    if (int rc = open_solution(env, lp, &pool); rc != 0) return rc;
    return pool_get_objval_at(env, pool, soln, value);
}

// Works on a pool already in hand, without flush or type check. A null value pointer turns the
// call into a plain test of the index.
int pool_get_objval_at(zlmenv* env, solution_pool* pool, int i, double* value) {
    if (pool == nullptr) return ZLMERR_NO_SOLNPOOL;
    pool_reader lock(env, pool);
    if (!valid_index(pool, i)) return ZLMERR_INDEX_RANGE;
    if (value != nullptr) *value = pool->solns[i][pool->ncols];
    return 0;
}

int pool_get_x(zlmenv* env, zlmlp* lp, int soln, double* x, int begin, int end) {
    if (soln == -1) return lp_get_x(env, lp, x, begin, end);
    solution_pool* pool = nullptr;
    if (int rc = open_solution(env, lp, &pool); rc != 0) return rc;
    return pool_get_x_at(env, pool, soln, x, begin, end);
}

int pool_get_x_at(zlmenv* env, solution_pool* pool, int i, double* x, int begin, int end) {
    if (pool == nullptr) return ZLMERR_NO_SOLNPOOL;
    pool_reader lock(env, pool);
    // Index and column range are tested under the read lock, so the row cannot vanish between the
    // test and the copy.
    if (!valid_index(pool, i) || !api_check_range(env, "ZLMgetsolnpoolx", begin, end, 0, pool->ncols))
        return ZLMERR_INDEX_RANGE;
    if (x == nullptr || end < begin) return 0;
    const auto n = static_cast<std::size_t>(end - begin + 1);
    // Output starts at x[0] whatever begin is: columns 2 to 4 give n = 3 and fill x[0] to x[2]. x
    // therefore needs room for the range only.
    std::memcpy(x, pool->solns[i] + begin, sizeof(double) * n);
    clk_charge_env(env, n + 1);
    return 0;
}

int pool_get_slack(zlmenv* env, zlmlp* lp, int soln, double* slack, int begin, int end) {
    if (soln == -1) {
        // The incumbent's range is checked against the rows of lp itself, and a null slack is an
        // error. For a pool solution the base problem's rows count, and a null slack just ends the
        // call with 0 after the checks.
        if (!api_check_range(env, "ZLMgetsolnpoolslack", begin, end, 0, lp_num_rows(env, lp)))
            return ZLMERR_INDEX_RANGE;
        if (slack == nullptr) return ZLMERR_NULL_POINTER;
        return lp_get_slack(env, lp, slack, begin, end);
    }
    solution_pool* pool = nullptr;
    if (int rc = open_solution(env, lp, &pool); rc != 0) return rc;
    return pool_get_slack_at(env, lp, pool, soln, slack, begin, end);
}

int pool_get_slack_at(zlmenv* env, zlmlp* lp, solution_pool* pool, int i, double* slack, int begin, int end) {
    if (pool == nullptr) return ZLMERR_NO_SOLNPOOL;
    zlmlp* base = lp;
    // Pool solutions belong to the base problem, so their slacks must be computed from its rows
    // and not from those of the fixed problem.
    lp_resolve_fixed(lp, &base);
    pool_reader lock(env, pool);
    if (!valid_index(pool, i) || !api_check_range(env, "ZLMgetsolnpoolslack", begin, end, 0, base->data->nrows))
        return ZLMERR_INDEX_RANGE;
    if (slack == nullptr || end < begin) return 0;
    double* all = nullptr;
    // Slacks are computed for all rows into a new array, then the wanted part is copied out and
    // the array freed. Asking for one row at a time repeats the whole computation each time.
    if (int rc = lp_slack_of_x(env, base, pool->solns[i], &all); rc != 0) return rc;
    std::memcpy(slack, all + begin, sizeof(double) * static_cast<std::size_t>(end - begin + 1));
    mem_free_env(env, &all);
    return 0;
}

int pool_get_qconstrslack(zlmenv* env, zlmlp* lp, int soln, double* qcslack, int begin, int end) {
    if (soln == -1) {
        // A problem without quadratic constraints has a count of 0 here, which leaves the range
        // check to decide on the call.
        const int nq = lp_is_valid(lp) && lp->qconstrs != nullptr ? lp->qconstrs->count : 0;
        if (!api_check_range(env, "ZLMgetsolnpoolqconstrslack", begin, end, 0, nq)) return ZLMERR_INDEX_RANGE;
        if (qcslack == nullptr) return ZLMERR_NULL_POINTER;
        return qcp_get_qconstr_slack(env, lp, qcslack, begin, end);
    }
    solution_pool* pool = nullptr;
    if (int rc = open_solution(env, lp, &pool); rc != 0) return rc;
    return pool_get_qcslack_at(env, lp, pool, soln, qcslack, begin, end);
}

int pool_get_qcslack_at(zlmenv* env, zlmlp* lp, solution_pool* pool, int i, double* qcslack, int begin, int end) {
    if (pool == nullptr) return ZLMERR_NO_SOLNPOOL;
    zlmlp* base = lp;
    lp_resolve_fixed(lp, &base);
    const int nq = base->qconstrs != nullptr ? base->qconstrs->count : 0;
    pool_reader lock(env, pool);
    if (!valid_index(pool, i) || !api_check_range(env, "ZLMgetsolnpoolqconstrslack", begin, end, 0, nq))
        return ZLMERR_INDEX_RANGE;
    if (qcslack == nullptr) return 0;
    // k numbers the constraints of the problem, while the output starts at slot 0. An error stops
    // the loop, and entries written before it stay in the caller's array.
    for (int k = begin; k <= end; ++k)
        if (int rc = qcp_qconstr_slack_of_x(base->qconstrs->items[k], pool->solns[i], &qcslack[k - begin],
                                            clk_current(env));
            rc != 0)
            return rc;
    return 0;
}

// ---------------------------------------------------------------- names

const char* pool_soln_name(zlmenv* env, zlmlp* lp, int i) {
    if (i == -1 && has_incumbent(lp)) return kIncumbentName;
    const solution_pool* pool = usable(lp);
    if (pool == nullptr) return "";
    if (has_incumbent(lp) && pool->names != nullptr && i >= 0 && i < names_count(pool->names))
        return names_get(pool->names, i);
    char* buf = str_name_scratch(env);
    // Index 0 gives "p1". The text lies in the environment's scratch buffer, so copy it if it must
    // outlast the next use of that buffer.
    std::snprintf(buf, kNameScratchSize, "p%lld", static_cast<long long>(i) + 1);
    return buf;
}

int pool_has_soln_names(const zlmlp* lp) {
    const zlmlp* owner = pool_owner(lp);
    return has_incumbent(lp) && owner != nullptr && owner->pool != nullptr && owner->pool->names != nullptr ? 1 : 0;
}

// The incumbent's name is not in the table but can be written beside the pool's names, so the
// result is never below its nine letters as long as there are names.
std::int64_t pool_soln_names_maxlen(const zlmlp* lp, int first, int last) {
    if (!pool_has_soln_names(lp)) return 0;
    const std::int64_t len = names_max_len(pool_owner(lp)->pool->names, first, last);
    return std::max<std::int64_t>(len, sizeof kIncumbentName - 1);
}

char** pool_soln_names_array(const zlmlp* lp) {
    return pool_has_soln_names(lp) ? names_array(pool_owner(lp)->pool->names) : nullptr;
}

// Both branches use the surplus convention: a negative surplus tells how many bytes were lacking.
// The incumbent's branch has to do this by hand, as its name is a constant and not a table entry.
int pool_soln_name_copy(zlmenv* env, zlmlp* lp, char* buf, std::int64_t space, std::int64_t* surplus, int soln) {
    if (surplus != nullptr) *surplus = 0;
    solution_pool* pool = nullptr;
    if (int rc = pool_check(env, lp, &pool); rc != 0) return rc;
    if (soln != -1) {
        if (soln < -1 || soln >= pool->count) return ZLMERR_INDEX_RANGE;
        if (!has_incumbent(lp) || pool->names == nullptr) return ZLMERR_NO_NAMES;
        pool_reader lock(env, pool);
        return names_copy_one(pool->names, buf, space, surplus, soln);
    }
    if (!has_incumbent(lp)) return ZLMERR_NO_SOLN;
    constexpr std::int64_t need = sizeof kIncumbentName;
    // A pure size query: with space 0 the surplus becomes -10 and buf may be null, which is why
    // this comes before the pointer test.
    if (space == 0 && surplus != nullptr) {
        *surplus = -need;
        return ZLMERR_NEGATIVE_SURPLUS;
    }
    if (buf == nullptr || surplus == nullptr) return ZLMERR_NULL_POINTER;
    // Too little space still copies what fits. With space 4 the buffer gets "incu" without a
    // terminating zero, the surplus is -6 and the code is ZLMERR_NEGATIVE_SURPLUS. A negative
    // space copies nothing.
    const std::int64_t n = std::max<std::int64_t>(0, std::min(space, need));
    std::memcpy(buf, kIncumbentName, static_cast<std::size_t>(n));
    *surplus = space - need;
    return *surplus < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

int pool_soln_index(zlmenv* env, zlmlp* lp, const char* name, int* index) {
    solution_pool* pool = nullptr;
    const int rc = pool_check(env, lp, &pool);
    // A missing pool is tolerated here, so that the incumbent's name can still be resolved below.
    if (rc != 0 && rc != ZLMERR_NO_SOLNPOOL) return rc;
    if (pool != nullptr && pool->names != nullptr) {
        pool_reader lock(env, pool);
        // The table is searched first, so a pool solution that is itself named "incumbent" is
        // found before the constant is compared.
        if (const int i = names_find(pool->names, name); i >= 0) {
            *index = i;
            return 0;
        }
    }
    if (std::strcmp(name, kIncumbentName) == 0) {
        *index = -1;
        return 0;
    }
    return ZLMERR_NAME_NOT_FOUND;
}

// ---------------------------------------------------------------- deletions

namespace {

// Removes the match of x from a search pool, so that the merge at the end
// of a search does not bring back what the caller deleted.
void drop_from_search(zlmenv* env, solution_pool* search, const double* x) {
    if (search == nullptr || search->count == 0) return;
    pool_lock_write(env, &search->lock);
    // The solution is looked up by its values, because its position in a search pool has nothing
    // to do with its index in the problem's pool. Lookup and deletion share one write lock, so j
    // stays valid between them.
    if (const int j = hash_find(search->index, static_cast<const void*>(x)); j >= 0)
        pool_delete_range(env, search, nullptr, j, j);
    pool_unlock(&search->lock);
}

void drop_from_searches(zlmenv* env, zlmlp* lp, const double* x) {
    solution_pool* own = pool_get_search_pool(lp, nullptr, 1);
    solution_pool* reduced = pool_get_search_pool(lp, nullptr, 0);
    drop_from_search(env, own, x);
    // Both lookups can give the same pool, which then needs only one pass.
    if (reduced != own) drop_from_search(env, reduced, x);
}

}  // namespace

int pool_del_solns(zlmenv* env, zlmlp* lp, int begin, int end) {
    solution_pool* pool = nullptr;
    if (int rc = pool_check(env, lp, &pool); rc != 0) return rc;
    if (begin < 0 || begin > end || end >= pool->count) return ZLMERR_INDEX_RANGE;
    const zlmlp* owner = pool_owner(lp);
    // This must come before the deletion below, since the rows passed on are the ones about to be
    // removed. It is done only if the owner has a filter set.
    if (owner->pool_filters != nullptr)
        for (int i = begin; i <= end; ++i) drop_from_searches(env, lp, pool->solns[i]);
    pool_delete_range_locked(env, pool, owner->pool_filters, begin, end);
    return 0;
}

// Deletes marked solutions whether or not a filter set exists: the marks
// promise each caller that what is reported deleted is gone.
int pool_delset_solns(zlmenv* env, zlmlp* lp, int* delstat) {
    solution_pool* pool = nullptr;
    if (int rc = pool_check(env, lp, &pool); rc != 0) return rc;
    const zlmlp* owner = pool_owner(lp);
    const int n = pool->count;
    env_array<std::int32_t> marks(env, n);
    if (marks.p == nullptr) return ZLMERR_NO_MEMORY;
    // Rows are only marked in this loop and the pool stays unchanged, so each solns[i] still
    // belongs to delstat[i] when it is passed on.
    for (int i = n - 1; i >= 0; --i) {
        marks[i] = delstat[i] == 1 ? -1 : 0;
        if (marks[i] < 0 && owner->pool_filters != nullptr) drop_from_searches(env, lp, pool->solns[i]);
    }
    if (n > 0) {
        pool_lock_write(env, &pool->lock);
        // Deletes all marked rows in one pass under one write lock. In marks -1 means delete and 0
        // means keep, unlike delstat, where 1 means delete.
        pool_delete_marked(env, pool, marks.p);
        pool_unlock(&pool->lock);
    }
    int kept = 0;
    // Gives the caller the new positions: marks 1, 0, 0, 1 become -1, 0, 1, -1.
    for (int i = 0; i < n; ++i) delstat[i] = delstat[i] == 1 ? -1 : kept++;
    return 0;
}

// ---------------------------------------------------------------- pool-level reads

int pool_copy_solution(zlmenv* env, solution_pool* pool, int i, double* x, double* objective) {
    if (pool == nullptr) return ZLMERR_NO_SOLNPOOL;
    pool_reader lock(env, pool);
    if (!valid_index(pool, i)) return ZLMERR_NO_SOLN;
    if (x != nullptr) std::memcpy(x, pool->solns[i], sizeof(double) * static_cast<std::size_t>(pool->ncols));
    if (objective != nullptr) *objective = pool->solns[i][pool->ncols];
    clk_charge_env(env, static_cast<std::uint64_t>(pool->ncols) + 1);
    return 0;
}

int pool_best_indices(zlmenv* env, solution_pool* pool, int n, int* idx) {
    // Slots beyond the number of solutions keep this -1, so a caller asking for four of three
    // solutions finds -1 in the last one. A null pool leaves -1 in all of them.
    for (int k = 0; k < n; ++k) idx[k] = -1;
    if (pool == nullptr) return 0;
    pool_reader lock(env, pool);
    const int c = pool->count;
    env_array<std::int32_t> order(env, c);
    if (order.p == nullptr) return ZLMERR_NO_MEMORY;
    // Positions are sorted and not the rows, since a read lock does not allow the pool to be
    // rearranged.
    for (int i = 0; i < c; ++i) order[i] = i;
    // The sign lets one ascending sort serve both directions. With sense -1 and objectives 5, 9, 9
    // the keys are -5, -9, -9 and the order is 1, 2, 0.
    const double sign = pool->sense;
    const std::int32_t nc = pool->ncols;
    double** s = pool->solns;
    std::sort(order.p, order.p + c, [&](std::int32_t a, std::int32_t b) {
        const double ka = sign * s[a][nc], kb = sign * s[b][nc];
        // Equal objectives are ordered by index. std::sort does not keep the order of equal
        // elements, so without this the result could vary.
        return ka != kb ? ka < kb : a < b;
    });
    for (int k = 0; k < std::min(n, c); ++k) idx[k] = order[k];
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(c) + 1);
    return 0;
}

// ---------------------------------------------------------------- diversity of the pool

int pool_div_pairwise(zlmlp* lp, double* value) {
    *value = 0.0;
    const zlmlp* owner = pool_owner(lp);
    if (owner == nullptr) return ZLMERR_NO_PROBLEM;
    const solution_pool* pool = owner->pool;
    if (pool == nullptr || pool->count < 2) return 0;
    std::int64_t nb = 0;
    for (std::int32_t j = 0; j < pool->ncols; ++j) nb += pool->ctype[j] == 'B';
    if (nb == 0) return 0;
    double sum = 0.0;
    for (int a = 0; a < pool->count; ++a)
        for (int b = a + 1; b < pool->count; ++b)
            for (std::int32_t j = 0; j < pool->ncols; ++j)
                if (pool->ctype[j] == 'B') sum += std::fabs(pool->solns[a][j] - pool->solns[b][j]);
    // The count is made a double so that the product cannot overflow an int. For (0,0), (1,0) and
    // (1,1) the pair differences are 1, 2 and 1, so the result is 2 * 4 / (3 * 2 * 2), about 0.67.
    const double c = pool->count;
    *value = 2.0 * sum / (c * (c - 1.0) * static_cast<double>(nb));
    return 0;
}

// Mean Euclidean distance of the solutions from their average point, taken over the binary columns
// and divided by the square root of their number.
int pool_div_centroid(zlmenv* env, zlmlp* lp, double* value) {
    *value = 0.0;
    const zlmlp* owner = pool_owner(lp);
    if (owner == nullptr) return ZLMERR_NO_PROBLEM;
    const solution_pool* pool = owner->pool;
    if (pool == nullptr || pool->count < 2) return 0;
    const std::int32_t n = pool->ncols;
    env_array<double> mean(env, n);
    if (mean.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(mean.p, mean.p + std::max(n, 1), 0.0);
    for (int i = 0; i < pool->count; ++i)
        for (std::int32_t j = 0; j < n; ++j) mean[j] += pool->solns[i][j];
    std::int64_t nb = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        // The sums become means in the same pass that counts the binary columns. Means of other
        // columns are computed too but not used below.
        mean[j] /= pool->count;
        nb += pool->ctype[j] == 'B';
    }
    // Without binary columns the final division would be by zero, so the result stays 0.0.
    if (nb == 0) return 0;
    double total = 0.0;
    for (int i = 0; i < pool->count; ++i) {
        double d = 0.0;
        for (std::int32_t j = 0; j < n; ++j)
            if (pool->ctype[j] == 'B') d += (pool->solns[i][j] - mean[j]) * (pool->solns[i][j] - mean[j]);
        // For (0,0) and (1,1) the mean is (0.5, 0.5), each d is 0.5 and each root about 0.707. The
        // total of 1.414 divided by 2 times the root of 2 gives 0.5.
        total += std::sqrt(d);
    }
    *value = total / (pool->count * std::sqrt(static_cast<double>(nb)));
    return 0;
}

}  // namespace zelmo

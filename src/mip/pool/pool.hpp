// The solution pool: complete solutions of a mixed-integer problem kept
// beside the problem (the problem pool, mode 1), beside a running search
// (the search pool of the solve state, mode 0) and per search thread (the
// worker copy, mode 2), with the filters that decide what a search may add
// and the replacement rule of a full pool.
//
// The problem pool and the filter set hang on the owner of a problem (the
// user problem it derives from, `user_origin`). A capacity parameter of 0
// means no pool at all; -1, which the child environments of auxiliary
// sub-MIPs receive, makes every pool function do nothing, so a sub-MIP never
// touches the records of its parent.
//
// Locks: each pool and each filter set has its own read-write lock; every
// acquisition first tries it and adds the wall time spent blocked to the
// environment's lock-wait total. At most one of these write locks is held
// at a time.
#pragma once

#include <cstdint>

#include "runtime/locks.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct name_set;
struct hash_table;

inline constexpr std::int32_t kPoolSearch = 0;
inline constexpr std::int32_t kPoolProblem = 1;
inline constexpr std::int32_t kPoolWorker = 2;

// A new pool holds at most this many slots; it doubles from there when it
// needs room, up to the capacity parameter.
inline constexpr std::int32_t kPoolInitialSlots = 1000;

// Admission outcomes (solnpool_add).
inline constexpr int kPoolNoOwner = 0;
inline constexpr int kPoolDuplicate = -1;
inline constexpr int kPoolDisabled = -2;
inline constexpr int kPoolError = -3;
inline constexpr int kPoolStored = -4;
inline constexpr int kPoolDropped = -5;
inline constexpr int kPoolRejected = -6;
// Left out because the pool has seen the populate limit.
inline constexpr int kPoolPastLimit = -7;

inline constexpr std::int32_t kFilterDiversity = 1;
inline constexpr std::int32_t kFilterRange = 2;

struct solution_pool {
    std::int32_t mode;
    std::int32_t ncols;
    std::int32_t ndiscrete;   // entries of ctype other than 'C'
    char* ctype;              // 'C', 'B', 'I', 'N', 'Z' (semi-continuous or SOS member)
    std::int32_t sense;       // +1 minimize, -1 maximize
    double epint;
    double epagap;
    double epgap;
    std::int32_t replace;     // 0 first in first out, 1 objective, 2 diversity
    std::uint64_t seed;
    std::uint64_t rng_state;  // the diversity draws' own random sequence
    std::int32_t change_level;
    std::int32_t frozen;
    std::int32_t proven;
    std::int32_t capacity;
    std::int32_t count;
    double** solns;           // capacity slots; each ncols values and the objective
    std::int32_t carried;     // slot 0 holds an incumbent put there by the set-up
    double best_obj;          // smallest sense x objective ever offered
    double* mean;             // of the non-continuous columns, mode 2 only
    double* work_d;
    std::int32_t* work_i;
    std::int32_t rejected;
    std::int32_t replaced;
    std::int32_t earlier;
    // Solutions a rewritten copy's populate found that failed the caller's
    // problem once restored (left out), and the least sense x objective
    // among them: the pool is then no full enumeration.
    std::int32_t restore_lost;
    double restore_lost_best;
    name_set* names;          // problem pool only; letter 'p'
    hash_table* index;        // entry i is solution i
    thr_rwlock lock;
    // A master search pool's solutions that a worker merge left out at the
    // populate limit (each ncols values and the objective). They were found
    // at nodes the search has processed, so no later node finds them again:
    // a populate call that goes on with the search admits them first.
    std::int32_t held;
    std::int32_t held_capacity;
    double** held_solns;
    // Solutions this search offered past the populate limit and left out
    // (held or dropped): a search that turned any away has not put every
    // solution in the pool, whatever its tree says at the end.
    std::int32_t turned_away;
};

// One filter in one block. A diversity filter accepts a solution whose
// weighted L1 distance from the reference values (values) lies within the
// limits; a range filter one whose linear form (coefficients in values; the
// objective when n is 0) does.
struct pool_filter {
    std::int32_t kind;
    std::int32_t n;
    std::int32_t* ind;
    double* weights;  // diversity only; NULL: all 1
    double* values;   // reference values (diversity) or coefficients (range)
    double lower;
    double upper;
};

struct pool_filter_set {
    thr_rwlock* lock;
    std::int32_t ncols;
    char* ctype;  // NULL after a column-type change until the next preparation
    std::int32_t sense;
    double epint;
    std::int32_t populate_phase;
    std::int32_t intensity_used;
    std::int32_t populate_progress;
    std::int32_t phase_marker;
    std::int32_t count;
    std::int32_t capacity;
    pool_filter** filters;
    name_set* names;  // NULL until the first named filter; letter 'f'
    std::int32_t deleted;
    thr_rwlock lock_store;
};

// ---------------------------------------------------------------- locks

void pool_lock_read(zlmenv* env, thr_rwlock* lock);
void pool_lock_write(zlmenv* env, thr_rwlock* lock);
void pool_unlock(thr_rwlock* lock);

// ---------------------------------------------------------------- store

// The capacity parameter, and the owner of a problem (NULL when missing).
int pool_capacity_param(const zlmenv* env);
zlmlp* pool_owner(const zlmlp* lp);
// The search pool slot of the problem's solve state, NULL without one.
solution_pool** pool_search_slot(zlmlp* lp);

int pool_prepare(solution_pool** out, zlmenv* env, zlmlp* lp, int mode);
int pool_create(solution_pool** out, zlmenv* env, zlmlp* lp, int mode);
int pool_create_worker(solution_pool** out, zlmenv* env, zlmlp* lp);
int pool_clone_worker(zlmenv* env, zlmlp* lp, solution_pool** out, const solution_pool* master);
void pool_free(zlmenv* env, solution_pool** pool);
// The caller holds the write lock.
void pool_delete_range(zlmenv* env, solution_pool* pool, pool_filter_set* filters, int first, int last);
void pool_delete_range_locked(zlmenv* env, solution_pool* pool, pool_filter_set* filters, int first, int last);
void pool_clear(zlmenv* env, solution_pool* pool, pool_filter_set* filters);
void pool_clear_if_carried(zlmenv* env, solution_pool* pool, pool_filter_set* filters);
int pool_resize(zlmenv* env, solution_pool* pool, pool_filter_set* filters, int target, int exact);
int pool_resize_locked(zlmenv* env, solution_pool* pool, pool_filter_set* filters, int target, int exact);
int pool_apply_params(solution_pool* pool, pool_filter_set* filters, zlmenv* env);
void pool_note_problem_change(zlmenv* env, zlmlp* lp, std::int32_t level);
int pool_change_level(const zlmlp* lp);
int pool_refresh_types(zlmenv* env, zlmlp* lp, int* done);
// Solutions and filters follow a column deletion (map: old -> new, -1 for a
// deleted column, over n old columns).
int pool_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
int pool_div_mean(zlmenv* env, solution_pool* pool);
// Squared distance of x from the mean over the non-continuous columns (the
// mean must exist); non-binary columns draw from the environment's random
// sequence, which the caller positions at the pool's state.
double pool_div_distance(zlmenv* env, const solution_pool* pool, const double* x);
// Deletes the solutions whose mark is negative (count marks) in one pass,
// keeping order, index and names in step; the caller holds the write lock.
void pool_delete_marked(zlmenv* env, solution_pool* pool, std::int32_t* marks);
// The equality of two stored solutions and the bucket of one (the index's
// hash and equality functions, exposed for tests).
int pool_soln_equal(const solution_pool* pool, const double* r, const double* s);
std::uint32_t pool_soln_hash_value(const solution_pool* pool, const double* r);

solution_pool* pool_get_of_problem(const zlmlp* lp, int* err);
solution_pool* pool_get_search_pool(zlmlp* lp, int* err, int own_only);
int pool_is_current(zlmlp* lp);
int pool_count(const solution_pool* pool);
int pool_num_rejected(const solution_pool* pool);
int pool_num_replaced(const solution_pool* pool);
int pool_num_earlier(const solution_pool* pool);
// The solutions the pool has seen, as the populate limit counts them: those
// it holds, those it replaced and those produced before its run.
std::int64_t pool_num_seen(const solution_pool* pool);
// 1 for a worker copy: its count is only the worker's estimate of the
// search's, since what it found may already be in the master search pool.
int pool_is_worker_copy(const solution_pool* pool);
int pool_capacity(const solution_pool* pool);
int pool_get_replace_mode(const solution_pool* pool);
void pool_set_replace_mode(solution_pool* pool, int mode);
void pool_set_epint(solution_pool* pool, double v);
void pool_set_epgap(solution_pool* pool, double v);
void pool_set_epagap(solution_pool* pool, double v);
void pool_set_rng_state(solution_pool* pool, std::uint64_t s);
void pool_reset_counts(solution_pool* pool);
void pool_reset_counters(solution_pool* pool);
int pool_is_empty(const zlmlp* lp);
int pool_proven_optimal(const zlmlp* lp);

// ---------------------------------------------------------------- filters

int pool_filterset_create(pool_filter_set** out, zlmenv* env, zlmlp* lp, int with_types);
int pool_filterset_get_or_create(pool_filter_set** out, zlmenv* env, zlmlp* lp);
// The problem's hooks name these pool_filters_free and pool_filters_drop_types.
void pool_filters_free(zlmenv* env, pool_filter_set** set);
void pool_filters_drop_types(zlmenv* env, pool_filter_set* set);
void pool_filterset_set_epint(pool_filter_set* set, double v);
int pool_filterset_build_types(zlmenv* env, zlmlp* lp, char** out, std::int32_t* ndiscrete);
pool_filter_set* pool_get_filter_set(const zlmlp* lp, int* err);
int pool_filter_count(const pool_filter_set* set);
int pool_populate_phase(const zlmlp* lp);
void pool_set_populate_phase(zlmlp* lp, int v);
int pool_populate_progress(const zlmlp* lp);
int pool_populate_phase_two_started(const zlmlp* lp);
void pool_filterset_reset_populate(pool_filter_set* set);

// Workers of the public filter functions (environment, problem and MIP type
// checked by the caller).
int pool_add_divfilter(zlmenv* env, zlmlp* lp, double lower, double upper, int n, const int* ind,
                       const double* weights, const double* refval, const char* name);
int pool_add_rngfilter(zlmenv* env, zlmlp* lp, double lower, double upper, int n, const int* ind,
                       const double* coef, const char* name);
int pool_del_filters(zlmenv* env, zlmlp* lp, int first, int last);
int pool_delset_filters(zlmenv* env, zlmlp* lp, int* delstat);
int pool_num_filters(zlmenv* env, zlmlp* lp, int* err);
int pool_filter_type(zlmenv* env, zlmlp* lp, int* kind, int i);
// Filter i of want_kind (0: either kind; 1003 for the other kind). coefs
// receives a diversity filter's weights or a range filter's coefficients,
// refvals a diversity filter's reference values.
int pool_get_filter(zlmenv* env, zlmlp* lp, int want_kind, double* lower, double* upper, int* n, int* ind,
                    double* coefs, double* refvals, int space, int* surplus, int i);
int pool_filter_name_copy(zlmenv* env, zlmlp* lp, char* buf, std::int64_t space, std::int64_t* surplus, int i);
int pool_filter_index(zlmenv* env, zlmlp* lp, const char* name, int* index);
int pool_has_filter_names(const zlmlp* lp);
// The stored name of filter i or its default "f<i+1>", in the environment's
// scratch buffer. The runtime's name matcher reaches it as filter_name.
const char* filter_name(zlmenv* env, zlmlp* lp, int i);
std::int64_t pool_filter_names_maxlen(const zlmlp* lp, int first, int last);
char** pool_filter_names_array(const zlmlp* lp);
// 0 when x (with objective z) passes every filter of the set, else -6.
int pool_filters_check(const pool_filter_set* set, const double* x, double z);
int pool_del_filters_of_set(zlmenv* env, pool_filter_set* set, int first, int last);
// A set's filters and names set aside while those of a file replace them.
struct pool_filter_list {
    pool_filter** filters = nullptr;
    std::int32_t count = 0;
    std::int32_t capacity = 0;
    name_set* names = nullptr;
};
// Hands out the set's filters and names and leaves it with none.
void pool_filters_take(zlmenv* env, pool_filter_set* set, pool_filter_list* kept);
// Ends a replacement begun by pool_filters_take: with keep_new the filters
// added since stay and kept goes as a deletion of all of them would take it;
// otherwise the added ones go and kept comes back as it was.
void pool_filters_settle(zlmenv* env, pool_filter_set* set, pool_filter_list* kept, bool keep_new);

// ---------------------------------------------------------------- admission and transfers

// While populate runs, a pool other than a worker copy that has seen the
// populate limit leaves every further solution out (outcome -5, no count
// changed); an incumbent takes the place of a stored solution instead.
int solnpool_add(zlmenv* env, zlmlp* lp, solution_pool* pool, const double* x, int presolved, int as_incumbent,
                 double objective, int* outcome);
int pool_offer(zlmenv* env, zlmlp* lp, solution_pool* pool, const double* x, int presolved, int* outcome,
               double objective);
// The incumbent of lp's solve state at slot 0 of the pool, carried, as the
// end of a MIP optimization puts it there; 0 without an incumbent with
// values or with pools off, 1001 when its copy cannot be made. While
// populate runs, a pool that has seen the populate limit gives up a
// solution for it (solnpool_add), so that the pool never passes the limit.
int pool_add_incumbent(zlmenv* env, zlmlp* lp, solution_pool* pool);
int pool_merge_search(zlmenv* env, zlmlp* lp, int from_unreduced);
int pool_merge_into_search(zlmenv* env, zlmlp* lp, solution_pool* search);
int pool_merge_worker(zlmenv* env, zlmlp* lp, solution_pool* master, solution_pool* worker);
// Admits the solutions a worker merge held back at the populate limit into
// pool, the search pool of lp, under the limit in force now; those past it
// stay held. 0, 1001, or an admission's error.
int pool_admit_held(zlmenv* env, zlmlp* lp, solution_pool* pool);

// ---------------------------------------------------------------- queries and deletions

// 0 when lp (a fixed problem answered by its base) has a usable problem
// pool: flushed, owned, present and current; 3024 otherwise, or the flush
// status. *pool receives it.
int pool_check(zlmenv* env, zlmlp* lp, solution_pool** pool);
// 3003 unless lp is a MIP or a problem fixed at a MIP solution, whose base
// problem (the continuous copy) answers its queries.
int pool_check_mip(const zlmlp* lp);
int pool_num_solns(zlmenv* env, zlmlp* lp, int* err);
int pool_get_num_replaced(zlmenv* env, zlmlp* lp, int* err);
int pool_mean_objval(zlmenv* env, zlmlp* lp, double* mean);
int pool_get_objval(zlmenv* env, zlmlp* lp, int soln, double* value);
int pool_get_x(zlmenv* env, zlmlp* lp, int soln, double* x, int begin, int end);
int pool_get_slack(zlmenv* env, zlmlp* lp, int soln, double* slack, int begin, int end);
int pool_get_qconstrslack(zlmenv* env, zlmlp* lp, int soln, double* qcslack, int begin, int end);
int pool_soln_name_copy(zlmenv* env, zlmlp* lp, char* buf, std::int64_t space, std::int64_t* surplus, int soln);
int pool_soln_index(zlmenv* env, zlmlp* lp, const char* name, int* index);
int pool_del_solns(zlmenv* env, zlmlp* lp, int begin, int end);
int pool_delset_solns(zlmenv* env, zlmlp* lp, int* delstat);
const char* pool_soln_name(zlmenv* env, zlmlp* lp, int i);
int pool_has_soln_names(const zlmlp* lp);
std::int64_t pool_soln_names_maxlen(const zlmlp* lp, int first, int last);
char** pool_soln_names_array(const zlmlp* lp);
int pool_get_num_rejected(zlmenv* env, zlmlp* lp);

int pool_copy_solution(zlmenv* env, solution_pool* pool, int i, double* x, double* objective);
int pool_best_indices(zlmenv* env, solution_pool* pool, int n, int* idx);
int pool_get_objval_at(zlmenv* env, solution_pool* pool, int i, double* value);
int pool_get_x_at(zlmenv* env, solution_pool* pool, int i, double* x, int begin, int end);
int pool_get_slack_at(zlmenv* env, zlmlp* lp, solution_pool* pool, int i, double* slack, int begin, int end);
int pool_get_qcslack_at(zlmenv* env, zlmlp* lp, solution_pool* pool, int i, double* qcslack, int begin, int end);

int pool_div_pairwise(zlmlp* lp, double* value);
int pool_div_centroid(zlmenv* env, zlmlp* lp, double* value);

}  // namespace zelmo

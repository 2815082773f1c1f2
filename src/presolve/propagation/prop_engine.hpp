// The bound propagation engine: tightens column bounds by propagating rows,
// quadratic constraints, special ordered sets and the records that the
// general-constraint kinds register, one record at a time, until nothing
// changes. It works on its own copies of the bounds; the problem is never
// changed. Served clients: basic presolve, the presolve set-up, the conflict
// refiner and the general-constraint kinds, which add record kinds of their
// own through the five-operation table and the services below.
#pragma once

#include <cfenv>
#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct prop_engine;
struct prop_record;
struct prop_node;

// Record kinds, the constraint numbers of the records' state.
inline constexpr std::int32_t kPropRow = 3;
inline constexpr std::int32_t kPropQuadratic = 4;
inline constexpr std::int32_t kPropSos = 5;

// Relative safety factors of the relative-factor mode: the doubles nearest
// 1.00000000000003 and 0.99999999999997.
inline constexpr double kPropUp = 1.00000000000003;
inline constexpr double kPropDown = 0.99999999999997;
inline constexpr double kPropInf = 1e20;

// The five operations of a record kind.
struct prop_ops {
    void (*link)(prop_record* rec, prop_engine* e, detclock* counter);
    int (*init)(prop_record* rec, prop_engine* e, detclock* counter);
    int (*lb_changed)(double now, double old, prop_record* rec, prop_engine* e, prop_node* node,
                      std::int32_t col);
    int (*ub_changed)(double now, double old, prop_record* rec, prop_engine* e, prop_node* node,
                      std::int32_t col);
    int (*propagate)(prop_record* rec, prop_engine* e, std::int64_t index, detclock* counter);
};

// Common head of every record; a negative state is the negated kind of an
// inactive (dropped or switched off) record.
struct prop_record {
    const prop_ops* ops;
    std::int32_t state;
    // 1 while a deactivation has taken the record out of its watch lists
    // (it sits in the head's padding; builders leave it 0).
    std::int32_t unlinked;
};

// One member of a record in its column's watch list.
struct prop_node {
    prop_node* next;
    std::int64_t rec;
};

// Node of the quadratic and indicator kinds: a node with its column.
struct prop_col_node {
    prop_node head;
    std::int32_t col;
};

// A linear row: limits, activities over the seen bounds, and one node per
// nonzero following the record in memory.
struct prop_row_node {
    prop_node head;
    double a;
    std::int32_t col;
};

struct prop_row_record {
    prop_record head;
    double lo;
    double hi;
    double minact;
    double maxact;
    double maxrange;
    std::int32_t mininf;
    std::int32_t maxinf;
    std::int32_t nmem;
};

inline prop_row_node* prop_row_nodes(prop_row_record* r) { return reinterpret_cast<prop_row_node*>(r + 1); }

// Intrusive last-in-first-out work list; next[i] is -2 while i is unlisted.
struct prop_queue {
    std::int64_t count;
    std::int64_t head;
    std::int64_t* next;
};

struct prop_engine {
    zlmenv* env;
    zlmlp* lp;
    std::int32_t reset_pending;
    std::int32_t extra_redundancy;
    std::int32_t max_rounds;
    std::int32_t finite_count;
    double min_change;
    double feas_tol;
    double int_tol;
    std::int32_t directed_rounding;
    std::int32_t ncols;
    std::int64_t nrecs;
    std::int64_t ndropped;
    std::int32_t col_capacity;
    std::int64_t rec_capacity;
    prop_queue* col_queue;
    prop_queue* rec_queue;
    char* ctype;
    double* lb;
    double* ub;
    double* lb_seen;
    double* ub_seen;
    double* lb_base;
    double* ub_base;
    std::int64_t* dropped;
    std::int32_t* pending_unlink;
    prop_node** watch;
    prop_record** records;
    void* blocks;
    double** work;
    // Owned storage behind the arrays above.
    void* array_block;
    char* ctype_store;
};

// Sets a rounding mode for its scope and gives the caller's mode back on
// every exit path.
class prop_round_guard {
public:
    explicit prop_round_guard(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
    ~prop_round_guard() { std::fesetround(saved_); }
    prop_round_guard(const prop_round_guard&) = delete;
    prop_round_guard& operator=(const prop_round_guard&) = delete;

private:
    int saved_;
};

// ---------------------------------------------------------------- lifecycle
prop_engine* prop_engine_create(zlmenv* env, std::int32_t ncols, std::int64_t nrecs, int* status);
int prop_engine_init(zlmenv* env, prop_engine* e, std::int32_t ncols, std::int64_t nrecs);
void prop_engine_free(zlmenv* env, prop_engine** pe);
void prop_queue_clear(prop_queue* q, detclock* counter);
void prop_queue_push(prop_queue* q, std::int64_t i);
void prop_load_columns(prop_engine* e, std::int32_t n, const double* lb, const double* ub,
                       const char* ctype, detclock* counter);
int prop_engine_load_problem(zlmenv* env, prop_engine* e, zlmlp* lp);

// ---------------------------------------------------------------- propagation
int prop_propagate(prop_engine* e, detclock* counter);
void prop_reset(prop_engine* e, detclock* counter);
int prop_column_changed(prop_engine* e, std::int32_t j, detclock* counter);
void round_bound_by_type(prop_engine* e, std::int32_t j, double v);
void round_upper_bound_by_type(prop_engine* e, std::int32_t j, double v);
int prop_drop_record(prop_engine* e, std::int64_t index);

// ---------------------------------------------------------------- changes between runs
void prop_set_base_lb(prop_engine* e, std::int32_t n, const std::int32_t* cols, const double* values,
                      detclock* counter);
void prop_set_base_ub(prop_engine* e, std::int32_t n, const std::int32_t* cols, const double* values,
                      detclock* counter);
void prop_activate_records(prop_engine* e, std::int64_t n, const std::int64_t* recs, detclock* counter);
void prop_deactivate_records(prop_engine* e, std::int64_t n, const std::int64_t* recs, detclock* counter);

// ---------------------------------------------------------------- services for record kinds
void* prop_alloc_block(zlmenv* env, prop_engine* e, std::uint64_t size, int* status);
void prop_add_record(prop_engine* e, prop_record* rec);
void prop_watch_node(prop_engine* e, std::int32_t col, prop_node* node);
prop_col_node* prop_fill_node(prop_col_node* node, std::int64_t rec, std::int32_t col);
double** prop_work_arrays(zlmenv* env, prop_engine* e, zlmlp* lp, int* status);
// The infinite tests of the current mode.
inline bool prop_lb_infinite(const prop_engine* e, double l) {
    return e->directed_rounding ? l <= -kPropInf : l * kPropUp <= -kPropInf;
}
inline bool prop_ub_infinite(const prop_engine* e, double u) {
    return e->directed_rounding ? u >= kPropInf : u * kPropUp >= kPropInf;
}

// ---------------------------------------------------------------- record kinds
int prop_build_rows(zlmenv* env, prop_engine* e, zlmlp* lp);
int prop_build_sos(zlmenv* env, prop_engine* e, zlmlp* lp);
int prop_build_qcs(zlmenv* env, prop_engine* e, zlmlp* lp);
// One quadratic-constraint record from its data (the builder's step per
// constraint; also the way in for callers holding a constraint of their own).
int prop_add_qc_record(zlmenv* env, prop_engine* e, std::int32_t index, char sense, double rhs,
                       std::int32_t linnz, const std::int32_t* linind, const double* linval,
                       std::int64_t quadnz, const std::int32_t* qrow, const std::int32_t* qcol,
                       const double* qval);
void prop_quadratic_row(prop_engine* e, std::int32_t nmem, prop_col_node* members, char sense,
                        std::int32_t linnz, const std::int32_t* linind, const double* linval,
                        std::int64_t quadnz, const std::int32_t* qrow, const std::int32_t* qcol,
                        const double* qval, double* lb, double* ub, detclock* counter, double rhs);

// ---------------------------------------------------------------- basic presolve
int pre_basic_presolve(zlmenv* env, zlmlp* lp, double* lb, double* ub, int* rstat);

// Pass masks for a problem with a Benders partition.
void pre_skip_passes_b(std::uint64_t* first);
void pre_skip_passes_a(std::uint64_t* second_and_third);

}  // namespace zelmo

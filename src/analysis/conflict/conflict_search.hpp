// The search road of the conflict refiner: the working model into which
// the user's problem is turned in place, the search state with its modes,
// the switching of groups in and out of the sub-problem, the test of one
// sub-problem, the choice of the cheapest test and the search itself.
#pragma once

#include <cstdint>

#include "analysis/conflict/conflict.hpp"

namespace zelmo {

struct prop_engine;

// ---------------------------------------------------------------- modes

// The modes of a search: the public values of the algorithm parameter and
// the MIP-start mode written past them.
inline constexpr int kConflModeAuto = 0;
inline constexpr int kConflModeFast = 1;
inline constexpr int kConflModePropagate = 2;
inline constexpr int kConflModePresolve = 3;
inline constexpr int kConflModeIis = 4;
inline constexpr int kConflModeLimitSolve = 5;
inline constexpr int kConflModeSolve = 6;
inline constexpr int kConflModeMipStart = 7;

// Member kinds 1..26 and the sentinel entry of the offset table.
inline constexpr int kConflKinds = 27;
// The hidden parameters the search reads: the sub-problem file pattern and
// the presolve variant a presolve test switches off.
inline constexpr int kParamConflictDumpFormat = 1116;
inline constexpr int kParamPresolveVariant = 1085;
// Room of a sub-problem file name, terminating zero included.
inline constexpr int kConflDumpNameRoom = 522;

// ---------------------------------------------------------------- working model

// Counts and right-hand side of a quadratic constraint while it is out.
struct confl_qc_head {
    double rhs;
    std::int32_t lin_count;
    std::int64_t quad_count;
};

// A special ordered set as the working model keeps it.
struct confl_sos_copy {
    std::int32_t* indices;
    double* weights;
    std::int32_t count;
    char type;
};

// The names of one kind when the model was made: count pointers into one
// block that also holds the text.
struct confl_names {
    std::int32_t count;
    char** names;
};

// One kind of the record-based members (SOS, indicators and the general
// constraints): its records when the model was made and where each one is
// now (-1 while it is out of the problem).
struct confl_kind_entry {
    std::int32_t saved_count;
    std::int32_t current_count;
    std::int32_t* map;
    void** records;
    confl_names* names;
};

// The MIP start a MIP-start search explains.
struct confl_mipstart {
    std::int32_t count;
    std::int32_t effort;
    std::int32_t* ind;
    double* val;
};

struct confl_model {
    zlmenv* env;
    zlmlp* lp;
    const double* init_lb;
    const double* init_ub;
    std::int32_t ncols0;
    std::int32_t nrows;
    std::int32_t nqc;
    std::int64_t member_total;
    const confl_mipstart* mipstart;
    // Nodes the first infeasibility proof of the limited-solve mode needed
    // (-1 until one is known).
    std::int64_t node_budget;
    // The solver's refusal when the last test was counted as possibly
    // feasible only because the solver could not take the sub-problem
    // (0 when it decided).
    int undecided;
    // 1 when the last test counted the sub-problem as possibly feasible
    // without a solver's verdict: a node budget or an integer value out of
    // reach stopped it.
    int guessed;
    // 1 when the last test's "possibly feasible" is such a guess because
    // its LP point met the rows only within the tolerance and a tighter
    // solve settled nothing either.
    int at_tolerance;
    // Ticks of the tests' searches, and of the retries among them of a
    // search stopped at its budget: the retries together spend at most as
    // much as the searches they follow.
    std::uint64_t search_ticks;
    std::uint64_t retry_ticks;
    // Entries 0..ncols0-1 for the columns, then one per row's artificial
    // column, then one per quadratic constraint.
    double* relax_lb;
    double* relax_ub;
    double* zeros;
    char* letters_l;
    char* letters_u;
    char* letters_b;
    std::int64_t* scratch8;
    std::int32_t* scratch4;
    confl_kind_entry kinds[kConflKinds];
    const std::int64_t* offsets;
    std::int32_t saved_type;
    std::int32_t saved_sense;
    double* saved_obj;
    std::int32_t* col_list;
    // Binary columns made general integers while the model stands: a
    // binary whose bound is switched off keeps its type, and its type alone
    // would still hold it in [0, 1], so nothing could be learnt from the
    // bound. Their letters 'I' and then 'B' for the way back.
    std::int32_t nbin;
    std::int32_t* bin_cols;
    char* bin_letters;
    // The quadratic objective by columns (NULL without one).
    double* q_val;
    std::int32_t* q_ind;
    std::int64_t* q_beg;
    std::int32_t* q_cnt;
    confl_qc_head* qc_heads;
};

// Turns the problem in place into the working model; NULL with *status on
// failure, the problem then as it was.
// binary_bounds: some member is a bound of a binary column.
confl_model* confl_model_create(zlmenv* env, zlmlp* lp, const double* init_lb, const double* init_ub,
                                const std::int64_t* offsets, const confl_mipstart* mipstart, bool binary_bounds,
                                int* status);
// Gives the problem back (every step attempted) and frees the record: 0,
// or 1001 when a step failed.
int confl_model_restore(zlmenv* env, confl_model** model);
void confl_qc_take(confl_model* model, std::int32_t j);
void confl_qc_put(confl_model* model, std::int32_t j);
// Copies of count saved records of one kind added to the problem in order.
int confl_gc_readd(zlmenv* env, zlmlp* lp, int kind, std::int32_t count, void* const* records, int copy);
void confl_gc_free_saved(zlmenv* env, zlmlp* lp, int kind, std::int32_t count, void** records);
// A propagation engine over the problem, one record per row, quadratic
// constraint, SOS and general constraint of kinds 6..26 in that order;
// binary_bounds: binaries are general integers to it (some member is a
// binary's bound).
prop_engine* confl_prop_create(zlmenv* env, zlmlp* lp, bool binary_bounds, int* status);

// ---------------------------------------------------------------- state

struct confl_state {
    zlmenv* env;
    zlmlp* lp;
    double* saved_lb;
    double* saved_ub;
    std::int64_t group_count;
    std::int64_t member_count;
    const double* pref;
    const std::int64_t* begin;
    std::int32_t* index;
    char* kind;
    std::int32_t* group_status;
    std::int64_t offset[kConflKinds + 1];
    confl_mipstart* mipstart;
    int conflict_status;
    int mode;
    std::int64_t iterations;
    int error;
    std::int64_t candidates;
    std::int64_t in_sub;
    std::int64_t proven;
    std::int64_t active;
    std::int64_t* order;
    // Work lists of one switch: lower-bound columns, then upper-bound
    // columns; positions of the other members; bound values.
    std::int32_t* bound_cols;
    std::int64_t nlower;
    std::int64_t nupper;
    std::int64_t* positions;
    std::int64_t npositions;
    double* bound_vals;
    std::int32_t* internal;
    prop_engine* engine;
    confl_model* model;
    // Sub-problem tests made, for the benchmark's tests-per-member figure.
    std::int64_t tests;
    // Tests counted as possibly feasible on a guess (the model's guessed
    // flag): a group they kept is not known to be needed.
    std::int64_t guesses;
    // Some member is a bound of a binary column.
    bool binary_bounds;
    bool header_done;
    // The full solver found feasible the conflict a cheap stage (propagation,
    // presolve, the relaxation's IIS) called infeasible: that stage's claims
    // are not to be trusted on this problem.
    bool cheap_refuted;
};

confl_state* confl_state_create(zlmenv* env, zlmlp* lp, int mode, const confl_groups& groups,
                                std::int32_t* group_status, int* status);
int confl_state_free(zlmenv* env, confl_state** state);
// Releases the attachment of the current mode (the problem comes back in
// its own form): 0 or 1001.
int confl_release(confl_state* s);
int confl_set_mode(confl_state* s, int mode);
void confl_mark_necessary(confl_state* s, std::int64_t lo, std::int64_t hi);
void confl_mark_excluded(confl_state* s, std::int64_t lo, std::int64_t hi);
void confl_collect_members(confl_state* s, std::int64_t lo, std::int64_t hi);
void confl_drop_groups(confl_state* s, std::int64_t lo, std::int64_t hi);
void confl_add_groups(confl_state* s, std::int64_t lo, std::int64_t hi);

// ---------------------------------------------------------------- tests

// 1 when the sub-problem may be feasible, 0 when it is shown infeasible;
// the solve's status goes to *error.
int confl_test(confl_model* model, int mode, int* error);
// The largest miss of the LP's point on its own rows (relative to
// 1 + |limit| + the row's terms) and bounds (relative to 1 + |bound|).
int confl_lp_point_miss(zlmenv* env, zlmlp* lp, double* miss);
// An optimal end of an LP test put to its point: *verdict 1 when the point
// (or that of a second solve, cold, unscaled, at a tight tolerance and by
// the other simplex) meets the rows and bounds well inside the tolerance,
// 0 when the second solve shows the sub-problem infeasible, -1 when
// neither is shown (the problem's status is then the second solve's).
int confl_lp_confirm_feasible(zlmenv* env, zlmlp* lp, int* verdict);
// The file name of iteration `iteration` from a pattern with exactly one
// integer conversion (flags and width allowed) and any "%%": 1 and the
// name in out (kConflDumpNameRoom bytes), or 0 for any other pattern or a
// name that does not fit.
int confl_dump_name(const char* pattern, std::int64_t iteration, char* out);
int confl_dump_subproblem(zlmenv* env, zlmlp* lp, std::int64_t iteration);
int confl_stop_check(confl_state* s);
int confl_stop_check_code(confl_state* s, int* error);
// The conflict status a limit status of the problem stands for (0: none).
int confl_abort_status(int solution_status);
// One test of the current sub-problem with the termination check before
// it and the stop check after it: 1 possibly feasible, 0 infeasible.
int confl_run_test(confl_state* s);

// ---------------------------------------------------------------- search

int confl_select_stage(confl_state* s);
int confl_search(confl_state* s);
int confl_linear_filter(confl_state* s, int entry_mode);
int confl_verify(confl_state* s, std::int64_t proven);
// The budget of decided groups before the one-by-one filter may take over.
std::int64_t confl_budget(std::int64_t candidates);

}  // namespace zelmo

// Node processing of the branch-and-cut search: one node from its limit
// checks to its children or its incumbent, the node buffer a worker dives
// in, the node-level checks shared with the root loops, the separation
// dispatcher and the node cut loop.
#pragma once

#include <cstdint>

#include "mip/mip_solve_state.hpp"
#include "mip/search/nodes/node_buffer.hpp"
#include "mip/search/relaxation/node_relax.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_node;
struct mip_solve_state;
struct search_controls;
struct callback_context;
struct sos_data;
struct ind_table;
struct pseudocost_table;
struct branch_child;

// Internal statuses of the search.
inline constexpr int kNodeStatusNotClosed = -5;
inline constexpr int kNodeStatusCheckpoint = 202;
inline constexpr int kNodeStatusNoMemory = 9012;

// ---------------------------------------------------------------- node buffer

struct node_slot_summary {
    std::int32_t order_hint;  // -1 for an empty slot
    double infeasibility;
    double bound;
    double estimate;          // parent objective plus estimate increase
};

void node_buffer_summary(node_slot_summary* out, const mip_node* node);
void node_buffer_summarise_all(const node_buffer* buffer, node_slot_summary* out);
// Stores a node (or NULL) in a slot, keeping the occupied count.
void node_buffer_put(node_buffer* buffer, int slot, mip_node* node);
mip_node* node_buffer_take_slot(node_buffer* buffer, int slot);
mip_node* node_buffer_take_current(node_buffer* buffer);
void node_buffer_reset(node_buffer* buffer, mip_node* node);

// Packs a node that still relies on the live node problem (storage 'F')
// from the bound changes the controls hold for the current dive, so it can
// go to the node store; nothing for a packed node. 0, 1001 or 9012.
int node_buffer_encode_live(zlmenv* env, zlmlp* node_lp, mip_ext* ext, const char* ctype, mip_node* node);

// After branching: which buffered node the worker continues with, and which
// go to the node store. 0 or the error of node encoding (the node being
// sent is then put back).
int node_queue_children(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, const char* ctype,
                        int dive_allowed, int continue_first, int estimate_mode, std::int64_t thread,
                        node_buffer* buffer, node_slot_summary* summaries);

// ---------------------------------------------------------------- node checks

// The solve state's lock, tried first; the time blocked goes to the
// environment's lock-wait total.
// The divisions of a node beside the variable rules: a relaxation without
// a usable point goes to the set and indicator treatment, and product-term
// columns may divide a node still open. *node_class becomes infeasible
// when the treatment proves it (or cut off when a node nothing divides is
// settled on its relaxation with the quadratic constraints kept; ctx and
// thread are the worker's, for the offer of its point).
int divide_without_point(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                         mip_node* node, const char* ctypes, search_controls* controls, branch_child** children,
                         int* count, int* node_class, callback_context* ctx, int thread);
// A node that leaves the tree unsettled (nothing divides it, and nothing
// proved it holds no better point) keeps its bound in the state's
// unsettled bound, which the search's end reads: a tree closed with such a
// node open beyond the gap proves nothing. Kept in a sub-MIP too, so
// that its end claims neither optimality nor infeasibility over the node,
// but false there: a sub-MIP that meets a node no road settles still
// fails quietly. False and nothing kept without a state or node.
bool node_keep_unsettled(zlmenv* env, mip_solve_state* state, const mip_node* node);
void bc_state_lock(zlmenv* env, mip_solve_state* state, int write);
void bc_state_unlock(mip_solve_state* state);

double bc_local_best_bound(mip_solve_state* state, const node_buffer* buffer);
// Whether node processing lets the node cut loop separate at a node of
// relaxation objective z: at the node taken up from the tree after a dive
// when z is within 2% of the local best bound, and on a linearised
// quadratic objective whose BQP or RLT cuts are set to 3 at every node
// after the first.
bool bc_node_near_best(const search_controls* controls, mip_solve_state* state, const node_buffer* buffer,
                       const zlmlp* problem, double z);
// 0, -5 (the search looked closed unlocked but is not), a MIP stopping
// status, or an error of the informational callback.
int bc_check_limits(zlmenv* env, zlmlp* lp, mip_solve_state* state, callback_context* ctx, int info_flag,
                    double tree_memory);
int bc_node_evaluate(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, callback_context* ctx,
                     const char* ctype, const sos_data* sos, ind_table* ind, int* outcome);

// The thresholds and limits handed to the pool separation of a node.
struct pool_separation_limits {
    double threshold[3];
    std::int64_t first_cuts;
    std::int64_t second_cuts;
    std::int64_t further;
    std::int64_t nonzeros;
};
// Mode: hidden setting 2124 (-1 off). quad_terms grows the row and nonzero
// figures of a problem with quadratic side data.
void bc_pool_separation_limits(int mode, std::int64_t node_rows, std::int64_t node_nonzeros, std::int64_t root_rows,
                               std::int64_t root_nonzeros, std::int64_t columns, std::int64_t quad_terms,
                               pool_separation_limits* out);
int bc_pool_separate(zlmenv* env, zlmlp* problem, mip_solve_state* state, zlmlp* node_lp, const double* x);

struct node_worth {
    int keep;
    double value;
};
node_worth bc_node_worth(zlmenv* env, mip_solve_state* state, double bound);

void node_reclassify_lp_status(const zlmlp* node_lp, int* node_class);
int bc_node_checkpoint_due(zlmenv* env, mip_solve_state* state);
std::int64_t lp_nonzero_count(const zlmlp* lp);
void bc_arm_polish_deadline(zlmenv* env, mip_solve_state* state);
void bc_reset_deadlines(zlmenv* env);

// The pseudo-cost observation of a solved child.
struct child_observation {
    std::int32_t column;   // -1: none
    double gain;           // -1: none
    double step;
    std::int32_t cut_off;
    std::int32_t infeasible;
    std::int32_t estimated;
};
child_observation bc_child_pc_observation(const pseudocost_table* table, int outcome, char kind, int column,
                                          double parent_objective, double child_objective, double x, double extra,
                                          double given, double cutoff);

// ---------------------------------------------------------------- separation dispatcher

struct cutgen_workspace;

// One cut family's separator as the dispatcher calls it: the cut limit and
// nonzero budget in, the cuts and nonzeros added out.
struct separator_call {
    zlmenv* env;
    zlmlp* problem;
    mip_solve_state* state;
    zlmlp* node_lp;
    mip_ext* ext;
    callback_context* ctx;
    void* workspace;
    int thread;
    int mask;
    int family;
    void* arg;
    int flag;
    int quadratic;
    int cut_limit;
    std::int64_t nonzero_limit;
    int aggregation_limit;
    int flowmir_mode;
    std::int32_t* gomory_candidates;  // NULL unless Gomory feeds lift-and-project
    std::int32_t* gomory_count;
    // The row workspace the separators of one pass share (built by the
    // first that needs it); NULL: each builds its own.
    cutgen_workspace** shared_workspace = nullptr;
};
using separator_fn = int (*)(const separator_call* call, int* cuts, std::int64_t* nonzeros);

// The separators in dispatch order; an entry without a function selects
// nothing (every family has one; the tests put stand-ins in their place).
enum separator_slot : int {
    kSepBenders = 0,
    kSepCoverLp,
    kSepKnapsackGub,
    kSepIndicatorCover,
    kSepSubmipCover,
    kSepClique,
    kSepImplBd,
    kSepZeroHalf,
    kSepFlowMir,
    kSepFlowPath,
    kSepMcf,
    kSepTighten,
    kSepObjDisj,
    kSepDisjunctive,
    kSepGomory,
    kSepLiftProject,
    kSepBqp,
    kSepRlt,
    kSepUserPool,
    kSepSharedPool,
    kSepSlots,
};
struct separator_entry {
    std::int32_t bits;
    separator_fn run;
    // The family solves the node LP again, so a row workspace shared
    // before it holds the old point and is dropped after it.
    bool moves_node_lp = false;
};
// The table the dispatcher reads; separators install themselves here.
extern separator_entry bc_separators[kSepSlots];

struct separate_round_args {
    void* workspace;
    int thread;
    void* arg;
    int flag;
    int quadratic;
    int each_cut_limit;
    int aggregation_limit;
    int flowmir_mode;
    int mask;
    // A row workspace slot the caller keeps across several passes over the
    // same node LP point (freed by the caller with `cutgen_ws_free`); NULL:
    // the pass keeps its own for its separators.
    cutgen_workspace** shared_workspace = nullptr;
};
// One separation pass over the families of the mask on one budget of cuts
// and nonzeros (both in and out). 0 or the first separator error. The
// separators that build their rows from the node LP share one workspace:
// the rows, points, reduced costs and basis are read once, the bounds anew
// by each separator.
int bc_separate_round(zlmenv* env, zlmlp* problem, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                      callback_context* ctx, const separate_round_args* args, int* cuts_left,
                      std::int64_t* nonzeros_left);

// ---------------------------------------------------------------- node cut loop

// Selects family k at this node when the controls' node counter is a
// multiple of tries / 10 + 1; sets its bit in mask and gated.
void bc_family_gate(const search_controls* controls, const std::int64_t* tries, int family, int* mask, int* gated);

struct cut_loop_args {
    zlmlp* problem;
    zlmlp* node_lp;
    mip_ext* ext;
    callback_context* ctx;
    const char* ctype;
    const sos_data* sos;
    ind_table* ind;
    int thread;
    void* separator_arg;
    mip_node* node;
    int separation_allowed;
    node_lp_fault* fault;
    std::int64_t* iterations;
};
int bc_node_cut_loop(zlmenv* env, mip_solve_state* state, const cut_loop_args* args, double* objective,
                     int* outcome);

struct cut_trial_args {
    int first_new;
    int from_start;
    int family;
    int gated;
    int keep_purge;
    int batch;
};
int bc_try_new_cuts(zlmenv* env, mip_solve_state* state, const cut_loop_args* loop, const cut_trial_args* args,
                    int* node_class, int* resolved);

// ---------------------------------------------------------------- node processing

// One batch of nodes of a worker: 0, 202 (one thread, node-count
// checkpoint; the node stays in its slot), a MIP stopping status, or an
// error (9012 when node memory ran out).
int node_process(zlmenv* master_env, zlmlp* user_problem, mip_solve_state* state, zlmlp* problem, zlmenv* env,
                 zlmlp* node_lp, node_work_context work);

}  // namespace zelmo

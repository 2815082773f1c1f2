// The node log of a branch-and-cut search: every thread reports through a
// handle on the search's shared state; the first writer's reports print at
// once, the others' wait in a queue until no worker can still report
// something earlier, and print in (ticks, worker) order. A deterministic
// parallel search therefore prints the same log on every run.
//
// Values in events and state are in the internal minimisation form (1e75:
// none above, -1e75: none below); the printer applies the objective sense.
// Printing, building events and writing incumbent files charge no ticks.
#pragma once

#include <cstdint>

#include "runtime/locks.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct search_controls;
struct incumbent_store;
struct search_tree;
struct clk_timer;

inline constexpr int kNodelogCutKinds = 31;
inline constexpr std::int32_t kNoCutReport = -2;
inline constexpr std::int32_t kSeveralCutKinds = -1;

// node_kind values the line tells apart; the rest print the objective.
inline constexpr std::int32_t kNodeInfeasible = 1;
inline constexpr std::int32_t kNodeCutoff = 2;
inline constexpr std::int32_t kNodeStopped = 3;

struct nodelog_event {
    std::uint64_t stamp_ticks;  // raw count of the creator's tick counter
    std::int32_t worker;
    double node_objective;
    double incumbent_value;
    double best_bound;
    std::int64_t iterations;
    std::int32_t is_node;
    std::int32_t writer;
    std::int64_t node_id;
    std::int32_t is_incumbent;
    std::int32_t by_heuristic;
    std::int32_t node_kind;
    std::int32_t cut_report_kind;
    std::int32_t cut_count;
    std::int32_t iinf;
    std::int32_t has_incumbent;
    std::int32_t lp_primal;
    std::int64_t nodes_left;
    std::int32_t lp_status;
    std::int32_t branch_var;
    std::int64_t parent_id;
    std::int64_t depth;
    char branch_dir;
    double* incumbent_x;  // owned; freed by the printer
    char* text;           // owned: a line of text a worker's handle holds
};

struct nodelog_state {
    thr_rwlock lock;
    zlmenv* env;
    zlmlp* problem;
    mip_solve_state* solve_state;
    std::int32_t writers;
    std::int64_t node_events;
    std::int64_t nodes_left;
    std::int64_t carried_nodes;
    double carried_bytes;
    std::int64_t iterations;
    std::int64_t files_written;
    std::int32_t incumbent_seen;
    std::int32_t incumbent_at_start;
    std::int32_t header_done;
    double best_incumbent;
    double best_bound;
    std::int32_t pending_cut_kind;
    std::int32_t pending_cuts;
    nodelog_event* slots;
    std::int64_t* free_slots;
    std::int64_t free_count;
    std::int64_t capacity;
    // Queued slots as a binary min-heap on (stamp_ticks, worker): the pair
    // itself, since a double key loses the order once stamps pass 2^53.
    std::int64_t* due_heap;
    std::int64_t due_count;
    std::uint64_t last_line_ticks;
    std::int32_t last_line_worker;
    std::int64_t lines;
};

struct nodelog_handle {
    nodelog_state* state;
    std::int32_t writer;
    // A search worker that works apart from the others between its turns
    // holds its events here and hands them to the log at its turn, so the
    // log follows the turns' order, never the threads' timing.
    std::int32_t holds;
    nodelog_event* held;
    std::int64_t held_count;
    std::int64_t held_capacity;
    mip_solve_state* own_state;  // whose incumbent a held report copies
};

inline constexpr std::int64_t kNodelogInitialSlots = 128;

// ---------------------------------------------------------------- printing

// Applies one event to the state and prints what it calls for; the caller
// holds the write lock or runs alone. problem (the caller's node problem)
// and controls may be NULL. 0, 1001, or the status of copying, uncrushing
// or writing the incumbent.
int nodelog_print_event(zlmenv* env, nodelog_state* state, nodelog_event* event, zlmlp* problem,
                        const search_controls* controls);
// One line, values in the user's sign; event and problem may be NULL.
void nodelog_line(zlmenv* env, const nodelog_event* event, zlmlp* problem, std::int64_t node,
                  std::int64_t iterations, std::int64_t left, double objective, double bound, double integer,
                  int status, int kind, std::int64_t iinf, int heuristic, int cut_kind, std::int64_t cuts,
                  int new_incumbent, int has_incumbent, int is_node);
// "Found incumbent of value ..." with the given timer's seconds and ticks
// on the results channel of the state's environment.
void incumbent_message(zlmenv* env, const nodelog_handle* handle, const clk_timer* timer, int sense, double value);
// The text of the objective column (19 characters and a NUL at least);
// exposed for the line's table of cases.
void nodelog_objective_text(char* out, const nodelog_event* event, double objective, int status, int kind,
                            std::int64_t iinf, int heuristic, int new_incumbent, int has_incumbent);

// ---------------------------------------------------------------- life cycle and queue

int nodelog_create(zlmenv* env, zlmlp* problem, mip_solve_state* solve_state, nodelog_handle** handle,
                   const nodelog_handle* previous);
int nodelog_attach(zlmenv* env, nodelog_handle** handle, nodelog_handle* existing);
// A handle on existing's log that holds every event and text for
// nodelog_hand_over; own_state is the worker's solve state.
int nodelog_attach_held(zlmenv* env, nodelog_handle** handle, nodelog_handle* existing,
                        mip_solve_state* own_state);
// Prints what the handle holds, in the order reported, on the log's
// environment, and empties it. 0, 1001 or the printer's status (the events
// after a failing one are dropped).
int nodelog_hand_over(zlmenv* env, nodelog_handle* handle, zlmlp* problem, const search_controls* controls);
void nodelog_release(zlmenv* env, nodelog_handle** handle);
void nodelog_start(nodelog_handle* handle, zlmlp* problem, int fresh, int continuing);
// A later pass of the same search (after a repeated presolve) opens a log
// of its own: what the passes before showed carries over. The best bound
// they proved (in the search's sense of minimising) is the least the lines
// show, though the pass's root starts below it; the incumbent the pass
// carries was announced when it was found, and only a better one is news.
void nodelog_carry_earlier(nodelog_handle* handle, double bound);
void nodelog_copy_progress(zlmenv* env, nodelog_handle* target, const nodelog_handle* source);
void nodelog_reset_progress(zlmenv* env, nodelog_handle* handle);

// Stamps the event with the calling thread's tick count and worker number.
void nodelog_stamp(zlmenv* env, nodelog_event* event);
// A blank event: no values, no cut report, no branching data.
void nodelog_event_clear(nodelog_event* event);
// Folds 31 per-kind cut counts into a report kind (-2 none, -1 several,
// else the one kind) and the total of the positive counts.
void nodelog_fold_cuts(const std::int32_t* counts, std::int32_t* kind, std::int32_t* total);

// Where a node sits in the tree, for the branching details of its line.
struct nodelog_branch {
    std::int64_t node_id;  // 0: none
    std::int32_t var;      // column branched on; -1 none
    std::int64_t parent_id;
    std::int64_t depth;
};

// An event for the node being processed (node: NULL, or its place in the
// tree); the values that only the end of the node knows are filled by
// nodelog_node_event.
void nodelog_event_init(zlmenv* env, nodelog_event* event, zlmlp* node_problem, const nodelog_branch* node,
                        char direction, double objective, int kind, int iinf, int is_incumbent, int by_heuristic,
                        int is_node);
// Completes an event at the end of its node (new stamp, the given figures,
// the folded cut counts) and reports it.
int nodelog_node_event(zlmenv* env, nodelog_handle* handle, zlmlp* node_problem, const search_controls* controls,
                       nodelog_event* event, double best_bound, double incumbent_value, int has_incumbent,
                       const std::int32_t* cut_counts, std::int64_t nodes_left, std::int64_t iterations);
// Both in one call, for the root passes and the auxiliary root threads;
// nothing when the thread team is stopping.
int nodelog_root_event(zlmenv* env, nodelog_handle* handle, zlmlp* node_problem, const search_controls* controls,
                       const nodelog_branch* node, double objective, double best_bound, double incumbent_value,
                       char direction, int kind, int has_incumbent, const std::int32_t* cut_counts,
                       std::int64_t nodes_left, std::int64_t iterations, int iinf, int is_incumbent,
                       int by_heuristic, int is_node);

// Prints the event at once for writer 0, else queues it; takes the lock.
int nodelog_report(zlmenv* env, nodelog_handle* handle, nodelog_event* event, zlmlp* problem,
                   const search_controls* controls);
// The caller holds the write lock: prints what is due, then the event or
// queues it.
int nodelog_submit(zlmenv* env, nodelog_handle* handle, nodelog_event* event, mip_solve_state* solve_state,
                   zlmlp* problem, const search_controls* controls);
int nodelog_flush_all(zlmenv* env, nodelog_handle* handle, zlmlp* problem, const search_controls* controls);
int nodelog_flush_due(zlmenv* env, nodelog_handle* handle, zlmlp* problem, const search_controls* controls);
int nodelog_add_cuts(zlmenv* env, nodelog_handle* handle, zlmlp* problem, const search_controls* controls,
                     const std::int32_t* cut_counts);
int mipprog_log_text(zlmenv* env, nodelog_handle* handle, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A new incumbent found by the caller (by_heuristic: not from the node
// relaxation). Nothing when the thread team is stopping.
int mipprog_log_event(zlmenv* env, nodelog_handle* handle, mip_solve_state* solve_state,
                      const search_controls* controls, zlmlp* problem, std::int64_t node, double objective,
                      std::int64_t open_adjust, std::int64_t iterations, int by_heuristic);

void nodelog_carried(const nodelog_handle* handle, std::int64_t* nodes, double* bytes);
void nodelog_clear_carried(zlmlp* problem);
std::int64_t nodelog_files_written(const nodelog_handle* handle);

// The search's current time: the smallest (count, worker) any worker of the
// caller's thread group could still stamp; outside a team nothing can, and
// every event is due. Tests replace it.
extern std::uint64_t (*nodelog_clock)(zlmenv* env, std::int32_t* worker);



}  // namespace zelmo

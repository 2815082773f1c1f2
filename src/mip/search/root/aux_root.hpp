// Auxiliary root threads: while the root node is processed, idle threads of
// the thread team search private copies of the problem (a feasibility
// sub-MIP with the objective dropped, and improving sub-MIP searches with
// other random seeds) and hand what they find to the root. Every exchange
// happens inside the deterministic section of the root's task group, so a
// deterministic run exchanges the same things in the same order whatever
// the timing of the threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "zelmo/zelmo_types.h"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_node;
struct mip_solve_state;
struct callback_context;
struct clk_timer;
struct bc_aux_shared;
struct bc_aux_context;
struct cut_index_list;
struct cut_record;

// Exchange directions and items.
inline constexpr int kAuxExport = 1;
inline constexpr int kAuxImport = 2;
inline constexpr int kAuxItemIncumbent = 1;
inline constexpr int kAuxItemBounds = 2;
inline constexpr int kAuxItemBestBound = 4;
inline constexpr int kAuxItemChoice = 8;
inline constexpr int kAuxItemCuts = 16;

// Kinds (the bits of hidden parameter 2138).
inline constexpr int kAuxKindTree = 2;
inline constexpr int kAuxKindFeasibility = 4;
inline constexpr int kAuxKindRootLoop = 8;

// One side's view of the exchange. The last two fields make it 56 bytes
// where the export count alone would do in 40, each the mend of a fault:
// without cut_last an end-of-root purge of the loop's list shifts the
// positions already exported unnoticed, and the root loads every row the
// loop dropped as slack into the LP each worker copies (10teams at four
// threads after its restart: 720 cuts imported, 10 kept); without late the
// cuts that reach the root after its loop all go into its node LP, also
// those its point satisfies, which the nodes then carry for nothing
// (10teams at four threads 10,954 ticks where the purged-cut pool takes
// them and 9,635 remain).
struct bc_aux_exchange {
    std::int32_t direction;       // kAuxExport | kAuxImport
    std::int32_t items;           // kAuxItem* bits
    std::int64_t interval;        // least tick distance between two exchanges (0: every call)
    std::int64_t last;            // tick count of the last exchange
    std::int32_t incumbent_mode;  // nonzero: always exchange; the exported objective is recomputed on the shared problem
    std::int32_t rootloop;        // the side of an auxiliary root loop
    std::int32_t main;            // the main root's side
    std::int32_t cut_count;       // the loop's list positions already exported
    const cut_record* cut_last;   // the cut at position cut_count - 1 then (a purge shifts it)
    std::int32_t late;            // the main side after its root loop: cuts its point satisfies are pooled, not loaded
};

int bc_aux_exchange_create(zlmenv* env, bc_aux_exchange** out);
void bc_aux_exchange_free(zlmenv* env, bc_aux_exchange** x);
int bc_aux_exch_get_direction(const bc_aux_exchange* x);
void bc_aux_exch_set_direction(bc_aux_exchange* x, int v);
int bc_aux_exch_get_items(const bc_aux_exchange* x);
void bc_aux_exch_set_items(bc_aux_exchange* x, int v);
void bc_aux_exch_set_incumbent_mode(bc_aux_exchange* x, int v);
void bc_aux_exch_set_rootloop(bc_aux_exchange* x, int v);
void bc_aux_exch_set_main(bc_aux_exchange* x, int v);
// Starts the export after the cuts the list holds now.
void bc_aux_exch_set_cut_count(bc_aux_exchange* x, const cut_index_list* list);
std::int64_t bc_aux_exch_get_interval(const bc_aux_exchange* x);
void bc_aux_exch_set_interval(bc_aux_exchange* x, std::int64_t v);

// The automatic thread count of ZLM_PARAM_AUXROOTTHREADS for idle
// workers: negative none, positive as given, 0 by the node algorithm; never
// more than idle.
int bc_aux_thread_rule(int setting, int idle, int node_alg, int qconstraints, int barrier_threads,
                       int concurrent_threads);
int bc_aux_thread_count(zlmenv* env, const zlmlp* lp, int node_alg, int concurrent);

// Stops and joins every kind, takes what they left, frees the context.
int bc_aux_free(zlmenv* env, zlmlp* lp, bc_aux_context** slot);
// The main side's exchange of a round of the root loop.
int bc_aux_round(zlmenv* env, zlmlp* lp, mip_solve_state* s, callback_context* ctx, bc_aux_context* a);

// The auxiliary root loop's exchange in a round of its root loop (task:
// the loop's exchange argument): its solution, bounds, root objective,
// node-LP choice statistics and new cuts against the shared record's.
int bc_aux_loop_round(zlmenv* env, zlmlp* lp, mip_solve_state* s, void* task);

// The tree-search kind's MIP callback (handle: the task): exchanges when the
// task's incumbent or bound improved noticeably since its last exchange.
int bc_aux_mip_callback(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle);

// The root loop with auxiliary threads around it when any start (on a team
// of its own when the caller runs on none), else the plain root loop.
// *late_rows counts the cut rows the tasks' last exchange loaded into the
// node LP after the loop's own end-of-root purge.
int bc_aux_root_loop(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, int cut_switch, int sym_switch, clk_timer* timer,
                     mip_node** root_slot, int* fixed_share, int* sym_flag, int* late_rows);

// What the last start of the main root did, for the tests: the kinds
// started (kAuxKind* bits), the tasks started, the solutions the root took.
struct bc_aux_report {
    int kinds;
    int tasks;
    int imported;
    int bounds;  // times the root's best bound rose to a task's
    int cuts;    // cuts the root took from the auxiliary root loop into its node LP
    int nodes;   // nodes the tree-search tasks processed before their stop (timing decides)
    int pooled;  // cuts that came after the root's loop, satisfied at its point: kept for the nodes
};
// The same counts as the root keeps them: a solve on another thread of the
// caller may start its own root meanwhile.
struct bc_aux_counts {
    std::atomic<int> kinds{0};
    std::atomic<int> tasks{0};
    std::atomic<int> imported{0};
    std::atomic<int> bounds{0};
    std::atomic<int> cuts{0};
    std::atomic<int> nodes{0};
    std::atomic<int> pooled{0};
    bc_aux_report snapshot() const;
    void reset();
};
extern bc_aux_counts bc_aux_last_report;
// The thread count the last top-level root computed, for the tests.
extern std::atomic<int> bc_aux_last_count;

// Test-only: called in the auxiliary tasks between their steps (kind, task
// number), to shake their timing.
extern void (*bc_test_aux_pause)(int kind, int task);
// Test-only: nonzero, the code a tree-search task's MIP callback takes for
// the outcome of each exchange that went through.
extern int bc_test_aux_callback_error;

}  // namespace zelmo

// The running search: root processing (the root set-up and the root
// relaxation, root branch and cut with its cut rounds) and the tree search
// with its workers, the node buffer each worker dives in, the limits of a
// batch, and the steps that keep workers and the master state in step.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "mip/mip_solve_state.hpp"
#include "mip/search/nodes/node_buffer.hpp"
#include "mip/search/progress.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_node;
struct search_controls;
struct sos_data;
struct ind_table;
struct clk_timer;
struct incumbent_store;
struct solution_pool;
struct mip_search_stats;
struct branch_child;
struct sym_group;
struct worker_turns;

// Internal statuses of the search.
inline constexpr int kStatusRestart = 201;
inline constexpr int kStatusCheckpoint = 202;
inline constexpr int kStatusItLimInfeas = 204;
inline constexpr int kStatusNodeMemory = 9012;
inline constexpr int kStatusTeamStopped = 9034;
// bc_check_limits: the search looked closed but is not after all.
inline constexpr int kLimitsNotClosed = -5;

// ---------------------------------------------------------------- worker records

// Every buffered node whose bound reaches the cutoff (every node when the
// cutoff is at or below the proven bound) leaves and is freed.
void node_buffer_prune(zlmenv* env, node_buffer* buffer, mip_solve_state* state, double cutoff);
void batch_limits_init(batch_limits* limits);

// The idle barrier and pause point the workers share.
struct pause_record {
    std::int32_t waiting;
    std::int32_t participants;
    std::int32_t busy;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    std::int64_t release_ticks;
};

// One worker of a tree search. The stop word (also the start-up failure
// word) and the pending-start counter are shared by every worker and
// written by any of them: atomics.
struct worker_slot {
    void* task_group;
    zlmenv* master_env;
    zlmlp* lp;
    zlmlp* orig_lp;
    mip_solve_state* master_state;
    std::atomic<int>* stop;
    std::int32_t thread;
    std::int32_t threads;
    zlmenv* env;
    zlmlp* node_lp;
    mip_ext* ext;
    search_controls* controls;
    mip_solve_state* state;
    std::int32_t* node_stop;
    std::int32_t callback_thread;
    std::int32_t service_threads;
    void* exchange;  // NULL with one worker
    mip_node* first_node;
    pause_record* pause;
    std::atomic<int>* startup_failed;
    std::int32_t own_stop;
    std::int32_t status;
    double wait_time;
    double* bound_block;
    double* lower;
    double* upper;
    pthread_mutex_t* start_mutex;
    pthread_cond_t* start_cond;
    std::atomic<int>* pending_starts;
    // Several workers: the turns on the master state, the batches' common
    // deadline (touched only holding the turn) and the seconds spent
    // holding the turn.
    worker_turns* turns;
    std::uint64_t* deadline;
    double sync_seconds;
    // Every worker's slot, and the bound and count of the nodes this
    // worker's buffer and tree held when it last gave up its turn.
    worker_slot* all_slots;
    double held_bound;
    std::int64_t held_nodes;
    // Under a node limit: the nodes granted to the batch this worker runs
    // outside its turn (0 between batches), read by the others holding the
    // turn.
    std::int64_t granted_nodes;
};

// ---------------------------------------------------------------- synchronisation

int bc_stop_flag_get(const worker_slot* slot);
void bc_stop_flag_set(worker_slot* slot);
void bc_startup_failed_set(worker_slot* slot);
// The least bound and the count of the nodes in the worker's buffer and
// its clone's tree made known to the other workers; nothing with one
// worker.
void bc_publish_local_bound(worker_slot* slot, const node_buffer* buffer);
// Holding the turn: the master state learns the least bound of the nodes
// every worker holds, and the worker's clone that of the nodes held
// elsewhere (the master's tree and the other workers), so that no bound or
// closure test misses them.
void bc_gather_held_bounds(worker_slot* slot);
// The worker's clone merged with the master state; nothing with one worker.
int bc_worker_merge(worker_slot* slot, void* merge_record);
void bc_worker_stats_merge(worker_slot* slot);
void bc_pause_point(pause_record* pause, zlmenv* worker_env);
// What a restart would throw away against what it would repeat: this
// pass's nodes and the ticks its tree took, its open nodes, the bound its
// root ended with, its best bound and cutoff, and the ticks of its root
// (presolve excluded).
struct restart_cost_view {
    std::int64_t nodes;
    std::int64_t tree_ticks;
    std::int64_t root_ticks;
    std::int64_t open_nodes;
    double root_bound;
    double best_bound;
    double cutoff;
};
// False when the tree has less work left than repeating its root and the
// work the tree has done cost, so that no restart can pay; true when it
// may, or nothing tells.
bool bc_tree_outweighs_restart(const restart_cost_view& view);
// 0, or 201 when the search should stop and restart (reason stored); a
// restart that the tree's work left does not outweigh moves the checkpoint
// on instead.
int bc_restart_checkpoint(zlmenv* env, zlmlp* lp, mip_solve_state* state, zlmenv* worker_env,
                          search_controls* controls, const node_buffer* buffer, int workers);
// The node-count checkpoint of the state (0 or less: none).
void bc_state_set_node_limit(mip_solve_state* state, std::int64_t limit);

// The worker's node-mode requests around the checkpoint. Retire: a node
// (or batch) run in a requested mode is done; the last one of a request
// moves its bits to the issued requests. Settled: no request is pending or
// running, so the checkpoint may run. Advance: the worker (a clone takes
// the master's requests first) starts one more requested node, or clears
// its bits when none is left; returns the next action, a heuristic task
// for bits 0x10 and 0x20, else -1.
void bc_requests_retire(mip_solve_state* master, const mip_solve_state* worker);
bool bc_requests_settled(const mip_solve_state* master);
inline constexpr int kActionSubmipTask = 2;
inline constexpr int kActionRootTask = 3;
int bc_requests_advance(mip_solve_state* master, mip_solve_state* worker);
// The heuristic task of action 2 (the zero-objective sub-MIP, whose root
// runs the pump) or 3 (the clique search) on the worker's current node,
// with a callback context of its own. Returns a status.
int bc_request_task(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                    mip_node* node, int thread, int action);
// Between two batches of a worker: a finished request retires, the
// checkpoint runs once no request is pending or running, and the next
// requested node starts. Returns 0 or the checkpoint's 201; *action gets
// the next action (-1 node processing, or a heuristic task).
int bc_worker_checkpoint(zlmenv* worker_env, worker_slot* slot, const node_buffer* buffer, int* action);
// A pass started by a restart asks at its first checkpoint whether the
// restart paid: the state takes the bound the restart threw away, its
// checkpoint as the secondary mark, and the columns fixed as its tree
// search starts as both reason-2 counts (the checkpoint refreshes the
// first). The mode switch and the cut-ratio threshold keep their
// first-pass values, 1 and 0.
void bc_state_mark_restart(zlmenv* env, mip_solve_state* state, const zlmlp* lp, double bound_at_restart);

// Every open node of the worker's tree (its buffer row included) into the
// master's; nothing when both states share one tree. Returns the first
// error.
int bc_tree_drain(zlmenv* worker_env, mip_solve_state* master, mip_solve_state* worker, int thread);
// The node exchange of a worker whose state carries node-mode requests:
// the worker keeps only its current node, every other node it holds goes
// to the master tree, and a worker left without a buffered node takes the
// master's next one into its own tree.
int bc_exchange_requested(zlmenv* worker_env, mip_solve_state* master, mip_solve_state* worker, node_buffer* buffer,
                          int thread);

// The node exchange of a worker on its own clone. The best nodes of the
// worker's tree and the master's are merged by the master's order, up to
// quota x threads of them (plus the two heads left over); the worker keeps
// every threads-th one, starting at the number of threads without nodes,
// and the rest (with all of its tree) goes to the master tree. A node whose
// bound the incumbent closes is never kept. With few open nodes for the
// workers at work, the current node's packed siblings join the merge.
struct node_deal {
    std::int32_t thread;
    std::int32_t threads;
    std::int32_t idle;          // workers waiting without work
    std::int32_t others_empty;  // other workers that held no node after their last turn
    std::int64_t quota;
};
// The exchange's work array, grown on demand and kept across exchanges.
struct deal_array {
    mip_node** nodes = nullptr;
    std::int64_t capacity = 0;
};
int bc_exchange_deal(zlmenv* worker_env, mip_solve_state* master, mip_solve_state* worker, node_buffer* buffer,
                     const node_deal& deal, deal_array* array);
void bc_deal_array_free(zlmenv* env, deal_array* array);
// The first position a worker is dealt among `dealt` merged nodes, with
// `empty` threads (itself included) holding no node.
std::int64_t bc_deal_offset(std::int64_t empty, std::int64_t threads, std::int64_t dealt, bool holds_node);

// ---------------------------------------------------------------- tree search

int bc_worker_main(zlmenv* worker_env, worker_slot* slot);
// One of several workers, on its own environment, node problem and clone
// of the solve state: its batches run outside the turn, and it touches the
// master state (merges, node exchange, limits) only while holding it.
int bc_worker_turns_main(zlmenv* worker_env, worker_slot* slot);
// The number of search workers for a resolved thread count (the MIP kind
// of the thread rules: the automatic count is the usable processors up to
// 32, one when a callback that needs a single thread is installed): that
// count, at least one.
int bc_search_workers(const zlmenv* env, int threads);
int bc_parallel_search(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_node** pending);
int bc_tree_search(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_node** pending);
// Installs a node in the node relaxation from a cleared basis.
int bc_load_pending_node(zlmenv* env, zlmlp* lp, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                         const char* ctype, ind_table* indicators, mip_node* node);

// ---------------------------------------------------------------- root

// The root set-up's arguments and results.
struct root_setup_args {
    void* root_tasks;
    clk_timer* t_total;
    zlmlp* lp;
    mip_ext* ext;
    mip_solve_state* state;
    double epint;
    zlmlp* orig_lp;
    std::int32_t restarts;
    std::int32_t resume;
    std::int32_t first_pass;
    sos_data* sos;
    std::int32_t total_cols;
    ind_table* indicators;
    std::int32_t structural_cols;
    clk_timer* t_aux;
    callback_context* cb_context;
    std::int32_t threads;
    std::int32_t parallel_mode;
    std::int32_t display;
    double polish_time;
    double polish_dettime;
    std::int32_t status;
    node_lp_fault fault;
    std::int64_t iterations;
    std::int64_t ticks;
};
void bc_root_setup(zlmenv* env, root_setup_args* args);
// The forced members of the special ordered sets fix the others; 103 when
// the sets cannot all hold.
int bc_root_sos_fixing(zlmenv* env, const sos_data* sos, double epint, double* lb, double* ub);

// What root processing carries between passes.
struct root_pass_args {
    std::int32_t resume;
    std::int32_t restarts;
    std::int32_t restart_reason;
    std::int64_t restart_node_limit;
    double gap_fraction;
    double best_bound;
    double root_bound;
    double polish_after_time;
    double polish_after_dettime;
    double epint;
    std::int32_t status_in;
    // Whether the pass is the first of its optimization call.
    std::int32_t first_pass;
    // The best bound the call's earlier passes proved (-1e75: none).
    double proved_bound = -1e75;
};
int bc_root_process(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, callback_context* cb_context, clk_timer* t_total,
                    clk_timer* t_aux, const root_pass_args* pass);
void bc_set_lp_objective_limit(zlmenv* env, zlmlp* lp, mip_solve_state* state);
// The incumbent store's history slots for a pass: nine when polishing or
// heuristic code 30 may recombine solutions, three for code 31.
int bc_root_history_slots(zlmenv* env, mip_solve_state* state);
// The user's incumbent and history carried into a reduced searched problem
// when better than its own, and on a first pass the search pool's
// solutions handed to the searched store's history. 0 or an error code.
int bc_root_carry_incumbent(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* state, int restarts);

int bc_root_run(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* state, mip_ext* ext,
                callback_context* cb_context, int cut_switch, int sym_switch, int* restart_hint, clk_timer* timer);
int bc_root_node(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* state, mip_ext* ext,
                 callback_context* cb_context, int cut_switch, int sym_switch, int* restart_hint, clk_timer* timer);
int bc_root_loop(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, void* aux, void* aux_arg, int sym_switch, clk_timer* timer,
                 mip_node** root_slot, int* fixed_share, int* sym_flag);
// A branching decision at the root for what it teaches the branching
// statistics; the children are dropped.
int bc_root_trial_branch(zlmenv* env, zlmlp* lp, mip_solve_state* state, search_controls* controls,
                         callback_context* ctx);
// The root rounds with a Gomory call, by the Gomory setting and the
// Gomory pass setting: few_columns when the columns are fewer than ten
// times the rows, non_binary when some column is not binary. The automatic
// setting gives none on wide pure-binary models unless passes are set.
std::int64_t bc_root_gomory_passes(int setting, std::int64_t fracpass, bool few_columns, bool non_binary);
// Columns whose global bounds meet, plus the links the root's probing put
// in the state's link forest, plus extra, into *count (may be NULL):
// whether more than a quarter of all. Charges 2 units per column read to
// counter.
int bc_root_fixed_share(const zlmlp* lp, const mip_solve_state* state, std::int64_t extra, std::int64_t* count,
                        detclock* counter);
// Whether, on a problem with continuous columns that is no Benders master
// (lp nor the user's orig_lp) and searched past its root (node limit at
// least 1), the fixed integer columns plus extra pass a quarter of its
// integer columns: a restart hint as the share of all is. Charges 2 units
// per column read to counter.
int bc_root_integer_share(const zlmenv* env, const zlmlp* orig_lp, const zlmlp* lp, const mip_solve_state* state,
                          std::int64_t extra, detclock* counter);
// The root's symmetry step once the cut loop is done: detection when the
// extension holds no group (ZLM_PARAM_SYMMETRY -1 or 3 to 5, hidden 2112,
// ZLM_PARAM_REDUCE 3, no lazy rows on orig_lp), orbitope mode at setting 5,
// the symmetry flag and count, orbit probing; sets *fixed_share when the
// removable columns pass a quarter. 0 or a status.
int bc_root_symmetry(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* s, mip_ext* ext,
                     callback_context* ctx, int sym_switch, int* sym_flag, int* fixed_share);
// The root cut loop's detection in its fifth round (only with the symmetry
// switch on and no own group); a positive removable count sets *sym_flag
// and is left in *sym_count (untouched otherwise) for the loop's
// fixed-share check.
int bc_root_loop_symmetry(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* s, mip_ext* ext, int sym_switch,
                          int* sym_flag, std::int64_t* sym_count);
// The root rounds with a lift-and-project call, by the lift-and-project
// setting, hidden setting 2135 and the Gomory pass setting, and the shape
// of the problem (quadratic constraints give none: only the linear
// variant is built). The structure gate turns the automatic and moderate
// settings off on integer models whose rows are mostly equations.
struct lap_shape {
    bool few_columns;
    bool non_binary;
    bool quadratic;
    std::int64_t columns, integers, binaries;
    std::int64_t rows, equality_rows;
};
std::int64_t bc_root_lap_passes(int setting, int hidden2135, std::int64_t fracpass, const lap_shape* shape);

// The node class of the node relaxation against the cutoff, by the
// search's classification.
int bc_classify_node_lp(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, callback_context* ctx,
                        double cutoff, int* outcome);
// The node relaxation's solution offered as an incumbent; *accepted 1 when
// stored.
int bc_offer_node_solution(zlmenv* env, mip_solve_state* state, zlmlp* lp, zlmlp* node_lp, mip_ext* ext,
                           callback_context* ctx, mip_node* node, int* accepted);

// Test seam of the days when node processing could be absent from a link:
// the search now always runs, and the flag is no longer read.
extern int bc_test_run_search;
// Test seam: when nonzero, a node checkpoint with open nodes restarts the
// search whether or not the root fixed enough columns, so tests reach the
// repeated presolve on small problems.
extern int bc_test_force_restart;
// Test seam: when nonzero, every checkpoint takes its cut-ratio branch
// (restart reason 6, or a few nodes of RINS), as a nonpositive mode switch
// of the state does.
extern int bc_test_cut_ratio_branch;
// Test seam: called by every worker at the start of each of its cycles
// with its thread number (NULL: nothing), so tests can disturb the timing
// of the workers.
extern void (*bc_test_worker_pause)(int thread);
// Test seam: the buffered nodes that workers in a requested node mode
// handed to the master tree (counted holding the turn).
extern std::int64_t bc_test_request_handovers;
// Test seam: the worker of this number (1 and up) gets no thread, as when
// the system refuses one (-1: none).
extern int bc_test_worker_start_failure;
// The cuts of several search workers: 2 (the default) gives each worker a
// fork of the master's set, so its node cuts load into its node problem at
// once and reach the master's list in its turns, and brings every worker
// the others' cuts in its turns; 1 publishes without bringing the others'
// cuts back; 0 keeps the clones' private sets, where a worker's node cuts
// never reach its node problem. Test seam: tests compare the levels.
extern int bc_worker_cut_sync;

// ---------------------------------------------------------------- services of neighbouring issues

// Linked once their issues land; each caller tests for NULL first.
int node_process(zlmenv* env, zlmlp* orig_lp, mip_solve_state* state, zlmlp* lp, zlmenv* worker_env,
                 zlmlp* node_lp, node_work_context ctx);
int bc_check_limits(zlmenv* env, zlmlp* lp, mip_solve_state* state, callback_context* ctx, int info,
                    double tree_memory);
double bc_local_best_bound(mip_solve_state* state, const node_buffer* buffer);
int bc_node_evaluate(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, callback_context* ctx,
                     const char* ctype, const sos_data* sos, ind_table* indicators, int* outcome);
int node_classify_relaxation(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                             callback_context* ctx, const char* ctype, double cutoff, const sos_data* sos,
                             ind_table* indicators, int* outcome);
int node_load_lp(zlmenv* env, zlmlp* lp, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, const char* ctype,
                 ind_table* indicators, const double* lower, const double* upper, mip_node* node);
int inc_update_from_node(mip_solve_state* state, incumbent_store* store, zlmlp* lp, search_controls* controls,
                         solution_pool* pool, int thread, double objective, int restart, std::int64_t node_count,
                         std::int64_t node_number, std::int64_t iterations, callback_context* ctx,
                         double* out_objective, std::int32_t* recheck, int submit_flag, int heuristic,
                         zlmenv* env, zlmlp* node_lp, mip_node* node, std::int32_t* accepted,
                         std::int32_t* detail, std::int32_t* outcome);

std::int64_t mipprog_checkpoint_ref(zlmenv* env, mip_search_stats* stats);
int branch_select_var(zlmenv* env, mip_solve_state* state, zlmlp* lp, mip_ext* ext, const char* ctypes,
                      const sos_data* sos, double estimate_factor, const ind_table* table, double* estimate_inc,
                      std::int32_t* priority_floor, double* best_score, int* decided, int record_cutoff,
                      std::int64_t depth, std::int64_t lp_iterations, branch_child** children,
                      std::int32_t* capacity, std::int32_t* nchildren);
void branch_children_free(zlmenv* env, branch_child** children, std::int32_t count);
void branch_cutoff_fixing(zlmenv* env, zlmlp* lp, mip_solve_state* ss, sym_group* group, int mode, double cutoff);

}  // namespace zelmo

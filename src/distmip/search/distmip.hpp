// The master side of the distributed tree search: the run state with its
// worker records, shipping the model, the open-node store with its shared
// cut blocks, the candidate heap and incumbent files, the workers' jobs,
// the balancing of open work and the cycles of the search itself.
//
// Inside the master every objective is in minimization form (the caller's
// value times the objective sense); 1e75 means no incumbent, -1e75 no
// bound, kParamLongMax no limit in long limits. Tick budgets are raw
// counts (ticks times 2^20).
#pragma once

#include <cstdint>

#include "zelmo/zelmo.h"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct vmc_remote_set;
struct remote_group;
struct remote_param_value;
struct remote_job;
struct clk_timer;
struct detclock;
struct vmconfig;
struct mip_rows;

inline constexpr double kDmInf = 1e75;
inline constexpr std::int64_t kDmNoLimit = 9223372036800000000LL;
// Extensions of a paused job double their step up to these caps.
inline constexpr std::uint64_t kDmTickCap = std::uint64_t{1} << 50;
inline constexpr double kDmTimeCap = 100.0;
// Past these steps the cycle ends instead of extending once more.
inline constexpr std::uint64_t kDmTickStepStop = 30000000000ULL;
inline constexpr double kDmTimeStepStop = 30.0;
// Hidden MIP parameters of the distributed search.
inline constexpr int kDmParamWorkerFlag = 2116;
inline constexpr int kDmParamIterLimit = 2133;
inline constexpr int kDmParamCutMode = 2160;
inline constexpr int kDmParamTakeback = 2161;
inline constexpr int kDmParamBalanceMode = 2162;
inline constexpr int kDmParamGrabBatch = 2166;
inline constexpr int kDmParamGrabCap = 2167;
inline constexpr int kDmParamBudgetFactor = 2168;
inline constexpr int kDmParamFarBound = 2169;
// How a job's search began (a job continued in a later cycle, or with a
// node handed back into it, goes on as it began): a new search (of the
// node alone, or of the whole problem for later loads), a node of another
// worker's tree loaded into the worker's kept search, or a node of the
// worker's own tree loaded there.
inline constexpr int kDmStartFresh = 0;
inline constexpr int kDmStartMoved = 1;
inline constexpr int kDmStartOwnLoad = 2;
inline constexpr int kDmStartKinds = 3;

// ---------------------------------------------------------------- nodes

// A block of cut rows; chains run from the newest block to the oldest, and
// siblings share the blocks they inherited (reference counted).
struct distmip_cut_block {
    int rows;
    double* rhs;
    char* sense;
    std::int64_t* rmatbeg;  // rows + 1
    int* rmatind;
    double* rmatval;
    std::int64_t nonzeros;
    distmip_cut_block* next;
    std::int64_t refs;
};

struct distmip_node {
    std::uint32_t borrowed;  // owned elsewhere: only ever forgotten
    // bit 0: the root handed to the ramp-up winner; bit 1 (kDmNodeStandIn):
    // no node of the tree, the job node of a search of the whole problem
    // built ahead of the worker's first node (freed once the root is done).
    std::uint32_t flags;
    std::int64_t id;
    std::int64_t parent;
    double bound;
    int nbd;  // bound changes relative to the root model
    int* bd_ind;
    double* bd_val;
    char* bd_lu;  // 'L', 'U' or 'B'
    distmip_cut_block* local_cuts;  // never NULL
    distmip_cut_block* shared_cuts;
    std::int64_t cut_grab_pending;
    int origin;  // the worker whose search it was grabbed from, -1 for none
    // The worker whose stopped search still keeps this node, -1 for none:
    // lent in that worker's lending round lent_epoch at place lent_id, and
    // handed back to that search when it is dealt there (no new search).
    int lent_worker;
    std::int64_t lent_epoch;
    std::int64_t lent_id;
};

// Min-heap by bound: item 0 the smallest, children of k at 2k+1 and 2k+2.
struct distmip_node_heap {
    std::int64_t next_id;
    std::int64_t capacity;
    std::int64_t count;
    distmip_node** items;
};

// ---------------------------------------------------------------- candidates

struct candidate_entry {
    double obj;  // minimization form
    int worker;
    double user_obj;
    double* x;  // owned, n values
    int n;
};

// Bounded heap with one spare slot past the last position.
struct distmip_candidates {
    std::int64_t limit;
    std::int64_t capacity;
    std::int64_t count;
    candidate_entry* entries;  // capacity + 1
};

// ---------------------------------------------------------------- global information

// One worker's global information: bound changes and cut rows, each group
// with its capacity ("space").
struct zlmdmglobalinfo {
    std::int64_t bound_count;
    int* bound_ind;
    double* bound_val;
    char* bound_lu;
    std::int64_t bound_space;
    std::int64_t cut_count;
    double* rhs;
    char* sense;
    std::int64_t cut_space;
    std::int64_t nz_count;
    std::int64_t* rmatbeg;  // cut_count + 1
    int* rmatind;
    double* rmatval;
    std::int64_t nz_space;
};
inline constexpr zlmdmglobalinfo zlmdmglobalinfo_null{};

// ---------------------------------------------------------------- state

struct distmip_state;

struct distmip_root_model {
    int ncols = -1;
    int nrows = -1;
    double objsen = 1.0;
    double* lb = nullptr;  // one block: lb then ub
    double* ub = nullptr;
    int* ind = nullptr;
    char* lower_letters = nullptr;  // one block: ncols 'L' then ncols 'U'
    char* upper_letters = nullptr;
    int reduced = 0;
    int cut_mode = -1;
};

struct distmip_worker {
    ZLMENVptr env;
    ZLMLPptr lp;
    remote_job* job;
    distmip_node* node;
    // A finished job's node while its solution is still to be taken in
    // (hold_finished set by the collector): a worker lost before that hands
    // it back whole, its subtree not known to be searched.
    distmip_node* finished_node;
    int hold_finished;
    distmip_root_model* root;
    distmip_state* state;
    distmip_node_heap nodes;
    std::uint64_t tick_budget;
    double time_budget;
    std::uint64_t tick_step;
    double time_step;
    int index;
    distmip_worker* prev;
    distmip_worker* next;
    int failure;
    int keeps_all_opt;
    int unlikely_winner;
    std::int64_t run_nodes;
    std::int64_t run_nodes_left;
    std::int64_t run_iterations;
    std::int64_t nodes_at_cycle_end;
    // distmip_worker_node_total at the cycle's launch or its last pause.
    std::int64_t nodes_at_pause;
    double run_incumbent;
    std::uint64_t start_count;
    double start_wall;
    int last_status;
    int limit_stop;
    double run_bound;
    int new_incumbents;
    std::int64_t jobs_finished;
    std::int64_t heap_mark;
    std::int64_t total_nodes;
    std::int64_t total_iterations;
    std::int64_t tiny_jobs;
    std::int64_t jobs_started;
    // Nodes its stopped search keeps for the master since its last job
    // started, and the round they belong to (raised at every job start).
    std::int64_t lent_count;
    std::int64_t lent_epoch;
    // The search the worker keeps once a job of it has ended (its tree
    // empty): valid when kept_search is 1, over the root model with the
    // kept_nbd bound changes of the node it was started for, so that a node
    // inside that region can be loaded into it instead of starting a new
    // search. kept_nodes and kept_iterations are its counts at that end;
    // node_base and iteration_base what the running job's counts start at.
    int kept_search;
    int kept_nbd;
    int kept_space;
    int* kept_ind;
    char* kept_lu;
    double* kept_val;
    std::int64_t kept_nodes, kept_iterations;
    std::int64_t node_base, iteration_base;
    // How the running job began (kDmStart*), for the accounting of the
    // ticks its nodes cost by the way they reached the worker.
    int job_start;
    std::int64_t job_start_nodes;
    // The node and iteration counts of the worker's search where its next
    // job starts: a continued or kept search counts on from them, and the
    // node and iteration limits hold for those counts, not for the job's
    // own.
    std::int64_t search_nodes_at_start;
    std::int64_t search_iterations_at_start;
    // The worker's search of the whole problem, built by a job that stops
    // after its root so that every node dealt to it can be loaded there:
    // kDmWhole* below.
    int whole_search;
    // Cycles in which this worker processed nodes, and its node count at
    // the last cycle's accounting (how the balancing kept it busy).
    std::int64_t busy_cycles;
    std::int64_t nodes_accounted;
    double root_ticks;
    double root_seconds;
    std::uint64_t ticks_used;
    // The job ticks the cycle's budget and its extensions granted this
    // worker (0 for a job without a budget, the root of a whole search).
    std::uint64_t ticks_granted;
    double cutoff_sent;
    // The race of the ramp-up: the last progress report and the run's end.
    std::int64_t progress_nodes;
    std::int64_t nodes_left;
    int progress_flag;
    double progress_incumbent;
    double best_bound;  // -1e75: none
    double incumbent;   // 1e75: none
    int lpstat;
    int rampup_state;  // kRampup*
    int end_pending;   // 1: its run ended and the lap has not said so yet
    // 1 once the worker stopped answering or its connection closed, and
    // it was left out of the run (distmip_drop_worker): it holds no work
    // and gets none.
    int dropped;
};

struct distmip_list {
    distmip_worker* head;
    distmip_worker* tail;
    std::int64_t count;
};

struct distmip_order {
    double* keys;
    int* workers;
    int count;
};

// Scratch of one take-over of nodes out of a worker's search.
struct distmip_grab_buffers {
    std::int64_t node_space, bd_space, row_space, nz_space;
    double* node_obj;
    ZLMCNT* bd_beg;  // node_space + 1
    int* bd_ind;
    double* bd_val;
    char* bd_lu;
    ZLMCNT* row_beg;  // node_space + 1
    double* rhs;
    char* sense;
    ZLMCNT* rmatbeg;  // row_space + 1
    int* rmatind;
    double* rmatval;
};

struct distmip_state {
    zlmenv* env;
    ZLMENVptr env_handle;
    zlmlp* lp;
    distmip_root_model root;
    detclock* ticks;
    int nworkers;
    distmip_worker* workers;
    remote_group* group;
    distmip_list running, paused;
    double pushed_cutoff;
    distmip_node_heap nodes;
    double time_limit, dettime_limit;
    std::int64_t node_limit, solution_limit, iteration_limit;
    int opportunistic;
    int worker_failed;
    distmip_candidates incoming;
    double* reduced_x;
    int reduced_n;
    // One length for every per-column solution buffer of the run: the
    // incumbent, each candidate and the uncrushed values all hold xlen
    // values, the caller's column count.
    int xlen;
    double incumbent_obj;
    double best_bound;
    // The lowest bound of a job whose search stopped within the gap
    // tolerance (1e75: none): its subtree is closed only up to that bound,
    // so the run's best bound can rise no higher.
    double tolerance_bound;
    double cutoff;  // caller's sense
    double* incumbent_x;
    std::int64_t finished_job_iterations;
    std::int64_t node_count;
    int status;
    std::int64_t solutions_found;
    std::int64_t pruned_at;
    double start_time, start_ticks;
    distmip_grab_buffers grab;
    double* col_lower;  // -1e20 between uses
    double* col_upper;  // +1e20 between uses
    double* merge_val;
    int* merge_ind;
    char* merge_lu;
    int merge_count;
    std::int64_t nodes_done;
    std::int64_t nodes_left;
    std::int64_t mip_iterations;
    std::int64_t grabbed_nodes;
    std::int64_t moved_nodes;  // grabbed nodes whose job ran on another worker
    // Grabbed nodes dealt back to the search they came from and handed back
    // into it, instead of each starting a new search.
    std::int64_t returned_nodes;
    // Jobs that started a new search on a worker, nodes loaded into a
    // worker's kept search instead, and nodes such a load proved empty.
    std::int64_t fresh_jobs;
    std::int64_t loaded_nodes;
    std::int64_t load_pruned;
    // The worker whose solution became the incumbent last (-1: none, or
    // not a worker's), and the offers of an incumbent's values that a
    // worker's kept search took (distmip_share_incumbent).
    int incumbent_worker;
    std::int64_t shared_solutions;
    // Searches of the whole problem built on workers (one root each), and
    // moved nodes (grabbed from one worker, dealt to another) that started
    // a new search all the same because no kept search took them.
    std::int64_t whole_builds;
    std::int64_t moved_fresh;
    double elapsed;
    double sync_idle, wait_idle;
    std::int64_t cycles;
    distmip_order heap_order, grab_order;
    int takeback_policy;
    int balance_mode;
    std::int64_t grab_batch, grab_cap;
    // Multiplier of the mode-1 grab target (0 reads as 1): doubled after a
    // cycle in which a worker ran out of nodes while another search went on
    // (ran_dry, set by that cycle's wait) and the running searches hold many
    // open nodes, halved after a cycle in which no worker ran dry.
    std::int64_t grab_scale;
    int ran_dry;
    // The ticks, nodes and jobs of the search's jobs by the way each job
    // began (kDmStart*): what a node costs in a search started for it, and
    // when it is loaded into a kept search from another worker's tree or
    // from the worker's own.
    std::uint64_t by_start_ticks[kDmStartKinds];
    std::int64_t by_start_nodes[kDmStartKinds];
    std::int64_t by_start_jobs[kDmStartKinds];
    // Jobs started on idle workers at a pause with nodes from other queues.
    std::int64_t pause_starts;
    // Pauses of a cycle at which the paused jobs went on, and the jobs
    // resumed at them: what the budgets cost in round trips.
    std::int64_t pause_rounds;
    std::int64_t resumes;
    double far_bound_factor;
    double budget_factor;
    volatile int* terminate;
    int own_terminate;
    std::int64_t incumbent_file_count;
    double timer_start_wall;
    std::uint64_t timer_start_count;
    // Wall seconds the master spent waiting for its workers' jobs (the
    // rest of a cycle is the master's own work), and the shipped image's
    // size.
    double wait_seconds;
    std::int64_t image_bytes;
    // The ticks all workers spent in the search's jobs, summed (raw count),
    // beside the master's clock that counts each cycle's busiest worker:
    // with n workers, 1 - worker_ticks / (n x master ticks) is the share
    // of the workers' time spent waiting for the others.
    std::uint64_t worker_ticks;
    // Progress of a search: called before every cycle's launch; nonzero
    // ends the search with 114 (the run's informational callback; NULL:
    // none).
    int (*on_cycle)(distmip_state* state, void* data);
    void* on_cycle_data;
    // The run around the search: the machine list and its opened remotes,
    // the merged global information, the ramp-up's clock.
    const vmconfig* machines;
    const vmc_remote_set* remotes;
    int miqp;
    zlmdmglobalinfo global_info;
    double rampup_start_time, rampup_start_ticks, rampup_time;
    // 1 once worker 0's output reaches the master's channels.
    int forwarding;
    // The run's root node (borrowed by the workers' jobs; NULL: none yet).
    distmip_node* root_node;
    // Workers dropped from the run, lost, and the job nodes
    // of theirs handed back to the master's queue to be searched again.
    int dropped_workers;
    std::int64_t reissued_nodes;
    // The reply bound of the run's workers (distmip_silence_bound
    // of the time limit).
    double silence_seconds;
};

// ---------------------------------------------------------------- run state

int distmip_state_create(ZLMENVptr env, ZLMLPptr lp, const vmc_remote_set* remotes, distmip_state** out);
void distmip_state_free(distmip_state** state);
int distmip_check_stop(distmip_state* state);
void distmip_sum_counts(const distmip_state* state, std::int64_t* nodes, std::int64_t* nodes_left,
                        std::int64_t* iterations);
int distmip_worker_reset(distmip_worker* w);
int distmip_is_failure_status(int status);
int distmip_is_finished_status(int status);
int distmip_is_limit_status(int status);
// How long past its time limit the master waits for a worker's reply
// before it counts the worker as lost: the workers stop at the limit
// themselves, so a reply that has not come by then is not coming.
double distmip_reply_grace(double time_limit);
// Seconds and ticks since the run's start.
double distmip_run_seconds(const distmip_state* state);
double distmip_run_ticks(const distmip_state* state);
void distmip_list_clear(distmip_list* list);
void distmip_list_append(distmip_list* list, distmip_worker* w);
void distmip_list_unlink(distmip_list* list, distmip_worker* w);

// ---------------------------------------------------------------- shipping

int distmip_ship_model(distmip_state* state, distmip_node* root_node, double objective_offset);
// The caller's lazy rows and user cuts over the reduced problem model's
// columns (NULL for a list without rows); 1121 when a row cannot be
// carried.
int distmip_crush_extras(distmip_state* state, zlmlp* model, mip_rows** lazy_out, mip_rows** usercuts_out);
int distmip_root_from_model(distmip_state* state, zlmlp* model, int reduced);

// ---------------------------------------------------------------- node store

int distmip_node_create(zlmenv* env, int nbd, int rows, std::int64_t nonzeros, distmip_node** out);
void distmip_node_free(zlmenv* env, distmip_node** node);
void distmip_cutchain_release(zlmenv* env, distmip_cut_block** chain);
int distmip_flatten_cuts(zlmenv* env, const distmip_cut_block* chain, distmip_node** out);
int distmip_heap_init(zlmenv* env, distmip_node_heap* heap);
void distmip_heap_free(zlmenv* env, distmip_node_heap* heap);
int distmip_heap_push(zlmenv* env, distmip_node_heap* heap, distmip_node* node);
distmip_node* distmip_heap_pop(distmip_node_heap* heap);
double distmip_heap_best_bound(const distmip_node_heap* heap);
double distmip_prune_cutoff(const distmip_state* state);
int distmip_heap_pop_live(distmip_node_heap* heap, distmip_state* state, distmip_node** out);
std::int64_t distmip_heap_prune(zlmenv* env, distmip_node_heap* heap, double cutoff);
// The places (lent_id, increasing) of the heap's nodes still lent to the
// given worker's search in its round epoch; ids has room for the heap's
// count. The count found.
std::int64_t distmip_heap_lent_ids(const distmip_node_heap* heap, int worker, std::int64_t epoch, std::int64_t* ids);
// Frees those nodes (their search has them back) and restores the heap order.
void distmip_heap_drop_lent(zlmenv* env, distmip_node_heap* heap, int worker, std::int64_t epoch);
int distmip_grab_cuts(distmip_worker* w);
int distmip_grab_nodes(distmip_state* state, distmip_worker* w, std::int64_t max, std::int64_t* got,
                       double* last_bound);
int distmip_take_back(distmip_state* state, distmip_worker* w, int mode);
void distmip_worker_open_nodes(const distmip_worker* w, std::int64_t* open, std::int64_t* left);

// ---------------------------------------------------------------- candidates

int distmip_candidates_init(zlmenv* env, distmip_candidates* heap, std::int64_t limit);
void distmip_candidates_clear(zlmenv* env, distmip_candidates* heap);
void distmip_candidates_free(zlmenv* env, distmip_candidates* heap);
int distmip_candidate_insert(zlmenv* env, distmip_candidates* heap, std::int64_t k, candidate_entry* entries);
int distmip_candidate_admissible(const distmip_candidates* heap, double value, int worker);
int distmip_write_incumbent(distmip_state* state, int* improved);
// Offers the run's incumbent (its values, mapped onto the shipped model)
// to the search every other worker keeps between its jobs (its job node
// held, or a kept search to load nodes into), so that its next job works
// with the solution itself: its incumbent-based heuristics start from it,
// where the cutoff alone gives them nothing. The worker that found it is
// passed over. A worker whose search cannot take the point (no kept
// search, a crush that fails) simply does without. 0 or the first failure.
int distmip_share_incumbent(distmip_state* state);
// The text of an error code without its "ZELMO Error" prefix and its
// closing period, for messages that quote a failure.
void distmip_error_text(const zlmenv* env, int code, char* buffer, int size);

// ---------------------------------------------------------------- jobs

inline constexpr int kDmSkipAll = 31;
// Outcomes of loading a node into a worker's kept search.
inline constexpr int kDmLoadRefused = 0;
inline constexpr int kDmLoadLoaded = 1;
inline constexpr int kDmLoadPruned = 2;
// States of a worker's search of the whole problem.
inline constexpr int kDmWholeNone = 0;      // not built yet
inline constexpr int kDmWholeBuilding = 1;  // its root job runs
inline constexpr int kDmWholeKept = 2;      // built: the kept search covers every node
inline constexpr int kDmWholeRefused = -1;  // it refused a load once: new searches from then on
inline constexpr std::uint32_t kDmNodeStandIn = 2u;
// Whether a worker with no job and nothing queued starts its search of the
// whole problem now, while another worker's search holds the open work: so
// that the nodes it is dealt later load into a search that is ready, rather
// than each worker's first cycle with work going to a root of its own
// while the others wait for it. Only while another worker runs a job of the
// tree, whose open nodes the balancing will deal out.
bool distmip_wants_early_whole(const distmip_state* state, const distmip_worker* w);

int distmip_dispatch_job(distmip_worker* w, int* started, int skip);
// What is left of the run's limits, for one worker's next job (at most
// kDmLimitRests: the time, deterministic-time, node, solution and iteration
// limits, in that order, into out); skip: bit 0 time, 1 deterministic time,
// 2 nodes, 3 solutions, 4 iterations not given. Returns their count.
inline constexpr int kDmLimitRests = 5;
int distmip_limit_rests(const distmip_worker* w, int skip, remote_param_value* out);
// The same rests set on the worker one call each.
int distmip_send_limit_rests(distmip_worker* w, int skip);
int distmip_collect_job(distmip_worker* w, int* status_out, std::int64_t* iterations_acc);
int distmip_wait_cycle(distmip_state* state);
// The paused jobs of a cycle: 1 extend them all, 0 stop them all (stop_now:
// an abort or a better incumbent was seen).
// What a paused job's progress record tells: its node counts (the job's
// own, past its kept search's base) and whether it found a better
// incumbent (true: new_incumbents raised).
bool distmip_note_pause(distmip_worker* w, const mip_async_progress& progress);
// fillable: workers without work that a queued node can be handed to at
// this pause (distmip_fillable_workers); they count as paused.
int distmip_paused_decision(const distmip_state* state, bool stop_now, int fillable = 0);
// ------------------------------------------------ work sharing at a pause
// A worker with no job (its queue ran dry or it had none), not failed.
bool distmip_worker_idle(const distmip_worker* w);
// Moves the best live node of another queue into the worker's own: of the
// queues holding at least least nodes (the master's and those of workers
// that are not idle), the one whose first bound is best, the lower worker
// first on equal bounds and the master's last. moved: false when none
// holds a live node.
int distmip_take_queued_node(distmip_state* state, distmip_worker* w, std::int64_t least, bool* moved);
// Idle workers that the queued nodes (the master's and those queued behind
// other workers' jobs) can give work to: min(idle workers, queued nodes).
int distmip_fillable_workers(const distmip_state* state);
// At a pause whose jobs are extended: each idle worker, in index order,
// takes the best-bound queued node of another worker's queue or the
// master's, and its job starts with the budget ticks / seconds and the
// steps the paused jobs go on with (started_out: jobs started, appended to
// running). With last_step (nodes each worker searched in the last step,
// by index), a paused worker with an empty queue and fewer open nodes than
// twice that takes one node from a queue holding two or more.
int distmip_share_queued(distmip_state* state, std::uint64_t ticks, double seconds, std::uint64_t tick_step,
                         double time_step, const std::int64_t* last_step, int* started_out);
int distmip_harvest_incumbent(distmip_state* state, int i, double* objective_out, int* taken_out);
// Budget arithmetic of a job, kept apart so the rules can be checked alone.
void distmip_charge_budget(distmip_worker* w, std::uint64_t used);
// One extension of a paused job: the budget grows by the step, and the
// step doubles when doubling is set (up to the caps).
void distmip_extend_budget(distmip_worker* w, int opportunistic, bool doubling);
// What a paused job is given on its resume, the worker's clock at now
// (raw count) and wall seconds at wall: the rest of its tick and time
// budgets, which count from the job's start, as the job counts from the
// resume (0 for none). Past its budget, the least budget (one more node).
void distmip_resume_budget(const distmip_worker* w, std::uint64_t now, double wall, double* ticks, double* seconds);
// Nodes the worker searched in all its jobs so far, the running one's included.
std::int64_t distmip_worker_node_total(const distmip_worker* w);
// Before the paused jobs of a cycle are extended together: whether their
// steps may double, which holds while every paused worker has open nodes
// (its job's and its queue's) for at least twice the nodes it searched
// since the last pause. Moves each worker's nodes_at_pause to its total.
bool distmip_steps_may_double(distmip_state* state);
std::uint64_t distmip_cycle_tick_budget(std::uint64_t* job_ticks, double largest_root_ticks, double factor);
// After a cycle: a job that cannot stop near its budget (it used more than
// twice the ticks it was granted: its start, stop and the nodes moved cost
// more than the budget buys) doubles the job budget of later cycles, up to
// the step at which a cycle ends rather than extends.
void distmip_grow_cycle_budget(const distmip_state* state, std::uint64_t* job_ticks);

// The next multiplier of the grab target (base, the nodes grabbed per
// other worker times their count) after a cycle: doubled up to
// kDmMaxGrabScale when a worker ran dry (ran_dry) and the running searches
// hold at least kDmDryShare times the doubled target in open nodes
// (searching), halved after a cycle without a dry worker, never below 1.
inline constexpr std::int64_t kDmMaxGrabScale = 16;
inline constexpr std::int64_t kDmDryShare = 8;
std::int64_t distmip_next_grab_scale(std::int64_t scale, bool ran_dry, std::int64_t base, std::int64_t searching);

// ---------------------------------------------------------------- lost workers

// How long the master waits for a worker's reply (remote_set_reply_bound)
// before the worker counts as silent: a tenth of the time limit, between
// these (the longer without a limit).
inline constexpr double kDmSilenceMin = 0.5;
inline constexpr double kDmSilenceMax = 10.0;
double distmip_silence_bound(double time_limit);
// The workers not dropped.
int distmip_live_workers(const distmip_state* state);
// A worker whose link failed: its connection closed (its process killed,
// its socket closed) or it let its reply bound or deadline pass. Either
// way no later call reaches it, and it is dropped as one.
bool distmip_worker_lost(const distmip_worker* w);
// "stopped answering" or "lost its connection", for the warnings.
const char* distmip_loss_text(const distmip_worker* w);
// Every live worker's replies are bounded by silence_seconds, the last
// one's too: it is not dropped, but its silence ends the run (a failed
// run before the time limit, the limit's status past it). Set from the
// state's creation on, so that no wait of the run's on a worker (the
// shipping, the race, the hand-over, the tree search) outlasts it, and
// taken back when the state is freed.
void distmip_bound_replies(distmip_state* state);
// Leaves the worker out of the search: out of the cycle's lists, its job's
// record freed, its job node (with the bound its search had reached) and
// the nodes queued behind it into the master's queue, its settings group
// rebuilt without it. 0 or the first failure (memory).
int distmip_drop_worker(distmip_state* state, distmip_worker* w);
// When *st is the lost link of a worker (it let its reply bound pass, or
// its connection closed), before the time limit and with another worker
// live: drops it, *st the drop's status (0), true. Otherwise nothing
// changes.
bool distmip_drop_if_lost(distmip_state* state, distmip_worker* w, int* st);
// The same after a call to several workers: every such worker is dropped;
// true when one was (*st 0, or the first failure of a drop).
bool distmip_drop_lost(distmip_state* state, int* st);

// distmip_drop_lost for the phases before the tree search (the shipping,
// the race's set-up, the hand-over), in which a worker's node may be the
// run's root, the whole problem that every worker holds: a lost worker
// holding it is dropped with nothing handed back.
bool distmip_drop_lost_sharing_root(distmip_state* state, int* st);
// Runs step until it succeeds or fails other than by a lost worker,
// dropping the lost workers (distmip_drop_lost_sharing_root) before
// each new attempt, which goes to the others: the step must be one that
// may be taken again (settings, not additions). Each attempt but the last
// drops a worker, so the attempts end.
template <class Step>
int distmip_without_lost(distmip_state* state, Step step) {
    for (;;) {
        int st = step();
        if (!distmip_drop_lost_sharing_root(state, &st) || st != 0) return st;
    }
}

// ---------------------------------------------------------------- balancing

int distmip_rebalance(distmip_state* state, int* search_done, int marker);
// Mode 0's merge size per worker for a node count.
std::int64_t distmip_merge_k(std::int64_t nodes);

// ---------------------------------------------------------------- the search

int distmip_tree_search(distmip_state* state, std::uint64_t tick_budget, double time_budget);
void distmip_log(distmip_state* state, const char* format, ...) __attribute__((format(printf, 2, 3)));
void distmip_log_header(distmip_state* state);
void distmip_log_line(distmip_state* state, int marker);
void distmip_progress_totals(const distmip_state* state, std::int64_t* nodes, std::int64_t* open,
                             std::int64_t* queued, std::int64_t* largest, int* active, std::int64_t* iterations);

// ---------------------------------------------------------------- parameters

// The caller's changed parameters to every worker, less the limits and
// outputs the master keeps; then PREIND 0 when hidden 2174 is 0.
int distmip_copy_params(distmip_state* state);
// The seed, the worker-settings table and hidden 2159 = 1 to every worker.
int distmip_push_params(distmip_state* state, int seed);
// Presolve settings that a worker's search of a node must not use.
int distmip_dynamic_resets(distmip_state* state);
// The run's cutoff to every worker (CUTUP when minimizing, else CUTLO).
int distmip_push_cutoff(distmip_state* state, double cutoff);
// The machine list's own settings to the workers not dropped (the ramp-up's
// lists and seeds with rampup 1).
int distmip_push_machine_params(distmip_state* state, int rampup, int* seed, int logfile);
// The whole hand-over of settings before the tree search: defaults, the
// changed parameters, the seed and table, the fixed settings and the
// machines' own lists.
int distmip_propagate_params(distmip_state* state);

// ---------------------------------------------------------------- merge

int distmip_global_info_reserve(zlmenv* env, zlmdmglobalinfo* info, std::int64_t bounds, std::int64_t cuts,
                                std::int64_t nonzeros);
void distmip_global_info_clear(zlmenv* env, zlmdmglobalinfo* info);
int distmip_grab_global_info(zlmenv* env, distmip_worker* worker, zlmdmglobalinfo* info);
void distmip_apply_bound_changes(double* lower, double* upper, const zlmdmglobalinfo* info);
int distmip_merge_global_info(zlmenv* env, zlmlp* model, distmip_state* state, int winner,
                              zlmdmglobalinfo* result);

// ---------------------------------------------------------------- ramp-up

inline constexpr int kRampupRacing = 0;
inline constexpr int kRampupLimitStopped = 1;
inline constexpr int kRampupStopped = 2;
inline constexpr int kRampupSettled = 3;
inline constexpr int kRampupFailed = 4;
inline constexpr int kDmParamRampupThreshold = 2176;
inline constexpr int kDmParamRampupBudget = 2171;
inline constexpr int kDmParamRampupIncrement = 2172;
inline constexpr int kDmParamRampupPause = 2173;
inline constexpr int kDmParamWorkerPresolve = 2174;
inline constexpr int kDmParamStrategyMark = 2159;

struct rampup_result {
    int winner;
    int status;  // -1 undecided, 0 go on with the tree, > 0 the run's MIP status
    std::int64_t nodes_left;
    int progress_flag;
    double best_bound;
    double incumbent;
    int disagreement_reported;
};

// The mode and limits a ramp-up runs with, from the master's settings.
struct rampup_mode {
    int mode;  // -1, 1 or 2
    std::int64_t threshold;  // -1: chosen once the strategies are given out
    double tilim, dettilim;
};
rampup_mode distmip_rampup_resolve(int mode, std::int64_t threshold, double tilim, double dettilim);
// The node threshold of a dynamic race left to the ramp-up.
std::int64_t distmip_rampup_threshold(std::int64_t threshold, int assigned);
// Budget and increment of the next lap, in ticks.
void distmip_rampup_next_budget(double* budget, double* increment, double rampup_dettilim);
// The time limit of the workers' race: the ramp-up limit or what is left
// of the run's, never below 0, plus a thousandth.
double distmip_rampup_worker_tilim(double tilim, double rampup_tilim, double elapsed);
// The ramp-up state of a finished worker run's MIP status.
int distmip_rampup_state_of(int lpstat);
// What the laps read besides the workers: the master's limits and clocks.
struct rampup_lap {
    double epgap, epagap, tilim, dettilim, rampup_tilim, rampup_dettilim;
    double run_seconds;     // since the run started
    double rampup_seconds;  // since the ramp-up started
    double budget;          // ticks of the current lap
    double start_offset;    // rampup_start_ticks minus the run's start_ticks
    std::int64_t threshold, solution_limit;
    int terminate;
};
// Steps 3 to 7 of a lap: decides result->status (-1: race on) from the
// workers' states.
void distmip_rampup_evaluate(distmip_state* state, rampup_result* result, const rampup_lap* lap);
// Ramp-up strategies: every eligible worker gets "default" and its seed.
int distmip_assign_strategies(distmip_state* state, const int* eligible, int count, int* assigned, int* seed);
int distmip_rampup(distmip_state* state, rampup_result* result, int* duration_out);

// ---------------------------------------------------------------- the run

// The whole distributed optimization over remote environments already
// open (remotes; machines may be NULL): what the entry runs between
// opening and closing them.
int distmip_optimize_on(zlmenv* env, zlmlp* lp, const vmconfig* machines, const vmc_remote_set* remotes,
                        const clk_timer* caller_timer);
int distmip_optimize(zlmenv* env, zlmlp* lp, const clk_timer* caller_timer);

}  // namespace zelmo

// Benders decomposition: the face of src/mip/benders/ to the rest of the
// library. A problem's benders_record anchors everything: the partition of
// its columns into the master (block 0) and subproblems (blocks 1..K), the
// core point, the model with the master problem and the maps between the
// working problem and the master, and the decomposition with one
// subproblem LP per block.
#pragma once

#include <cstdint>
#include <vector>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct cut_pool;
struct detclock;
struct mip_solve_state;
struct benders_decomposition;
struct search_controls;
struct mip_ext;

// Ownership bits of a benders_record. A partition is always shared by
// reference count (bend_partition_*), so bit 0x1 says this record holds one
// reference rather than that no other record may hold the array.
inline constexpr std::uint8_t kBendOwnsPartition = 0x1;
inline constexpr std::uint8_t kBendOwnsCore = 0x2;
inline constexpr std::uint8_t kBendOwnsModel = 0x4;
inline constexpr std::uint8_t kBendOwnsDecomposition = 0x8;
inline constexpr std::uint8_t kBendOwnedBits = 0x0f;
// A record whose partition array is shared by reference count (a clone's
// copy or its source): the count sits in a header in front of the array.
// The bits a copy carries over unchanged.
inline constexpr std::uint8_t kBendCarriedBits = 0xf0;

inline constexpr std::int32_t kBendMasterValue = 0;
// Annotation values are block numbers below this bound.
inline constexpr std::uint64_t kBendValueLimit = 2100000000ULL;
inline constexpr double kBendInfinity = 1e20;
inline constexpr double kBendUnsetValue = 1e75;

// Parameters of the Benders block.
inline constexpr int kParamBendDisplay = 1502;
inline constexpr int kParamBendLogInterval = 1503;
inline constexpr int kParamBendStrategy = 1501;
inline constexpr int kParamBendSplitAtRoot = 1508;
inline constexpr int kParamBendRootIterations = 1512;
// 1: the plain probe of a partition of several blocks searches past its
// root and may settle the problem as with one block; 0: its root alone,
// the decomposed search always runs (how the decomposition's own tests
// reach it on models a plain root closes).
inline constexpr int kParamBendMultiBlockProbe = 1513;

struct bend_model {
    zlmlp* working;  // not owned
    zlmlp* master;   // owned
    std::int32_t master_integer;
    std::int32_t master_rows;
    std::int32_t master_columns;
    std::int32_t* column_block;  // per working column: 0 master, k >= 1
    std::int32_t* local_column;  // per working column: index in its block's problem
    std::int32_t* master_map;    // per master column: working column
    double* start_point;         // master space (eta columns included) or NULL
    benders_decomposition* decomposition;
    cut_pool* cuts;
    std::int64_t iterations;
    std::int64_t last_logged;
    std::int64_t last_log_ticks;
    std::int64_t next_log_ticks;
    std::int64_t master_iterations;
    // Rows the root phase's loop added to the master, slack ones that were
    // dropped afterwards included.
    std::int64_t root_cuts;
    // Set while the loop may delete its slack rows as it goes (the root
    // phase, whose loop has an iteration limit); the loop's own count of
    // the rows it added, deleted ones included, and the most it held at
    // once.
    std::int32_t purge_slack;
    std::int64_t loop_rows;
    std::int64_t loop_peak_rows;
    // The Benders cuts the master's search found over presolved columns,
    // kept in the master's own columns (owned), and the serial of the
    // presolved master they were last handed to (0: none). A repeated
    // presolve of the master gives the next pass another presolved master
    // whose rows know none of them: the separator hands them over again
    // there (master_hooks.cpp). The serial, not the address, names it: the
    // new presolved master is often allocated where the old one lay.
    cut_pool* search_cuts;
    std::uint64_t search_cuts_serial;
    // The best bound the master's search had proved when the separator
    // last ran (minimisation form; set when has_search_bound is 1): the
    // next pass starts from it.
    double search_bound;
    std::int32_t has_search_bound;
};

struct bend_subproblem {
    zlmlp* problem;  // owned
    std::int32_t index;
    std::int32_t leading_rows;
    std::int32_t master_columns;
    std::int32_t structural;  // first linking column, -1 before completion
    // -1 no objective, -2 objective with its eta column pending, else the
    // eta column's index in the master.
    std::int32_t eta;
    std::int32_t objective_bounded;
    double objective_lower;
    double scale;
    std::int32_t* column_map;  // per structural column: working column
    // Variable-bound links y >= a x (lower) and y <= a x (upper): list
    // heads per structural column, then per link its master column,
    // multiplier and successor.
    std::int64_t* lower_links;
    std::int64_t* upper_links;
    std::int32_t* active_lower;
    std::int32_t* active_upper;
    std::int32_t* link_master;
    double* link_multiplier;
    std::int64_t* link_next;
    std::int64_t link_count;
    double* lb_copy;
    double* ub_copy;
    double* rhs_copy;
    std::int32_t* bound_index;
    char* bound_kind;
    double* bound_value;
    // Scratch of the bound writes of a visit (2 x structural), so that a
    // visit allocates nothing.
    double* bound_write;
    std::int32_t* permutation;
    char* master_status;
    double* obj_copy;
    double* obj_work;
    std::int32_t* cut_index;
    double* cut_value;
    std::int32_t cut_count;
    double cut_rhs;
    double* duals;
    double* reduced_costs;
    std::int32_t point_state;
    std::int32_t form_flag;
    std::int64_t counters[5];
    std::int32_t counter_mark;
    // The LP status of the last solve, kept here because a large
    // decomposition drops the subproblem's solution after each use.
    std::int32_t last_status;
    // The column and row counts the work arrays were sized for.
    std::int32_t work_cols;
    std::int32_t work_rows;
    // The master point (its first master_columns entries) at which the LP
    // holds an optimal solution of the ordinary form, untouched since:
    // valid 1. A visit at the same point then reads that solution again
    // instead of setting the subproblem up and solving it. reuse marks the
    // visit in progress.
    double* solved_point;
    std::int32_t solved_valid;
    std::int32_t reuse;
    // 1 while a sweep holds the solve parameters for all its blocks.
    std::int32_t params_held;
    // Set while the LP holds the head of an optimal solve of the ordinary
    // form whose duals and reduced costs are in duals and reduced_costs: a
    // visit that moves bounds only then asks whether that head is optimal
    // again before it runs the simplex (lean_work: 2 x work_rows doubles),
    // and lean_visits counts the visits answered so.
    std::int32_t lean_ready;
    double* lean_work;
    std::int64_t lean_visits;
    // The columns whose bounds the set-ups since the last answer may have
    // moved (lean_count of them, work_cols at most; -1: not known), and the
    // lean answers in a row taken by steps from the last one.
    std::int32_t* lean_cols;
    std::int32_t lean_count;
    std::int32_t lean_streak;
    // The tolerances a visit reads, read once by a sweep for all its blocks
    // (valid while params_held is 1).
    double held_eprhs;
    double held_epopt;
    double held_opt_cut_tol;
    double held_feas_cut_tol;
    // The master's tighter feasibility tolerance while the loop holds it
    // tighter, else 0 (see bend_sweep_in::tight_tol).
    double held_tight_tol;
};

struct benders_decomposition {
    bend_model* model;
    std::int32_t count;
    bend_subproblem** subproblems;
    std::int64_t subproblem_nonzeros;
    std::int64_t worker_stats[6];
    std::int32_t n;
    double* start_copy;
    double* master_obj;
    double objective_constant;
    std::int64_t* candidate_work;
    std::int32_t working_columns;
    double* point;
    double* work1;
    double* work2;
    double* master_lb;
    double* master_ub;
    double* master_vector;
    double* working_vector;
    double best_value;
    // Cuts the last separator call met violated beyond its threshold that
    // neither the clean-up nor the presolved columns could state: the
    // point they cut off is still in the master's relaxation.
    std::int32_t refused_cuts;
};

struct benders_record {
    std::int32_t internal;  // 1 on the record of an internal Benders copy
    std::uint8_t owns;      // kBendOwns* bits; 0x10-0x80 carried by copies
    std::int32_t count;     // subproblems: -1 fresh, 0 while being read
    std::int32_t* partition;
    double* core;
    std::int32_t phase;  // 2 once the root's Benders phase has run
    bend_model* model;
    benders_decomposition* decomposition;
    // 1 while bend_optimize hands the problem to the MIP set-up or the LP
    // driver, which then know the call is the Benders road.
    std::int32_t road;
    // Set on the caller's record by a decomposed search that gave up at
    // its budget: bend_optimize then solves the problem by plain branch
    // and cut.
    std::int32_t plain_instead;
};

struct bend_display_set {
    std::int32_t values[5];
};

// ---------------------------------------------------------------- record

int bend_record_create(zlmenv* env, benders_record** out);
// A record with every field of src and no ownership bit: the core point,
// model and decomposition stay the source's (an internal copy lives no
// longer than the run that made it). The partition is shared by reference
// count, so it outlives whichever record goes first.
int bend_record_copy(zlmenv* env, benders_record** out, const benders_record* src);
// The clone hook of the problem area: dst takes a copy of src's record
// that holds only the shared partition, since a clone outlives any run of
// its source and must not point into the source's model.
int bend_copy_record(zlmenv* env, const zlmlp* src, zlmlp* dst);
// A partition array of n entries with a reference count in front of it;
// retain and release count the records that hold it.
std::int32_t* bend_partition_alloc(zlmenv* env, std::int32_t n);
void bend_partition_retain(std::int32_t* partition);
void bend_partition_release(zlmenv* env, std::int32_t** partition);
// 1 when no other record holds the partition.
int bend_partition_exclusive(const std::int32_t* partition);
// Gives the record a partition of its own (a copy of the n entries) when
// another record shares it, before the record's partition is rewritten.
int bend_partition_unshare(zlmenv* env, benders_record* record, std::int32_t n);
void bend_free_record(zlmenv* env, benders_record** record);
benders_decomposition* bend_record_decomposition(const benders_record* record);
int bend_is_original_problem(const zlmlp* lp);
int bend_is_internal_problem(const zlmlp* lp);
int bend_master_has_integers(const zlmlp* lp);
int bend_decomposition_ready(const zlmlp* lp);
const std::int32_t* bend_column_partition(const zlmlp* lp);
// The record of the presolved copy of lp (the column map of lp's presolve
// state turns the partition into presolved columns).
int bend_copy_to_reduced(zlmenv* env, zlmlp* lp, benders_record** out);
void bend_merge_master_stats(const zlmlp* lp, mip_solve_state* dst);
void bend_original_sizes(const zlmlp* lp, int* rows, int* cols, std::int64_t* nonzeros);
void bend_display_save(zlmenv* env, bend_display_set* s);
void bend_display_restore(zlmenv* env, const bend_display_set* s);
void bend_display_set_all(zlmenv* env, int value);

// ---------------------------------------------------------------- decomposition records

int bend_subproblem_create(zlmenv* env, bend_subproblem** out);
int bend_subproblem_alloc_work(zlmenv* env, bend_subproblem* sp, int m);
void bend_subproblem_free(zlmenv* env, bend_subproblem** p);
int bend_subproblem_clone(zlmenv* env, const bend_subproblem* src, bend_subproblem** out);
int bend_decomposition_create(zlmenv* env, int count, benders_decomposition** out);
void bend_free_decomposition(zlmenv* env, benders_decomposition** p);
int bend_decomposition_clone(zlmenv* env, const benders_decomposition* src, benders_decomposition** out);
void bend_model_free(zlmenv* env, bend_model** p);

// ---------------------------------------------------------------- partition

int benders_read_partition(zlmenv* env, zlmlp* lp, int read_annotation, int strict);
int bend_split_blocks(zlmenv* env, zlmlp* lp, int* count, int* partition);
int bend_store_partition_annotation(zlmenv* env, zlmlp* lp, const bend_model* model);
// The annotation writer's hook: writes the automatic partition as the
// "zlmBendersPartition" annotation unless the problem has one.
int bend_make_partition_annotation(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- build

int bend_classify_rows(zlmenv* env, const zlmlp* lp, int count, const int* partition, int* row_block,
                       int* block_rows, int* block_columns, int* column_position);
int bend_build_decomposition(zlmenv* env, zlmlp* lp, int* count, int* partition, benders_decomposition** decomp_out,
                             bend_model** model_out);
int bend_extract_bound_rows(zlmenv* env, bend_subproblem* sp);
int benders_build(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- mapping

void bend_map_to_master(zlmenv* env, const bend_model* model, const double* x, double* master_x, double* objective);
void bend_clamp_to_bounds(int n, double* x, const double* lower, const double* upper, detclock* counter);
int bend_check_candidate(zlmenv* env, zlmlp* lp, zlmlp* unpresolved, const double* x, int* feasible);
// The flags of bend_submit_incumbent: check the point on the problem
// first, skip the cutoff test, or offer it as already seen (the pool then
// does not hear of it again).
inline constexpr int kBendSubmitCheck = 0x1;
inline constexpr int kBendSubmitNoCutoff = 0x2;
inline constexpr int kBendSubmitStale = 0x4;
// Origin code of a solution the Benders layer completed.
inline constexpr int kBendOriginBenders = 36;
// x in lp's columns, objective in the minimisation sense. Under search
// (a running search's state) the offer takes the team's deterministic
// entry; its restart and node counters go with the offer.
int bend_submit_incumbent(zlmenv* env, zlmlp* lp, const double* x, int origin, mip_solve_state* search,
                          int thread, double objective, int flags);

// ---------------------------------------------------------------- entry

int bend_problem_compatible(zlmenv* env, zlmlp* lp);
int bend_would_apply(zlmenv* env, zlmlp* lp);
int bend_optimize(zlmenv* env, zlmlp* lp, void* pass_through);
// The caller side of the LP and MIP optimize roads: 1 when the problem
// goes to bend_optimize.
int bend_road_taken(zlmenv* env, zlmlp* lp);
// 1 while bend_optimize hands lp to the MIP set-up or the LP driver.
int bend_on_road(const zlmlp* lp);

// ---------------------------------------------------------------- subproblem cuts

struct clk_timer;

// Cut kind of Benders cuts in the pools and the MIP summary.
inline constexpr int kBendCutKind = 21;

// What a pass over the subproblems reports; the counts accumulate.
struct bend_sweep_out {
    int infeasible_all;  // a subproblem is infeasible at every master point
    int unbounded;
    int status;  // the first nonzero status met (a stop status ends the pass)
    int feasibility_issue;
    int violated;
    int cuts;
    int feasibility_cuts;
    std::int64_t nonzeros;
    int solved;
    int refused;  // cuts violated beyond the threshold that could not be stated
};

// The inputs of a pass and of a sweep. point is where the subproblems are
// set up; evaluation is where a cut's violation is measured (x itself when
// point is an in-out combination).
struct bend_sweep_in {
    double threshold;
    zlmlp* master;  // NULL in check mode
    cut_pool* pool;  // NULL: check mode, nothing added
    benders_decomposition* decomposition;
    double** scales;  // the scratch's pending eta scales, or NULL
    double* point;
    const double* evaluation;
    int feasibility_form;
    int eta_update;
    double* full_solution;  // working-problem space, or NULL
    // When given, a completed solution replaces full_solution only when
    // its objective (minimisation form) is below *best_value.
    double* best_value;
    // When given, the subproblems' statuses at the solution kept in
    // full_solution, joined as the continuous solve's verdict joins them.
    int* best_status;
    // The master's feasibility tolerance when the loop holds it tighter
    // (0 otherwise): a block then counts a master column past the bound a
    // crossed pair of link bounds asks of it, and a phase-one measure, as
    // violated when they pass this, not only the default 1e-6 and the
    // feasibility cut tolerance. A cut on no master column still proves
    // the model infeasible only past the feasibility cut tolerance.
    double tight_tol;
};

int bend_column_has_entries(const zlmlp* lp, int j);
int bend_solve_subproblem(zlmenv* env, bend_subproblem* sp, int single_attempt);
int bend_solve_subproblem_ray(zlmenv* env, bend_subproblem* sp, int single_attempt);
int bend_subproblem_cut(zlmenv* env, const double* point, bend_subproblem* sp, int build_cut, double* full_solution,
                        const bend_model* model, double* value, int* feasibility_type, int* violated, int retry,
                        int* status, int* infeasible_all);
int bend_cuts_from_subproblems(zlmenv* env, const bend_sweep_in& in, bend_sweep_out* out, int mode);
// Asks the memory for a block's records ahead of its visit, one level of
// pointers per stage (0: the block's record, 1: its arrays and its LP's
// record, 2: the LP's records, 3: their arrays). A hint: changes nothing.
inline constexpr int kBendPrefetchStages = 4;
void bend_prefetch_block(const bend_subproblem* sp, int stage);
// Cleans subproblem k's cut (tiny terms dropped with bound correction, a
// pending eta scale when the eta column has no entries yet) and offers it
// to in.pool. *added 1 when the pool took it; *refused (when given) 1 when
// the cut is violated beyond the threshold yet no row could be made of it
// (a dropped term on a huge bound, a trivial remainder, dynamism above
// 1e10, or the pool's refusal).
int bend_offer_cut(zlmenv* env, const bend_sweep_in& in, bend_subproblem* sp, int k, int feasibility_type,
                   int* added, int* refused = nullptr);

// ---------------------------------------------------------------- sweeps

struct bend_sweep_result {
    int feasibility_issue;
    int violated;
    int cuts;
    int feasibility_cuts;
    std::int64_t nonzeros;
    int status;
    int infeasible_all;
    int all_solved;
    int refused;
};

int bend_is_stop_status(int status);
int bend_cut_sweep(zlmenv* env, const bend_sweep_in& in, bend_sweep_result* out);
int bend_cut_sweep_opt(zlmenv* env, bend_sweep_in in, bend_sweep_result* out);
int bend_cut_sweep_ray(zlmenv* env, bend_sweep_in in, bend_sweep_result* out);
// A sweep that adds nothing: whether the point completes to a feasible
// solution of the whole problem. An error, a stop status, or 0.
int bend_check_point(zlmenv* env, benders_decomposition* d, double* point, int eta_update, double* full_solution,
                     int* feasibility_issue, int* violated, int* all_solved);
// In-out separation around the decomposition's centre. lambda is the
// weight of the centre in the separation point; *sweeps counts the sweeps.
int bend_separate_stabilized(zlmenv* env, bend_sweep_in in, double lambda, const double* x, int at_candidate,
                             int update_centre, int stop_on_infeasible, bend_sweep_result* out, int* sweeps);
int bend_scale_pow2(zlmenv* env, double** scales, int count, int k, double* v);
void bend_scale_reset(double** scales, int k);

// ---------------------------------------------------------------- loop

// The master-space arrays of the decomposition: bounds, objective and its
// constant, the centre (the model's start point clamped into the bounds)
// and the work arrays.
// A second call frees the first set and leaves the best value unset.
int bend_prepare_master_arrays(zlmenv* env, bend_model* model, benders_decomposition* d);
int bend_add_pool_rows(zlmenv* env, zlmlp* master, cut_pool* pool);
int bend_run_loop(zlmenv* env, bend_model* model, double* x_full, std::int64_t iteration_limit, clk_timer* timer,
                  int* status, double dettime_per_master, double gap_tolerance);
int bend_rescale_eta(zlmenv* env, zlmlp* master, benders_decomposition* d, double* scales, int k);

// ---------------------------------------------------------------- mixed-integer solve

// The first Benders cuts of a MIP: partition, core point and
// decomposition made when missing, then the loop on the continuous master
// (at most 250 iterations, gap 0.001). Runs once per record (its phase
// reads 2 after). Limit statuses come back as MIP statuses; 103 when every
// master point is infeasible.
int bend_root_phase(zlmenv* env, zlmlp* lp, void* root_context, std::int64_t* master_iterations_out,
                    std::int64_t* ticks_out);
// Deletes the rows the root phase's loop added to the master that are
// slack at its last master solution: they shaped the loop's path, but the
// master's search re-solves its LP at every node and heuristic, and on
// many blocks the slack rows are most of the master. A dropped cut that
// is violated again is separated again. Nothing happens without a primal
// feasible master solution.
int bend_drop_slack_cuts(zlmenv* env, bend_model* model);
// 1 when the loop's rows on the master (beyond its own) have outgrown
// twice the rows kept at the last purge and twice the floor (the loop
// passes the larger of the blocks and the master's columns).
bool bend_purge_due(std::int64_t loop_rows_now, std::int64_t kept_at_last_purge, std::int64_t floor);
// The master search's scale of the heuristics' constant budget terms: the
// caller's scale shared among the blocks, as each point a heuristic tries
// on the master is completed by a sweep over all of them.
double bend_master_heur_scale(double scale, int blocks);
// Solves the master of lp's decomposition as a MIP in rounds, each
// completed by the subproblems and answered with the violated cuts; the
// completed solutions go to lp's incumbent store and lp's status is set.
int bend_solve_master_mip(zlmenv* env, zlmlp* lp, void* a, void* b);
// The solutions of the working problem's search pool (state), each mapped
// into master space (eta columns at the objective share of their block),
// added to the master as MIP starts that need no check. A pool solution
// that cannot be read is skipped; 1001 when the arrays cannot be made.
int bend_seed_master_starts(zlmenv* env, const bend_model* model, const mip_solve_state* state);
// The MIP set-up's Benders road: root phase, then the master solve.
int bend_solve_mip(zlmenv* env, zlmlp* lp);
// The same inside the MIP driver's search body, on the problem the body
// searches (the caller's presolved copy, or the caller's problem when
// presolve reduced nothing): the body carries the pools back.
int bend_solve_reduced_mip(zlmenv* env, zlmlp* lp);
// Whether lp's partition, as presolve left it, still has a master column
// and a subproblem column; when not, lp leaves the Benders road and is
// searched as it is.
int bend_keep_road_after_presolve(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- hooks in the master's search

// The separator of Benders cuts in the master's branch and cut. x is the
// node solution in lp's columns; the cuts go to pool. The cut rounds pass
// at_candidate 0 and their budgets, the candidate check at_candidate 1.
// *indicator_out: a subproblem is infeasible at every master point.
int sep_benders(zlmenv* env, zlmlp* lp, mip_solve_state* state, benders_decomposition* d, int at_candidate, int strict,
                int cut_budget, std::int64_t nz_budget, const double* x, cut_pool* pool, int stabilized, int* cuts_out,
                std::int64_t* nonzeros_out, int* indicator_out, int* violated_out);
// A candidate node the check refused without a cut: completed by the
// subproblems and offered when it completes (pending 0), pending 1 when
// some subproblem could not be solved.
int bend_node_check(zlmenv* env, mip_solve_state* state, search_controls* ctl, zlmlp* problem, zlmlp* node_lp,
                    int thread, int* accepted, double* value, int* pending);
// Heuristic 36: the best complete solution the separator met, offered once.
int bend_heuristic(zlmenv* env, mip_solve_state* state, zlmlp* problem, void* aux, mip_ext* ext,
                   search_controls* ctl, int thread, int* found, double* objective);
// The search controls' decomposition: the record's for the search's own
// controls, a clone of the source's for a worker's (owned then).
int bend_controls_attach(zlmenv* env, const zlmlp* problem, search_controls* ctl, const search_controls* source);
void bend_controls_detach(zlmenv* env, search_controls* ctl);

// ---------------------------------------------------------------- continuous solve

int bend_core_point(zlmenv* env, zlmlp* lp, clk_timer* timer);
// The status of a converged continuous solve from the master's status and
// the subproblems' LP statuses.
int bend_lp_status(int master, const int* sub, int count);
int bend_solve_lp(zlmenv* env, zlmlp* lp, clk_timer* timer);
// The most by which x, a point of the working problem lp, misses its rows
// and its columns' bounds, in lp's own units, into *worst.
int bend_joined_miss(zlmenv* env, zlmlp* lp, const double* x, double* worst);

// ---------------------------------------------------------------- root cuts

// 1 when lp is the presolved copy of a caller's problem (a problem the
// road owns and may add rows to).
int bend_is_reduced_working_problem(const zlmlp* lp);
// The cuts a plain root of a copy of lp finds, each over the master columns
// and at most one of the partition's blocks, added to lp as rows before the
// decomposition is built; *added counts them. With a single subproblem the
// best solution that root found, when it found one and found is not NULL,
// goes to found (lp's columns, resized) and its value to *found_value: a
// whole-problem solution the Benders search starts from instead of looking
// for one again.
// When the plain root of the copy, or its search given three times the
// root's ticks past it, settles the problem, settled (when not NULL) takes
// its MIP status, best bound and counts, found its solution, and no row is
// added: its answer is lp's. Otherwise, when none of the caller's limits
// stopped the copy, settled->probe_ticks is the decomposed search's tick
// budget (0: none), what the copy's search cost.
struct bend_root_settled {
    int status = 0;
    double bound = 0.0;
    std::int64_t nodes = 0;
    std::int64_t iterations = 0;
    double probe_ticks = 0.0;
};
int bend_add_root_cuts(zlmenv* env, zlmlp* lp, int blocks, const int* partition, int* added,
                       std::vector<double>* found = nullptr, double* found_value = nullptr,
                       bend_root_settled* settled = nullptr);

}  // namespace zelmo

// The record one MIP optimization of one problem shares across its search:
// the global bounds the node LP reads (columns, then one entry per row
// slack; either array may be absent), the search pool, the statistics, the
// settings of the cut families, the guarded parts clones borrow, and what
// the reductions keep: the row view with its extended column space
// (columns, then one slack per row) and the per-row state words of the
// separators.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace zelmo {

struct solution_pool;
struct mip_search_stats;
struct mip_node;
struct incumbent_store;
struct mipprog_kappa;
struct sos_branch_maxima;
struct clique_table;
struct search_tree;
struct cut_pool;
struct cut_pool_set;
struct pseudocost_table;
struct cutoff_fixing_table;
struct objective_bound_row {
    std::int32_t ncols;
    std::int32_t count;
    double constant;
    std::int32_t* cols;
    double* vals;
};
struct col_lock_counts;
struct row_pair_list;
struct shared_counters;

// The cut families' settings of one run (-1 off, 0 automatic, above 0 more
// aggressive), resolved by bc_state_load_cut_settings.
struct bc_cut_settings {
    std::int32_t covers;
    std::int32_t bqp_cuts;
    std::int32_t rlt_cuts;
    std::int32_t cliques;
    std::int32_t cover_mir;  // -1 unless covers or MIR cuts are in use; 1 when both are aggressive
    std::int32_t flow_covers;
    std::int32_t flow_paths;
    std::int32_t implied_bounds;
    std::int32_t local_implied;
    double local_implied_factor;
    std::int32_t gub_covers;
    std::int32_t gomory;
    std::int32_t disjunctive;
    std::int32_t mir;
    std::int32_t cover_family;
    std::int32_t tightening;
    std::int32_t obj_disjunction;
    std::int32_t zero_half;
    std::int32_t mcf;
    std::int32_t lift_project;
    std::int32_t probing;
};

inline constexpr int kLpChoiceKinds = 9;
inline constexpr int kCutKinds = 31;

// Count, ticks and iterations of the node LPs by the algorithm chosen.
struct lp_choice_stats {
    std::int64_t count[kLpChoiceKinds];
    std::int64_t ticks[kLpChoiceKinds];
    std::int64_t iterations[kLpChoiceKinds];
};

struct bc_progress {
    std::int64_t nodes;
    std::int64_t children;
    std::int64_t open_nodes;
    std::int64_t fourth;
    std::int64_t node_iterations;
    std::int64_t further[2];
    double value;
    std::int32_t applied_cuts[kCutKinds];
    lp_choice_stats lp_choice;
};

struct node_lp_fault {
    std::int32_t code;
    std::int32_t detail;
};

// The restart state of a pass and the totals of earlier passes.
struct bc_summary {
    std::int32_t repeat;
    std::int32_t restarts;
    std::int32_t restart_reason;
    std::int64_t restart_node_limit;
    double gap_fraction;
    std::int64_t first;
    std::int64_t second;
    std::int64_t earlier[6];
    double best_bound;
    std::int32_t search_mode;
    std::int32_t further;
    std::int64_t pass_settings[19];
    std::int32_t threads;
    double average_wait;
    double average_clock_wait;  // of the wait, seconds behind a running worker's clock, per worker
    double average_sync;
    double average_idle;        // seconds parked without work, per worker
    double average_idle_ticks;  // ticks skipped on waking, per worker
    std::int64_t idle_waits;    // times any worker parked without work
};

// A slot that owns its content or borrows the same slot of another state;
// the owner counts its borrowers under its mutex.
struct shared_part {
    pthread_mutex_t mutex;
    pthread_mutex_t* self;  // NULL when the mutex was never initialised
    shared_part* source;
    std::int32_t refs;
    void* owned;
    void* current;
};

inline constexpr int kSharedParts = 33;

struct zlmenv;

// Releases the slot's content (a borrowed slot gives back its reference,
// an owned one frees its content through the allocator) and stores content
// as owned (NULL leaves the slot empty). A zero-filled slot is an empty
// owned slot.
void bc_slot_set(zlmenv* env, shared_part* slot, void* content);
// The same with the content's own free function (NULL: a plain array).
using bc_slot_free = void (*)(zlmenv* env, void* content);
void bc_slot_set_with(zlmenv* env, shared_part* slot, void* content, bc_slot_free free_content);
// Makes target borrow the content of source, counted at the slot that owns
// it (nothing when source is empty).
void bc_slot_borrow(shared_part* target, shared_part* source);

struct bound_keeper;
struct nodelog_handle;
struct heur_stats;

// The heuristics' random stream: a 64-bit linear congruential generator
// with its seed, the mode probability of the rounding dive, the schedule's
// fruitless-run count and the success counts of the adaptive codes 4 to 7.
struct heur_rand_stream {
    std::uint64_t state;
    std::uint64_t start;
    double value;
    std::uint64_t fruitless;
    std::uint64_t spare;
    std::uint64_t successes[4];
};

struct sos_pseudocosts;

struct mip_solve_state {
    // Read by the node LP and the pool; these keep their place.
    double* global_lb;
    double* global_ub;
    solution_pool* pool;  // the search pool; NULL until the set-up makes it

    // Identity and lifecycle.
    pthread_rwlock_t lock;
    std::int32_t lock_ready;
    std::int32_t mode;
    mip_search_stats* stats;
    mip_node* pending_node;
    // Open nodes a coordinator took out of the search and may hand back
    // before the search goes on (mip_grab_nodes with lending): held in the
    // order taken; lent_pending_at is one past the place of the node the
    // search had held apart, 0 for none.
    mip_node** lent_nodes;
    std::int64_t lent_count;
    std::int64_t lent_capacity;
    std::int64_t lent_pending_at;
    clique_table* root_cliques;  // the root clique table; NULL until the root builds one
    std::int32_t tree_search;
    std::int32_t root_flag;
    std::int64_t next_node;
    double bound_value;
    // The least bound of the nodes the search dropped unsettled: nothing
    // divides them and no solve decides them. They count against every
    // claim at the end (an incumbent that does not reach past this bound
    // is no proven optimum); 1e75 for none.
    double unsettled_bound;

    // Progress of the search.
    bc_progress progress;
    node_lp_fault fault;
    double estimate_per_infeas;
    double estimate_per_frac;
    double reference_objective;
    bc_summary summary;

    // Owned search records.
    double best_bound;  // the search's best objective bound (-1e75: none)
    // Several search workers: the least bound of the nodes the workers other
    // than the one at work hold in their buffers, valid while held_nodes > 0.
    double held_bound;
    std::int64_t held_nodes;
    incumbent_store* incumbents;
    mipprog_kappa* kappa;
    sos_branch_maxima* sos_maxima;
    search_tree* tree;  // the open nodes; NULL outside a search
    std::int64_t cut_counts_a[kCutKinds];
    std::int64_t cut_counts_b[kCutKinds];

    bc_cut_settings cuts;

    // Root and problem values.
    std::int32_t problem_cols;
    std::int32_t binaries;
    std::int32_t integers;
    std::int32_t equality_rows;
    std::int32_t root_fractional;
    double root_infeas_sum;
    double root_bound;
    double root_values[2];
    double int_infeasibility;
    std::int64_t start_ticks;
    // The counter's reading when this pass's root processing began: the
    // ticks up to start_ticks are what repeating the root would cost.
    std::int64_t pass_start_ticks;
    // The best bound as this pass's tree started (after the root's cuts):
    // the gap the tree has closed is measured from it.
    double tree_start_bound;
    double start_time;
    std::int32_t pool_filter_phase;
    std::int32_t cut_row_limit;
    std::int32_t cut_row_limit2;
    std::int64_t cut_nz_limit;
    // The envelope rows of a linearised quadratic objective that the root
    // put into its relaxation: rows of the relaxation, not of the cuts, so
    // the row limits grow by them whenever they are computed again.
    std::int32_t envelope_rows;
    std::int32_t final_status;
    std::int32_t root_cols;
    std::int32_t root_rows;
    // What the presolve rounds did before the search, so that its root does
    // not do it again: round_prepared is 1 when a round read this very
    // problem's rows into the implication and clique tables (the round's
    // nested presolve left the problem as it was); round_probed is the
    // probing level plus 1 of the round that probed this problem, or the
    // problem it was presolved from when that presolve shrank it too little
    // for another round (0: none).
    std::int32_t round_prepared;
    std::int32_t round_probed;
    std::int64_t root_nonzeros;
    std::int32_t obj_propagation;
    std::int32_t propagation;
    double propagation_cutoff;
    std::int64_t long_row_figure;

    shared_part parts[kSharedParts];

    // Row view: n columns, m rows (-1 when no view), entries with and
    // without the slack entries.
    std::int32_t rv_ncols;
    std::int32_t rv_nrows;
    std::int64_t rv_nnz;
    std::int64_t rv_nentries;
    shared_part row_begin;      // int64[m + 1]
    shared_part row_end;        // int64[m], end of the structural entries
    shared_part row_end_slack;  // int64[m], with the slack entry
    shared_part row_col;        // int32 per entry (slack of row i: n + i)
    shared_part row_val;        // double per entry
    shared_part row_norm;       // double[m]
    std::int32_t obj_count;
    double obj_const;
    shared_part obj_col;        // int32[obj_count]
    shared_part obj_val;        // double[obj_count], minimisation form
    shared_part col_sos_begin;  // int64[n + 1]
    shared_part col_sos;        // int32 per membership
    shared_part ext_types;      // char[n + m]
    // One state word per row for the separators (0xB40 when made).
    std::uint32_t* row_cut_flags;
    std::int32_t row_cut_flags_count;
    // Pairs of rows whose non-binary parts cancel (NULL: none).
    row_pair_list* row_pairs;
    // The multi-commodity flow networks (an mcf_network_list), detected on
    // the first separation and read and installed under the state's lock;
    // an empty list means none. Clones made after it exists share it.
    shared_part mcf_networks;

    std::int32_t miqcp_relax_mode;
    std::int32_t outer_approx_made;

    // The pools the user's cuts and lazy constraints are mapped into for
    // the run.
    cut_pool* user_cut_pool;
    cut_pool* lazy_pool;
    // The search's shared cut-pool set and the second one, whose per-kind
    // counters the cut summary reads (NULL until the root sets them up).
    cut_pool_set* cut_set_shared;
    cut_pool_set* cut_set_second;
    // Cuts purged from a search LP, kept by pointer so that pool separation
    // can bring them back (NULL: purged cuts are dropped).
    cut_pool* purged_cuts;
    // The progress records: the best bound over threads, the node log, and
    // what earlier runs of the problem leave to the log's counts.
    bound_keeper* bounds;
    nodelog_handle* nodelog;
    std::int64_t node_base;
    std::int64_t iteration_base;
    std::int64_t inc_file_base;  // incumbent files of earlier runs
    std::int64_t kept_nodes;     // open nodes carried into a continued search
    double kept_node_bytes;

    // The root figures the result queries hand out: the ticks (raw counter
    // units) and the wall-clock seconds the root processing took.
    std::int64_t root_ticks;
    double root_seconds;

    // ---- node processing and the node checks.
    // Per cut family: separations since it last produced kept cuts, and
    // how often it produced them.
    std::int64_t family_tries[kCutKinds];
    std::int64_t family_successes[kCutKinds];
    std::int64_t node_checkpoint;     // processed-node count of the next checkpoint; < 1 none
    std::int32_t request_flags;       // node-mode requests of the restart checkpoint
    std::int64_t open_node_total;     // open nodes over all threads
    double pending_objective;         // 1e75: none
    // Written and read under the state's lock, from any thread: an
    // objective value handed in from elsewhere (1e75: none), and the end
    // status of the last optimization with the count of optimizations that
    // ended (0 while the first still runs).
    double injected_objective;
    std::int32_t end_status;
    std::int64_t end_count;
    // Under the state's lock as well: whether the node counts a look reads
    // (processed, open, the pending root) stand for the pass in hand. A
    // pass sets them up without the lock, from its start until its tree
    // search begins, and a look meanwhile reports none.
    std::int32_t counts_published;
    double proven_lower_bound;        // -1e75: none
    std::int64_t node_presolve_count;
    std::int64_t node_offset;         // processed nodes of earlier passes
    double root_objective;
    pseudocost_table* pc_table;
    // The ticks (counter units) one node's cut loop may spend before it
    // stops repeating BQP passes: those of the root relaxation's solve.
    std::int64_t bqp_tick_allowance;
    // The cutoff fixing table (owned), made with the global bounds and
    // remade whenever they are; the LP iterations spent in strong-branching
    // trials, guarded by the state's lock.
    cutoff_fixing_table* cutoff_table;
    std::int64_t trial_iterations;
    // A second bound on the objective (owned, NULL: none): the objective is
    // at least constant + sum vals[k] x[cols[k]] at every point of the
    // rows, from the reduced costs of a solved root relaxation over ncols
    // columns. Made and dropped with the global bounds.
    objective_bound_row* obj_bound_row;
    // The tree search: the node count of the next restart checkpoint (0 or
    // less: none) and the restart code's secondary mark, the node-mode
    // requests (new, issued, nodes left and nodes running), the mode
    // switch and cut-ratio threshold of the checkpoint, the best bound when
    // the search last restarted, whether the soft tree-memory limit made the
    // search depth-first, and the node counter of the last search.
    std::int64_t secondary_mark;
    std::int32_t issued_requests;
    std::int64_t request_length;
    std::int64_t running_count;
    std::int32_t mode_switch;
    double ratio_threshold;
    double bound_at_restart;
    // The two counts of the checkpoint's question at a secondary mark: the
    // columns fixed in the global bounds when it asks, and when the pass's
    // tree search started. A pass started by a restart sets the mark (its
    // first checkpoint), the bound thrown away and both counts; another
    // restart pays while this tree's bound lags and the first count
    // exceeds the second.
    std::int64_t restart_counts[2];
    std::int32_t switched_to_dfs;
    std::int64_t node_counter;

    // ---- set branching: the unit costs per set of the left and right
    // children that the pseudo-cost rule of sets learns (owned; NULL until
    // first used).
    sos_pseudocosts* set_pc;
    // ---- bound propagation's root structures.
    // The clique rows (a clique_row_set, one allocation; empty until
    // detected), the per-column link to a graded equality clique row
    // (int per column, -1 none) and the objective's largest single-column
    // activity range (1e20 until the row structures are built).
    shared_part clique_rows;
    // The separable form of the quadratic constraints (a cone_record, freed
    // with mpre_cone_free_content; empty without quadratic constraints).
    shared_part cone_record_slot;
    shared_part col_branch_row;
    // Column dominance pairs of the root (a dominance_table, one
    // allocation; empty when none were found).
    shared_part dominance;
    double obj_max_range;
    // The long covering rows as a frozen bound_row_store (freed with
    // brow_store_free); their row indices sit in kPartLongRowsB.
    shared_part long_row_store;
    // ---- heuristics: the dispatcher's per-code statistics (owned), the
    // search's random stream that threads load and store, and the raw tick
    // count the node relaxations took (their budgets grow with it).
    heur_stats* heur;
    heur_rand_stream heur_random;
    std::int64_t node_relax_ticks;
    // The raw tick count the root's LP solves took (the first solve and the
    // re-solves of the cut rounds): the effort the distance dive measures
    // itself against.
    std::int64_t root_relax_ticks;
    // The column lock counts of the unit-shift heuristics (owned; NULL
    // until first used).
    col_lock_counts* col_locks;
    // ---- the clauses node learning derives (a bound_row_store, made on
    // first use, freed with the state).
    struct bound_row_store* learned_rows;
    // ---- per-thread clones: the entries of each global bound array (0
    // until made), and the two counter records threads add into (owned;
    // NULL until made).
    std::int64_t global_count;
    shared_counters* shared_counts[2];
    // ---- MIP starts kept for repair: dense values over the searched
    // problem's columns (NaN where a start gives none), owned; taken over
    // at the root from the starts the set-up could not complete.
    double** delayed_starts;
    std::int32_t delayed_count;
    // ---- the column links the root's probing found (owned by the master,
    // never copied into a clone; rebuilt empty with the root tables), which
    // the settled share of the root counts beside the fixed columns.
    struct var_link_forest* link_forest;
};

}  // namespace zelmo

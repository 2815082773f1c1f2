// The MIP data of a problem as other areas see them: column types, special
// ordered sets, the MIP extension with its per-run search controls, and the
// registry of the MIP control callbacks.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "mip/mip_solve_state.hpp"
#include "runtime/clock.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct name_set;
struct mip_solve_state;
struct priority_order;
struct mipstart_set;
struct sym_group;
struct bound_change_list;
struct wbuf_cache;
struct mip_node;
struct detclock;
struct node_cutref_set;
struct node_aux_list;
struct node_row_list;
struct impl_candidate_list;

// ---------------------------------------------------------------- column types

// Gives the problem a column-type array of 'C' (room for the column
// capacity) with nint 0; 0 or 1001. Callers call it only without one.
int mip_ctype_alloc(zlmenv* env, zlmlp* lp);
// Types of columns begin..end (the caller has resolved a fixed problem):
// 3003 for a problem that is not a MIP, 1200 for a bad range.
int mip_get_ctype(zlmenv* env, zlmlp* lp, char* out, int begin, int end);
// Counts of one letter over stored and pending columns; 0 unless a MIP.
int mip_num_int(zlmenv* env, zlmlp* lp);
int mip_num_bin(zlmenv* env, zlmlp* lp);
int mip_num_semicont(zlmenv* env, zlmlp* lp);
int mip_num_semiint(zlmenv* env, zlmlp* lp);
// Changes the types of the listed columns (pending ones included).
int mip_chg_ctype(zlmenv* env, zlmlp* lp, int cnt, const int* indices, const char* types);
// Replaces the types of all columns; the one entry for file readers too.
int mip_copy_ctype(zlmenv* env, zlmlp* lp, const char* types);
// Lower bound 0 in destination for every column whose type in source is
// 'S' or 'N' (a relaxed copy keeps the switch's zero reachable); one work
// unit per destination column.
void mip_semicont_lb_reset(const zlmlp* source, zlmlp* destination, detclock* counter);
// Rewrites every 'S' and 'N' column with a binary switch, a lower-bound row
// and an upper-bound row or indicator; the switches go on the problem's
// reformulation list so that a point of the original columns completes.
int gc_reform_semicont(zlmenv* env, zlmlp* lp);
// Changes the problem type on request (targets 0, 1, 5, 7, 10, 11; the
// fixed targets need a MIP solution).
int mip_chg_prob_type(zlmenv* env, zlmlp* lp, int type, const double* values);

// ---------------------------------------------------------------- special ordered sets

struct sos_data {
    std::int32_t count;
    char* type;            // '1' or '2'
    std::int64_t* begin;   // count + 1 entries
    std::int32_t* index;   // member columns, by set in increasing weight
    double* weight;
    name_set* names;       // default letter 's'; NULL until a set is named
};

// Neighbouring weights of one set must differ at least by this much.
inline constexpr double kSosWeightGap = 1e-10;

int mip_sos_count(zlmenv* env, zlmlp* lp);
int mip_sos_count_checked(zlmenv* env, zlmlp* lp);
int mip_sos_has_names(const zlmlp* lp);
int mip_copy_sos(zlmenv* env, zlmlp* lp, int numsos, std::int64_t numsosnz, const char* types,
                 const std::int64_t* begins, const int* indices, const double* weights,
                 char** names);
int mip_add_sos(zlmenv* env, zlmlp* lp, int numsos, std::int64_t numsosnz, const char* types,
                const std::int64_t* begins, const int* indices, const double* weights,
                char** names);
// As mip_add_sos for the library's own sets: no flush, no checks, no
// change notification.
int mip_add_sos_nocheck(zlmenv* env, zlmlp* lp, int numsos, std::int64_t numsosnz,
                        const char* types, const std::int64_t* begins, const int* indices,
                        const double* weights, char** names);
int mip_del_sos(zlmenv* env, zlmlp* lp, int begin, int end);
int mip_del_set_sos(zlmenv* env, zlmlp* lp, int* marks);
int mip_chg_sos_name(zlmenv* env, zlmlp* lp, int cnt, const int* indices, char** names);
int mip_sos_del_names(zlmenv* env, zlmlp* lp);
int mip_get_sos(zlmenv* env, zlmlp* lp, std::int64_t* total, char* types, std::int64_t* begins,
                int* indices, double* weights, std::int64_t space, std::int64_t* surplus,
                int begin, int end);
int mip_get_sos_infeas(zlmenv* env, zlmlp* lp, const double* x, double* out, int begin, int end);
int mip_get_sos_name(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                     std::int64_t* surplus, int begin, int end);
int mip_get_sos_index(zlmenv* env, zlmlp* lp, const char* name, int* index);
const char* mip_sos_name(zlmenv* env, zlmlp* lp, int i);
void mip_sos_mark_members(char* types, const sos_data* sos);
void mip_sos_free(zlmenv* env, sos_data** sos);
// Members follow a column deletion (map: old -> new, -1 deleted); sets
// that lose all members stay, empty.
int mip_sos_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
int mip_clone_sos(zlmenv* env, const zlmlp* src, zlmlp* dst);

// ---------------------------------------------------------------- MIP extension

struct node_desc {
    std::int32_t nclasses;
    std::int32_t zero_a;
    std::int64_t zero_b;
    std::int32_t zero_c[6];
    std::int32_t* class_start;
    std::int32_t* class_size;
    std::int32_t* class_words;
    std::int32_t* col_order;
    std::int32_t* col_position;
    void* last_class[6];
    bound_change_list* bounds;
};

struct search_controls;
struct node_workspace;
struct cut_pool;
struct benders_decomposition;
struct branch_child;

struct mip_ext {
    mip_solve_state* solve_state;
    search_controls* controls;
    struct node_desc* node_desc;
    priority_order* order;
    mipstart_set* mipstarts;
    std::int32_t thread_count;
    pthread_mutex_t lock;
    pthread_mutex_t* lock_ptr;
    pthread_mutex_t* group_owner_lock;
    std::int32_t group_users;
    struct sym_group* sym_group;
    struct sym_group* sym_group_in_use;
};

int mip_ext_create(zlmenv* env, zlmlp* lp);
int mip_ext_alloc(zlmenv* env, mip_ext** out, std::int32_t thread_count);
void mip_ext_reset(zlmenv* env, zlmlp* lp, std::int32_t flags);
void mip_ext_free(zlmenv* env, zlmlp* lp);
int mip_nodedesc_create(zlmenv* env, zlmlp* lp);
// Frees a node description with its arrays and bound list; NULL-safe.
void mip_nodedesc_free(zlmenv* env, node_desc** nd);
void mip_data_free(zlmenv* env, zlmlp* lp);
int mip_install_ctype(zlmenv* env, zlmlp* lp, char* types);

// ---------------------------------------------------------------- search controls

// The settings part of the controls, resolved for one run.
struct search_settings {
    std::int32_t dynamic_search;
    std::int32_t branch_dir;
    std::int32_t dive_type;
    std::int32_t search_aux;
    std::int64_t heur_freq;
    std::int32_t display_level;
    std::int64_t display_interval;
    std::int32_t node_file;
    std::int64_t p2133;
    std::int64_t node_limit;
    std::int32_t use_order;
    std::int64_t solution_limit;
    std::int32_t node_alg;
    std::int32_t relax_presolve;
    std::int32_t node_select;
    std::int32_t var_select;
    std::int32_t kappa_level;
    std::int64_t strong_it_limit;
    std::int64_t p2117;
    std::int64_t repair_tries;
    std::int64_t rins_freq;
    std::int64_t p2089;
    std::int64_t p2090;
    std::int64_t submip_node_limit;
    std::int64_t submip_node_limit_cur;
    std::int32_t node_alg_auto;
    std::int32_t primal_pricing_auto;
    std::int32_t dual_pricing_auto;
    std::int32_t p2070;
    // Integer-feasible heuristic points are re-solved with their integers
    // fixed: the integrality tolerance is finer than the feasibility
    // tolerance, and no lazy row asks for its own completion.
    std::int32_t exact_rounding;
    double int_tol;
    double int_tol_cur;
    double backtrack;
};

// The callbacks copied for a run (the 64-bit forms; handles stay in the
// registry and are read at each call).
struct search_callbacks {
    void (*branch)();
    void (*branch_nosoln)();
    void (*lazy)();
    void (*usercut)();
    void (*node)();
    void (*heuristic)();
    void (*incumbent)();
    void (*solve)();
};

inline constexpr int kHeurCodes = 37;

// The value of `search_controls::info_marker` that makes the next node's
// limit test raise the informational callback as well.
inline constexpr std::int32_t kInfoMarkerRaise = -1;

// What the incumbent polishes of one search thread have spent (clock
// units) and done (qlin_polish_incumbent). The budget is the thread's own,
// so that the decision to polish depends on that thread's work alone and
// repeats run after run.
struct qlin_polish_budget {
    std::uint64_t spent;
    std::int64_t solves;
    std::int64_t improved;
};

struct search_controls {
    search_settings s;
    search_callbacks cb;
    std::int64_t node_counter;
    clk_timer run_timer;
    std::int32_t int_space;
    double node_objective;
    double node_estimate;
    std::int32_t ncols;
    double* x_work;
    std::int32_t pc_space;
    double* pc_up;
    double* pc_down;
    std::int64_t* pc_count_up;
    std::int64_t* pc_count_down;
    std::int32_t* int_work;
    std::int64_t* int_work8[3];
    // A column's last strong-branching trial: current while trial_stamp
    // equals node_stamp; the iteration total given with it, and the unit
    // costs it measured down and up (-1 none).
    std::int64_t* trial_stamp;     // every entry -1
    std::int64_t* trial_mark;      // every entry 0
    double* trial_down_cost;       // every entry 0.0
    double* trial_up_cost;         // every entry 0.0
    std::int32_t* ind_posmap;      // with indicator constraints only
    // The reliability trials' per-candidate arrays, kept between nodes.
    unsigned char* trial_block;
    std::int32_t trial_capacity;
    std::int32_t search_threads;
    std::int32_t parallel_mode;
    std::int64_t last_key;         // -1
    std::int64_t keys[3];          // -1
    double heur_fraction[kHeurCodes];
    double heur_fraction_step[kHeurCodes];
    // Per neighbourhood code: the factor (at least 1) its most free columns
    // have grown by, and 1 when its last neighbourhood was too easy (its
    // sub-MIP solved or proved empty at a small share of its allowance).
    double heur_free_scale[kHeurCodes];
    int heur_last_easy[kHeurCodes];
    double best_seen;              // -1e75
    std::int32_t row_space;
    std::int32_t* row_work[2];
    std::int32_t col2_space;
    std::int32_t* col2_work[4];
    std::int32_t* rowcol_marks;
    std::int32_t* col_marks;
    std::int32_t cb_local_node_count;
    std::int32_t proposed_child_count;
    std::int32_t cb_child_count;
    std::int32_t cb_child_capacity;
    std::int32_t heuristic_cb_depth;
    // The node's own bound changes relative to the reference bounds (what
    // the node LP holds beyond them) and its extra changes.
    bound_change_list* bounds_first;   // reserved for int_space entries
    bound_change_list* bounds_second;
    bound_change_list* ind_bounds;     // with indicator constraints only
    heur_rand_stream heur_random;
    // Heuristic routines running on this thread (the lazy-constraint
    // callback sees their candidates as heuristic solutions), and the flag
    // that keeps code 2 out of the node calls of the schedule.
    std::int32_t heur_nesting;
    std::int32_t node_heur_skip;
    // A worker of the parallel tree search runs the clique search once.
    std::int32_t clique_job_done;
    // Solution-combining heuristics: the node count, node counter and
    // incumbent update count at the last crossover, and the update count
    // at the last attempt of the three-solution agreement.
    std::int64_t crossover_nodes;
    std::int64_t crossover_counter;
    std::int64_t crossover_updates;
    std::int64_t agree_updates;
    // The dual solution the dual-based neighbourhood last read: the node
    // LP's objective then (-1e75: none), and the magnitudes of the column
    // reduced costs followed by those of the row duals of the rows there
    // were. A later read at the same objective takes the larger of both.
    double saved_dual_objective;
    double* saved_duals;
    std::int32_t saved_dual_rows;
    std::int64_t saved_dual_capacity;
    // The scratch cache and the 8-byte work arrays the search takes from it
    // (of the data's column-array length), given back when the record goes.
    wbuf_cache* scratch;
    std::int64_t col_len;
    double* work8[8];
    // Node numbering: the next sequence number and the step between two,
    // so that several threads number nodes without collisions.
    std::int64_t next_seqnum;
    std::int64_t seqnum_step;
    mip_node* node;  // the node being processed (NULL: none)
    std::int32_t has_node;
    // The MIP iteration count when the current run began: the MIP
    // iteration limit counts from there.
    std::int64_t run_start_iterations;
    // Basis statuses put aside while the tuned node solve tries a method it
    // may have to abandon: one per column, and one per row with its
    // capacity (it grows with the cut rows).
    std::int32_t* saved_cstat;
    std::int32_t* saved_rstat;
    std::int32_t saved_rstat_capacity;
    // ---- node processing: what one node leaves for the queuing rule, the
    // branching and the callbacks, and the counters of the dive rule.
    std::int32_t infeas_count;        // fractional integer columns; -1 for a new node
    double infeas_sum;
    double node_estimate_addend;
    std::int64_t nodes_processed;
    std::int64_t dive_nodes;          // nodes counted by the dive rule
    std::int64_t dive_nodes_mark;     // dive_nodes when the last backtrack began
    std::int64_t dive_length;         // nodes continued locally in a row
    std::int32_t backtrack_mark;
    std::int64_t node_switches;
    std::int64_t switch_at_bound_move;
    std::int32_t bound_moved;
    std::int64_t entry_nodes;         // nodes_processed, ticks and tick budget at entry
    std::int64_t entry_ticks;
    std::int64_t entry_tick_budget;
    std::int32_t info_marker;         // kInfoMarkerRaise asks the limit check for the informational callback
    std::int32_t cut_callback_on;
    std::int64_t run_start_nodes;
    std::int32_t other_violations;
    std::int32_t exact_count;
    double infeas_second;
    std::int32_t cut_exchange_seen;   // shared-list position this thread has imported up to
    // Counter slot 30 of the main set (its pooled cut rows) follows the
    // root purge of this thread's LP.
    std::int32_t purge_counts_lp_rows;
    // Offers and lazy completion: a one-shot refusal of the next node
    // candidate, the mark that a heuristic's solution is being checked
    // (which callbacks see as its origin), the flag that the Benders layer
    // completed the candidate, and the pool that collects the rows a
    // lazy-constraint callback adds.
    std::int32_t skip_next_candidate;
    std::int32_t checking_heuristic;
    qlin_polish_budget polish;
    std::int32_t benders_complete;
    // 1 when the candidate check's last round at the node's point met a
    // Benders cut violated beyond its threshold that no row could state,
    // so that nothing moved the relaxation off the point.
    std::int32_t benders_refused;
    // 1 when the candidate check's last round found the point refused by
    // the lazy-constraint callback (its row came back as one the pool
    // holds) and nothing moved the relaxation off it.
    std::int32_t lazy_unmet;
    cut_pool* callback_pool;
    // The decomposition the Benders hooks of this thread work on (a
    // worker's own clone when benders_owned is set).
    benders_decomposition* benders;
    std::int32_t benders_owned;

    // ---- The node LP's content and the classification of its solution.
    // What the thread's node LP holds beyond the reference bounds: the
    // bound changes applied (bounds_first above, which the branching
    // extends while a dive goes on), those implied through the indicator
    // table, the local cuts with their rows, the implication rows, and the
    // extra changes taken over from the last node loaded (bounds_second).
    // Loading a node reads these to change no more than it must.
    bound_change_list* lp_implied;
    std::int32_t* lp_ind_marks;  // zeroed per-column work of the indicator implications
    std::int32_t lp_ind_marks_len;
    node_cutref_set* lp_cuts;
    node_aux_list* lp_implrows;
    // Rows of the node LP taken from local_cut_pool: valid at the node where
    // they were found only; the next load deletes them.
    std::int32_t* lp_local_rows;
    std::int32_t lp_local_count;
    std::int32_t lp_local_capacity;
    // The same rows as they were added, in the same order: what a stored
    // child of the node takes along (NULL until the first).
    node_row_list* lp_local_list;
    // Implication rows: the candidates the separator gathers, and one row
    // position per implication (-1), made on first use and reset after
    // each comparison.
    impl_candidate_list* impl_candidates;
    std::int32_t* impl_row_at;
    std::int64_t impl_row_at_len;
    // The classification: infeasibility figures of the node's solution
    // (count -1 for a new node), its fractional columns (basis position or
    // column, fraction), the finer check of fixed nodes and a pending
    // branch request.
    std::int32_t frac_count;
    std::int32_t frac_count_copy;
    std::int32_t sos_infeas_count;
    std::int32_t fixed_check;
    double fine_tol;
    std::int32_t branch_request;
    std::int32_t products_hold;
    // ---- Branching. node_stamp is advanced by node processing (a trial
    // record is current while its stamp equals it); last_trial_total is the
    // LP iteration total when trials last ran. node_counter is the running
    // number of the node being processed (0 at the root).
    std::int64_t node_stamp;
    std::int64_t last_trial_total;
    // The node number at which rounding with propagation last ran its full
    // propagation of the node's bounds (0 when built, so never at the root).
    std::int64_t prop_node_mark;
    // The node relaxation whose cone barrier value the tight solves could
    // not show: its node number, its row count and the loose value it stood
    // at. The same relaxation solved again to the same value (a root cut
    // round that added nothing) stalls again and is not shown again.
    std::int32_t qcp_unshown_set;
    std::int32_t qcp_unshown_rows;
    std::int64_t qcp_unshown_node;
    double qcp_unshown_value;
    // The node's candidates, filled by the infeasibility scan: frac_count
    // fractional ones (basis positions when the solution maps positions to
    // columns, else columns) then ind_count indicator columns; cand_value
    // holds fractional parts or violation measures. A negative down_score
    // eliminates a candidate. Room for cand_capacity entries.
    std::int32_t ind_count;
    std::int32_t cand_capacity;
    std::int32_t* cand;
    double* cand_value;
    double* down_score;
    double* up_score;
    double* child_down_est;
    double* child_up_est;
    // The node's estimate increment (output of the selection; the node LP's
    // objective is node_objective); node_x is the node solution by column
    // (x_work).
    double node_estimate_inc;
    double* node_x;
    // The run of consecutive branchings that walk an integral ray (see the
    // selection driver): its length, the node objective it keeps, and the
    // depths of its first and last steps.
    std::int64_t ray_walk_count;
    double ray_walk_objective;
    std::int64_t ray_walk_first_depth;
    std::int64_t ray_walk_depth;
    // Priorities and directions of the priority order by column (NULL
    // without an order in use).
    std::int32_t* col_priority;
    std::int32_t* col_direction;
    // Row prices of the node LP's duals, made once per selection.
    std::int32_t row_prices_current;
    std::int32_t row_price_capacity;
    double* row_price_down;
    double* row_price_up;
    // 5: orbit extension of the down child switched off.
    std::int32_t symmetry_mode;
    // The worker's child records (capacity cb_child_capacity).
    branch_child* branch_children;
    // Root processing and the tree search: the root relaxation's objective
    // (minimisation form) and solution, the integer infeasibility of the
    // node relaxation (count -1: not counted yet), the switch of the finer
    // integrality test, the pass's root-done word and the node switches.
    double root_objective;
    double* root_x;
    std::int32_t root_x_size;
    std::int32_t tolerance_flag;
    std::int32_t root_done;
    // Whether this root has priced its binaries basic at a bound (their
    // tableau rows, about an iteration each), and under which cutoff. Zero
    // as made: a root-loop clone's controls start unpriced.
    std::int32_t root_priced;
    double root_priced_cutoff;
    // The thread's node workspace: bound propagation's queues and scratch.
    node_workspace* workspace;
    // ---- Callbacks: the worker's held nodes as the node queries see them
    // (the current node first, rebuilt before each node callback), the
    // cuts a cut callback adds for the current node only (made on first
    // use), and the children the search proposes, exposed only while the
    // branch callback runs (count in proposed_child_count).
    // branch_children holds the children a branch callback creates, with
    // room for cb_created_capacity records (cb_child_capacity is the
    // worker's own child array's).
    mip_node* cb_local_nodes[6];
    cut_pool* local_cut_pool;
    // The BQP separator's interior point of the polytope (one per column,
    // made on first use) and its word: -1 point to make, 0 in use, 1 the
    // last separation added no cut.
    double* bqp_interior;
    std::int32_t bqp_word;
    // The rows the thread's last cut-generation workspace ordered (made on
    // first use). Unlocked: only the thread that owns these controls may
    // build through it.
    struct cutgen_row_cache* cutgen_rows;
    branch_child* proposed_children;
    std::int32_t cb_created_capacity;
    // The thread's watch sets over the learned store (with activity) and
    // over the solve state's long-row store (with a store-row queue; NULL
    // without such a store).
    struct bound_row_set* bound_rows;
    struct bound_row_set* bound_rows_shared;
};

int mip_controls_create(zlmenv* env, zlmlp* lp);
// Frees the long-row watch set when the solve state has no long-row store;
// otherwise makes it when missing and fits it to the store. 0 or 1001.
int mip_controls_sync_bound_rows(zlmenv* env, mip_solve_state* state, search_controls* controls);
// The same controls for lp's data and settings, made in the extension x
// rather than lp's own (a worker's extension).
int mip_controls_create_in(zlmenv* env, zlmlp* lp, mip_ext* x);
void mip_controls_free(zlmenv* env, search_controls** controls);
void mip_controls_reset_fractions(search_controls* c);

// ---------------------------------------------------------------- callback registry

// The delete-node callback as the search raises it: through the 64-bit
// form in force, with the sequence number and the node's user handle.
void cb_call_deletenode(zlmenv* env, std::int64_t seqnum, void* node_handle);

// The control and informational callbacks as the search raises them. Each
// returns 0 when no callback is set or the search goes on; 113 or 114 when
// the user aborts (with and without an incumbent); the callback's own error
// code (1000 and above); 1006 for another nonzero result, an action the
// callback may not take, or a node relaxation whose type the callback
// changed. The calls run under the environment's callback lock.
struct callback_context;
struct node_buffer;
struct branch_child;
// wherefrom 106 or 114 (user cuts), 115 or 116 (lazy constraints); the
// counts say what the callback added to the thread's cut pool.
int cb_call_cut(zlmenv* env, int wherefrom, callback_context* ctx, std::int64_t* cuts_added,
                std::int64_t* local_cuts, std::int64_t* nonzeros_added, int* abort_loop);
// wherefrom 111, 117 or 119; x NULL: the node relaxation's solution.
// settled, a point of the problem settled_on's columns: shown in place of
// x's own values when the callback's space is that problem.
int cb_call_incumbent(zlmenv* env, callback_context* ctx, int wherefrom, double* x, int* is_feasible,
                      double objective, const double* settled = nullptr, const zlmlp* settled_on = nullptr);
int cb_call_mip_info(zlmenv* env, callback_context* ctx, search_controls* caller, int wherefrom, int call_mip,
                     int call_info);
int cb_call_solve(zlmenv* env, callback_context* ctx, std::int64_t* iterations, int* solved);
int cb_call_node(zlmenv* env, mip_solve_state* state, callback_context* ctx, node_buffer* holder, int node_class,
                 int* node_changed);
int cb_call_branch(zlmenv* env, callback_context* ctx, branch_child** children, int capacity, int* count);
int cb_call_heuristic(zlmenv* env, callback_context* ctx, int* found, double* objective, int slot);
// The informational callbacks of probing (wherefrom 107, with phase) and of
// the cut rounds (108 to 110) with their progress: only in the first pass
// before its first node, and unless forced only once the current tick count
// passed *last_ticks by 500 ticks (then *last_ticks moves up). A nonzero
// result of any of them gives 114.
int cb_invoke_info(zlmenv* env, zlmlp* problem, mip_solve_state* state, zlmlp* node_lp, int pool_index, int thread,
                   double progress, int wherefrom, int phase, std::uint64_t* last_ticks, int force);

// ---------------------------------------------------------------- row activities

// A column's lower bound rises by d (upper bound falls by |d|): the
// minimum (maximum) activity of each flagged row with a positive
// coefficient and the other activity of a row with a negative one move by
// a * step, the step widened by one unit in the last place. Returns the
// step used; 3 work units per column entry.
double sym_act_raise_lower(int col, const std::int64_t* begin, const std::int32_t* count, const std::int32_t* rows,
                           const double* values, const std::int32_t* flags, double d, double* max_act,
                           double* min_act, detclock* counter);
double sym_act_lower_upper(int col, const std::int64_t* begin, const std::int32_t* count, const std::int32_t* rows,
                           const double* values, const std::int32_t* flags, double d, double* max_act,
                           double* min_act, detclock* counter);

}  // namespace zelmo

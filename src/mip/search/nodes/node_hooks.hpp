// What node processing calls in the areas that grow beside it: node
// loading and classification, branching and pseudo-costs, the incumbent
// offers and lazy completion, the control callbacks, and the node
// reductions, heuristics and pool separation. Every one is part of the
// library and called directly: a weak link here once let a service that
// was never written pass as one that finds nothing.
#pragma once

#include <cstdint>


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
struct incumbent_store;
struct solution_pool;
struct node_buffer;
struct cut_pool_set;
struct mip_search_stats;
struct heur_stats;

// ---- node loading and classification
int node_load_lp(zlmenv* env, zlmlp* problem, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                 const char* ctype, ind_table* ind, const double* ref_lower, const double* ref_upper,
                 mip_node* node);
int node_classify_relaxation(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                             callback_context* ctx, const char* ctype, double cutoff, const sos_data* sos,
                             ind_table* ind, int* outcome);

// ---- branching and pseudo-costs
int branch_select_var(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, const char* ctype,
                      const sos_data* sos, double estimate_factor, const ind_table* ind, double* estimate_increment,
                      int* priority_floor, double* best_score, int* decided, int cutoff_recording,
                      std::int64_t depth, std::int64_t iterations, branch_child** children, int* capacity,
                      int* count);
int branch_make_children(zlmenv* env, zlmlp* node_lp, mip_ext* ext, mip_solve_state* state, const char* ctype,
                         const ind_table* ind, double cutoff, double parent_bound, branch_child* children,
                         int* count, mip_node* parent, mip_node** out_nodes, int* out_count, int processing_state,
                         int thread);
int branch_catch_same_as_parent(zlmenv* env, const zlmlp* node_lp, search_controls* controls, const char* ctypes,
                                const ind_table* ind, double cutoff, branch_child** children, int* capacity,
                                int* count, int* replaced);
void branch_child_get(const branch_child* child, int* kind, std::int32_t* column, std::int32_t* set_index,
                      double* value, std::int64_t* seqnum, double* estimate, double* est_increment,
                      double* user_estimate);
void branch_child_set_increment(branch_child* child, double v);
std::int64_t branch_child_seqnum(const branch_child* child);
void* branch_child_handle(const branch_child* child);
branch_child* branch_child_at(branch_child* children, std::int32_t k);
void pc_update(zlmenv* env, pseudocost_table* table, search_controls* controls, std::int32_t column,
               std::int64_t mark, int record, double obj_change, double frac_change, int infeasible,
               int synthetic);
double pc_estimate(zlmenv* env, pseudocost_table* table, std::int32_t column, double change);
double pc_global_down_mean(const pseudocost_table* table);
double pc_global_up_mean(const pseudocost_table* table);

// The other divisions of a node: violated sets competing with the chosen
// column, nodes without a usable point, product terms.
struct sos_ind_args;
struct miqp_side_record;
int branch_sos_select(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls, const char* ctypes,
                      const sos_data* sets, double* estimate_inc, std::int32_t* priority_floor, double* best_score,
                      branch_child** children, std::int32_t* capacity, std::int32_t* count,
                      int threads_flag);
int branch_sos_indicator(zlmenv* env, mip_solve_state* state, search_controls* controls, const sos_ind_args* a,
                         int* node_state, branch_child** children, std::int32_t* capacity,
                         std::int32_t* count);
int branch_spatial(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                   const miqp_side_record* side, const char* ctypes, int* node_state, branch_child** children,
                   std::int32_t* capacity, std::int32_t* count);

// ---- incumbents and lazy completion
int inc_update_from_node(mip_solve_state* state, incumbent_store* store, zlmlp* problem, search_controls* controls,
                         solution_pool* pool, int thread, double objective, int restart, std::int64_t node_count,
                         std::int64_t node_number, std::int64_t iterations, callback_context* ctx,
                         double* out_objective, std::int32_t* recheck, int submit_flag, int heuristic,
                         zlmenv* env, zlmlp* node_lp, mip_node* node, std::int32_t* accepted,
                         std::int32_t* detail, std::int32_t* outcome);
int node_lazy_loop(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                   callback_context* ctx, const char* ctype, double* objective, int restore,
                   int thread);

// ---- control callbacks
int cb_call_mip_info(zlmenv* env, callback_context* ctx, search_controls* caller, int wherefrom, int call_mip,
                     int call_info);
int cb_call_cut(zlmenv* env, int wherefrom, callback_context* ctx, std::int64_t* cuts_added,
                std::int64_t* local_cuts, std::int64_t* nonzeros_added, int* abort_loop);
int cb_call_node(zlmenv* env, mip_solve_state* state, callback_context* ctx, node_buffer* holder, int node_class,
                 int* node_changed);
int cb_call_branch(zlmenv* env, callback_context* ctx, branch_child** children, int capacity,
                   int* count);
int cb_call_heuristic(zlmenv* env, callback_context* ctx, int* found, double* objective, int slot);
int lp_mip_ops_active(const zlmenv* env);

// ---- node reductions and heuristics
int node_presolve(zlmenv* master_env, zlmenv* env, mip_ext* ext, mip_solve_state* state, zlmlp* problem,
                  zlmlp* node_lp, mip_node* node, search_controls* controls, int slot3, std::int64_t* reductions,
                  int* infeasible);
int node_redcost_reduce(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp,
                        search_controls* controls, const char* ctype, int* changed);
int node_probe(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state, search_controls* controls,
               int* fixed);
// The node's bound changes from position first of its change list on,
// propagated over the rows; integral bounds found go into the node LP and
// the list (*applied of them), *infeasible when they cannot hold together.
int node_propagate_late(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp,
                        search_controls* controls, std::int32_t first, std::int32_t* applied,
                        int* infeasible);
// The branching candidate column (at value) probed on both sides by
// propagation before the node branches; *outcome one of the kProbe values:
// a side the model's rows refute puts the other side's bound into the node
// LP and its change list; a side only the proof rows of pruned nodes refute
// leaves the node as it is and only the other child is made (kProbeOnly*);
// both refuted make the node infeasible.
constexpr int kProbeNothing = 0, kProbeDownHolds = 1, kProbeUpHolds = 2, kProbeInfeasible = 3, kProbeOnlyDown = 4,
              kProbeOnlyUp = 5;
int node_probe_branching(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp,
                         search_controls* controls, std::int32_t column, double value, int* outcome);
int heur_root_driver(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* ctx, mip_node* node, int* found, double* objective, int flags,
                     std::int64_t work_limit);
int heur_repair(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* user_problem, zlmlp* node_lp,
                mip_ext* ext, callback_context* ctx, mip_node* node, int* found, double* objective,
                int flags);
int heur_repair_node(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* ctx, mip_node* node, int* found, double* objective);
int heur_node_scheduler2(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* user_problem, zlmlp* node_lp,
                         mip_ext* ext, callback_context* ctx, mip_node* node, int* found, double* objective);
int heur_dispatch(zlmenv* env, heur_stats* stats, int code, mip_solve_state* state, zlmlp* problem, void* aux,
                  zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, mip_node* node, void* extra, int thread,
                  int pass, int batch, std::int64_t iter_offset, int* found_out, double* objective_out,
                  int start_index);

// ---- statistics and pools
std::int64_t mipprog_checkpoint_ref(zlmenv* env, mip_search_stats* stats);
double mipstats_node_cut_ratio(zlmenv* env, mip_search_stats* stats);
// The shared pool's cuts violated at the node point x, moved into the
// set's new-cut pool of thread (the exchange then brings them into the node
// LP). A cut is a candidate when its violation exceeds min_violation, its
// efficacy (violation over the row's Euclidean norm) exceeds min_efficacy
// and min_score, and the incumbent (when given) satisfies it; candidates go
// by efficacy, the first candidate_limit of them considered, at most
// cut_limit taken and only those within rel_efficacy of the best, until
// their nonzeros reach nonzero_limit. The scan stops once it has read
// scan_limit nonzeros. source NULL: the set's own shared pool. flags bit 0
// (kPoolSepKeepIncumbentViolated) takes cuts the incumbent violates too;
// charge 0 leaves the scan's work to a caller that counted it.
int cpool_separate_node(zlmenv* env, cut_pool_set* set, int thread, const double* x, const double* incumbent,
                        const double* lower, double min_violation, double min_efficacy, double min_score,
                        double rel_efficacy, const double* upper, const double* reduced_costs, void* source,
                        int columns, int flags, std::int64_t candidate_limit, std::int64_t cut_limit,
                        std::int64_t scan_limit, std::int64_t nonzero_limit, int charge);
constexpr int kPoolSepKeepIncumbentViolated = 1;

}  // namespace zelmo

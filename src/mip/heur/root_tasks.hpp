// The root tasks that search for points beside the root processing, each
// on a problem copy prepared by heur_task_prepare: the sub-MIP left after
// dual fixing, the covering greedy and the Lagrangian covering heuristic,
// the clique search (also a heuristic of the search workers), the
// least-degree dive on the column graph, the grouped-binary sub-MIP, and
// the tasks around the zero-objective heuristic and the objective-target
// search. The concurrent runner calls them through these declarations.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_node;
struct mip_solve_state;
struct callback_context;
struct detclock;
struct heur_rand_stream;

inline constexpr std::int64_t kTaskNoNodeLimit = 9223372036800000000LL;

// ---------------------------------------------------------------- dual-fixing sub-MIP

// Fixes integer columns by a dual argument on the rows' activity ranges,
// presolves what is left and solves it as a MIP (node_limit nodes) when
// presolve keeps at most half the nonzeros; the point mapped back is
// checked on the model and offered. mode has no effect. *out_flag is 0 on
// return: this task never asks for a run without node limit.
int root_task_reduced_submip(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state, int mode,
                             std::int64_t node_limit, int* out_flag);

// ---------------------------------------------------------------- covering

// The covering workspace: a pure binary problem whose rows all read "at
// least need_i of the row's columns at 1", minimised. The pointers are not
// owned; the arrays after the header are.
struct cover_work {
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t sense;
    double offset;
    const double* cost;
    const double* lb;
    const double* ub;
    const std::int64_t* row_beg;
    const std::int64_t* row_end;
    const std::int32_t* row_col;
    const std::int64_t* col_beg;
    const std::int32_t* col_cnt;
    const std::int32_t* col_row;
    std::int32_t* need;
    std::int32_t* surplus;
    std::int32_t* order;
    double* lcost;
    double* lsol;
    double* score;
    std::int32_t* remain;
    std::int32_t* uncov;
};

int heur_cover_create(zlmenv* env, cover_work** out, std::int32_t m, std::int32_t n);
void heur_cover_free(zlmenv* env, cover_work** work);
// *not_applicable 1 when the problem is not a pure binary covering problem
// (ranged or equality rows, a non-binary column with nonzeros, a row of
// another kind). The status of building missing row classes, else 0.
int heur_cover_load(zlmenv* env, cover_work* w, zlmlp* problem, mip_solve_state* state, int* not_applicable);
// u_i = least cost ratio c_j / sum(1 / need) over the row's columns.
void heur_cover_initial_multipliers(cover_work* w, double* u, detclock* ticks);
// lcost = c - u^T A over rows with |u_i| > 1e-9; *bound (may be NULL) =
// offset + sum u_i need_i.
void heur_cover_lagrange_costs(cover_work* w, const double* u, double* bound, detclock* ticks);
// The greedy cover on Lagrangian scores, redundant columns removed
// afterwards. *fail 1 when no cover was reached. 0 or 1001.
int heur_cover_greedy(zlmenv* env, cover_work* w, const double* u, double* x, double* value, int* fail,
                      std::int32_t* order, std::int32_t* chosen);
// Drops the dearest chosen columns whose rows stay covered without them.
void heur_cover_remove_redundant(cover_work* w, double* x, double* value, std::int32_t* surplus, const double* cost,
                                 detclock* ticks);
// The oracle of the subgradient optimiser: L(u) into *bound, a
// subgradient into g (may be NULL).
using heur_oracle_fn = int (*)(void* data, std::int32_t m, const double* u, const char* sign, double* g,
                               double* bound, detclock* ticks);
int heur_cover_oracle(void* data, std::int32_t m, const double* u, const char* sign, double* g, double* bound,
                      detclock* ticks);
// Subgradient optimisation from u (on return the best multipliers);
// sign 'P' keeps a multiplier >= 0, 'N' <= 0. 0, 1001 or a limit status.
int heur_cover_subgradient(zlmenv* env, heur_oracle_fn oracle, void* data, std::int32_t m, double* u,
                           const char* sign, double ub, double* best_bound, double* step, std::int64_t limit);
// Multipliers of rows not covered by columns fixed at 1 scaled by a draw
// in [1 - d, 1 + d), the others 0.
void heur_cover_perturb(cover_work* w, double* u, heur_rand_stream* random, detclock* ticks, double d);

int heur_cover_greedy_task(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                           callback_context* cbctx, mip_node* node, int* found, double* objective, int tag);
// The Lagrangian covering heuristic: subgradient bounds, perturbed greedy
// covers and fixing walks until a better cover is found, the bound reaches
// the value to beat, or a walk fixes nothing more.
int heur_cover_lagrange_task(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                             callback_context* cbctx, mip_node* node, int* found, double* objective, int tag);

// ---------------------------------------------------------------- clique search

// Depth-first search for a feasible point of a pure binary problem over
// the state's clique table. mode 0: root task (20 ticks, no lookahead);
// 1: search worker (10000 ticks, failed-literal lookahead). *exhausted 1
// only when every alternative was explored without a solution and no
// leaf left a free column unbranched. 1001 on allocation failure, else 0.
int heur_clique_search_task(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                            callback_context* cbctx, mip_node* node, int mode, int* found, double* objective,
                            int* exhausted, int tag);

// ---------------------------------------------------------------- least-degree dive

int heur_degree_dive_task(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                          callback_context* cbctx, mip_node* node, int* found, double* objective, int tag);

// ---------------------------------------------------------------- grouped binaries

int heur_group_submip_task(zlmenv* env, zlmlp* orig, zlmlp* problem, mip_solve_state* state);
int heur_group_submip(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                      callback_context* cbctx, mip_node* node, int* found, double* objective, int tag);
// The group key of a binary column with count nonzeros whose rows have
// the classes in class_bits (bit t for class t).
std::int32_t heur_group_key(std::int32_t count, std::uint32_t class_bits);

// ---------------------------------------------------------------- shared heuristics

// The zero-objective sub-MIP on the whole problem while there is no
// incumbent and the objective is not all zero.
int root_task_zero_objective(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state);
// The objective-target search with hidden parameter 2185 set for the call
// (2 for the variant, 3 with a nonzero value) and put back afterwards.
int root_task_target_search(zlmenv* env, zlmlp* orig, zlmlp* copy, mip_solve_state* state, int no_target,
                            int single_pass, double value, int variant);

}  // namespace zelmo

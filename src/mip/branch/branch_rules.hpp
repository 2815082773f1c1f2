// The branching rules that measure before they choose: the pseudo-cost rule
// with its reliability trials (strong-branching trials on the candidates
// whose pseudo-costs are not yet trusted) and the strong-branching rule.
// Both read the candidate arrays of the search controls and leave the
// chosen column, its first direction and the estimated rises of its two
// children.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct search_controls;
struct sos_data;
struct ind_table;
struct detclock;

// ---------------------------------------------------------------- selection

// Product selection over the candidates with a nonnegative down score:
// the first largest (max(d,0)+1e-6)(max(u,0)+1e-6) wins. When the
// runner-up reaches 0.9 best - 1.002001e-6 the choice is a near tie: the
// candidates below that band are dropped (down score -1), *tie is 1 and a
// preferred candidate still present becomes the choice. Returns the best
// product (-1e75 and index -1 when no candidate is present).
double pc_select_best(std::int32_t frac_count, std::int32_t ind_count, double* down_score, double* up_score,
                      std::int32_t preferred, std::int32_t* index, double* best, int* tie, detclock* ticks);

// ---------------------------------------------------------------- reliability

// The reliability threshold of setting -2: fewer trials as the trial
// iterations grow against a quarter of all LP iterations (t), scaled by
// the search's thread count; 2 for a node QCP.
std::int64_t pc_dynamic_threshold(std::int64_t lp_iterations, std::int64_t trial_iterations, int threads,
                                  int node_qcp);
// How many candidates in a row may fail to improve before the trials stop:
// 8, more the larger the share of candidates with an untried direction.
std::int32_t pc_trial_lookahead(std::int32_t count, std::int32_t unseen, int quadratic);

// Fractions of column j at x: f = x - floor(x + int_tol); down max(0, f),
// up max(0, 1 - f). A column with indicator relations in the table is a
// binary whose children set it to 0 and 1: down x and up 1 - x (none
// within int_tol), each widened by the violation of the relations the
// child's value switches on.
void pc_fraction_split(const ind_table* table, double* x, std::int32_t column, double* down, double* up,
                       double* fraction, double int_tol, double feas_tol, detclock* ticks);

// Decision by an integral trial child: among the candidates whose child
// has mark 0, the child of the smallest objective (up before down per
// candidate). Returns 1 and fills the outputs when one exists.
int sb_pick_integral_child(std::int32_t count, const std::int32_t* cols, const double* values,
                           const double* down_obj, const double* up_obj, const std::int32_t* down_mark,
                           const std::int32_t* up_mark, double sense, double node_bound, std::int32_t* column,
                           char* direction, double* down_est, double* up_est, double* value, double* score);

// Decision by children beyond the cutoff: such a child's bound goes into
// the node (its bound-change list and LP) and the other child's objective
// raises the node bound. *fixed is 1 when a column was fixed; the outputs
// then name the first one. 0 or a bound writer's status.
int sb_apply_cutoff_fixings(zlmenv* env, zlmlp* lp, search_controls* controls, const char* ctype,
                            std::int32_t count, const std::int32_t* cols, const double* values,
                            const double* down_obj, const double* up_obj, double sense, double cutoff,
                            std::int32_t* column, char* direction, double* down_est, double* up_est, double* value,
                            double* score, int* fixed);

// Trials on the candidates whose pseudo-costs are not reliable, then the
// scores of every candidate. 0, 1001, or 114, 108, 132 for a trial stopped
// by an abort, the time or the deterministic time limit. Counts set to 0
// mean: branch on the column left in the outputs.
int pc_reliability_trials(zlmenv* env, zlmlp* lp, mip_solve_state* state, search_controls* controls,
                          const char* ctype, const sos_data* sos, const ind_table* ind, int record,
                          std::int64_t iterations, std::int32_t* frac_count, std::int32_t* ind_count,
                          double* down_score, double* up_score, int* trials_done, int* status_work,
                          double* down_rise, double* up_rise, std::int32_t* column, char* direction,
                          double* down_est, double* up_est, double* value, double* score, int* decided,
                          std::int32_t* priority_limit);

// ---------------------------------------------------------------- rules

// Variable selection 2. best comes in as the caller's best score; the
// outputs change only for a better candidate.
int branch_pseudocost_rule(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                           const char* ctype, const sos_data* sos, const ind_table* ind, std::int32_t* column,
                           char* direction, double* down_est, double* up_est, double* best, double* value,
                           int* decided, int record, std::int64_t iterations, std::int32_t* priority_limit);

// Variable selection 3: penalties, fixing by penalties, trials of the
// ZLM_PARAM_STRONGCANDLIM best candidates, choice by the product of rises.
int branch_strong_rule(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                       const char* ctype, const sos_data* sos, const ind_table* ind, std::int32_t* column,
                       char* direction, double* down_est, double* up_est, double* score, double* value,
                       int* decided, std::int64_t iterations);

}  // namespace zelmo

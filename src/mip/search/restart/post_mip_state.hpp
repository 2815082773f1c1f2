// The MIP state across a nested presolve: the reduced problem presolved
// again, its presolve folded into the original problem's so that the
// original problem maps straight onto the newest reduced problem, and the
// solutions of a reduced search carried back into the original problem.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct clique_table;
struct clk_timer;

// A reduced problem presolve cannot take once more without losing its
// correspondence with the original problem: range or general-constraint
// columns of its own, quadratic data.
inline constexpr int kNestedWrongShape = 9013;

// 1 when red (the original problem's reduced problem) can be presolved
// again and folded: a MIP with no range columns, no reformulated
// constraints and no quadratic data; else 0.
int post_nested_presolve_supported(const zlmlp* lp, const zlmlp* red);

// Presolves red (NULL: the state's reduced problem) again and folds the
// result into lp's presolve state; the old reduced problem is freed and
// the newer one hangs in lp's state (none when presolve solved it). 0, a
// presolve outcome (1101, 1117, 1118: nothing changed), 1001, 1002, 1023,
// 3003 or 9013 (red is not the state's reduced problem or has the wrong
// shape).
int post_mip_nested_presolve(zlmenv* env, zlmlp* lp, zlmlp* red);

// The presolve rounds of a MIP: lp presolved (when it has no presolve
// yet), then round after round its reduced problem prepared for the
// search (solve state, root tables, implications, cliques), probed from
// the second round on, its solutions carried back to lp, its proven bounds
// made its own, and presolved again and folded into lp's presolve. Without
// a fresh presolve the first round's nested presolve is always followed by
// another round; after that a round follows only while the last one left
// fewer than (1 - frac) of its columns, frac growing by step each time.
// folds (may be NULL) gets the nested presolves folded. 0 (also when a
// later round's problem cannot be presolved again), or the first nested
// presolve's or a round step's code.
int post_mip_presolve_rounds(zlmenv* env, zlmlp* lp, int probe, clk_timer* timer, double frac,
                             double step, int* folds);

// The probing level of a presolve round on lp: probe when nonzero; else 1
// for indicators, semi-continuous columns or binary SOS1 sets, -1 when the
// columns outnumber five times the rows plus 1000, 0 otherwise.
int post_probe_mode(const zlmlp* lp, int probe);

// The folding step alone: red's own presolve state (inner) joins lp's
// (outer). On return red is freed and lp's reduced problem is the inner
// state's. 0, 1001 or 9013.
int post_fold_nested_presolve(zlmenv* env, zlmlp* lp);

// The incumbent of red's store (and the solutions it keeps, best last)
// mapped back to lp's columns, checked on lp's model when the settings ask
// for it, and offered to lp's store in slot. accepted (may be NULL) gets 1
// when lp's store took any. 0 or an error code.
int post_carry_incumbents(zlmenv* env, zlmlp* lp, zlmlp* red, int slot, int* accepted);

// The live cuts of red's shared cut list (or of its first thread pool
// while the list is empty) crushed through red's own presolve into its
// newer reduced problem, shifted by the crushed offset, tightened when
// 'L', and added to the newer problem's shared cut set (made when missing)
// unless empty. Cuts the crush cannot express stay behind. carried (may
// be NULL) gets the count added. 0 or an error code.
int post_carry_cuts(zlmenv* env, zlmlp* red, zlmlp* newer, std::int32_t* carried);

// The cliques of red's root clique table carried into the root clique
// table of newer (red's own presolve's reduced problem; its solve state
// and table made when missing) through red's column status map, then
// reduced by newer's bounds. 0 or an error code.
int post_carry_state_cliques(zlmenv* env, zlmlp* red, zlmlp* newer, std::int32_t* carried);

// The implications of red's solve state whose binary and target columns
// both survive red's presolve (the binary as a binary, the target not)
// carried into newer's implication table when they say more than newer's
// bounds. 0 or an error code.
int post_carry_implications(zlmenv* env, zlmlp* red, zlmlp* newer, std::int64_t* carried);

// 1 when lp has an SOS set of type '1' whose members are all binary.
int post_has_binary_sos1(const zlmlp* lp);

// 1 when every SOS set of lp (none included) is of type '1' with only
// binary members: sets a nested presolve turns into rows.
int post_sets_all_binary_sos1(const zlmlp* lp);

// Every type-'1' SOS set of red whose members are all binary becomes the
// row "sum of members <= 1" and leaves the sets; lp's SOS map follows.
// added (may be NULL) gets the number of rows made. 0 or an error code.
int post_sos1_rows(zlmenv* env, zlmlp* lp, zlmlp* red, int* added);

// The cliques of src, a table over red's columns, translated into dst
// over the columns of lp's newer reduced problem after a nested presolve
// whose column status map (of red's presolve) is status: a kept column
// keeps its literal's sign, a column fixed at 0 leaves the clique (-1 at
// its lower bound 0, -2 at its upper bound 0), any other removal drops the
// clique. red_lb and red_ub are red's bounds. carried (may be NULL) gets
// the number of cliques added. 0 or an error code.
int post_carry_cliques(zlmenv* env, const clique_table* src, const std::int32_t* status, const double* red_lb,
                       const double* red_ub, clique_table* dst, std::int32_t* carried);

}  // namespace zelmo

// The root's clique table from the model's rows, knapsack relaxations, row
// pairs, SOS1 sets and indicator constraints, and the rows whose binaries
// lie in one clique.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct clique_table;
struct sos_data;
struct ind_table;

// 1 for the row classes whose rows say "at most one literal is 1".
int mpre_is_clique_row_class(std::int32_t row_class);
// Cliques of the knapsack sum val_k * lit_k <= cap (val >= 0, lit_k = x_k
// or 1 - x_k by comp) into table while its literal total is below budget.
// ind becomes literals and is reordered with val (sorted ascending).
int mpre_knapsack_cliques(zlmenv* env, clique_table* table, std::int32_t n, std::int32_t* ind, double* val,
                          const std::int32_t* comp, double cap, std::int64_t budget);
// Fills the state's root clique table (made when missing) and fixes the
// binaries a knapsack shows cannot be 1 on the global bounds; sos and
// indicators may be NULL. 0, 1001.
int mpre_root_clique_reductions(zlmenv* env, zlmlp* lp, mip_solve_state* state, const sos_data* sos,
                                const ind_table* indicators);

}  // namespace zelmo

namespace zelmo {

struct detclock;

// position[index[k]] = k for k < n.
void mpre_position_map(std::int32_t n, const std::int32_t* index, std::int32_t* position, detclock* ticks);
// Finds the rows whose n >= 5 binaries lie in one clique of the root table
// and installs their record, the marked row ranges and the links of graded
// equality rows in the state (needs the state's row view). 0, 1001 or the
// status of the clique fixing pass.
int mpre_clqrow_detect(zlmenv* env, zlmlp* lp, mip_solve_state* state);
// The root's clique steps before probing: the table from the model,
// fixings from contradictory cliques, growth with dominated-clique removal,
// the clique rows. 0, 1001, a termination status, or 101 / 103 when the
// root is settled.
int mpre_root_clique_setup(zlmenv* env, zlmlp* lp, mip_solve_state* state, const sos_data* sos);
// After probing: merging along implication closures and equivalent
// literals, when the probing level asks for them.
int mpre_root_clique_merge(zlmenv* env, zlmlp* lp, mip_solve_state* state);

}  // namespace zelmo

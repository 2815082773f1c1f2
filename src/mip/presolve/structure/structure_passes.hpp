// The MIP presolve passes that use the structure between rows and the
// special ordered sets: packing rows rewritten from the cliques they belong
// to, rows tightened by cliques found inside other rows, rows implied by a
// row over a superset of their columns, rows made sparser by equality rows,
// and the reduction of the special ordered sets the presolve holds.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct presolve_state;
struct clique_table;
struct mpre_run;

// Bits of the first MIP skip word that switch these passes off.
inline constexpr int kMpreSkipSosPresolve = 32;
inline constexpr int kMpreSkipSparsify = 35;
inline constexpr int kMpreSkipDominatedRows = 36;
inline constexpr int kMpreSkipCliquePass = 43;
inline constexpr int kMpreSkipCliqueTighten = 44;

// ---------------------------------------------------------------- special ordered sets

// Settles, fixes and drops the sets of the state's SOS copy by the current
// bounds and rows, compacts the copy (freed when no set is left) and renews
// the members' marks. 0, 1001, 1117 (printed when the bounds contradict a
// set) or the status of a fixing, a row removal or the row checks.
int mpre_sos_presolve(zlmenv* env, zlmlp* lp, presolve_state* ps);
// Member j fixed at zero (nothing when it is already fixed and removed).
int mpre_sos_fix_zero(zlmenv* env, presolve_state* ps, std::int32_t j);
// One set reduced by the rows holding two or more of its members; the
// scratch arrays come in and go back neutral (counts 0, slots 1e20).
// *fixed gets the members fixed at zero. 0, 1117 (a row cannot be met, no
// message) or the status of a call.
int mpre_sos_reduce_set(zlmenv* env, presolve_state* ps, std::int32_t s, std::int32_t* row_count,
                        std::int32_t* row_list, double* slot, std::int32_t* fixed);

// The surviving sets and priority order carried into red through col_map;
// sos_info becomes each of lp's sets' index in red (-1 gone). 0, 1001 or
// the status of installing the sets (1108 printed) or the order (1109).
int mpre_map_sos_to_reduced(zlmenv* env, zlmlp* lp, zlmlp* red, const std::int32_t* col_map,
                            const std::int32_t* row_map);

// ---------------------------------------------------------------- cliques of rows

// Packing and partitioning rows over binaries become cliques; the clique
// routines grow them and fix binaries, and only when they fixed something
// are the clique rows rewritten from the cliques. 0, 1001, 1012, 1117
// (printed for the first crossed binary of the user's own problem) or the
// status of a clique routine or presolve operation.
int mpre_clique_pass(zlmenv* env, zlmlp* lp);
// The second half of the pass: the growth and, when it tightened a bound
// in the copies, the fixings and the rewrite. ratio is the number of
// cliques made per nonempty row.
int mpre_clique_rebuild(zlmenv* env, zlmlp* lp, clique_table* table, std::int32_t* row_clique, double* lb_copy,
                        double* ub_copy, double ratio);
// The fixings of the bound copies and the rewrite of every clique row from
// its clique (growth done). 0, 1001, 1012, 1117 or the status of a call.
int mpre_clique_rewrite(zlmenv* env, zlmlp* lp, clique_table* table, const std::int32_t* row_clique,
                        const double* lb_copy, const double* ub_copy);
// Rows whose binaries each take up the whole slack of the row form a
// clique; other rows' coefficients on its members are lowered by it, and a
// pure clique row that another row forces becomes an equality. 0 or 1001.
int mpre_clique_tighten(zlmenv* env, presolve_state* ps);

// ---------------------------------------------------------------- row pairs

// Inequality rows compared with the rows over a superset of their columns
// holding a multiple of them: implied rows removed, bounds of a single extra
// column derived, a binary's coefficient strengthened. effort grows by the
// share of the budget used. 0, 1001, 1117 or the status of a call.
int mpre_dominated_row_pairs(zlmenv* env, zlmlp* lp, presolve_state* ps, double* effort);
// Multiples of equality rows added to the rows over a superset of their
// columns, cancelling as many entries as possible. 0, 1001 or a
// termination code.
int mpre_sparsify_by_equalities(zlmenv* env, zlmlp* lp, presolve_state* ps, double* effort);
// Adds the best multiple of equality row eq to row x. dense holds 2 * n
// zeros and comes back zeroed; order has room for n entries.
void mpre_sparsify_row_pair(zlmenv* env, presolve_state* ps, std::int32_t eq, std::int32_t x, double* dense,
                            double* ratios, std::int32_t* order, double* work);

// ---------------------------------------------------------------- places in the rounds

// Outer round, after the parallel rows: the SOS presolve when the stall
// test holds (stalled); after probing, sparsification and dominated row
// pairs.
int mpre_structure_sos(mpre_run& r, bool stalled);
int mpre_structure_rows(mpre_run& r);
// After the rounds, first of the primal passes: the clique pass and the
// clique tightening.
int mpre_structure_post_cliques(mpre_run& r);
// After the rounds, with the indicator passes: the SOS presolve.
int mpre_structure_post_sos(mpre_run& r);

}  // namespace zelmo

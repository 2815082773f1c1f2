// The MIP presolve passes that take columns out through affine links: the
// probing of binaries (one probe, the combination of both probes and the
// budgeted pass), the collection of links between symmetric blocks and the
// substitution of the state's link forest, the substitution of columns
// decided by one binary in an equality row, and the combination of twin
// equality rows.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct presolve_state;
struct probe_undo_log;
struct var_link_forest;
struct ind_table;
struct sym_group;

// Bits of the first MIP skip word that switch these passes off.
inline constexpr int kMpreSkipProbing = 34;
inline constexpr int kMpreSkipBinaryDriven = 40;
inline constexpr int kMpreSkipTwinRows = 41;
// Bits of the second MIP skip word read by the link collection.
inline constexpr std::uint64_t kMpreSkipSymmetricLinks = 0x80;
inline constexpr std::uint64_t kMpreSkipImpliedLinks = 0x100;
inline constexpr std::uint64_t kMpreSkipOrbitLinks = 0x200;
// Marks of col_aux that keep a column out of every link.
inline constexpr std::int32_t kMpreNoLinkMarks = 0x38fff;

// ---------------------------------------------------------------- links

// Column j holds a quadratic term (off-diagonal or diagonal): no link may
// substitute it out.
bool mpre_has_quadratic_term(const presolve_state* ps, std::int32_t j);

// Replaces the state's forest by a fresh empty one covering
// max(columns, column capacity), with the links of source copied in when
// given. 0 or 1001.
int mpre_ensure_link_forest(zlmenv* env, presolve_state* ps, const var_link_forest* source);
// Substitutes the forest's links into the copy (rows rewritten once, with
// their activities when refresh is set, both copies rebuilt), pushes a
// substitution record per column and leaves the forest without links;
// *count gets the columns substituted. 0, 1001, 1117 (an emptied row
// violated; no column substituted then), 1811 for an LP copy, or the status
// of the fixed-value query.
int mpre_substitute_links(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t refresh, std::int32_t* count);
// Rewrites the references of the indicator copy to column K as references
// to column N, for x_K = -(b x_N + e) / c read as x_K = f x_N + g with
// f = -b / c and g = e / c: switch columns (complemented when f <= 0) and
// targets (sense flipped when f < 0, right-hand side r f + g); N takes the
// indicator marks. The table's indexes are rebuilt.
void mpre_indicator_substitute(zlmenv* env, ind_table* table, std::int32_t* col_marks, char* ctype, std::int32_t ncols,
                               std::int32_t K, std::int32_t N, detclock* ticks, double b, double c, double e);
// Links x_f = x_c between the columns in equal positions of the blocks of
// every symmetric pattern whose blocks share no row, have equal bounds
// position by position and carry no marks; *count gets the links added.
// row_block (per row) is zero on entry and on return. Returns the work.
std::uint64_t mpre_link_symmetric_blocks(zlmenv* env, const zlmlp* lp, const sym_group* group,
                                         const std::int32_t* col_filter, const std::int32_t* marks,
                                         const char* ctype, double* lb, double* ub, var_link_forest* forest,
                                         std::int32_t* row_block, std::int32_t* link_cycle, std::int32_t* count);
// The links mpre_link_symmetric_blocks finds on lp's current bounds, on a
// scratch forest: 0 when skipped, for a problem holding a Benders partition,
// or when memory is short.
int mpre_count_symmetric_links(zlmenv* env, zlmlp* lp, const sym_group* group);
// The columns of the group's patterns whose global bounds already fix them
// (ub - lb below 1e-10): those the symmetric links can no longer remove.
std::int64_t mpre_orbit_fixed_count(zlmenv* env, const sym_group* group, const double* lb, const double* ub);
// Links c = lb + (ub - lb) z for every non-binary column c that the two
// values of one binary z of the solve state's implication table pin to its
// two bounds. mark is a zeroed int array of max(rows, columns) entries and
// comes back zeroed.
void mpre_link_implied_pairs(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t* mark);

// ---------------------------------------------------------------- probing

// One tentative value v of the free binary j: bounds implied through its
// rows and indicators go into the two logs (restored before the return),
// its coefficients are strengthened, and a value shown infeasible fixes j
// at the other value. 0 or the status of that fixing.
int mpre_probe_once(zlmenv* env, presolve_state* ps, std::int32_t j, int v, probe_undo_log* lb_log,
                    probe_undo_log* ub_log, const std::int32_t* row_marks, std::int32_t row_limit, double* work);
// The indicators that value v of j switches on, and one step through the
// rows of their targets; *infeasible = 1 when one contradicts a row.
void mpre_probe_indicators(presolve_state* ps, std::int32_t j, int v, probe_undo_log* lb_log, probe_undo_log* ub_log,
                           int* infeasible, detclock* ticks);
// Compacts row r, recounts it and its non-continuous entries, and sorts its
// entries by decreasing |(ub - lb) a| (stable).
void mpre_refresh_probe_row(presolve_state* ps, std::int32_t r, detclock* ticks);
// The largest and smallest activity of row r over the current bounds,
// unwidened; +-1e20 when a contribution is infinite.
void mpre_row_activity_exact(const presolve_state* ps, std::int32_t r, double* max_out, double* min_out,
                             detclock* ticks);
// Bounds both probes of j agree on become lasting (the weaker one), and
// columns the two values drive to opposite bounds are linked to j. lb_logs
// and ub_logs: [0] the zero-probe's, [1] the one-probe's. 0 or the status
// of a fixing or tightening.
int mpre_probe_combine(zlmenv* env, presolve_state* ps, std::int32_t j, probe_undo_log* lb_logs,
                       probe_undo_log* ub_logs, const std::int32_t* row_marks, std::int32_t* map, double* work);
// The probing pass over the free binaries within its budget; *effort grows
// by the share of the budget used (at most 1). The links found are
// substituted at the end. 0, 1001 or the status of a probe, a combination
// or the substitution.
int mpre_probe_binaries(zlmenv* env, zlmlp* lp, int restrict_to_queue, double* effort);

// ---------------------------------------------------------------- equality rows

// Equality rows whose activity range is rhs -+ |a_b| for one binary b:
// every other column sits at a bound fixed by b and is substituted out as
// an affine function of b. 0 or 1001.
int mpre_substitute_binary_driven(zlmenv* env, presolve_state* ps);
// Pairs of equality rows that differ in one column on each side and are
// proportional on the rest: one row becomes the two-entry combination.
// 0 or 1001.
int mpre_combine_twin_rows(zlmenv* env, presolve_state* ps);
// Row dst becomes dst + x src, keeping only the column of each row that the
// other lacks (the rows share every other active column).
void mpre_combine_row_pair(presolve_state* ps, std::int32_t src, std::int32_t dst, std::int32_t* work, double x,
                           detclock* ticks);

}  // namespace zelmo

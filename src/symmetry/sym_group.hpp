// The symmetry of a MIP as patterns of interchangeable column blocks: in a
// pattern every block has the same length, and exchanging two blocks
// position by position maps the problem onto itself. A per-column index of
// the occurrences lets the orbit computations at a node touch only the
// patterns a column lies in.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_solve_state;
struct var_link_forest;
struct orbitope_groups;
struct detclock;

// The producers' list: nblocks * blocklen columns, block after block.
struct sym_pattern {
    std::int32_t skip;
    std::int32_t nblocks;
    std::int32_t blocklen;
    std::int32_t* columns;
};

struct sym_pattern_node {
    sym_pattern_node* next;
    sym_pattern* pattern;
};

// Column of pattern k, block b, position p: cols[start[k] + b * block_len[k]
// + p]. The occurrences of column c are col_begin[c] .. col_begin[c + 1] - 1
// of occ_pattern, occ_block and occ_pos, ordered by pattern, block and
// position. Patterns are stored with shorter blocks first and, for equal
// length, more blocks first.
struct sym_group {
    std::int32_t overlapping;  // some column occurs twice
    std::int64_t n_entries;
    std::int32_t max_blocks;
    std::int64_t n_blocks;
    std::int32_t n_cols;  // columns of the problem, ranged-row columns counted
    std::int32_t npatterns;
    std::int64_t* start;  // npatterns + 1
    std::int32_t* blocks;
    std::int32_t* block_len;
    std::int64_t* pat_first_block;
    std::int32_t* cols;        // n_entries
    std::int64_t* col_begin;   // n_cols + 1
    std::int32_t* occ_pattern;
    std::int32_t* occ_block;
    std::int32_t* occ_pos;
    // The view that node presolve's orbitope fixing reads (repeat flags from
    // overlapping); made with the record so that readers never write it.
    orbitope_groups* orbitopes;
    std::int32_t* repeat;
};

// Replaces lp's group by one made of the list's patterns with skip 0
// (npatterns of them, nentries columns in all). The old group is released
// first; an empty list leaves lp without a group. 0, 1001 or the status of
// creating the MIP extension.
int sym_group_build(zlmenv* env, zlmlp* lp, const sym_pattern_node* first, std::int32_t npatterns,
                    std::int64_t nentries);
void sym_group_free(zlmenv* env, sym_group** group);
// A deep copy; NULL gives NULL and 0; 1001 with *out NULL.
int sym_group_copy(zlmenv* env, const sym_group* src, sym_group** out);
// 1 when the record exists and holds at least one pattern.
int sym_group_present(const sym_group* group);
// 1 when the extension's group in use is present.
int sym_mip_has_group(const mip_ext* ext);

// The orbits of the listed columns under the blocks that agree on key (each
// key divided by scale when given) position by position: segment i of
// orbit_list ends at ends[i], never holds columns[i] and is empty for a
// column found before. With min_source, minima[i] is lowered to the least
// source value (scaled) over the segment. 0 or the arena's status.
int orbital_fixing(zlmenv* env, const sym_group* group, const double* key, const double* min_source,
                   const double* scale, std::int32_t count, const std::int32_t* columns, std::int32_t* orbit_list,
                   std::int32_t* ends, double* minima);
// out[0] = column, then its orbit; *out_count counts the column too.
int sym_column_orbit(zlmenv* env, const sym_group* group, const double* key, std::int32_t column,
                     std::int32_t* out_count, std::int32_t* out);
// One expansion: appends to list (from *end) the columns at c's positions
// in the blocks exchangeable with c's blocks, skipping and setting marks
// when given; *minimum is the least source value met (1e75 when none).
void sym_orbit_expand(const sym_group* group, const double* key, const double* min_source, const double* scale,
                      unsigned char* marks, std::int32_t column, std::int32_t* list, std::int32_t* end,
                      double* minimum, detclock* ticks);
// The orbitope view of the record (NULL without a group).
const orbitope_groups* sym_orbitope_groups(const sym_group* group);

// The column comparison of the pattern finder: 0 when columns a and b have
// the same type and number of nonzeros and bounds within 2e-10, else the
// sign of the first difference.
int sym_pattern_col_cmp(const zlmlp* lp, const double* lb, const double* ub, std::int32_t a, std::int32_t b);

// Fixes, on the root model, how many interchangeable blocks of each pattern
// rows linking them with equal coefficients force to a bound: the blocks
// with the largest values of x (NULL: the stored order) go to their upper
// bound, the smallest to their lower. Bounds change in the state's global
// arrays; with x the node LP takes them. 0, 1001 (nothing changed) or the
// status of loading the node LP.
int sym_root_fixing(zlmenv* env, zlmlp* lp, mip_solve_state* state, const sym_group* group, const double* x);

// Links the columns of every orbit of continuous columns under the
// symmetries that fix all other columns as equal in forest (bounds may
// tighten in lb and ub, the presolve's working arrays). tick_limit: tick
// units for the detection (0 none); *limit_flag (when given) is 1 when the
// detection stopped at it, which is no failure. 0, 1001, or a limit status
// of the detection as the MIP status of the same cause (no link then).
int sym_orbit_links(zlmenv* env, zlmlp* lp, mip_solve_state* state, var_link_forest* forest, double* lb, double* ub,
                    std::uint64_t tick_limit, int* limit_flag);

}  // namespace zelmo

// The machinery of one symmetry detection run: the coloured graph of a
// problem, the ordered partition with its refinement, and the backtracking
// search for automorphisms. Only the symmetry folder includes this header;
// other areas go through symmetry.hpp and sym_group.hpp.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct detclock;
struct sym_orbit_part;

// Vertices: columns 0 .. ncols-1, rows, special ordered sets, indicators,
// then auxiliary vertices (coefficients, set hubs and positions, indicator
// signs). Equal keys mean that the vertices may be mapped onto each other;
// the key order fixes the order of the initial cells.
struct sym_graph {
    std::int64_t nv;
    std::int64_t ne;
    std::int64_t* begin;  // nv + 1, the adjacency follows in the same block
    std::int64_t* adj;    // 2 ne
    std::int64_t* key;    // nv
    std::int64_t key_bound;
    std::int32_t ncols;
    std::int32_t nother;  // rows + sets + indicators
};

// mip_mode 1 colours columns by objective, bounds and type; 0 gives every
// non-continuous column and every set member a colour of its own. 0 with
// *out NULL when the problem is out of scope (quadratic parts, under 2
// columns, 2 rows or 3 nonzeros); 1001 with everything freed.
int sym_graph_build(zlmenv* env, zlmlp* lp, const double* lb, const double* ub, int mip_mode, sym_graph** out);
void sym_graph_free(zlmenv* env, sym_graph** graph);

// One level of the current path. The arrays are made on first use and kept
// when the level is entered again.
struct sym_level {
    std::int64_t queue_pos;
    std::int64_t trace_pos;
    std::int64_t cells;
    std::int64_t target;  // start of the target cell; nv for a leaf
    std::int64_t* cand;
    std::int64_t cap;
    std::int64_t next;
    std::int64_t count;
};

inline constexpr int kSymStatLeafCalls = 0;
inline constexpr int kSymStatSplitters = 1;
inline constexpr int kSymStatSplitterSize = 2;
inline constexpr int kSymStatShortTests = 3;
inline constexpr int kSymStatShortAutos = 4;
inline constexpr int kSymStatShortFails = 5;
inline constexpr int kSymStatMismatches = 6;

// The whole state of one search; every array is made once by
// sym_search_new, nothing is allocated while the search runs except the
// level records' candidate arrays and the generators it stores.
struct sym_search {
    zlmenv* env;
    std::int64_t timer_lines;
    std::int64_t nv;
    std::int64_t backtrack_level;
    std::int64_t level;
    sym_level** levels;  // nv + 1
    const sym_graph* graph;
    const std::int64_t* begin;
    const std::int64_t* adj;
    // Ordered partition: lab (position -> vertex), inv (vertex -> position),
    // cell_of (position -> start of its cell), cell_size (at cell starts).
    std::int64_t* lab;
    std::int64_t* inv;
    std::int64_t* cell_of;
    std::int64_t* cell_size;
    std::int64_t ncells;
    // Splitter queue: starts of cells in the order added; a log of the path.
    std::int64_t* queue;
    std::int32_t* in_queue;  // by cell start
    std::int64_t qread;
    std::int64_t qcount;
    // Scratch of one splitting step.
    std::int64_t* touched;
    std::int64_t* hits;      // per cell start: vertices moved to the cell's end
    std::int64_t* counter;   // per vertex: neighbours in the splitter
    std::int64_t* split_copy;
    std::int64_t* sort_key;
    std::int64_t* sort_vert;
    std::uint64_t invariant;  // hash of the splits since the level began
    // First leaf and the comparison with it.
    std::int64_t* lab0;
    std::int64_t* inv0;
    std::uint64_t* first_invariant;  // nv + 1, by level of the first path
    std::int64_t* first_cells;       // nv + 1
    std::int64_t* first_target;      // nv + 1
    std::int64_t first_leaf_level;
    std::int32_t leaf_count;
    std::int64_t stats[7];
    // Orbits of the generators found (root = smallest vertex).
    std::int64_t* orbit_parent;
    std::int32_t* orbit_size;
    std::int64_t base_len;
    std::int64_t* base;
    std::int32_t* base_orbit_len;
    std::int64_t* cycle_buf;  // 2 nv
    std::int64_t* gamma;
    std::int32_t* edge_count;  // per vertex, zero between tests
    std::int32_t ncols;
    std::int32_t nother;
    std::int64_t trace_top;
    std::int64_t* trace_start;
    std::int64_t* trace_size;
    std::int64_t** gens;  // index 1 .. leaf_count - 1
    std::int64_t* gen_len;
    const char* ctype;
    std::int32_t mip_mode;
    std::int32_t cols_only;
    std::int64_t steps;
    // Positions whose vertex may differ from the first leaf's, noted by
    // every write of lab once track is set (after the first leaf). gamma
    // (first-leaf vertex at a position -> vertex now there) is then read
    // from these positions alone, and the first leaf's order is put back
    // over them before each candidate of the backtrack level.
    std::int64_t* changed;
    std::int32_t* changed_flag;  // by position
    std::int64_t nchanged;
    std::int64_t* moved;         // first-leaf vertices that gamma moves
    std::int32_t track;
};

// Notes that position p of lab was written.
inline void sym_note_position(sym_search* s, std::int64_t p) {
    if (s->track == 0 || s->changed_flag[p] != 0) return;
    s->changed_flag[p] = 1;
    s->changed[s->nchanged++] = p;
}

// The record for graph g with every array allocated; NULL with 1001.
sym_search* sym_search_new(zlmenv* env, const sym_graph* g, const char* ctype, int mip_mode, int cols_only,
                           int* status);
void sym_search_free(zlmenv* env, sym_search** search);

// Initial partition from the keys, refined to an equitable one.
void sym_refine_initial(sym_search* s, const std::int64_t* keys, detclock* ticks);
// Runs the splitter queue to its end.
void sym_refine(sym_search* s, detclock* ticks);
// Makes vertex v a singleton cell and refines.
void sym_individualize(sym_search* s, std::int64_t v, detclock* ticks);
// Restores the partition and the queue to the start of the current level.
void sym_undo_to_level(sym_search* s, detclock* ticks);
// The level record of level lv, made on first use (NULL on failure).
sym_level* sym_level_at(sym_search* s, std::int64_t lv);
// Enters the current level: its record takes the queue and trace positions.
int sym_level_enter(sym_search* s);

// Finds generators of the automorphism group. deadline: tick counter value
// (all bits set for none). 0 (also when stopped by budget or deadline),
// 1001, -1001, or the status of the termination check.
int sym_search_run(zlmenv* env, sym_search* s, mip_solve_state* state, std::uint64_t deadline);

// The orbits of lp's columns, the graph coloured by type too (when lp has
// types) and every column a target, joined into cols. 0, 1001 or the
// search's status.
int sym_detect_column_orbits(zlmenv* env, zlmlp* lp, sym_orbit_part* cols, const double* lb, const double* ub);

// The report of the group order found (the product of the nonzero base
// orbit lengths) on the results channel: only for a nontrivial group, after
// at least one progress line and with ZLM_PARAM_MIPDISPLAY not 0.
void sym_report_order(zlmenv* env, const std::int32_t* base_orbit_len, std::int64_t base_len,
                      std::int64_t timer_lines, const mip_solve_state* state);

// Turns the generators of a finished MIP-mode search into lp's group.
int sym_group_from_generators(sym_search* s, zlmenv* env, zlmlp* lp);

}  // namespace zelmo

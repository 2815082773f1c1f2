// MIP records a problem holds (extension, search state, solution pool, lock
// set) as the problem area creates, resets and frees them.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct sym_group;
struct pool_filter_set;
struct solution_pool;
struct benders_record;

// Frees the problem's node link record.
void mip_free_node_link(zlmenv* env, zlmlp* lp);
// Gives lp a fresh node link over its columns that carries only the column
// types ctype (no marker, no solve state), in place of any it had.
int mip_set_coltype_link(zlmenv* env, zlmlp* lp, const char* ctype);
// Frees the MIP extension with everything it holds; clears mip.
void mip_ext_free(zlmenv* env, zlmlp* lp);
// Frees the MIP data of the problem data (user cuts, lazy constraints, SOS,
// general constraints, indicators, column types); nint becomes 0.
void mip_data_free(zlmenv* env, zlmlp* lp);
// Resets the extension's solve data, keeping the priority order (bit 1)
// and the MIP starts (bit 2); flags 0 also frees the extension.
void mip_data_reset(zlmenv* env, zlmlp* lp, std::int32_t keep_flags);
// Takes the column-type array over, counts nint, marks the range columns
// 'C', sends change code 9 and sets the problem type.
int mip_install_ctype(zlmenv* env, zlmlp* lp, char* ctype);
// Rounds the bounds of every column whose type is neither 'C' nor 'S' to
// integers, warning once when a bound moved by more than the tolerance.
void mip_round_type_bounds(zlmenv* env, double* lb, double* ub, const char* ctype,
                           std::int32_t n);
// 1 when the MIP extension holds the state of a MIP solve.
int mip_has_solve_state(const zlmlp* lp);

// The MIP search state of a problem.
int bc_state_free(zlmenv* env, zlmlp* lp);
void mip_release_symmetry(zlmenv* env, mip_ext* ext);
// Installs group as the extension's own group and its group in use, after
// releasing the one it held (a shared one is only unreferenced).
void mip_ext_set_sym_group(zlmenv* env, mip_ext* ext, sym_group* group);
// Lets a worker's extension read the owner's group under the owner's lock
// and share count (nothing when the owner holds none of its own).
void mip_ext_share_sym_group(mip_ext* owner, mip_ext* worker);
void mip_locks_free(zlmenv* env, zlmlp* lp);

// The solution pool and its filters.
void pool_free(zlmenv* env, solution_pool** pool);
void pool_filters_free(zlmenv* env, pool_filter_set** filters);
void pool_filters_drop_types(zlmenv* env, pool_filter_set* filters);
void pool_note_problem_change(zlmenv* env, zlmlp* lp, std::int32_t level);

// The quadratic-MIP side record and the Benders record (laid out in
// mip/benders/benders.hpp).
struct miqp_side_record {
    // Base column count n: columns 0 .. n-1 are the problem's own, the
    // product columns follow them.
    std::int32_t count_a;
    // The diagonal q_jj of Q over the n base columns (0 where Q has none).
    double* values;
    // ---- Linearised quadratic terms. Column-wise map of all of Q (both
    // triangles): column j's entries at term_begin[j] .. + term_count[j],
    // each with its row (the other factor), its value and the product
    // column standing for the term. An entry below the diagonal (row > j)
    // names its cross term's product column, its twin above the diagonal
    // holds -1; a diagonal entry names a column only when it is also a
    // square term. Square form: square column square_column[t] stands for
    // square_factor[t]^2. Arrays owned by the record; the map is absent
    // when Q is separable.
    std::int32_t aux_columns;  // product columns P of all kinds
    std::int64_t* term_begin;
    std::int32_t* term_count;
    std::int32_t* term_partner;
    std::int32_t* term_product;
    double* entry_value;
    std::int64_t entry_count;
    std::int32_t squares;
    std::int32_t* square_factor;
    std::int32_t* square_column;
    // The KKT problem "kkt" of the indefinite QP (owned; NULL until one is
    // attached): 2n + 3m columns x, s, y, d, w and n + 2m equality rows,
    // column k of the first n + m complementary to column k + n + 2m.
    zlmlp* qside_kkt;
};
void miqp_side_free(zlmenv* env, zlmlp* lp);
int miqp_side_create(zlmenv* env, zlmlp* lp);
// Frees the arrays and the KKT problem; the emptied record stays attached.
void miqp_qside_clear(zlmenv* env, zlmlp* lp);
// 1 when lp's record holds the column-wise map.
int miqp_has_qside(const zlmlp* lp);
// 1 when lp has a record without the column-wise map.
int miqp_qside_without_map(const zlmlp* lp);
zlmlp* miqp_qside_kkt(const zlmlp* lp);
// The clone's record made equal to the source's (dropped when the source
// has no "indefqp"); on failure the clone holds no record.
int miqp_side_copy(zlmenv* env, const zlmlp* src, zlmlp* dst);

// Test seam: what the node steps of linearised QPs did in every search
// since a test last cleared the counts, so that an end-to-end run can show
// that spatial branching divided nodes and that the KKT complementarity
// reduction ran and pinned columns. The counts do not feed back into the
// search.
struct miqp_node_counts {
    std::atomic<std::int64_t> spatial_branches{0};      // nodes divided on a factor's range
    std::atomic<std::int64_t> complementarity_runs{0};  // node reductions over the KKT problem
    std::atomic<std::int64_t> complementarity_rows{0};  // pinned bounds it added as node rows
    void clear() {
        for (auto* c : {&spatial_branches, &complementarity_runs, &complementarity_rows})
            c->store(0, std::memory_order_relaxed);
    }
};
extern miqp_node_counts miqp_test_node_counts;

void bend_free_record(zlmenv* env, benders_record** record);
int bend_is_original_problem(const zlmlp* lp);
// 1 for a problem the Benders decomposition built itself (its master).
int bend_is_internal_problem(const zlmlp* lp);

}  // namespace zelmo

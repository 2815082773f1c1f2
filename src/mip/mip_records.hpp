// MIP records a problem holds (extension, search state, solution pool, lock
// set) as the problem area creates, resets and frees them.
#pragma once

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
    std::int32_t count_a;
    std::int32_t count_b;
    double* values;
    zlmlp* work_lp;
    // ---- Linearised quadratic terms: a copy whose products (or squares)
    // of columns stand as auxiliary columns after the first columns.
    // Product form: per column j of the first ones, pairs (partner k >= j,
    // product column p or -1) at term_begin[j] .. + term_count[j]. Square
    // form (no per-column lists): square column s[t] stands for
    // factor[t]^2. Arrays owned by the record.
    std::int32_t aux_columns;
    std::int64_t* term_begin;
    std::int32_t* term_count;
    std::int32_t* term_partner;
    std::int32_t* term_product;
    std::int32_t squares;
    std::int32_t* square_factor;
    std::int32_t* square_column;
    // The auxiliary complementarity problem of the nodes (owned; NULL
    // until one is attached): f columns and m rows, its first 2f - 3m
    // columns the problem's first columns, column j + m the complementary
    // partner of each of its first f - m columns.
    zlmlp* qside_kkt;
};
void miqp_side_free(zlmenv* env, zlmlp* lp);

void bend_free_record(zlmenv* env, benders_record** record);
int bend_is_original_problem(const zlmlp* lp);
// 1 for a problem the Benders decomposition built itself (its master).
int bend_is_internal_problem(const zlmlp* lp);

}  // namespace zelmo

// The separable form of a problem's quadratic constraints that bound
// propagation and the cone cuts read: per constraint square terms w x^2,
// mixed terms g y^2 + u y, linear terms h z and a right-hand side, with a
// map from each column to the constraints it enters.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;

struct cone_record {
    double feastol;  // the feasibility tolerance at creation
    double zerotol;
    std::int32_t cut_status;  // kept by the cone cut routines
    std::int32_t ncons;
    std::int32_t ncols;
    std::int64_t nterms;
    // The term columns of each constraint as built, the head first.
    std::int64_t* orig_begin;  // [ncons + 1]
    std::int32_t* orig_col;    // [nterms]
    // Square terms; the head's square, when it stays, has the negative
    // weight. sq_begin is orig_begin while no constraint has a linear part.
    std::int64_t* sq_begin;  // [ncons + 1]
    std::int32_t* sq_col;    // [nterms]: the square terms, then the mixed ones
    double* sq_coef;         // [nterms], likewise
    // Mixed and linear terms and the right-hand sides: all NULL when no
    // constraint has a linear part. The mixed columns and square weights
    // sit behind the square terms in sq_col and sq_coef.
    std::int64_t* mx_begin;  // [ncons + 1]
    std::int32_t* mx_col;
    double* mx_qcoef;
    double* mx_lcoef;
    std::int64_t* lin_begin;  // [ncons + 1]
    std::int32_t* lin_col;
    double* lin_coef;
    double* con_rhs;  // [ncons]; a constraint of squares alone reads <= 0
    // For each column the constraints of its terms (once per term), in
    // constraint order and, within one, squares, linear, mixed.
    std::int64_t* col_con_begin;  // [ncols + 1]
    std::int32_t* col_con;
    std::int32_t aux_word;
    // The root cut loop solved the continuous cone relaxation once for its
    // point and a possible incumbent (a new record starts each pass).
    std::int32_t cutloop_relaxed;
};

// A record for ncons constraints of nterms terms over ncols columns:
// orig_begin, orig_col, sq_col and sq_coef allocated (uninitialised),
// sq_begin = orig_begin, no mixed or linear part, no column map. 0 or 1001
// (*out NULL).
int mpre_cone_create(zlmenv* env, cone_record** out, std::int32_t ncols, std::int32_t ncons, std::int64_t nterms);
// A full copy. 0 or 1001 (nothing left allocated, *out NULL).
int mpre_cone_clone(zlmenv* env, cone_record** out, const cone_record* src);
// Frees the record and clears the pointer; NULL ignored.
void mpre_cone_free(zlmenv* env, cone_record** record);
// Builds the record from the cone form of the quadratic constraints of qcp
// (every quadratic term the square of one column, the head with weight -1
// once the constraint is multiplied by +1 for 'L' and -1 otherwise) and
// installs it in the state's slot, which is cleared first. 0 or 1001 (the
// slot left empty).
int mpre_cone_build(zlmenv* env, const zlmlp* qcp, mip_solve_state* state);
// The slot's free function.
void mpre_cone_free_content(zlmenv* env, void* record);
// The record in the state's slot, or NULL.
const cone_record* mpre_cone_of(const mip_solve_state* state);

}  // namespace zelmo

// The proof row of a node LP that ended infeasible or stopped at the
// objective limit: the rows aggregated with the LP's multipliers (and, for
// a cut-off LP, the objective bounded by the cutoff) into one inequality
// sum_j d_j x_j >= S that every solution better than the cutoff satisfies
// while the node's box violates it. Clause learning and the proof-row cuts
// both start from it.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct search_controls;

// The node LP's data in the problem's units, its multipliers and the proof
// row, in one block from the environment (freed with the record).
struct node_proof {
    zlmenv* env = nullptr;
    void* block = nullptr;
    std::int32_t n = 0, m = 0;
    double *lb = nullptr, *ub = nullptr, *rhs = nullptr, *range = nullptr, *obj = nullptr;
    char* sense = nullptr;
    std::int64_t* beg = nullptr;
    int* ind = nullptr;
    double* val = nullptr;
    double *y0 = nullptr, *y = nullptr;
    // The proof row: count entries of columns, coefficients and bounds on
    // their rounding errors; the right-hand side.
    std::int32_t count = 0;
    std::int32_t* cols = nullptr;
    double *coefs = nullptr, *errors = nullptr;
    double proof_rhs = 0;
    std::int32_t cutoff = 0;  // 1 when the objective row took part
    node_proof() = default;
    node_proof(const node_proof&) = delete;
    node_proof& operator=(const node_proof&) = delete;
    ~node_proof();
};

// What node_proof_build found.
inline constexpr int kProofNone = 0, kProofGlobal = 1, kProofLocal = 2;

// Builds the proof of the node LP into *d. with_cutoff 0 takes only
// infeasible LPs. keep: the magnitude below which an aggregated coefficient
// is dropped from the row (its rounding error included). *found: kProofNone,
// kProofGlobal, or kProofLocal when a row valid only at this node carries a
// multiplier (the row is then not valid elsewhere). Returns 0 or 1001; a
// failed LP query gives kProofNone.
int node_proof_build(zlmenv* env, zlmlp* node_lp, mip_solve_state* state, search_controls* controls,
                     int with_cutoff, double keep, node_proof* d, int* found);

}  // namespace zelmo

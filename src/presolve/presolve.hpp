// Presolve, postsolve and scaling: the face of the presolve area to the rest
// of the library.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// Keep-in-step modes of a presolved copy.
inline constexpr std::int32_t kInStepOff = 0;
inline constexpr std::int32_t kInStepOn = 1;
inline constexpr std::int32_t kInStepMirroring = 2;

struct presolve_state {
    std::int32_t reduce_mode;   // ZLMPARAM_Preprocessing_Reduce when presolve ran
    std::int32_t in_step;       // 0 not kept in step, 1 kept, 2 a change is mirrored
    zlmlp* reduced;             // the presolved problem (attached, owned)
    double red_objoffset;
    std::int32_t* rowmap;       // unreduced row -> presolved row (negative: removed)
    std::int32_t* colmap;       // unreduced column -> presolved column (negative: removed)
    std::int32_t rowmap_space;
    std::int32_t colmap_space;
    std::int32_t nrows_known;
    std::int32_t ncols_known;
};

// One reformulated constraint hung on a problem, freed through its own
// operation.
struct gc_reform_node;
struct gc_reform_ops {
    void (*free_data)(zlmenv* env, void* data);
};
struct gc_reform_node {
    gc_reform_node* next;
    void* data;
    const gc_reform_ops* ops;
};

// Frees the presolved copy (nothing while a change is mirrored into it);
// the problem keeps the larger of its own and the copy's file multipliers.
void pre_free_state(zlmenv* env, zlmlp* lp);
void pre_free_hook_list(zlmenv* env, zlmlp* lp);

// Scale factors: drop them (the problem counts as unscaled afterwards).
void scale_drop_factors(zlmenv* env, zlmlp* lp);
int scale_has_owned_factors(const zlmlp* lp);

// Maps a primal (column) or dual (row) vector of the problem onto its
// presolved problem; 1103 without one.
int post_crush_x(zlmenv* env, zlmlp* lp, const double* x, double* out);
int post_crush_pi(zlmenv* env, zlmlp* lp, const double* pi, double* out);

}  // namespace zelmo

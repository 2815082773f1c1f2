// Propagation records of the general-constraint kinds: each kind's
// presolve slot appends its records to the bound propagation engine handed
// over as the presolve context.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct gc_holder;
struct prop_engine;

// Slot of the piecewise-linear kind: one record per constraint with one
// result and one argument column; 0 or 1001.
int pwl_pre_register(zlmenv* env, zlmlp* lp, void* context, void* record, gc_holder* holder);
// Slot of the indicator kind: one record per constraint, watching the
// columns of its row and its indicator column; 0 or 1001.
int ind_presolve_register(zlmenv* env, zlmlp* lp, void* context, void* record, gc_holder* holder);
// Lets every general constraint append its records to the engine.
int gc_register_propagation(zlmenv* env, prop_engine* e, zlmlp* lp);

}  // namespace zelmo

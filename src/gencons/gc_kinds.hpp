// Registry of general-constraint kinds held by each environment, and the
// table of seven operations through which the store reaches everything a
// kind means.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct gc_holder;
struct gc_store;
struct presolve_state;
struct detclock;

// Slots in order free, attach, copy, linearise, register with presolve,
// check at a point, write in LP form. An empty slot means the kind takes no
// part in that operation.
struct gc_kind_ops {
    void (*free)(zlmenv* env, void** record);
    int (*attach)(gc_holder* holder, void* record, detclock* counter, int kind, gc_store* store);
    int (*copy)(zlmenv* env, const gc_holder* src_holder, const void* src, void** out);
    int (*linearise)(zlmenv* env, zlmlp* lp, void* record, gc_holder* holder);
    int (*presolve)(zlmenv* env, zlmlp* lp, void* context, void* record, gc_holder* holder);
    int (*check)(zlmenv* env, const void* record, const double* x, const gc_holder* holder);
    int (*write_lp)(const void* record, const char* name, zlmenv* env, zlmlp* lp, void* line,
                    char** colnames);
};

// Kind numbers of the public constants.
inline constexpr int kGcIndicator = 6;
inline constexpr int kGcMinExpr = 7;
inline constexpr int kGcMaxExpr = 8;
inline constexpr int kGcPwl = 9;
inline constexpr int kGcLastKind = 27;

// Registers the built-in kinds' tables (the registry always has room for
// all 27 kinds); 0 or the first failure.
int gc_kinds_register(zlmenv* env);
// Stores a heap copy of table under kind; 0 or 1001 (registry unchanged).
int gc_kind_register(zlmenv* env, int kind, const gc_kind_ops* table);
void gc_kinds_free(zlmenv* env);
// The table of a kind, NULL when none is registered.
const gc_kind_ops* gc_kind_table(const zlmenv* env, int kind);

}  // namespace zelmo

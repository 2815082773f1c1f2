// Set variables (kind 12) and the fourteen kinds of set constraints (kinds
// 13 to 26): the records, the kinds' operations and the workers behind the
// entry points. A set variable owns no column until the general
// constraints are linearised; then each possible value gets a binary
// membership column and the set constraints become rows over them.
#pragma once

#include <cstdint>

#include "gencons/gencons.hpp"

namespace zelmo {

inline constexpr int kGcSetVar = 12;
inline constexpr int kGcSetMember = 13;
inline constexpr int kGcSetCard = 14;
inline constexpr int kGcSetSum = 15;
inline constexpr int kGcSetMin = 16;
inline constexpr int kGcSetMax = 17;
inline constexpr int kGcSetSubset = 18;
inline constexpr int kGcSetDomain = 19;
inline constexpr int kGcSetUnion = 20;
inline constexpr int kGcSetIntersection = 21;
inline constexpr int kGcSetNullIntersect = 22;
inline constexpr int kGcSetIntersect = 23;
inline constexpr int kGcSetEq = 24;
inline constexpr int kGcSetNeq = 25;
inline constexpr int kGcSetNeqCst = 26;

// One allocation: the record, then dom, req, cols and vals.
struct setvar_record {
    std::int32_t ndom;
    double* dom;            // possible values, caller's order
    std::int32_t nreq;
    double* req;            // values the set must hold
    std::int32_t* cols;     // membership column of each possible value
    std::int32_t* vals;     // recorded membership: 1 in, 0 out, -1 unknown
};

// The five record shapes of the set constraints.
struct setmember_record {  // kind 13
    gc_col_list result_cols;
    std::int32_t setvar;
    double value;
};
struct setcard_record {  // kind 14
    gc_col_list result_cols;
    std::int32_t setvar;
};
struct setweight_record {  // kinds 15, 16, 17; weights follow the record
    gc_col_list result_cols;
    std::int32_t setvar;
    std::int32_t nweights;
    double* weights;
};
struct setpair_record {  // kinds 18, 20, 21 (three ints), 22 to 25 (two)
    std::int32_t first;
    std::int32_t second;
    std::int32_t third;
};
struct setvalues_record {  // kinds 19 and 26; vals follow the record
    std::int32_t setvar;
    std::int32_t nvals;
    double* vals;
    std::int32_t within, covers, avoids, strict;  // kind 19 only
};

extern const gc_kind_ops kSetVarKindOps;
// The operation table of set-constraint kind 13..26.
const gc_kind_ops* setcon_kind_ops(int kind);

setvar_record* setvar_record_new(zlmenv* env, int ndom, const double* dom, int nreq, const double* req, int* status);
int setvar_add(zlmenv* env, zlmlp* lp, int ndom, const double* dom, int nreq, const double* req, const char* name);
int setvar_change(zlmenv* env, zlmlp* lp, int j, int ndom, const double* dom, int nreq, const double* req);
int setvar_get_values(zlmenv* env, zlmlp* lp, int j, int n, const int* values, int* out);

// The arguments of every set-constraint adder; the fields a kind does not
// take are ignored.
struct setcon_args {
    int y = -1;          // result column (kinds 13 to 17)
    int a = -1, b = -1, c = -1;  // set variables in the adder's order
    double value = 0;    // kind 13
    int n = 0;           // weights or values
    const double* w = nullptr;
    int within = 0, covers = 0, avoids = 0, strict = 0;
};
// Builds and files a record of kind 13..26. Refuses a result column outside
// the problem (1200), a negative count (1003) and a NULL array with entries
// (1004) before anything is filed.
int setcon_add(zlmenv* env, zlmlp* lp, int kind, const setcon_args& args, const char* name);

// First match of a value among n values (exact equality; NaN never
// matches), found by binary search over the positions sorted by value.
struct value_index {
    const double* vals;
    std::int32_t n;
    std::int32_t* order;
};
int value_index_build(zlmenv* env, const double* vals, std::int32_t n, value_index* out);
// Smallest position holding v, or -1.
std::int32_t value_index_find(const value_index* ix, double v);
void value_index_free(zlmenv* env, value_index* ix);

// Linear form of one set constraint (slot 3 of kinds 13..26).
int setcon_linearise(zlmenv* env, zlmlp* lp, int kind, const void* record);

}  // namespace zelmo

// Special ordered sets in branching: how far a point violates a set, where
// a violated set is split, the shares and estimated costs of the two
// children of a split, the bound changes that make a child, and the default
// weights of sets read without weights. Shared by the branching rules, the
// strong-branching trials, node counting, heuristics and the readers.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct sos_data;
struct bound_change_list;
struct name_set;

// Bounds within this distance of zero on both sides fix a member at zero.
inline constexpr double kSosZeroBound = 1e-10;
// Members printed by name when they receive default weights, at most.
inline constexpr int kSosDefaultWeightMessages = 5;

// Set k violated by x at tolerance t: the number of active members, the
// measure 1 - largest / sum of the active |x_j|, and the split position.
// 0 (measure 0, split -1) when the set is satisfied.
int branch_sos_split(zlmenv* env, const zlmlp* lp, const sos_data* sets, std::int32_t k, const double* x,
                     double* measure, std::int64_t* split, double t);
// Violated sets over all sets and the sum of their measures; with
// ignore_fixed, members with both bounds exactly 0 are never active.
void branch_sos_infeas(zlmenv* env, const zlmlp* lp, const sos_data* sets, const double* x, int ignore_fixed,
                       std::int32_t* count, double* sum, double t);
// The same measure for one set: its active count when violated, else 0.
int branch_sos_set_infeas(zlmenv* env, const zlmlp* lp, const sos_data* sets, std::int32_t k, const double* x,
                          int ignore_fixed, double* measure, double t);
// The weights of the two children of split s (either output may be NULL);
// equal shares when no member carries a value.
void branch_sos_shares(const sos_data* sets, std::int32_t k, std::int64_t s, const double* x, const double* lb,
                       const double* ub, double* left, double* right);
// Estimated objective rise of each child: 1e75 for a child that fixes a
// member that cannot be zero; with a point and a primal feasible simplex
// solution, the reduced-cost cost of moving the fixed members to zero.
void branch_sos_child_estimates(zlmenv* env, zlmlp* lp, const sos_data* sets, const double* x, std::int32_t k,
                                std::int64_t s, double t, double* left, double* right);
// Appends the fixings of child 'L' or 'R' of split s to the list; any other
// kind appends nothing. 0 or the list's failure (nothing appended).
int branch_sos_child_fixings(zlmenv* env, const zlmlp* lp, const sos_data* sets, std::int32_t k, std::int64_t s,
                             char kind, bound_change_list* list);
// 1 when the bounds alone keep set k satisfied (a member held within
// kSosZeroBound of zero counts as closed).
int branch_sos_bounds_resolved(const zlmlp* lp, const sos_data* sets, std::int32_t k);
// The member kept free when a set is divided without a usable point.
std::int64_t branch_sos_anchor(zlmenv* env, const zlmlp* lp, const sos_data* sets, std::int32_t k, const double* x,
                               double t);
// Weights 1, 2, ... for every set whose weights are all (near) zero, with a
// warning per set for the first few.
void branch_sos_default_weights(zlmenv* env, std::int32_t count, const std::int64_t* begin, double* weight,
                                const name_set* names);

}  // namespace zelmo

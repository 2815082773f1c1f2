// The opening of a query entry point on a problem: the environment check,
// then the problem the query speaks of (a fixed problem answers through its
// fixed copy).
#pragma once

#include "env/argcheck.hpp"
#include "env/errors.hpp"
#include "problem/problem.hpp"

namespace zelmo {

inline zlmlp* api_as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

inline int api_open_query(zlmenv* env, const void* lp, zlmlp** base) {
    int st = api_check_env(env, lp);
    if (st != 0) return st;
    *base = api_as_lp(lp);
    return lp_resolve_fixed(*base, base) && lp_is_valid(*base) ? 0 : ZLMERR_NO_PROBLEM;
}

// The opening of a query that evaluates at a point the caller gives: it
// answers inside informational callbacks too, and reads one problem of its
// own (a fixed problem or a problem set has no single point to speak of).
inline int api_open_point_query(zlmenv* env, const void* lp) {
    int st = api_check_env(env, lp);
    if (st == ZLMERR_IN_INFOCALLBACK) st = 0;
    if (st == 0 && !lp_is_valid(api_as_lp(lp))) st = ZLMERR_NO_PROBLEM;
    if (st == 0 && !lp_is_single_problem(api_as_lp(lp))) st = ZLMERR_NOT_ONE_PROBLEM;
    return st;
}

}  // namespace zelmo

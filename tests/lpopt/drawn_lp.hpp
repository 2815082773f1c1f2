// A drawn LP given exactly, column by column, as the LP fixtures of the
// random-roads draws hold it: an LP file would add a column for each
// ranged row and renumber the rest.
#pragma once

#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "zelmo/zelmo.h"

namespace lptest {

struct drawn_col {
    double obj, lb, ub;
    std::vector<std::pair<int, double>> entries;
};

// Copies the columns and rows into lp in the given sense; returns
// ZLMcopylp's status.
inline int copy_drawn_lp(ZLMENVptr env, ZLMLPptr lp, int objsense, std::span<const drawn_col> cols, const char* sense,
                         const double* rhs, const double* rng) {
    const int n = static_cast<int>(cols.size()), m = static_cast<int>(std::strlen(sense));
    std::vector<double> obj, lb, ub, val;
    std::vector<int> beg, cnt, ind;
    for (const drawn_col& c : cols) {
        obj.push_back(c.obj), lb.push_back(c.lb), ub.push_back(c.ub);
        beg.push_back(static_cast<int>(ind.size()));
        cnt.push_back(static_cast<int>(c.entries.size()));
        for (auto [i, v] : c.entries) ind.push_back(i), val.push_back(v);
    }
    return ZLMcopylp(env, lp, n, m, objsense, obj.data(), rhs, sense, beg.data(), cnt.data(), ind.data(), val.data(),
                     lb.data(), ub.data(), rng);
}

// A drawn LP whole, for tables of cases.
struct drawn_lp {
    int objsense;
    std::span<const drawn_col> cols;
    const char* sense;
    const double* rhs;
    const double* rng;
};

inline int copy_drawn_lp(ZLMENVptr env, ZLMLPptr lp, const drawn_lp& d) {
    return copy_drawn_lp(env, lp, d.objsense, d.cols, d.sense, d.rhs, d.rng);
}

// The answer a drawn LP is held to: the dual simplex from the slack basis
// on lp, a copy of d, with env at one thread, scaling off, a tick limit of
// 2000 and presolve off (settings that stay for the caller's next runs).
// Returns the status, or -1 when the copy or the run fails; *obj gets the
// objective value.
inline int drawn_reference_status(ZLMENVptr env, ZLMLPptr lp, const drawn_lp& d, double* obj) {
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 2000);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    if (copy_drawn_lp(env, lp, d) != 0 || ZLMdualopt(env, lp) != 0) return -1;
    *obj = 0.0;
    (void)ZLMgetobjval(env, lp, obj);
    return ZLMgetstat(env, lp);
}

}  // namespace lptest

// Shared by the modification tests: the whole content of a problem as plain
// values (read from the problem record after a flush), to compare a problem
// with a reference model or with itself before a failed call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/params.hpp"
#include "problem/modify.hpp"
#include "problem_fixture.hpp"

namespace zelmo::test {

struct content {
    int objsense = 1;
    double objoffset = 0.0;
    std::vector<double> obj, lb, ub, rhs, rng;
    std::vector<char> sense, ctype;
    entry_map entries;
    std::vector<std::string> colnames, rownames;  // empty: no names

    bool operator==(const content&) const = default;
};

// Content of a problem; flushes it first (a flush changes no content).
inline content read_content(zlmenv* env, zlmlp* lp) {
    EXPECT_EQ(chg_flush(env, lp), 0);
    content c;
    const lp_data* d = lp->data;
    c.objsense = d->objsense;
    c.objoffset = d->objoffset;
    c.obj.assign(d->obj, d->obj + d->ncols);
    c.lb.assign(d->lb, d->lb + d->ncols);
    c.ub.assign(d->ub, d->ub + d->ncols);
    c.rhs.assign(d->rhs, d->rhs + d->nrows);
    c.sense.assign(d->sense, d->sense + d->nrows);
    for (int i = 0; i < d->nrows; ++i) c.rng.push_back(d->rngval != nullptr ? d->rngval[i] : 0.0);
    if (d->ctype != nullptr) c.ctype.assign(d->ctype, d->ctype + d->ncols);
    c.entries = stored_entries(lp);
    if (lp_has_col_names(lp))
        for (int j = 0; j < d->ncols; ++j) c.colnames.emplace_back(d->colname[j]);
    if (lp_has_row_names(lp))
        for (int i = 0; i < d->nrows; ++i) c.rownames.emplace_back(d->rowname[i]);
    return c;
}

// A small problem: rows "LGER"-ish with names, a ranged row, columns with
// entries, built through the copy worker.
inline zlmlp* small_problem(zlmenv* env, bool names = true) {
    int status = 0;
    zlmlp* lp = lp_create(env, &status, "small");
    const double obj[] = {1, 2, 3, 4};
    const double lb[] = {0, -1, 0, -kInfBound};
    const double ub[] = {10, 1, kInfBound, 5};
    const double rhs[] = {4, 2, 7};
    const char sense[] = {'L', 'G', 'R'};
    const double rng[] = {0, 0, 3};
    const std::int64_t beg[] = {0, 2, 4, 5};
    const int cnt[] = {2, 2, 1, 2};
    const int ind[] = {0, 1, 1, 2, 0, 0, 2};
    const double val[] = {1, 2, 3, 4, 5, 6, 7};
    char* cn[] = {const_cast<char*>("a"), const_cast<char*>("b"), const_cast<char*>("c"), const_cast<char*>("d")};
    char* rn[] = {const_cast<char*>("r1"), const_cast<char*>("r2"), const_cast<char*>("r3")};
    EXPECT_EQ(lp_copy_lp(env, lp, 4, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, names ? cn : nullptr,
                         names ? rn : nullptr),
              0);
    return lp;
}

}  // namespace zelmo::test

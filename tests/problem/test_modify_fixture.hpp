// Shared by the modification tests: the whole content of a problem as plain
// values (read from the problem record after a flush), to compare a problem
// with a reference model or with itself before a failed call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/params.hpp"
#include "problem/modify.hpp"
#include "problem/queries.hpp"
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

// Content of a problem in the caller's units, read through the query
// functions (which flush pending changes first); names from the record.
inline content read_content(zlmenv* env, zlmlp* lp) {
    content c;
    EXPECT_EQ(chg_flush(env, lp), 0);
    const lp_data* d = lp->data;
    const int n = d->ncols;
    const int m = d->nrows;
    c.objsense = d->objsense;
    EXPECT_EQ(lp_get_objoffset(env, lp, &c.objoffset), 0);
    c.obj.resize(n);
    c.lb.resize(n);
    c.ub.resize(n);
    c.rhs.resize(m);
    c.sense.resize(m);
    c.rng.resize(m);
    if (n > 0) {
        EXPECT_EQ(lp_get_obj(env, lp, c.obj.data(), 0, n - 1), 0);
        EXPECT_EQ(lp_get_lb(env, lp, c.lb.data(), 0, n - 1), 0);
        EXPECT_EQ(lp_get_ub(env, lp, c.ub.data(), 0, n - 1), 0);
    }
    if (m > 0) {
        EXPECT_EQ(lp_get_rhs(env, lp, c.rhs.data(), 0, m - 1), 0);
        EXPECT_EQ(lp_get_sense(env, lp, c.sense.data(), 0, m - 1), 0);
        EXPECT_EQ(lp_get_rngval(env, lp, c.rng.data(), 0, m - 1), 0);
    }
    if (n > 0) {
        std::int64_t nz = 0;
        std::int64_t surplus = 0;
        std::vector<std::int64_t> beg(static_cast<std::size_t>(n));
        lp_get_cols(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
        std::vector<int> ind(static_cast<std::size_t>(-surplus) + 1);
        std::vector<double> val(ind.size());
        EXPECT_EQ(lp_get_cols(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1), 0);
        for (int j = 0; j < n; ++j)
            for (std::int64_t p = beg[j]; p < (j + 1 < n ? beg[j + 1] : nz); ++p) c.entries[{ind[p], j}] = val[p];
        if (!lp_is_scaled(lp)) {
            EXPECT_EQ(c.entries, stored_entries(lp)) << "the query and the record disagree";
        }
    }
    if (d->ctype != nullptr) c.ctype.assign(d->ctype, d->ctype + n);
    if (lp_has_col_names(lp))
        for (int j = 0; j < n; ++j) c.colnames.emplace_back(d->colname[j]);
    if (lp_has_row_names(lp))
        for (int i = 0; i < m; ++i) c.rownames.emplace_back(d->rowname[i]);
    return c;
}

// A small problem: rows "LGER"-ish with names, a ranged row, columns with
// entries, built through the copy worker.
inline zlmlp* small_problem(zlmenv* env, bool names = true, bool ranged = true) {
    int status = 0;
    zlmlp* lp = lp_create(env, &status, "small");
    const double obj[] = {1, 2, 3, 4};
    const double lb[] = {0, -1, 0, -kInfBound};
    const double ub[] = {10, 1, kInfBound, 5};
    const double rhs[] = {4, 2, 7};
    const char sense[] = {'L', 'G', ranged ? 'R' : 'E'};
    const double rng[] = {0, 0, 3};
    const std::int64_t beg[] = {0, 2, 4, 5};
    const int cnt[] = {2, 2, 1, 2};
    const int ind[] = {0, 1, 1, 2, 0, 0, 2};
    const double val[] = {1, 2, 3, 4, 5, 6, 7};
    char* cn[] = {const_cast<char*>("a"), const_cast<char*>("b"), const_cast<char*>("c"), const_cast<char*>("d")};
    char* rn[] = {const_cast<char*>("r1"), const_cast<char*>("r2"), const_cast<char*>("r3")};
    EXPECT_EQ(lp_copy_lp(env, lp, 4, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, ranged ? rng : nullptr, names ? cn : nullptr,
                         names ? rn : nullptr),
              0);
    return lp;
}

}  // namespace zelmo::test

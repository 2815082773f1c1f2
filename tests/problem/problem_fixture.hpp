// Shared fixture of the problem tests: an environment, problems made in it,
// and a check of the invariants every stored problem keeps.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "problem/problem.hpp"

namespace zelmo::test {

class ProblemTest : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = env_open(&status);
        ASSERT_EQ(status, 0);
        ASSERT_NE(env_, nullptr);
    }
    void TearDown() override {
        mem_fault_inject_after(0);
        if (env_ != nullptr) env_close(&env_);
    }

    zlmlp* make_problem(const char* name = "p") {
        int status = -1;
        zlmlp* lp = lp_create(env_, &status, name);
        EXPECT_EQ(status, 0);
        return lp;
    }

    zlmenv* env_ = nullptr;
};

using entry_map = std::map<std::pair<int, int>, double>;

// The stored matrix of the caller's columns as (row, column) -> value.
inline entry_map stored_entries(const zlmlp* lp) {
    entry_map m;
    const lp_data* d = lp->data;
    for (int j = 0; j < d->ncols; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            m[{d->matind[p], j}] = d->matval[p];
    return m;
}

// Counts within capacities, columns in order without overlap, ends equal to
// begin plus count, indices in range and no row twice in a column, bounds
// clamped, range columns and slack list matching the rows.
inline void expect_consistent(const zlmlp* lp) {
    ASSERT_TRUE(lp_is_valid(lp));
    const lp_data* d = lp->data;
    ASSERT_LE(d->nrows, d->rowcap);
    ASSERT_LE(d->ncols, d->ncols_rng);
    ASSERT_LE(d->ncols_rng, d->colcap);
    std::int64_t prev_end = 0;
    for (int j = 0; j < d->ncols_rng; ++j) {
        ASSERT_GE(d->matcnt[j], 0) << "column " << j;
        ASSERT_GE(d->matbeg[j], prev_end) << "column " << j;
        ASSERT_EQ(d->colend[j], d->matbeg[j] + d->matcnt[j]) << "column " << j;
        prev_end = d->colend[j];
        ASSERT_LE(prev_end, d->nzcap);
        std::vector<char> seen(static_cast<std::size_t>(d->nrows), 0);
        for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) {
            ASSERT_GE(d->matind[p], 0);
            ASSERT_LT(d->matind[p], d->nrows) << "column " << j;
            ASSERT_FALSE(seen[d->matind[p]]) << "row twice in column " << j;
            seen[d->matind[p]] = 1;
        }
        ASSERT_GE(d->lb[j], -kInfBound);
        ASSERT_LE(d->ub[j], kInfBound);
    }
    if (d->ctype != nullptr) {
        int nint = 0;
        for (int j = 0; j < d->ncols; ++j) nint += d->ctype[j] != 'C';
        ASSERT_EQ(nint, d->nint);
    }
    if (d->slacks_valid) {
        ASSERT_LE(d->ncols_rng, d->ncols_slk);
        ASSERT_LE(d->ncols_slk, d->ncols_cur);
        int n = 0;
        for (int i = 0; i < d->nrows; ++i) {
            if (d->sense[i] != 'L' && d->sense[i] != 'G') continue;
            ASSERT_EQ(d->slack_rows[n], i);
            ASSERT_EQ(d->slack_sign[n], d->sense[i] == 'L' ? 1.0 : -1.0);
            ++n;
        }
        ASSERT_EQ(d->ncols_slk, d->ncols_rng + n);
    }
    if (d->ncols_dropped == 0 && d->rngval != nullptr) {
        int k = d->ncols;
        for (int i = 0; i < d->nrows; ++i) {
            if (d->sense[i] != 'R') continue;
            ASSERT_LT(k, d->ncols_rng);
            ASSERT_EQ(d->matcnt[k], 1);
            ASSERT_EQ(d->matind[d->matbeg[k]], i);
            ASSERT_EQ(d->matval[d->matbeg[k]], -1.0);
            ++k;
        }
        ASSERT_EQ(k, d->ncols_rng);
    }
    if (lp_has_col_names(lp)) {
        for (int j = 0; j < d->ncols; ++j) ASSERT_NE(d->colname[j], nullptr);
    }
    if (lp_has_row_names(lp)) {
        for (int i = 0; i < d->nrows; ++i) ASSERT_NE(d->rowname[i], nullptr);
    }
}

}  // namespace zelmo::test

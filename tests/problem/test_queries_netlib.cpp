// The queries on the netlib models read from their MPS files: the rows of
// the whole matrix are exactly the transpose of its columns, the counts
// agree with the model list, and every column name leads back to its index.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

std::string data_dir() { return std::string(ZELMO_TEST_DATA) + "/netlib"; }

// One entry of the model list: the name, which is also the stem of the MPS file name, and the
// dimensions the reader must arrive at.
struct listed_model {
    std::string name;
    int rows = 0;
    int cols = 0;
};

// The first line is read and dropped as the header. A line that doesn't start with a name and two
// integers is passed over, and a list that can't be opened gives an empty vector, which the test
// turns into a skip instead of a failure.
std::vector<listed_model> listed_models() {
    std::vector<listed_model> out;
    std::ifstream in(data_dir() + "/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        listed_model m;
        if (f >> m.name >> m.rows >> m.cols) out.push_back(m);
    }
    return out;
}

TEST(QueryNetlib, RowsAreTheTransposeOfColumnsAndNamesLeadBack) {
    const auto models = listed_models();
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    for (const auto& m : models) {
        SCOPED_TRACE(m.name);
        ZLMLPptr lp = ZLMcreateprob(env, &status, m.name.c_str());
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, (data_dir() + "/" + m.name + ".mps.gz").c_str(), nullptr), 0);
        const int nrows = ZLMgetnumrows(env, lp);
        const int ncols = ZLMgetnumcols(env, lp);
        ASSERT_EQ(nrows, m.rows);
        ASSERT_EQ(ncols, m.cols);
        const ZLMCNT nz = ZLMLgetnumnz(env, lp);

        // Size queries first, then the whole matrix both ways.
        ZLMCNT cnt = 0, surplus = 0;
        std::vector<ZLMCNT> cbeg(ncols), rbeg(nrows);
        // With no room offered, the query answers 1207 and leaves minus the missing count in
        // surplus, so a matrix of 500 nonzeros gives -500. A matrix without nonzeros already fits
        // and gives 0.
        ASSERT_EQ(ZLMLgetcols(env, lp, &cnt, cbeg.data(), nullptr, nullptr, 0, &surplus, 0, ncols - 1), nz > 0 ? 1207 : 0);
        ASSERT_EQ(-surplus, nz);
        ASSERT_EQ(ZLMLgetrows(env, lp, &cnt, rbeg.data(), nullptr, nullptr, 0, &surplus, 0, nrows - 1), nz > 0 ? 1207 : 0);
        ASSERT_EQ(-surplus, nz);
        std::vector<int> cind(nz), rind(nz);
        std::vector<double> cval(nz), rval(nz);
        // The room is now exactly nz, so this also checks that a precise fit is accepted.
        ASSERT_EQ(ZLMLgetcols(env, lp, &cnt, cbeg.data(), cind.data(), cval.data(), nz, &surplus, 0, ncols - 1), 0);
        ASSERT_EQ(ZLMLgetrows(env, lp, &cnt, rbeg.data(), rind.data(), rval.data(), nz, &surplus, 0, nrows - 1), 0);
        std::map<std::pair<int, int>, double> by_cols, by_rows;
        for (int j = 0; j < ncols; ++j) {
            // The begin array has one start per column and no closing entry, so the last column
            // ends at nz. Both maps use the key (row, column), which makes them comparable
            // whatever order the entries came in.
            for (ZLMCNT p = cbeg[j]; p < (j + 1 < ncols ? cbeg[j + 1] : nz); ++p) by_cols[{cind[p], j}] = cval[p];
        }
        for (int i = 0; i < nrows; ++i) {
            const ZLMCNT end = i + 1 < nrows ? rbeg[i + 1] : nz;
            for (ZLMCNT p = rbeg[i]; p < end; ++p) {
                by_rows[{i, rind[p]}] = rval[p];
                // Strictly rising column indices within a row also rule out a repeated entry,
                // which the map alone would hide by overwriting it.
                if (p > rbeg[i]) {
                    EXPECT_LT(rind[p - 1], rind[p]) << "row " << i;
                }
            }
        }
        // Values are compared exactly, without a tolerance: both queries must return the same
        // double for an entry.
        EXPECT_EQ(by_rows, by_cols);

        // Column names lead back to their columns (netlib names are unique).
        ZLMSIZE need = 0;
        // The same two-step pattern for names: the negative surplus is the number of characters to
        // allocate, so -need serves as both the buffer size and the space passed next.
        ASSERT_EQ(ZLMLgetcolname(env, lp, nullptr, nullptr, 0, &need, 0, ncols - 1), 1207);
        std::vector<char*> names(ncols);
        std::vector<char> store(static_cast<std::size_t>(-need));
        // The pointers in names lead into store, so store has to outlive the lookups below.
        ASSERT_EQ(ZLMLgetcolname(env, lp, names.data(), store.data(), -need, &need, 0, ncols - 1), 0);
        for (int j = 0; j < ncols; ++j) {
            int index = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[j], &index), 0) << names[j];
            EXPECT_EQ(index, j);
        }
        ASSERT_EQ(ZLMfreeprob(env, &lp), 0);
    }
    ZLMcloseZELMO(&env);
}

}  // namespace

// Column references on a real model: every row of a netlib problem copied
// into an indicator constraint must still equal its row after a series of
// column deletions, and the reference counts must equal the column counts
// of the matrix.
#include <map>
#include <string>
#include <vector>

#include "gencons/indicators.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/problem.hpp"

namespace zelmo::miptest {
namespace {

class GcNetlibTest : public MipTest {
protected:
    std::map<int, double> row_of_problem(int i) {
        int nz = 0, beg = 0, surplus = 0;
        std::vector<int> ind(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)) + 1);
        std::vector<double> val(ind.size());
        EXPECT_EQ(ZLMgetrows(env_, lp_, &nz, &beg, ind.data(), val.data(), static_cast<int>(ind.size()), &surplus, i, i), 0);
        std::map<int, double> m;
        for (int k = 0; k < nz; ++k) m[ind[k]] = val[k];
        return m;
    }
    std::map<int, double> row_of_indicator(int i) {
        int indvar = 0, comp = 0, nz = 0, surplus = 0;
        double rhs = 0;
        char sense = 0;
        std::vector<int> ind(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)) + 1);
        std::vector<double> val(ind.size());
        EXPECT_EQ(ZLMgetindconstr(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, ind.data(), val.data(),
                                  static_cast<int>(ind.size()), &surplus, i), 0);
        std::map<int, double> m;
        for (int k = 0; k < nz; ++k) m[ind[k]] = val[k];
        return m;
    }
};

TEST_F(GcNetlibTest, RowsCopiedIntoIndicatorsFollowColumnDeletions) {
    const std::string file = std::string(ZELMO_TEST_DATA) + "/netlib/afiro.mps.gz";
    if (FILE* f = std::fopen(file.c_str(), "rb"); f != nullptr)
        std::fclose(f);
    else
        GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0) << errors_;
    const int m = ZLMgetnumrows(env_, lp_);
    ASSERT_EQ(m, 27);
    for (int i = 0; i < m; ++i) {
        const std::map<int, double> r = row_of_problem(i);
        std::vector<int> ind;
        std::vector<double> val;
        for (const auto& [j, v] : r) ind.push_back(j), val.push_back(v);
        ASSERT_EQ(ZLMaddindconstr(env_, lp_, -1, 1, static_cast<int>(ind.size()), 0, 'L', ind.data(), val.data(),
                                  nullptr), 0);
    }
    // Ranges at the front, in the middle and at the end, two of them
    // composing before any traversal.
    ASSERT_EQ(ZLMdelcols(env_, lp_, 0, 2), 0);
    ASSERT_EQ(ZLMdelcols(env_, lp_, 10, 14), 0);
    const int n = ZLMgetnumcols(env_, lp_);
    ASSERT_EQ(ZLMdelcols(env_, lp_, n - 3, n - 1), 0);
    for (int i = 0; i < m; ++i) EXPECT_EQ(row_of_indicator(i), row_of_problem(i)) << "row " << i;
    const int cols = ZLMgetnumcols(env_, lp_);
    for (int j = 0; j < cols; ++j) {
        int nz = 0, beg = 0, surplus = 0;
        ZLMgetcols(env_, lp_, &nz, &beg, nullptr, nullptr, 0, &surplus, j, j);
        EXPECT_EQ(gc_col_ref_count(raw(), j), -surplus) << "column " << j;
    }
    // With the indicator forced active (complemented, no column), the slack
    // is the row's slack at any point.
    std::vector<double> x(static_cast<std::size_t>(cols), 1.5), slack(static_cast<std::size_t>(m));
    ASSERT_EQ(ZLMindconstrslackfromx(env_, lp_, x.data(), slack.data()), 0);
    for (int i = 0; i < m; ++i) {
        double act = 0;
        for (const auto& [j, v] : row_of_problem(i)) act += v * x[static_cast<std::size_t>(j)];
        EXPECT_NEAR(slack[static_cast<std::size_t>(i)], -act, 1e-12) << "row " << i;
    }
}

}  // namespace
}  // namespace zelmo::miptest

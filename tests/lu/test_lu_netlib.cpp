// Bases of the netlib models (slacks plus a greedy crash for the rows
// without one) factored in all four copies: the factor rebuilds its basis,
// the solves hold, singular crash bases come back repaired, and a run of
// updates keeps solving.
#include <gtest/gtest.h>

#include <string>

#include "lu_basis_fixture.hpp"

namespace zelmo::test {
namespace {

// The model's matrix and a crash basis: the slack of every inequality row,
// for each equality row the unused column with the largest entry there.
bool crash_model(const char* name, BasisModel* out) {
    return with_netlib_model(name, [out](const lp_data* d) {
        BasisModel& b = *out;
        b.m = d->nrows;
        b.n = d->ncols;
        b.cols = model_columns(d);
        std::vector<std::vector<std::pair<int, double>>> rows(b.m);
        for (int j = 0; j < b.n; ++j)
            for (auto& [r, v] : b.cols[j]) rows[r].push_back({j, v});
        b.sense.assign(d->sense, d->sense + b.m);
        for (auto& s : b.sense)
            if (s == 'R') s = 'L';
        std::vector<char> used(b.n, 0);
        for (int i = 0; i < b.m; ++i) {
            if (b.sense[i] != 'E') {
                b.head.push_back(-1 - i);
                continue;
            }
            int best = -1;
            double big = 0;
            for (auto& [j, v] : rows[i])
                if (!used[j] && std::fabs(v) / b.cols[j].size() > big) {
                    big = std::fabs(v) / b.cols[j].size();
                    best = j;
                }
            if (best < 0)
                for (int j = 0; j < b.n && best < 0; ++j)
                    if (!used[j]) best = j;
            used[best] = 1;
            b.head.push_back(best);
        }
    });
}

template <class T>
class LuNetlib : public LuCopiesTest<T> {};
TYPED_TEST_SUITE(LuNetlib, Copies);

TYPED_TEST(LuNetlib, CrashBasesFactorAndSolve) {
    using V = typename TestFixture::V;
    using P = typename TestFixture::P;
    const char* models[] = {"afiro", "adlittle", "sc50a", "blend", "israel", "bandm", "scfxm1", "e226", "agg2",
                            "sctap1", "stocfor1", "scorpion"};
    int factored = 0;
    for (const char* name : models) {
        SCOPED_TRACE(name);
        BasisModel b;
        if (!crash_model(name, &b)) continue;
        LuProblem pb(this->env_, b);
        ASSERT_EQ((lu_create<V, P>(this->env_, pb.lp())), 0);
        const int rc = pb.factor();
        ASSERT_TRUE(rc == 0 || rc == kLuSingularRepaired) << rc;
        expect_factor_matches<V, P>(pb, 1e-7);
        expect_solves<V, P>(pb, 17, 1e-8);
        // A run of updates keeps solving the changing basis.
        std::mt19937 rng(3);
        std::vector<double> alpha;
        int rejected = 0;
        for (int s = 0; s < 25; ++s) {
            ASSERT_EQ((random_pivot<V, P>(this->env_, pb, rng, alpha, &rejected)), 0) << "pivot " << s;
            ASSERT_TRUE(pb.lp()->factor->factored);
        }
        expect_solves<V, P>(pb, 19, 1e-7);
        ++factored;
    }
    if (factored == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
}

}  // namespace
}  // namespace zelmo::test

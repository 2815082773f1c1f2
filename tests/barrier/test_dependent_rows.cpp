// Dependent equality rows: on the netlib models whose first factor drops
// pivots, and on afiro with a row repeated, the rebuilt factor covers
// exactly the rows that are not 'E' or whose pivot was at least 1e-10, the
// dropped rows sit last with y = 0, and the new factor has no dropped
// pivot on the normal matrix of the kept rows.
#include <algorithm>
#include <set>

#include "barrier/direction_fixture.hpp"
#include "common/lp_test_util.hpp"

namespace zelmo::test {
namespace {

class BarDependentRows : public DirectionTest {
protected:
    // Drops on the prepared factor; returns the rows dropped.
    int drop_and_check() {
        barrier_state* st = work_->state;
        const int m = st->rows;
        const cholesky_factor* f = work_->factor;
        std::set<int> kept;
        std::vector<int> dropped;
        for (int p = 0; p < m; ++p) {
            if (std::fabs(f->diag[p]) >= 1e-10 || st->sense[p] != 'E') {
                kept.insert(f->perm[p]);
            } else {
                dropped.insert(dropped.begin(), f->perm[p]);
            }
        }
        for (int i = 0; i < m; ++i) work_->point->y[i] = 1.0 + i;
        EXPECT_EQ(bar_drop_dependent_rows(env(), work_), 0);
        f = work_->factor;
        const int k = static_cast<int>(kept.size());
        EXPECT_EQ(f->n, k);
        std::set<int> all(f->perm, f->perm + m);
        EXPECT_EQ(static_cast<int>(all.size()), m) << "perm is not a permutation";
        if (static_cast<int>(all.size()) != m) return -1;
        std::set<int> covered(f->perm, f->perm + k);
        EXPECT_TRUE(covered == kept);
        for (int q = k; q < m; ++q) {
            EXPECT_EQ(f->perm[q], dropped[q - k]) << q;
            EXPECT_EQ(work_->point->y[q], 0.0) << q;
        }
        // The kept rows factor without a dropped pivot.
        if (HasFailure()) return -1;
        bar_compute_scaling(env(), st, work_->point, work_->iter_data);
        EXPECT_EQ(bar_factor_normal(env(), work_), 0);
        EXPECT_EQ(std::count(f->diag, f->diag + f->n, 0.0), 0);
        return m - k;
    }
};

TEST_F(BarDependentRows, NetlibModelsThatDropPivots) {
    const auto models = lptest::known_optima("netlib");
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int total = 0;
    for (const char* name : {"bore3d", "brandy", "scorpion", "standgub", "afiro"}) {
        SCOPED_TRACE(name);
        release();
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
        prepare(0, 0);
        if (HasFatalFailure()) return;
        const int d = drop_and_check();
        if (std::string(name) == "afiro") {
            EXPECT_EQ(d, 0);
        } else {
            EXPECT_GE(d, 0);
        }
        total += d > 0 ? d : 0;
        std::printf("[ %s ] %d dependent rows dropped\n", name, d);
    }
    EXPECT_GT(total, 0);
}

// afiro with its first 'E' row added again, and its first 'L' row added
// again: only the repeated equality is dropped.
TEST_F(BarDependentRows, RepeatedRow) {
    const auto models = lptest::known_optima("netlib");
    if (models.count("afiro") == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("afiro").c_str(), nullptr), 0);
    const int m = ZLMgetnumrows(env_, lp_), n = ZLMgetnumcols(env_, lp_);
    std::vector<char> sense(m);
    ASSERT_EQ(ZLMgetsense(env_, lp_, sense.data(), 0, m - 1), 0);
    for (char want : {'E', 'L'}) {
        const int r = static_cast<int>(std::find(sense.begin(), sense.end(), want) - sense.begin());
        ASSERT_LT(r, m);
        int nz = 0, beg = 0, sp = 0;
        std::vector<int> ind(n);
        std::vector<double> val(n), rhs(1);
        ASSERT_EQ(ZLMgetrows(env_, lp_, &nz, &beg, ind.data(), val.data(), n, &sp, r, r), 0);
        ASSERT_EQ(ZLMgetrhs(env_, lp_, rhs.data(), r, r), 0);
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, nz, rhs.data(), &want, &beg, ind.data(), val.data(), nullptr, nullptr),
                  0);
    }
    prepare(0, 0);
    if (HasFatalFailure()) return;
    EXPECT_EQ(drop_and_check(), 1);
}

}  // namespace
}  // namespace zelmo::test

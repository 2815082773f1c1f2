// The lifting of cone rows in the reduced problem of a MIQCP: with an even
// MIQCP strategy the large cones become linear rows over "QL" columns and
// the record on the quadratic-constraint set says how; small cones stay
// cones; strategy 1 or hidden parameter 2188 at -1 lift nothing. The
// record's lifting columns, set from their definitions at a point on the
// cones, satisfy the lifted rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "runtime/memory.hpp"
#include "mip/quadratic/miqcp_models.hpp"
#include "mip/quadratic/qconstr_lift.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miqcptest {
namespace {

// A test hook set for one scope; 0 restores the default.
class hook_scope {
public:
    hook_scope(std::int64_t* hook, std::int64_t value) : hook_(hook) { *hook_ = value; }
    ~hook_scope() { *hook_ = 0; }
    hook_scope(const hook_scope&) = delete;
    hook_scope& operator=(const hook_scope&) = delete;

private:
    std::int64_t* hook_;
};

TEST(LiftLimits, TheEstimateCeilingIs2147483Columns) {
    struct estimate_case {
        std::int64_t estimate;
        bool fits;
    };
    const estimate_case cases[] = {{-1, false},      {0, false},        {1, true},
                                   {2147482, true},  {2147483, true},   {2147484, false},
                                   {INT32_MAX, false}, {INT64_MAX, false}};
    for (const estimate_case& c : cases) EXPECT_EQ(miqp_lift_estimate_fits(c.estimate), c.fits) << c.estimate;
    // The hook moves the ceiling and nothing else.
    const hook_scope low(&miqp_test_most_lift_columns, 5);
    EXPECT_TRUE(miqp_lift_estimate_fits(5));
    EXPECT_FALSE(miqp_lift_estimate_fits(6));
    EXPECT_FALSE(miqp_lift_estimate_fits(0));
}

// 17 bytes per name on top of the used part of the store, up to the name
// store's limit; sums that would pass 64 bits are refused, not wrapped.
TEST(LiftLimits, NameRoomStopsAtTheStoreLimit) {
    constexpr std::int64_t lim = kNameStoreLimit;
    struct room_case {
        std::int64_t end, added;
        int status;
        std::int64_t want;
    };
    const room_case cases[] = {
        {0, 0, 0, 0},
        {100, 3, 0, 151},
        {0, INT32_MAX, 0, 17 * static_cast<std::int64_t>(INT32_MAX)},
        {lim - 17 * 5, 5, 0, lim},
        {lim - 17 * 5 + 1, 5, ZLMERR_LIMITS_TOO_BIG, -7},
        {lim, 0, 0, lim},
        {lim, 1, ZLMERR_LIMITS_TOO_BIG, -7},
        {lim + 1, 0, ZLMERR_LIMITS_TOO_BIG, -7},
        {INT64_MAX, 1, ZLMERR_LIMITS_TOO_BIG, -7},
        {INT64_MAX - 16, INT32_MAX, ZLMERR_LIMITS_TOO_BIG, -7},
        {0, INT64_MAX / 16, ZLMERR_LIMITS_TOO_BIG, -7},
        {-1, 1, ZLMERR_LIMITS_TOO_BIG, -7},
    };
    for (const room_case& c : cases) {
        SCOPED_TRACE("end " + std::to_string(c.end) + " added " + std::to_string(c.added));
        std::int64_t want = -7;
        EXPECT_EQ(miqp_lift_name_room(c.end, c.added, &want), c.status);
        EXPECT_EQ(want, c.want);
    }
}

class LiftCones : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        if (env_ != nullptr) ZLMcloseZELMO(&env_);
    }
    // m loaded under the given settings, its columns named x0, x1, ...
    // when asked.
    void load_as(const model& m, int strategy, int hidden, bool names) {
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIQCPSTRAT, strategy), 0);
        EXPECT_EQ(ZLMsetintparam(env_, 2188, hidden), 0);
        lp_ = load(env_, m);
        if (names) {
            std::vector<std::string> s;
            std::vector<char*> p;
            for (int j = 0; j < m.n; ++j) s.push_back("x" + std::to_string(j));
            for (auto& t : s) p.push_back(t.data());
            EXPECT_EQ(ZLMchgcolname(env_, lp_, m.n, idx(m.n).data(), p.data()), 0);
        }
    }
    int presolve() {
        return pre_run_presolve(reinterpret_cast<zlmenv*>(env_), reinterpret_cast<zlmlp*>(lp_), ZLM_ALG_DUAL);
    }
    // The reduced problem of m after presolve under the given settings.
    zlmlp* reduce(const model& m, int strategy, int hidden, bool names) {
        load_as(m, strategy, hidden, names);
        EXPECT_EQ(presolve(), 0);
        auto* lp = reinterpret_cast<zlmlp*>(lp_);
        if (lp->presolve == nullptr) return nullptr;
        return lp->presolve->reduced_lp;
    }
    // The optimum of m found by the search under a strategy, checked
    // against the model.
    double optimum(const model& m, int strategy) {
        load_as(m, strategy, 0, false);
        EXPECT_EQ(ZLMmipopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
        std::vector<double> x(static_cast<std::size_t>(m.n));
        EXPECT_EQ(ZLMgetx(env_, lp_, x.data(), 0, m.n - 1), 0);
        ZLMfreeprob(env_, &lp_);
        return check_answer(m, x);
    }
    static std::vector<int> idx(int n) {
        std::vector<int> v(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) v[static_cast<std::size_t>(j)] = j;
        return v;
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(LiftCones, StrategyAndHiddenSettingDecideTheLifting) {
    struct lift_case {
        int strategy, hidden;
        bool lifted;
    };
    const lift_case cases[] = {{0, 0, true}, {2, 0, true}, {2, 1, true}, {1, 0, false}, {0, -1, false}};
    const model m = portfolio(10, 3, 4, 5u);
    for (const lift_case& c : cases) {
        SCOPED_TRACE("strategy " + std::to_string(c.strategy) + " hidden " + std::to_string(c.hidden));
        zlmlp* red = reduce(m, c.strategy, c.hidden, true);
        ASSERT_NE(red, nullptr);
        const qconstr_lift* r = miqp_lift_of(red);
        EXPECT_EQ(r != nullptr, c.lifted);
        if (r != nullptr) {
            auto* rec = const_cast<qconstr_lift*>(r);
            const std::int32_t base = lift_base_cols(rec), cols = lift_cols(rec);
            EXPECT_GT(cols, 3);
            EXPECT_EQ(red->data->ncols, base + cols);
            EXPECT_EQ(lift_end_linear(rec) - lift_first_linear(rec), 1);
            EXPECT_EQ(lift_end_linear(rec), red->data->nrows);
            // Named in creation order, continuous, from 0 up.
            for (std::int32_t k = 0; k < cols; ++k) {
                const char* nm = red->data->colname != nullptr ? red->data->colname[base + k] : nullptr;
                ASSERT_NE(nm, nullptr);
                EXPECT_STREQ(nm, ("QL" + std::to_string(k)).c_str());
                EXPECT_EQ(red->data->lb[base + k], 0.0);
                EXPECT_GE(lift_member_map(rec)[k], 0);
                EXPECT_LT(lift_member_map(rec)[k], base);
            }
        }
        ZLMfreeprob(env_, &lp_);
    }
}

TEST_F(LiftCones, SmallConesStayConesAndNamesFollowTheProblem) {
    // Network cones have two members (plus a constant at most): none is
    // lifted, so no record is made.
    zlmlp* red = reduce(network(6, 3, 3u), 0, 0, false);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(miqp_lift_of(red), nullptr);
    ZLMfreeprob(env_, &lp_);
    // Without column names the lifting columns get none either.
    red = reduce(portfolio(8, 2, 3, 9u), 0, 0, false);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(miqp_lift_of(red), nullptr);
    EXPECT_EQ(red->data->colname, nullptr);
}

TEST_F(LiftCones, ACloneCarriesItsOwnRecord) {
    zlmlp* red = reduce(portfolio(10, 3, 4, 5u), 0, 0, false);
    ASSERT_NE(red, nullptr);
    const qconstr_lift* r = miqp_lift_of(red);
    ASSERT_NE(r, nullptr);
    int status = -1;
    ZLMLPptr copy = ZLMcloneprob(env_, reinterpret_cast<ZLMLPptr>(red), &status);
    ASSERT_EQ(status, 0);
    const qconstr_lift* c = miqp_lift_of(reinterpret_cast<zlmlp*>(copy));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, r);
    EXPECT_EQ(miqp_lift_row_count(reinterpret_cast<zlmlp*>(copy)), miqp_lift_row_count(red));
    EXPECT_EQ(miqp_lift_map_length(reinterpret_cast<zlmlp*>(copy)), miqp_lift_map_length(red));
    for (std::int32_t k = 0; k < r->n_first; ++k) EXPECT_EQ(c->first[k], r->first[k]);
    ZLMfreeprob(env_, &copy);
    EXPECT_EQ(copy, nullptr);
}

TEST_F(LiftCones, FilledLiftingColumnsHoldTheLiftedRowOnTheCone) {
    zlmlp* red = reduce(portfolio(10, 3, 4, 7u), 0, 0, false);
    ASSERT_NE(red, nullptr);
    auto* rec = const_cast<qconstr_lift*>(miqp_lift_of(red));
    ASSERT_NE(rec, nullptr);
    const lp_data* d = red->data;
    std::mt19937_64 rng(11u);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::int32_t row = lift_first_linear(rec);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> x(static_cast<std::size_t>(d->ncols));
        for (double& v : x) v = u(rng);
        // The kind-1 row's head set on the cone surface: a (x_h)^2 = sum c x^2.
        for (std::int32_t i = 0; i < lift_rows(rec); ++i) {
            if (lift_kind(rec)[i] != kLiftWithHead) continue;
            double s = 0.0;
            for (std::int64_t p = lift_row_begin(rec)[i]; p < lift_row_begin(rec)[i + 1]; ++p) {
                const double b = x[static_cast<std::size_t>(lift_member_map(rec)[lift_entry_col(rec)[p] - lift_base_cols(rec)])];
                s += lift_entry_val(rec)[p] * b * b;
            }
            x[static_cast<std::size_t>(lift_first_col(rec)[i])] = std::sqrt(s / lift_head_coef(rec)[i]) * (1.0 + 1e-9);
        }
        miqp_lift_fill_point(red, x.data());
        // The installed row, read from the problem's matrix.
        double act = 0.0;
        for (std::int32_t j = 0; j < d->ncols; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                if (d->matind[p] == row) act += d->matval[p] * x[static_cast<std::size_t>(j)];
        EXPECT_LE(act, 1e-9 * (1.0 + std::fabs(act)));
    }
}

// The pairing turns the cone into a row over square columns with t and m
// linear; x^2 stays x^2 through the squares, and the optimum is the one
// the cones give.
TEST_F(LiftCones, AHeadPairedWithAMemberGivesARowOverSquares) {
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "t + m = 2" : "t - m = 2");
        const model m = paired_cone(same, false, 3u);
        zlmlp* red = reduce(m, 0, 0, false);
        ASSERT_NE(red, nullptr);
        auto* rec = const_cast<qconstr_lift*>(miqp_lift_of(red));
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(lift_rows(rec), 1);
        EXPECT_EQ(lift_kind(rec)[0], kLiftNoHead);
        EXPECT_GE(lift_extra_col(rec)[0], 0);
        EXPECT_EQ(lift_cols(rec), 4);  // one square column per x_k, none for m
        // The installed row at points on the equality, squares filled,
        // holds exactly when the cone does.
        const lp_data* d = red->data;
        const std::int32_t row = lift_first_linear(rec), h = lift_first_col(rec)[0], e = lift_extra_col(rec)[0];
        ASSERT_GE(h, 0);
        std::mt19937_64 rng(5u);
        std::uniform_real_distribution<double> u(-1.5, 1.5);
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<double> xv(static_cast<std::size_t>(d->ncols), 0.0);
            for (std::int32_t j = 0; j < d->ncols; ++j) xv[static_cast<std::size_t>(j)] = u(rng);
            double th = 2.0 + std::fabs(u(rng));
            xv[static_cast<std::size_t>(h)] = th;
            xv[static_cast<std::size_t>(e)] = same ? 2.0 - th : th - 2.0;
            miqp_lift_fill_point(red, xv.data());
            double act = 0.0;
            for (std::int32_t j = 0; j < d->ncols; ++j)
                for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                    if (d->matind[p] == row) act += d->matval[p] * xv[static_cast<std::size_t>(j)];
            double norm2 = xv[static_cast<std::size_t>(e)] * xv[static_cast<std::size_t>(e)];
            for (std::int32_t k = 0; k < lift_cols(rec); ++k) {
                const double b = xv[static_cast<std::size_t>(lift_member_map(rec)[k])];
                norm2 += b * b;
            }
            const double cone_gap = norm2 - th * th;
            EXPECT_NEAR(act, cone_gap, 1e-9 * (1.0 + std::fabs(cone_gap)));
        }
        ZLMfreeprob(env_, &lp_);
        // The search over the paired row reaches the cones' optimum, with
        // free members and with switched ones (perspective cuts).
        for (const bool nonneg : {false, true}) {
            const model g = paired_cone(same, nonneg, 3u);
            double best[2] = {0.0, 0.0};
            for (const int strategy : {0, 1}) {
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIQCPSTRAT, strategy), 0);
                lp_ = load(env_, g);
                ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
                EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
                std::vector<double> xv(static_cast<std::size_t>(g.n));
                ASSERT_EQ(ZLMgetx(env_, lp_, xv.data(), 0, g.n - 1), 0);
                best[strategy] = check_answer(g, xv);
                ZLMfreeprob(env_, &lp_);
            }
            EXPECT_NEAR(best[0], best[1], 1e-6 * (1.0 + std::fabs(best[1]))) << "nonneg " << nonneg;
        }
    }
}

// A head that an equality ties to one of its members: with t = 0.5 x1 the
// cone x1^2 + x2^2 + x3^2 <= t^2 reads 0.75 x1^2 + x2^2 + x3^2 <= 0 over
// x1's root, a row without a head (kind 3), and the search keeps the one
// point it leaves, x = 0.
TEST_F(LiftCones, AHeadTiedToAMemberLeavesARowWithoutHead) {
    model m;
    const int t = m.col(0.0, 0.0, 10.0, 'C');
    std::vector<int> x;
    for (int k = 0; k < 3; ++k) x.push_back(m.col(-1.0, -1.0, 1.0, 'C'));
    const int z = m.col(1.0, 0.0, 1.0, 'B');
    m.row({{t, 1.0}, {x[0], -0.5}}, 'E', 0.0);
    m.row({{x[1], 1.0}, {z, -1.0}}, 'L', 0.0);
    m.cones.push_back({t, x});
    zlmlp* red = reduce(m, 0, 0, false);
    ASSERT_NE(red, nullptr);
    auto* rec = const_cast<qconstr_lift*>(miqp_lift_of(red));
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(lift_rows(rec), 1);
    EXPECT_EQ(lift_kind(rec)[0], kLiftNoHead);
    ZLMfreeprob(env_, &lp_);
    for (const int strategy : {0, 1}) {
        SCOPED_TRACE(strategy);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIQCPSTRAT, strategy), 0);
        lp_ = load(env_, m);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        ASSERT_TRUE(ZLMgetstat(env_, lp_) == ZLMMIP_OPTIMAL || ZLMgetstat(env_, lp_) == ZLMMIP_OPTIMAL_TOL);
        std::vector<double> v(static_cast<std::size_t>(m.n));
        ASSERT_EQ(ZLMgetx(env_, lp_, v.data(), 0, m.n - 1), 0);
        for (int j = 0; j < m.n; ++j) EXPECT_NEAR(v[static_cast<std::size_t>(j)], 0.0, 1e-5) << j;
        ZLMfreeprob(env_, &lp_);
    }
}

// The ceiling on the estimate, met on a real model: at exactly the
// lifting's column count the cone is lifted, one below it every cone is
// kept (no record, no lifting column, no lifted row), and the search over
// the kept cones still reaches the cones' optimum.
TEST_F(LiftCones, ACeilingBelowTheEstimateKeepsTheCones) {
    const model m = portfolio(10, 3, 4, 5u);
    zlmlp* red = reduce(m, 0, 0, true);
    ASSERT_NE(red, nullptr);
    auto* rec = const_cast<qconstr_lift*>(miqp_lift_of(red));
    ASSERT_NE(rec, nullptr);
    const std::int32_t cols = lift_cols(rec), base = lift_base_cols(rec), rows = red->data->nrows;
    ZLMfreeprob(env_, &lp_);
    double kept = 0.0;
    {
        const hook_scope at(&miqp_test_most_lift_columns, cols);
        red = reduce(m, 0, 0, true);
        ASSERT_NE(red, nullptr);
        ASSERT_NE(miqp_lift_of(red), nullptr);
        EXPECT_EQ(red->data->ncols, base + cols);
        ZLMfreeprob(env_, &lp_);
        miqp_test_most_lift_columns = cols - 1;
        red = reduce(m, 0, 0, true);
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(miqp_lift_of(red), nullptr);
        EXPECT_EQ(red->data->ncols, base);
        EXPECT_EQ(red->data->nrows, rows - 1);
        for (std::int32_t j = 0; j < red->data->ncols; ++j)
            EXPECT_NE(std::strncmp(red->data->colname[j], "QL", 2), 0) << red->data->colname[j];
        ZLMfreeprob(env_, &lp_);
        kept = optimum(m, 0);
    }
    const double cones = optimum(m, 1);
    EXPECT_NEAR(kept, cones, 1e-6 * (1.0 + std::fabs(cones)));
}

// A name store that cannot take the lifting columns' names ends presolve
// with 1012 before the lifting changes anything: the problem keeps its
// columns and names and solves as before once the store may grow. The
// limit is found exactly, so that the refused store holds every old name
// and fails on the new ones only: at the size the lifting needs presolve
// builds the named columns, one byte less it refuses.
TEST_F(LiftCones, ANameStoreThatWouldOverflowGives1012) {
    const model m = portfolio(10, 3, 4, 5u);
    auto run = [&](std::int64_t limit) {
        const hook_scope cap(&miqp_test_name_store_limit, limit);
        load_as(m, 0, 0, true);
        return presolve();
    };
    std::int64_t refused = 1, built = 1 << 20;
    ASSERT_EQ(run(refused), ZLMERR_LIMITS_TOO_BIG);
    ZLMfreeprob(env_, &lp_);
    ASSERT_EQ(run(built), 0);
    ZLMfreeprob(env_, &lp_);
    while (built - refused > 1) {
        const std::int64_t mid = refused + (built - refused) / 2;
        const int rc = run(mid);
        ASSERT_TRUE(rc == 0 || rc == ZLMERR_LIMITS_TOO_BIG) << rc;
        (rc == 0 ? built : refused) = mid;
        ZLMfreeprob(env_, &lp_);
    }
    ASSERT_EQ(run(built), 0);
    zlmlp* red = reinterpret_cast<zlmlp*>(lp_)->presolve->reduced_lp;
    ASSERT_NE(red, nullptr);
    auto* rec = const_cast<qconstr_lift*>(miqp_lift_of(red));
    ASSERT_NE(rec, nullptr);
    const std::int32_t cols = lift_cols(rec), base = lift_base_cols(rec);
    // The names of the lifting columns take 17 bytes each.
    EXPECT_GE(built, 17 * static_cast<std::int64_t>(cols));
    EXPECT_STREQ(red->data->colname[base + cols - 1], ("QL" + std::to_string(cols - 1)).c_str());
    ZLMfreeprob(env_, &lp_);

    EXPECT_EQ(run(built - 1), ZLMERR_LIMITS_TOO_BIG);
    auto* lp = reinterpret_cast<zlmlp*>(lp_);
    EXPECT_TRUE(lp->presolve == nullptr || lp->presolve->reduced_lp == nullptr);
    EXPECT_EQ(ZLMgetnumcols(env_, lp_), m.n);
    for (int j = 0; j < m.n; ++j) {
        char buf[32];
        char* name = nullptr;
        int surplus = 0;
        ASSERT_EQ(ZLMgetcolname(env_, lp_, &name, buf, sizeof buf, &surplus, j, j), 0);
        EXPECT_STREQ(name, ("x" + std::to_string(j)).c_str());
    }
    {
        // The search sees the same refusal.
        const hook_scope cap(&miqp_test_name_store_limit, built - 1);
        EXPECT_EQ(ZLMmipopt(env_, lp_), ZLMERR_LIMITS_TOO_BIG);
        EXPECT_EQ(ZLMgetnumcols(env_, lp_), m.n);
    }
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    std::vector<double> x(static_cast<std::size_t>(m.n));
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, m.n - 1), 0);
    ZLMfreeprob(env_, &lp_);
    const double after = check_answer(m, x), cones = optimum(m, 1);
    EXPECT_NEAR(after, cones, 1e-6 * (1.0 + std::fabs(cones)));
}

// Every allocation of the presolve of a named portfolio made to fail in
// turn: presolve gives 1001 without a reduced problem, and the problem
// keeps its columns and names and solves afterwards.
TEST_F(LiftCones, AFailedAllocationGives1001WithoutAReducedProblem) {
    const model m = portfolio(10, 3, 4, 5u);
    load_as(m, 0, 0, true);
    mem_fault_inject_after(1L << 40);
    ASSERT_EQ(presolve(), 0);
    const long total = (1L << 40) - mem_fault_inject_after(0);
    ZLMfreeprob(env_, &lp_);
    for (long k = 1; k <= total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        load_as(m, 0, 0, true);
        mem_fault_inject_after(k);
        const int rc = presolve();
        const bool hit = mem_fault_inject_after(0) <= 0;
        // A few scratch arrays are optional (the first postsolve chunks):
        // without them presolve goes on.
        ASSERT_TRUE(rc == 0 || (hit && rc == ZLMERR_NO_MEMORY)) << rc;
        auto* lp = reinterpret_cast<zlmlp*>(lp_);
        if (rc != 0) {
            EXPECT_TRUE(lp->presolve == nullptr || lp->presolve->reduced_lp == nullptr);
        }
        EXPECT_EQ(ZLMgetnumcols(env_, lp_), m.n);
        ZLMfreeprob(env_, &lp_);
    }
}

// Cones over members x_k in [-2, 2] (each priced, one tied to a binary)
// with heads t_c >= 0; a paired cone also holds a member m_c with t_c +
// m_c = 2 + c, which makes it a row over squares (kind 3).
model member_cones(int cones, int members, bool paired, bool shared) {
    model m;
    const int z = m.col(0.5, 0.0, 1.0, 'B');
    std::vector<int> x;
    for (int c = 0; c < cones; ++c) {
        if (c == 0 || !shared) {
            x.clear();
            for (int k = 0; k < members; ++k) x.push_back(m.col(-1.0 - 0.1 * k, -2.0, 2.0, 'C'));
            m.row({{x[0], 1.0}, {z, -2.0}}, 'L', 0.0);
        }
        const int t = m.col(0.0, 0.0, 1e20, 'C');
        std::vector<int> in = x;
        if (paired) {
            const int mc = m.col(-0.5, -1e20, 1e20, 'C');
            m.row({{t, 1.0}, {mc, 1.0}}, 'E', 2.0 + c);
            in.push_back(mc);
        }
        m.cones.push_back({t, in});
    }
    return m;
}

// What each cone shape becomes: at most three members stay a cone, four
// are lifted; two lifted rows over one member each get lifting columns of
// their own, while rows over squares share one square column per member.
TEST_F(LiftCones, MembersAndSharedMembersDecideTheColumns) {
    struct shape_case {
        const char* what;
        int cones, members;
        bool paired, shared;
        int kind, columns;  // columns -1: no record
    };
    const shape_case cases[] = {
        {"three members stay a cone", 1, 3, false, false, kLiftKeptCone, -1},
        {"four members are lifted", 1, 4, false, false, kLiftWithHead, 4},
        {"two rows over one member, own columns", 2, 4, false, true, kLiftWithHead, 8},
        {"two rows over other members", 2, 4, false, false, kLiftWithHead, 8},
        {"a paired cone of three members", 1, 2, true, false, kLiftNoHead, 2},
        {"two rows over squares share them", 2, 4, true, true, kLiftNoHead, 4},
        {"two rows over other squares", 2, 4, true, false, kLiftNoHead, 8},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.what);
        const model m = member_cones(c.cones, c.members, c.paired, c.shared);
        zlmlp* red = reduce(m, 0, 0, true);
        ASSERT_NE(red, nullptr);
        auto* rec = const_cast<qconstr_lift*>(miqp_lift_of(red));
        if (c.columns < 0) {
            EXPECT_EQ(rec, nullptr);
            ZLMfreeprob(env_, &lp_);
            continue;
        }
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(lift_rows(rec), c.cones);
        EXPECT_EQ(lift_cols(rec), c.columns);
        EXPECT_EQ(lift_end_linear(rec) - lift_first_linear(rec), c.cones);
        const std::int32_t base = lift_base_cols(rec);
        // Every lifting column stands for one base column, and each row
        // holds its members' columns once.
        std::vector<int> uses(static_cast<std::size_t>(lift_cols(rec)), 0);
        for (std::int32_t i = 0; i < c.cones; ++i) {
            EXPECT_EQ(lift_kind(rec)[i], c.kind);
            std::vector<std::int32_t> bases;
            for (std::int64_t p = lift_row_begin(rec)[i]; p < lift_row_begin(rec)[i + 1]; ++p) {
                const std::int32_t col = lift_entry_col(rec)[p];
                if (col == lift_extra_col(rec)[i]) continue;
                ASSERT_GE(col, base);
                ASSERT_LT(col, base + lift_cols(rec));
                ++uses[static_cast<std::size_t>(col - base)];
                bases.push_back(lift_member_map(rec)[col - base]);
            }
            EXPECT_EQ(static_cast<int>(bases.size()), c.members);
            std::sort(bases.begin(), bases.end());
            EXPECT_EQ(std::adjacent_find(bases.begin(), bases.end()), bases.end());
        }
        const int most = *std::max_element(uses.begin(), uses.end());
        EXPECT_EQ(most, c.paired && c.shared ? c.cones : 1);
        ZLMfreeprob(env_, &lp_);
    }
}

}  // namespace
}  // namespace zelmo::miqcptest

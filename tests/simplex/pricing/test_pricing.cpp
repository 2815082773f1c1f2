// Pricing records on small hand-made cases (section sizes, partial, full and
// devex choices, the verification in the dispatch), and the steepest-edge
// and dual weights against exact values computed through the factor.
#include <algorithm>

#include "problem/block_alloc.hpp"
#include "runtime/sort.hpp"
#include "simplex/spx_fixture.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo::test {
namespace {

class PricingTest : public SpxTest {
protected:
    // m rows and n empty columns in [0, 10] with cost c (all 'L' rows).
    zlmlp* make_wide(int m, int n, double c = 0.0) {
        int status = 0;
        zlmlp* lp = lp_create(env_, &status, "w");
        std::vector<int> beg(n, 0), cnt(n, 0), ind(1, 0);
        std::vector<double> val(1, 0.0), obj(n, c), lb(n, 0.0), ub(n, 10.0), rhs(m, 1.0);
        std::string sense(m, 'L');
        EXPECT_EQ(ZLMcopylp(api(), h(lp), n, m, 1, obj.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
        lps_.push_back(lp);
        flush(lp);
        return lp;
    }

    void primal(zlmlp* lp) {
        slack_basis(lp);
        ASSERT_EQ(pspx_init_state(env_, lp), 0);
        pspx_load_settings(env_, lp, 0);
    }
};

struct section_case {
    int n, m, pricelim;
    int f, g;
};

TEST_F(PricingTest, SectionSizesFollowTheShapeAndTheLimit) {
    const section_case cases[] = {
        {99, 10, 0, 5, 19},         {99, 100, 0, 5, 19},         {1500, 100, 0, 20, 75},
        {6000, 10, 0, 10, 600},     {120000, 100, 0, 50, 2400},  {159999, 100, 0, 50, 3199},
        {40, 3, 1000, 43, 1},       {40, 3, 7, 7, 5},
    };
    for (const section_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << "x" << c.m << " limit " << c.pricelim);
        ASSERT_EQ(param_set_int(env_, 1010, c.pricelim), 0);
        zlmlp* lp = make_wide(c.m, c.n);
        primal(lp);
        ASSERT_EQ(pricing_sections_create(env_, lp), 0);
        EXPECT_EQ(lp->pspx->partial->size, c.f);
        EXPECT_EQ(lp->pspx->partial->count, c.g);
        EXPECT_EQ(lp->pspx->batch_buffer, lp->pspx->partial->candidates);
        lp_free(env_, &lps_.back());
        lps_.pop_back();
    }
    ASSERT_EQ(param_set_int(env_, 1010, 0), 0);
}

TEST_F(PricingTest, OnlyOnePrimalRecordAtATime) {
    zlmlp* lp = make(2, 3, {1, 0, 1, 0, 1, 1}, "LL", {1, 1}, {}, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1});
    primal(lp);
    primal_simplex_state* s = lp->pspx;
    ASSERT_EQ(pricing_full_create(env_, lp), 0);
    ASSERT_EQ(pricing_devex_create(env_, lp), 0);
    EXPECT_EQ(s->full, nullptr);
    ASSERT_NE(s->devex, nullptr);
    EXPECT_EQ(s->batch_buffer, s->devex->h.candidates);
    ASSERT_EQ(pnorms_create(env_, lp), 0);
    EXPECT_EQ(s->devex, nullptr);
    ASSERT_EQ(pricing_sections_create(env_, lp), 0);
    EXPECT_EQ(s->steep, nullptr);
    EXPECT_EQ(s->partial != nullptr, true);
    // The record of each pricing mode, and 1257 for a mode that has none.
    struct mode_case {
        int mode;
        int rc;
        bool partial, full, devex, steep;
    };
    for (const mode_case& c : {mode_case{-1, 0, true, false, false, false}, mode_case{0, 0, true, false, false, false},
                               mode_case{1, 0, false, false, true, false}, mode_case{2, 0, false, false, false, true},
                               mode_case{3, 0, false, false, false, true}, mode_case{4, 0, false, true, false, false}}) {
        s->pricing_mode = c.mode;
        EXPECT_EQ(pspx_create_pricing(env_, lp), c.rc) << c.mode;
        EXPECT_EQ(s->partial != nullptr, c.partial) << c.mode;
        EXPECT_EQ(s->full != nullptr, c.full) << c.mode;
        EXPECT_EQ(s->devex != nullptr, c.devex) << c.mode;
        EXPECT_EQ(s->steep != nullptr, c.steep) << c.mode;
    }
    s->pricing_mode = 5;
    EXPECT_EQ(pspx_create_pricing(env_, lp), ZLMERR_PRIIND);
    s->pricing_mode = -2;
    EXPECT_EQ(pspx_create_pricing(env_, lp), ZLMERR_PRIIND);
    // A reset of the state drops whatever record it held.
    ASSERT_EQ(pspx_init_state(env_, lp), 0);
    EXPECT_EQ(s->partial, nullptr);
    EXPECT_EQ(s->batch_buffer, nullptr);
}

TEST_F(PricingTest, PartialPricingPicksTheBestKeyAndFreeColumnsFirst) {
    // Empty columns: reduced cost = cost. Columns 0..5 at lower with costs
    // below; column 6 free with a small reduced cost.
    zlmlp* lp = make_wide(3, 7);
    lp_data* d = lp->data;
    const double cost[7] = {1, -2, -5, 0.5, -5, -1, -1e-3};
    for (int j = 0; j < 7; ++j) d->obj[j] = cost[j];
    d->lb[6] = -1e20;
    d->ub[6] = 1e20;
    primal(lp);
    lp->solution->vstat[6] = kFreeSuper;
    for (int i = 0; i < 3; ++i) lp->solution->pi[i] = 0.0;
    ASSERT_EQ(param_set_int(env_, 1010, 2), 0);
    ASSERT_EQ(pricing_sections_create(env_, lp), 0);
    ASSERT_EQ(param_set_int(env_, 1010, 0), 0);
    pricing_sections* rec = lp->pspx->partial;
    std::int32_t* flags = lp->spx_work->col_work;
    std::int32_t out = -2;
    // The free column's key sits 1e10 below any bounded one.
    EXPECT_EQ(pspx_partial_select(rec, lp, flags, &out, nullptr, 1e-6), 6);
    EXPECT_EQ(out, 6);
    EXPECT_EQ(pspx_partial_chosen_value(rec), -1e-3);  // verified exactly, signed
    // Without it: -5 twice, the first one found wins the stable sort.
    lp->solution->vstat[6] = kBasic;
    flags[6] = 0;
    const int j = pspx_partial_select(rec, lp, flags, &out, nullptr, 1e-6);
    EXPECT_TRUE(j == 2 || j == 4);
    EXPECT_EQ(pspx_partial_chosen_value(rec), -5.0);
    // All candidates priced away: nothing to choose, kept columns released.
    for (int k = 0; k < 7; ++k) d->obj[k] = 1.0;
    ASSERT_EQ(pspx_partial_reprice(rec, lp, lp->solution->pi, nullptr), ZLMERR_NO_LU_FACTOR);
    for (int k = 0; k < 7; ++k) rec->costs[k] = 1.0;
    const int threshold = rec->threshold;
    EXPECT_EQ(pspx_partial_select(rec, lp, flags, &out, nullptr, 1e-6), -1);
    for (int k = 0; k < 7; ++k) EXPECT_NE(flags[k], 1) << k;
    EXPECT_EQ(rec->threshold, threshold > 2 ? threshold - 1 : threshold);
    for (int round = 0; round < 5; ++round) pspx_partial_select(rec, lp, flags, &out, nullptr, 1e-6);
    EXPECT_EQ(rec->threshold, 2);
}

// The kept keys' choice, sort and split stand in for the index sort:
// against the sort itself, on keys drawn from few values (ties everywhere)
// and from many, both sides of the Shell/heap boundary and of the copy.
TEST(KeptKeys, LeastSortAndSplitAreTheSorts) {
    std::mt19937 rng(11);
    for (const int n : {1, 2, 3, 4, 7, 61, 75, 499, 500, 640}) {
        for (const int values : {3, 1 << 20}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " values " << values);
            std::uniform_int_distribution<int> draw(0, values - 1);
            for (int round = 0; round < 20; ++round) {
                std::vector<double> key(n);
                for (double& k : key) k = -1.0 - draw(rng);
                std::vector<std::int32_t> sorted(n);
                for (int p = 0; p < n; ++p) sorted[p] = p;
                sort_index_by_key<false>(n, key.data(), sorted.data(), clk_dummy_counter());
                const double least = key[sorted[0]];
                const bool unique = std::count(key.begin(), key.end(), least) == 1;
                EXPECT_EQ(pspx_kept_least(key.data(), n), unique ? sorted[0] : -1);
                std::vector<std::int32_t> order(n, -1);
                pspx_kept_sort(key.data(), n, order.data());
                EXPECT_EQ(order, sorted);
                for (const int f : {1, n / 3, n - 1}) {
                    if (f <= 0 || f >= n) continue;
                    std::vector<std::int32_t> pos(n, -1);
                    pspx_kept_split(key.data(), n, f, pos.data());
                    std::vector<std::int32_t> got(pos.begin() + f, pos.end()), want(sorted.begin() + f, sorted.end());
                    std::sort(got.begin(), got.end());
                    std::sort(want.begin(), want.end());
                    EXPECT_EQ(got, want) << "f " << f;
                    std::sort(pos.begin(), pos.end());
                    for (int p = 0; p < n; ++p) ASSERT_EQ(pos[p], p) << "f " << f;
                }
            }
        }
    }
    const double with_nan[4] = {-3.0, std::nan(""), -1.0, -2.0};
    EXPECT_EQ(pspx_kept_least(with_nan, 4), -1);
}

TEST_F(PricingTest, FullAndDevexChooseFreeColumnsThenTheList) {
    zlmlp* lp = make_wide(2, 10);
    primal(lp);
    lp_solution* s = lp->solution;
    for (int rule = 0; rule < 2; ++rule) {
        SCOPED_TRACE(rule == 0 ? "full" : "devex");
        for (int j = 0; j < 10; ++j) s->vstat[j] = kAtLower;
        s->vstat[3] = kFreeSuper;
        double dj[12] = {1, -4, 2, 2e-5, -4, 0.5, -1, 3, -3.9, 0, 0, 0};
        for (int j = 0; j < 12; ++j) s->dj[j] = dj[j];
        std::int32_t out = -2;
        std::int32_t* flags = lp->spx_work->col_work;
        auto select = [&] {
            if (rule == 0) {
                ASSERT_EQ(pricing_full_create(env_, lp), 0);
                pspx_full_select(env_, lp->pspx->full, lp, flags, &out, 1e-6);
            } else {
                ASSERT_EQ(pricing_devex_create(env_, lp), 0);
                pspx_devex_select(env_, lp->pspx->devex, lp, flags, &out, 1e-6);
            }
        };
        select();
        EXPECT_EQ(out, 3);  // |d| = 2e-5 > 1e-5: taken at once
        s->dj[3] = 5e-6;
        select();
        EXPECT_EQ(out, 1);  // ties keep the lower index
        if (rule == 1) {
            flags[1] = 33;  // excluded: its devex quotient is 1e37
            select();
            EXPECT_EQ(out, 4);
            flags[1] = 0;
        }
        for (int j = 0; j < 10; ++j) s->dj[j] = j == 3 ? 5e-6 : 1.0;
        select();
        EXPECT_EQ(out, 3);  // nothing else: the remembered free column, |d| above the tolerance
    }
}

TEST_F(PricingTest, DevexTellRecomputesAllPastTwoThirds) {
    zlmlp* lp = make_wide(2, 8);  // 10 priced columns with the two slacks
    primal(lp);
    ASSERT_EQ(pricing_devex_create(env_, lp), 0);
    pricing_devex* rec = lp->pspx->devex;
    std::int32_t out = -1;
    for (int j = 0; j < 10; ++j) lp->solution->dj[j] = -1.0 - j;
    lp->solution->vstat[8] = lp->solution->vstat[9] = kAtLower;  // slacks priced too
    pspx_devex_select(env_, rec, lp, lp->spx_work->col_work, &out, 1e-6);
    for (int j = 0; j < 10; ++j) rec->quotients[j] = 99.0;
    const std::int32_t vars[7] = {0, 1, 2, 3, 4, 5, 6};
    pspx_devex_tell(env_, rec, lp, 6, vars);  // 20 >= 18: only the six
    EXPECT_EQ(rec->quotients[0], -1.0);
    EXPECT_EQ(rec->quotients[6], 99.0);
    EXPECT_EQ(rec->quotients[9], 99.0);
    pspx_devex_tell(env_, rec, lp, 7, vars);  // 20 < 21: every quotient
    EXPECT_EQ(rec->quotients[9], -10.0);
}

TEST_F(PricingTest, DevexUpdateResetsOnAnOverestimatedWeight) {
    zlmlp* lp = make(2, 3, {1, 0, 2, 0, 1, 1}, "LL", {1, 1}, {}, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1});
    primal(lp);
    ASSERT_EQ(pricing_devex_create(env_, lp), 0);
    pricing_devex* rec = lp->pspx->devex;
    spx_hvec alpha{};
    ASSERT_EQ(spx_hvec_alloc(env_, &alpha, 2), 0);
    alpha.val[0] = 0.3;
    alpha.val[1] = 0.4;  // norm 0.5
    alpha.ind[0] = 0;
    alpha.ind[1] = 1;
    alpha.count = 2;
    spx_hvec prow{};
    ASSERT_EQ(spx_hvec_alloc(env_, &prow, lp->data->ncols_slk), 0);
    prow.val[0] = 2.0;
    prow.ind[0] = 0;
    prow.count = 1;
    spx_hvec* pp = &prow;
    rec->weights[2] = 3.5;
    rec->weights[1] = 7.0;
    ASSERT_EQ(pspx_devex_update(env_, rec, lp, 1, 3, 2, &alpha, nullptr, &pp), 0);
    for (int j = 0; j < lp->data->ncols_slk; ++j) EXPECT_EQ(rec->weights[j], 1.0);
    EXPECT_EQ(rec->refresh, 1);
    // Otherwise weights grow to |p_j| ||alpha|| / |alpha_r|.
    rec->weights[2] = 1.0;
    ASSERT_EQ(pspx_devex_update(env_, rec, lp, 1, 3, 2, &alpha, nullptr, &pp), 0);
    EXPECT_DOUBLE_EQ(rec->weights[0], 2.0 * 0.5 / 0.4);
    EXPECT_DOUBLE_EQ(rec->weights[3], std::fmax(1.0, 0.5 / 0.4));
    spx_hvec_free(env_, &alpha);
    spx_hvec_free(env_, &prow);
}

TEST_F(PricingTest, DispatchRejectsAStaleCandidateAndScansAgain) {
    // y = 0: the exact reduced cost of a column is its cost.
    zlmlp* lp = make(1, 3, {1, 1, 1}, "L", {1}, {}, {1, -2, -0.5}, {0, 0, 0}, {1, 1, 1});
    primal(lp);
    lp_solution* s = lp->solution;
    s->pi[0] = 0.0;
    ASSERT_EQ(pricing_full_create(env_, lp), 0);
    lp->pspx->pricing_mode = 4;
    s->dj[0] = -5.0;  // stale: really +1
    s->dj[1] = -2.0;
    s->dj[2] = -0.5;
    s->dj[3] = 0.0;
    std::int32_t q = -1;
    ASSERT_EQ(pspx_select_entering(env_, lp->pspx, lp, &q), 1);
    EXPECT_EQ(q, 1);
    EXPECT_EQ(s->dj[0], 1.0);
    // Nothing improving: no entering column.
    s->dj[1] = 1.0;
    s->dj[2] = 1.0;
    lp->data->obj[1] = lp->data->obj[2] = 1.0;
    pspx_full_reset(lp->pspx->full);
    EXPECT_EQ(pspx_select_entering(env_, lp->pspx, lp, &q), 0);
}

}  // namespace
}  // namespace zelmo::test

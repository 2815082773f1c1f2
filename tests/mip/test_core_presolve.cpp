// What the MIP side lends to a presolve copy: the copy of the special
// ordered sets and the marks of their members, the forest of column links,
// the knapsack result cache, and the bound check of a MIP.
#include <cstring>

#include "presolve/presolve_fixture.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip.hpp"
#include "problem/names.hpp"
#include "failing_allocator.hpp"
#include "runtime/hash_table.hpp"

namespace zelmo::test {
namespace {

class CorePresolve : public PresolveTest {
protected:
    // Columns x0..x5 in one row; sets {x0, x1, x2} ('1', named "a"),
    // {x3} ('1', "b") and {x4, x5} ('2', "c").
    zlmlp* with_sets(const std::vector<double>& lb, const std::vector<double>& ub) {
        small_lp s;
        s.rows = 1;
        s.cols = 6;
        for (int j = 0; j < 6; ++j) s.entries.push_back({0, j, 1.0});
        s.lb = lb;
        s.ub = ub;
        s.rhs = {10};
        zlmlp* lp = build(s);
        const char types[3] = {'1', '1', '2'};
        const std::int64_t beg[3] = {0, 3, 4};
        const int ind[6] = {0, 1, 2, 3, 4, 5};
        const double w[6] = {1, 2, 5, 7, 1, 3};
        char a[] = "a", b[] = "b", c[] = "c";
        char* names[3] = {a, b, c};
        EXPECT_EQ(mip_add_sos(env_, lp, 3, 6, types, beg, ind, w, names), 0);
        return lp;
    }
};

// The copy holds everything the sets hold, names included, and is the
// copy's own: retyping it leaves the problem's sets alone.
TEST_F(CorePresolve, SetCopyHoldsTypesMembersWeightsAndNames) {
    zlmlp* lp = with_sets(std::vector<double>(6, 0.0), std::vector<double>(6, 1.0));
    const sos_data* src = lp->data->sos;
    sos_data* c = nullptr;
    ASSERT_EQ(sos_data_clone(env_, src, &c), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->count, 3);
    EXPECT_EQ(std::string(c->type, 3), "112");
    EXPECT_EQ(std::vector<std::int64_t>(c->begin, c->begin + 4), (std::vector<std::int64_t>{0, 3, 4, 6}));
    EXPECT_EQ(std::vector<int>(c->index, c->index + 6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(std::vector<double>(c->weight, c->weight + 6), (std::vector<double>{1, 2, 5, 7, 1, 3}));
    ASSERT_NE(c->names, nullptr);
    EXPECT_STREQ(names_get(c->names, 2), "c");
    EXPECT_NE(c->type, src->type);
    c->type[1] = 'k';
    EXPECT_EQ(src->type[1], '1');
    sos_data_free_copy(env_, &c);
    EXPECT_EQ(c, nullptr);
    sos_data_free_copy(env_, &c);  // NULL is ignored
}

// A source without weights gives each set's members 1, 2, 3, ... in order.
TEST_F(CorePresolve, SetCopyWithoutWeightsNumbersTheMembers) {
    zlmlp* lp = with_sets(std::vector<double>(6, 0.0), std::vector<double>(6, 1.0));
    sos_data src = *lp->data->sos;
    src.weight = nullptr;
    src.names = nullptr;
    sos_data* c = nullptr;
    ASSERT_EQ(sos_data_clone(env_, &src, &c), 0);
    EXPECT_EQ(std::vector<double>(c->weight, c->weight + 6), (std::vector<double>{1, 2, 3, 1, 1, 2}));
    EXPECT_EQ(c->names, nullptr);
    sos_data_free_copy(env_, &c);
}

// Each allocation of the copy failing in turn gives 1001, no copy, and
// every block back.
TEST_F(CorePresolve, SetCopyOutOfMemoryLeavesNothing) {
    zlmlp* lp = with_sets(std::vector<double>(6, 0.0), std::vector<double>(6, 1.0));
    int failures = 0;
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 100) << "the copy never succeeded";
        mem_block_list list;
        mem_block_list_init(&list, env_->allocator);
        mem_allocator* saved = env_->allocator;
        env_->allocator = &list.ops;
        mem_fault_inject_after(n);
        sos_data* c = nullptr;
        const int rc = sos_data_clone(env_, lp->data->sos, &c);
        mem_fault_inject_after(0);
        if (rc == 0) sos_data_free_copy(env_, &c);
        const bool empty = mem_block_list_is_empty(&list) != 0;
        mem_block_list_free_all(&list);
        env_->allocator = saved;
        EXPECT_TRUE(empty) << "allocation " << n;
        if (rc == 0) break;
        ++failures;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << "allocation " << n;
        EXPECT_EQ(c, nullptr) << "allocation " << n;
    }
    EXPECT_GE(failures, 5);
}

// Members of a restricting set are flagged by the directions in which their
// bounds let them leave zero; sets too small to restrict are retyped 'k'
// and flag nothing.
TEST_F(CorePresolve, SetMembersAreMarkedByTheirBounds) {
    // x0 in [-2, 3], x1 in [1, 4] (cannot be 0), x2 in [-3, -1e-7] with
    // int_tol 1e-6 (holds 0 within the tolerance), x3 alone, x4/x5 in a
    // type-2 set of two.
    zlmlp* lp = with_sets({-2, 1, -3, 0, 0, 0}, {3, 4, -1e-7, 1, 1, 1});
    presolve_state ps{};
    ps.lb = lp->data->lb;
    ps.ub = lp->data->ub;
    ps.int_tol = 1e-6;
    ASSERT_EQ(sos_data_clone(env_, lp->data->sos, &ps.sos_copy), 0);
    std::vector<std::int32_t> flags(6, 0x1);
    mpre_sos_mark_columns(&ps, flags.data(), clk_dummy_counter());
    EXPECT_EQ(std::string(ps.sos_copy->type, 3), "1kk");
    EXPECT_EQ(flags, (std::vector<std::int32_t>{0xe01, 0x201, 0xa01, 0x1, 0x1, 0x1}));
    sos_data_free_copy(env_, &ps.sos_copy);
}

// A fresh forest has every column a root; growing it keeps the links it
// holds and adds roots; freeing clears the pointer.
TEST_F(CorePresolve, LinkForestGrowsWithNewRoots) {
    var_link_forest* f = nullptr;
    ASSERT_EQ(impl_link_forest_create(env_, &f, 2, 3, 0), 0);
    EXPECT_EQ(f->ncols, 3);
    EXPECT_EQ(f->nrows, 2);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(f->parent[j], -1);
    f->parent[2] = 0;
    f->scale[2] = -2;
    f->offset[2] = 1;
    f->nlinks = 1;
    ASSERT_EQ(impl_link_forest_grow(env_, f, 40), 0);
    EXPECT_EQ(f->ncols, 40);
    EXPECT_GE(f->cap, 40);
    EXPECT_EQ(f->parent[2], 0);
    EXPECT_EQ(f->scale[2], -2);
    EXPECT_EQ(f->offset[2], 1);
    for (int j = 3; j < 40; ++j) ASSERT_EQ(f->parent[j], -1) << j;
    EXPECT_EQ(impl_link_forest_grow(env_, f, 10), 0);  // never shrinks
    EXPECT_EQ(f->ncols, 40);
    EXPECT_EQ(impl_link_count(f), 1);
    impl_link_forest_free(env_, &f);
    EXPECT_EQ(f, nullptr);
    impl_link_forest_free(env_, &f);
    EXPECT_EQ(impl_link_count(nullptr), 0);
}

// The knapsack result cache goes with its index and every array: a
// tracking allocator is empty afterwards, after growth as well, and a
// creation that runs out of memory leaves nothing behind.
TEST_F(CorePresolve, KnapsackCacheIsFreedWithItsIndexAndArrays) {
    mem_block_list list;
    mem_block_list_init(&list, env_->allocator);
    mem_allocator* saved = env_->allocator;
    env_->allocator = &list.ops;
    coef_row_cache* c = nullptr;
    ASSERT_EQ(coef_cache_create(env_, &c), 0);
    ASSERT_NE(c->index, nullptr);
    const double a[3] = {1, 2, 3}, u[3] = {1, 1, 0};
    std::int32_t count = 0;
    for (int k = 0; k < 12000; ++k) {
        const double key[3] = {1, static_cast<double>(2 + k), 3};
        ASSERT_EQ(coef_cache_lookup(env_, c, 3, key, u, &count, nullptr), 0);
        ASSERT_EQ(coef_cache_commit(env_, c, 0, nullptr), 0);
    }
    ASSERT_EQ(coef_cache_lookup(env_, c, 3, a, u, &count, nullptr), 0);
    mpre_hash_table_free(env_, &c);
    EXPECT_EQ(c, nullptr);
    mpre_hash_table_free(env_, &c);
    EXPECT_NE(mem_block_list_is_empty(&list), 0);
    env_->allocator = saved;
    for (int left = 0; left < 6; ++left) {
        miptest::failing_allocator fail(&list.ops, left);
        env_->allocator = &fail.ops;
        coef_row_cache* d = nullptr;
        EXPECT_EQ(coef_cache_create(env_, &d), ZLMERR_NO_MEMORY) << left;
        EXPECT_EQ(d, nullptr);
        env_->allocator = saved;
    }
    EXPECT_NE(mem_block_list_is_empty(&list), 0);
    mem_block_list_free_all(&list);
}

// Lookups find exactly the stored forms: equal keys answer with the stored
// count and values, keys that differ in one range do not, a count of 0
// copies nothing; growth past the first 10000 rows and 100000 key elements
// keeps every stored row findable; past 1,000,000 elements nothing more is
// stored while lookups go on.
TEST_F(CorePresolve, KnapsackCacheAnswersStoredFormsThroughGrowthAndItsLimit) {
    coef_row_cache* c = nullptr;
    ASSERT_EQ(coef_cache_create(env_, &c), 0);
    auto key = [](int k, std::vector<double>* a, std::vector<double>* u) {
        const int n = 2 + k % 9;
        a->assign(n, 0.0);
        u->assign(n, 0.0);
        for (int i = 0; i + 1 < n; ++i) (*a)[i] = 1 + i + k, (*u)[i] = 1 + (k + i) % 3;
        (*a)[n - 1] = 10.0 + k;
    };
    std::vector<double> a, u, vals(16), got(16);
    std::int32_t count = 0;
    int stored = 0;
    std::int64_t nnz = 0;
    for (int k = 0; k < 30000; ++k) {
        key(k, &a, &u);
        const auto n = static_cast<std::int32_t>(a.size());
        ASSERT_EQ(coef_cache_lookup(env_, c, n, a.data(), u.data(), &count, nullptr), 0);
        ASSERT_EQ(count, -1);
        for (int i = 0; i < n; ++i) vals[i] = 0.5 * i + k;
        ASSERT_EQ(coef_cache_commit(env_, c, k % 4, vals.data()), 0);
        ++stored;
        nnz += n;
    }
    EXPECT_EQ(c->rows, stored);
    EXPECT_EQ(c->nnz, nnz);
    EXPECT_GT(c->row_cap, 10000);
    EXPECT_GT(c->nnz_cap, 100000);
    for (int k = 0; k < 30000; k += 7) {
        key(k, &a, &u);
        const auto n = static_cast<std::int32_t>(a.size());
        std::fill(got.begin(), got.end(), -7.0);
        ASSERT_EQ(coef_cache_lookup(env_, c, n, a.data(), u.data(), &count, got.data()), 0);
        ASSERT_EQ(count, k % 4) << k;
        for (int i = 0; i < n; ++i) EXPECT_EQ(got[i], count > 0 ? 0.5 * i + k : -7.0) << k;
        u[0] += 1;  // one class range differs: another form
        ASSERT_EQ(coef_cache_lookup(env_, c, n, a.data(), u.data(), &count, nullptr), 0);
        EXPECT_EQ(count, -1) << k;
    }
    // Fill to the limit with long keys; the last ones are not stored.
    std::vector<double> la(1000), lu(1000, 1.0);
    for (int k = 0; c->nnz + 1000 <= kCoefCacheMaxNonzeros; ++k) {
        std::fill(la.begin(), la.end(), 1e6 + k);
        ASSERT_EQ(coef_cache_lookup(env_, c, 1000, la.data(), lu.data(), &count, nullptr), 0);
        ASSERT_EQ(coef_cache_commit(env_, c, 0, nullptr), 0);
    }
    const std::int32_t rows = c->rows;
    std::fill(la.begin(), la.end(), -1.0);
    ASSERT_EQ(coef_cache_lookup(env_, c, 1000, la.data(), lu.data(), &count, nullptr), 0);
    ASSERT_EQ(coef_cache_commit(env_, c, 0, nullptr), 0);
    EXPECT_EQ(c->rows, rows);
    EXPECT_LE(c->nnz, kCoefCacheMaxNonzeros);
    ASSERT_EQ(coef_cache_lookup(env_, c, 1000, la.data(), lu.data(), &count, nullptr), 0);
    EXPECT_EQ(count, -1);
    key(21, &a, &u);
    ASSERT_EQ(coef_cache_lookup(env_, c, static_cast<std::int32_t>(a.size()), a.data(), u.data(), &count, got.data()), 0);
    EXPECT_EQ(count, 1);
    mpre_hash_table_free(env_, &c);
}

// The hash reads both key parts half-word by half-word; an empty row hashes
// to 0, and equal rows hash alike.
TEST_F(CorePresolve, KnapsackCacheHashFollowsTheKeyHalves) {
    coef_row_cache* c = nullptr;
    ASSERT_EQ(coef_cache_create(env_, &c), 0);
    const double a[2] = {2.0, 4.0}, u[2] = {2.0, 0.0};
    std::int32_t count = 0;
    ASSERT_EQ(coef_cache_lookup(env_, c, 2, a, u, &count, nullptr), 0);
    std::uint32_t h = 0;
    for (int k = 0; k < 2; ++k) {
        std::uint32_t x[2], y[2];
        std::memcpy(x, a + k, 8);
        std::memcpy(y, u + k, 8);
        for (int half = 0; half < 2; ++half) h = h * 31u + x[half], h = h * 31u + y[half];
    }
    EXPECT_EQ(coef_cache_hash(c, 0, 1009), static_cast<int>(h % 1009u));
    EXPECT_EQ(coef_cache_equal(c, 0, 0), 1);
    ASSERT_EQ(coef_cache_commit(env_, c, 0, nullptr), 0);
    ASSERT_EQ(coef_cache_lookup(env_, c, 0, a, u, &count, nullptr), 0);
    EXPECT_EQ(coef_cache_hash(c, 1, 1009), 0);
    EXPECT_EQ(coef_cache_equal(c, 0, 1), 0);
    mpre_hash_table_free(env_, &c);
}

struct bounds_case {
    const char* name;
    char type;
    double lb, ub;
    int display;
    int want;
    bool message;
};

class MipBoundsCheck : public CorePresolve, public ::testing::WithParamInterface<bounds_case> {};

TEST_P(MipBoundsCheck, ResultAndWarning) {
    const bounds_case& c = GetParam();
    small_lp s{1, 3, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}, {}, {0, 0, c.lb}, {1, 5, c.ub}, {4}, {}, "L",
               std::string("BI") + c.type};
    zlmlp* lp = build(s);
    std::string warnings;
    ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanWarning], &warnings, capture), 0);
    ASSERT_EQ(param_set_int(env_, 2012, c.display), 0);
    EXPECT_EQ(mip_check_bounds(env_, lp, 1e-5), c.want);
    EXPECT_EQ(warnings, c.message ? "Warning:  Bound infeasibility column 'x3'.\n" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MipBoundsCheck,
    ::testing::Values(bounds_case{"IntegerFixedAtWholeValue", 'I', 3, 3, 1, 0, false},
                      bounds_case{"IntegerFixedWithinTolerance", 'I', 3.000001, 3.000001, 1, 0, false},
                      bounds_case{"IntegerFixedBetweenValues", 'I', 2.5, 2.5, 1, kMipBoundInfeasible, true},
                      bounds_case{"ContinuousFixedBetweenValues", 'C', 2.5, 2.5, 1, 0, false},
                      bounds_case{"CrossingWithinTolerance", 'C', 2 + 5e-11, 2, 1, 0, false},
                      bounds_case{"Crossing", 'C', 3, 2, 1, kMipBoundInfeasible, true},
                      // A binary takes 0 or 1 whatever its bounds: only bounds
                      // that shut out both values are infeasible.
                      bounds_case{"BinaryUpperAboveOne", 'B', 0, 1.5, 1, 0, false},
                      bounds_case{"BinaryUpperInfinite", 'B', 0, 1e20, 1, 0, false},
                      bounds_case{"BinaryLowerBelowZero", 'B', -3, 1, 1, 0, false},
                      bounds_case{"BinaryJustAboveOne", 'B', 0, 1 + 1e-6, 1, 0, false},
                      bounds_case{"BinaryLowerAboveOne", 'B', 1.5, 3, 1, kMipBoundInfeasible, true},
                      bounds_case{"BinaryUpperBelowZero", 'B', -2, -0.5, 1, kMipBoundInfeasible, true},
                      bounds_case{"BinaryFixedAboveOne", 'B', 2, 2, 1, kMipBoundInfeasible, true},
                      bounds_case{"QuietWithoutDisplay", 'I', 2.5, 2.5, 0, kMipBoundInfeasible, false}),
    [](const ::testing::TestParamInfo<bounds_case>& i) { return i.param.name; });

}  // namespace
}  // namespace zelmo::test

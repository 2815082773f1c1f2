// Priority orders: copy and read back with the exact error codes of bad
// arguments, and orders generated from bound ranges and costs with their
// report lines.
#include <string>
#include <vector>

#include "mip/mip_fixture.hpp"

namespace zelmo::miptest {
namespace {

// Three parallel arrays, one entry per column of the order. The defaulted equality compares
// positions too, so the tests also fix the sequence of the entries, not just their content.
struct order {
    std::vector<int> cols, prio, dir;
    bool operator==(const order&) const = default;
};

class Orders : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        zlmenv* e = raw_env();
        // The channel gets the address of results_, so text from every later call piles up in that
        // member until a test clears it.
        chan_add_func_dest(e, e->channel[kChanResults], &results_, &append);
    }

    // A MIP of one row holding every column once.
    ZLMLPptr build(const std::vector<double>& obj, const std::vector<double>& lb, const std::vector<double>& ub,
                   const char* types) {
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "ord");
        const int n = static_cast<int>(obj.size());
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // function returns one.
        EXPECT_EQ(ZLMnewcols(env_, lp, n, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
        std::vector<int> ind(static_cast<std::size_t>(n));
        std::vector<double> val(static_cast<std::size_t>(n), 1.0);
        for (int j = 0; j < n; ++j) ind[static_cast<std::size_t>(j)] = j;
        // With a single row of coefficient 1.0, each column has exactly one coefficient; the cost
        // per coefficient count in GeneratedByCost is therefore the cost itself.
        const int beg[] = {0};
        const double rhs[] = {100};
        const char sense[] = {'L'};
        EXPECT_EQ(ZLMaddrows(env_, lp, 0, 1, n, rhs, sense, beg, ind.data(), val.data(), nullptr, nullptr), 0);
        return lp;
    }

    // Reads an order in two calls: one with space 0 to learn the size, one to fetch. A size query
    // that ends in neither 1207 nor 0, such as 3016 when there is no order, hands its code to rc
    // and gives an empty order.
    order get(ZLMLPptr lp, int* rc = nullptr) {
        int cnt = 0, surplus = 0;
        const int size_rc = ZLMgetorder(env_, lp, &cnt, nullptr, nullptr, nullptr, 0, &surplus);
        if (size_rc != 1207 && size_rc != 0) {
            if (rc != nullptr) *rc = size_rc;
            return {};
        }
        order o;
        // The surplus is the space given minus the space needed: two entries asked for with space
        // 0 give -2, hence n = 2.
        const auto n = static_cast<std::size_t>(-surplus);
        o.cols.resize(n);
        o.prio.resize(n);
        o.dir.resize(n);
        const int r = ZLMgetorder(env_, lp, &cnt, o.cols.data(), o.prio.data(), o.dir.data(), -surplus, &surplus);
        if (rc != nullptr) *rc = r;
        return o;
    }

    std::string results_;

private:
    static void append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }
};

TEST_F(Orders, CopiedOrderReadsBackWithZerosForMissingArrays) {
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "IIII"), 0);
    // The columns are deliberately not ascending; reading back 3 before 1 shows that the order is
    // stored as passed in.
    const int cols[] = {3, 1}, prio[] = {7, 2}, dir[] = {-1, 1};
    ASSERT_EQ(ZLMcopyorder(env_, lp_, 2, cols, prio, dir), 0);
    EXPECT_EQ(get(lp_), (order{{3, 1}, {7, 2}, {-1, 1}}));
    // The second copy replaces the first one entirely, so the old priorities 7 and 2 must not
    // survive behind the null arrays.
    ASSERT_EQ(ZLMcopyorder(env_, lp_, 2, cols, nullptr, nullptr), 0);
    EXPECT_EQ(get(lp_), (order{{3, 1}, {0, 0}, {0, 0}}));
    // The size query is not an error worth printing.
    errors_.clear();
    int cnt = 0, surplus = 0;
    EXPECT_EQ(ZLMgetorder(env_, lp_, &cnt, nullptr, nullptr, nullptr, 0, &surplus), 1207);
    EXPECT_EQ(surplus, -2);
    EXPECT_TRUE(errors_.empty());
    int one[1];
    EXPECT_EQ(ZLMgetorder(env_, lp_, &cnt, one, nullptr, nullptr, 1, &surplus), 1207);
    // A null surplus pointer is refused with 1004 although the stated space of 2 matches the two
    // entries.
    EXPECT_EQ(ZLMgetorder(env_, lp_, &cnt, one, nullptr, nullptr, 2, nullptr), 1004);
    // Columns follow deletions.
    ASSERT_EQ(ZLMdelcols(env_, lp_, 0, 1), 0);
    // Columns 0 and 1 are gone: the entry for column 1 leaves the order and the one for column 3
    // moves to 3 - 2 = 1.
    EXPECT_EQ(get(lp_), (order{{1}, {0}, {0}}));
}

TEST_F(Orders, RefusedCopiesAndRemoval) {
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "IIII"), 0);
    const int cols[] = {0, 2}, prio[] = {1, 1};
    ASSERT_EQ(ZLMcopyorder(env_, lp_, 2, cols, prio, nullptr), 0);
    // A count of 0 with a null column array is an argument error and leaves the order alone; the
    // same count with a real array, further down, removes the order.
    EXPECT_EQ(ZLMcopyorder(env_, lp_, 0, nullptr, nullptr, nullptr), 1004);
    EXPECT_EQ(get(lp_).cols.size(), 2u) << "a refused NULL keeps the order";
    EXPECT_EQ(ZLMcopyorder(env_, lp_, -1, cols, nullptr, nullptr), 1003);
    struct bad_case {
        int datacheck;
        std::vector<int> cols, prio, dir;
        int expect;
    };
    // The problem has columns 0 to 3, so 4 is the first index out of range. Repeats (1222),
    // negative priorities (3006) and directions such as 2 (3007) are caught under the data check.
    const bad_case cases[] = {
        {0, {0, 4}, {1, 1}, {0, 0}, 1201},  // indices are always checked
        {0, {-1}, {1}, {0}, 1201},
        {1, {0, 4}, {1, 1}, {0, 0}, 1201},
        {1, {1, 1}, {1, 1}, {0, 0}, 1222},
        {1, {0, 1}, {1, -2}, {0, 0}, 3006},
        {1, {0, 1}, {1, 1}, {0, 2}, 3007},
        {0, {0, 1}, {1, -2}, {0, 2}, 0},  // stored unchecked
    };
    for (const bad_case& c : cases) {
        ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, c.datacheck);
        // Stores a valid order before each case. Without it, the 3016 after a refused copy could
        // come from the case before and would prove nothing.
        ASSERT_EQ(ZLMcopyorder(env_, lp_, 2, cols, prio, nullptr), 0);
        EXPECT_EQ(ZLMcopyorder(env_, lp_, static_cast<int>(c.cols.size()), c.cols.data(), c.prio.data(), c.dir.data()),
                  c.expect);
        int rc = 0;
        const order o = get(lp_, &rc);
        if (c.expect == 0) {
            EXPECT_EQ(o, (order{c.cols, c.prio, c.dir}));
        } else {
            EXPECT_EQ(rc, 3016) << "a refused copy leaves no order";
        }
    }
    const int any[] = {0};
    ASSERT_EQ(ZLMcopyorder(env_, lp_, 1, any, nullptr, nullptr), 0);
    // A count of 0 with a non-null array succeeds and drops the stored order, so the next read
    // answers 3016.
    ASSERT_EQ(ZLMcopyorder(env_, lp_, 0, any, nullptr, nullptr), 0);
    int rc = 0;
    get(lp_, &rc);
    EXPECT_EQ(rc, 3016);
    ZLMLPptr plain = make_problem();
    // A problem without column types is not a MIP and takes no order.
    EXPECT_EQ(ZLMcopyorder(env_, plain, 1, any, nullptr, nullptr), 3003);
    ZLMfreeprob(env_, &plain);
}

TEST_F(Orders, GeneratedByBoundRange) {
    ZLMLPptr lp = build({0, 0, 0, 0, 0}, {0, 0, 2, 0, 0}, {1, 3, 12, ZLM_INFBOUND, 5}, "BIIIC");
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPORDTYPE, 2), 0);
    // The ranges are 1, 3, 10 and infinite, and the narrowest gets the highest priority. Column 4
    // is continuous and is left out.
    EXPECT_EQ(get(lp), (order{{0, 1, 2, 3}, {12, 9, 2, 1}, {0, 0, 0, 0}}));
    EXPECT_NE(results_.find("Generated priority order by increasing bound range.\n"), std::string::npos);
    // A stored order wins over generation.
    const int cols[] = {4};
    ASSERT_EQ(ZLMcopyorder(env_, lp, 1, cols, nullptr, nullptr), 0);
    // Column 4 could not come from generation, which skips it, so reading it back alone shows that
    // the stored order was used.
    EXPECT_EQ(get(lp).cols, std::vector<int>{4});
    ZLMfreeprob(env_, &lp);
}

TEST_F(Orders, GeneratedByCost) {
    ZLMLPptr lp = build({5, 5, 1, 3}, {0, 0, 0, 0}, {9, 9, 9, 9}, "IIIC");
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPORDTYPE, 1), 0);
    // Equal costs share a priority: 5 and 5 give 2, the smaller cost 1 gives 1, and the continuous
    // column 3 has no entry.
    EXPECT_EQ(get(lp), (order{{0, 1, 2}, {2, 2, 1}, {0, 0, 0}}));
    EXPECT_NE(results_.find("Generated priority order by decreasing cost.\n"), std::string::npos);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPORDTYPE, 3), 0);
    // The counts are all 1, so the ratios are 5, 5 and 1; the smallest now ranks first and the
    // priorities turn round to 1, 1, 2.
    EXPECT_EQ(get(lp), (order{{0, 1, 2}, {1, 1, 2}, {0, 0, 0}}));
    EXPECT_NE(results_.find("Generated priority order by increasing cost per coefficient count.\n"),
              std::string::npos);
    // Nothing printed with the MIP display off.
    results_.clear();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0), 0);
    get(lp);
    EXPECT_TRUE(results_.empty());
    ZLMfreeprob(env_, &lp);
}

TEST_F(Orders, AllZeroObjectiveGivesEveryDiscreteColumnOne) {
    ZLMLPptr lp = build({0, 0, 0, 0}, {0, 0, 0, 0}, {1, 9, 9, 9}, "BICI");
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPORDTYPE, 1), 0);
    // All costs tie at zero, so the binary and the integer columns share priority 1, and the
    // continuous column 2 is still left out.
    EXPECT_EQ(get(lp), (order{{0, 1, 3}, {1, 1, 1}, {0, 0, 0}}));
    ZLMfreeprob(env_, &lp);
}

}  // namespace
}  // namespace zelmo::miptest

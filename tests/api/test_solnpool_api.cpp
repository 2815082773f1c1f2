// The solution-pool and filter entry points: queries of a stored pool and
// their errors, stale pools after edits, names, deletions with their mark
// rewrites, fixing a problem at a pool solution, column deletions that keep
// solutions and filters aligned, and the filter entries with their naming
// rule, reader protocol and effect on admission.
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/pool/pool_fixture.hpp"
#include "mip/search/search.hpp"
#include "qp/qcp/qconstrs.hpp"

namespace zelmo::pooltest {
namespace {

// Drives the pool and filter calls on a small MIP from the PoolTest fixture and checks both the
// returned codes and the structures behind them. Most solution tests begin with stored_three,
// which offers known points straight to the problem's pool, so no optimization has to run. Their
// first coordinates 1, 2 and 3 serve as the ids that show which solutions survive a deletion.
// Messages gather in errors_ until take_errors empties it, so a test that expects silence or a
// certain text clears old messages first. Edits to the problem make the pool stale, so model
// changes come before the solutions are stored.
class PoolApi : public PoolTest {
protected:
    // Three solutions stored as a MIP optimization leaves them.
    solution_pool* stored_three() {
        // Pool order is the order of offering: index 0 has objective 7, index 1 has 5 and index 2
        // has 9. The middle argument of point sets the binary columns 1 to 5, lowest bit first, so
        // 0b00011 means x1 = x2 = 1; the last sets integer column 6.
        solution_pool* p = problem_pool();
        offer(p, point(1, 0b00011, 2), 7.0);
        offer(p, point(2, 0b00101, 0), 5.0);
        offer(p, point(3, 0b11000, 4), 9.0);
        return p;
    }
    // Hands over the messages gathered so far and leaves errors_ empty, so the next call sees only
    // what was printed in between.
    std::string take_errors() {
        std::string e;
        e.swap(errors_);
        return e;
    }
};

TEST_F(PoolApi, BeforeAnyOptimization) {
    EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), 0);
    EXPECT_EQ(ZLMgetsolnpoolnumreplaced(env_, lp_), 0);
    // Asking for a count before there is a pool is no error and prints nothing.
    EXPECT_EQ(take_errors(), "");
    double mean = 42;
    EXPECT_EQ(ZLMgetsolnpoolmeanobjval(env_, lp_, &mean), 3024);
    // The failed query still writes its output: the 42 is replaced by 0.
    EXPECT_EQ(mean, 0.0);
    double v = 0;
    EXPECT_EQ(ZLMgetsolnpoolobjval(env_, lp_, 0, &v), 3024);
    // Index -1 stands for the incumbent, so its absence has a code of its own, apart from that of
    // a missing pool.
    EXPECT_EQ(ZLMgetsolnpoolobjval(env_, lp_, -1, &v), 1217);
    // The NULL output is found before the missing pool, which gave 3024 above.
    EXPECT_EQ(ZLMgetsolnpoolmeanobjval(env_, lp_, nullptr), 1004);
}

TEST_F(PoolApi, AProblemThatIsNotAMip) {
    int status = -1;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "lp");
    ASSERT_EQ(status, 0);
    // No column types are given, so the problem stays an LP.
    ASSERT_EQ(ZLMnewcols(env_, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    double v = 0;
    int marks[1] = {}, kind = 0;
    const int ind[] = {0};
    const double one[] = {1};
    EXPECT_EQ(ZLMgetsolnpoolobjval(env_, lp, 0, &v), 3003);
    EXPECT_EQ(ZLMgetsolnpoolmeanobjval(env_, lp, &v), 3003);
    // Neither solution 0 nor filter 0 exists here, yet the answer is 3003: the problem type is
    // tested before the index.
    EXPECT_EQ(ZLMdelsolnpoolsolns(env_, lp, 0, 0), 3003);
    EXPECT_EQ(ZLMdelsetsolnpoolsolns(env_, lp, marks), 3003);
    EXPECT_EQ(ZLMaddsolnpoolrngfilter(env_, lp, 0, 1, 1, ind, one, nullptr), 3003);
    EXPECT_EQ(ZLMgetsolnpoolfiltertype(env_, lp, &kind, 0), 3003);
    // Drops the messages of the refused calls above, so the silence checked below belongs to the
    // two counts.
    take_errors();
    EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp), 0);
    EXPECT_EQ(ZLMgetsolnpoolnumfilters(env_, lp), 0);
    EXPECT_EQ(take_errors(), "") << "the counts make no MIP test";
    EXPECT_EQ(ZLMgetsolnpoolobjval(env_, lp, -1, &v), 1217) << "the incumbent query is the solution query";
    EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, nullptr), 0);
    ZLMfreeprob(env_, &lp);
}

TEST_F(PoolApi, QueriesOfStoredSolutions) {
    stored_three();
    EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), 3);
    double mean = 0, v = 0;
    EXPECT_EQ(ZLMgetsolnpoolmeanobjval(env_, lp_, &mean), 0);
    // (7 + 5 + 9) / 3.
    EXPECT_DOUBLE_EQ(mean, 7.0);
    EXPECT_EQ(ZLMgetsolnpoolobjval(env_, lp_, 1, &v), 0);
    EXPECT_EQ(v, 5.0);

    std::vector<double> x(7, -1);
    EXPECT_EQ(ZLMgetsolnpoolx(env_, lp_, 0, x.data(), 0, 6), 0);
    EXPECT_EQ(x, point(1, 0b00011, 2));
    // A partial range is written from the start of the buffer: x[0] receives column 5 and x[1]
    // column 6. Solution 2 has bits 0b11000, so x5 = 1, and x6 = 4.
    EXPECT_EQ(ZLMgetsolnpoolx(env_, lp_, 2, x.data(), 5, 6), 0);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], 4.0);
    take_errors();

    // Three solutions are stored, so index 3 is the first past the end. It shares code 1200 with a
    // bad column range; only the message tells the two apart.
    EXPECT_EQ(ZLMgetsolnpoolx(env_, lp_, 3, x.data(), 0, 6), 1200);
    EXPECT_EQ(take_errors().find("begin"), std::string::npos) << "a bad solution index has no range message";
    EXPECT_EQ(ZLMgetsolnpoolx(env_, lp_, 0, x.data(), -1, 6), 1200);
    EXPECT_NE(take_errors().find("ZLMgetsolnpoolx"), std::string::npos);
    // A NULL buffer is accepted for a stored solution, while the incumbent query below refuses it
    // with 1004.
    EXPECT_EQ(ZLMgetsolnpoolx(env_, lp_, 0, nullptr, 0, 6), 0);
    // A begin after the end is an empty range here, not an error.
    EXPECT_EQ(ZLMgetsolnpoolx(env_, lp_, 0, x.data(), 5, 2), 0);
    EXPECT_EQ(ZLMgetsolnpoolx(env_, lp_, -1, nullptr, 0, 6), 1004);

    // Row slacks of solution 0: x1 + x2 + x3 <= 2 holds 2, x4 + x5 + x6 >= 1 holds 2.
    std::vector<double> s(2);
    EXPECT_EQ(ZLMgetsolnpoolslack(env_, lp_, 0, s.data(), 0, 1), 0);
    // Slack is the right-hand side minus the row's activity: 2 - 2 = 0 for the first row and 1 - 2
    // = -1 for the second, so a satisfied >= row has a slack of zero or less.
    EXPECT_EQ(s, (std::vector<double>{0.0, -1.0}));
    // The problem has two rows, so an end of 2 is one too far.
    EXPECT_EQ(ZLMgetsolnpoolslack(env_, lp_, 0, s.data(), 0, 2), 1200);
    EXPECT_NE(take_errors().find("ZLMgetsolnpoolslack"), std::string::npos);
    EXPECT_EQ(ZLMgetsolnpoolslack(env_, lp_, -1, nullptr, 0, 1), 1004);

    // The widths share one implementation.
    EXPECT_EQ(ZLMLgetsolnpoolobjval(env_, lp_, 2, &v), 0);
    EXPECT_EQ(v, 9.0);
}

TEST_F(PoolApi, QuadraticConstraintSlacks) {
    // 2 x1 + x6 * x6 <= 20 (built through the store; the public entries for
    // quadratic constraints come later).
    const int lin[] = {1}, qr[] = {6}, qc[] = {6};
    const double lv[] = {2}, qv[] = {1};
    // The constraint goes in and the MIP check runs before the solutions are stored, so the pool
    // belongs to the finished model.
    ASSERT_EQ(qcp_add_qconstr(env(), raw(), 1, 1, 'L', lin, 20.0, lv, qr, qc, qv, nullptr), 0);
    ASSERT_EQ(lp_check_mip(raw()), 0);
    stored_three();
    double q = 0;
    EXPECT_EQ(ZLMgetsolnpoolqconstrslack(env_, lp_, 2, &q, 0, 0), 0);
    // Solution 2 has x1 = 0 and x6 = 4, so the slack is 20 - 0 - 16 = 4.
    EXPECT_DOUBLE_EQ(q, 20.0 - 0.0 - 16.0);
    EXPECT_EQ(ZLMgetsolnpoolqconstrslack(env_, lp_, 0, &q, 0, 0), 0);
    // Solution 0 has x1 = 1 and x6 = 2, so the slack is 20 - 2 - 4 = 14.
    EXPECT_DOUBLE_EQ(q, 20.0 - 2.0 - 4.0);
    EXPECT_EQ(ZLMgetsolnpoolqconstrslack(env_, lp_, 0, &q, 0, 1), 1200);
    EXPECT_NE(take_errors().find("ZLMgetsolnpoolqconstrslack"), std::string::npos);
    EXPECT_EQ(ZLMgetsolnpoolqconstrslack(env_, lp_, -1, nullptr, 0, 0), 1004);
}

TEST_F(PoolApi, AnEditMakesThePoolStale) {
    stored_three();
    const int j = 6;
    const double ub = 50;
    // One bound change is enough to make the stored solutions unusable through the queries.
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, "U", &ub), 0);
    EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), 0);
    EXPECT_EQ(take_errors(), "");
    double v = 0;
    // A stale pool answers just like a missing one, for queries and for the deletion below.
    EXPECT_EQ(ZLMgetsolnpoolobjval(env_, lp_, 0, &v), 3024);
    std::vector<double> x(7);
    EXPECT_EQ(ZLMgetsolnpoolx(env_, lp_, 0, x.data(), 0, 6), 3024);
    EXPECT_EQ(ZLMdelsolnpoolsolns(env_, lp_, 0, 0), 3024);
    EXPECT_EQ(raw()->pool->count, 3) << "the solutions stay until the next set-up";
}

TEST_F(PoolApi, NamesAndIndices) {
    stored_three();
    char buf[32];
    int surplus = 0;
    // Without an incumbent the stored names are not shown.
    EXPECT_EQ(ZLMgetsolnpoolsolnname(env_, lp_, buf, 32, &surplus, 0), 1219);
    // The index is judged before the names are withheld: -1 and 3 get their own codes, while the
    // valid index 0 above gets 1219.
    EXPECT_EQ(ZLMgetsolnpoolsolnname(env_, lp_, buf, 32, &surplus, -1), 1217);
    EXPECT_EQ(ZLMgetsolnpoolsolnname(env_, lp_, buf, 32, &surplus, 3), 1200);
    // Starts at a value the lookup cannot return here, so the -1 below is known to be written by
    // the call.
    int index = 7;
    EXPECT_EQ(ZLMgetsolnpoolsolnindex(env_, lp_, "incumbent", &index), 0);
    // The incumbent's name maps to the same -1 that the other queries take as its index.
    EXPECT_EQ(index, -1);
    // Clears earlier messages, so the text found below comes from the failed lookup.
    take_errors();
    EXPECT_EQ(ZLMgetsolnpoolsolnindex(env_, lp_, "nosuch", &index), 1210);
    EXPECT_NE(take_errors(), "") << "the solution index miss is printed";
    EXPECT_EQ(ZLMgetsolnpoolsolnindex(env_, lp_, nullptr, &index), 1004);
    // The runtime's name matcher sees default names for kind 'p'.
    EXPECT_STREQ(pool_soln_name(env(), raw(), 1), "p2");
}

TEST_F(PoolApi, DeletionsRewriteMarks) {
    solution_pool* p = stored_three();
    offer(p, point(4, 0b10001, 1), 6.0);
    int marks[] = {0, 1, 0, 1};
    EXPECT_EQ(ZLMdelsetsolnpoolsolns(env_, lp_, marks), 0);
    // Marks are input and output: a deleted solution's mark becomes -1 and a survivor's becomes
    // its new index. Here 1 and 3 go, 0 stays 0, and 2 moves up to 1.
    EXPECT_EQ(std::vector<int>(marks, marks + 4), (std::vector<int>{0, -1, 1, -1}));
    EXPECT_EQ(ids(p), (std::vector<int>{1, 3}));
    EXPECT_EQ(ZLMdelsetsolnpoolsolns(env_, lp_, nullptr), 1004);
    // Two solutions are left, so index 2 is already past the end.
    EXPECT_EQ(ZLMdelsolnpoolsolns(env_, lp_, 2, 2), 1200);
    // Deletion refuses a begin after the end, where reading a solution's values takes it as an
    // empty range.
    EXPECT_EQ(ZLMdelsolnpoolsolns(env_, lp_, 1, 0), 1200);
    EXPECT_EQ(ZLMdelsolnpoolsolns(env_, lp_, 0, 0), 0);
    EXPECT_EQ(ids(p), (std::vector<int>{3}));

    // Without a filter set the marked solutions still go.
    pool_filters_free(env(), &raw()->pool_filters);
    offer(p, point(5, 0b10101, 1), 6.0);
    // The pool holds ids 3 and 5 at this point, so the first mark removes id 3 and id 5 moves to
    // index 0.
    int two[] = {1, 0};
    EXPECT_EQ(ZLMdelsetsolnpoolsolns(env_, lp_, two), 0);
    EXPECT_EQ(ids(p), (std::vector<int>{5}));
    EXPECT_EQ(std::vector<int>(two, two + 2), (std::vector<int>{-1, 0}));
}

TEST_F(PoolApi, DeletedSolutionsLeaveTheSearchPoolToo) {
    // A solve state with its search pool, as a running search holds them.
    if (raw()->mip == nullptr) {
        // The solve state hangs off the MIP extension, so the extension has to exist before the
        // state is created.
        ASSERT_EQ(mip_ext_create(env(), raw()), 0);
    }
    ASSERT_EQ(bc_state_create(env(), raw(), 0, 1, nullptr), 0);
    mip_solve_state& state = *raw()->mip->solve_state;
    solution_pool* prob = stored_three();
    solution_pool* search = nullptr;
    // The search pool is prepared after the problem pool is filled, and starts without those
    // solutions; the loop below copies them in.
    ASSERT_EQ(pool_prepare(&search, env(), raw(), kPoolSearch), 0);
    ASSERT_EQ(search, state.pool) << "the search pool lives in the solve state";
    EXPECT_EQ(pool_get_search_pool(raw(), nullptr, 1), search);
    // A stored solution is an array of the seven column values followed by the objective, which is
    // why slot 7 is passed as the objective.
    for (int i = 0; i < prob->count; ++i) offer(search, std::vector<double>(prob->solns[i], prob->solns[i] + 7), prob->solns[i][7]);
    // Id 8 is known to the search pool alone, so it shows that a deletion removes no more than the
    // solutions named.
    offer(search, point(8, 0b01010, 1), 8.0);
    ASSERT_EQ(search->count, 4);

    // Takes id 2 at index 1. The problem pool is then {1, 3}, so the marks below remove id 1.
    ASSERT_EQ(ZLMdelsolnpoolsolns(env_, lp_, 1, 1), 0);
    int marks[] = {1, 0};
    ASSERT_EQ(ZLMdelsetsolnpoolsolns(env_, lp_, marks), 0);
    EXPECT_EQ(ids(prob), (std::vector<int>{3}));
    EXPECT_EQ(ids(search), (std::vector<int>{3, 8}));
    // The merge at the end of the search brings back only what is left.
    ASSERT_EQ(pool_merge_search(env(), raw(), 1), 0);
    // Id 8 comes over from the search, id 3 is not doubled, and the deleted ids 1 and 2 do not
    // return.
    EXPECT_EQ(ids(prob), (std::vector<int>{3, 8}));
    // Ends the solve state that state refers to and search lives in, so neither may be used after
    // this call.
    bc_state_free(env(), raw());
    EXPECT_EQ(raw()->mip->solve_state, nullptr);
}

TEST_F(PoolApi, FixingAtAPoolSolution) {
    stored_three();
    // Index 5 lies outside the three stored solutions; the refused call leaves the problem free
    // for the valid change that follows.
    EXPECT_EQ(ZLMchgprobtypesolnpool(env_, lp_, 3, 5), 1200);
    ASSERT_EQ(ZLMchgprobtypesolnpool(env_, lp_, 3, 1), 0);
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), 3);
    // The discrete columns are fixed at the pool solution's values.
    std::vector<double> lb(7), ub(7);
    ASSERT_EQ(ZLMgetlb(env_, lp_, lb.data(), 0, 6), 0);
    ASSERT_EQ(ZLMgetub(env_, lp_, ub.data(), 0, 6), 0);
    // The same point that stored_three offered second, at pool index 1.
    const auto x = point(2, 0b00101, 0);
    // Starts at 1 because column 0 is continuous and so is not among the fixed columns.
    for (int j = 1; j < 7; ++j) {
        EXPECT_EQ(lb[j], x[j]) << j;
        EXPECT_EQ(ub[j], x[j]) << j;
    }
    // Changes refuse the fixed problem.
    EXPECT_EQ(ZLMdelsolnpoolsolns(env_, lp_, 0, 0), 1023);
    // No mark is set, so nothing would be deleted, and the call is refused all the same.
    int marks[3] = {};
    EXPECT_EQ(ZLMdelsetsolnpoolsolns(env_, lp_, marks), 1023);
}

TEST_F(PoolApi, ColumnDeletionKeepsSolutionsAndFiltersAligned) {
    solution_pool* p = stored_three();
    // Column 4 is about to be deleted, column 2 lies before the gap and column 5 after it, so the
    // filter has an entry to drop, one to keep and one to renumber.
    const int div[] = {2, 4, 5};
    const double ref[] = {0, 1, 1};
    ASSERT_EQ(ZLMaddsolnpooldivfilter(env_, lp_, 0, 2, 3, div, nullptr, ref, nullptr), 0);
    ASSERT_EQ(ZLMdelcols(env_, lp_, 3, 4), 0);
    EXPECT_EQ(p->ncols, 5);
    // The types were CBBBBBI; columns 3 and 4 were two of the binaries.
    EXPECT_EQ(std::string(p->ctype, 5), "CBBBI");
    auto x0 = point(1, 0b00011, 2);
    // The erase range is half open, so +3 to +5 removes columns 3 and 4.
    x0.erase(x0.begin() + 3, x0.begin() + 5);
    EXPECT_EQ(std::vector<double>(p->solns[0], p->solns[0] + 5), x0);
    // The objective follows the last column, so it moved from slot 7 to slot 5 with the deletion.
    EXPECT_EQ(p->solns[0][5], 7.0);
    EXPECT_EQ(ZLMgetsolnpoolnumsolns(env_, lp_), 0) << "stale until the next set-up";
    int n = 0, surplus = 0, ind[3] = {};
    double lo = 0, up = 0, w[3] = {}, rv[3] = {};
    EXPECT_EQ(ZLMgetsolnpooldivfilter(env_, lp_, &lo, &up, &n, ind, w, rv, 3, &surplus, 0), 0);
    // The entry for column 4 is gone, and old column 5 is now column 3 with its reference value 1
    // still attached. The filter can be read although the pool is stale.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ind[0], 2);
    EXPECT_EQ(ind[1], 3);
    EXPECT_EQ(rv[1], 1.0);
}

// ---------------------------------------------------------------- filters

TEST_F(PoolApi, AddingFiltersChecksItsArguments) {
    // The problem has columns 0 to 6, so 7 is the first index past them; column 6 is integer,
    // which a diversity filter refuses.
    const int bin[] = {1, 2}, with_int[] = {1, 6}, past[] = {7};
    const double one[] = {1, 1};
    struct add_case {
        const char* what;
        int rc;
    };
    // The calls run while this array is initialized, in the order written, so they have all been
    // made before the loop compares a single code.
    const add_case cases[] = {
        {"integer column", ZLMaddsolnpooldivfilter(env_, lp_, 0, 1, 2, with_int, nullptr, one, nullptr)},
        {"negative count", ZLMaddsolnpoolrngfilter(env_, lp_, 0, 1, -1, bin, one, nullptr)},
        {"NULL coefficients", ZLMaddsolnpoolrngfilter(env_, lp_, 0, 1, 2, bin, nullptr, nullptr)},
        {"NULL reference values", ZLMaddsolnpooldivfilter(env_, lp_, 0, 1, 2, bin, one, nullptr, nullptr)},
        {"index past the columns", ZLMaddsolnpoolrngfilter(env_, lp_, 0, 1, 1, past, one, nullptr)},
    };
    const int expected[] = {3414, 1003, 1004, 1004, 1201};
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].rc, expected[i]) << cases[i].what;
    EXPECT_EQ(ZLMgetsolnpoolnumfilters(env_, lp_), 0) << "nothing was added";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
    // The index past the columns gives 1201 with the data check on, as it did with it off.
    EXPECT_EQ(ZLMaddsolnpoolrngfilter(env_, lp_, 0, 1, 1, past, one, nullptr), 1201);
    // With the data check on, NaN is refused with 1225 in a weight and in a bound, while an
    // infinite reference value gets 1233.
    const double bad[] = {1, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(ZLMaddsolnpooldivfilter(env_, lp_, 0, 1, 2, bin, bad, one, nullptr), 1225);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ZLMaddsolnpoolrngfilter(env_, lp_, nan, 1, 2, bin, one, nullptr), 1225);
    const double huge[] = {1, std::numeric_limits<double>::infinity()};
    EXPECT_EQ(ZLMaddsolnpooldivfilter(env_, lp_, 0, 1, 2, bin, nullptr, huge, nullptr), 1233);
    EXPECT_EQ(ZLMgetsolnpoolnumfilters(env_, lp_), 0);
    EXPECT_EQ(ZLMaddsolnpooldivfilter(env_, lp_, 0, 1, 0, bin, nullptr, one, nullptr), 0) << "an empty filter";

    // No filter set and no pool allowed.
    make_problem();
    // The arguments below are valid, so the refusals come from the capacity of 0.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 0), 0);
    EXPECT_EQ(ZLMaddsolnpooldivfilter(env_, lp_, 0, 1, 2, bin, nullptr, one, nullptr), 3024);
    EXPECT_EQ(ZLMaddsolnpoolrngfilter(env_, lp_, 0, 1, 2, bin, one, nullptr), 3024);
}

TEST_F(PoolApi, FilterNamesFollowTheDefobjRule) {
    const int bin[] = {1};
    const double one[] = {1};
    char buf[16];
    int surplus = 0;
    ASSERT_EQ(ZLMaddsolnpoolrngfilter(env_, lp_, 0, 1, 0, bin, one, nullptr), 0);
    // While it is alone, the unnamed empty range filter has no name to give; once the others are
    // added, the same index reads defobj.
    EXPECT_EQ(ZLMgetsolnpoolfiltername(env_, lp_, buf, 16, &surplus, 0), 1219);
    ASSERT_EQ(ZLMaddsolnpoolrngfilter(env_, lp_, 0, 1, 1, bin, one, nullptr), 0);
    ASSERT_EQ(ZLMaddsolnpooldivfilter(env_, lp_, 0, 1, 1, bin, nullptr, one, nullptr), 0);
    // The one filter named by the caller, to show that its name is kept among the generated ones.
    ASSERT_EQ(ZLMaddsolnpooldivfilter(env_, lp_, 0, 1, 1, bin, nullptr, one, "keep"), 0);
    ASSERT_EQ(ZLMaddsolnpoolrngfilter(env_, lp_, 0, 1, 1, bin, one, nullptr), 0);
    std::vector<std::string> got;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ZLMgetsolnpoolfiltername(env_, lp_, buf, 16, &surplus, i), 0);
        got.emplace_back(buf);
    }
    EXPECT_EQ(got[0], "defobj");
    EXPECT_EQ(got[3], "keep");
    // Generated names begin with f and differ between filters, whether of the range or the
    // diversity kind.
    EXPECT_EQ(got[1][0], 'f');
    EXPECT_NE(got[1], got[2]);
    EXPECT_EQ(got[4][0], 'f');
    // The size query and the second call.
    take_errors();
    EXPECT_EQ(ZLMgetsolnpoolfiltername(env_, lp_, nullptr, 0, &surplus, 3), 1207);
    // The text keep takes four characters and a terminator, so at least five bytes are asked for.
    EXPECT_LE(surplus, -5);
    EXPECT_EQ(take_errors(), "");
    ZLMSIZE wide = 0;
    // The negated surplus is the space to pass on the second call.
    EXPECT_EQ(ZLMSgetsolnpoolfiltername(env_, lp_, buf, -surplus, &wide, 3), 0);
    EXPECT_STREQ(buf, "keep");
    int index = -5;
    EXPECT_EQ(ZLMgetsolnpoolfilterindex(env_, lp_, "keep", &index), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(ZLMgetsolnpoolfilterindex(env_, lp_, "gone", &index), 1210);
    EXPECT_EQ(take_errors(), "") << "a filter index miss is not printed";
    EXPECT_EQ(ZLMgetsolnpoolfiltername(env_, lp_, buf, 16, &surplus, 5), 1200);
    EXPECT_STREQ(filter_name(env(), raw(), 3), "keep");
}

TEST_F(PoolApi, ReadingFiltersBack) {
    const int five[] = {1, 2, 3, 4, 5};
    const double w[] = {1, 2, 3, 4, 5}, ref[] = {1, 0, 1, 0, 1};
    // Weights are left out here, so that reading the filter back shows what stands in for them.
    ASSERT_EQ(ZLMaddsolnpooldivfilter(env_, lp_, 0.5, 3.5, 5, five, nullptr, ref, nullptr), 0);
    ASSERT_EQ(ZLMaddsolnpoolrngfilter(env_, lp_, -1, 8, 5, five, w, nullptr), 0);
    int kind = 0;
    EXPECT_EQ(ZLMgetsolnpoolfiltertype(env_, lp_, &kind, 1), 0);
    EXPECT_EQ(kind, ZLM_SOLNPOOL_FILTER_RANGE);
    EXPECT_EQ(ZLMgetsolnpoolfiltertype(env_, lp_, &kind, 2), 1200);
    EXPECT_EQ(ZLMgetsolnpoolfiltertype(env_, lp_, nullptr, 0), 1004);

    double lo = 0, up = 0;
    int n = 0, surplus = 0, ind[5] = {};
    double wt[5] = {}, rv[5] = {};
    take_errors();
    // With space 0 the arrays may be NULL. The surplus of 0 - 5 tells the room needed, and no
    // message is printed.
    EXPECT_EQ(ZLMgetsolnpooldivfilter(env_, lp_, &lo, &up, &n, nullptr, nullptr, nullptr, 0, &surplus, 0), 1207);
    EXPECT_EQ(surplus, -5);
    EXPECT_EQ(take_errors(), "");
    // With room for two of the five entries, the first two are written and the surplus is 2 - 5 =
    // -3.
    EXPECT_EQ(ZLMgetsolnpooldivfilter(env_, lp_, &lo, &up, &n, ind, wt, rv, 2, &surplus, 0), 1207);
    EXPECT_EQ(surplus, -3);
    EXPECT_EQ(ind[0], 1);
    EXPECT_EQ(ind[1], 2);
    EXPECT_EQ(ind[2], 0) << "only the space is written";
    EXPECT_EQ(wt[0], 1.0) << "missing weights read as 1";
    EXPECT_EQ(ZLMgetsolnpooldivfilter(env_, lp_, &lo, &up, &n, ind, wt, rv, 5, &surplus, 0), 0);
    EXPECT_EQ(lo, 0.5);
    EXPECT_EQ(up, 3.5);
    EXPECT_EQ(rv[4], 1.0);
    // Filter 0 is a diversity filter, so the range reader refuses it even though the index is
    // valid.
    EXPECT_EQ(ZLMgetsolnpoolrngfilter(env_, lp_, &lo, &up, &n, ind, wt, 5, &surplus, 0), 1003);
    EXPECT_EQ(ZLMgetsolnpoolrngfilter(env_, lp_, &lo, &up, &n, ind, wt, 5, &surplus, 1), 0);
    EXPECT_EQ(wt[4], 5.0);
    EXPECT_EQ(ZLMreadcopysolnpoolfilters(env_, lp_, nullptr), 1004);
}

TEST_F(PoolApi, DeletingFilters) {
    const int bin[] = {1};
    const double one[] = {1};
    // The upper bound doubles as a tag: filter i ends at i, which later tells the survivors apart.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ZLMaddsolnpoolrngfilter(env_, lp_, 0, i, 1, bin, one, nullptr), 0);
    // Filters 1 and 2 exist but 3 does not; the whole range is refused and nothing is deleted.
    EXPECT_EQ(ZLMdelsolnpoolfilters(env_, lp_, 1, 3), 1200);
    EXPECT_EQ(ZLMgetsolnpoolnumfilters(env_, lp_), 3);
    ASSERT_EQ(ZLMaddsolnpoolrngfilter(env_, lp_, 0, 3, 1, bin, one, nullptr), 0);
    int marks[] = {1, 0, 1, 0};
    EXPECT_EQ(ZLMdelsetsolnpoolfilters(env_, lp_, marks), 0);
    // Marks are rewritten as for solutions: filters 0 and 2 become -1, while 1 and 3 move to
    // indices 0 and 1.
    EXPECT_EQ(std::vector<int>(marks, marks + 4), (std::vector<int>{-1, 0, -1, 1}));
    double lo = 0, up = 0;
    int n = 0, surplus = 0;
    EXPECT_EQ(ZLMgetsolnpoolrngfilter(env_, lp_, &lo, &up, &n, nullptr, nullptr, 0, &surplus, 1), 1207);
    // The bounds are filled in even though the call ran out of room, and 3 identifies the filter
    // added last.
    EXPECT_EQ(up, 3.0);
    EXPECT_EQ(ZLMdelsolnpoolfilters(env_, lp_, 0, 1), 0);
    EXPECT_EQ(ZLMgetsolnpoolnumfilters(env_, lp_), 0);
    // Counts deletions over both calls, two by marks and two by range.
    EXPECT_EQ(raw()->pool_filters->deleted, 4);
    EXPECT_EQ(ZLMdelsetsolnpoolfilters(env_, lp_, nullptr), 1004);
}

TEST_F(PoolApi, OneFilterOfEitherKind) {
    const int div[] = {1, 3}, rng[] = {2, 4, 6};
    const double w[] = {2, 5}, ref[] = {1, 0}, coef[] = {1, -1, 0.5};
    ASSERT_EQ(ZLMaddsolnpooldivfilter(env_, lp_, 0.5, 2, 2, div, w, ref, nullptr), 0);
    ASSERT_EQ(ZLMaddsolnpoolrngfilter(env_, lp_, -1, 3, 3, rng, coef, nullptr), 0);
    ASSERT_EQ(ZLMaddsolnpooldivfilter(env_, lp_, 1, 4, 2, div, nullptr, ref, nullptr), 0);
    struct want {
        int which, type;
        double lower, upper;
        std::vector<int> ind;
        std::vector<double> val, refval;
    };
    const want cases[] = {
        {0, ZLM_SOLNPOOL_FILTER_DIVERSITY, 0.5, 2, {1, 3}, {2, 5}, {1, 0}},
        {1, ZLM_SOLNPOOL_FILTER_RANGE, -1, 3, {2, 4, 6}, {1, -1, 0.5}, {-7, -7, -7}},  // refval untouched
        {2, ZLM_SOLNPOOL_FILTER_DIVERSITY, 1, 4, {1, 3}, {1, 1}, {1, 0}},              // no weights: 1 each
    };
    for (const want& c : cases) {
        SCOPED_TRACE(c.which);
        const int n_want = static_cast<int>(c.ind.size());
        // The size query: nothing printed, the surplus tells the space.
        int type = -1, n = -1, surplus = 1;
        double lo = 0, up = 0;
        // Type, bounds and count are outputs beside the arrays, so one size query already tells
        // the kind.
        EXPECT_EQ(ZLMEgetsolnpoolfilter(env_, lp_, &type, &lo, &up, &n, nullptr, nullptr, nullptr, 0, &surplus,
                                        c.which),
                  1207);
        EXPECT_EQ(take_errors(), "");
        EXPECT_EQ(surplus, -n_want);
        EXPECT_EQ(type, c.type);
        // Filled with -7, which no filter here contains, so a slot the call leaves alone can be
        // told from one it writes.
        std::vector<int> ind(n_want, -7);
        std::vector<double> val(n_want, -7), refval(n_want, -7);
        EXPECT_EQ(ZLMLEgetsolnpoolfilter(env_, lp_, &type, &lo, &up, &n, ind.data(), val.data(), refval.data(),
                                         n_want, &surplus, c.which),
                  0);
        EXPECT_EQ(surplus, 0);
        EXPECT_EQ(n, n_want);
        EXPECT_EQ(lo, c.lower);
        EXPECT_EQ(up, c.upper);
        EXPECT_EQ(ind, c.ind);
        EXPECT_EQ(val, c.val);
        EXPECT_EQ(refval, c.refval);
    }
    int type = -1, n = 0, surplus = 0, ind[1];
    double lo = 0, up = 0, val[1];
    // One place for two entries also gives 1207, but unlike the query with space 0 it prints a
    // message.
    EXPECT_EQ(ZLMSEgetsolnpoolfilter(env_, lp_, &type, &lo, &up, &n, ind, val, val, 1, &surplus, 0), 1207);
    EXPECT_NE(take_errors(), "") << "too little room is reported";
    EXPECT_EQ(ZLMEgetsolnpoolfilter(env_, lp_, &type, &lo, &up, &n, ind, val, val, 1, &surplus, 3), 1200);
    EXPECT_EQ(ZLMEgetsolnpoolfilter(env_, lp_, &type, &lo, &up, &n, ind, val, val, 1, &surplus, -1), 1200);
    // Removes the three filters, so the index 0 that worked before is now out of range.
    ASSERT_EQ(ZLMdelsolnpoolfilters(env_, lp_, 0, 2), 0);
    EXPECT_EQ(ZLMEgetsolnpoolfilter(env_, lp_, &type, &lo, &up, &n, ind, val, val, 1, &surplus, 0), 1200);
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, ZLMPROB_LP), 0);
    // The filter list is still empty, but the problem type is tested first, so the answer changes
    // from 1200 to 3003.
    EXPECT_EQ(ZLMEgetsolnpoolfilter(env_, lp_, &type, &lo, &up, &n, ind, val, val, 1, &surplus, 0), 3003);
    EXPECT_EQ(ZLMEgetsolnpoolfilter(nullptr, lp_, &type, &lo, &up, &n, ind, val, val, 1, &surplus, 0), 1002);
}

TEST_F(PoolApi, FiltersDecideWhatASearchAdmits) {
    // An empty range filter bounds the objective; a diversity filter the
    // distance from its reference point.
    const int none[] = {0}, bins[] = {1, 2, 3, 4, 5};
    const double zero[] = {0}, ref[] = {0, 0, 0, 0, 0};
    // The count is 0, so the arrays serve only as non-NULL arguments and the range 0 to 10 applies
    // to the objective.
    ASSERT_EQ(ZLMaddsolnpoolrngfilter(env_, lp_, 0, 10, 0, none, zero, nullptr), 0);
    // With weights of 1 and a reference of zeros, the distance is the number of binaries at 1,
    // which has to be 2 or 3.
    ASSERT_EQ(ZLMaddsolnpooldivfilter(env_, lp_, 2, 3, 5, bins, nullptr, ref, nullptr), 0);
    solution_pool* s = search_pool();
    // Two binaries are set, which meets the lower bound exactly.
    EXPECT_EQ(offer(s, point(1, 0b00011), 5.0), kPoolStored);
    EXPECT_EQ(offer(s, point(2, 0b00011, 1), 11.0), kPoolRejected) << "objective beyond the range";
    EXPECT_EQ(offer(s, point(3, 0b00001), 5.0), kPoolRejected) << "too close to the reference";
    EXPECT_EQ(offer(s, point(4, 0b01111), 5.0), kPoolRejected) << "too far";
    // Three binaries are set, which meets the upper bound exactly, so both ends of the range are
    // allowed.
    EXPECT_EQ(offer(s, point(5, 0b10101), 5.0), kPoolStored);
    EXPECT_EQ(s->rejected, 3);
    solution_pool* p = problem_pool();
    // Objective 50 and distance 4 break both filters, yet the solution is stored.
    EXPECT_EQ(offer(p, point(4, 0b01111), 50.0), kPoolStored) << "the problem pool takes what it is given";
}

}  // namespace
}  // namespace zelmo::pooltest

// Indicator constraints: refused arguments that leave the store unchanged,
// zero coefficients dropped, slack and infeasibility over a table of types,
// senses, complements and points, the check slot, the size query, the
// compact table with its indexes, capacity and source rows, and an MPS file
// whose indicators reach the store.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gencons/indicators.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo::miptest {
namespace {

// The tests put indicator constraints on the fixture's small four-column problem lp_, through the
// add calls or by reading a file, and compare what the public queries return with values worked
// out by hand. Where the public interface does not reach, raw_env() and raw() open the internal
// structures: the statistics, the rows fixed at a point, and the compact table that answers the
// queries when the problem has no store. The fixture gathers reported error lines in errors_,
// which the tests clear just before the calls whose output they compare.
class IndicatorTest : public MipTest {};

// Every case works on the same lp_, so a constraint left behind by one refused call would also
// upset the zero counts of the cases after it.
TEST_F(IndicatorTest, BadArgumentsLeaveTheStoreUnchanged) {
    const int ind[] = {0, 1};
    const double val[] = {1, 1};
    const int bad_ind[] = {0, 7};
    const int dup_ind[] = {1, 1};
    // Each case carries its own data check setting, because the check changes the answer: column 7
    // of a four-column problem gives ZLMERR_INDEX_RANGE without it and ZLMERR_COL_INDEX_RANGE with
    // it.
    struct {
        const char* what;
        int datacheck, indvar, nzcnt;
        const int* ind;
        const double* val;
        int rc;
    } cases[] = {
        {"negative count", 0, 2, -1, ind, val, ZLMERR_BAD_ARGUMENT},
        {"null arrays with a count", 0, 2, 2, nullptr, val, ZLMERR_NULL_POINTER},
        {"column beyond the problem", 0, 2, 2, bad_ind, val, ZLMERR_INDEX_RANGE},
        {"indicator beyond the problem", 0, 4, 2, ind, val, ZLMERR_INDEX_RANGE},
        {"negative indicator other than -1", 0, -2, 2, ind, val, ZLMERR_INDEX_RANGE},
        {"repeated column under the data check", 1, 2, 2, dup_ind, val, ZLMERR_DUP_ENTRY},
        {"column beyond the problem under the data check", 1, 2, 2, bad_ind, val, ZLMERR_COL_INDEX_RANGE},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, c.datacheck), 0);
        EXPECT_EQ(ZLMaddindconstr(env_, lp_, c.indvar, 0, c.nzcnt, 1, 'L', c.ind, c.val, nullptr), c.rc) << c.what;
        EXPECT_EQ(ZLMgetnumindconstrs(env_, lp_), 0) << c.what;
    }
    // Without the data check a repeated column is stored as it is.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);
    // These are the arguments that gave ZLMERR_DUP_ENTRY above; only the parameter differs. The
    // success also shows that the store still accepts a constraint after seven refusals.
    EXPECT_EQ(ZLMaddindconstr(env_, lp_, 2, 0, 2, 1, 'L', dup_ind, val, nullptr), 0);
    EXPECT_EQ(ZLMgetnumindconstrs(env_, lp_), 1);
}

// Column 0 has coefficient 0.0, so three of the four entries are stored. They keep the order in
// which they were given, 1, 3, 2, and are not sorted by column.
TEST_F(IndicatorTest, ZeroCoefficientsVanishAndSizeQueryIsSilent) {
    const int ind[] = {0, 1, 3, 2};
    const double val[] = {0.0, 2.0, 1.0, 4.0};
    ASSERT_EQ(ZLMEaddindconstr(env_, lp_, 2, 1, 4, 7, 'E', ind, val, ZLM_INDICATOR_IFANDONLYIF, nullptr), 0);
    errors_.clear();
    int indvar = 0, comp = 0, nz = 0, surplus = 0, type = 0;
    double rhs = 0;
    char sense = 0;
    // Asking with null arrays and no space is how a caller learns the size. The surplus is the
    // space given less the space needed, 0 - 3 = -3, and the status for it must add no line to
    // errors_.
    EXPECT_EQ(ZLMgetindconstr(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, nullptr, nullptr, 0, &surplus, 0),
              ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(surplus, -3);
    EXPECT_TRUE(errors_.empty()) << errors_;
    int gi[3];
    double gv[3];
    // A space of exactly three is enough, so this call returns 0 where the query above returned
    // the negative surplus status.
    ASSERT_EQ(ZLMEgetindicator(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, gi, gv, 3, &surplus, &type, 0), 0);
    EXPECT_EQ(nz, 3);
    EXPECT_EQ(std::vector<int>(gi, gi + 3), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(indvar, 2);
    EXPECT_EQ(comp, 1);
    EXPECT_EQ(type, ZLM_INDICATOR_IFANDONLYIF);
    EXPECT_EQ(rhs, 7);
    EXPECT_EQ(sense, 'E');
    // The store holds one indicator, so index 1 is the first one out of range.
    EXPECT_EQ(ZLMgetindconstr(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, gi, gv, 3, &surplus, 1),
              ZLMERR_INDEX_RANGE);
}

// One indicator "x3 (active value) -> x0 + x1 <sense> 4" at a point.
TEST_F(IndicatorTest, SlackInfeasibilityAndCheckAtPoints) {
    // The row's activity is x0 + 1. A complemented indicator (comp 1) is active at z = 0, a plain
    // one at z = 1.
    struct {
        int type, comp;
        char sense;
        double z, x0;  // x1 = 1
        // The slack is the right-hand side less the activity whatever the sense: x0 = 9 gives 4 -
        // 10 = -6 for 'L' and for 'G'. 1e20 marks a row that the indicator does not activate. The
        // infeasibility is signed: 6 for an 'L' row exceeded by 6, -1 for a 'G' row that falls
        // short by 1.
        double slack, infeas;
        // This cannot be derived from infeas. At z = 0.5 the infeasibility is 0, yet the
        // constraint counts as violated because the indicator is not integral.
        int satisfied;
    } cases[] = {
        // type 1: inactive ignores the row
        {1, 0, 'L', 0.0, 9, 1e20, 0, 1},
        {1, 0, 'L', 1.0, 9, -6, 6, 0},
        {1, 0, 'L', 1.0, 2, 1, 0, 1},
        {1, 1, 'L', 0.0, 9, -6, 6, 0},
        {1, 1, 'G', 1.0, 0, 1e20, 0, 1},
        {1, 0, 'E', 1.0, 3, 0, 0, 1},
        // type 2: a holding row forces the indicator
        {2, 0, 'L', 0.0, 2, 1e20, -1.001, 0},
        {2, 0, 'L', 0.0, 9, 1e20, 0, 1},
        {2, 0, 'L', 1.0, 2, 1, 0, 1},
        // type 3 at z = 0 with a satisfied row is violated
        {3, 0, 'L', 0.0, 2, 1e20, -1.001, 0},
        {3, 0, 'G', 1.0, 9, -6, 0, 1},
        {3, 0, 'G', 1.0, 2, 1, -1, 0},
        // any type at z = 0.5
        {1, 0, 'L', 0.5, 2, 1, 0, 0},
        {2, 0, 'L', 0.5, 9, -6, 0, 0},
        {3, 1, 'G', 0.5, 9, -6, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " comp " << c.comp << " sense " << c.sense << " z "
                                        << c.z << " x0 " << c.x0);
        // A new problem for each case keeps a single indicator in it, so the one-element outputs
        // suffice and the violated count can only be 0 or 1.
        ZLMLPptr lp = make_problem();
        const int ind[] = {0, 1};
        const double val[] = {1, 1};
        ASSERT_EQ(ZLMEaddindconstr(env_, lp, 3, c.comp, 2, 4, c.sense, ind, val, c.type, nullptr), 0);
        // Column 3 is the indicator and column 2 takes no part. With x0 = 3 the activity is
        // exactly 4, the case with slack 0.
        const double x[] = {c.x0, 1, 0, c.z};
        double slack = 0, infeas = 0;
        ASSERT_EQ(ZLMindconstrslackfromx(env_, lp, x, &slack), 0);
        ASSERT_EQ(ZLMgetindconstrinfeas(env_, lp, x, &infeas, 0, 0), 0);
        EXPECT_DOUBLE_EQ(slack, c.slack);
        EXPECT_NEAR(infeas, c.infeas, 1e-12);
        // The check slot has to agree with the table on its own account, since it gives a verdict
        // and not an amount.
        EXPECT_EQ(gc_count_violated(raw_env(), reinterpret_cast<zlmlp*>(lp), x), c.satisfied ? 0 : 1);
        ZLMfreeprob(env_, &lp);
    }
}

// An indicator column of -1 reads as value 0. The plain constraint is then never active and has
// slack 1e20, while the complemented one is always active and its empty row gives 5 - 0 = 5. Null
// arrays are accepted here because the count is 0.
TEST_F(IndicatorTest, NoIndicatorColumnCountsAsZero) {
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, -1, 0, 0, 5, 'L', nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, -1, 1, 0, 5, 'L', nullptr, nullptr, nullptr), 0);
    // All columns are 1, so taking the indicator's value from a real column would swap the two
    // expected slacks.
    const double x[] = {1, 1, 1, 1};
    double slack[2];
    ASSERT_EQ(ZLMindconstrslackfromx(env_, lp_, x, slack), 0);
    EXPECT_EQ(slack[0], 1e20);
    EXPECT_EQ(slack[1], 5);
    // The default name counts from one, so index 4 gives i5. It is formed from the index alone:
    // the store holds only two constraints.
    EXPECT_STREQ(ind_name(raw_env(), raw(), 4), "i5");
    double out[2];
    // The last index is included in the range, so 0 to 2 asks for three slacks where two exist.
    EXPECT_EQ(ZLMgetindconstrslack(env_, lp_, out, 0, 2), ZLMERR_INDEX_RANGE);
    errors_.clear();
    // Three kinds of bad range follow: a begin after the end, an end beyond the last constraint,
    // and a negative begin. Each must add one line to errors_ and delete nothing.
    EXPECT_EQ(ZLMdelindconstrs(env_, lp_, 1, 0), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMSdelindconstrs(env_, lp_, 0, 2), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMLdelindconstrs(env_, lp_, -1, 0), ZLMERR_INDEX_RANGE);
    const std::string line = "ZELMO Error  1200: Index is outside range of valid values.\n";
    EXPECT_EQ(errors_, line + line + line);
    EXPECT_EQ(ZLMgetnumindconstrs(env_, lp_), 2);
    ASSERT_EQ(ZLMdelindconstrs(env_, lp_, 0, 1), 0);
    EXPECT_EQ(ZLMgetnumindconstrs(env_, lp_), 0);
}

// A data checker's line is the only one: the code it returns is not
// reported a second time.
TEST_F(IndicatorTest, DataCheckLinesAreReportedOnce) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
    const int bad[] = {1, 9}, good[] = {0};
    const double val[] = {1.0, 2.0}, nan[] = {__builtin_nan("")};
    errors_.clear();
    // The 1 in the message is the position in the array, not the column: bad[1] holds 9, while
    // column 1 itself exists.
    EXPECT_EQ(ZLMaddindconstr(env_, lp_, 0, 0, 2, 1.0, 'L', bad, val, nullptr), 1201);
    EXPECT_EQ(errors_, "ZELMO Error  1201: Column index 1 out of range.\n");
    errors_.clear();
    // The same holds for the coefficient: entry 0 is the position of the NaN in the value array.
    EXPECT_EQ(ZLMLEaddindconstr(env_, lp_, 0, 0, 1, 1.0, 'L', good, nan, ZLM_INDICATOR_IF, nullptr), 1225);
    EXPECT_EQ(errors_, "ZELMO Error  1225: Numeric entry 0 is not a double precision number (NAN).\n");
    EXPECT_EQ(ZLMgetnumindconstrs(env_, lp_), 0);
}

TEST_F(IndicatorTest, FixedRowsAndStatistics) {
    const int ind[] = {0, 1};
    const double val[] = {0.5, -3};
    ASSERT_EQ(ZLMEaddindconstr(env_, lp_, 3, 0, 2, 4, 'L', ind, val, ZLM_INDICATOR_IFANDONLYIF, nullptr), 0);
    // A count of 1 takes only the first entry of the shared arrays, so this row is 0.5 x0 = -9
    // with no term in column 1.
    ASSERT_EQ(ZLMEaddindconstr(env_, lp_, 2, 1, 1, -9, 'E', ind, val, ZLM_INDICATOR_IF, nullptr), 0);
    double cmin = 0, cmax = 0, rmin = 0, rmax = 0;
    int icmin = 0, icmax = 0, irmin = 0, irmax = 0;
    // The extremes are taken over absolute values, so -3 is the largest coefficient and -9 the
    // largest right-hand side. Each index names the constraint that holds the extreme. Both
    // constraints contain 0.5, and the first of them, 0, is the one reported.
    ASSERT_EQ(ind_statistics(raw_env(), raw(), &cmin, &icmin, &cmax, &icmax, &rmin, &irmin, &rmax, &irmax), 0);
    EXPECT_EQ(cmin, 0.5);
    EXPECT_EQ(icmin, 0);
    EXPECT_EQ(cmax, 3);
    EXPECT_EQ(rmin, 4);
    EXPECT_EQ(rmax, 9);
    EXPECT_EQ(irmax, 1);
    // z3 = 0 makes the first row not hold (type 3), z2 = 0 activates the
    // complemented second one.
    const double x[] = {0, 0, 0, 0};
    ZLMLPptr target = make_problem();
    // The rows go into another problem, chosen by the values in x. That problem has two rows of
    // its own, so the new ones are rows 2 and 3.
    ASSERT_EQ(ind_add_fixed_rows(raw_env(), raw()->data->gencons, reinterpret_cast<zlmlp*>(target), x), 0);
    ASSERT_EQ(ZLMgetnumrows(env_, target), 4);
    char sense[2];
    double rhs[2];
    ASSERT_EQ(ZLMgetsense(env_, target, sense, 2, 3), 0);
    ASSERT_EQ(ZLMgetrhs(env_, target, rhs, 2, 3), 0);
    // A row that must not hold is added reversed: 0.5 x0 - 3 x1 <= 4 becomes >= with the
    // right-hand side moved up by 1e-6, so that a point on the boundary does not satisfy it. The
    // activated second row is copied as it stands.
    EXPECT_EQ(sense[0], 'G');
    EXPECT_DOUBLE_EQ(rhs[0], 4 + 1e-6);
    EXPECT_EQ(sense[1], 'E');
    EXPECT_EQ(rhs[1], -9);
    ZLMfreeprob(env_, &target);
}

// The table is built by hand with four entries of one target column each, then indexed, hung on
// the problem, queried and cloned. The order matters: the indexes are built after the states are
// changed, because the states decide which entries are listed.
TEST_F(IndicatorTest, CompactTableIndexesAndCapacity) {
    zlmenv* e = raw_env();
    ind_table* t = nullptr;
    ASSERT_EQ(ind_table_new(e, 4, &t), 0);
    // states 1, 4, -1, 5 in entry order
    ASSERT_EQ(ind_table_append(e, t, 2, 0, 0, 'L', 3, -1, nullptr), 0);
    ASSERT_EQ(ind_table_append(e, t, 2, 1, 0, 'E', 1, -1, nullptr), 0);
    ASSERT_EQ(ind_table_append(e, t, 0, 1, 1, 'G', 2, 1, nullptr), 0);
    // Only this entry is named, yet the name list must cover all four so that it can be looked up
    // by entry number.
    ASSERT_EQ(ind_table_append(e, t, 2, 3, 0, 'L', 0, 0, "named"), 0);
    // States 4 and 5 take an entry out of indexes. Entry 1 with state 4 is listed under its target
    // but not under its indicator, and entry 3 with state 5 under neither. That is why column 2,
    // the indicator of entries 0, 1 and 3, lists only entry 0.
    t->state[1] = 4;
    t->state[3] = 5;
    ASSERT_NE(t->names, nullptr);
    EXPECT_EQ(t->names->count, 4);
    // The table was made for four entries and does not grow: a fifth is refused with 9016 and the
    // count stays at 4.
    EXPECT_EQ(ind_table_append(e, t, 1, 1, 0, 'L', 0, -1, nullptr), 9016);
    EXPECT_EQ(t->count, 4);
    ASSERT_EQ(ind_table_index_by_ind(e, t, 4, 1), 0);
    ASSERT_EQ(ind_table_index_by_target(e, t, 4, 1), 0);
    // The entries of column j lie from b[j] up to but not including b[j + 1], so the begin array
    // has one element more than there are columns.
    auto entries = [](const std::int32_t* b, const std::int32_t* l, int j) {
        return std::vector<int>(l + b[j], l + b[j + 1]);
    };
    EXPECT_EQ(entries(t->ind_begin, t->ind_list, 0), (std::vector<int>{2}));
    EXPECT_EQ(entries(t->ind_begin, t->ind_list, 2), (std::vector<int>{0}));
    EXPECT_EQ(entries(t->tgt_begin, t->tgt_list, 1), (std::vector<int>{1, 2}));
    EXPECT_EQ(entries(t->tgt_begin, t->tgt_list, 3), (std::vector<int>{}));
    std::int32_t flags[4] = {};
    // The marks are added by or into flags, which starts at zero. Column 0 has two roles, target
    // of entry 0 and indicator of entry 2, and its expected value 0x5000 | 0x3000 is 0x7000.
    ind_table_mark_locks(t, flags, clk_current(e));
    EXPECT_EQ(flags[1], 0x7000);  // 'E' target, and 'G' target
    EXPECT_EQ(flags[0], 0x5000 | 0x3000);

    // On a problem without store the queries answer from the table, and the
    // source rows follow row deletions.
    raw()->data->indicators = t;
    EXPECT_EQ(ZLMgetnumindconstrs(env_, lp_), 4);
    int indvar = 0, comp = 0, nz = 0, surplus = 0, type = 0;
    double rhs = 0;
    char sense = 0;
    int gi[2];
    double gv[2];
    // Entry 2 comes back in the form of a stored constraint: its single target column 1 becomes a
    // row with one coefficient of 1.0.
    ASSERT_EQ(ZLMEgetindicator(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, gi, gv, 2, &surplus, &type, 2), 0);
    EXPECT_EQ(indvar, 0);
    EXPECT_EQ(comp, 1);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(nz, 1);
    EXPECT_EQ(gi[0], 1);
    EXPECT_EQ(gv[0], 1.0);
    int idx = -1;
    EXPECT_EQ(ZLMgetindconstrindex(env_, lp_, "named", &idx), 0);
    EXPECT_EQ(idx, 3);
    // Entry 2 came from row 1, which is now row 0. Entry 3 came from the deleted row and gets -1,
    // and entry 0, which had no source row, stays at -1.
    ASSERT_EQ(ZLMdelrows(env_, lp_, 0, 0), 0);
    EXPECT_EQ(t->src_row[2], 0);
    EXPECT_EQ(t->src_row[3], -1);
    EXPECT_EQ(t->src_row[0], -1);
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "CCBC"), 0);
    int status = 0;
    // The array hangs on a table that belongs to the problem, so it is taken from the
    // environment's allocator and has one element for each entry.
    t->disabled = static_cast<std::int32_t*>(mem_env_calloc(e, 4, sizeof(std::int32_t)));
    ASSERT_NE(t->disabled, nullptr);
    t->disabled[2] = 1;
    ZLMLPptr copy = ZLMcloneprob(env_, lp_, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ZLMgetnumindconstrs(env_, copy), 4);
    // A clone searches like its source: a search on a clone whose table had
    // no index by indicator column got no implied bounds from fixed binaries
    // and lost the subtree with the optimum.
    const ind_table* c = reinterpret_cast<zlmlp*>(copy)->data->indicators;
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->ind_begin, nullptr);
    ASSERT_NE(c->tgt_begin, nullptr);
    ASSERT_NE(c->disabled, nullptr);
    EXPECT_EQ(c->disabled[2], 1);
    // The lists are compared column by column and by content, which holds wherever the clone keeps
    // its arrays.
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(entries(c->ind_begin, c->ind_list, j), entries(t->ind_begin, t->ind_list, j)) << j;
        EXPECT_EQ(entries(c->tgt_begin, c->tgt_list, j), entries(t->tgt_begin, t->tgt_list, j)) << j;
    }
    ZLMfreeprob(env_, &copy);
}

// Rows c1 and c3 are named in the INDICATORS section and leave the ordinary rows, so only c2
// remains. The value after the binary decides the complement: z 1 gives comp 0 and z 0 gives comp
// 1.
TEST_F(IndicatorTest, MpsIndicatorsReachTheStore) {
    const std::string path = testing::TempDir() + "ind_store.mps";
    {
        // The stream closes at the end of this block, so the file is fully written before the
        // reader opens it.
        std::ofstream f(path);
        f << "NAME ind\nROWS\n N obj\n L c1\n G c2\n L c3\nCOLUMNS\n"
             "    MARKER  'MARKER'  'INTORG'\n z obj 1 c1 1\n z c3 1\n    MARKER  'MARKER'  'INTEND'\n"
             " x obj 1 c1 1\n x c2 1\n y c2 1 c3 2\nRHS\n rhs c1 4 c2 1\n rhs c3 6\n"
             "BOUNDS\n UP bnd z 1\nINDICATORS\n IF c1 z 1\n IF c3 z 0\nENDATA\n";
    }
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0) << errors_;
    EXPECT_EQ(ZLMgetnumrows(env_, lp_), 1);
    ASSERT_EQ(ZLMgetnumindconstrs(env_, lp_), 2);
    int indvar = 0, comp = 0, nz = 0, surplus = 0, type = 0;
    double rhs = 0;
    char sense = 0;
    int gi[4];
    double gv[4];
    // Index 1 is c3, z + 2 y <= 6. The indicator column may have a coefficient in its own row, and
    // it must not be dropped from there.
    ASSERT_EQ(ZLMEgetindicator(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, gi, gv, 4, &surplus, &type, 1), 0);
    EXPECT_EQ(indvar, 0);
    EXPECT_EQ(comp, 1);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(sense, 'L');
    EXPECT_EQ(rhs, 6);
    EXPECT_EQ(nz, 2);  // z itself and y
    char buf[16];
    // The constraint takes over the name of the row it was made from.
    ASSERT_EQ(ZLMgetindconstrname(env_, lp_, buf, sizeof buf, &surplus, 0), 0);
    EXPECT_STREQ(buf, "c1");
    std::remove(path.c_str());
}

TEST_F(IndicatorTest, LpIndicatorsReachTheStore) {
    const std::string path = testing::TempDir() + "ind_store.lp";
    {
        std::ofstream f(path);
        // The condition b = 0 must arrive as a complemented indicator. The row named c has no
        // condition and stays out of the store.
        f << "min\n x + y\nst\n c: x + y >= 1\n on: b = 0 -> x + 2 y <= 3\nbinary\n b\nend\n";
    }
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), "LP"), 0) << errors_;
    ASSERT_EQ(ZLMgetnumindconstrs(env_, lp_), 1);
    int indvar = 0, comp = 0, nz = 0, surplus = 0;
    double rhs = 0;
    char sense = 0;
    int gi[4];
    double gv[4];
    ASSERT_EQ(ZLMgetindconstr(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, gi, gv, 4, &surplus, 0), 0);
    EXPECT_EQ(comp, 1);
    EXPECT_EQ(nz, 2);
    EXPECT_EQ(sense, 'L');
    EXPECT_EQ(rhs, 3);
    int idx = -1;
    // The label before the colon becomes the constraint's name, so a lookup by that name finds
    // index 0.
    EXPECT_EQ(ZLMgetindconstrindex(env_, lp_, "on", &idx), 0);
    EXPECT_EQ(idx, 0);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zelmo::miptest

// Special ordered sets: storage in weight order, the weight gap, the
// infeasibility measure, deletion by range and by marks, names, refused
// arguments that change nothing, and sets that follow column deletions,
// additions, clones and permutations (against a plain reference).
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/perturb_permute.hpp"

namespace zelmo::miptest {
namespace {

// One set with its members and weights as parallel arrays in weight order. Exact comparison of the
// doubles works because weights are stored and not computed.
struct sos_ref {
    char type;
    std::vector<int> ind;
    std::vector<double> wt;
    bool operator==(const sos_ref&) const = default;
};

class Sos : public MipTest {
protected:
    // The counts come from the vectors: one begin per set, and a set runs up to the next begin or
    // to the end of the members. An empty name list is passed as null, which means unnamed sets;
    // otherwise there must be one name per set.
    int add(const char* type, std::vector<int> beg, std::vector<int> ind, std::vector<double> wt,
            std::vector<const char*> names = {}, ZLMLPptr lp = nullptr) {
        if (lp == nullptr) lp = lp_;
        return ZLMaddsos(env_, lp, static_cast<int>(beg.size()), static_cast<int>(ind.size()), type, beg.data(),
                         ind.data(), wt.data(), names.empty() ? nullptr : names.data());
    }

    // Reads all sets back through a size query and a fetch, then cuts the flat arrays into one
    // sos_ref per set, so tests can compare the whole state at once.
    std::vector<sos_ref> sets(ZLMLPptr lp = nullptr) {
        if (lp == nullptr) lp = lp_;
        const int n = ZLMgetnumsos(env_, lp);
        // Returning here also covers a problem that is not a MIP: it reports 0 sets, but ZLMgetsos
        // would answer 3003.
        if (n == 0) return {};
        int nz = 0, surplus = 0;
        std::vector<char> types(static_cast<std::size_t>(n));
        std::vector<int> beg(static_cast<std::size_t>(n));
        const int rc = ZLMgetsos(env_, lp, &nz, types.data(), beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
        // If every set is empty there is nothing to be short of: the surplus is 0 and the query
        // succeeds, which happens after column deletions.
        EXPECT_EQ(rc, surplus < 0 ? 1207 : 0);
        // One spare element keeps the vectors non-empty, so data() is not null even when all sets
        // are empty.
        std::vector<int> ind(static_cast<std::size_t>(-surplus) + 1);
        std::vector<double> wt(ind.size());
        EXPECT_EQ(ZLMgetsos(env_, lp, &nz, types.data(), beg.data(), ind.data(), wt.data(), -surplus, &surplus, 0,
                            n - 1),
                  0);
        std::vector<sos_ref> out;
        for (int i = 0; i < n; ++i) {
            // A set ends where the next begins; the last one ends at nz. With begins 0, 2 and nz =
            // 5 the sets cover entries 0 to 1 and 2 to 4.
            const int e = i + 1 < n ? beg[i + 1] : nz;
            out.push_back({types[i], {ind.begin() + beg[i], ind.begin() + e}, {wt.begin() + beg[i], wt.begin() + e}});
        }
        return out;
    }

    std::vector<std::string> names() {
        const int n = ZLMgetnumsos(env_, lp_);
        std::vector<char*> p(static_cast<std::size_t>(n));
        std::vector<char> store(256);
        int surplus = 0;
        const int rc = ZLMgetsosname(env_, lp_, p.data(), store.data(), 256, &surplus, 0, n - 1);
        // A failure comes back as the code in text form, so a test can expect "1219" in place of a
        // list of names.
        if (rc != 0) return {std::to_string(rc)};
        return {p.begin(), p.end()};
    }
};

TEST_F(Sos, MembersAreKeptInWeightOrderWithDistinctWeights) {
    struct weights_case {
        std::vector<double> wt;
        int status;
        std::vector<int> order;
    };
    // The order column lists the members after sorting: weights 3, 1, 2 on members 0, 1, 2 give 1,
    // 2, 0. Equal weights are refused, as is a gap of 1e-11, while 1e-9 is enough; negative
    // weights are legal.
    const weights_case cases[] = {
        {{3, 1, 2}, 0, {1, 2, 0}},
        {{1.0, 1.0 + 1e-11, 5}, 3010, {}},
        {{1.0, 1.0 + 1e-9, 5}, 0, {0, 1, 2}},
        {{2, 2, 3}, 3010, {}},
        {{-1, -3, 0}, 0, {1, 0, 2}},
    };
    for (const weights_case& c : cases) {
        // A new problem per case, so that a refused set must leave the problem with no sets at
        // all.
        ZLMLPptr lp = make_problem();
        EXPECT_EQ(add("2", {0}, {0, 1, 2}, c.wt, {}, lp), c.status);
        const auto got = sets(lp);
        if (c.status != 0) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].ind, c.order);
            for (std::size_t k = 1; k < got[0].wt.size(); ++k) EXPECT_LT(got[0].wt[k - 1], got[0].wt[k]);
        }
        ZLMfreeprob(env_, &lp);
    }
    // A failed append keeps what was stored before.
    ASSERT_EQ(add("1", {0}, {0, 3}, {1, 2}), 0);
    // The first of the two new sets is valid and the second repeats weight 1. The call is refused
    // as a whole, so the valid one must not be stored either.
    EXPECT_EQ(add("12", {0, 2}, {1, 2, 0, 1}, {1, 2, 1, 1}), 3010);
    EXPECT_EQ(sets(), (std::vector<sos_ref>{{'1', {0, 3}, {1, 2}}}));
    // Sets make a MIP whose columns stay continuous.
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), 1);
    // The types are unchanged: it is the sets, not the columns, that make the problem a MIP.
    EXPECT_EQ(types(), "CCCC");
}

TEST_F(Sos, InfeasibilityAtChosenPoints) {
    struct point_case {
        char type;
        std::vector<double> x;
        double infeas;
    };
    // The expected value is the sum of absolute values left over after the best single member for
    // type 1, or the best two neighbours for type 2. For type 2 at 3, 1, 0, 2 the pair 3 + 1 is
    // kept and 2 remains; for type 1 at -4, 0, 1, 0 the remainder is 1.
    const point_case cases[] = {
        {'1', {0, 3, 0, 2}, 2}, {'1', {0, 3, 0, 0}, 0}, {'1', {-4, 0, 1, 0}, 1}, {'1', {5, 5, 0, 0}, 5},
        {'2', {1, 1, 0, 0}, 0}, {'2', {1, 0, 1, 0}, 1}, {'2', {0, 2, 3, 0}, 0}, {'2', {1, 2, 3, 0}, 1},
        {'2', {4, 0, 0, 1}, 1}, {'2', {3, 1, 0, 2}, 2}, {'2', {0, 0, 0, 0}, 0},
    };
    for (const point_case& c : cases) {
        ZLMLPptr lp = make_problem();
        // The type array is read as a string by add, hence the closing zero.
        const char t[] = {c.type, 0};
        ASSERT_EQ(add(t, {0}, {0, 1, 2, 3}, {1, 2, 3, 4}, {}, lp), 0);
        double out = -1;
        EXPECT_EQ(ZLMgetsosinfeas(env_, lp, c.x.data(), &out, 0, 0), 0);
        EXPECT_EQ(out, c.infeas) << c.type << " at " << c.x[0] << "," << c.x[1] << "," << c.x[2] << "," << c.x[3];
        ZLMfreeprob(env_, &lp);
    }
    double out = 0;
    ASSERT_EQ(add("1", {0}, {0, 1}, {1, 2}), 0);
    EXPECT_EQ(ZLMgetsosinfeas(env_, lp_, nullptr, nullptr, 0, 0), 1004);
    // There is one set, so the range 0 to 1 runs past the last index.
    EXPECT_EQ(ZLMgetsosinfeas(env_, lp_, nullptr, &out, 0, 1), 1200);
}

TEST_F(Sos, DeletionByRangeAndByMarksWithNames) {
    // Four sets of one member each, so a set can be recognised by its column after deletions.
    ASSERT_EQ(add("1212", {0, 1, 2, 3}, {0, 1, 2, 3}, {1, 1, 1, 1}), 0);
    // With no names stored at all, the query fails with 1219 instead of making up defaults.
    EXPECT_EQ(names(), std::vector<std::string>{"1219"});
    // Named sets added to unnamed ones give the old ones default names.
    ASSERT_EQ(add("1", {0}, {3}, {1}, {"last"}), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"s1", "s2", "s3", "s4", "last"}));
    int index = -1;
    EXPECT_EQ(ZLMgetsosindex(env_, lp_, "last", &index), 0);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(ZLMgetsosindex(env_, lp_, "none", &index), 1210);

    ASSERT_EQ(ZLMdelsos(env_, lp_, 1, 2), 0);
    // The default names were fixed when they were given: the old fourth set keeps "s4" although it
    // now stands second.
    EXPECT_EQ(names(), (std::vector<std::string>{"s1", "s4", "last"}));
    EXPECT_EQ(sets(), (std::vector<sos_ref>{{'1', {0}, {1}}, {'2', {3}, {1}}, {'1', {3}, {1}}}));
    // A mark other than 0 deletes, 7 as well as 1. On return the array maps old positions to new
    // ones, with -1 for a deleted set: 0, -1, 1.
    int marks[] = {0, 7, 0};
    ASSERT_EQ(ZLMdelsetsos(env_, lp_, marks), 0);
    EXPECT_EQ((std::vector<int>(marks, marks + 3)), (std::vector<int>{0, -1, 1}));
    EXPECT_EQ(names(), (std::vector<std::string>{"s1", "last"}));
    const int which[] = {0};
    char* renamed[] = {const_cast<char*>("first")};
    ASSERT_EQ(ZLMEchgsosname(env_, lp_, 1, which, renamed), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"first", "last"}));
    char* bad_name[] = {const_cast<char*>("a\tb")};
    EXPECT_EQ(ZLMEchgsosname(env_, lp_, 1, which, bad_name), 1236);
    // Two sets remain, at 0 and 1, so 2 is the first bad index. A rename answers 1203 here,
    // whereas the range calls answer 1200.
    const int out_of_range[] = {2};
    EXPECT_EQ(ZLMEchgsosname(env_, lp_, 1, out_of_range, renamed), 1203);

    EXPECT_EQ(ZLMdelsos(env_, lp_, 1, 0), 1200);
    EXPECT_EQ(ZLMdelsos(env_, lp_, 0, 2), 1200);
    ASSERT_EQ(ZLMdelsos(env_, lp_, 0, 1), 0);
    EXPECT_EQ(ZLMgetnumsos(env_, lp_), 0);
    // Deleting the last set also drops the storage; the pointer goes back to null and does not
    // stay behind as an empty structure.
    EXPECT_EQ(raw()->data->sos, nullptr);
    // Replacing with no sets removes them; adding none is no change.
    ASSERT_EQ(add("1", {0}, {0, 1}, {1, 2}), 0);
    // With both counts 0 the null arrays are accepted. The same arguments mean no change for
    // adding and removal of all sets for copying.
    EXPECT_EQ(ZLMaddsos(env_, lp_, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetnumsos(env_, lp_), 1);
    EXPECT_EQ(ZLMcopysos(env_, lp_, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetnumsos(env_, lp_), 0);
}

TEST_F(Sos, RefusedArgumentsChangeNothing) {
    ASSERT_EQ(add("2", {0}, {0, 1, 2}, {1, 2, 3}), 0);
    const std::vector<sos_ref> before = sets();
    struct refused {
        int datacheck;
        int numsos;
        int numsosnz;
        const char* types;
        std::vector<int> beg;
        std::vector<int> ind;
        int status;
    };
    // The problem has columns 0 to 3. Counts, null arrays, begins and member indices are checked
    // even with the data check off; bad types and repeated members are refused here with it on.
    const refused cases[] = {
        {0, -1, 0, "1", {0}, {0}, 1003},
        {0, 1, -2, "1", {0}, {0}, 1003},
        {0, 1, 2, nullptr, {0}, {0, 1}, 1004},
        {0, 1, 2, "1", {0}, {0, 4}, 1201},        // member beyond the columns
        {0, 1, 2, "1", {0}, {-3, 1}, 1201},
        {0, 2, 2, "11", {0, 5}, {0, 1}, 1226},   // a begin beyond the members
        {0, 2, 2, "11", {1, 0}, {0, 1}, 1226},   // begins going down
        {0, 1, 2, "1", {-1}, {0, 1}, 1200},
        {1, 1, 2, "3", {0}, {0, 1}, 3009},        // types under the data check
        {1, 1, 2, "1", {0}, {1, 1}, 1222},        // repeats under the data check
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, c.datacheck), 0);
        // Shared by all cases: two distinct, ascending weights, so the weights cannot be the
        // reason for a refusal.
        const double wt[] = {1, 2};
        EXPECT_EQ(ZLMaddsos(env_, lp_, c.numsos, c.numsosnz, c.types, c.beg.data(), c.ind.data(), wt, nullptr),
                  c.status);
        // Checked after each case, so a partial append would be pinned to the arguments that
        // caused it.
        EXPECT_EQ(sets(), before);
    }
    EXPECT_NE(errors_.find("Illegal sostype entry 0"), std::string::npos) << errors_;
    // With the data check off again, the 1236 below shows that names are checked regardless of it.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);
    EXPECT_EQ(add("1", {0}, {0, 1}, {1, 2}, {"bad\x01name"}), 1236);
    EXPECT_EQ(sets(), before);
    // A failed replacement leaves no sets: the old ones went first.
    const int bad_beg[] = {0}, bad_ind[] = {0, 9};
    const double bad_wt[] = {1, 2};
    EXPECT_EQ(ZLMcopysos(env_, lp_, 1, 2, "1", bad_beg, bad_ind, bad_wt, nullptr), 1201);
    EXPECT_TRUE(sets().empty());
    ASSERT_EQ(add("2", {0}, {0, 1, 2}, {1, 2, 3}), 0);
    int nz = 0, surplus = 0, beg = 0, ind[3];
    double wt[3];
    char type = 0;
    // Three members with room for two: 1207 and a surplus of 2 - 3 = -1.
    EXPECT_EQ(ZLMgetsos(env_, lp_, &nz, &type, &beg, ind, wt, 2, &surplus, 0, 0), 1207);
    EXPECT_EQ(surplus, -1);
    EXPECT_EQ(ZLMgetsos(env_, lp_, &nz, &type, &beg, ind, wt, 3, nullptr, 0, 0), 1004);
    EXPECT_EQ(ZLMgetsos(env_, lp_, &nz, &type, &beg, ind, wt, 3, &surplus, 0, 1), 1200);
    int marks_missing = 0;
    EXPECT_EQ(ZLMdelsetsos(env_, lp_, nullptr), 1004);
    (void)marks_missing;
    // Queries of a problem that is not a MIP.
    ZLMLPptr lp = make_problem();
    // Without types or sets the problem is no MIP: reading sets is an error, but counting them
    // answers 0.
    EXPECT_EQ(ZLMgetsos(env_, lp, &nz, &type, &beg, ind, wt, 3, &surplus, 0, 0), 3003);
    EXPECT_EQ(ZLMgetnumsos(env_, lp), 0);
    ZLMfreeprob(env_, &lp);
}

// Range lines name the member of the width that was called; a size query
// with space 0 answers 1207 without a line.
TEST_F(Sos, RangeLinesNameTheMemberOfTheWidthCalled) {
    ASSERT_EQ(add("2", {0}, {0, 1, 2}, {1, 2, 3}), 0);
    // The lambdas capture nothing and so convert to plain function pointers, which lets one table
    // hold the calls of all three widths.
    struct range_case {
        const char* member;
        int (*call)(ZLMENVptr, ZLMLPptr);
    };
    const range_case cases[] = {
        {"ZLMdelsos", [](ZLMENVptr e, ZLMLPptr l) { return ZLMdelsos(e, l, 0, 1); }},
        {"ZLMSdelsos", [](ZLMENVptr e, ZLMLPptr l) { return ZLMSdelsos(e, l, 0, 1); }},
        {"ZLMLdelsos", [](ZLMENVptr e, ZLMLPptr l) { return ZLMLdelsos(e, l, 0, 1); }},
        {"ZLMgetsos",
         [](ZLMENVptr e, ZLMLPptr l) {
             int nz = 0, beg[2], surplus = 0;
             char type[2];
             return ZLMgetsos(e, l, &nz, type, beg, nullptr, nullptr, 0, &surplus, 0, 1);
         }},
        {"ZLMSgetsos",
         [](ZLMENVptr e, ZLMLPptr l) {
             int nz = 0, beg[2], surplus = 0;
             char type[2];
             return ZLMSgetsos(e, l, &nz, type, beg, nullptr, nullptr, 0, &surplus, 0, 1);
         }},
        {"ZLMLgetsos",
         [](ZLMENVptr e, ZLMLPptr l) {
             // The surplus starts at 7 to show that the failing call resets it to 0; if it does
             // not, the lambda returns -1 and the check for 1200 fails.
             ZLMCNT nz = 0, beg[2], surplus = 7;
             char type[2];
             const int rc = ZLMLgetsos(e, l, &nz, type, beg, nullptr, nullptr, 0, &surplus, 0, 1);
             return surplus == 0 ? rc : -1;
         }},
    };
    for (const range_case& c : cases) {
        errors_.clear();
        EXPECT_EQ(c.call(env_, lp_), 1200) << c.member;
        // The whole text is compared, so the 1206 line with the member's name must come first, the
        // general 1200 line second, and nothing else may be printed. With one set the largest
        // valid end is 0.
        EXPECT_EQ(errors_, "ZELMO Error  1206: " + std::string(c.member) +
                               ": 'end' value 1 is greater than 0.\nZELMO Error  1200: Index is outside range of "
                               "valid values.\n");
    }
    errors_.clear();
    // Here begin and end are both beyond what the order of a range allows, begin 1 being above end
    // 0, and just the general line appears.
    EXPECT_EQ(ZLMSdelsos(env_, lp_, 1, 0), 1200);
    EXPECT_EQ(errors_, "ZELMO Error  1200: Index is outside range of valid values.\n");
    // The size query is silent; asked with too little space it is not.
    errors_.clear();
    // beg starts at 9 so that the 0 read below must have been written: the size query still fills
    // the begins and types while it reports the missing three entries.
    ZLMCNT nz = 0, beg = 9, surplus = 0;
    char type = 0;
    EXPECT_EQ(ZLMLgetsos(env_, lp_, &nz, &type, &beg, nullptr, nullptr, 0, &surplus, 0, 0), 1207);
    EXPECT_EQ(surplus, -3);
    EXPECT_EQ(beg, 0);
    EXPECT_EQ(type, '2');
    EXPECT_EQ(errors_, "");
    int ind[1];
    double wt[1];
    // One place for three members is a real shortage and no size query, so the same code 1207 now
    // comes with its line.
    EXPECT_EQ(ZLMLgetsos(env_, lp_, &nz, &type, &beg, ind, wt, 1, &surplus, 0, 0), 1207);
    EXPECT_EQ(errors_, "ZELMO Error  1207: Insufficient array length.\n");
    // Without sets every range but the empty one is outside.
    ASSERT_EQ(ZLMdelsos(env_, lp_, 0, 0), 0);
    EXPECT_EQ(ZLMLgetsos(env_, lp_, &nz, &type, &beg, ind, wt, 1, &surplus, 0, 0), 1200);
    // The range 0 to -1 is the empty range and succeeds even when there are no sets.
    EXPECT_EQ(ZLMLgetsos(env_, lp_, &nz, &type, &beg, ind, wt, 1, &surplus, 0, -1), 0);
}

// Random column deletions and additions against a reference of types and
// sets: deleted members go with their weights, the sets stay (empty ones
// too), and the other members are renumbered.
TEST_F(Sos, SetsAndTypesFollowColumnDeletionsAndAdditions) {
    // A fixed seed, with the generator's output used directly through %, gives the same sequence
    // on every platform; the standard distributions would not promise that.
    std::mt19937 rng(20261216);
    std::string ref_types = "IBSN";
    ASSERT_EQ(ZLMcopyctype(env_, lp_, ref_types.c_str()), 0);
    ASSERT_EQ(ZLMnewcols(env_, lp_, 8, nullptr, nullptr, nullptr, "CCBBIICC", nullptr), 0);
    ref_types += "CCBBIICC";
    std::vector<sos_ref> ref;
    // Adds one random set to both the problem and the reference. Members are picked in ascending
    // column order with weights 1, 2, 3 and so on, so they are already in weight order and the
    // reference needs no sorting.
    auto add_random_set = [&] {
        const int ncols = static_cast<int>(ref_types.size());
        std::vector<int> ind;
        std::vector<double> wt;
        for (int j = 0; j < ncols; ++j)
            if (rng() % 3 == 0) {
                ind.push_back(j);
                wt.push_back(static_cast<double>(ind.size()));
            }
        // Adds nothing to either side if no column was drawn, which keeps the two in step.
        if (ind.empty()) return;
        const char* type = rng() % 2 ? "1" : "2";
        ASSERT_EQ(add(type, {0}, ind, wt), 0);
        ref.push_back({type[0], ind, wt});
    };
    for (int k = 0; k < 4; ++k) add_random_set();
    for (int step = 0; step < 40; ++step) {
        const int ncols = static_cast<int>(ref_types.size());
        // Maps old column numbers to new ones, with -1 for deleted columns; both kinds of deletion
        // fill it and the code after the branches uses it.
        std::vector<int> map(static_cast<std::size_t>(ncols));
        const unsigned op = rng() % 4;
        // With two columns or fewer a deletion is not tried and the step adds a set instead, so
        // the problem cannot shrink away.
        if (op == 0 && ncols > 2) {
            const int first = static_cast<int>(rng() % ncols);
            const int last = first + static_cast<int>(rng() % 2);
            if (last >= ncols) continue;
            ASSERT_EQ(ZLMdelcols(env_, lp_, first, last), 0);
            // Deleting columns 1 to 2 of five gives the map 0, -1, -1, 1, 2.
            for (int j = 0, at = 0; j < ncols; ++j) map[j] = j >= first && j <= last ? -1 : at++;
        } else if (op == 1 && ncols > 2) {
            std::vector<int> marks(static_cast<std::size_t>(ncols));
            for (int& m : marks) m = rng() % 5 == 0;
            ASSERT_EQ(ZLMdelsetcols(env_, lp_, marks.data()), 0);
            // Built from the marks as the call left them, where -1 stands for a deleted column.
            for (int j = 0, at = 0; j < ncols; ++j) map[j] = marks[j] == -1 ? -1 : at++;
        } else if (op == 2) {
            // A new column goes to the end and belongs to no set, so the types grow and the sets
            // of the reference stay as they are.
            const char t[] = {"CBIS"[rng() % 4], 0};
            ASSERT_EQ(ZLMnewcols(env_, lp_, 1, nullptr, nullptr, nullptr, t, nullptr), 0);
            ref_types += t[0];
            continue;
        } else {
            add_random_set();
            continue;
        }
        std::string kept;
        for (int j = 0; j < ncols; ++j)
            if (map[j] >= 0) kept += ref_types[j];
        ref_types = kept;
        // Rebuilds each set from its surviving members with their original weights. A set that
        // loses all its members stays in the reference, as it must in the problem.
        for (sos_ref& s : ref) {
            sos_ref n{s.type, {}, {}};
            for (std::size_t k = 0; k < s.ind.size(); ++k)
                if (map[s.ind[k]] >= 0) {
                    n.ind.push_back(map[s.ind[k]]);
                    n.wt.push_back(s.wt[k]);
                }
            s = n;
        }
        ASSERT_EQ(types(), ref_types) << "step " << step;
        ASSERT_EQ(sets(), ref) << "step " << step;
        // Counts the 'I' columns alone; binaries and semi-integer columns are not included.
        ASSERT_EQ(ZLMgetnumint(env_, lp_), std::count(ref_types.begin(), ref_types.end(), 'I'));
    }
    // A clone and a permutation carry the same sets.
    int status = 0;
    ZLMLPptr copy = ZLMcloneprob(env_, lp_, &status);
    ASSERT_EQ(status, 0);
    // This also checks additions made after the last deletion, which the loop skips with continue.
    EXPECT_EQ(sets(copy), ref);
    EXPECT_EQ(types(copy), ref_types);
    ZLMfreeprob(env_, &copy);
    const int n = static_cast<int>(ref_types.size());
    std::vector<int> p(static_cast<std::size_t>(n)), q = {1, 0};
    // The reversal is its own inverse, so the result is the same whether p maps old numbers to new
    // ones or the other way round.
    for (int k = 0; k < n; ++k) p[k] = n - 1 - k;
    ASSERT_EQ(prob_permute_apply(raw_env(), raw(), p.data(), q.data()), 0);
    std::string reversed(ref_types.rbegin(), ref_types.rend());
    EXPECT_EQ(types(), reversed);
    // With 12 columns, members 2, 5 of weights 1, 2 become 9, 6 with the same weights. The members
    // now descend, which shows that sets are kept by weight and not by column number.
    for (sos_ref& s : ref) {
        // Weights keep the order; the members take the new numbers.
        for (int& j : s.ind) j = n - 1 - j;
    }
    EXPECT_EQ(sets(), ref);
}

}  // namespace
}  // namespace zelmo::miptest

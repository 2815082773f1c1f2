// MIP starts through the public API: entries merged sorted with the later
// value winning, all-or-nothing additions and changes, exact error codes
// for bad indices (checked with and without the data check), names, effort
// levels, deletions by range and by marks, the size query, and starts that
// follow column deletions. A property test compares random operations with
// a std::map reference.
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mip/mip_fixture.hpp"

namespace zelmo::miptest {
namespace {

using start_ref = std::map<int, double>;

// The fixture keeps one MIP in lp_ and reduces it to values that EXPECT_EQ can compare: add()
// returns the raw status so refused calls can be tested as easily as accepted ones, and starts()
// and names() read everything back through the public queries.
class MipStarts : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        // Seven columns, all integer.
        const double lb[] = {0, 0, 0}, ub[] = {9, 9, 9};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, nullptr, lb, ub, nullptr, nullptr), 0);
        // The type string carries one letter per column, so its length must match the three
        // columns added here plus those the base fixture made. Valid column indices are then 0 to
        // 6, which is why the tests use 7 as the first bad one.
        ASSERT_EQ(ZLMcopyctype(env_, lp_, "IIIIIII"), 0);
    }

    // The entry count comes from ind, so val must be at least as long. Empty effort or names
    // vectors are passed as null pointers, which is how a test asks for the default effort or for
    // unnamed starts.
    int add(const std::vector<int>& beg, const std::vector<int>& ind, const std::vector<double>& val,
            std::vector<int> effort = {}, std::vector<const char*> names = {}) {
        return ZLMaddmipstarts(env_, lp_, static_cast<int>(beg.size()), static_cast<int>(ind.size()), beg.data(),
                               ind.data(), val.data(), effort.empty() ? nullptr : effort.data(),
                               names.empty() ? nullptr : names.data());
    }

    // Reads the starts in two passes: a query with no room yields the needed size as a negative
    // surplus, then the arrays are sized from it. Starts holding 5 entries in all give surplus -5
    // and arrays of 6.
    std::vector<start_ref> starts(std::vector<int>* effort = nullptr) {
        const int n = ZLMgetnummipstarts(env_, lp_);
        if (n == 0) return {};
        int nz = 0, surplus = 0;
        std::vector<int> beg(static_cast<std::size_t>(n)), eff(static_cast<std::size_t>(n));
        const int rc = ZLMgetmipstarts(env_, lp_, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
        // The size query reports 1207 only when there is something to copy; if every start is
        // empty the surplus is 0 and the call succeeds.
        EXPECT_EQ(rc, surplus < 0 ? 1207 : 0);
        // The extra element keeps data() usable when no start has an entry, since the second call
        // passes these arrays with a capacity of at least 1.
        std::vector<int> ind(static_cast<std::size_t>(-surplus) + 1);
        std::vector<double> val(ind.size());
        EXPECT_EQ(ZLMgetmipstarts(env_, lp_, &nz, beg.data(), ind.data(), val.data(), eff.data(), -surplus + 1,
                                  &surplus, 0, n - 1),
                  0);
        std::vector<start_ref> out;
        for (int i = 0; i < n; ++i) {
            // A start ends where the next one begins, and the last ends at the total count,
            // because the begin array has no closing element.
            const int e = i + 1 < n ? beg[i + 1] : nz;
            start_ref s;
            for (int k = beg[i]; k < e; ++k) {
                // The map would sort the entries and hide duplicates, so order is checked on the
                // raw arrays first. The strict comparison also rejects a column that appears
                // twice.
                if (k > beg[i]) { EXPECT_LT(ind[k - 1], ind[k]) << "entries ascending"; }
                s[ind[k]] = val[k];
            }
            out.push_back(s);
        }
        if (effort != nullptr) *effort = eff;
        return out;
    }

    // The pointers returned by the query point into the local store, so the names are copied into
    // strings before it goes away. A failed query becomes the single entry "error", which makes
    // the comparison in the calling test fail.
    std::vector<std::string> names() {
        const int n = ZLMgetnummipstarts(env_, lp_);
        std::vector<char*> p(static_cast<std::size_t>(n));
        std::vector<char> store(256);
        int surplus = 0;
        if (ZLMgetmipstartname(env_, lp_, p.data(), store.data(), 256, &surplus, 0, n - 1) != 0) return {"error"};
        return {p.begin(), p.end()};
    }
};

TEST_F(MipStarts, EntriesSortedLaterValueWinsEffortDefaultsToZero) {
    // Begins 0 and 3 split the four entries: the first start receives 3=1, 1=2, 3=5 and keeps 1=2
    // and 3=5, the second receives 6=7.
    ASSERT_EQ(add({0, 3}, {3, 1, 3, 6}, {1, 2, 5, 7}), 0);
    std::vector<int> effort;
    EXPECT_EQ(starts(&effort), (std::vector<start_ref>{{{1, 2}, {3, 5}}, {{6, 7}}}));
    EXPECT_EQ(effort, (std::vector<int>{0, 0}));
    // A change merges: given values replace stored ones, new columns join.
    const int which[] = {0}, beg[] = {0}, ind[] = {6, 1}, eff[] = {3};
    const double val[] = {4, 8};
    ASSERT_EQ(ZLMchgmipstarts(env_, lp_, 1, which, 2, beg, ind, val, eff), 0);
    EXPECT_EQ(starts(&effort)[0], (start_ref{{1, 8}, {3, 5}, {6, 4}}));
    EXPECT_EQ(effort, (std::vector<int>{3, 0}));
}

TEST_F(MipStarts, EffortOnlyChangeAndItsNullPointerCases) {
    ASSERT_EQ(add({0}, {2}, {1}, {1}), 0);
    const int which[] = {0}, eff[] = {5};
    // With an entry count of zero the three entry arrays may be null, as long as an effort array
    // is given; the stored entries stay.
    ASSERT_EQ(ZLMchgmipstarts(env_, lp_, 1, which, 0, nullptr, nullptr, nullptr, eff), 0);
    std::vector<int> effort;
    EXPECT_EQ(starts(&effort)[0], (start_ref{{2, 1}}));
    EXPECT_EQ(effort[0], 5);
    // Each of these calls lacks one thing it cannot do without: any change at all, the arrays for
    // a promised entry, the list of starts to change, and the begins of a start being added, even
    // one without entries.
    EXPECT_EQ(ZLMchgmipstarts(env_, lp_, 1, which, 0, nullptr, nullptr, nullptr, nullptr), 1004);
    EXPECT_EQ(ZLMchgmipstarts(env_, lp_, 1, which, 1, nullptr, nullptr, nullptr, eff), 1004);
    EXPECT_EQ(ZLMchgmipstarts(env_, lp_, 1, nullptr, 0, nullptr, nullptr, nullptr, eff), 1004);
    EXPECT_EQ(ZLMaddmipstarts(env_, lp_, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 1004);
    EXPECT_EQ(ZLMgetnummipstarts(env_, lp_), 1);
}

// Every refused call leaves the stored starts as they were; bad indices are
// refused with or without the data check.
TEST_F(MipStarts, RefusedCallsChangeNothing) {
    ASSERT_EQ(add({0, 1}, {0, 5}, {1, 2}, {2, 3}, {"first", nullptr}), 0);
    const std::vector<start_ref> before = starts();
    struct bad_case {
        const char* what;
        int datacheck;
        std::vector<int> beg, ind;
        int expect;
    };
    // Only one property is wrong per row, so the code identifies the check. In "begin past nzcnt"
    // the second begin is 2 with one entry; in "descending begins" every begin lies within 0 to 2
    // and only their order is wrong.
    const bad_case adds[] = {
        {"column past the end", 0, {0}, {7}, 1201},
        {"negative column", 0, {0}, {-1}, 1201},
        {"negative begin", 0, {-1}, {0}, 1200},
        {"begin past nzcnt", 0, {0, 2}, {0}, 1200},
        {"descending begins", 0, {0, 1, 0}, {0, 1}, 1226},
        {"column past the end, checked", 1, {0}, {7}, 1201},
    };
    for (const bad_case& c : adds) {
        ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, c.datacheck);
        std::vector<double> val(c.ind.size(), 1.0);
        EXPECT_EQ(add(c.beg, c.ind, val), c.expect) << c.what;
        EXPECT_EQ(starts(), before) << c.what;
    }
    const int beg[] = {0}, ind[] = {1};
    const double val[] = {3};
    for (int dc : {0, 1}) {
        ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, dc);
        // Two starts are stored, so -1 and 2 are the nearest indices outside the valid range on
        // either side.
        for (int which : {-1, 2}) {
            EXPECT_EQ(ZLMchgmipstarts(env_, lp_, 1, &which, 1, beg, ind, val, nullptr), 1200) << which;
            EXPECT_EQ(starts(), before);
        }
        const int bad_col[] = {9};
        const int zero[] = {0};
        EXPECT_EQ(ZLMchgmipstarts(env_, lp_, 1, zero, 1, beg, bad_col, val, nullptr), 1201);
    }
    // A repeated start and a NaN value are refused here with the data check on; the last part of
    // the test repeats the first of these with the check off and it is accepted.
    ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1);
    const int twice[] = {1, 1}, beg2[] = {0, 1}, ind2[] = {0, 1};
    const double val2[] = {1, 1};
    EXPECT_EQ(ZLMchgmipstarts(env_, lp_, 2, twice, 2, beg2, ind2, val2, nullptr), 1222);
    const double nan[] = {std::numeric_limits<double>::quiet_NaN()};
    const int zero[] = {0};
    EXPECT_EQ(ZLMchgmipstarts(env_, lp_, 1, zero, 1, beg, ind, nan, nullptr), 1225);
    EXPECT_EQ(starts(), before);
    // A tab in a name: nothing appended, names untouched.
    EXPECT_EQ(add({0}, {1}, {1}, {}, {"bad\tname"}), 1236);
    EXPECT_EQ(starts(), before);
    // The unnamed start keeps the name table's default name.
    const std::vector<std::string> kept = names();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], "first");
    // Without the data check a start listed twice is merged twice, in order.
    ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0);
    const int ind3[] = {0, 0};
    const double val3[] = {4, 6};
    ASSERT_EQ(ZLMchgmipstarts(env_, lp_, 2, twice, 2, beg2, ind3, val3, nullptr), 0);
    // Start 1 held 5=2; the first merge adds 0=4 and the second overwrites it with 0=6.
    EXPECT_EQ(starts()[1], (start_ref{{0, 6}, {5, 2}}));
}

TEST_F(MipStarts, AddingToAProblemWithoutStartsThatFailsLeavesNone) {
    EXPECT_EQ(add({0}, {8}, {1}), 1201);
    EXPECT_EQ(ZLMgetnummipstarts(env_, lp_), 0);
    int which = 0;
    // With no starts stored the change is answered with 3020, not with the 1200 of an index out of
    // range. The one variable serves as both the start list and the effort array.
    EXPECT_EQ(ZLMchgmipstarts(env_, lp_, 1, &which, 0, nullptr, nullptr, nullptr, &which), 3020);
}

TEST_F(MipStarts, EmptyAddMakesAnEmptySetThatAnswersQueries) {
    ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    int nz = -1, surplus = -1;
    // The range 0 to -1 is the empty range, the only one that fits a set without starts.
    EXPECT_EQ(ZLMgetmipstarts(env_, lp_, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, -1), 0);
    EXPECT_EQ(surplus, 0);
    EXPECT_EQ(ZLMgetnummipstarts(env_, lp_), 0);
}

TEST_F(MipStarts, SizeQueryAndRanges) {
    // Equal begins make an empty start: start 0 holds three entries, start 1 none and start 2 two.
    ASSERT_EQ(add({0, 3, 3}, {0, 1, 2, 4, 5}, {1, 1, 1, 2, 2}), 0);
    int nz = 0, surplus = 0;
    EXPECT_EQ(ZLMgetmipstarts(env_, lp_, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, 2), 1207);
    EXPECT_EQ(surplus, -5);
    // Start 1 has no entries: the size query succeeds and copies nothing.
    int effort = -7;
    EXPECT_EQ(ZLMgetmipstarts(env_, lp_, &nz, nullptr, nullptr, nullptr, &effort, 0, &surplus, 1, 1), 0);
    EXPECT_EQ(surplus, 0);
    EXPECT_EQ(effort, -7);
    int beg[3], ind[5];
    double val[5];
    // Four places for five entries: the surplus is the room minus the need, so -1.
    EXPECT_EQ(ZLMgetmipstarts(env_, lp_, &nz, beg, ind, val, nullptr, 4, &surplus, 0, 2), 1207);
    EXPECT_EQ(surplus, -1);
    EXPECT_EQ(ZLMgetmipstarts(env_, lp_, &nz, beg, ind, val, nullptr, 5, &surplus, -1, 2), 1200);
    // The returned status is 1200 for either end of the range; the message tells them apart, with
    // 1205 for a bad begin and 1206 for a bad end.
    EXPECT_NE(errors_.find("1205"), std::string::npos);
    EXPECT_EQ(ZLMgetmipstarts(env_, lp_, &nz, beg, ind, val, nullptr, 5, &surplus, 0, 3), 1200);
    EXPECT_NE(errors_.find("1206"), std::string::npos);
    EXPECT_EQ(ZLMgetmipstarts(env_, lp_, &nz, beg, nullptr, val, nullptr, 5, &surplus, 0, 2), 1004);
    // The large width answers the same.
    ZLMCNT lnz = 0, lsurplus = 0, lbeg[3];
    EXPECT_EQ(ZLMLgetmipstarts(env_, lp_, &lnz, lbeg, ind, val, nullptr, 5, &lsurplus, 0, 2), 0);
    EXPECT_EQ(lnz, 5);
    EXPECT_EQ(lbeg[2], 3);
    const ZLMCNT wbeg[] = {0};
    const int wind[] = {6, 0};
    const double wval[] = {1, 2};
    ASSERT_EQ(ZLMLaddmipstarts(env_, lp_, 1, 2, wbeg, wind, wval, nullptr, nullptr), 0);
    EXPECT_EQ(starts()[3], (start_ref{{0, 2}, {6, 1}}));
}

TEST_F(MipStarts, DeletionByRangeAndByMarks) {
    ASSERT_EQ(add({0, 1, 2, 3}, {0, 1, 2, 3}, {10, 11, 12, 13}, {1, 2, 3, 4}, {"a", "b", "c", "d"}), 0);
    // Any nonzero mark deletes, so 5 works like 1. On return the array maps old indices to new
    // ones: -1 for a deleted start, otherwise its new position, here 0 and 1.
    std::vector<int> delstat = {1, 0, 5, 0};
    ASSERT_EQ(ZLMdelsetmipstarts(env_, lp_, delstat.data()), 0);
    EXPECT_EQ(delstat, (std::vector<int>{-1, 0, -1, 1}));
    std::vector<int> effort;
    EXPECT_EQ(starts(&effort), (std::vector<start_ref>{{{1, 11}}, {{3, 13}}}));
    EXPECT_EQ(effort, (std::vector<int>{2, 4}));
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "d"}));
    int index = -1;
    EXPECT_EQ(ZLMgetmipstartindex(env_, lp_, "d", &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(ZLMgetmipstartindex(env_, lp_, "a", &index), 1210);
    // Two starts remain, so these ranges are reversed, start below zero, and end one past the last
    // start.
    for (auto [b, e] : std::vector<std::pair<int, int>>{{1, 0}, {-1, 0}, {0, 2}})
        EXPECT_EQ(ZLMdelmipstarts(env_, lp_, b, e), 1200) << b << ".." << e;
    ASSERT_EQ(ZLMdelmipstarts(env_, lp_, 0, 0), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"d"}));
    ASSERT_EQ(ZLMdelmipstarts(env_, lp_, 0, 0), 0);
    EXPECT_EQ(ZLMgetnummipstarts(env_, lp_), 0);
    int nz = 0, surplus = 0;
    // Once the last start is deleted, index 0 is answered with 3020 rather than 1200, the same as
    // for a problem that never had a start.
    EXPECT_EQ(ZLMgetmipstarts(env_, lp_, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, 0), 3020);
    EXPECT_EQ(ZLMdelmipstarts(env_, lp_, 0, 0), 3020);
}

TEST_F(MipStarts, NamesAppearOnceAnyStartIsNamed) {
    ASSERT_EQ(add({0, 1}, {0, 1}, {1, 1}), 0);
    std::vector<char*> p(2);
    char store[64];
    int surplus = 0, index = 0;
    EXPECT_EQ(ZLMgetmipstartname(env_, lp_, p.data(), store, 64, &surplus, 0, 1), 1219);
    EXPECT_EQ(ZLMgetmipstartindex(env_, lp_, "m1", &index), 1219);
    // Naming one start creates names for all: the earlier two receive defaults counted from 1, so
    // index 0 becomes "m1".
    ASSERT_EQ(add({0}, {2}, {1}, {}, {"third"}), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"m1", "m2", "third"}));
    EXPECT_EQ(ZLMgetmipstartindex(env_, lp_, "third", &index), 0);
    EXPECT_EQ(index, 2);
    // Once names exist, a start added without one is given a name too, so the count grows to four.
    ASSERT_EQ(add({0}, {2}, {1}), 0);
    EXPECT_EQ(names().size(), 4u);
}

TEST_F(MipStarts, StartsFollowColumnDeletions) {
    // Each value equals its original column index, so a value still tells where its entry came
    // from after the columns are renumbered.
    ASSERT_EQ(add({0, 4}, {1, 2, 4, 6, 3}, {1, 2, 4, 6, 3}), 0);
    ASSERT_EQ(ZLMdelcols(env_, lp_, 2, 3), 0);
    // Columns 2 and 3 go, so 4 becomes 2 and 6 becomes 4. The second start loses its only entry
    // but stays as an empty start, which keeps the start indices stable.
    EXPECT_EQ(starts(), (std::vector<start_ref>{{{1, 1}, {2, 4}, {4, 6}}, {}}));
    std::vector<int> marks = {1, 0, 0, 0, 0};
    ASSERT_EQ(ZLMdelsetcols(env_, lp_, marks.data()), 0);
    EXPECT_EQ(starts(), (std::vector<start_ref>{{{0, 1}, {1, 4}, {3, 6}}, {}}));
}

// Copying a new problem over the old one replaces it whole: starts, and the
// priority order, name columns of the old problem and must not survive to be
// read against the new columns.
TEST_F(MipStarts, CopyingAProblemOverTheOldOneDropsItsStarts) {
    // The start and the order both name column 6, which the two-column problem copied below does
    // not have.
    ASSERT_EQ(add({0}, {1, 6}, {1, 6}), 0);
    const int order_ind[] = {6};
    const int order_pri[] = {1};
    ASSERT_EQ(ZLMcopyorder(env_, lp_, 1, order_ind, order_pri, nullptr), 0);
    const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {1, 1};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 0, 1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        lb, ub, nullptr),
              0);
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "BB"), 0);
    EXPECT_EQ(ZLMgetnummipstarts(env_, lp_), 0);
    int cnt = -1, surplus = 0;
    EXPECT_EQ(ZLMgetorder(env_, lp_, &cnt, nullptr, nullptr, nullptr, 0, &surplus), 3016);  // no order
    EXPECT_EQ(ZLMmipopt(env_, lp_), 0);
    // The optimum is 0, with both columns at their lower bounds, so z begins at 1 to show that the
    // query really wrote it.
    double z = 1;
    EXPECT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
    EXPECT_EQ(z, 0);
}

TEST_F(MipStarts, OnlyMipsHoldStarts) {
    ZLMLPptr lp = make_problem();
    const int beg[] = {0}, ind[] = {0};
    const double val[] = {1};
    EXPECT_EQ(ZLMaddmipstarts(env_, lp, 1, 1, beg, ind, val, nullptr, nullptr), 3003);
    // The count query answers 0 on a problem that is no MIP, while adding and deleting are refused
    // with 3003.
    EXPECT_EQ(ZLMgetnummipstarts(env_, lp), 0);
    EXPECT_EQ(ZLMdelmipstarts(env_, lp, 0, 0), 3003);
    ZLMfreeprob(env_, &lp);
}

// Random additions, changes and deletions against a map per start.
TEST_F(MipStarts, RandomOperationsMatchAReference) {
    // The fixed seed gives the same sequence on every run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(37);
    std::vector<start_ref> ref;
    for (int step = 0; step < 300; ++step) {
        // Operation 0 adds, 1 changes, 2 deletes a range and 3 deletes by marks. Only adding is
        // possible while no start exists, and it also keeps the remainders by ref.size() below
        // from dividing by zero.
        const int op = ref.empty() ? 0 : static_cast<int>(rng() % 4);
        if (op <= 1) {
            const int m = 1 + static_cast<int>(rng() % 3);
            std::vector<int> beg, ind;
            std::vector<double> val;
            ind.reserve(16);  // non-NULL arrays also when no entry is drawn
            val.reserve(16);
            std::vector<start_ref> added(static_cast<std::size_t>(m));
            for (int i = 0; i < m; ++i) {
                beg.push_back(static_cast<int>(ind.size()));
                for (int k = static_cast<int>(rng() % 5); k > 0; --k) {
                    const int j = static_cast<int>(rng() % 7);
                    const double v = static_cast<double>(rng() % 100);
                    ind.push_back(j);
                    val.push_back(v);
                    // A column drawn twice for one start overwrites its earlier value, matching
                    // the rule that the later value wins.
                    added[static_cast<std::size_t>(i)][j] = v;
                }
            }
            if (op == 0) {
                ASSERT_EQ(add(beg, ind, val), 0);
                ref.insert(ref.end(), added.begin(), added.end());
            } else {
                std::vector<int> which;
                // The same start may be drawn more than once, which needs the data check off,
                // since with it on the call would be refused with 1222.
                for (int i = 0; i < m; ++i) which.push_back(static_cast<int>(rng() % ref.size()));
                ASSERT_EQ(ZLMchgmipstarts(env_, lp_, m, which.data(), static_cast<int>(ind.size()), beg.data(),
                                          ind.data(), val.data(), nullptr),
                          0);
                // The reference is updated in list order, so for a start listed twice the later
                // values win here as well.
                for (int i = 0; i < m; ++i)
                    for (auto [j, v] : added[static_cast<std::size_t>(i)]) ref[static_cast<std::size_t>(which[i])][j] = v;
            }
        } else if (op == 2) {
            const int b = static_cast<int>(rng() % ref.size());
            const int e = b + static_cast<int>(rng() % (ref.size() - b));
            ASSERT_EQ(ZLMdelmipstarts(env_, lp_, b, e), 0);
            // The library's range includes its end while erase stops before its second iterator,
            // hence the extra 1.
            ref.erase(ref.begin() + b, ref.begin() + e + 1);
        } else {
            std::vector<int> marks(ref.size());
            std::vector<start_ref> kept;
            for (std::size_t i = 0; i < ref.size(); ++i) {
                marks[i] = rng() % 3 == 0;
                // The survivors are collected before the call, because the call overwrites the
                // marks with new indices.
                if (marks[i] == 0) kept.push_back(ref[i]);
            }
            ASSERT_EQ(ZLMdelsetmipstarts(env_, lp_, marks.data()), 0);
            ref = kept;
        }
        // Comparing after each operation stops the test at the first step that goes wrong, before
        // later ones can cover it up.
        ASSERT_EQ(starts(), ref) << "step " << step;
    }
}

}  // namespace
}  // namespace zelmo::miptest

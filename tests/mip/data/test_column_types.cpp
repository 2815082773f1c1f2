// Column types: every transition between two letters on a stored and on a
// pending column, the counts by letter, the problem type they imply, and
// refused changes that leave everything as it was.
#include <algorithm>
#include <string>

#include "mip/mip_fixture.hpp"

namespace zelmo::miptest {
namespace {

constexpr char kLetters[] = {'C', 'B', 'I', 'S', 'N'};

bool semi(char t) { return t == 'S' || t == 'N'; }

struct counts {
    int i, b, s, n;
};

class ColumnTypes : public MipTest {
protected:
    counts count_all(ZLMLPptr lp) {
        return {ZLMgetnumint(env_, lp), ZLMgetnumbin(env_, lp), ZLMgetnumsemicont(env_, lp),
                ZLMgetnumsemiint(env_, lp)};
    }
    static counts expected(const std::string& t) {
        counts c{0, 0, 0, 0};
        for (char x : t) {
            c.i += x == 'I';
            c.b += x == 'B';
            c.s += x == 'S';
            c.n += x == 'N';
        }
        return c;
    }
};

TEST_F(ColumnTypes, EveryTransitionOnStoredAndPendingColumns) {
    for (bool pending : {false, true}) {
        for (char from : kLetters) {
            for (char to : kLetters) {
                SCOPED_TRACE(std::string(pending ? "pending " : "stored ") + from + "->" + to);
                ZLMLPptr lp = make_problem();
                int j = 1;
                if (pending) {
                    // A fifth column waits in the cache with lower bound 2.
                    const double lb = 2, ub = 9;
                    ASSERT_EQ(ZLMEcacheNewCols(env_, lp, 1, nullptr, &lb, &ub, nullptr, nullptr), 0);
                    j = 4;
                }
                ASSERT_EQ(ZLMchgctype(env_, lp, 1, &j, &from), 0);
                EXPECT_EQ(ZLMgetprobtype(env_, lp), 1);
                const double before = lower(lp)[j];
                ASSERT_EQ(ZLMchgctype(env_, lp, 1, &j, &to), 0);
                std::string want = pending ? "CCCCC" : "CCCC";
                want[j] = to;
                const counts c = count_all(lp);
                const counts e = expected(want);
                EXPECT_EQ(c.i, e.i);
                EXPECT_EQ(c.b, e.b);
                EXPECT_EQ(c.s, e.s);
                EXPECT_EQ(c.n, e.n);
                EXPECT_EQ(types(lp), want);
                if (!pending) {
                    const auto nonc = std::count_if(want.begin(), want.end(), [](char x) { return x != 'C'; });
                    EXPECT_EQ(reinterpret_cast<zlmlp*>(lp)->data->nint, nonc);
                }
                // A semi-continuous column that stops being one loses its
                // threshold; every other change keeps the bound.
                const double after = lower(lp)[j];
                if (semi(from) && !semi(to))
                    EXPECT_EQ(after, 0.0);
                else
                    EXPECT_EQ(after, before);
                ZLMfreeprob(env_, &lp);
            }
        }
    }
}

TEST_F(ColumnTypes, CopyMakesAMilpEvenWhenAllContinuousAndKeepsBounds) {
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), 0);
    EXPECT_EQ(ZLMgetctype(env_, lp_, nullptr, 0, 0), 3003);
    EXPECT_EQ(ZLMgetnumint(env_, lp_), 0);
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "CCCC"), 0);
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), 1);
    EXPECT_EQ(types(), "CCCC");
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "SNIB"), 0);
    EXPECT_EQ(types(), "SNIB");
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "CCBI"), 0);
    // The copy never touches bounds, semi-continuous or not.
    EXPECT_EQ(lower(), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(ZLMgetnumbin(env_, lp_), 1);
    EXPECT_EQ(ZLMgetnumint(env_, lp_), 1);
}

TEST_F(ColumnTypes, ProblemTypeTransitions) {
    struct step {
        int type;
        int status;
        int after;
        const char* ctype;  // "" when not a MIP
    };
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "SBIC"), 0);
    const step steps[] = {
        {1, 0, 1, "SBIC"},       // already a MILP
        {3, 1217, 1, "SBIC"},    // never optimized: no solution to fix at
        {8, 1029, 1, "SBIC"},    // not a MIQP
        {13, 9019, 1, "SBIC"},   // not a MIQCP
        {2, 1022, 1, "SBIC"},    // no such type
        {14, 1022, 1, "SBIC"},
        {0, 0, 0, ""},           // drops the types, semi-continuous threshold reset
        {1, 0, 1, "CCCC"},       // back to a MILP: all continuous
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.type);
        EXPECT_EQ(ZLMchgprobtype(env_, lp_, s.type), s.status);
        EXPECT_EQ(ZLMgetprobtype(env_, lp_), s.after);
        if (*s.ctype != 0) {
            EXPECT_EQ(types(), s.ctype);
        }
        if (s.type == 0) {
            EXPECT_EQ(lower(), (std::vector<double>{0, 1, 1, 1}));
        }
    }
    EXPECT_EQ(ZLMchgprobtype(env_, nullptr, 1), 1009);
}

TEST_F(ColumnTypes, ChangingToLpDropsTheSets) {
    const int beg = 0, ind[] = {0, 1};
    const double wt[] = {1, 2};
    ASSERT_EQ(ZLMaddsos(env_, lp_, 1, 2, "1", &beg, ind, wt, nullptr), 0);
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), 1);
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, 0), 0);
    EXPECT_EQ(ZLMgetnumsos(env_, lp_), 0);
    EXPECT_EQ(raw()->data->sos, nullptr);
    EXPECT_EQ(raw()->mip, nullptr);
}

TEST_F(ColumnTypes, RefusedChangesChangeNothing) {
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "IBCS"), 0);
    const int good[] = {0, 1};
    struct refused {
        int datacheck;
        int cnt;
        std::vector<int> idx;
        const char* letters;
        int status;
    };
    const refused cases[] = {
        {0, -1, {0}, "C", 1003},
        {0, 1, {4}, "C", 1201},      // beyond the columns: always checked
        {0, 1, {-1}, "C", 1201},
        {0, 2, {0, 99999}, "CC", 1201},
        {1, 1, {0}, "X", 3021},      // letters only under the data check
        {1, 2, {0, 0}, "CI", 1222},  // so are repeats
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, c.datacheck), 0);
        errors_.clear();
        EXPECT_EQ(ZLMchgctype(env_, lp_, c.cnt, c.idx.data(), c.letters), c.status);
        EXPECT_EQ(types(), "IBCS");
        EXPECT_EQ(lower(), (std::vector<double>{1, 1, 1, 1}));
        if (c.status == 3021) {
            EXPECT_NE(errors_.find("Illegal ctype entry 0"), std::string::npos) << errors_;
        }
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
    EXPECT_EQ(ZLMcopyctype(env_, lp_, "CCQC"), 3021);
    EXPECT_EQ(ZLMcopyctype(env_, lp_, nullptr), 1004);
    EXPECT_EQ(ZLMchgctype(env_, lp_, 1, nullptr, "C"), 1004);
    EXPECT_EQ(ZLMchgctype(env_, lp_, 0, nullptr, nullptr), 0);
    EXPECT_EQ(types(), "IBCS");
    // Without the data check a later entry for a column wins.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);
    EXPECT_EQ(ZLMchgctype(env_, lp_, 2, good, "CC"), 0);
    const int twice[] = {2, 2};
    EXPECT_EQ(ZLMchgctype(env_, lp_, 2, twice, "IB"), 0);
    EXPECT_EQ(types(), "CCBS");
    EXPECT_EQ(ZLMgetctype(env_, lp_, nullptr, 0, 0), 1004);
    char t[4];
    EXPECT_EQ(ZLMgetctype(env_, lp_, t, 2, 4), 1200);
    EXPECT_EQ(ZLMgetctype(env_, lp_, t, 1, 0), 0);
}

// The lines a caller sees: the checker's own line alone, the range line of
// the type query under its 32-bit name in every width, silent counts of an
// LP, and counts that work inside an informational callback.
TEST_F(ColumnTypes, MessagesOfQueriesAndRefusals) {
    ZLMLPptr linear = make_problem();
    char t[4];
    errors_.clear();
    EXPECT_EQ(ZLMSgetctype(env_, linear, t, 0, 0), ZLMERR_NOT_MIP);
    EXPECT_EQ(errors_, "ZELMO Error  3003: Not a mixed-integer problem.\n");
    errors_.clear();
    EXPECT_EQ(ZLMgetnumbin(env_, linear), 0);
    EXPECT_EQ(ZLMLgetnumsemiint(env_, linear), 0);
    EXPECT_EQ(errors_, "");
    ZLMfreeprob(env_, &linear);

    ASSERT_EQ(ZLMcopyctype(env_, lp_, "IBSC"), 0);
    for (auto get : {ZLMgetctype, ZLMSgetctype, ZLMLgetctype}) {
        errors_.clear();
        EXPECT_EQ(get(env_, lp_, t, 0, 4), ZLMERR_INDEX_RANGE);
        EXPECT_EQ(errors_,
                  "ZELMO Error  1206: ZLMgetctype: 'end' value 4 is greater than 3.\n"
                  "ZELMO Error  1200: Index is outside range of valid values.\n");
    }
    const int first[] = {0};
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
    errors_.clear();
    EXPECT_EQ(ZLMchgctype(env_, lp_, 1, first, "X"), 3021);
    EXPECT_EQ(errors_, "ZELMO Error  3021: Illegal ctype entry 0.\n");
    // Without the data check too: an unknown letter would reach every file
    // written from the problem.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);
    EXPECT_EQ(ZLMchgctype(env_, lp_, 1, first, "X"), 3021);
    EXPECT_EQ(types(), "IBSC");

    raw_env()->call_mode = kCallInfoCallback;
    errors_.clear();
    EXPECT_EQ(ZLMgetnumsemicont(env_, lp_), 1);
    EXPECT_EQ(ZLMSgetnumbin(env_, lp_), 1);
    EXPECT_EQ(ZLMchgctype(env_, lp_, 1, first, "I"), ZLMERR_IN_INFOCALLBACK);
    raw_env()->call_mode = kCallNormal;
    EXPECT_EQ(errors_, "ZELMO Error  1804: Calling routines not allowed in informational callback.\n");
}

TEST_F(ColumnTypes, ColumnsKeepTheirTypesThroughAdditionsAndDeletions) {
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "IBSN"), 0);
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, nullptr, nullptr, nullptr, "BC", nullptr), 0);
    EXPECT_EQ(types(), "IBSNBC");
    ASSERT_EQ(ZLMdelcols(env_, lp_, 1, 2), 0);
    EXPECT_EQ(types(), "INBC");
    int marks[] = {1, 0, 0, 1};
    ASSERT_EQ(ZLMdelsetcols(env_, lp_, marks), 0);
    EXPECT_EQ(types(), "NB");
    EXPECT_EQ(raw()->data->nint, 2);
    int status = 0;
    ZLMLPptr copy = ZLMcloneprob(env_, lp_, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(types(copy), "NB");
    EXPECT_EQ(ZLMgetprobtype(env_, copy), 1);
    ZLMfreeprob(env_, &copy);
}

}  // namespace
}  // namespace zelmo::miptest

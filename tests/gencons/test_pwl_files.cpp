// Piecewise-linear constraints through the problem files: a SAV file keeps
// every constraint (points, jumps, end slopes, absolute values, names and
// columns after a renumbering), a problem without any writes none, and the
// MPS reader adds its PWLNAM/PWLCON sections to the store; an LP file keeps
// indicators and piecewise-linear constraints alike.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mip/mip_fixture.hpp"

namespace zelmo::miptest {
namespace {

// Piecewise-linear constraints are added to a small problem, written to a file, read into another
// problem and compared with what the first one held. The comparison runs through pwl_seen, a plain
// copy of everything the getters tell about one constraint, which read() fills and all() collects
// in index order. Other tests start from a hand-written file, or check what a file holds when the
// constraints cannot be written as they are. The value 1e20 given as an end slope means that there
// is none.
constexpr double kInf = 1e20;

// The process number keeps test processes that run at the same time from overwriting each other's
// files. Within one process the name has to do that.
std::string temp_path(const char* name) {
    return std::string("/tmp/zelmo_pwlfile_") + std::to_string(getpid()) + "_" + name;
}

// The columns start at -2, which is neither a column nor the usual -1. The defaulted comparison is
// exact for the doubles too, so a file format that rounds a point or a slope fails the test.
struct pwl_seen {
    int y = -2, x = -2;
    double pre = 0, post = 0;
    std::vector<double> bx, by;
    std::string name;
    bool operator==(const pwl_seen&) const = default;
};

class PwlFiles : public MipTest {
protected:
    // The first call passes no space and only learns the number of points, so its status is not
    // looked at. The second has arrays of exactly that size and must succeed.
    pwl_seen read(ZLMLPptr lp, int which) {
        pwl_seen s;
        int n = 0, surplus = 0;
        ZLMgetpwl(env_, lp, which, &s.y, &s.x, &s.pre, &s.post, &n, nullptr, nullptr, 0, &surplus);
        s.bx.resize(static_cast<std::size_t>(n));
        s.by.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(ZLMgetpwl(env_, lp, which, &s.y, &s.x, &s.pre, &s.post, &n, s.bx.data(), s.by.data(), n,
                            &surplus),
                  0);
        char buf[64] = {};
        // A constraint added without a name must answer with status 0 as well; whatever name it
        // reports has to survive the file like the others.
        EXPECT_EQ(ZLMgetpwlname(env_, lp, buf, sizeof buf, &surplus, which), 0);
        s.name = buf;
        return s;
    }
    // The vector keeps the order of the store, so comparing two of them also checks that a file
    // does not reorder the constraints.
    std::vector<pwl_seen> all(ZLMLPptr lp) {
        std::vector<pwl_seen> v;
        for (int i = 0; i < ZLMgetnumpwl(env_, lp); ++i) v.push_back(read(lp, i));
        return v;
    }
    // Three constraints on the small problem: one with both end slopes and
    // a jump, one with neither, and y = |x|; column 0 is left free.
    void add_three(ZLMLPptr lp) {
        // Two points share x = 3, which makes the jump from y = 2 to y = 4. Their order matters,
        // as it tells which value belongs to the left side.
        const double bx[] = {1, 3, 3, 6}, by[] = {1, 2, 4, 5};
        ASSERT_EQ(ZLMaddpwl(env_, lp, 1, 2, 0.5, 2, 4, bx, by, "jump"), 0) << errors_;
        const double cx[] = {2, 4, 8}, cy[] = {0, 3, 1};
        // Both slopes are 1e20, so the function ends at its first and last points, x = 2 and x =
        // 8.
        ASSERT_EQ(ZLMaddpwl(env_, lp, 2, 3, kInf, kInf, 3, cx, cy, nullptr), 0) << errors_;
        // The absolute value is kept as an ordinary piecewise-linear constraint with the single
        // point x = 0 and slope -1 before it.
        ASSERT_EQ(ZLMEaddabs(env_, lp, 3, 2, "absval"), 0) << errors_;
    }
};

// The constraints go through two round trips: first as they were added, then after a column
// deletion has changed the column numbers they refer to.
TEST_F(PwlFiles, SavKeepsEveryConstraint) {
    add_three(lp_);
    const std::vector<pwl_seen> before = all(lp_);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[2].bx, std::vector<double>{0});
    EXPECT_EQ(before[2].pre, -1);
    EXPECT_EQ(before[1].pre, kInf);

    const std::string path = temp_path("three.sav");
    ASSERT_EQ(ZLMwriteprob(env_, lp_, path.c_str(), nullptr), 0) << errors_;
    ZLMLPptr back = make_problem();
    ASSERT_EQ(ZLMreadcopyprob(env_, back, path.c_str(), nullptr), 0) << errors_;
    EXPECT_EQ(all(back), before);

    // A column deleted before writing renumbers what the file says.
    ASSERT_EQ(ZLMdelcols(env_, back, 0, 0), 0);
    std::vector<pwl_seen> shifted = before;
    for (pwl_seen& s : shifted) --s.y, --s.x;
    // The store is checked before the second write, so a failure further down points at the file
    // and not at the deletion.
    ASSERT_EQ(all(back), shifted);
    ASSERT_EQ(ZLMwriteprob(env_, back, path.c_str(), "SAV"), 0) << errors_;
    // lp_ still holds the constraints with their old column numbers, so the shifted ones can only
    // have come from the file.
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0) << errors_;
    EXPECT_EQ(all(lp_), shifted);
    ZLMfreeprob(env_, &back);
    std::remove(path.c_str());
}

// One source problem is written in three formats, and each result is compared with that same
// source, so a loss in one format cannot hide behind the same loss in another.
TEST_F(PwlFiles, LpKeepsIndicatorsAndEveryConstraint) {
    add_three(lp_);
    // Column 0 becomes the binary of two indicators.
    const int zero = 0;
    const char lu[] = {'L', 'U'}, bin = 'B';
    const double bd[] = {0, 1};
    // Both bound changes are for column 0, the lower bound to 0 and the upper to 1, before its
    // type becomes binary.
    const int both[] = {0, 0};
    ASSERT_EQ(ZLMchgbds(env_, lp_, 2, both, lu, bd), 0);
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, &zero, &bin), 0);
    const int ind[] = {1, 2};
    const double val[] = {1, -2};
    // The two indicators share a binary with opposite activation: x0 = 0 demands x1 - 2 x2 <= 4.5,
    // and the second, of type 3, ties x0 = 1 to x1 >= 2. Between them they cover both complements,
    // two types, two senses and a missing name.
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, 0, 1, 2, 4.5, 'L', ind, val, "on"), 0) << errors_;
    ASSERT_EQ(ZLMEaddindconstr(env_, lp_, 0, 0, 1, 2, 'G', ind, val, 3, nullptr), 0) << errors_;
    const std::vector<pwl_seen> before = all(lp_);
    for (const char* fmt : {"LP", "MPS", "SAV"}) {
        SCOPED_TRACE(fmt);
        const std::string path = temp_path((std::string("three.") + fmt).c_str());
        ASSERT_EQ(ZLMwriteprob(env_, lp_, path.c_str(), fmt), 0) << errors_;
        ZLMLPptr back = make_problem();
        ASSERT_EQ(ZLMreadcopyprob(env_, back, path.c_str(), fmt), 0) << errors_;
        // The count is still four, so the format keeps the constraints themselves and does not
        // spell them out with added columns.
        EXPECT_EQ(ZLMgetnumcols(env_, back), 4);
        EXPECT_EQ(all(back), before);
        ASSERT_EQ(ZLMgetnumindconstrs(env_, back), 2);
        for (int i = 0; i < 2; ++i) {
            int bvar[2] = {}, comp[2] = {}, nz[2] = {}, type[2] = {}, surplus = 0;
            double rhs[2] = {};
            char sense[2] = {};
            int gi[2][4];
            double gv[2][4];
            ZLMLPptr p[2] = {lp_, back};
            // The same query runs on the source (k = 0) and on the problem read back (k = 1), so
            // the checks below compare the two halves of each array.
            for (int k = 0; k < 2; ++k)
                ASSERT_EQ(ZLMEgetindicator(env_, p[k], &bvar[k], &comp[k], &nz[k], &rhs[k], &sense[k], gi[k], gv[k], 4,
                                           &surplus, &type[k], i),
                          0);
            EXPECT_EQ(bvar[0], bvar[1]);
            EXPECT_EQ(comp[0], comp[1]);
            EXPECT_EQ(type[0], type[1]);
            EXPECT_EQ(sense[0], sense[1]);
            EXPECT_EQ(rhs[0], rhs[1]);
            // This one is an ASSERT because the loop below reads nz[0] entries from both sides,
            // and with unequal counts it would compare elements that were never filled.
            ASSERT_EQ(nz[0], nz[1]);
            // Entries are compared by position, so the order of the coefficients has to survive as
            // well.
            for (int k = 0; k < nz[0]; ++k) {
                EXPECT_EQ(gi[0][k], gi[1][k]);
                EXPECT_EQ(gv[0][k], gv[1][k]);
            }
        }
        ZLMfreeprob(env_, &back);
        std::remove(path.c_str());
    }
}

TEST_F(PwlFiles, OtherGeneralConstraintsAreWrittenAsRows) {
    // y = min(x0 + x1, 4) and a set variable with its cardinality in y:
    // every file gets the rows of the linearised copy, the caller's problem
    // keeps its constraints.
    const int beg = 0, ind[] = {0, 1};
    const double val[] = {1, 1}, dom[] = {1, 2};
    ASSERT_EQ(ZLMEaddminexpr(env_, lp_, 2, 1, 2, &beg, 4, ind, val, "m"), 0);
    ASSERT_EQ(ZLMEaddsetvar(env_, lp_, 2, dom, 0, nullptr, "S"), 0);
    // The cardinality refers to the set variable by its index 0, so the set has to be added first.
    ASSERT_EQ(ZLMEaddsetvarcard(env_, lp_, 3, 0, "c"), 0);
    for (const char* fmt : {"LP", "MPS", "SAV"}) {
        SCOPED_TRACE(fmt);
        const std::string path = temp_path((std::string("min.") + fmt).c_str());
        ASSERT_EQ(ZLMwriteprob(env_, lp_, path.c_str(), fmt), 0) << errors_;
        ZLMLPptr back = make_problem();
        ASSERT_EQ(ZLMreadcopyprob(env_, back, path.c_str(), fmt), 0) << errors_;
        // Both counts grow because the linear form needs columns and rows of its own. The min
        // constraint itself is gone from the problem read back.
        EXPECT_GT(ZLMgetnumrows(env_, back), ZLMgetnumrows(env_, lp_));
        EXPECT_GT(ZLMgetnumcols(env_, back), ZLMgetnumcols(env_, lp_));
        EXPECT_EQ(ZLMEgetnumgconstrs(env_, back, ZLM_CON_MINEXPR), 0);
        ZLMfreeprob(env_, &back);
        std::remove(path.c_str());
    }
    // After three writes the source still has its own constraints, so linearising for the file did
    // not touch it.
    EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp_, ZLM_CON_MINEXPR), 1);
    EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp_, ZLM_CON_SETVARCARD), 1);
}

TEST_F(PwlFiles, SavWithoutConstraintsWritesNone) {
    const std::string path = temp_path("none.sav");
    ASSERT_EQ(ZLMwriteprob(env_, lp_, path.c_str(), "SAV"), 0) << errors_;
    ZLMLPptr back = make_problem();
    // The target is given three constraints first. Without them the zero below would also come out
    // if reading left the old store in place.
    add_three(back);
    ASSERT_EQ(ZLMreadcopyprob(env_, back, path.c_str(), nullptr), 0) << errors_;
    EXPECT_EQ(ZLMgetnumpwl(env_, back), 0);
    EXPECT_EQ(ZLMgetnumcols(env_, back), 4);
    ZLMfreeprob(env_, &back);
    std::remove(path.c_str());
}

// The PWLNAM line gives the name, the y column, the x column and the two end slopes; the PWLCON
// lines give one point each.
TEST_F(PwlFiles, MpsSectionsReachTheStore) {
    const std::string path = temp_path("pwl.mps");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is read.
    std::ofstream(path) << "NAME          pwl\n"
                           "ROWS\n"
                           " N  obj\n"
                           " L  c1\n"
                           "COLUMNS\n"
                           "    x         obj       1   c1        1\n"
                           "    y         obj       1   c1        1\n"
                           "RHS\n"
                           "    rhs       c1        10\n"
                           "BOUNDS\n"
                           " UP bnd       x         5\n"
                           "PWLNAM\n"
                           " f  y  x  -1  3\n"
                           "PWLCON\n"
                           " f  2  4\n"
                           " f  0  1\n"
                           "ENDATA\n";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0) << errors_;
    ASSERT_EQ(ZLMgetnumpwl(env_, lp_), 1);
    const pwl_seen s = read(lp_, 0);
    EXPECT_EQ(s.name, "f");
    // Columns are numbered in the order of the COLUMNS section, x as 0 and y as 1, whereas the
    // PWLNAM line names y first.
    EXPECT_EQ(s.y, 1);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.pre, -1);
    EXPECT_EQ(s.post, 3);
    // The file lists the point at x = 2 before the one at x = 0. They come back in increasing x,
    // and each y value moves with its point.
    EXPECT_EQ(s.bx, (std::vector<double>{0, 2}));
    EXPECT_EQ(s.by, (std::vector<double>{1, 4}));
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zelmo::miptest

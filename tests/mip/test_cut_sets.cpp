// User cuts and lazy constraints kept with a problem: adds in every width,
// the stored arrays and names, refused arguments, freeing, cloning, column
// deletion, and whole-problem round trips through SAV files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "formats/lp/lp_add.hpp"
#include "io/problem_file.hpp"
#include "mip/cut_sets.hpp"
#include "mip_fixture.hpp"
#include "problem/modify.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {
namespace {

using miptest::MipTest;

// The process id keeps test programs running at the same time out of each other's files. Within
// one process the same name gives the same path, so a caller removes its file before the name is
// used again.
std::string temp_path(const char* name) {
    return std::string("/tmp/zelmo_cuts_") + std::to_string(getpid()) + "_" + name;
}

// The stored rows seen through the direct entry point.
struct rows_view {
    // The counts start at -1, not 0, so that a field the getter did not write cannot pass for an
    // empty list, whose counts are 0.
    int kind = -1;
    ZLMLONG rcnt = -1, nzcnt = -1;
    const double* rhs = nullptr;
    const char* sense = nullptr;
    const ZLMLONG* beg = nullptr;
    const int* ind = nullptr;
    const double* val = nullptr;
};

// A getter that fails is recorded with EXPECT, so the caller goes on with what the view holds. If
// that is still the start values, row_text sees a count of -1 and gives an empty string.
rows_view view(ZLMENVptr env, ZLMLPptr lp, bool lazy) {
    rows_view v;
    const int st = lazy ? ZLMEgetlazyconstraints(env, lp, &v.kind, &v.rcnt, &v.nzcnt, &v.rhs, &v.sense, &v.beg,
                                                 &v.ind, &v.val)
                        : ZLMEgetusercuts(env, lp, &v.kind, &v.rcnt, &v.nzcnt, &v.rhs, &v.sense, &v.beg, &v.ind,
                                          &v.val);
    EXPECT_EQ(st, 0);
    return v;
}

// Turns the rows into one string that a test can compare in a single check: the entries, the
// sense, the right-hand side and a semicolon. The row x0 + 2 x3 <= 7 becomes "1.00x0 2.00x3 L
// 7.00;".
std::string row_text(const rows_view& v) {
    std::string s;
    for (ZLMLONG i = 0; i < v.rcnt; ++i) {
        // Entries by column: column-wise formats give them back in that order.
        std::vector<std::pair<int, double>> row;
        // The last row has no begin after it, so it ends at the entry count. With begins 0 and 2
        // and three entries, the rows are [0, 2) and [2, 3).
        for (ZLMLONG k = v.beg[i]; k < (i + 1 < v.rcnt ? v.beg[i + 1] : v.nzcnt); ++k) row.emplace_back(v.ind[k], v.val[k]);
        std::sort(row.begin(), row.end());
        // Numbers are cut to four characters, sign and point included: 1 gives "1.00", -1 gives
        // "-1.0" and 1e-12 gives "0.00". Values that differ only further on compare as equal.
        for (const auto& [j, a] : row) s += std::to_string(a).substr(0, 4) + "x" + std::to_string(j) + " ";
        s += std::string(1, v.sense[i]) + " " + std::to_string(v.rhs[i]).substr(0, 4) + ";";
    }
    return s;
}

// Gives one string per row. A getter that fails puts its code in the row's place, such as "#1219"
// for a list without names, so the lack of a name can be compared like a name.
std::vector<std::string> names(ZLMENVptr env, ZLMLPptr lp, bool lazy) {
    std::vector<std::string> out;
    const int n = lazy ? ZLMgetnumlazyconstraints(env, lp) : ZLMgetnumusercuts(env, lp);
    for (int i = 0; i < n; ++i) {
        char buf[64];
        int surplus = 0;
        const int st = lazy ? ZLMEgetlazyconstraintname(env, lp, buf, sizeof buf, &surplus, i)
                            : ZLMEgetusercutname(env, lp, buf, sizeof buf, &surplus, i);
        out.push_back(st == 0 ? std::string(buf) : "#" + std::to_string(st));
    }
    return out;
}

class CutSets : public MipTest {
protected:
    // Two user cuts x0 + 2 x3 <= 7 and x1 >= 2, two lazy constraints
    // x2 - x0 = 0 and x3 <= 9, named as asked.
    void add_both(ZLMLPptr lp, bool named) {
        // Only the starts of the rows are passed; the entry count 3 closes the second row. The
        // lazy rows below also have two entries and then one, so they share these begins.
        const double rhs[] = {7, 2};
        const char sense[] = {'L', 'G'};
        const int beg[] = {0, 2}, ind[] = {0, 3, 1};
        const double val[] = {1, 2, 1};
        // The second name ends in a two-byte UTF-8 letter, so the clone and file tests also show
        // that bytes beyond ASCII come back unchanged.
        const char* cut_names[] = {"cap", "floor\xc3\xa9"};
        ASSERT_EQ(ZLMaddusercuts(env_, lp, 2, 3, rhs, sense, beg, ind, val, named ? cut_names : nullptr), 0)
            << errors_;
        const double lrhs[] = {0, 9};
        const char lsense[] = {'E', 'L'};
        const int lind[] = {2, 0, 3};
        const double lval[] = {1, -1, 1};
        // A NULL among given names asks for a default name. In this list the second row comes back
        // as "l1", which the clone and adder tests rely on.
        const char* lazy_names[] = {"link", nullptr};
        ASSERT_EQ(ZLMaddlazyconstraints(env_, lp, 2, 3, lrhs, lsense, beg, lind, lval, named ? lazy_names : nullptr),
                  0)
            << errors_;
    }
    // Column types turn the plain LP into a MIP. With x1 binary, the cut x1 >= 2 of add_both holds
    // nowhere, which does not matter because the tests that combine the two store, copy and write
    // the problem without solving it.
    void make_mip(ZLMLPptr lp) {
        const int idx[] = {0, 1};
        const char ct[] = {'I', 'B'};
        ASSERT_EQ(ZLMchgctype(env_, lp, 2, idx, ct), 0) << errors_;
    }
    // Two lists without names also compare as equal, since both give the same error strings. A
    // test that needs real names checks them against literals as well.
    void expect_same(ZLMLPptr a, ZLMLPptr b) {
        for (bool lazy : {false, true}) {
            EXPECT_EQ(row_text(view(env_, a, lazy)), row_text(view(env_, b, lazy))) << lazy;
            EXPECT_EQ(names(env_, a, lazy), names(env_, b, lazy)) << lazy;
        }
    }
};

TEST_F(CutSets, AddedRowsAreStoredWithBeginsCountedFromTheFirst) {
    rows_view none = view(env_, lp_, false);
    // An empty list still answers with status 0 and its kind, not with an error.
    EXPECT_EQ(none.kind, 14);
    EXPECT_EQ(none.rcnt, 0);
    EXPECT_EQ(none.nzcnt, 0);
    EXPECT_EQ(ZLMgetnumusercuts(env_, lp_), 0);
    add_both(lp_, false);
    // Large width, begins starting at 5: only entries 5..7 are taken.
    const ZLMCNT beg[] = {5, 6};
    // Column 9 does not exist in this four-column problem, so the add would be refused with 1201
    // if the five leading entries were read.
    const int ind[] = {9, 9, 9, 9, 9, 2, 1, 3};
    const double val[] = {0, 0, 0, 0, 0, 4, 5, 6};
    const double rhs[] = {1, 2};
    const char sense[] = {'G', 'E'};
    // The 8 is where the last row ends in the caller's arrays, not the number of entries to store.
    // The rows are [5, 6) and [6, 8), so three entries join the three already there, which gives
    // the 6 checked below.
    ASSERT_EQ(ZLMLaddusercuts(env_, lp_, 2, 8, rhs, sense, beg, ind, val, nullptr), 0) << errors_;
    const rows_view v = view(env_, lp_, false);
    EXPECT_EQ(v.rcnt, 4);
    EXPECT_EQ(v.nzcnt, 6);
    EXPECT_EQ(row_text(v), "1.00x0 2.00x3 L 7.00;1.00x1 G 2.00;4.00x2 G 1.00;5.00x1 6.00x3 E 2.00;");
    EXPECT_EQ(ZLMgetnumusercuts(env_, lp_), 4);
    EXPECT_EQ(ZLMSgetnumlazyconstraints(env_, lp_), 2);
    // No names yet: the single getter says so, out of range says that first.
    EXPECT_EQ(names(env_, lp_, false)[0], "#1219");
    char buf[8];
    int surplus = 0;
    EXPECT_EQ(ZLMEgetusercutname(env_, lp_, buf, sizeof buf, &surplus, 4), 1200);
    EXPECT_EQ(ZLMEgetlazyconstraintname(env_, lp_, buf, sizeof buf, &surplus, -1), 1200);
    // A plain LP keeps them; the problem type does not change.
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), 0);
}

TEST_F(CutSets, LaterNamesGiveTheEarlierRowsDefaultNames) {
    const double rhs[] = {1, 1};
    const char sense[] = {'L', 'L'};
    const int beg[] = {0, 1}, ind[] = {0, 1};
    const double val[] = {1, 1};
    ASSERT_EQ(ZLMaddlazyconstraints(env_, lp_, 2, 2, rhs, sense, beg, ind, val, nullptr), 0);
    // Names come into being for the whole list at once: this list has none until the next add
    // brings some, and then the two rows already stored become "l1" and "l2". The NULL in fourth
    // place becomes "l4".
    EXPECT_EQ(mip_lazy_has_names(raw()), 0);
    const char* given[] = {"first", nullptr};
    ASSERT_EQ(ZLMaddlazyconstraints(env_, lp_, 2, 2, rhs, sense, beg, ind, val, given), 0);
    EXPECT_EQ(names(env_, lp_, true), (std::vector<std::string>{"l1", "l2", "first", "l4"}));
    ASSERT_EQ(ZLMaddusercuts(env_, lp_, 1, 1, rhs, sense, beg, ind, val, nullptr), 0);
    ASSERT_EQ(ZLMaddusercuts(env_, lp_, 1, 1, rhs, sense, beg, ind, val, given), 0);
    EXPECT_EQ(names(env_, lp_, false), (std::vector<std::string>{"u1", "first"}));
    // Short buffers answer with the room needed.
    char small[3];
    int surplus = 0;
    EXPECT_EQ(ZLMEgetlazyconstraintname(env_, lp_, small, sizeof small, &surplus, 2), 1207);
    // The surplus is the buffer size less the room needed: "first" takes 6 bytes with its
    // terminator, and 3 - 6 = -3.
    EXPECT_EQ(surplus, -3);
}

TEST_F(CutSets, RefusedAddsStoreNothing) {
    const double rhs[] = {1, 1};
    const char sense[] = {'L', 'G'};
    const int beg[] = {0, 1}, ind[] = {0, 1};
    const double val[] = {1, 1};
    // The columns run from 0 to 3, so 4 is the first index out of range.
    const int bad_col[] = {0, 4};
    const char bad_sense[] = {'L', 'X'};
    const char ranged[] = {'L', 'R'};
    // The first name is valid and the second is not, so the add must also leave nothing behind
    // from the name it could accept.
    const char* ctrl[] = {"ok", "bad\x01"};
    // Each case spoils one argument of a call that is otherwise good, so the code it expects can
    // be put down to that argument. Both adds must answer with the same code.
    struct add_case {
        const char* what;
        int datacheck;
        int rcnt;
        const double* rhs;
        const char* sense;
        const int* beg;
        const int* ind;
        const double* val;
        const char* const* names;
        int code;
    } cases[] = {
        {"column beyond the columns", 0, 2, rhs, sense, beg, bad_col, val, nullptr, 1201},
        {"column beyond, checked", 1, 2, rhs, sense, beg, bad_col, val, nullptr, 1201},
        {"unknown sense", 1, 2, rhs, bad_sense, beg, ind, val, nullptr, 1215},
        {"ranged row under the data check", 1, 2, rhs, ranged, beg, ind, val, nullptr, 1215},
        {"NULL right-hand sides", 0, 2, nullptr, sense, beg, ind, val, nullptr, 1004},
        {"NULL senses", 0, 2, rhs, nullptr, beg, ind, val, nullptr, 1004},
        {"NULL begins", 0, 2, rhs, sense, nullptr, ind, val, nullptr, 1004},
        {"NULL columns", 0, 2, rhs, sense, beg, nullptr, val, nullptr, 1004},
        {"NULL values", 0, 2, rhs, sense, beg, ind, nullptr, nullptr, 1004},
        {"negative count", 0, -1, rhs, sense, beg, ind, val, nullptr, 1003},
        {"control character in a name", 0, 2, rhs, sense, beg, ind, val, ctrl, 1236},
    };
    // All cases share one problem, so the counts are checked after each one: a row left by a
    // refused add would otherwise upset the cases that follow.
    for (const add_case& c : cases) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, c.datacheck), 0);
        for (bool lazy : {false, true}) {
            const int st = lazy ? ZLMaddlazyconstraints(env_, lp_, c.rcnt, 2, c.rhs, c.sense, c.beg, c.ind, c.val,
                                                        c.names)
                                : ZLMaddusercuts(env_, lp_, c.rcnt, 2, c.rhs, c.sense, c.beg, c.ind, c.val, c.names);
            EXPECT_EQ(st, c.code) << c.what << " lazy=" << lazy;
        }
        EXPECT_EQ(ZLMgetnumusercuts(env_, lp_), 0) << c.what;
        EXPECT_EQ(ZLMgetnumlazyconstraints(env_, lp_), 0) << c.what;
        EXPECT_EQ(mip_usercuts_have_names(raw()), 0) << c.what;
    }
    // Every width refuses a negative count.
    const ZLMCNT lbeg[] = {0, 1};
    EXPECT_EQ(ZLMSaddusercuts(env_, lp_, -1, 2, rhs, sense, beg, ind, val, nullptr), 1003);
    EXPECT_EQ(ZLMLaddlazyconstraints(env_, lp_, -1, 2, rhs, sense, lbeg, ind, val, nullptr), 1003);
    // Without the data check a ranged row is stored; empty adds store nothing.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);
    const int empty_beg[] = {0, 0};
    // The entry count decides here, not the row count: two rows without any entry are accepted,
    // yet no list is created and the pointer stays NULL.
    EXPECT_EQ(ZLMaddusercuts(env_, lp_, 2, 0, rhs, sense, empty_beg, ind, val, nullptr), 0);
    EXPECT_EQ(ZLMaddusercuts(env_, lp_, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(raw()->data->usercuts, nullptr);
    EXPECT_EQ(ZLMaddusercuts(env_, lp_, 2, 2, rhs, ranged, beg, ind, val, nullptr), 0);
    EXPECT_EQ(view(env_, lp_, false).sense[1], 'R');
    EXPECT_EQ(ZLMaddusercuts(nullptr, lp_, 1, 1, rhs, sense, beg, ind, val, nullptr), 1002);
}

TEST_F(CutSets, LazyRowsDropTheSolutionUserCutsKeepIt) {
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0) << errors_;
    double obj = 0;
    const int beg[] = {0, 0};
    const double rhs[] = {1, 1};
    const char sense[] = {'L', 'L'};
    // NULL columns and values are accepted because the entry count is 0; with two entries the same
    // NULLs give 1004. The user cuts go first, since the lazy add below takes away the solution
    // this check needs.
    ASSERT_EQ(ZLMaddusercuts(env_, lp_, 2, 0, rhs, sense, beg, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    ASSERT_EQ(ZLMaddlazyconstraints(env_, lp_, 2, 0, rhs, sense, beg, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(ZLMgetobjval(env_, lp_, &obj), 0);
}

TEST_F(CutSets, FreeingCloningAndColumnDeletion) {
    make_mip(lp_);
    add_both(lp_, true);
    int status = -1;
    ZLMLPptr copy = ZLMcloneprob(env_, lp_, &status);
    ASSERT_EQ(status, 0) << errors_;
    expect_same(lp_, copy);
    // Literals are compared too, because expect_same would also pass if both problems answered
    // with the same error codes.
    EXPECT_EQ(names(env_, copy, false), (std::vector<std::string>{"cap", "floor\xc3\xa9"}));
    EXPECT_EQ(names(env_, copy, true), (std::vector<std::string>{"link", "l1"}));

    EXPECT_EQ(ZLMfreeusercuts(nullptr, lp_), 1002);
    EXPECT_EQ(ZLMfreeusercuts(env_, lp_), 0);
    // Freeing a list that is already gone succeeds, so callers need not ask first whether there is
    // one.
    EXPECT_EQ(ZLMfreeusercuts(env_, lp_), 0);
    EXPECT_EQ(ZLMgetnumusercuts(env_, lp_), 0);
    EXPECT_EQ(ZLMLfreelazyconstraints(env_, lp_), 0);
    EXPECT_EQ(ZLMgetnumlazyconstraints(env_, lp_), 0);
    // The clone owns its lists: freeing those of the original leaves its two user cuts in place.
    EXPECT_EQ(ZLMgetnumusercuts(env_, copy), 2);

    // Deleting a column frees both lists of the clone, with warnings.
    ASSERT_EQ(ZLMdelcols(env_, copy, 3, 3), 0) << errors_;
    EXPECT_EQ(ZLMgetnumusercuts(env_, copy), 0);
    EXPECT_EQ(ZLMgetnumlazyconstraints(env_, copy), 0);
    EXPECT_NE(warnings_.find("User cuts freed during column deletion."), std::string::npos);
    EXPECT_NE(warnings_.find("Lazy constraints freed during column deletion."), std::string::npos);
    // Freed together with the problem (the sanitizer build checks for leaks).
    ZLMfreeprob(env_, &copy);
    add_both(lp_, true);
}

TEST_F(CutSets, SmallCoefficientsAreDroppedInPlace) {
    const double rhs[] = {1e-12, 3};
    const char sense[] = {'L', 'G'};
    const int beg[] = {0, 2}, ind[] = {0, 1, 2, 3};
    const double val[] = {1e-11, 2, 1e-13, 4};
    ASSERT_EQ(ZLMaddusercuts(env_, lp_, 2, 4, rhs, sense, beg, ind, val, nullptr), 0);
    // This is the stored list itself, not a copy, so what cutset_drop_small removes is gone from
    // the next view of the problem.
    mip_rows* s = raw()->data->usercuts;
    double lo = 0, hi = 0;
    int lorow = 0, locol = 0, hirow = 0, hicol = 0;
    cutset_coef_range(s, &lo, &lorow, &locol, &hi, &hirow, &hicol, clk_current(raw_env()));
    EXPECT_EQ(lo, 1e-13);
    EXPECT_EQ(locol, 2);
    EXPECT_EQ(hi, 4);
    EXPECT_EQ(hirow, 1);
    const double x[] = {1, 1, 1, 1};
    EXPECT_DOUBLE_EQ(cutset_row_violation(s, x, 1, clk_current(raw_env())), 4 + 1e-13 - 3);
    // The limit 1e-9 takes out 1e-11 and 1e-13, the first entry of each row, and the later entries
    // and begins must close up behind them.
    cutset_drop_small(s, clk_current(raw_env()), 1e-9);
    EXPECT_EQ(row_text(view(env_, lp_, false)), "2.00x1 L 0.00;4.00x3 G 3.00;");
    // A limit above every coefficient empties both rows. The begins, one more than there are rows,
    // must then all be 0.
    cutset_drop_small(s, clk_current(raw_env()), 100);
    EXPECT_EQ(s->begin[0], 0);
    EXPECT_EQ(s->begin[1], 0);
    EXPECT_EQ(s->begin[2], 0);
    // Without a list the outputs are still written: the smallest value becomes 1e75 and the row
    // -1, replacing the 1e-13 and 1 left by the first call.
    cutset_coef_range(nullptr, &lo, &lorow, &locol, &hi, &hirow, &hicol, clk_current(raw_env()));
    EXPECT_EQ(lo, 1e75);
    EXPECT_EQ(hirow, -1);
}

// Whole problems written and read back in each format that keeps the
// lists: the same rows and names; in SAV a list without names comes back
// without names, and an LP with lazy constraints keeps them too.
TEST_F(CutSets, FilesCarryBothListsWithAndWithoutNames) {
    struct file_case {
        const char* format;
        bool mip;
        bool named;
    } cases[] = {{"SAV", true, true}, {"SAV", true, false}, {"SAV", false, true},
                 {"LP", true, true},  {"LP", false, false}, {"MPS", true, true}};
    for (const file_case& c : cases) {
        const std::string path = temp_path((std::string("cuts.") + c.format).c_str());
        ZLMLPptr lp = make_problem();
        if (c.mip) make_mip(lp);
        add_both(lp, c.named);
        ASSERT_EQ(ZLMwriteprob(env_, lp, path.c_str(), c.format), 0) << errors_ << c.format;
        int status = -1;
        ZLMLPptr back = ZLMcreateprob(env_, &status, "back");
        ASSERT_EQ(ZLMreadcopyprob(env_, back, path.c_str(), c.format), 0) << errors_ << c.format;
        if (c.named || std::string(c.format) == "SAV") {
            expect_same(lp, back);
        } else {
            // Text files name every row; the rows themselves are the same.
            for (bool lazy : {false, true})
                EXPECT_EQ(row_text(view(env_, lp, lazy)), row_text(view(env_, back, lazy))) << c.format;
        }
        if (std::string(c.format) == "SAV") {
            // The flag is asked directly, since it tells a list stored without names from one that
            // was given default names on reading.
            EXPECT_EQ(mip_usercuts_have_names(reinterpret_cast<zlmlp*>(back)), c.named ? 1 : 0);
            EXPECT_EQ(mip_lazy_has_names(reinterpret_cast<zlmlp*>(back)), c.named ? 1 : 0);
        }
        EXPECT_EQ(ZLMgetnumusercuts(env_, back), 2) << c.format;
        // Reading again into the same problem replaces it whole.
        ASSERT_EQ(ZLMreadcopyprob(env_, back, path.c_str(), c.format), 0) << errors_;
        // Two rows, not four, show that the second read replaced the lists and did not append to
        // them.
        EXPECT_EQ(ZLMgetnumlazyconstraints(env_, back), 2) << c.format;
        ZLMfreeprob(env_, &back);
        ZLMfreeprob(env_, &lp);
        std::remove(path.c_str());
    }
}

// LP text added to a problem that already holds named lists: unnamed new
// rows are named past the problem's own names, and the rows the adder hands
// back go into the lists whole.
TEST_F(CutSets, LpAdderNamesNewRowsPastTheStoredOnes) {
    const char* cols[] = {"a", "b", "c", "d"};
    const int idx[] = {0, 1, 2, 3};
    // The LP text below refers to columns by name, so the problem's columns must be called a to d
    // before it is read.
    ASSERT_EQ(ZLMchgcolname(env_, lp_, 4, idx, const_cast<char**>(cols)), 0) << errors_;
    add_both(lp_, true);
    const std::string path = temp_path("add.lp");
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        // The file is closed before the reader opens it, so that the buffered text has reached it.
        ASSERT_NE(f, nullptr);
        std::fputs("user cuts\n a + d <= 3\nlazy constraints\n c - b >= -1\nend\n", f);
        std::fclose(f);
    }
    lp_add_result r{};
    // Reading changes no list: the parsed rows come back in r, and the loop below adds them to the
    // problem.
    ASSERT_EQ(lpfile_read_add(raw_env(), nullptr, raw(), path.c_str(), nullptr, &r), 0) << errors_;
    std::remove(path.c_str());
    ASSERT_NE(r.usercuts, nullptr);
    ASSERT_NE(r.lazycons, nullptr);
    ASSERT_EQ(r.lazycons->count, 1);
    // The stored lazy names are "link" and "l1": the new one comes after.
    EXPECT_STREQ(r.lazycons->names[0], "l2");
    for (row_collector* rc : {r.usercuts, r.lazycons}) {
        const auto add = rc == r.usercuts ? mip_add_usercuts : mip_add_lazy;
        // The collector keeps one begin past its last row, and that begin is the total entry count
        // the add asks for.
        ASSERT_EQ(add(raw_env(), raw(), rc->count, rc->begin[rc->count], rc->rhs, rc->sense, rc->begin, rc->index,
                      rc->value, rc->names),
                  0);
    }
    // The result is freed before the lists are read back, so the checks below hold only if the
    // adds copied the rows and names.
    lp_add_result_free(raw_env(), &r);
    EXPECT_EQ(names(env_, lp_, true), (std::vector<std::string>{"link", "l1", "l2"}));
    const std::vector<std::string> cuts = names(env_, lp_, false);
    ASSERT_EQ(cuts.size(), 3u);
    // The new cut's exact name is left open: it must differ from both stored names and must not be
    // an error string, which would start with '#'.
    EXPECT_TRUE(cuts[2] != "cap" && cuts[2] != "floor\xc3\xa9" && cuts[2][0] != '#') << cuts[2];
    EXPECT_EQ(row_text(view(env_, lp_, true)), "-1.0x0 1.00x2 E 0.00;1.00x3 L 9.00;-1.0x1 1.00x2 G -1.0;");
}

}  // namespace
}  // namespace zelmo

// Basis files: optimal bases of netlib models written and read back restart
// in no iterations; superbasic records and 'G' row values; the stored-basis
// writer's count check; the reader's cases as one table; restart stems and
// the simplex restart file written by a run and loaded by the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "formats/auxiliary/basis_file.hpp"
#include "formats/xml/solxml_test_util.hpp"
#include "io/io.hpp"
#include "simplex/spx_basis_file.hpp"

namespace {

using zelmo::soltest::slurp;
using zelmo::soltest::temp_path;

// Holds the two helpers of the basis tests. One drives the reader directly on text in memory, with
// fixed names and no problem object. The other goes through the public calls and a real file.
// Problems are put into made_, and no test here frees one itself.
class BasisFile : public zelmo::soltest::SolFileTest {
protected:
    struct read_out {
        int status;
        std::vector<int> cstat, rstat;
        std::vector<double> cval, rval;  // empty: none handed out
    };

    // Columns x0..x3, rows r0 (L) and r1 (G).
    read_out read(const std::string& text, int mode = zelmo::kBasReadNormal, bool senses = true) {
        static const char* const cols[4] = {"x0", "x1", "x2", "x3"};
        static const char* const rows[2] = {"r0", "r1"};
        // An empty text still needs an address to be passed with its size of 0, and this byte
        // gives it one.
        static const char kEmpty = 0;
        zelmo::io_stream* s = nullptr;
        EXPECT_EQ(zelmo::io_open_stream(nullptr, raw_env(), nullptr, text.empty() ? &kEmpty : text.data(), nullptr,
                                        nullptr, nullptr, nullptr, nullptr, text.size(), nullptr, zelmo::kNoEncoding,
                                        zelmo::kCompressAuto, &s),
                  0);
        // The statuses start at -9, a value no case expects, so an entry the reader leaves unset
        // shows up as a mismatch.
        read_out out{0, std::vector<int>(4, -9), std::vector<int>(2, -9), {}, {}};
        double* cval = nullptr;
        double* rval = nullptr;
        // The arrays are sized for four columns and two rows, so these two counts must agree with
        // the name lists and with the vectors above. Passing null in place of "LG" is how a case
        // withholds the row senses.
        out.status = zelmo::basfile_read(raw_env(), s, 4, 2, cols, rows, out.cstat.data(), out.rstat.data(), &cval,
                                         &rval, senses ? "LG" : nullptr, mode);
        // The sign is dropped so that the case table can list each code in one form.
        if (out.status < 0) out.status = -out.status;
        if (cval != nullptr) out.cval.assign(cval, cval + 4);
        if (rval != nullptr) out.rval.assign(rval, rval + 2);
        // The reader allocates the value arrays through the environment and leaves them to its
        // caller. They are copied into vectors first, since this frees them. A pointer that stayed
        // null leaves its vector empty.
        zelmo::mem_free_env(raw_env(), &cval);
        zelmo::mem_free_env(raw_env(), &rval);
        zelmo::io_stream_close(zelmo::env_alloc_of(raw_env()), &s);
        return out;
    }

    // Both copies of a model read from a file, the first solved.
    void restart_case(const std::string& path, const char* what) {
        // The second problem is never solved before it gets the basis, so the file is the only way
        // in which the first run can help it. Fatal checks return from this helper alone, and the
        // calling test goes on with its next model.
        int st = 0;
        ZLMLPptr a = ZLMcreateprob(env_, &st, "a");
        ZLMLPptr b = ZLMcreateprob(env_, &st, "b");
        made_.push_back(a);
        made_.push_back(b);
        ASSERT_EQ(ZLMreadcopyprob(env_, a, path.c_str(), nullptr), 0) << what;
        ASSERT_EQ(ZLMreadcopyprob(env_, b, path.c_str(), nullptr), 0) << what;
        ASSERT_EQ(ZLMlpopt(env_, a), 0) << what;
        const std::string bas = temp_path("opt.bas");
        ASSERT_EQ(ZLMmbasewrite(env_, a, bas.c_str()), 0) << what << errors_;
        ASSERT_EQ(ZLMreadcopybase(env_, b, bas.c_str()), 0) << what << errors_;
        ASSERT_EQ(ZLMlpopt(env_, b), 0) << what;
        // No iterations means the file carried the complete optimal basis. A single wrong status
        // would normally cost at least one pivot or fail to load.
        EXPECT_EQ(ZLMgetitcnt(env_, b), 0) << what;
        double oa = 0, ob = 0;
        ZLMgetobjval(env_, a, &oa);
        ZLMgetobjval(env_, b, &ob);
        // The tolerance grows with the objective, and the added 1 keeps it usable near zero. For
        // an objective of 999 it is 1e-6.
        EXPECT_NEAR(oa, ob, 1e-9 * (1 + std::abs(oa))) << what;
        std::remove(bas.c_str());
    }
};

TEST_F(BasisFile, OptimalBasesRestartWithoutIterations) {
    // An empty list of known optima is taken to mean that the model files are not there, so the
    // test is skipped and not failed.
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* m : {"afiro", "adlittle", "blend", "sc50a"}) restart_case(lptest::netlib(m), m);
}

// An empty row is left out of the simplex, and its slack stays basic: the
// file of the solved problem names it so. It was paired with a basic column
// as a row at its lower bound, and the basis read back had one basic
// variable too few (the copy then needed iterations, or failed to load).
TEST_F(BasisFile, EmptyRowsKeepTheirBasicSlack) {
    // x0, x1 in [0, 10], minimize -x0 - x1; r0 empty, r1: x0 + x1 <= 4,
    // r2: x0 - x1 >= -2, r3 empty and ranged.
    int st = 0;
    ZLMLPptr a = ZLMcreateprob(env_, &st, "empty");
    made_.push_back(a);
    const double obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {10, 10};
    ASSERT_EQ(ZLMnewcols(env_, a, 2, obj, lb, ub, nullptr, nullptr), 0);
    // The right-hand sides let the empty rows hold: r0 asks for 0 = 0, and r3 starts at -1 with a
    // width of 2, so 0 lies within its range. Otherwise the problem would be infeasible and have
    // no optimal basis to write.
    const double rhs[] = {0, 4, -2, -1};
    // Each entry of beg is the start of a row and the next one its end. r0 runs from 0 to 0 and is
    // empty, r1 has entries 0 and 1, r2 has 2 and 3, and r3 starts at 4, the end of the data.
    const int beg[] = {0, 0, 2, 4}, ind[] = {0, 1, 0, 1};
    const double val[] = {1, 1, 1, -1};
    ASSERT_EQ(ZLMaddrows(env_, a, 0, 4, 4, rhs, "ELGR", beg, ind, val, nullptr, nullptr), 0);
    const int ranged = 3;
    const double width = 2;
    ASSERT_EQ(ZLMchgrngval(env_, a, 1, &ranged, &width), 0);
    // The clone is made before the solve, so it has the same rows and names but no basis of its
    // own.
    ZLMLPptr b = ZLMcloneprob(env_, a, &st);
    made_.push_back(b);
    ASSERT_EQ(ZLMlpopt(env_, a), 0);
    ASSERT_EQ(ZLMgetstat(env_, a), ZLM_STAT_OPTIMAL);
    int cs[2], rs[4], cb[2], rb[4];
    ASSERT_EQ(ZLMgetbase(env_, a, cs, rs), 0);
    // r0 has no coefficients, so no column can fill its row of the basis matrix. Only its own
    // slack can, and a basis that leaves it out is singular.
    EXPECT_EQ(rs[0], ZLM_BASIC);
    const std::string bas = temp_path("empty.bas");
    ASSERT_EQ(ZLMmbasewrite(env_, a, bas.c_str()), 0) << errors_;
    ASSERT_EQ(ZLMreadcopybase(env_, b, bas.c_str()), 0) << errors_ << slurp(bas);
    ASSERT_EQ(ZLMgetbase(env_, b, cb, rb), 0);
    // The statuses are compared one by one, because a matching number of basic variables could
    // still hide two that changed places.
    for (int j = 0; j < 2; ++j) EXPECT_EQ(cb[j], cs[j]) << "column " << j << "\n" << slurp(bas);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rb[i], rs[i]) << "row " << i << "\n" << slurp(bas);
    ASSERT_EQ(ZLMlpopt(env_, b), 0);
    // Loading without an error is not enough: the basis must also be accepted as optimal at once.
    EXPECT_EQ(ZLMgetitcnt(env_, b), 0);
    std::remove(bas.c_str());
}

TEST_F(BasisFile, LayoutOfTheSmallLp) {
    ZLMLPptr lp = make_lp();
    ASSERT_EQ(ZLMlpopt(env_, lp), 0);
    const std::string path = temp_path("small.bas");
    ASSERT_EQ(ZLMmbasewrite(env_, lp, path.c_str()), 0);
    // The iteration count is taken from the solved problem, so the text does not depend on the
    // path the simplex took. Each XL record pairs a basic column with a row at its lower bound,
    // and two such pairs give the two basic variables that two rows need. Names are padded to
    // eight characters.
    const std::string expected = "* ENCODING=ISO-8859-1\n"
                                 "NAME          lp  Iterations " + std::to_string(ZLMgetitcnt(env_, lp)) +
                                 "  Rows 2  Cols 2\n"
                                 " XL x0        c1      \n"
                                 " XL x1        c2      \n"
                                 "ENDATA\n";
    EXPECT_EQ(slurp(path), expected);
    std::remove(path.c_str());
}

TEST_F(BasisFile, ValuesOfGRowsAndSuperbasics) {
    // Columns x0, x1 in [0, 10]; r0: x0 + x1 <= 4, r1: x0 - x1 >= 1.
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env_, &st, "g");
    made_.push_back(lp);
    const double lb[] = {0, 0}, ub[] = {10, 10};
    ASSERT_EQ(ZLMnewcols(env_, lp, 2, nullptr, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {4, 1};
    const char sense[] = {'L', 'G'};
    const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {1, 1, 1, -1};
    ASSERT_EQ(ZLMaddrows(env_, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    // x0 basic at 3, x1 superbasic at 0.5, r0 basic, r1 superbasic with
    // the value 2.5.
    const int cstat[] = {1, 3}, rstat[] = {1, 3};
    // The value of r0 is its slack, 4 - 3 - 0.5 = 0.5. The value of r1 is its activity, 3 - 0.5 =
    // 2.5, and the file shows it with the opposite sign because r1 is a G row.
    const double x[] = {3, 0.5}, s[] = {0.5, 2.5};
    ASSERT_EQ(ZLMcopystart(env_, lp, cstat, rstat, x, s, nullptr, nullptr), 0);
    const std::string path = temp_path("g.bas");
    // Cleared here so that the warning looked for below is known to come from this write.
    warnings_.clear();
    ASSERT_EQ(ZLMmbasewrite(env_, lp, path.c_str()), 0) << errors_;
    const std::string text = slurp(path);
    // Every value starts in the same column: the name padded to 8 + 8 + 2.
    EXPECT_NE(text.find(" SR c2                   -2.500000000000000e+00\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" SC x2                    5.000000000000000e-01\n"), std::string::npos) << text;
    EXPECT_NE(warnings_.find("Default variable names x1, x2 ... to be created."), std::string::npos);
    // The second problem is built from the same arrays and also without names. The file's x2 and
    // c2 can therefore be matched against the same default names.
    ZLMLPptr back = ZLMcreateprob(env_, &st, "g");
    made_.push_back(back);
    ASSERT_EQ(ZLMnewcols(env_, back, 2, nullptr, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMaddrows(env_, back, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMreadcopybase(env_, back, path.c_str()), 0) << errors_;
    int cs[2], rs[2];
    ASSERT_EQ(ZLMgetbase(env_, back, cs, rs), 0);
    EXPECT_EQ(std::vector<int>(cs, cs + 2), (std::vector<int>{1, 3}));
    EXPECT_EQ(std::vector<int>(rs, rs + 2), (std::vector<int>{1, 3}));
    // The public call above gives statuses only, so the starting values are read from the
    // problem's internal basis.
    const zelmo::lp_basis* b = raw(back)->basis;
    ASSERT_NE(b->sstart, nullptr);
    // The sign turned in the file must be turned back on reading. The stored value is compared
    // with that of the original problem, so the check does not depend on which sign is kept in
    // memory.
    EXPECT_EQ(b->sstart[1], raw(lp)->basis->sstart[1]);
    EXPECT_EQ(b->xstart[1], 0.5);
    std::remove(path.c_str());
}

TEST_F(BasisFile, StoredBasisWithWrongCount) {
    ZLMLPptr lp = make_lp();
    const std::string path = temp_path("count.bas");
    struct count_case {
        std::vector<int> cstat, rstat;
        const char* message;
    };
    // A basis needs one basic variable per row, so two here. The first case marks one variable
    // basic and is one short. The second marks all four and has two too many.
    const count_case cases[] = {{{1, 0}, {0, 0}, "1 too few basic variable(s)"},
                                {{1, 1}, {1, 1}, "2 extra basic variable(s)"}};
    for (const count_case& c : cases) {
        // The copy accepts a basis with a wrong count. The count is checked when the basis is
        // written.
        ASSERT_EQ(ZLMcopybase(env_, lp, c.cstat.data(), c.rstat.data()), 0);
        errors_.clear();
        EXPECT_EQ(ZLMmbasewrite(env_, lp, path.c_str()), ZLMERR_BAS_FILE_SIZE);
        EXPECT_NE(errors_.find(c.message), std::string::npos) << errors_;
        // The encoding line is already in the file when the count is found wrong, so a failed
        // write leaves a file with that line alone.
        EXPECT_EQ(slurp(path), "* ENCODING=ISO-8859-1\n");
    }
    // A separate problem is needed here, because the first one already holds a basis from the loop
    // above.
    ZLMLPptr none = make_lp();
    EXPECT_EQ(ZLMmbasewrite(env_, none, path.c_str()), ZLMERR_NO_BASIS);
    EXPECT_EQ(ZLMmbasewrite(env_, lp, nullptr), ZLMERR_NO_FILENAME);
    EXPECT_EQ(ZLMEmbasewritedev(env_, lp, "x.bas", nullptr), ZLMERR_NULL_POINTER);
    std::remove(path.c_str());
}

TEST_F(BasisFile, ReaderCases) {
    const std::string head = "NAME test\n";
    // An empty cstat means that the statuses are not compared, as in the cases that fail. A null
    // message means that no text is looked for.
    struct bas_case {
        const char* what;
        std::string text;
        int mode;
        bool senses;
        int status;
        std::vector<int> cstat, rstat;
        const char* message;
    };
    std::string unknown;
    // The 25 names y0 to y24 match no column. They must be more than the 20 warnings that get
    // printed, so that the summary of the other 5 appears.
    for (int k = 0; k < 25; ++k) unknown += " LL y" + std::to_string(k) + "\n";
    // Columns start at their lower bound (0) and rows basic (1), and each record changes that. In
    // the first case "XU x1 r1" makes x1 basic and puts r1 at its upper bound, and "UL x3" puts x3
    // at its upper bound. This gives columns 0, 1, 0, 2 and rows 1, 2.
    const bas_case cases[] = {
        {"comments and blank lines anywhere", "* c\n\n" + head + "* c\n\n XU x1 r1\n*\n UL x3\n\nENDATA\n* after\n",
         zelmo::kBasReadNormal, true, 0, {0, 1, 0, 2}, {1, 2}, nullptr},
        {"lower-case codes", head + " xl x2 r0\n ul x0\nENDATA\n", zelmo::kBasReadNormal, true, 0, {2, 0, 1, 0},
         {0, 1}, nullptr},
        {"a three-letter code is cut", head + " XUX x0 r0\nENDATA\n", zelmo::kBasReadNormal, true, 0, {1, 0, 0, 0},
         {2, 1}, "truncated."},
        {"SC without row senses", head + " SC x0 1.5\nENDATA\n", zelmo::kBasReadNormal, false,
         ZLMERR_SBASE_ILLEGAL, {}, {}, nullptr},
        {"lower-case sc reads three fields", head + " sc x0 1.5\nENDATA\n", zelmo::kBasReadNormal, true, 0,
         {0, 0, 0, 0}, {1, 1}, "Missing basic value."},
        {"SC without enough basic values", head + " SC x0 1.5\nENDATA\n", zelmo::kBasReadNormal, true,
         ZLMERR_BAS_FILE_SHORT, {}, {}, nullptr},
        {"no ENDATA", head + " XU x1 r1\n", zelmo::kBasReadNormal, true, 0, {0, 1, 0, 0}, {1, 2},
         "Warning: 'ENDATA' missing."},
        {"no ENDATA on restart", "NAME t Iterations 3 Rows 2 Cols 4\n XU x1 r1\n XL x2 r0\n",
         zelmo::kBasReadRestart, true, ZLMERR_NO_ENDATA, {}, {}, nullptr},
        {"restart counts differ", "NAME t Iterations 3 Rows 2 Cols 5\nENDATA\n", zelmo::kBasReadRestart, true,
         zelmo::kBasErrCounts, {}, {}, nullptr},
        {"restart header without counts", "NAME t\nENDATA\n", zelmo::kBasReadRestart, true, ZLMERR_FILE_ENTRIES, {},
         {}, "Wrong number of entries"},
        {"unknown names", head + unknown + "ENDATA\n", zelmo::kBasReadNormal, true, 0, {0, 0, 0, 0}, {1, 1},
         "5 warnings not printed."},
        {"empty", "", zelmo::kBasReadNormal, true, ZLMERR_NO_NAME_SECTION, {}, {}, "Line 0: No NAME section"},
        {"record first", " XU x1 r1\nENDATA\n", zelmo::kBasReadNormal, true, ZLMERR_NO_NAME_SECTION, {}, {},
         "Line 1: No NAME section"},
        {"unknown code", head + " QQ x1\nENDATA\n", zelmo::kBasReadNormal, true, ZLMERR_BAD_INDICATOR, {}, {},
         "Unrecognized basis marker 'QQ'"},
        {"bad value", head + " SC x1 1..5\nENDATA\n", zelmo::kBasReadNormal, true, ZLMERR_BAD_NUMBER, {}, {},
         "Couldn't convert '1..5' to a number"},
    };
    for (const bas_case& c : cases) {
        // Both texts are emptied for each case, so a message left by an earlier case cannot
        // satisfy this one.
        errors_.clear();
        warnings_.clear();
        const read_out r = read(c.text, c.mode, c.senses);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << errors_;
        if (!c.cstat.empty()) {
            EXPECT_EQ(r.cstat, c.cstat) << c.what;
            EXPECT_EQ(r.rstat, c.rstat) << c.what;
        }
        if (c.message != nullptr) {
            // The two channels are searched as one text, so a case need not say whether its
            // message is a warning or an error.
            EXPECT_NE((warnings_ + errors_).find(c.message), std::string::npos) << c.what << ": " << warnings_
                                                                                 << errors_;
        }
    }
    // 25 unknown names print 20 warnings.
    read(head + unknown + "ENDATA\n");
    // The warnings were last cleared before the final case of the table, which names only x1, a
    // known column. The phrases counted here therefore all come from the read just above.
    std::size_t count = 0;
    for (std::size_t p = warnings_.find("is not a variable"); p != std::string::npos;
         p = warnings_.find("is not a variable", p + 1))
        ++count;
    EXPECT_EQ(count, 20u);
}

TEST(BasisFileStem, RestartFileNames) {
    struct stem_case {
        const char* name;
        const char* stem;
    };
    // Just the last extension is dropped, so "model.lp.gz" keeps its ".lp". A dot in a directory
    // name is no extension, which is why "dir.v1/model" stays whole.
    const stem_case cases[] = {{"model.lp", "model"},      {"model.lp.gz", "model.lp"}, {"dir.v1/model", "dir.v1/model"},
                               {"model.mps.BZ2", "model.mps"}, {"model", "model"}};
    for (const stem_case& c : cases) {
        char out[64];
        zelmo::spx_basis_file_name(out, sizeof out, c.name);
        EXPECT_STREQ(out, c.stem) << c.name;
    }
}

TEST_F(BasisFile, SimplexRestartFileWrittenAndLoaded) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const std::string dir = ::testing::TempDir();
    const std::string name = dir + "zelmo_restart_model.mps";
    int st = 0;
    ZLMLPptr a = ZLMcreateprob(env_, &st, name.c_str());
    made_.push_back(a);
    ASSERT_EQ(ZLMreadcopyprob(env_, a, lptest::netlib("adlittle").c_str(), nullptr), 0);
    // The name is set again after the model is read, because the path of the restart file is made
    // from the problem's name.
    ASSERT_EQ(ZLMchgprobname(env_, a, name.c_str()), 0);
    std::string results;
    ZLMCHANNELptr res, warn, err, log;
    ASSERT_EQ(ZLMgetchannels(env_, &res, &warn, &err, &log), 0);
    ASSERT_EQ(ZLMaddfuncdest(env_, res, &results, append), 0);
    // The restart file is of the problem the simplex runs on: without
    // presolve, the model itself.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    // With parameter 1004 nonzero the run saves its basis to a file on the way. It is set back to
    // 0 before the second run, which is only meant to read that file.
    ASSERT_EQ(ZLMsetlongparam(env_, 1004, 5), 0);
    ASSERT_EQ(ZLMdualopt(env_, a), 0);
    // The stem of the problem's name is kept, and ".xxx" takes the place of ".mps".
    const std::string restart = dir + "zelmo_restart_model.xxx";
    EXPECT_NE(results.find("Basis written to file '" + restart + "'."), std::string::npos) << results;
    ASSERT_FALSE(slurp(restart).empty());
    ASSERT_EQ(ZLMsetlongparam(env_, 1004, 0), 0);
    ZLMLPptr b = ZLMcreateprob(env_, &st, name.c_str());
    made_.push_back(b);
    ASSERT_EQ(ZLMreadcopyprob(env_, b, lptest::netlib("adlittle").c_str(), nullptr), 0);
    // The second problem must carry the same name as the first, since that name leads the run to
    // the restart file.
    ASSERT_EQ(ZLMchgprobname(env_, b, name.c_str()), 0);
    // Parameter 1041 makes the next run look for a restart file and load it before it starts.
    ASSERT_EQ(ZLMsetintparam(env_, 1041, 1), 0);
    // Emptied so that the success message below can only come from the second run.
    results.clear();
    ASSERT_EQ(ZLMdualopt(env_, b), 0);
    EXPECT_NE(results.find("Load of restart from file succeeded."), std::string::npos) << results << errors_;
    ASSERT_EQ(ZLMsetintparam(env_, 1041, 0), 0);
    ASSERT_EQ(ZLMgetstat(env_, b), 1);
    double oa = 0, ob = 0;
    ZLMgetobjval(env_, a, &oa);
    ZLMgetobjval(env_, b, &ob);
    EXPECT_NEAR(oa, ob, 1e-7 * (1 + std::abs(oa)));
    // The run started from the saved basis, not from scratch.
    EXPECT_LT(ZLMgetitcnt(env_, b), ZLMgetitcnt(env_, a));
    std::remove(restart.c_str());
}

}  // namespace

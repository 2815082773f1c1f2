// The problem-construction, cache and basis entry points through the public
// interface, in the three widths, with their argument errors and messages.
#include <gtest/gtest.h>

#include <string>

#include "env/env.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

// Calls the library through its public C functions and then looks behind the handles, which
// internal casts to the library's own structures, to check what was stored. The ProblemApi fixture
// opens an environment for each test and appends the text of its error channel to errors_, so
// tests can compare messages word for word; the text piles up until a test clears it. New columns,
// rows and nonzeros wait in the problem's cache until ZLMcompletelp or an entry that needs the
// finished problem flushes them, which is why several tests look at the counts on both sides of a
// flush.
zelmo::zlmlp* internal(ZLMLPptr lp) { return reinterpret_cast<zelmo::zlmlp*>(lp); }
zelmo::zlmenv* internal(ZLMENVptr env) { return reinterpret_cast<zelmo::zlmenv*>(env); }

class ProblemApi : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMCHANNELptr results, warning, error, log;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, error, &errors_, collect), 0);
    }
    // Closing the environment also frees the problems that a test has left open in it.
    void TearDown() override { ZLMcloseZELMO(&env_); }
    static void collect(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

    ZLMENVptr env_ = nullptr;
    std::string errors_;
};

TEST_F(ProblemApi, CreateCacheCompleteAndFreeInEveryWidth) {
    using create_fn = ZLMLPptr (*)(ZLMCENVptr, int*, const char*);
    using free_fn = int (*)(ZLMCENVptr, ZLMLPptr*);
    using complete_fn = int (*)(ZLMCENVptr, ZLMLPptr);
    using cols_fn = int (*)(ZLMCENVptr, ZLMLPptr, int, const double*, const double*, const double*,
                            const char*, char**);
    using rows_fn = int (*)(ZLMCENVptr, ZLMLPptr, int, const double*, const char*, const double*, char**);
    using cache_fn = void* (*)(ZLMLPptr);
    // One set of pointer types serves all three widths, because these functions have the same
    // signatures in each.
    struct width {
        create_fn create;
        free_fn free;
        complete_fn complete;
        cols_fn cols;
        rows_fn rows;
        cache_fn cache;
    };
    const width widths[] = {
        {ZLMcreateprob, ZLMfreeprob, ZLMcompletelp, ZLMEcacheNewCols, ZLMEcacheNewRows, ZLMEgetCache},
        {ZLMScreateprob, ZLMSfreeprob, ZLMScompletelp, ZLMSEcacheNewCols, ZLMSEcacheNewRows, ZLMSEgetCache},
        {ZLMLcreateprob, ZLMLfreeprob, ZLMLcompletelp, ZLMLEcacheNewCols, ZLMLEcacheNewRows, ZLMLEgetCache},
    };
    for (const width& w : widths) {
        int status = -1;
        ZLMLPptr lp = w.create(env_, &status, "demo");
        ASSERT_EQ(status, 0);
        ASSERT_NE(lp, nullptr);
        char n0[] = "alpha";
        char* names[] = {n0, nullptr};
        const double ub[] = {4.0, 5.0};
        ASSERT_EQ(w.cols(env_, lp, 2, nullptr, nullptr, ub, nullptr, names), 0);
        const char sense[] = {'L', 'R'};
        const double rng[] = {0.0, 3.0};
        ASSERT_EQ(w.rows(env_, lp, 2, nullptr, sense, rng, nullptr), 0);
        void* cache = w.cache(lp);
        // The function hands out the cache itself, not a copy, so callers see pending changes and
        // can alter them.
        ASSERT_EQ(cache, internal(lp)->data->cache);
        // Before completion the two columns are only pending: the cache counts 2 and the problem
        // still 0.
        EXPECT_EQ(static_cast<zelmo::chg_cache*>(cache)->col_count, 2);
        EXPECT_EQ(internal(lp)->data->ncols, 0);
        ASSERT_EQ(w.complete(env_, lp), 0);
        EXPECT_EQ(internal(lp)->data->ncols, 2);
        // Two columns plus one for the single ranged row; the 'L' row adds none.
        EXPECT_EQ(internal(lp)->data->ncols_rng, 3);
        EXPECT_STREQ(internal(lp)->data->colname[0], "alpha");
        ASSERT_EQ(w.free(env_, &lp), 0);
        EXPECT_EQ(lp, nullptr);
    }
    // Checked after all three widths: a successful call must not write to the error channel.
    EXPECT_EQ(errors_, "");
}

TEST_F(ProblemApi, CacheNonzerosAreRangeCheckedAgainstPendingCounts) {
    int status = -1;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "p");
    ASSERT_EQ(ZLMEcacheNewCols(env_, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMEcacheNewRows(env_, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
    const int rows[] = {0, 0};
    // The problem has two pending columns, so 2 is out of range although nothing has been flushed.
    // The message names the position in the list, 1, and not the bad value 2.
    const int cols[] = {1, 2};
    const double vals[] = {1.0, 2.0};
    EXPECT_EQ(ZLMEcacheNewNZsByNZ(env_, lp, 2, rows, cols, vals), ZLMERR_COL_INDEX_RANGE);
    EXPECT_EQ(errors_, "ZELMO Error  1201: Column index 1 out of range.\n");
    // With a count of 1 only the first triple, row 0 and column 1, is read, and that one is valid.
    EXPECT_EQ(ZLMLEcacheNewNZsByNZ(env_, lp, 1, rows, cols, vals), 0);
    EXPECT_EQ(ZLMEcacheNewNZsByNZ(env_, lp, -1, rows, cols, vals), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMEcacheNewNZsByNZ(env_, lp, 1, nullptr, cols, vals), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEcacheNewCols(env_, lp, -1, nullptr, nullptr, nullptr, nullptr, nullptr), ZLMERR_BAD_ARGUMENT);
    ASSERT_EQ(ZLMcompletelp(env_, lp), 0);
    // Exactly one nonzero, although the refused call had passed the same valid triple before its
    // bad one.
    EXPECT_EQ(internal(lp)->data->matcnt[1], 1);
    ZLMfreeprob(env_, &lp);
}

TEST_F(ProblemApi, BadHandlesAndProblems) {
    int status = -1;
    EXPECT_EQ(ZLMcreateprob(nullptr, &status, "p"), nullptr);
    EXPECT_EQ(status, ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(ZLMcreateprob(env_, &status, nullptr), nullptr);
    EXPECT_EQ(status, ZLMERR_NULL_POINTER);
    // The exact text also shows that the call without an environment wrote nothing to this
    // channel.
    EXPECT_EQ(errors_, "ZELMO Error  1004: Null pointer for required data.\n");
    errors_.clear();
    EXPECT_EQ(ZLMfreeprob(env_, nullptr), ZLMERR_NULL_POINTER);
    ZLMLPptr none = nullptr;
    // A null address is an error, but the address of a null handle is not: there is simply nothing
    // to free.
    EXPECT_EQ(ZLMfreeprob(env_, &none), 0);
    EXPECT_EQ(ZLMcompletelp(env_, nullptr), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMEgetCache(nullptr), nullptr);
    EXPECT_EQ(ZLMEcacheNewRows(env_, nullptr, 1, nullptr, nullptr, nullptr, nullptr), ZLMERR_NO_PROBLEM);

    // A problem of another root environment.
    ZLMENVptr other = ZLMopenZELMO(&status);
    ZLMLPptr foreign = ZLMcreateprob(other, &status, "q");
    EXPECT_EQ(ZLMcompletelp(env_, foreign), ZLMERR_LP_NOT_IN_ENVIRONMENT);
    EXPECT_EQ(ZLMfreeprob(env_, &foreign), ZLMERR_LP_NOT_IN_ENVIRONMENT);
    // A refused free must leave the caller's handle alone, since the problem still exists.
    EXPECT_NE(foreign, nullptr);
    // This function takes no environment, so it has nothing to compare the problem's owner with.
    EXPECT_EQ(ZLMEgetCache(foreign), internal(foreign)->data->cache);
    ZLMcloseZELMO(&other);  // frees foreign with the environment

    // Inside an informational callback.
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "p");
    // Set by hand to stand for a running callback, and set back below so that later calls are not
    // taken for calls from inside one.
    internal(env_)->call_mode = 1;
    EXPECT_EQ(ZLMcompletelp(env_, lp), ZLMERR_IN_INFOCALLBACK);
    // Null although no environment is passed: the function finds the call mode through the
    // problem.
    EXPECT_EQ(ZLMEgetCache(lp), nullptr);
    internal(env_)->call_mode = 0;
    // A fixed problem type is not a single problem.
    internal(lp)->probtype = zelmo::kProbFixedMilp;
    EXPECT_EQ(ZLMEcacheNewCols(env_, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), ZLMERR_NOT_ONE_PROBLEM);
    EXPECT_EQ(ZLMEgetCache(lp), nullptr);
    // Restored so that closing the environment in TearDown meets an ordinary problem.
    internal(lp)->probtype = zelmo::kProbLp;
}

TEST_F(ProblemApi, ClosingTheEnvironmentFreesItsProblemsAndChildren) {
    int status = -1;
    ZLMENVptr env = ZLMopenZELMO(&status);
    // The handles are dropped on purpose: only closing the environment can free these problems,
    // and likewise the child and its problem below.
    for (int i = 0; i < 3; ++i) ZLMcreateprob(env, &status, "p");
    ZLMENVptr child = ZLMparenv(env, &status);
    ASSERT_EQ(status, 0);
    ZLMcreateprob(child, &status, "in child");
    EXPECT_EQ(ZLMcloseZELMO(&env), 0);  // the leak checker sees the rest
}

TEST_F(ProblemApi, BasisEntries) {
    int status = -1;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "p");
    const double obj[] = {1.0, 2.0};
    ASSERT_EQ(ZLMEcacheNewCols(env_, lp, 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
    const char sense[] = {'G'};
    const double rhs[] = {3.0};
    ASSERT_EQ(ZLMEcacheNewRows(env_, lp, 1, rhs, sense, nullptr, nullptr), 0);
    const int r[] = {0, 0};
    const int c[] = {0, 1};
    const double v[] = {1.0, 1.0};
    ASSERT_EQ(ZLMEcacheNewNZsByNZ(env_, lp, 2, r, c, v), 0);

    // Status 1 means basic: one basic column for the one row makes a complete basis.
    const int cstat[] = {1, 0};
    const int rstat[] = {0};
    EXPECT_EQ(ZLMcopybase(env_, lp, cstat, nullptr), ZLMERR_NULL_POINTER);
    ASSERT_EQ(ZLMcopybase(env_, lp, cstat, rstat), 0);
    zelmo::zlmlp* p = internal(lp);
    ASSERT_NE(p->basis, nullptr);
    EXPECT_EQ(p->basis->cstat[0], 1);
    EXPECT_EQ(p->data->ncols, 2);  // the entry flushed first

    // Start values: the slack of a 'G' row is stored negated.
    const double x[] = {1.0, 0.5};
    ASSERT_EQ(ZLMcopystart(env_, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(p->basis->cstat, nullptr);  // a start replaces the basis
    // The row's activity is 1.0 + 0.5 = 1.5, so its slack is 3.0 - 1.5 = 1.5 and is stored as
    // -1.5.
    EXPECT_DOUBLE_EQ(p->basis->sstart[0], -(3.0 - 1.5));

    // Set again because the start values have just replaced the basis.
    ASSERT_EQ(ZLMcopybase(env_, lp, cstat, rstat), 0);
    const double norms[] = {2.0};
    // Entries of the head from 0 up are columns and negative ones are rows, with -1 for row 0.
    // With two columns and one row, 2 is therefore past the last column and -2, row 1, past the
    // last row.
    const int head_bad[] = {2};
    EXPECT_EQ(ZLMcopydnorms(env_, lp, norms, head_bad, 1), ZLMERR_COL_INDEX_RANGE);
    EXPECT_NE(errors_.find("Column index 0 out of range"), std::string::npos);
    const int head_row[] = {-2};
    EXPECT_EQ(ZLMcopydnorms(env_, lp, norms, head_row, 1), ZLMERR_ROW_INDEX_RANGE);
    const int head[] = {-1};
    // Two norms are more than the single row allows. The arrays hold one element, so the length
    // has to be refused before they are read.
    EXPECT_EQ(ZLMcopydnorms(env_, lp, norms, head, 2), ZLMERR_ARRAY_TOO_LONG);
    ASSERT_EQ(ZLMcopydnorms(env_, lp, norms, head, 1), 0);
    EXPECT_EQ(p->basis->ndnorm, 1);
    const double cn[] = {1.0, 1.0, 1.0};
    const double rn[] = {1.0};
    // Here the limit is the number of columns, 2.
    EXPECT_EQ(ZLMcopypnorms(env_, lp, cn, rn, 3), ZLMERR_ARRAY_TOO_LONG);
    ASSERT_EQ(ZLMcopypnorms(env_, lp, cn, rn, 2), 0);
    EXPECT_EQ(p->basis->npnorm, 2);
    // One basic variable too many for the single row.
    const int two_basic[] = {1, 1};
    EXPECT_EQ(ZLMcopybasednorms(env_, lp, two_basic, rstat, norms), ZLMERR_NO_BASIS);
    EXPECT_EQ(ZLMcopybasednorms(env_, lp, cstat, rstat, norms), 0);
    // No head was passed: it is derived from the basis, whose one basic variable is column 0.
    EXPECT_EQ(p->basis->dnorm_head[0], 0);
    ZLMfreeprob(env_, &lp);
    EXPECT_EQ(ZLMcopydnorms(env_, nullptr, norms, head, 1), ZLMERR_NO_PROBLEM);
}

// Start values without slacks: the slacks come from x, and a ranged row's
// is its activity less b, the caller's convention for ranged rows.
TEST_F(ProblemApi, StartSlacksOfARangedRow) {
    int status = -1;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "p");
    const double obj[] = {1, 1};
    ASSERT_EQ(ZLMnewcols(env_, lp, 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
    const double rhs[] = {1};
    const int beg[] = {0}, ind[] = {0, 1};
    const double val[] = {1, 2};
    ASSERT_EQ(ZLMaddrows(env_, lp, 0, 1, 2, rhs, "R", beg, ind, val, nullptr, nullptr), 0);
    const int row[] = {0};
    const double rng[] = {3};
    // ZLMaddrows takes no range values, so the range of the 'R' row is set in a second step.
    ASSERT_EQ(ZLMchgrngval(env_, lp, 1, row, rng), 0);
    const double x[] = {1.0, 0.5};
    ASSERT_EQ(ZLMcopystart(env_, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr), 0);
    // The activity is 1 * 1.0 + 2 * 0.5 = 2, less b = 1 gives 1. The rule for other rows, b less
    // activity, would give -1.
    EXPECT_DOUBLE_EQ(internal(lp)->basis->sstart[0], (1.0 + 1.0) - 1.0);
    ZLMfreeprob(env_, &lp);
}

TEST_F(ProblemApi, StatusesAreCheckedWithDataCheckOn) {
    int status = -1;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "p");
    ASSERT_EQ(ZLMEcacheNewCols(env_, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // Switches on the checking of status values that the copy below relies on to be refused.
    ASSERT_EQ(ZLMsetintparam(env_, ZLMPARAM_Read_DataCheck, 1), 0);
    const int cstat[] = {4};
    const int rstat[] = {0};
    EXPECT_EQ(ZLMcopybase(env_, lp, cstat, rstat), ZLMERR_BAD_STATUS);
    // The number in the message is the position of the entry, 0, and not its value 4.
    EXPECT_EQ(errors_, "ZELMO Error  1253: Invalid status entry 0 for basis specification.\n");
    ZLMfreeprob(env_, &lp);
}

TEST_F(ProblemApi, NameTablesOfCallers) {
    int status = -1;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "p");
    char a[] = "first";
    char* names[] = {a};
    ASSERT_EQ(ZLMEcacheNewRows(env_, lp, 1, nullptr, nullptr, nullptr, names), 0);
    auto* cache = static_cast<zelmo::chg_cache*>(ZLMEgetCache(lp));
    // Caching a row with a name has created the table that the calls below append to.
    ASSERT_NE(cache->row_names, nullptr);
    char b[] = "second";
    char* more[] = {b};
    // Appends to the table alone, so it now holds two names for one cached row. The test frees the
    // problem without completing it.
    EXPECT_EQ(ZLMEnsAddNames(env_, cache->row_names, 1, more), 0);
    EXPECT_EQ(zelmo::names_count(cache->row_names), 2);
    EXPECT_EQ(ZLMEnsAddNames(nullptr, cache->row_names, 1, more), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(ZLMEnsAddNames(env_, nullptr, 1, more), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEnsAddNames(env_, cache->row_names, -1, more), ZLMERR_INDEX_RANGE);
    char bad[] = "a\nb";
    char* bads[] = {bad};
    EXPECT_EQ(ZLMEnsAddNames(env_, cache->row_names, 1, bads), ZLMERR_CNTRL_IN_NAME);
    // The refused calls have added nothing.
    EXPECT_EQ(zelmo::names_count(cache->row_names), 2);
    ZLMfreeprob(env_, &lp);
}

}  // namespace

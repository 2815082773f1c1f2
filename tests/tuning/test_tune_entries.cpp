// The tuning entry points: bad arguments, the kinds of problem sets, the
// tuning callback, repeat copies, list and parameter files, and the
// caller's parameters after failures, injected allocation failures
// included.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/failing_allocator.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "tuning/tune_fixture.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace {

using tunetest::TuneEnv;

// min -x - 2y  s.t.  x + y <= 4,  x + 3y <= 6,  0 <= x, y <= 10.
ZLMLPptr tiny_lp(ZLMENVptr env, const char* name = "tiny") {
    // The rows cross at (3, 1), where the objective is -3 - 2 = -5; the corners (4, 0) and (0, 2)
    // both give -4. The optimum is therefore -5, which the repeat test checks after tuning, and it
    // is integral, so the integer version has the same one.
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, name);
    const double obj[] = {-1, -2}, lb[] = {0, 0}, ub[] = {10, 10};
    ZLMnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr);
    const double rhs[] = {4, 6};
    const char sense[] = {'L', 'L'};
    // Row i starts at beg[i] in ind and val: row 0 takes entries 0 and 1, row 1 takes entries 2
    // and 3, which makes the 4 nonzeros passed below.
    const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {1, 1, 1, 3};
    ZLMaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr);
    // The caller owns the problem and has to free it while the environment still exists.
    return lp;
}

// The process id keeps test programs that run at the same time apart. Within one process only the
// leaf tells files apart, so two files needed at once must have different leaves.
std::string temp_path(const std::string& leaf) {
    return ::testing::TempDir() + "zelmo_tune_" + std::to_string(::getpid()) + "_" + leaf;
}

// The tiny LP written to a file, as an LP or (with integer columns) a MIP.
std::string write_model(ZLMENVptr env, const std::string& leaf, bool mip) {
    ZLMLPptr lp = tiny_lp(env);
    if (mip) {
        // With both columns integer the written file is read back as a MIP, which sends it to the
        // other tuning catalogue.
        const int idx[] = {0, 1};
        const char ctype[] = {'I', 'I'};
        ZLMchgctype(env, lp, 2, idx, ctype);
    }
    const std::string path = temp_path(leaf);
    // EXPECT rather than ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ(ZLMwriteprob(env, lp, path.c_str(), nullptr), 0);
    ZLMfreeprob(env, &lp);
    // The file stays on disk; whoever asked for it removes it.
    return path;
}

// Shorthand for tuning one problem in memory. Only the integer list of fixed settings can be
// filled; the other two lists go in with count 0 and null arrays. The return value is the call's
// error code, while the way tuning ended arrives in tune_status.
int tune(TuneEnv& t, ZLMLPptr lp, int* tune_status, int nint = 0, const int* ids = nullptr,
         const int* vals = nullptr) {
    return ZLMtuneparam(t.env, lp, nint, ids, vals, 0, nullptr, nullptr, 0, nullptr, nullptr, tune_status);
}

// Tunes a set of files with no fixed settings. The interface wants char* names, so the vector is
// taken by non-const reference and the pointers lead straight into the caller's strings, which
// must stay unchanged until the call returns. An empty vector is passed as count 0 with a null
// array.
int tune_files(TuneEnv& t, std::vector<std::string>& paths, int* tune_status) {
    std::vector<char*> names;
    for (auto& p : paths) names.push_back(p.data());
    return ZLMtuneparamprobset(t.env, static_cast<int>(names.size()), names.empty() ? nullptr : names.data(), nullptr,
                               0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, tune_status);
}

// Each call spoils one argument and leaves the others valid, so the code can be traced to that
// argument: a negative count gives 1003, a missing array or result pointer 1004, a null
// environment 1002.
TEST(TuneEntries, BadArguments) {
    TuneEnv t;
    ZLMLPptr lp = tiny_lp(t.env);
    int ts = 0;
    // Serves as the values in one call and as the identifiers in another; in both its partner
    // array is null, which is what has to be reported.
    const int two[] = {1, 2};
    EXPECT_EQ(ZLMtuneparam(t.env, lp, 0, nullptr, nullptr, 0, nullptr, nullptr, -1, nullptr, nullptr, &ts), 1003);
    EXPECT_EQ(ZLMtuneparam(t.env, lp, 2, nullptr, two, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 1004);
    EXPECT_EQ(ZLMtuneparam(t.env, lp, 0, nullptr, nullptr, 1, two, nullptr, 0, nullptr, nullptr, &ts), 1004);
    // Nothing is fixed and the problem is good; what is missing is the place for the tuning
    // status.
    EXPECT_EQ(ZLMtuneparam(t.env, lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 1004);
    EXPECT_EQ(ZLMtuneparamprobset(t.env, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                  nullptr, &ts),
              1003);
    EXPECT_EQ(ZLMtuneparamprobset(t.env, 1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                  nullptr, &ts),
              1004);
    // The array of names exists but its one entry is null, so a check of the array pointer alone
    // would let this through.
    char* none[] = {nullptr};
    EXPECT_EQ(ZLMtuneparamprobset(t.env, 1, none, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                  nullptr, &ts),
              1004);
    EXPECT_EQ(ZLMtuneparam(nullptr, lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 1002);
    ZLMfreeprob(t.env, &lp);
}

// What each kind of problem set answers; the parameters come back as they
// were whenever the call fails.
TEST(TuneEntries, KindsOfProblemSets) {
    // This environment only writes the two model files; each case below tunes in one of its own.
    TuneEnv t;
    const std::string lp_file = write_model(t.env, "lp.lp", false);
    const std::string mip_file = write_model(t.env, "mip.lp", true);
    // One case: the files of the set, the value given to parameter 1119 before tuning, and the
    // return code expected.
    struct row {
        const char* what;
        std::vector<std::string> files;
        int goal;
        int expect;
    } cases[] = {
        {"an empty set counts as mixed-integer and has nothing to run", {}, 0, 0},
        {"a mixed-integer problem goes to its catalogue", {mip_file}, 0, 0},
        {"mixed-integer problems take the goals beyond time", {mip_file}, 3, 0},
        {"an LP and a MIP", {lp_file, mip_file}, 0, ZLMERR_TUNE_MIXED},
        {"a goal beyond time for LPs", {lp_file}, 2, 1},
        {"an LP", {lp_file}, 0, 0},
    };
    for (row& c : cases) {
        SCOPED_TRACE(c.what);
        // A new environment per case keeps settings and output of one case out of the next.
        TuneEnv u;
        // 777 is a marker. It makes the parameter show up in changed(), so a failed call can be
        // seen to keep it and a successful one to reset it.
        ZLMsetintparam(u.env, ZLM_PARAM_ITLIM, 777);
        ZLMsetintparam(u.env, 1119, c.goal);
        // Taken after both settings are made, so the comparison on failure covers them both.
        const auto before = u.changed();
        // Starting at -1 shows that the call wrote the status itself: 0 is expected even in the
        // cases that return an error.
        int ts = -1;
        EXPECT_EQ(tune_files(u, c.files, &ts), c.expect);
        EXPECT_EQ(ts, 0);
        if (c.expect != 0) {
            EXPECT_EQ(u.changed(), before);
        } else {
            // Success is the opposite case: the marker is gone from the changed parameters,
            // because tuning starts from the defaults and not from the caller's earlier values.
            EXPECT_EQ(u.changed().count(ZLM_PARAM_ITLIM), 0u);
        }
    }
    // Several cases share these files, so they can go only after the loop.
    std::remove(lp_file.c_str());
    std::remove(mip_file.c_str());
}

// Quadratically constrained problems have no catalogue: no tests, no best
// settings, and success.
TEST(TuneEntries, QuadraticallyConstrainedProblemsAreNotTuned) {
    TuneEnv t;
    ZLMLPptr lp = tiny_lp(t.env);
    // Passed as both the row and the column indices of the quadratic terms, this gives the pairs
    // (0, 0) and (1, 1): x^2 + y^2 <= 9.
    const int q[] = {0, 1};
    const double qv[] = {1, 1};
    // Fatal, because without the constraint the problem is a plain LP, which does get tuned, and
    // the checks below would fail for the wrong reason.
    ASSERT_EQ(ZLMaddqconstr(t.env, lp, 0, 2, 9.0, 'L', nullptr, nullptr, q, q, qv, "ball"), 0);
    int ts = -1;
    EXPECT_EQ(tune(t, lp, &ts), 0);
    EXPECT_EQ(ts, 0);
    // Each test's line begins with this text and a quote, so its absence means that no test was
    // run.
    EXPECT_EQ(t.out.find("Test '"), std::string::npos) << t.out;
    EXPECT_TRUE(t.changed().empty());
    ZLMfreeprob(t.env, &lp);
}

// The CPU mask reaches the fixed settings byte for byte.
TEST(TuneEntries, FixedTextSettings) {
    TuneEnv t;
    // The function under test is internal and takes the library's own environment type, which
    // stands behind the public pointer.
    auto* env = reinterpret_cast<zelmo::zlmenv*>(t.env);
    const int ids[] = {ZLM_PARAM_CPUMASK};
    // A writable array, since the list of values holds char* and a string literal does not convert
    // to that in C++.
    char mask[] = "ff";
    char* values[] = {mask};
    zelmo::param_set* fixed = nullptr;
    ASSERT_EQ(zelmo::tune_fixed_from_arrays(env, 0, nullptr, nullptr, 0, nullptr, nullptr, 1, ids, values, &fixed), 0);
    // Fatal, because the next line reads from the set.
    ASSERT_NE(fixed, nullptr);
    EXPECT_STREQ(zelmo::param_set_str_at(fixed, 0), "ff");
    zelmo::param_set_free(env, &fixed);
    // Three empty lists succeed without producing a set: a null result means that nothing is fixed
    // and is not an error.
    EXPECT_EQ(zelmo::tune_fixed_from_arrays(env, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &fixed), 0);
    EXPECT_EQ(fixed, nullptr);
}

// Tuning callback that asks for a stop at once. The handle is the vector given at registration;
// each call appends the progress it reads, so the vector's size is the number of calls.
int answer_one(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    auto* seen = static_cast<std::vector<double>*>(handle);
    double progress = -1;
    EXPECT_EQ(wherefrom, ZLM_CALLBACK_TUNING);
    EXPECT_EQ(ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_TUNING_PROGRESS, &progress), 0);
    seen->push_back(progress);
    return 1;
}

// Tuning callback that lets tuning go on and counts its calls in element 0 of the vector behind
// the handle. The vector must already hold that element, since at(0) throws on an empty one.
int count_calls(ZLMCENVptr, void*, int, void* handle) {
    ++static_cast<std::vector<double>*>(handle)->at(0);
    return 0;
}

int lp_callback(ZLMCENVptr, void*, int, void*) { return 1; }

// The callback is asked before the first run, so an answer of 1 leaves no solved run and no best
// test in the output.
TEST(TuneEntries, ACallbackAnsweringOneAbortsBeforeAnyRun) {
    TuneEnv t;
    ZLMLPptr lp = tiny_lp(t.env);
    std::vector<double> seen;
    ASSERT_EQ(ZLMsettuningcallbackfunc(t.env, answer_one, &seen), 0);
    int ts = -1;
    // An abort is not an error: the call returns 0 and reports the stop through the status alone.
    EXPECT_EQ(tune(t, lp, &ts), 0);
    EXPECT_EQ(ts, ZLM_TUNE_ABORT);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(t.out.find("Optimal"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find("Best test"), std::string::npos) << t.out;
    ZLMfreeprob(t.env, &lp);
}

// A tuning callback and an optimizer callback are set together. The first must be called during
// tuning, while the second must have no effect until the call is over and then be in place again.
TEST(TuneEntries, OptimizerCallbacksAreIgnoredThenKept) {
    TuneEnv t;
    ZLMLPptr lp = tiny_lp(t.env);
    // One element, because count_calls adds to at(0).
    std::vector<double> calls = {0};
    ASSERT_EQ(ZLMsettuningcallbackfunc(t.env, count_calls, &calls), 0);
    ASSERT_EQ(ZLMsetlpcallbackfunc(t.env, lp_callback, nullptr), 0);
    int ts = -1;
    EXPECT_EQ(tune(t, lp, &ts), 0);
    EXPECT_EQ(ts, 0);
    // The comparison is with the whole text, so the warning has to come once for the entire call
    // and not once per run.
    EXPECT_EQ(t.warnings, "Warning: callbacks are ignored during tuning.\n");
    EXPECT_GE(calls[0], 4);  // one call before each run
    // The LP callback, which would stop every run, was silenced.
    EXPECT_NE(t.out.find("Best test: '"), std::string::npos) << t.out;
    ZLMX_CALLBACK* fn = nullptr;
    void* handle = nullptr;
    ZLMgetlpcallbackfunc(t.env, &fn, &handle);
    // Comparing addresses shows that the caller's own function was put back, not merely that some
    // callback is set.
    EXPECT_EQ(fn, &lp_callback);
    ZLMfreeprob(t.env, &lp);
}

// A repeat value of 3 means three problems in all: the caller's own and two copies. That is why
// copy1 and copy2 must appear and copy3 must not.
TEST(TuneEntries, RepeatsTuneNamedPermutedCopies) {
    TuneEnv t;
    ZLMLPptr lp = tiny_lp(t.env);
    ZLMsetintparam(t.env, ZLM_PARAM_TUNINGREPEAT, 3);
    int ts = -1;
    EXPECT_EQ(tune(t, lp, &ts), 0);
    EXPECT_NE(t.out.find("Tuning on problem 'tiny'"), std::string::npos);
    EXPECT_NE(t.out.find("Tuning on problem 'copy1'"), std::string::npos);
    EXPECT_NE(t.out.find("Tuning on problem 'copy2'"), std::string::npos);
    EXPECT_EQ(t.out.find("copy3"), std::string::npos);
    // The caller's problem itself is unchanged and still solves.
    ASSERT_EQ(ZLMlpopt(t.env, lp), 0);
    double obj = 0;
    ZLMgetobjval(t.env, lp, &obj);
    // The optimum of the tiny LP at (3, 1), so neither its rows nor its objective were altered by
    // the permuting.
    EXPECT_DOUBLE_EQ(obj, -5.0);
    ZLMfreeprob(t.env, &lp);
}

// The output is compared with the empty string, so even a heading or a closing summary would fail
// the test.
TEST(TuneEntries, DisplayZeroPrintsNothing) {
    TuneEnv t;
    ZLMLPptr lp = tiny_lp(t.env);
    ZLMsetintparam(t.env, ZLM_PARAM_TUNINGDISPLAY, 0);
    int ts = -1;
    EXPECT_EQ(tune(t, lp, &ts), 0);
    EXPECT_EQ(t.out, "");
    ZLMfreeprob(t.env, &lp);
}

// Fixing the method removes the tests that would change it, here 'primal', while tests that keep
// it, such as 'dual_devex', still run. The fixed value must also be left in the environment
// afterwards.
TEST(TuneEntries, AFixedMethodIsKeptAndNeverTested) {
    TuneEnv t;
    ZLMLPptr lp = tiny_lp(t.env);
    const int ids[] = {ZLM_PARAM_LPMETHOD};
    const int vals[] = {ZLM_ALG_DUAL};
    int ts = -1;
    EXPECT_EQ(tune(t, lp, &ts, 1, ids, vals), 0);
    EXPECT_NE(t.out.find("Test 'defaults':"), std::string::npos);
    EXPECT_EQ(t.out.find("Test 'primal':"), std::string::npos);
    EXPECT_NE(t.out.find("Test 'dual_devex':"), std::string::npos);
    // The second batch continues on the first problem without a header.
    EXPECT_EQ(t.out.find("More tuning"), std::string::npos);
    // The value fixed for the tuning call is in the caller's environment after success, although
    // the caller never set it there directly.
    int method = 0;
    ZLMgetintparam(t.env, ZLM_PARAM_LPMETHOD, &method);
    EXPECT_EQ(method, ZLM_ALG_DUAL);
    ZLMfreeprob(t.env, &lp);
}

// An allocation refused anywhere in a tuning call ends it cleanly: a
// failure leaves the parameters as they were.
TEST(TuneEntries, AllocationFailuresRestoreTheParameters) {
    // A first call counts the allocations, then the call is repeated with one allocation refused
    // at points spread over that count. In every repeat that fails, the parameters are compared
    // with the snapshot taken before.
    TuneEnv t;
    ZLMLPptr lp = tiny_lp(t.env);
    ZLMsetintparam(t.env, ZLM_PARAM_ITLIM, 777);
    ZLMsetintparam(t.env, ZLM_PARAM_TUNINGDISPLAY, 0);
    // The snapshot holds the 777 and the display setting, so a failure that reset either of them
    // would show.
    const auto before = t.changed();
    auto* env = reinterpret_cast<zelmo::zlmenv*>(t.env);
    // The wrappers below live only inside their blocks, so this allocator has to be back in the
    // environment before each wrapper is destroyed.
    zelmo::mem_allocator* saved = env->allocator;
    long total = 0;
    {
        // Position -1 matches no allocation: the wrapper refuses nothing and just counts what
        // passes through it.
        zelmo::test::one_failure count(saved, -1);
        env->allocator = &count.ops;
        int ts = 0;
        EXPECT_EQ(tune(t, lp, &ts), 0);
        // Must come before the block ends, or the environment would keep a pointer into a
        // destroyed object.
        env->allocator = saved;
        total = count.seen;
    }
    ASSERT_GT(total, 0);
    // The successful call above has reset this parameter, and the snapshot expects 777.
    ZLMsetintparam(t.env, ZLM_PARAM_ITLIM, 777);
    int failures = 0;
    // Limits the loop to at most 30 positions however many allocations there are. With total =
    // 3000 the step is 101 and the positions run 0, 101, ..., 2929, which is 30; with total = 20
    // the step is 1 and each allocation is tried.
    const long step = total / 30 + 1;
    for (long at = 0; at < total; at += step) {
        zelmo::test::one_failure fail(saved, at);
        env->allocator = &fail.ops;
        int ts = 0;
        const int rc = tune(t, lp, &ts);
        // Restored before the checks, so that reading the parameters and later calls do not go
        // through the wrapper.
        env->allocator = saved;
        // A return of 0 is allowed, as a refused allocation may be one that tuning can do without.
        // The parameters are then not compared, because success resets them.
        if (rc != 0) {
            ++failures;
            EXPECT_EQ(t.changed(), before) << "failure at allocation " << at << " gave " << rc;
        }
        // Prepares the next round: after a success the parameter has been reset, after a failure
        // this changes nothing.
        ZLMsetintparam(t.env, ZLM_PARAM_ITLIM, 777);
    }
    // Without this the test would also pass if no refusal ever reached the caller and nothing had
    // been compared.
    EXPECT_GT(failures, 0);
    ZLMfreeprob(t.env, &lp);
}

// ---------------------------------------------------------------- list and parameter files

class TuneFiles : public ::testing::Test {
protected:
    // The model file is written for each test, as the framework builds a new fixture object every
    // time. The list file only gets its name here; a test fills it through write_list.
    void SetUp() override {
        model = write_model(t.env, "list_model.lp", false);
        list = temp_path("list.txt");
    }
    void TearDown() override {
        // The hook is global and outlives the fixture. Left set, it would run in later tests with
        // pointers to strings that no longer exist.
        zelmo::tune_list_line_hook = nullptr;
        std::remove(model.c_str());
        std::remove(list.c_str());
    }
    // Opening the stream empties the file, so each call replaces the previous list. The stream
    // closes on return, so the lines are on disk before the file is read.
    void write_list(const std::vector<std::string>& lines) {
        std::ofstream f(list);
        for (const auto& l : lines) f << l << "\n";
    }
    zelmo::zlmenv* env() { return reinterpret_cast<zelmo::zlmenv*>(t.env); }
    TuneEnv t;
    std::string model, list;
};

// The list is gone through completely before the first problem is read. A bad line anywhere
// therefore costs no reading, which shows as empty output.
TEST_F(TuneFiles, ListFileNamesAreReadFirstAndAnEmptyLineFailsBeforeAnyRead) {
    int ts = -1;
    // The second line has blanks before the name and words after it; only the name counts, so both
    // lines lead to the same model and two reads are expected.
    write_list({model, "  " + model + "  trailing words"});
    EXPECT_EQ(zelmo::tune_from_list_file(env(), nullptr, list.c_str(), &ts), 0);
    EXPECT_EQ(ts, 0);
    size_t reads = 0;
    for (size_t at = t.out.find("Reading problem"); at != std::string::npos; at = t.out.find("Reading problem", at + 1))
        ++reads;
    EXPECT_EQ(reads, 2u);
    // Emptied so that the check below sees only what the failing call prints.
    t.out.clear();
    // The first line is good; it must still not be read, because the empty line after it fails the
    // whole list.
    write_list({model, "", model});
    EXPECT_EQ(zelmo::tune_from_list_file(env(), nullptr, list.c_str(), &ts), ZLMERR_FILE_IO);
    EXPECT_EQ(t.out, "");
    // The magnitude is compared, so the test does not depend on the sign with which a failed open
    // is reported.
    EXPECT_EQ(std::abs(zelmo::tune_from_list_file(env(), nullptr, (list + ".absent").c_str(), &ts)),
              ZLMERR_FAIL_OPEN_READ);
}

// The line hook takes nothing but a line number, so the paths it needs have to reach it through
// globals. They point at the fixture's strings and are of use only while that test runs.
std::string* g_rewrite_target = nullptr;
std::string* g_rewrite_model = nullptr;

// Between the lines the file grows to many more names than it first had.
void grow_list(int line) {
    // Acts on a single line number, so the file is not rewritten again at the lines that follow.
    if (line != 1) return;
    // Replaces the content with 40 names. The stream closes on return, so the new content is
    // complete before the reader goes on.
    std::ofstream f(*g_rewrite_target);
    for (int k = 0; k < 40; ++k) f << *g_rewrite_model << "\n";
}

// The list has one name when reading starts and 40 once the hook has run. Storage sized from the
// first state must not be written past its end, whatever the reader gets to see.
TEST_F(TuneFiles, AListFileRewrittenWhileReadCannotOverrun) {
    write_list({model});
    g_rewrite_target = &list;
    g_rewrite_model = &model;
    zelmo::tune_list_line_hook = grow_list;
    ZLMsetintparam(t.env, ZLM_PARAM_TUNINGDISPLAY, 0);
    int ts = -1;
    EXPECT_EQ(zelmo::tune_from_list_file(env(), nullptr, list.c_str(), &ts), 0);
    // Whatever the reader saw of the new lines, each one read is one problem.
    size_t reads = 0;
    for (size_t at = t.out.find("Reading problem"); at != std::string::npos; at = t.out.find("Reading problem", at + 1))
        ++reads;
    EXPECT_GE(reads, 1u);
    // At most the one name of the first list and the 40 that replaced it.
    EXPECT_LE(reads, 41u);
}

// One parameter file is used through both internal entry points: first for a problem in memory,
// then for a list file. Its method must be kept like one fixed through arrays.
TEST_F(TuneFiles, FixedSettingsFromAParameterFile) {
    const std::string prm = temp_path("fixed.prm");
    {
        // A separate environment writes the file, so the method reaches the tuning environment
        // through the file alone.
        TuneEnv w;
        ZLMsetintparam(w.env, ZLM_PARAM_LPMETHOD, ZLM_ALG_PRIMAL);
        ASSERT_EQ(ZLMwriteparam(w.env, prm.c_str()), 0);
    }
    int st = 0;
    ZLMLPptr lp = tiny_lp(t.env);
    int ts = -1;
    EXPECT_EQ(zelmo::tune_one_from_prm_file(env(), reinterpret_cast<zelmo::zlmlp*>(lp), prm.c_str(), &ts), 0) << st;
    EXPECT_NE(t.out.find("Test 'defaults':"), std::string::npos);
    EXPECT_NE(t.out.find("Test 'primal_devex':"), std::string::npos);
    int method = 0;
    ZLMgetintparam(t.env, ZLM_PARAM_LPMETHOD, &method);
    EXPECT_EQ(method, ZLM_ALG_PRIMAL);
    write_list({model});
    // Otherwise the text left by the first call would satisfy the check after the second.
    t.out.clear();
    EXPECT_EQ(zelmo::tune_from_list_file(env(), prm.c_str(), list.c_str(), &ts), 0);
    EXPECT_NE(t.out.find("Test 'defaults':"), std::string::npos);
    ZLMfreeprob(t.env, &lp);
    std::remove(prm.c_str());
}

}  // namespace

namespace {

// min -x - y  s.t.  x/3 + 2y/3 <= 1, 0 <= x, y <= 10: a row of thirds, which
// model assistance reports when the problem enters an optimization.
std::string write_thirds_model(ZLMENVptr env, const std::string& leaf) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "thirds");
    const double obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {10, 10};
    ZLMnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr);
    const double rhs = 1.0;
    const char sense = 'L';
    // With a single row, the right-hand side, sense and start are plain values passed by address.
    const int beg = 0, ind[] = {0, 1};
    const double val[] = {1.0 / 3, 2.0 / 3};
    ZLMaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
    const std::string path = temp_path(leaf);
    EXPECT_EQ(ZLMwriteprob(env, lp, path.c_str(), nullptr), 0);
    ZLMfreeprob(env, &lp);
    return path;
}

// Two equations that differ by 1e-8 in one coefficient pin the only point
// (0.5, 0.5): its basis has a condition number near 4e8.
std::string write_near_parallel_model(ZLMENVptr env, const std::string& leaf) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "nearparallel");
    const double obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {10, 10};
    ZLMnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr);
    // Subtracting the first equation from the second leaves 1e-8 y = 0.5e-8, so y = 0.5 and x =
    // 0.5. The matrix has norm about 2 and its inverse about 2e8, which gives the 4e8.
    const double rhs[] = {1.0, 1.0 + 0.5e-8};
    const char sense[] = {'E', 'E'};
    const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    // The small difference must survive writing and reading. Rounded to 1.0, this coefficient
    // would leave two parallel equations with different right-hand sides and no solution.
    const double val[] = {1.0, 1.0, 1.0, 1.0 + 1e-8};
    ZLMaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr);
    const std::string path = temp_path(leaf);
    EXPECT_EQ(ZLMwriteprob(env, lp, path.c_str(), nullptr), 0);
    ZLMfreeprob(env, &lp);
    return path;
}

// Counts by searching again one character after each hit, so overlapping hits count too: "aa"
// occurs twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// With model assistance on, a file set is checked as each file enters the
// set and walked once more after tuning on the problems the runs solved:
// no file is read again, so each finding is reported once.
TEST(TuneEntries, TheModelCheckWalkAfterTuningReadsNoFileAgain) {
    TuneEnv t;
    std::vector<std::string> paths = {write_thirds_model(t.env, "thirds1.lp"), write_thirds_model(t.env, "thirds2.lp")};
    ZLMsetintparam(t.env, ZLM_PARAM_DATACHECK, 2);
    ZLMsetdblparam(t.env, ZLM_PARAM_TUNINGDETTILIM, 1000.0);
    int ts = -1;
    EXPECT_EQ(tune_files(t, paths, &ts), 0) << t.out;
    EXPECT_EQ(ts, 0);
    // One finding per file. A walk that reported the same rows a second time would raise this to
    // 4.
    EXPECT_EQ(count_of(t.warnings, "are fractions"), 2u) << t.warnings;
    EXPECT_EQ(count_of(t.out, "Reading problem '"), 2u);
    EXPECT_NE(t.out.find("Best test: '"), std::string::npos) << t.out;
    // Without assistance there is nothing to report.
    TuneEnv u;
    // The same tick limit as above, so the model check is the only setting in which the two
    // environments differ.
    ZLMsetdblparam(u.env, ZLM_PARAM_TUNINGDETTILIM, 1000.0);
    EXPECT_EQ(tune_files(u, paths, &ts), 0);
    EXPECT_EQ(count_of(u.warnings, "are fractions"), 0u) << u.warnings;
    // Both environments read these files, so they are removed last.
    for (const auto& p : paths) std::remove(p.c_str());
}

// The walk after tuning sees each problem as a fresh read sees it, with no
// solution: the findings that need one (the condition of an optimal basis)
// have nothing to read there, and the walk stays quiet, while the same
// problem solved directly under assistance reports its basis.
TEST(TuneEntries, TheModelCheckWalkAfterTuningHasNoSolutionToJudge) {
    TuneEnv t;
    std::vector<std::string> paths = {write_near_parallel_model(t.env, "nearpar1.lp"),
                                      write_near_parallel_model(t.env, "nearpar2.lp")};
    ZLMsetintparam(t.env, ZLM_PARAM_DATACHECK, 2);
    ZLMsetdblparam(t.env, ZLM_PARAM_TUNINGDETTILIM, 1000.0);
    int ts = -1;
    EXPECT_EQ(tune_files(t, paths, &ts), 0) << t.out;
    EXPECT_EQ(ts, 0);
    EXPECT_NE(t.out.find("Best test: '"), std::string::npos) << t.out;
    // Both files have the badly conditioned basis, so silence means that the walk had no basis to
    // look at, not that there was nothing to find.
    EXPECT_EQ(count_of(t.warnings, "condition number"), 0u) << t.warnings;
    // The model itself is one the exit step judges once it is solved (the
    // partial reset after tuning switched assistance off again).
    ZLMsetintparam(t.env, ZLM_PARAM_DATACHECK, 2);
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(t.env, &st, "again");
    ASSERT_EQ(ZLMreadcopyprob(t.env, lp, paths[0].c_str(), nullptr), 0);
    ASSERT_EQ(ZLMlpopt(t.env, lp), 0);
    EXPECT_EQ(ZLMgetstat(t.env, lp), 1);
    // The warnings have been collected since the test began, so a count of 1 is the direct solve's
    // alone. The phrase contains the one searched for after tuning, which was absent then.
    EXPECT_EQ(count_of(t.warnings, "suspicious condition number"), 1u) << t.warnings;
    ZLMfreeprob(t.env, &lp);
    for (const auto& p : paths) std::remove(p.c_str());
}

// The MIP catalogue under refused allocations: every failure leaves the
// parameters as they were.
TEST(TuneEntries, AllocationFailuresInTheMipCatalogueRestoreTheParameters) {
    // The same scheme as for the LP catalogue: count the allocations of one successful call, then
    // refuse one at a time.
    TuneEnv t;
    ZLMLPptr lp = tiny_lp(t.env);
    const int idx[] = {0, 1};
    const char ctype[] = {'I', 'I'};
    // Integer columns are what send the problem to the MIP catalogue; everything else is the tiny
    // LP.
    ZLMchgctype(t.env, lp, 2, idx, ctype);
    ZLMsetintparam(t.env, ZLM_PARAM_ITLIM, 777);
    ZLMsetintparam(t.env, ZLM_PARAM_TUNINGDISPLAY, 0);
    const auto before = t.changed();
    auto* env = reinterpret_cast<zelmo::zlmenv*>(t.env);
    zelmo::mem_allocator* saved = env->allocator;
    long total = 0;
    {
        zelmo::test::one_failure count(saved, -1);
        env->allocator = &count.ops;
        int ts = 0;
        // Must succeed, since a call that ended early would give too small a count and the loop
        // would miss the later allocations.
        EXPECT_EQ(tune(t, lp, &ts), 0);
        env->allocator = saved;
        total = count.seen;
    }
    ASSERT_GT(total, 0);
    ZLMsetintparam(t.env, ZLM_PARAM_ITLIM, 777);
    int failures = 0;
    // At most 40 positions: with total = 400 the step is 11 and the positions 0, 11, ..., 396 make
    // 37 rounds.
    const long step = total / 40 + 1;
    for (long at = 0; at < total; at += step) {
        zelmo::test::one_failure fail(saved, at);
        env->allocator = &fail.ops;
        int ts = 0;
        const int rc = tune(t, lp, &ts);
        env->allocator = saved;
        if (rc != 0) {
            ++failures;
            EXPECT_EQ(t.changed(), before) << "failure at allocation " << at << " gave " << rc;
        }
        // A round that succeeded has reset the marker, which the snapshot needs again.
        ZLMsetintparam(t.env, ZLM_PARAM_ITLIM, 777);
    }
    EXPECT_GT(failures, 0);
    ZLMfreeprob(t.env, &lp);
}

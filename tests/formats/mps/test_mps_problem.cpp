// Reading MPS files into a problem and writing a problem as MPS, through
// the problem-file drivers and the exported entry points.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "formats/mps/mps.hpp"
#include "io/problem_file.hpp"
#include "mps_test_util.hpp"
#include "formats/problem_test_util.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "zelmo/zelmo_api.h"

namespace zelmo {
namespace {

using mpstest::problem_holder;
using mpstest::temp_dir;

// Takes whole problems through the problem-file drivers and the exported ZLM functions, checking
// what lands in the problem object, what a refused file leaves behind and which code each misuse
// returns. Each test works in its own captured environment and temporary directory, with
// problem_holder objects whose lp receives the model. The environment is declared first, so it is
// destroyed last, after the holders that were made from it. Tests built on afiro skip when the
// netlib data is absent; the others write their own small files.
TEST(MpsProblem, ReadWriteReadThroughTheDrivers) {
    if (!mpstest::have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    mpstest::captured_env env;
    temp_dir dir("mps");
    problem_holder a(env.get()), b(env.get());
    ASSERT_EQ(io_readcopyprob(env.get(), a.lp, (mpstest::data_dir() + "/afiro.mps.gz").c_str(), nullptr), 0)
        << env.errors;
    EXPECT_EQ(a.lp->data->nrows, 27);
    EXPECT_EQ(a.lp->data->ncols, 32);
    for (const char* type : {"MPS", "REW"}) {
        const std::string out = dir.file(std::string("afiro_") + type + ".mps.gz");
        ASSERT_EQ(io_writeprob(env.get(), a.lp, out.c_str(), type), 0) << env.errors;
        // No type is passed, so the format has to be worked out without one. b is reused in both
        // rounds, and the second read must replace its problem: 27 rows again, not 54.
        ASSERT_EQ(io_readcopyprob(env.get(), b.lp, out.c_str(), nullptr), 0) << env.errors;
        // Only the MPS round is held to equal data; for REW the row count below is the check.
        if (std::string(type) == "MPS") mpstest::expect_same_data(a.lp->data, b.lp->data, false);
        EXPECT_EQ(b.lp->data->nrows, 27);
    }
}

TEST(MpsProblem, FailedReadLeavesTheProblemUnchanged) {
    if (!mpstest::have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    mpstest::captured_env env;
    temp_dir dir("mps");
    problem_holder a(env.get());
    ASSERT_EQ(io_readcopyprob(env.get(), a.lp, (mpstest::data_dir() + "/afiro.mps.gz").c_str(), nullptr), 0);
    const std::string bad = dir.file("bad.mps");
    mpstest::spit(bad, "NAME bad\nROWS\n N obj\n L c1\nCOLUMNS\n x obj 1 c9 2\nENDATA\n");
    env.clear();
    EXPECT_EQ(io_readcopyprob(env.get(), a.lp, bad.c_str(), nullptr), -1448);
    EXPECT_NE(env.errors.find("Line 6: 'c9' is not a row name"), std::string::npos) << env.errors;
    // Still the sizes of afiro; the bad file declares a single constraint row.
    EXPECT_EQ(a.lp->data->nrows, 27);
    EXPECT_EQ(a.lp->data->ncols, 32);
}

TEST(MpsProblem, RefusedQuadraticConstraintsLeaveItUnchanged) {
    // A QCMATRIX whose second triangle is missing is refused whole.
    mpstest::captured_env env;
    temp_dir dir("mps");
    problem_holder a(env.get());
    const std::string qc = dir.file("qc.mps");
    mpstest::spit(qc,
                  "NAME s\nROWS\n N obj\n L c\n L q1\nCOLUMNS\n x obj 1 c 1\n x q1 1\n y obj 1\n"
                  "RHS\n r q1 1\nQCMATRIX q1\n x x 1\n x y 1\nENDATA\n");
    const std::string lp_text = dir.file("lp.mps");
    // Two linear rows and no quadratic ones: if q1 of the other file had been taken over, the
    // checks on nrows and qconstrs would show it.
    mpstest::spit(lp_text, "NAME s\nROWS\n N obj\n L c\n L d\nCOLUMNS\n x obj 1 c 1\nENDATA\n");
    ASSERT_EQ(io_readcopyprob(env.get(), a.lp, lp_text.c_str(), nullptr), 0);
    // The absolute value accepts the code with either sign.
    EXPECT_EQ(std::abs(io_readcopyprob(env.get(), a.lp, qc.c_str(), nullptr)), 5012);
    EXPECT_EQ(a.lp->data->nrows, 2);
    EXPECT_EQ(a.lp->qconstrs, nullptr);
}

TEST(MpsProblem, EntryPoints) {
    if (!mpstest::have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    mpstest::captured_env env;
    temp_dir dir("mps");
    problem_holder a(env.get());
    // The exported functions take opaque handle types, so the internal pointers are cast to them.
    ZLMENVptr h = reinterpret_cast<ZLMENVptr>(env.get());
    ZLMLPptr lp = reinterpret_cast<ZLMLPptr>(a.lp);
    ASSERT_EQ(ZLMreadcopyprob(h, lp, (mpstest::data_dir() + "/afiro.mps.gz").c_str(), "mps"), 0)
        << env.errors;
    EXPECT_EQ(ZLMmpswrite(h, lp, dir.file("w.mps").c_str()), 0);
    EXPECT_EQ(ZLMSmpsrewrite(h, lp, dir.file("r.mps").c_str()), 0);
    // Starts away from zero, so the 0.0 checked after the call proves that the function stored a
    // value.
    double shift = 1.0;
    EXPECT_EQ(ZLMLdualwrite(h, lp, dir.file("d.mps").c_str(), &shift), 0) << env.errors;
    EXPECT_EQ(shift, 0.0);
    // The rewritten file carries generic column names, x1 and on, in place of those of afiro.
    EXPECT_NE(mpstest::slurp(dir.file("r.mps")).find("    x1 "), std::string::npos);
    // Three misuses with three codes: no problem, an empty file name, and a path that can't be
    // opened, which also names the file in a message.
    EXPECT_EQ(ZLMmpswrite(h, nullptr, dir.file("n.mps").c_str()), 1009);
    EXPECT_EQ(ZLMmpswrite(h, lp, ""), 1421);
    EXPECT_EQ(ZLMmpswrite(h, lp, "/nonexistent_dir/x.mps"), 1422);
    EXPECT_NE(env.errors.find("Could not open file '/nonexistent_dir/x.mps' for writing"), std::string::npos);
    EXPECT_EQ(ZLMwriteprob(h, lp, dir.file("t.mps").c_str(), nullptr), 0);
}

TEST(MpsProblem, QuadraticObjectiveIsKept) {
    mpstest::captured_env env;
    temp_dir dir("mps");
    problem_holder a(env.get());
    const std::string file = dir.file("q.mps");
    mpstest::spit(file,
                  "NAME q\nROWS\n N obj\n G c\nCOLUMNS\n x obj 1 c 1\n y obj 1 c 1\nRHS\n r c 1\n"
                  "QUADOBJ\n x x 4\n x y 1\n y y 2\nENDATA\n");
    ASSERT_EQ(io_readcopyprob(env.get(), a.lp, file.c_str(), nullptr), 0) << env.errors;
    ASSERT_NE(a.lp->q_obj, nullptr);
    const q_matrix* q = a.lp->q_obj->q;
    ASSERT_NE(q, nullptr);
    // QUADOBJ gives one triangle; the problem holds both.
    EXPECT_EQ(q->nnz, 4);
    // The entries (x,x), (y,y), (x,y) and (y,x) make the four. The diagonal keeps the values as
    // written, 4 and 2, and offdiag counts both halves of the mixed pair.
    EXPECT_EQ(q->diag[0], 4.0);
    EXPECT_EQ(q->diag[1], 2.0);
    EXPECT_EQ(q->offdiag, 2);
}

}  // namespace
}  // namespace zelmo

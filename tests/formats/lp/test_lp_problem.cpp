// LP files into a problem and a problem out as LP files, through the
// problem-file drivers and the exported entry points of every width.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "env/channel.hpp"
#include "env/params.hpp"
#include "formats/lp/lp.hpp"
#include "io/device_ops.hpp"
#include "io/problem_file.hpp"
#include "formats/lp_test_util.hpp"
#include "formats/problem_test_util.hpp"
#include "gencons/indicators.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "zelmo/zelmo_api.h"

namespace zelmo {
namespace {

using mpstest::problem_holder;
using mpstest::temp_dir;

// Columns are numbered in the order the text names them first; with zero
// objective coefficients written (hidden parameter 1086) every column is
// named in the objective, so the LP text gives back the identical problem.
TEST(LpProblem, ReadWriteReadThroughTheDriversInEveryCompression) {
    // The model is read from a data directory outside the test, so its absence skips the test and
    // does not fail it.
    if (!mpstest::have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    mpstest::captured_env env;
    // Must be set before the first write. Otherwise a column with a zero cost would first be named
    // in some row, and the columns could come back in another order.
    ASSERT_EQ(param_set_int(env.get(), 1086, 1), 0);
    temp_dir dir("lp");
    problem_holder a(env.get()), b(env.get());
    ASSERT_EQ(io_readcopyprob(env.get(), a.lp, (mpstest::data_dir() + "/afiro.mps.gz").c_str(), nullptr), 0);
    // Gives the objective a constant, so that the round trip covers it too. The value -7.25 is
    // exact in binary, which lets it be compared with plain equality below.
    ASSERT_EQ(lp_chg_objoffset(env.get(), a.lp, -7.25), 0);
    // With a null type, the suffix decides both that this is an LP file and how it is compressed.
    for (const char* file : {"afiro.lp", "afiro.lp.gz", "afiro.lp.bz2"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(io_writeprob(env.get(), a.lp, dir.file(file).c_str(), nullptr), 0) << env.errors;
        // Problem b is used again for each file, so a read must also replace what the one before
        // it left there.
        ASSERT_EQ(io_readcopyprob(env.get(), b.lp, dir.file(file).c_str(), nullptr), 0) << env.errors;
        mpstest::expect_same_data(a.lp->data, b.lp->data, true);
    }
    // By the type text, and by the content for a name without extension.
    ASSERT_EQ(io_writeprob(env.get(), a.lp, dir.file("afiro.txt").c_str(), "lp"), 0);
    // The suffix .txt names no problem format, so the type text has to decide. It is accepted in
    // either case: written with "lp", read with "LP".
    ASSERT_EQ(io_readcopyprob(env.get(), b.lp, dir.file("afiro.txt").c_str(), "LP"), 0) << env.errors;
    mpstest::expect_same_data(a.lp->data, b.lp->data, true);
    ASSERT_EQ(io_writeprob(env.get(), a.lp, dir.file("afiro").c_str(), "LP"), 0);
    // Neither a suffix nor a type is given here, which leaves the content to tell the format.
    ASSERT_EQ(io_readcopyprob(env.get(), b.lp, dir.file("afiro").c_str(), nullptr), 0) << env.errors;
    mpstest::expect_same_data(a.lp->data, b.lp->data, true);
    // Generic and annotated names: the same numbers.
    for (const char* type : {"RLP", "ALP"}) {
        // The type text wins over the .lp suffix when writing.
        ASSERT_EQ(io_writeprob(env.get(), a.lp, dir.file("g.lp").c_str(), type), 0);
        ASSERT_EQ(io_readcopyprob(env.get(), b.lp, dir.file("g.lp").c_str(), nullptr), 0) << env.errors;
        EXPECT_EQ(b.lp->data->ncols, 32);
        EXPECT_EQ(b.lp->data->objoffset, -7.25);
        // Two characters are compared because annotated names go on after the number with the
        // column's bounds, as in C2(0,Inf).
        EXPECT_EQ(std::string(b.lp->data->colname[0]).substr(0, 2), std::string(type) == "RLP" ? "x1" : "C1");
    }
}

TEST(LpProblem, FailedReadLeavesTheProblemUnchanged) {
    mpstest::captured_env env;
    temp_dir dir("lp");
    problem_holder a(env.get());
    const std::string good = dir.file("good.lp");
    // Two rows and two columns, the sizes checked again after the failed read.
    mpstest::spit(good, "Minimize\n obj: x + y\nSubject To\n c1: x + y >= 1\n c2: x - y <= 3\nEnd\n");
    ASSERT_EQ(io_readcopyprob(env.get(), a.lp, good.c_str(), nullptr), 0) << env.errors;
    const std::string bad = dir.file("bad.lp");
    // The error is in the fifth line, after a complete objective and first row, so the reader has
    // already gathered data when it fails. None of that may replace the problem.
    mpstest::spit(bad, "Minimize\n obj: x + y\nSubject To\n c1: x + y >= 1\n c2: x * y <= 3\nEnd\n");
    EXPECT_EQ(io_readcopyprob(env.get(), a.lp, bad.c_str(), nullptr), -1608);
    EXPECT_NE(env.errors.find("Line 5: Expected '+','-' or sense, found '*'"), std::string::npos) << env.errors;
    // Had the part before the error been loaded, there would be one row here.
    EXPECT_EQ(a.lp->data->nrows, 2);
    EXPECT_EQ(a.lp->data->ncols, 2);
}

TEST(LpProblem, IntegerColumnsReachTheProblem) {
    mpstest::captured_env env;
    temp_dir dir("lp");
    problem_holder a(env.get()), b(env.get());
    const std::string file = dir.file("mip.lp");
    // The objective names x, y and z in this order, which makes them columns 0, 1 and 2. x is in
    // no type section and stays continuous, y is general and z binary, hence the types "CIB".
    mpstest::spit(file,
                  "Maximize\n obj: x + 2 y + z\nSubject To\n c1: x + y + z <= 4\nBounds\n y <= 3\nGenerals\n y\n"
                  "Binaries\n z\nEnd\n");
    ASSERT_EQ(io_readcopyprob(env.get(), a.lp, file.c_str(), nullptr), 0) << env.errors;
    ASSERT_NE(a.lp->data->ctype, nullptr);
    // The length is given because the types are an array with one character per column, which need
    // not end in a zero byte.
    EXPECT_EQ(std::string(a.lp->data->ctype, 3), "CIB");
    EXPECT_TRUE(lp_is_mip(a.lp));
    const std::string back = dir.file("back.lp");
    ASSERT_EQ(io_writeprob(env.get(), a.lp, back.c_str(), nullptr), 0);
    const std::string text = mpstest::slurp(back);
    // The writer puts Binaries before Generals, the reverse of the input. The types still come
    // back as "CIB", since the objective and not these sections numbers the columns.
    EXPECT_NE(text.find("Binaries\n z\nGenerals\n y\n"), std::string::npos) << text;
    ASSERT_EQ(io_readcopyprob(env.get(), b.lp, back.c_str(), nullptr), 0) << env.errors;
    EXPECT_EQ(std::string(b.lp->data->ctype, 3), "CIB");
    EXPECT_EQ(b.lp->data->ub[1], 3.0);
}

// Every kind of data the reader knows reaches the problem: the reader has
// no road on which a part is dropped or refused for want of its owner.
TEST(LpProblem, EveryKindOfDataReachesTheProblem) {
    mpstest::captured_env env;
    temp_dir dir("lp");
    // One small LP text, the name of the part for failure messages, and a test of whether the
    // problem holds it. The last is a plain function pointer, so the lambdas in the table cannot
    // capture anything.
    struct kind {
        const char* text;
        const char* part;
        bool (*held)(const zlmlp*);
    };
    // The parts do not share one home: most hang off the problem's data, the quadratic objective
    // off the problem itself, and indicators are counted by a call. That call takes a non-const
    // problem, hence the cast.
    const kind cases[] = {
        {"min\n x + y\nst\n x + y >= 1\nsos\n S1:: x:1 y:2\nend\n", "SOS",
         [](const zlmlp* lp) { return lp->data->sos != nullptr; }},
        {"min\n x\nst\n i: b = 1 -> x >= 1\nbinaries\n b\nend\n", "indicator",
         [](const zlmlp* lp) { return ind_count(nullptr, const_cast<zlmlp*>(lp)) == 1; }},
        {"min\n obj: [ x^2 ] / 2\nst\n x >= 1\nend\n", "quadratic objective",
         [](const zlmlp* lp) { return lp->q_obj != nullptr; }},
        {"min\n x\nst\n c: x >= 0\nuser cuts\n x >= 1\nend\n", "user cut",
         [](const zlmlp* lp) { return lp->data->usercuts != nullptr; }},
        {"min\n x\nst\n c: x >= 0\nlazy constraints\n x >= 1\nend\n", "lazy constraint",
         [](const zlmlp* lp) { return lp->data->lazycons != nullptr; }},
        {"min\n x + y\nst\n x + y >= 1\npwl\n y = x 0 (0,0) 1\nend\n", "piecewise-linear",
         [](const zlmlp* lp) { return lp->data->gencons != nullptr; }},
    };
    for (const auto& c : cases) {
        // A new problem for each text, so a part left by an earlier one cannot make the check
        // pass.
        problem_holder a(env.get());
        const std::string file = dir.file("kind.lp");
        mpstest::spit(file, c.text);
        // Keeps the errors shown on a failure to those of this text.
        env.clear();
        EXPECT_EQ(io_readcopyprob(env.get(), a.lp, file.c_str(), nullptr), 0) << c.part << ": " << env.errors;
        EXPECT_TRUE(c.held(a.lp)) << c.part;
    }
}

TEST(LpProblem, BodyWriterShowsTheProblemOnAChannel) {
    mpstest::captured_env env;
    temp_dir dir("lp");
    problem_holder a(env.get());
    const std::string file = dir.file("p.lp");
    mpstest::spit(file, "Maximize\n x + y\nSubject To\n c1: x + y <= 4\nBounds\n y <= 3\nEnd\n");
    ASSERT_EQ(io_readcopyprob(env.get(), a.lp, file.c_str(), nullptr), 0) << env.errors;
    // Empties the captured results, so that the comparison below sees the written body and nothing
    // else.
    env.clear();
    ASSERT_EQ(lpfile_write_conflict(env.get(), a.lp, env.get()->channel[kChanResults], 0), 0);
    // The body has neither the header comment nor the End line of a full file. The unnamed
    // objective is shown as obj. y has an upper bound and is printed with both limits, while x
    // falls under the closing line about all other variables.
    EXPECT_EQ(env.results,
              "Maximize\n obj: x + y\nSubject To\n c1: x + y <= 4\nBounds\n 0 <= y <= 3\n"
              " All other variables are >= 0.\n");
    EXPECT_EQ(env.warnings, "");
    // As a conflict file, the last row is the commented sum row.
    ASSERT_EQ(lpfile_write_conflict_file(env.get(), a.lp, dir.file("c.lp").c_str(), 1), 0);
    // Passing 1 above marks the last row as the sum row. Here that is c1, the one row there is,
    // and the backslash before it makes it a comment in LP format.
    EXPECT_NE(mpstest::slurp(dir.file("c.lp")).find("\\Sum of equality rows in the conflict:\n\\ c1: x + y <= 4\n"),
              std::string::npos);
}

// On a device the file name's suffix still chooses the compression.
TEST(LpProblem, WritingToADevice) {
    mpstest::captured_env env;
    temp_dir dir("lp");
    problem_holder a(env.get()), b(env.get());
    const std::string file = dir.file("p.lp");
    mpstest::spit(file, "Maximize\n x + y\nSubject To\n c1: x + y <= 4\nEnd\n");
    ASSERT_EQ(io_readcopyprob(env.get(), a.lp, file.c_str(), nullptr), 0) << env.errors;
    // The test owns this device: it opens it, reads the bytes after the write has returned, and
    // closes it at the end.
    zlmiodevice* dev = nullptr;
    ASSERT_EQ(iodev_open_memory(nullptr, 0, 2, &dev), 0);
    ZLMENVptr h = reinterpret_cast<ZLMENVptr>(env.get());
    // The name opens no file here; its suffixes select LP format and gzip for the bytes that go to
    // the device.
    ASSERT_EQ(ZLMEwriteprobdev(h, reinterpret_cast<ZLMLPptr>(a.lp), "x.lp.gz", dev, nullptr), 0) << env.errors;
    const auto* bytes = static_cast<const unsigned char*>(iodev_memory_data(dev));
    // Must stop the test if it fails, since the next lines index the first two bytes.
    ASSERT_GE(iodev_memory_length(dev), 2u);
    EXPECT_EQ(bytes[0], 0x1f);  // gzip magic
    EXPECT_EQ(bytes[1], 0x8b);
    // The name now ends in .lp, without .gz, so the reader has to notice the compression from the
    // bytes themselves. They are still held by the device, which must stay open until this call is
    // done.
    EXPECT_EQ(io_readcopyprob_mem(env.get(), b.lp, "x.lp", bytes, static_cast<std::int64_t>(iodev_memory_length(dev)),
                                  nullptr),
              0)
        << env.errors;
    mpstest::expect_same_data(a.lp->data, b.lp->data, true);
    // A null device is refused with a status, before anything is written.
    EXPECT_EQ(io_writeprob_dev(env.get(), a.lp, "x.lp", nullptr, nullptr), 1004);
    iodev_close(&dev);
}

TEST(LpProblem, EntryPoints) {
    if (!mpstest::have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    mpstest::captured_env env;
    ASSERT_EQ(param_set_int(env.get(), 1086, 1), 0);
    temp_dir dir("lp");
    problem_holder a(env.get()), b(env.get());
    // The public handles are the internal pointers under another type, so the test can call the
    // exported functions and still look inside the problems.
    ZLMENVptr h = reinterpret_cast<ZLMENVptr>(env.get());
    ZLMLPptr lp = reinterpret_cast<ZLMLPptr>(a.lp);
    ASSERT_EQ(ZLMreadcopyprob(h, lp, (mpstest::data_dir() + "/afiro.mps.gz").c_str(), nullptr), 0);
    EXPECT_EQ(ZLMlpwrite(h, lp, dir.file("w.lp").c_str()), 0);
    EXPECT_EQ(ZLMSlprewrite(h, lp, dir.file("r.lp").c_str()), 0);
    EXPECT_EQ(ZLMLlpwrite(h, lp, dir.file("l.lp.gz").c_str()), 0);
    EXPECT_EQ(ZLMSwriteprob(h, lp, dir.file("a.alp").c_str(), "alp"), 0);
    // The zero costs of x1 and x3 are printed because of parameter 1086, set above.
    EXPECT_NE(mpstest::slurp(dir.file("r.lp")).find(" obj: 0 x1 - 0.4 x2 + 0 x3"), std::string::npos);
    EXPECT_NE(mpstest::slurp(dir.file("a.alp")).find("C2(0,Inf)"), std::string::npos);
    ZLMLPptr lpb = reinterpret_cast<ZLMLPptr>(b.lp);
    // Reads what the L form of the writer produced, which ties the two widths together; the S
    // forms are checked through the .alp file.
    EXPECT_EQ(ZLMLreadcopyprob(h, lpb, dir.file("l.lp.gz").c_str(), nullptr), 0) << env.errors;
    mpstest::expect_same_data(a.lp->data, b.lp->data, true);
    // The type is given as "LP" here, so the reading does not depend on the .alp suffix.
    EXPECT_EQ(ZLMSreadcopyprob(h, lpb, dir.file("a.alp").c_str(), "LP"), 0) << env.errors;
    EXPECT_EQ(b.lp->data->ncols, 32);
    // The counting of the message below needs a text free of earlier output.
    env.clear();
    EXPECT_EQ(ZLMlpwrite(h, nullptr, dir.file("n.lp").c_str()), 1009);
    EXPECT_EQ(ZLMlpwrite(h, lp, ""), 1421);
    EXPECT_EQ(ZLMlprewrite(h, lp, "/nonexistent_dir/x.lp"), 1422);
    // The first and the last place of the message are the same, so it does not appear twice,
    // although several layers of the writer could report a failed open.
    EXPECT_EQ(env.errors.find("Could not open file '/nonexistent_dir/x.lp' for writing"),
              env.errors.rfind("Could not open file '/nonexistent_dir/x.lp' for writing"))
        << "printed once: " << env.errors;
    const std::string bad = dir.file("bad.lp");
    // 1e309 is above the largest double, about 1.8e308. It is refused with a status and not turned
    // into infinity.
    mpstest::spit(bad, "min\n x\nst\n c: x >= 1e309\nend\n");
    EXPECT_EQ(ZLMreadcopyprob(h, lpb, bad.c_str(), nullptr), 1435);
    EXPECT_NE(env.errors.find("Line 4: Exponent '1e309' out of range"), std::string::npos) << env.errors;
    EXPECT_EQ(ZLMreadcopyprob(h, lpb, nullptr, nullptr), 1004);
}

// A quadratic objective reaches the problem whole: both triangles of Q.
TEST(LpProblem, QuadraticObjectiveIsKept) {
    mpstest::captured_env env;
    temp_dir dir("lp");
    problem_holder a(env.get());
    const std::string file = dir.file("q.lp");
    // The bracket is halved, so its terms are those of x'Qx. The squares go to the diagonal as 4
    // and 2, and 2 x * y is split into 1 at (x, y) and 1 at (y, x).
    mpstest::spit(file, "min\n obj: x + y + [ 4 x^2 + 2 x * y + 2 y^2 ] / 2\nst\n c: x + y >= 1\nend\n");
    ASSERT_EQ(io_readcopyprob(env.get(), a.lp, file.c_str(), nullptr), 0) << env.errors;
    ASSERT_NE(a.lp->q_obj, nullptr);
    const q_matrix* q = a.lp->q_obj->q;
    ASSERT_NE(q, nullptr);
    // Two diagonal entries and two mirrored ones. Storing a single triangle would give 3.
    EXPECT_EQ(q->nnz, 4);
    EXPECT_EQ(q->diag[0], 4.0);
    EXPECT_EQ(q->diag[1], 2.0);
    EXPECT_EQ(q->offdiag, 2);
    // The linear part is kept apart from Q, so x still has its own cost of 1.
    EXPECT_EQ(a.lp->data->obj[0], 1.0);
}

}  // namespace
}  // namespace zelmo

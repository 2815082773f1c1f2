// Quadratic objectives through the file readers: MPS QUADOBJ and QMATRIX,
// the LP format's quadratic terms, and the public Maros-Meszaros QPs read,
// written back with QMATRIX and read again.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

using entry_map = std::map<std::pair<int, int>, double>;

// Each test gets its own environment and empty problem, so nothing read in one test reaches the
// next. The problem is freed before the environment it was created in.
class QpFiles : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        lp_ = ZLMcreateprob(env_, &st, "f");
        ASSERT_EQ(st, 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    // The ofstream is a temporary that dies at the end of its statement, so the text is on disk
    // and the file closed before a reader gets the path. The caller removes the file.
    std::string write(const char* name, const std::string& text) {
        const std::string path = testing::TempDir() + name;
        std::ofstream(path) << text;
        return path;
    }
    // Q as read back through the getter, both triangles.
    entry_map read_q(ZLMLPptr lp) {
        entry_map m;
        const int n = ZLMgetnumcols(env_, lp);
        if (n == 0) return m;
        ZLMCNT nz = 0, surplus = 0;
        std::vector<ZLMCNT> beg(n);
        // Size query: with no room the call reports the shortage as a negative surplus, so four
        // entries give -4 and ZLMERR_NEGATIVE_SURPLUS, while an empty Q gives 0 and plain success.
        const int rc = ZLMLgetquad(env_, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
        EXPECT_EQ(rc, surplus < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0);
        // The spare slot keeps both arrays non-empty when Q has no entries.
        std::vector<int> ind(static_cast<std::size_t>(-surplus) + 1);
        std::vector<double> val(ind.size());
        EXPECT_EQ(ZLMLgetquad(env_, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1), 0);
        // beg holds only the column starts, so the last column ends at nz. Keys are (row, column).
        for (int j = 0; j < n; ++j)
            for (ZLMCNT p = beg[j]; p < (j + 1 < n ? beg[j + 1] : nz); ++p) m[{ind[p], j}] = val[p];
        return m;
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

const char* const kMps =
    "NAME qp\n"
    "ROWS\n N obj\n L c1\n"
    "COLUMNS\n x obj 1 c1 1\n y obj 2 c1 1\n"
    "RHS\n rhs c1 4\n"
    "BOUNDS\n UP bnd x 3\n UP bnd y 3\n";

TEST_F(QpFiles, MpsAndLpQuadraticsMatchTheCopy) {
    // Q stands for x'Qx / 2. QUADOBJ names one triangle, so "x y 1" fills (1,0) and (0,1). In the
    // LP text, 2 x * y over 2 is x * y, again 1 in each mirror entry, and 4 y ^ 2 over 2 needs 4
    // on the diagonal.
    const entry_map want = {{{0, 0}, 2}, {{1, 0}, 1}, {{0, 1}, 1}, {{1, 1}, 4}};
    const std::string mps = write("q_quadobj.mps", std::string(kMps) + "QUADOBJ\n x x 2\n x y 1\n y y 4\nENDATA\n");
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, mps.c_str(), nullptr), 0);
    EXPECT_EQ(read_q(lp_), want);
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), ZLMPROB_QP);
    const std::string lp = write("q_quad.lp", "Minimize\n obj: x + 2 y + [ 2 x ^ 2 + 2 x * y + 4 y ^ 2 ] / 2\n"
                                             "Subject To\n c1: x + y <= 4\nBounds\n x <= 3\n y <= 3\nEnd\n");
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lp.c_str(), nullptr), 0);
    EXPECT_EQ(read_q(lp_), want);
    // The same Q through the copy entry point.
    const int beg[] = {0, 2}, cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {2, 1, 1, 4};
    // The problem still holds this Q from the LP file, so the copy has to replace it: adding would
    // leave 4, 2, 2 and 8.
    ASSERT_EQ(ZLMcopyquad(env_, lp_, beg, cnt, ind, val), 0);
    EXPECT_EQ(read_q(lp_), want);
    std::remove(mps.c_str());
    std::remove(lp.c_str());
}

TEST_F(QpFiles, AsymmetricQmatrixIsRefused) {
    // QMATRIX spells out both triangles, so mirror entries can disagree: here 1 against 3.
    const std::string mps = write("q_asym.mps", std::string(kMps) + "QMATRIX\n x x 2\n x y 1\n y x 3\n y y 4\nENDATA\n");
    EXPECT_EQ(ZLMreadcopyprob(env_, lp_, mps.c_str(), nullptr), ZLMERR_Q_NOT_SYMMETRIC);
    EXPECT_EQ(ZLMgetnumquad(env_, lp_), 0);
    EXPECT_NE(ZLMgetprobtype(env_, lp_), ZLMPROB_QP);
    std::remove(mps.c_str());
}

// One line of models.tsv. qnz counts a single triangle of Q with its diagonal, not the full
// matrix.
struct mm_model {
    std::string name;
    int rows = 0, cols = 0;
    long long nz = 0, qnz = 0;
};

// The first line is read and dropped as a heading. A missing file gives an empty list, which the
// caller turns into a skipped test.
std::vector<mm_model> maros_models(const std::string& dir) {
    std::vector<mm_model> out;
    std::ifstream in(dir + "/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        mm_model m;
        if (f >> m.name >> m.rows >> m.cols >> m.nz >> m.qnz) out.push_back(m);
    }
    return out;
}

TEST_F(QpFiles, MarosMeszarosModelsReadSymmetricAndRoundTrip) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/maros-meszaros";
    const std::vector<mm_model> models = maros_models(dir);
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    const std::string back = testing::TempDir() + "q_roundtrip.mps";
    for (const mm_model& m : models) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, (dir + "/" + m.name + ".mps.gz").c_str(), nullptr), 0);
        EXPECT_EQ(ZLMgetnumrows(env_, lp_), m.rows);
        EXPECT_EQ(ZLMgetnumcols(env_, lp_), m.cols);
        EXPECT_EQ(ZLMLgetnumnz(env_, lp_), m.nz);
        const entry_map q = read_q(lp_);
        long long lower = 0;
        bool symmetric = true;
        for (const auto& [pos, v] : q) {
            if (pos.first >= pos.second) ++lower;
            auto it = q.find({pos.second, pos.first});
            // Mirror values are compared exactly, without a tolerance; a diagonal entry finds
            // itself.
            symmetric = symmetric && it != q.end() && it->second == v;
        }
        EXPECT_TRUE(symmetric);
        EXPECT_EQ(lower, m.qnz);
        EXPECT_EQ(ZLMLgetnumqpnz(env_, lp_), static_cast<ZLMCNT>(q.size()));
        if (m.name == "share2qp") {
            EXPECT_EQ(ZLMgetnumquad(env_, lp_), 6);
            EXPECT_EQ(q.size(), 28u);
        }
        ASSERT_EQ(ZLMwriteprob(env_, lp_, back.c_str(), nullptr), 0);
        int st = 0;
        ZLMLPptr again = ZLMcreateprob(env_, &st, "again");
        ASSERT_EQ(st, 0);
        // EXPECT, not ASSERT: returning from here would leave the second problem unfreed.
        EXPECT_EQ(ZLMreadcopyprob(env_, again, back.c_str(), nullptr), 0);
        // Exact equality, so the written text must carry enough digits to restore each double.
        EXPECT_EQ(read_q(again), q);
        ZLMfreeprob(env_, &again);
    }
    std::remove(back.c_str());
}

}  // namespace

// QP crossover end to end: ZLMhybbaropt on the Maros-Meszaros models that
// solve quickly, on share2qp and on generated convex QPs with a known
// optimum; each answer checked independently against the model (rows and
// bounds, objective from x and Q, reduced costs and a complementary basis).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "qp/simplex/qp_answer_check.hpp"
#include "qp/simplex/qpspx_fixture.hpp"
#include "zelmo/zelmo.h"

namespace {

std::map<std::string, double> mm_optima() {
    std::map<std::string, double> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/maros-meszaros/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string field;
        std::vector<std::string> cells;
        while (std::getline(f, field, '\t')) cells.push_back(field);
        if (cells.size() >= 6) out[cells[0]] = std::stod(cells[5]);
    }
    return out;
}

// The models barrier and crossover finish within about a second; CONT-050
// and CONT-101 have their own test below. The rest run in the benchmark
// only (bench/compare_qp_crossover.sh), with their barrier-plus-crossover
// seconds (Release, one thread, a loaded machine): AUG2D 1.4, BOYD2 11,
// CONT-201 88, CONT-300 over 300 and CVXQP3_L over 300 (the barrier alone
// takes over 300 s on both: 77 GFlop a factorization on CVXQP3_L),
// CVXQP1_L 60, CVXQP3_M 2.1, LISWET8 1.2, LISWET9 1.4, LISWET12 1.3,
// POWELL20 3.2 and STADAT1 1.7.
const char* const kFastModels[] = {
    "AUG3D", "AUG3DC", "AUG3DQP", "CVXQP2_S", "DPKLO1", "DUAL1", "DUAL2", "DUALC1",
    "DUALC5", "DUALC8", "GOULDQP2", "HS118", "HS21", "HS268", "HS35", "HS51",
    "HS53", "MOSARQP2", "PRIMAL1", "PRIMAL3", "PRIMALC1", "PRIMALC2", "PRIMALC8", "QAFIRO",
    "QBANDM", "QBEACONF", "QBRANDY", "QCAPRI", "QE226", "QFFFFF80", "QFORPLAN", "QGROW22",
    "QGROW7", "QISRAEL", "QPCBOEI2", "QPCSTAIR", "QPTEST", "QRECIPE", "QSC205", "QSCAGR7",
    "QSCFXM2", "QSCFXM3", "QSCORPIO", "QSCSD1", "QSCSD8", "QSCTAP1", "QSCTAP3", "QSEBA",
    "QSHARE2B", "QSHIP04S", "QSHIP08L", "QSHIP12S", "QSTANDAT", "S268", "STCQP1", "TAME",
    "YAO",
    // Larger ones that still cross over within about a second.
    "AUG2DQP", "CVXQP1_M", "HUES-MOD", "HUESTIS", "LISWET1", "LISWET10", "LISWET11", "LISWET2",
    "LISWET7", "QPILOTNO", "STADAT3", "UBH1",
};

struct crossover_counts {
    long long ppush = 0, pexch = 0, dpush = 0, dexch = 0;
    int itcnt = 0;
};

class qp_crossover_models_test : public lptest::env_lp_test {
protected:
    bool read(const std::string& name) {
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, name.c_str());
        const std::string path = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/" + name + ".mps.gz";
        return ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr) == 0;
    }
    crossover_counts counts() {
        crossover_counts c;
        c.ppush = ZLMgetcrossppushcnt(env_, lp_);
        c.pexch = ZLMgetcrosspexchcnt(env_, lp_);
        c.dpush = ZLMgetcrossdpushcnt(env_, lp_);
        c.dexch = ZLMgetcrossdexchcnt(env_, lp_);
        c.itcnt = ZLMgetitcnt(env_, lp_);
        return c;
    }
    crossover_counts expect_optimum(double want, const std::string& what) {
        SCOPED_TRACE(what);
        crossover_counts c;
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double z = 0.0;
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_LE(std::fabs(z - want), 1e-6 * std::max(1.0, std::fabs(want))) << z << " against " << want;
        qpcheck::expect_optimal_answer(env_, lp_, 1e-6);
        c = counts();
        std::printf("%-24s pushes %lld/%lld exchanges %lld/%lld simplex iterations %d\n", what.c_str(), c.ppush,
                    c.dpush, c.pexch, c.dexch, c.itcnt);
        return c;
    }
};

TEST_F(qp_crossover_models_test, MarosMeszarosKnownOptimaThroughHybbaropt) {
    const auto known = mm_optima();
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    // The simplex method after crossover alternates from model to model.
    int index = 0;
    long long exchanges = 0;
    int short_finish = 0;
    for (const char* name : kFastModels) {
        ASSERT_EQ(known.count(name), 1u) << name;
        const int method = index++ % 2 == 0 ? 'p' : 'd';
        ASSERT_TRUE(read(name)) << name;
        ASSERT_EQ(ZLMhybbaropt(env_, lp_, method), 0) << name;
        const crossover_counts c = expect_optimum(known.at(name), std::string(name) + (method == 'p' ? " p" : " d"));
        exchanges += c.pexch + c.dexch;
        short_finish += c.itcnt <= 10;
        // QGROW7's costs run to the millions: its barrier point leaves a
        // reduced cost of a few units on the wrong side, which the start
        // basis shifts away instead of falling back to qstart.
        // QPILOTNO's crossover basis met its scaled rows but missed the
        // model's by 7.8e-6 of the right-hand side; the unscaled retry
        // that mends it is a second pass, which must keep the counts.
        if (std::string(name) == "QPILOTNO") {
            EXPECT_GT(c.ppush + c.pexch, 0) << name;
        }
        if (std::string(name) == "QGROW7") {
            EXPECT_LE(c.itcnt, 10) << name;
            EXPECT_GT(c.pexch + c.dexch, 0) << name;
        }
    }
    // The crossover's exchanges and complementary sequences leave the
    // simplex a handful of pivots on nearly every model; the few that
    // need more are those whose basis does not fit the barrier's point.
    EXPECT_GT(exchanges, 1000);
    EXPECT_GE(short_finish, 50);
}

// CONT-050 and CONT-101 cross over without a move: the ranked basis fits
// the barrier's point, and the simplex finds it optimal at once. That
// basis is ill conditioned enough that the basic values of a single solve
// missed CONT-101's rows by 5e-4 in its own units (8e-6 off the optimum);
// the answer must meet its rows and the optimum as the others do.
TEST_F(qp_crossover_models_test, IllConditionedCrossoverBasesMeetTheirRows) {
    const auto known = mm_optima();
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    for (const char* name : {"CONT-050", "CONT-101"}) {
        ASSERT_TRUE(read(name)) << name;
        ASSERT_EQ(ZLMhybbaropt(env_, lp_, 'p'), 0) << name;
        expect_optimum(known.at(name), name);
    }
}

TEST_F(qp_crossover_models_test, Share2qpThroughHybbaropt) {
    if (mm_optima().empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    for (int method : {'p', 'd'}) {
        ASSERT_TRUE(read("share2qp"));
        ASSERT_EQ(ZLMhybbaropt(env_, lp_, method), 0);
        expect_optimum(-400.92358, std::string("share2qp ") + static_cast<char>(method));
    }
}

// A Q kept in general form (hidden 1126 at 0) sends the barrier to the
// augmented system, which ends at a first-order point (status 24). On a
// convex QP that point is the optimum, and crossover must start from it:
// it used to stop there with status 24 and no basis.
TEST_F(qp_crossover_models_test, FirstOrderPointOfTheAugmentedBarrierCrossesOver) {
    constexpr int kParamQGeneral = 1126;
    const zelmo::qpspxtest::big_qp model(300, 150, 2);
    auto load = [&]() {
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "generated");
        ASSERT_EQ(model.load_qp(env_, lp_), 0);
    };
    ZLMsetintparam(env_, kParamQGeneral, 0);
    load();
    ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_FIRSTORDER);
    for (int method : {'p', 'd'}) {
        load();
        ASSERT_EQ(ZLMhybbaropt(env_, lp_, method), 0);
        expect_optimum(model.objective(), std::string("general Q ") + static_cast<char>(method));
    }
    ZLMsetintparam(env_, kParamQGeneral, 1);
}

// QP versions of small netlib models (Q = I added to the LP's objective):
// ZLMhybbaropt and the QP simplex reach the same optimum.
TEST_F(qp_crossover_models_test, NetlibWithDiagonalQMatchesTheQpSimplex) {
    const char* const models[] = {"afiro", "sc50a", "sc50b", "adlittle", "blend", "share2b", "sc105", "kb2",
                                  "recipe", "scagr7"};
    for (const char* name : models) {
        SCOPED_TRACE(name);
        double z[2] = {0.0, 0.0};
        for (int road = 0; road < 2; ++road) {
            ZLMfreeprob(env_, &lp_);
            int st = 0;
            lp_ = ZLMcreateprob(env_, &st, name);
            const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
            if (ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr) != 0) GTEST_SKIP() << "needs ../shared/data/netlib";
            const std::vector<double> sep(ZLMgetnumcols(env_, lp_), 1.0);
            ASSERT_EQ(ZLMcopyqpsep(env_, lp_, sep.data()), 0);
            if (road == 0) {
                ASSERT_EQ(ZLMhybbaropt(env_, lp_, 'p'), 0);
            } else {
                ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, 1);
                ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
                ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, 0);
            }
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &z[road]), 0);
            qpcheck::expect_optimal_answer(env_, lp_, 1e-6);
        }
        EXPECT_LE(std::fabs(z[0] - z[1]), 1e-8 * std::max(1.0, std::fabs(z[1]))) << z[0] << " against " << z[1];
    }
}

}  // namespace

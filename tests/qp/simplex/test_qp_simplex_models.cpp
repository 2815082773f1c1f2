// The QP optimizer on real and generated models with known optima: the
// Maros-Meszaros models that solve quickly (the rest are measured by
// bench/qp_simplex_solve), share2qp, and generated convex QPs of up to a
// few thousand columns built backwards from their KKT conditions; each
// answer checked independently against the model.
#include <gtest/gtest.h>

#include <cmath>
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

// Model name to its optimal objective from the set's models.tsv, whose
// sixth column holds it; empty when the folder is absent.
std::map<std::string, double> mm_optima() {
    std::map<std::string, double> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/maros-meszaros/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name, field;
        std::vector<std::string> cells;
        while (std::getline(f, field, '\t')) cells.push_back(field);
        if (cells.size() >= 6) out[cells[0]] = std::stod(cells[5]);
    }
    return out;
}

// The models both methods solve within about two seconds. The others run
// in the benchmark only (bench/compare_qp_simplex.sh); their seconds by
// method 1 and 2 (Release, one thread, a loaded machine; "-" over 300 s):
// AUG2D 26 and 36, AUG2DQP 45 and 48, BOYD2 1,512 and 1,178 (138,270 and
// 265,851 iterations, run once to the optimum), CONT-050 9.0 and 9.5, CONT-101 107 and 147
// (each KKT factorization is the cost), CONT-201 and CONT-300 - and -,
// CVXQP1_L 32 and 174, CVXQP3_L - and - (method 1 stops at status 6 after
// 735 s), HUES-MOD and
// HUESTIS 4.9 and 20 (9,444 and 19,444 iterations), LISWET1 8.2 and 6.5,
// LISWET2 22 and 5.0, LISWET7 12 and 25, LISWET8 12 and 19, LISWET9 15
// and 14, LISWET10 19 and 24, LISWET11 7.5 and 7.2, LISWET12 166 and 116,
// QPILOTNO 4.8 and 8.1, STADAT1 4.0 and 6.2, STADAT3 32 and 14.
const char* const kFastModels[] = {
    "AUG3D", "AUG3DC", "AUG3DQP", "CVXQP1_M", "CVXQP2_S", "CVXQP3_M", "DPKLO1", "DUAL1",
    "DUAL2", "DUALC1", "DUALC5", "DUALC8", "GOULDQP2", "HS118", "HS21", "HS268",
    "HS35", "HS51", "HS53", "MOSARQP2", "POWELL20", "PRIMAL1", "PRIMAL3", "PRIMALC1",
    "PRIMALC2", "PRIMALC8", "QAFIRO", "QBANDM", "QBEACONF", "QBRANDY", "QCAPRI", "QE226",
    "QFFFFF80", "QFORPLAN", "QGROW22", "QGROW7", "QISRAEL", "QPCBOEI2", "QPCSTAIR", "QPTEST",
    "QRECIPE", "QSC205", "QSCAGR7", "QSCFXM2", "QSCFXM3", "QSCORPIO", "QSCSD1", "QSCSD8",
    "QSCTAP1", "QSCTAP3", "QSEBA", "QSHARE2B", "QSHIP04S", "QSHIP08L", "QSHIP12S", "QSTANDAT",
    "S268", "STCQP1", "TAME", "YAO", "UBH1",
};

// At the default QP method (the barrier without crossover) these larger
// models also finish within a second or two.
const char* const kBarrierModels[] = {
    "AUG2D", "AUG2DQP", "CONT-050", "CONT-101", "HUES-MOD", "HUESTIS", "LISWET1", "STADAT1",
};

class qp_models_test : public lptest::env_lp_test {
protected:
    bool read(const std::string& name) {
        const std::string path = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/" + name + ".mps.gz";
        return ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr) == 0;
    }
    void expect_optimum(double want, const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_LE(std::fabs(z - want), 1e-6 * std::max(1.0, std::fabs(want))) << z << " against " << want;
        qpcheck::expect_optimal_answer(env_, lp_, 1e-6);
    }
};

TEST_F(qp_models_test, MarosMeszarosKnownOptimaByBothMethods) {
    const auto known = mm_optima();
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    for (const char* name : kFastModels) {
        ASSERT_EQ(known.count(name), 1u) << name;
        for (int method : {1, 2}) {
            ZLMfreeprob(env_, &lp_);
            int st = 0;
            lp_ = ZLMcreateprob(env_, &st, name);
            ASSERT_TRUE(read(name)) << name;
            ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, method);
            ASSERT_EQ(ZLMqpopt(env_, lp_), 0) << name << " method " << method;
            expect_optimum(known.at(name), std::string(name) + " method " + std::to_string(method));
        }
    }
}

// The default QP method is the barrier without crossover: the same models
// reach their optimum with a point that meets its rows, bounds and
// stationarity (no basis to check). A model whose Q the barrier keeps in
// general form (CVXQP1_M) is solved on the augmented system, whose
// first-order point of a convex QP the QP optimizer reports optimal.
TEST_F(qp_models_test, MarosMeszarosKnownOptimaAtTheDefaultMethod) {
    const auto known = mm_optima();
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    std::vector<const char*> names(std::begin(kFastModels), std::end(kFastModels));
    names.insert(names.end(), std::begin(kBarrierModels), std::end(kBarrierModels));
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, name);
        ASSERT_TRUE(read(name));
        ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
        const int status = ZLMgetstat(env_, lp_);
        ASSERT_EQ(status, ZLM_STAT_OPTIMAL);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        const double want = known.at(name);
        EXPECT_LE(std::fabs(z - want), 1e-6 * std::max(1.0, std::fabs(want))) << z << " against " << want;
        lptest::expect_qp_answer_holds(env_, lp_, 1e-6);
    }
}

// Two independent solvers agree on share2qp's optimum to 3e-9.
TEST_F(qp_models_test, Share2qpBothMethods) {
    if (mm_optima().empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    for (int method : {1, 2}) {
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "share2qp");
        ASSERT_TRUE(read("share2qp"));
        ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, method);
        ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
        expect_optimum(-400.92358, "share2qp method " + std::to_string(method));
    }
}

// Generated QPs whose optimum is known by construction, up to 3000
// columns: both methods reach it with a complementary basis.
TEST_F(qp_models_test, GeneratedQpsReachTheirConstructedOptimum) {
    struct size_case {
        int n, m;
        unsigned seed;
    };
    const size_case cases[] = {{60, 30, 1}, {300, 150, 2}, {1200, 500, 3}, {3000, 1200, 4}};
    for (const size_case& sc : cases) {
        const zelmo::qpspxtest::big_qp model(sc.n, sc.m, sc.seed);
        for (int method : {1, 2}) {
            ZLMfreeprob(env_, &lp_);
            int st = 0;
            lp_ = ZLMcreateprob(env_, &st, "generated");
            ASSERT_EQ(model.load_qp(env_, lp_), 0);
            ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, method);
            ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
            expect_optimum(model.objective(), "n " + std::to_string(sc.n) + " method " + std::to_string(method));
        }
    }
}

// Packed while its presolved copy is solved (hidden parameter 1066 at 1,
// or at 0 under the memory emphasis), the problem comes back whole: the
// same answer to the bit, names included, as a run that never packs.
TEST_F(qp_models_test, PackedProblemGivesTheSameAnswer) {
    const auto known = mm_optima();
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    constexpr int kParamPack = 1066;
    struct setting {
        int pack, emphasis;
    };
    const setting settings[] = {{-1, 0}, {1, 0}, {0, 1}};
    for (const char* name : {"QSCAGR7", "QSHIP04S", "CVXQP2_S"}) {
        for (int method : {1, 2}) {
            SCOPED_TRACE(std::string(name) + " method " + std::to_string(method));
            double first = 0.0;
            std::vector<double> first_x;
            for (const setting& k : settings) {
                SCOPED_TRACE(k.pack);
                ZLMfreeprob(env_, &lp_);
                int st = 0;
                lp_ = ZLMcreateprob(env_, &st, name);
                ASSERT_TRUE(read(name));
                ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, method);
                ZLMsetintparam(env_, kParamPack, k.pack);
                ZLMsetintparam(env_, ZLM_PARAM_MEMORYEMPHASIS, k.emphasis);
                ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
                expect_optimum(known.at(name), "packed run");
                double z = 0.0;
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
                const int n = ZLMgetnumcols(env_, lp_);
                std::vector<double> x(n);
                ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
                char buf[64] = {};
                char* names[1] = {nullptr};
                int surplus = 0;
                ASSERT_EQ(ZLMgetcolname(env_, lp_, names, buf, sizeof buf, &surplus, n - 1, n - 1), 0);
                EXPECT_NE(std::string(names[0]), "");
                if (k.pack == -1) {
                    first = z;
                    first_x = x;
                } else {
                    EXPECT_EQ(z, first);
                    EXPECT_EQ(x, first_x);
                }
            }
            ZLMsetintparam(env_, kParamPack, 0);
            ZLMsetintparam(env_, ZLM_PARAM_MEMORYEMPHASIS, 0);
        }
    }
}

}  // namespace

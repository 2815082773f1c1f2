// The QP simplex's starting basis: complementary with n + 2m basics on
// random and real QPs, factored by the refactorization; the slack bases of
// both methods; the auxiliary "qstart" problem and the settings it changes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "qp/qp_fixture.hpp"
#include "qp/simplex/qpspx_fixture.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo::qpspxtest {
namespace {

constexpr int kRestartFile = 1041;
constexpr int kRecoveryInterval = 1004;

struct settings {
    int crash, presolve, restart;
    long long recovery;
    bool operator==(const settings&) const = default;
};

class qstart_test : public qpspx_test {
protected:
    settings read() const {
        settings s{};
        ZLMgetintparam(env_, ZLM_PARAM_CRAIND, &s.crash);
        ZLMgetintparam(env_, ZLM_PARAM_PREIND, &s.presolve);
        s.restart = param_int(e(), kRestartFile);
        s.recovery = param_long(e(), kRecoveryInterval);
        return s;
    }
    void run(int advanced, int network) {
        qstart(e(), qp(), kkt(), kkt()->solution->vstat, kkt()->solution->head, advanced, network);
    }
    void load_known(unsigned seed, int sense) {
        const qptest::known_qp model(seed, sense);
        ASSERT_EQ(model.load(env_, lp_), 0);
        std::vector<std::vector<std::pair<int, double>>> qc(model.n);
        for (int j = 0; j < model.n; ++j)
            for (int i = 0; i < model.n; ++i)
                if (model.q[i][j] != 0) qc[j].push_back({i, model.q[i][j]});
        ASSERT_EQ(copy_q(model.n, qc), 0);
    }
    void drop_qp_basis() { lp_drop_basis(e(), qp()); }
};

// A box QP whose minimisers -c_j / Q_jj lie strictly inside: the dual
// slack basis makes every x basic and is optimal at once.
TEST_F(qstart_test, DualSlackBasisOfAnInteriorBoxQpIsOptimal) {
    const double c[] = {-2, 4, -3}, lb[] = {-5, -5, -5}, ub[] = {5, 5, 5};
    const int beg[] = {0, 0, 0}, cnt[] = {0, 0, 0};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 3, 0, 1, c, nullptr, nullptr, beg, cnt, nullptr, nullptr, lb, ub, nullptr), 0);
    ASSERT_EQ(copy_q(3, {{{0, 2.0}}, {{1, 4.0}}, {{2, 6.0}}}), 0);
    prepare_kkt(2);
    run(0, 0);
    const std::vector<int> st = statuses();
    expect_complementary(st);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(st[j], 1);
    ASSERT_EQ(qp_recompute_basis(e(), kkt()), 0);
    qpspx_state* s = kkt()->qpspx;
    EXPECT_EQ(s->phase, 2);
    std::int32_t col = -1;
    EXPECT_FALSE(qp_select_candidate(e(), s, kkt(), &col));
    const std::vector<double> x = kkt_values();
    EXPECT_NEAR(x[0], 1.0, 1e-12);
    EXPECT_NEAR(x[1], -1.0, 1e-12);
    EXPECT_NEAR(x[2], 0.5, 1e-12);
    EXPECT_NEAR(qp_objective_value(kkt(), clk_dummy_counter()), -1 - 2 - 0.75, 1e-12);
}

// The auxiliary problem only for the primal method and a crash setting of
// 0 or 1 (or the network start); its objective is zero under 1, so a start
// that is feasible at the lower bounds stays at the slack basis.
TEST_F(qstart_test, AuxiliaryProblemByCrashSettingAndNetworkStart) {
    const double c[] = {-1, -2}, b[] = {4}, lb[] = {0, 0}, ub[] = {10, 10}, val[] = {1, 1};
    const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
    const char sense[] = {'L'};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, c, b, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(copy_q(2, {{{0, 1.0}}, {{1, 1.0}}}), 0);
    std::string out;
    auto collect = [](void* h, const char* t) { *static_cast<std::string*>(h) += t; };
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMaddfuncdest(env_, results, &out, collect), 0);
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 1);
    struct run_case {
        int crash, network;
        bool solved;
        int x1_status;  // of the QP's basis after the start
        const char* line;
    };
    const run_case cases[] = {
        {-1, 0, false, -1, nullptr},
        {1, 0, true, 0, "\nUsing LP solver to compute a starting basis.\n"},
        {0, 0, true, 1, "\nUsing LP solver to compute a starting basis.\n"},
        {-1, 1, true, 1, "\nUsing network simplex to compute a starting basis.\n"},
    };
    for (const run_case& rc : cases) {
        SCOPED_TRACE(rc.crash * 10 + rc.network);
        ZLMsetintparam(env_, ZLM_PARAM_CRAIND, rc.crash);
        drop_qp_basis();
        prepare_kkt(1);
        out.clear();
        const settings before = read();
        run(0, rc.network);
        EXPECT_EQ(read(), before);
        expect_complementary(statuses());
        EXPECT_EQ(lp_has_basis(qp()) != 0, rc.solved);
        if (rc.line != nullptr) {
            EXPECT_NE(out.find(rc.line), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("starting basis"), std::string::npos) << out;
        }
        if (rc.solved && rc.x1_status >= 0) {
            EXPECT_EQ(qp()->basis->cstat[1], rc.x1_status);
            EXPECT_EQ(kkt()->solution->vstat[1], rc.x1_status);
        }
    }
    ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMdelfuncdest(env_, results, &out, collect);
}

// Every start over random small QPs, by both methods, every crash setting
// and both kinds of auxiliary solve, is complementary and factors.
TEST_F(qstart_test, RandomSmallQpStartsAreComplementaryAndFactor) {
    int factored = 0;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        for (int sense : {1, -1}) {
            load_known(seed, sense);
            for (int method : {1, 2}) {
                for (int crash : {-1, 0, 1}) {
                    for (int network : {0, 1}) {
                        SCOPED_TRACE(seed * 1000 + (sense + 1) * 100 + method * 10 + crash + 1 + 7 * network);
                        ZLMsetintparam(env_, ZLM_PARAM_CRAIND, crash);
                        drop_qp_basis();
                        prepare_kkt(method);
                        const settings before = read();
                        run(0, network);
                        EXPECT_EQ(read(), before);
                        expect_complementary(statuses());
                        const int rc = qp_refactor(e(), kkt());
                        EXPECT_TRUE(rc == 0 || rc == 1256) << rc;
                        factored += rc == 0;
                    }
                }
            }
        }
    }
    EXPECT_GT(factored, 100);
}

// Advanced start keeps a KKT basis that still holds a QP simplex solution
// (clearing only its solution flag), and otherwise derives the KKT basis
// from the QP's.
TEST_F(qstart_test, AdvancedStartKeepsOrDerives) {
    load_known(3, 1);
    ZLMsetintparam(env_, ZLM_PARAM_CRAIND, 0);
    prepare_kkt(1);
    run(0, 0);
    ASSERT_TRUE(lp_has_basis(qp()));
    const std::vector<int> first = statuses();
    kkt()->solution->exists = 1;
    kkt()->probtype = 5;
    kkt()->solution->vstat[0] = first[0] == 1 ? 1 : 2;  // a mark the keep must not touch
    const std::vector<int> kept = statuses();
    run(1, 0);
    EXPECT_EQ(statuses(), kept);
    EXPECT_EQ(kkt()->solution->exists, 0);
    // No QP simplex solution: the QP's basis gives the KKT basis again.
    run(1, 0);
    EXPECT_EQ(statuses(), first);
    expect_complementary(statuses());
}

// Allocation failures anywhere in the start (the auxiliary problem's
// arrays, its problem, its solve) fall back silently to a complementary
// basis, and the four settings come back every time.
TEST_F(qstart_test, OutOfMemoryAtEveryAllocationFallsBackAndRestoresSettings) {
    load_known(2, 1);
    ZLMsetintparam(env_, ZLM_PARAM_CRAIND, 0);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
    param_set_int(e(), kRestartFile, 1);
    param_set_long(e(), kRecoveryInterval, 7);
    prepare_kkt(1);
    const settings before = read();
    int failures = 0;
    for (long k = 1; k < 400; ++k) {
        drop_qp_basis();
        mem_fault_inject_after(k);
        run(0, k % 2);
        const bool failed = mem_fault_inject_after(0) <= 0;
        ASSERT_EQ(read(), before) << k;
        expect_complementary(statuses());
        if (!failed) break;
        ++failures;
    }
    EXPECT_GT(failures, 3);
}

struct mm_entry {
    std::string name;
    int rows = 0, cols = 0;
};

std::vector<mm_entry> small_maros(const std::string& dir) {
    std::vector<mm_entry> out;
    std::ifstream in(dir + "/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        mm_entry m;
        long long nz = 0;
        if (f >> m.name >> m.rows >> m.cols >> nz && m.rows + m.cols <= 700) out.push_back(m);
    }
    return out;
}

// The real QPs: share2qp (SHARE2B with a quadratic objective) and the small
// models of the set. Both methods give a complementary start that the
// refactorization factors.
TEST_F(qstart_test, RealQpStartsByBothMethodsFactor) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/maros-meszaros";
    const std::vector<mm_entry> models = small_maros(dir);
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    bool share = false;
    for (const mm_entry& m : models) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, (dir + "/" + m.name + ".mps.gz").c_str(), nullptr), 0);
        ASSERT_EQ(ZLMgetnumrows(env_, lp_), m.rows);
        if (m.name == "share2qp") {
            share = true;
            EXPECT_EQ(m.rows, 96);
            EXPECT_EQ(m.cols, 79);
        }
        for (int method : {1, 2}) {
            SCOPED_TRACE(method);
            ZLMsetintparam(env_, ZLM_PARAM_CRAIND, 1);
            drop_qp_basis();
            prepare_kkt(method);
            EXPECT_EQ(kkt()->data->nrows, m.cols + 2 * m.rows);
            const settings before = read();
            run(0, 0);
            EXPECT_EQ(read(), before);
            expect_complementary(statuses());
            EXPECT_EQ(qp_refactor(e(), kkt()), 0);
            qp_set_phase(e(), kkt(), 1, kkt()->qpspx->feas_tol);
            EXPECT_GE(kkt()->qpspx->phase, 1);
        }
    }
    EXPECT_TRUE(share);
}

}  // namespace
}  // namespace zelmo::qpspxtest

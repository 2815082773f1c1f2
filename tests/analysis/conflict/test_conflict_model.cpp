// The conflict refiner's working model: made from a problem with every
// kind of data (quadratic objective, quadratic constraints, named sets,
// indicators, general constraints) and given back, the problem is the same
// in every part, also when an allocation of the making fails, and also
// after a whole refinement whatever its exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "analysis/conflict/conflict_search.hpp"
#include "common/failing_allocator.hpp"
#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"

namespace {

class ConflictModel : public lptest::env_lp_test {
protected:
    zelmo::zlmenv* E() { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* P() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
    // x0..x3 binary, x4 semi-continuous, x5 x6 continuous.
    void build() {
        const double lb[] = {0, 0, 0, 0, 2, -1, 0}, ub[] = {1, 1, 1, 1, 6, 8, 9}, obj[] = {1, 2, 0, -1, 3, 1, -2};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 7, obj, lb, ub, "BBBBSCC", nullptr), 0);
        const double rhs[] = {3, 1, 4};
        const int beg[] = {0, 3, 5}, ind[] = {0, 1, 2, 4, 5, 5, 6};
        const double val[] = {1, 1, 1, 1, -1, 2, 1};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 7, rhs, "LGE", beg, ind, val, nullptr, nullptr), 0);
        const int qbeg[] = {0, 0, 0, 0, 0, 0, 2}, qcnt[] = {0, 0, 0, 0, 0, 2, 2}, qind[] = {5, 6, 5, 6};
        const double qval[] = {2, 1, 1, 3};
        ASSERT_EQ(ZLMcopyquad(env_, lp_, qbeg, qcnt, qind, qval), 0);
        const int li[] = {5}, qr[] = {5, 6}, qc[] = {5, 6};
        const double lv[] = {1}, qv[] = {1, 1};
        ASSERT_EQ(ZLMaddqconstr(env_, lp_, 1, 2, 20, 'L', li, lv, qr, qc, qv, "q0"), 0);
        ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 1, 30, 'L', nullptr, nullptr, qc + 1, qr + 1, qv, "q1"), 0);
        const int sbeg[] = {0, 2}, sind[] = {0, 1, 2, 3};
        const double swt[] = {1, 2, 1, 2};
        const char* names[] = {"setA", "setB"};
        ASSERT_EQ(ZLMaddsos(env_, lp_, 2, 4, "12", sbeg, sind, swt, names), 0);
        for (int k = 0; k < 3; ++k) {
            const int j = 6;
            const double v = 1.0;
            const std::string nm = "ind" + std::to_string(k);
            ASSERT_EQ(ZLMaddindconstr(env_, lp_, k, k == 1, 1, 2.0 + k, 'L', &j, &v, nm.c_str()), 0);
        }
        const int mbeg[] = {0, 1}, mind[] = {5, 6};
        const double mval[] = {1, 1};
        ASSERT_EQ(ZLMEaddminexpr(env_, lp_, 6, 2, 2, mbeg, 7.0, mind, mval, "mn"), 0);
        ASSERT_EQ(ZLMEaddmaxexpr(env_, lp_, 5, 2, 2, mbeg, -1.0, mind, mval, "mx"), 0);
    }
    // Everything of the problem as its LP file says it, and its type.
    std::string snapshot() {
        const char* tmp = std::getenv("TEST_TMPDIR");
        // One file per test process: tests run side by side, also from other
        // build trees on the same machine.
        const std::string path = std::string(tmp != nullptr ? tmp : "/tmp/") + "conflict_model_" +
                                 std::to_string(::getpid()) + ".lp";
        EXPECT_EQ(ZLMwriteprob(env_, lp_, path.c_str(), nullptr), 0);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(path.c_str());
        return "type " + std::to_string(ZLMgetprobtype(env_, lp_)) + " cols " + std::to_string(ZLMgetnumcols(env_, lp_)) +
               "\n" + text.str();
    }
    zelmo::confl_model* create(int* st) {
        const int n = ZLMgetnumcols(env_, lp_);
        lb_.resize(n);
        ub_.resize(n);
        ZLMgetlb(env_, lp_, lb_.data(), 0, n - 1);
        ZLMgetub(env_, lp_, ub_.data(), 0, n - 1);
        return zelmo::confl_model_create(E(), P(), lb_.data(), ub_.data(), offsets_, nullptr, false, st);
    }
    std::vector<double> lb_, ub_;
    std::int64_t offsets_[zelmo::kConflKinds + 1] = {};
};

TEST_F(ConflictModel, RoundTripGivesEveryPartBack) {
    build();
    const std::string before = snapshot();
    const int type = ZLMgetprobtype(env_, lp_);
    EXPECT_EQ(type, ZLMPROB_MIQCP);
    int st = -1;
    zelmo::confl_model* m = create(&st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(m, nullptr);
    // The working form: an artificial column per row, no objective, the
    // semi-continuous column's lower bound relaxes to its zero.
    EXPECT_EQ(ZLMgetnumcols(env_, lp_), 10);
    EXPECT_EQ(m->relax_lb[4], 0.0);
    EXPECT_EQ(m->relax_lb[5], -1e20);
    std::vector<double> obj(7, -1);
    ASSERT_EQ(ZLMgetobj(env_, lp_, obj.data(), 0, 6), 0);
    EXPECT_EQ(obj, std::vector<double>(7, 0.0));
    EXPECT_EQ(m->kinds[ZLM_CON_SOS].saved_count, 2);
    EXPECT_EQ(m->kinds[ZLM_CON_INDICATOR].saved_count, 3);
    EXPECT_EQ(m->member_total, 2 * 7 + 3 + 2 + 2 + 3 + 1 + 1);
    // The refiner's view as it leaves: a status it set.
    P()->status = ZLM_STAT_CONFLICT_MINIMAL;
    EXPECT_EQ(zelmo::confl_model_restore(E(), &m), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(zelmo::confl_model_restore(E(), &m), 0);
}

TEST_F(ConflictModel, QpBecomesAnLpWhileTheModelLives) {
    const double lb[] = {0, 0}, ub[] = {4, 4}, obj[] = {1, -1};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    const int qbeg[] = {0, 1}, qcnt[] = {1, 1}, qind[] = {0, 1};
    const double qval[] = {2, 4};
    ASSERT_EQ(ZLMcopyquad(env_, lp_, qbeg, qcnt, qind, qval), 0);
    const std::string before = snapshot();
    int st = -1;
    zelmo::confl_model* m = create(&st);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), ZLMPROB_LP);
    EXPECT_EQ(zelmo::confl_model_restore(E(), &m), 0);
    EXPECT_EQ(snapshot(), before);
}

// Every allocation of the making failing in turn: the call answers 1001
// and the problem is as it was; or it succeeds and restores.
TEST_F(ConflictModel, AllocationFailureAtEachStepUndoesTheMaking) {
    build();
    const std::string before = snapshot();
    zelmo::mem_allocator* saved = E()->allocator;
    zelmo::test::one_failure count(saved, -1);
    E()->allocator = &count.ops;
    int st = -1;
    zelmo::confl_model* m = create(&st);
    E()->allocator = saved;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(zelmo::confl_model_restore(E(), &m), 0);
    ASSERT_GT(count.seen, 10);
    for (long at = 0; at < count.seen; ++at) {
        SCOPED_TRACE(at);
        zelmo::test::one_failure fail(saved, at);
        E()->allocator = &fail.ops;
        st = -1;
        m = create(&st);
        E()->allocator = saved;
        if (m == nullptr) {
            EXPECT_EQ(st, ZLMERR_NO_MEMORY);
        } else {
            EXPECT_EQ(zelmo::confl_model_restore(E(), &m), 0);
        }
        EXPECT_EQ(snapshot(), before);
    }
}

// A whole refinement in each mode, and with each of its allocations
// failing: the problem comes back the same, whatever the call answers.
TEST_F(ConflictModel, RefinementGivesTheProblemBackOnEveryExit) {
    build();
    // Infeasible: rows 0 and 1 with the bounds of x5 ask x5 <= -1 and >= 1.
    const double rhs[] = {0, 1};
    const int beg[] = {0, 1}, ind[] = {5, 5};
    const double val[] = {1, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 2, rhs, "LG", beg, ind, val, nullptr, nullptr), 0);
    std::string before = snapshot();
    const int m = ZLMgetnumrows(env_, lp_);
    std::vector<double> pref(m, 1.0);
    std::vector<int> gbeg(m), gind(m);
    std::vector<char> kind(m, ZLM_CON_LINEAR);
    for (int i = 0; i < m; ++i) gbeg[i] = gind[i] = i;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    for (int mode : {ZLM_CONFLICTALG_AUTO, ZLM_CONFLICTALG_PROPAGATE, ZLM_CONFLICTALG_PRESOLVE,
                     ZLM_CONFLICTALG_LIMITSOLVE, ZLM_CONFLICTALG_SOLVE}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, mode), 0);
        const int rc = ZLMrefineconflictext(env_, lp_, m, m, pref.data(), gbeg.data(), gind.data(), kind.data());
        EXPECT_TRUE(rc == 0 || rc == ZLMERR_NOT_FOR_QCP || rc == ZLMERR_UNSUPPORTED_OPERATION) << rc;
        EXPECT_EQ(snapshot(), before);
    }
    // The same with each allocation of a propagation refinement failing in
    // turn, min and max constraints included.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_PROPAGATE), 0);
    zelmo::mem_allocator* saved = E()->allocator;
    zelmo::test::one_failure count(saved, -1);
    E()->allocator = &count.ops;
    ASSERT_EQ(ZLMrefineconflictext(env_, lp_, m, m, pref.data(), gbeg.data(), gind.data(), kind.data()), 0);
    E()->allocator = saved;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    for (long at = 0; at < count.seen; ++at) {
        SCOPED_TRACE(at);
        zelmo::test::one_failure fail(saved, at);
        E()->allocator = &fail.ops;
        const int rc = ZLMrefineconflictext(env_, lp_, m, m, pref.data(), gbeg.data(), gind.data(), kind.data());
        E()->allocator = saved;
        EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        EXPECT_EQ(snapshot(), before);
    }
}

}  // namespace

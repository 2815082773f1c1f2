// A search under an objective cutoff that nothing beats ends infeasible,
// whatever the problem carries from an earlier optimization: a repeated
// solve after the cutoff is tightened (with or without a problem change in
// between, or with the search left unfinished by a node limit and resumed),
// and a MIP start worse than the cutoff, give what a fresh copy of
// the model gives under the same cutoff, and never an optimal status with a
// solution on the wrong side of it. A start or an earlier incumbent within
// the cutoff still serves.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mip/known_solution.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// How the problem arrives at the solve under the cutoff.
enum class resolve_path {
    fresh,          // a new copy of the model, solved once
    cutoff_only,    // solved, then the cutoff set and solved again
    bound_toggle,   // solved, a bound changed and put back, then solved again
    start_outside,  // a new copy given the known optimum as a MIP start
    node_limit,     // solved under a node limit that stops it with an
                    // incumbent above 1125, then resumed without the limit
};

// The effort level of the given start: repaired by a sub-solve (the first
// start's default) or only checked and offered as it is.
constexpr int kRepair = ZLM_MIPSTART_AUTO, kCheck = ZLM_MIPSTART_CHECKFEAS;

struct cutoff_case {
    const char* name;
    resolve_path path;
    int effort;     // of the start, on the start path
    bool maximize;  // the model's objective negated and maximised, cut off below
    double cutoff;  // on the minimisation's scale
    int want_stat;
    double want_obj;  // on the minimisation's scale, when optimal
};

class CutoffResolve : public MipTest, public ::testing::WithParamInterface<cutoff_case> {
protected:
    static constexpr const char* kModel = "lseu";

    // lp_ holds a fresh copy of the model, maximised with the objective
    // negated when asked; false when the data is absent.
    bool read_model(bool maximize) {
        const std::string path = miplib_dir() + kModel + ".mps.gz";
        if (!std::ifstream(path)) return false;
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        int status = -1;
        lp_ = ZLMcreateprob(env_, &status, kModel);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        if (maximize) {
            const int n = ZLMgetnumcols(env_, lp_);
            std::vector<double> c(static_cast<std::size_t>(n));
            std::vector<int> idx(static_cast<std::size_t>(n));
            EXPECT_EQ(ZLMgetobj(env_, lp_, c.data(), 0, n - 1), 0);
            for (int j = 0; j < n; ++j) {
                idx[static_cast<std::size_t>(j)] = j;
                c[static_cast<std::size_t>(j)] = -c[static_cast<std::size_t>(j)];
            }
            EXPECT_EQ(ZLMchgobj(env_, lp_, n, idx.data(), c.data()), 0);
            EXPECT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
        }
        return true;
    }

    void set_cutoff(bool maximize, double cutoff) {
        if (maximize) ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_CUTLO, -cutoff), 0);
        else ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_CUTUP, cutoff), 0);
    }

    void clear_cutoff() {
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_CUTLO, -1e75), 0);
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_CUTUP, 1e75), 0);
    }

    // The status and objective (on the minimisation's scale) of the solve.
    struct outcome {
        int stat = 0;
        double obj = 0;
        int nodes = -1, first_nodes = -1;  // of the solve, and of the one before it
        // What the queries of the solution give: their return codes, and
        // the kind of solution the problem says it holds.
        int obj_rc = 0, x_rc = 0, gap_rc = 0, soln_type = -1;
    };
    outcome result(bool maximize) {
        outcome o;
        o.stat = ZLMgetstat(env_, lp_);
        o.nodes = ZLMgetnodecnt(env_, lp_);
        if (o.stat == ZLMMIP_OPTIMAL || o.stat == ZLMMIP_OPTIMAL_TOL) {
            EXPECT_EQ(ZLMgetobjval(env_, lp_, &o.obj), 0);
            if (maximize) o.obj = -o.obj;
        }
        double v = 0, gap = 0;
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        o.obj_rc = ZLMgetobjval(env_, lp_, &v);
        o.x_rc = ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1);
        o.gap_rc = ZLMgetmiprelgap(env_, lp_, &gap);
        int method = 0, pfeas = 0, dfeas = 0;
        EXPECT_EQ(ZLMsolninfo(env_, lp_, &method, &o.soln_type, &pfeas, &dfeas), 0);
        return o;
    }

    // The model taken along the case's path up to its solve under the
    // cutoff, and that solve's outcome; false when the data is absent.
    bool run(const cutoff_case& c, outcome* out) {
        int first_nodes = -1;
        clear_cutoff();
        if (!read_model(c.maximize)) return false;
        switch (c.path) {
        case resolve_path::fresh:
            break;
        case resolve_path::node_limit: {
            EXPECT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 5), 0);
            EXPECT_EQ(ZLMmipopt(env_, lp_), 0);
            EXPECT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NODELIM, 9223372036800000000LL), 0);
            const outcome first = result(c.maximize);
            // The stopped search holds an incumbent the cutoff rules out.
            EXPECT_EQ(first.stat, ZLMMIP_NODE_LIM_FEAS);
            double obj = 0;
            EXPECT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            EXPECT_GT(c.maximize ? -obj : obj, 1125);
            break;
        }
        case resolve_path::cutoff_only:
        case resolve_path::bound_toggle: {
            EXPECT_EQ(ZLMmipopt(env_, lp_), 0);
            const outcome first = result(c.maximize);
            EXPECT_EQ(first.stat, ZLMMIP_OPTIMAL);
            EXPECT_NEAR(first.obj, 1120, 1e-6);
            first_nodes = first.nodes;
            if (c.path == resolve_path::bound_toggle) {
                const int j = 0;
                const char u = 'U';
                double b = 0;
                EXPECT_EQ(ZLMchgbds(env_, lp_, 1, &j, &u, &b), 0);
                b = 1;
                EXPECT_EQ(ZLMchgbds(env_, lp_, 1, &j, &u, &b), 0);
            }
            break;
        }
        case resolve_path::start_outside: {
            std::vector<double> known;
            if (!read_known_solution(env_, lp_, miplib_dir() + "solutions/" + kModel + ".sol", &known, nullptr))
                return false;
            std::vector<int> idx(known.size());
            for (std::size_t j = 0; j < idx.size(); ++j) idx[j] = static_cast<int>(j);
            const int beg = 0;
            EXPECT_EQ(ZLMaddmipstarts(env_, lp_, 1, static_cast<int>(known.size()), &beg, idx.data(),
                                      known.data(), &c.effort, nullptr),
                      0);
            break;
        }
        }
        set_cutoff(c.maximize, c.cutoff);
        EXPECT_EQ(ZLMmipopt(env_, lp_), 0);
        *out = result(c.maximize);
        out->first_nodes = first_nodes;
        return true;
    }
};

TEST_P(CutoffResolve, MatchesFreshSolveUnderCutoff) {
    const cutoff_case& c = GetParam();
    outcome got, fresh;
    if (!run(c, &got)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    EXPECT_EQ(got.stat, c.want_stat) << c.name << " objective " << got.obj;
    if (c.want_stat == ZLMMIP_OPTIMAL) {
        EXPECT_NEAR(got.obj, c.want_obj, 1e-6) << c.name;
        // The answer is a solution of the model within the cutoff.
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)));
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const mip_answer a = mip_check_answer(env_, lp_, x, c.maximize ? -c.want_obj : c.want_obj);
        EXPECT_TRUE(a.ok) << c.name << ": " << a.fault;
        EXPECT_LE(got.obj, c.cutoff + 1e-6) << c.name;
        // A cutoff the optimum still meets leaves the finished search as it
        // was: the repeated call answers at once.
        if (c.path == resolve_path::cutoff_only) {
            EXPECT_EQ(got.nodes, got.first_nodes) << c.name;
        }
    }
    // The same cutoff on a fresh copy of the model agrees.
    const cutoff_case plain{c.name, resolve_path::fresh, c.effort, c.maximize, c.cutoff, c.want_stat, c.want_obj};
    ASSERT_TRUE(run(plain, &fresh));
    EXPECT_EQ(got.stat, fresh.stat) << c.name;
    // Without a solution, the queries fail as they do on the fresh copy:
    // no objective, values or gap of an incumbent the run does not hold.
    EXPECT_EQ(got.obj_rc, fresh.obj_rc) << c.name;
    EXPECT_EQ(got.x_rc, fresh.x_rc) << c.name;
    EXPECT_EQ(got.gap_rc, fresh.gap_rc) << c.name;
    EXPECT_EQ(got.soln_type, fresh.soln_type) << c.name;
    if (c.want_stat != ZLMMIP_OPTIMAL) {
        EXPECT_NE(got.obj_rc, 0) << c.name;
    }
    if (fresh.stat == ZLMMIP_OPTIMAL) {
        EXPECT_NEAR(got.obj, fresh.obj, 1e-6) << c.name;
    }
}

// lseu's optimum is 1120: a cutoff of 1000 leaves nothing, one of 1125 the
// optimum.
const cutoff_case kCases[] = {
    {"fresh_min", resolve_path::fresh, kRepair, false, 1000, ZLMMIP_INFEASIBLE, 0},
    {"cutoff_only_min", resolve_path::cutoff_only, kRepair, false, 1000, ZLMMIP_INFEASIBLE, 0},
    {"bound_toggle_min", resolve_path::bound_toggle, kRepair, false, 1000, ZLMMIP_INFEASIBLE, 0},
    {"start_repair_min", resolve_path::start_outside, kRepair, false, 1000, ZLMMIP_INFEASIBLE, 0},
    {"start_check_min", resolve_path::start_outside, kCheck, false, 1000, ZLMMIP_INFEASIBLE, 0},
    {"cutoff_only_max", resolve_path::cutoff_only, kRepair, true, 1000, ZLMMIP_INFEASIBLE, 0},
    {"bound_toggle_max", resolve_path::bound_toggle, kRepair, true, 1000, ZLMMIP_INFEASIBLE, 0},
    {"start_check_max", resolve_path::start_outside, kCheck, true, 1000, ZLMMIP_INFEASIBLE, 0},
    {"node_limit_min", resolve_path::node_limit, kRepair, false, 1000, ZLMMIP_INFEASIBLE, 0},
    {"node_limit_max", resolve_path::node_limit, kRepair, true, 1000, ZLMMIP_INFEASIBLE, 0},
    {"cutoff_only_within", resolve_path::cutoff_only, kRepair, false, 1125, ZLMMIP_OPTIMAL, 1120},
    {"bound_toggle_within", resolve_path::bound_toggle, kRepair, false, 1125, ZLMMIP_OPTIMAL, 1120},
    {"start_repair_within", resolve_path::start_outside, kRepair, false, 1125, ZLMMIP_OPTIMAL, 1120},
    {"start_check_within", resolve_path::start_outside, kCheck, true, 1125, ZLMMIP_OPTIMAL, 1120},
    {"node_limit_within_min", resolve_path::node_limit, kRepair, false, 1125, ZLMMIP_OPTIMAL, 1120},
    {"node_limit_within_max", resolve_path::node_limit, kRepair, true, 1125, ZLMMIP_OPTIMAL, 1120},
};

INSTANTIATE_TEST_SUITE_P(Lseu, CutoffResolve, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<cutoff_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zelmo::miptest

// The heuristics that solve LPs and sub-MIPs: the feasibility pump, the
// node MIP, local branching and the root heuristic of independent blocks.
// Each leaves the node LP (rows, columns, objective, bounds) and the
// objective limits as it found them; their incumbents pass the check
// against the model read from its file; the pump repeats exactly; the
// blocks are found over rows, sets, indicator links and quadratic terms,
// solved by size and fixed only when their optimum holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/failing_allocator.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "search_ready_fixture.hpp"

namespace zelmo::heurtest {
namespace {

struct lp_image {
    std::int32_t rows = 0, cols = 0, sense = 0;
    Vec lb, ub, obj, rhs;
    double llim = 0, ulim = 0;
    bool operator==(const lp_image&) const = default;
};

void PrintTo(const lp_image& m, std::ostream* os) {
    auto list = [os](const char* name, const Vec& v) {
        *os << " " << name << ":";
        for (double x : v) *os << " " << x;
    };
    *os << "rows " << m.rows << " cols " << m.cols << " sense " << m.sense << " limits " << m.llim << " " << m.ulim;
    list("lb", m.lb);
    list("ub", m.ub);
    list("obj", m.obj);
    list("rhs", m.rhs);
}

class SubmipHeur : public SearchReadyTest {
protected:
    lp_image image() {
        lp_image m;
        zlmlp* lp = node_lp();
        m.rows = lp_num_rows(env_, lp);
        m.cols = lp_num_cols(env_, lp);
        m.sense = lp->data->objsense;
        m.lb = lp_bounds(false);
        m.ub = lp_bounds(true);
        m.obj.assign(lp->data->obj, lp->data->obj + lp->data->ncols);
        m.rhs.assign(lp->data->rhs, lp->data->rhs + lp->data->nrows);
        m.llim = param_dbl(env_, ZLM_PARAM_OBJLLIM);
        m.ulim = param_dbl(env_, ZLM_PARAM_OBJULIM);
        return m;
    }
    void solve_root() { ASSERT_EQ(heur_lp_solve_primal(env_, node_lp(), nullptr, 0), 0); }
    bool load(const std::string& model) {
        const std::string path = miptest::miplib_dir() + model + ".mps.gz";
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(api_, &status, "h");
        if (ZLMreadcopyprob(api_, lp_, path.c_str(), nullptr) != 0) return false;
        EXPECT_EQ(chg_flush(env_, raw()), 0);
        prepare_loaded();
        solve_root();
        return true;
    }
    struct outcome {
        int status = -1, found = -1;
        double objective = 0;
        feaspump_report report{};
    };
    outcome pump() {
        outcome o;
        o.status = heur_feaspump(env_, raw()->mip->solve_state, raw(), node_lp(), raw()->mip, nullptr, nullptr,
                                 &o.found, &o.objective, 0, &o.report);
        return o;
    }
    mip_solve_state* state() const { return raw()->mip->solve_state; }
};

// ---------------------------------------------------------------- pump pieces

TEST(FeaspumpPieces, FlipCounts) {
    // n up to 20: a draw in [1, n]; above: 10 + a draw in [0, 20], at most n.
    struct flip_case {
        std::int32_t n;
        std::uint64_t bits;
        std::int32_t expected;
    } cases[] = {{0, 7, 0}, {1, 12345, 1}, {5, 0, 1}, {5, 4, 5}, {20, 19, 20}, {20, 20, 1},
                 {21, 0, 10}, {21, 20, 21}, {100, 20, 30}, {100, 21, 10}, {25, 18, 25}};
    for (const flip_case& c : cases) EXPECT_EQ(feaspump_flip_count(c.n, c.bits), c.expected) << c.n << " " << c.bits;
    for (std::uint64_t b = 0; b < 200; ++b) {
        const std::int32_t small = feaspump_flip_count(13, b), large = feaspump_flip_count(57, b);
        EXPECT_TRUE(small >= 1 && small <= 13);
        EXPECT_TRUE(large >= 10 && large <= 30);
    }
}

TEST(FeaspumpPieces, FingerprintCyclesOnlyAtTheSameWeight) {
    double h[3] = {}, w[3] = {};
    std::int32_t count = 0;
    EXPECT_EQ(feaspump_fingerprint(h, w, &count, 3, 1.5, 0.5), 0);
    EXPECT_EQ(count, 1);
    // Seen again 0.005 or more away: the weight is renewed, no cycle.
    EXPECT_EQ(feaspump_fingerprint(h, w, &count, 3, 1.5, 0.495), 0);
    EXPECT_EQ(w[0], 0.495);
    EXPECT_EQ(count, 1);
    // Within 0.005: a cycle.
    EXPECT_EQ(feaspump_fingerprint(h, w, &count, 3, 1.5, 0.4911), 1);
    // New points fill the list up to its capacity, never beyond.
    EXPECT_EQ(feaspump_fingerprint(h, w, &count, 3, 2.5, 0.3), 0);
    EXPECT_EQ(feaspump_fingerprint(h, w, &count, 3, 3.5, 0.3), 0);
    EXPECT_EQ(feaspump_fingerprint(h, w, &count, 3, 4.5, 0.3), 0);
    EXPECT_EQ(count, 3);
}

// ---------------------------------------------------------------- pump on small problems

TEST_F(SubmipHeur, PumpSmallCases) {
    // Sets stop the automatic setting at once.
    lp_ = make_problem({-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 1}}, "L", {1.5});
    const int beg = 0, ind[3] = {0, 1, 2};
    const double wt[3] = {1, 2, 3};
    ASSERT_EQ(ZLMaddsos(api_, lp_, 1, 3, "1", &beg, ind, wt, nullptr), 0);
    ASSERT_EQ(chg_flush(env_, raw()), 0);
    prepare_loaded();
    solve_root();
    param_set_int(env_, ZLM_PARAM_FPHEUR, 0);
    outcome o = pump();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.report.phases, 0);
    EXPECT_EQ(controls()->heur_nesting, 0);

    // No general integers: one phase; a zero objective: pure distance.
    param_set_int(env_, ZLM_PARAM_FPHEUR, 2);
    prepare({0, 0, 0}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 2, 2}}, "E", {3});
    solve_root();
    lp_image before = image();
    o = pump();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.report.phases, 1);
    EXPECT_EQ(o.report.alpha, 0.0);
    EXPECT_EQ(image(), before);

    // General integers: two phases, and an integral end is offered.
    prepare({1, 1, 1}, {0, 0, 0}, {1, 9, 9}, "BII", {{1, 2, 2}}, "G", {3.5});
    solve_root();
    before = image();
    o = pump();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.report.phases, 2);
    EXPECT_EQ(o.found, 1);
    EXPECT_NEAR(o.objective, 2, 1e-9);
    EXPECT_EQ(image(), before);
    EXPECT_EQ(controls()->heur_nesting, 0);
}

// ---------------------------------------------------------------- pump on MIPLIB

TEST_F(SubmipHeur, PumpOnMiplibRestoresTheNodeLpRepeatsAndFindsCheckedPoints) {
    const std::vector<miptest::miplib_model> models =
        miptest::miplib_models({"p0033", "stein27", "stein45", "enigma", "lseu", "gt2", "p0201", "flugpl", "vpm2"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int found = 0;
    for (const miptest::miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miptest::miplib_dir() + m.name + ".mps.gz";
        auto once = [&]() {
            EXPECT_TRUE(load(m.name));
            param_set_int(env_, ZLM_PARAM_FPHEUR, 1);
            const lp_image before = image();
            const outcome o = pump();
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(image(), before);
            EXPECT_EQ(controls()->heur_nesting, 0);
            return std::pair{o, o.found != 0 ? incumbent_x() : Vec{}};
        };
        const auto a = once(), b = once();
        EXPECT_EQ(a.first.report.iterations[1], b.first.report.iterations[1]);
        EXPECT_EQ(a.first.report.iterations[2], b.first.report.iterations[2]);
        EXPECT_EQ(a.second, b.second);
        if (a.first.found == 0) continue;
        ++found;
        const miptest::mip_answer check = miptest::mip_check_answer_file(path, a.second);
        EXPECT_TRUE(check.ok) << check.fault;
        EXPECT_NEAR(check.objective, a.first.objective, 1e-6 * std::max(1.0, std::fabs(a.first.objective)));
        EXPECT_GE(a.first.objective, m.optimum - 1e-6 * std::max(1.0, std::fabs(m.optimum)));
    }
    EXPECT_GE(found, 5);
}

// ---------------------------------------------------------------- injected failures

using miptest::one_failure;

TEST_F(SubmipHeur, InjectedAllocationFailuresLeaveTheNodeLpAsFound) {
    // General integers (phase 2, distance columns) and a row the first
    // rounding breaks.
    const small_mip p{{1, 1, 1, 2}, {0, 0, 0, 0}, {1, 9, 9, 1}, "BIIB", {{1, 2, 2, 3}, {1, -1, 1, 0}}, "GL",
                      {3.5, 4}};
    using run_fn = std::function<int(int*, double*)>;
    const std::pair<const char*, run_fn> runs[] = {
        {"pump",
         [this](int* f, double* z) {
             return heur_feaspump(env_, state(), raw(), node_lp(), raw()->mip, nullptr, nullptr, f, z, 0);
         }},
        {"node MIP", [this](int* f, double* z) {
             return heur_node_mip(env_, state(), raw(), node_lp(), raw()->mip, nullptr, nullptr, f, z, 1, 0);
         }}};
    for (const auto& [name, run] : runs) {
        SCOPED_TRACE(name);
        mem_allocator* saved = env_->allocator;
        auto fresh = [&]() {
            prepare(p);
            solve_root();
            param_set_int(env_, ZLM_PARAM_FPHEUR, 1);
        };
        fresh();
        one_failure count(saved, -1);
        env_->allocator = &count.ops;
        int f = 0;
        double z = 0;
        EXPECT_EQ(run(&f, &z), 0);
        env_->allocator = saved;
        const long total = count.seen;
        ASSERT_GT(total, 0);
        const long step = std::max(1L, total / 150);
        for (long at = 0; at < total; at += step) {
            fresh();
            const lp_image before = image();
            one_failure fail(saved, at);
            env_->allocator = &fail.ops;
            const int rc = run(&f, &z);
            env_->allocator = saved;
            EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY || rc > 1000) << at << " " << rc;
            EXPECT_EQ(image(), before) << at;
            EXPECT_EQ(controls()->heur_nesting, 0) << at;
        }
    }
}

// ---------------------------------------------------------------- node MIP and local branching

TEST_F(SubmipHeur, NodeMipAndLocalBranchingLeaveEverythingAsFound) {
    const std::vector<miptest::miplib_model> models = miptest::miplib_models({"p0033", "lseu", "stein27", "gt2"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int found = 0;
    for (const miptest::miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miptest::miplib_dir() + m.name + ".mps.gz";
        ASSERT_TRUE(load(m.name));
        param_set_str(env_, ZLM_PARAM_INTSOLFILEPREFIX, "inc");
        const int scr = param_int(env_, ZLM_PARAM_SCRIND);
        const long long nodes = param_long(env_, ZLM_PARAM_NODELIM);
        // Without an incumbent local branching solves nothing and is no error.
        local_branching_report lr{};
        int f = -1;
        double z = 0;
        lp_image before = image();
        EXPECT_EQ(heur_local_branching(env_, state(), raw(), node_lp(), raw()->mip, nullptr, nullptr, &f, &z, 0, 1, 0,
                                       &lr),
                  0);
        EXPECT_EQ(f, 0);
        EXPECT_EQ(lr.solves, 0);
        EXPECT_EQ(image(), before);
        // The node MIP looks for any feasible point.
        EXPECT_EQ(heur_node_mip(env_, state(), raw(), node_lp(), raw()->mip, nullptr, nullptr, &f, &z, 1, 0), 0);
        EXPECT_EQ(image(), before);
        EXPECT_EQ(param_int(env_, ZLM_PARAM_SCRIND), scr);
        EXPECT_EQ(param_long(env_, ZLM_PARAM_NODELIM), nodes);
        EXPECT_STREQ(param_str(env_, ZLM_PARAM_INTSOLFILEPREFIX), "inc");
        if (f == 0) continue;
        ++found;
        const Vec first = incumbent_x();
        miptest::mip_answer check = miptest::mip_check_answer_file(path, first);
        EXPECT_TRUE(check.ok) << check.fault;
        // Around that incumbent local branching only improves.
        EXPECT_EQ(heur_local_branching(env_, state(), raw(), node_lp(), raw()->mip, nullptr, nullptr, &f, &z, 0, 1, 0,
                                       &lr),
                  0);
        EXPECT_EQ(image(), before);
        EXPECT_GE(lr.rounds, 1);
        EXPECT_LE(lr.rounds, 20);
        EXPECT_GE(lr.last_k, 5);
        EXPECT_EQ(controls()->heur_nesting, 0);
        if (f != 0) {
            check = miptest::mip_check_answer_file(path, incumbent_x());
            EXPECT_TRUE(check.ok) << check.fault;
            EXPECT_LT(check.objective * raw()->data->objsense, miptest::mip_check_answer_file(path, first).objective *
                                                                    raw()->data->objsense);
        }
    }
    EXPECT_GE(found, 2);
}

// The rounds follow the rule: k halves (down to 5) after a round that ran
// out of nodes with nothing new, is reset to 10 after one that improved,
// and otherwise the heuristic stops; never more than 20 rounds. With node
// presolve in the sub-MIPs every round at k = 10 ends at the node limit
// holding a solution, the last one only the solution handed on before.
TEST_F(SubmipHeur, LocalBranchingRoundsHalveAndResetTheNeighbourhood) {
    const std::vector<miptest::miplib_model> models = miptest::miplib_models({"stein27", "p0201", "lseu"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int halved = 0;
    for (const miptest::miplib_model& m : models) {
        for (const long long limit : {1LL, 50LL}) {
            SCOPED_TRACE(m.name + " node limit " + std::to_string(limit));
            ASSERT_TRUE(load(m.name));
            param_set_int(env_, ZLM_PARAM_FPHEUR, 1);
            int f = 0;
            double z = 0;
            ASSERT_EQ(heur_feaspump(env_, state(), raw(), node_lp(), raw()->mip, nullptr, nullptr, &f, &z, 0), 0);
            if (f == 0) continue;
            controls()->s.submip_node_limit = limit;
            local_branching_report lr{};
            const lp_image before = image();
            ASSERT_EQ(heur_local_branching(env_, state(), raw(), node_lp(), raw()->mip, nullptr, nullptr, &f, &z, 0, 1,
                                           0, &lr),
                      0);
            EXPECT_EQ(image(), before);
            ASSERT_GE(lr.rounds, 1);
            ASSERT_LE(lr.rounds, 20);
            EXPECT_EQ(lr.k_of[0], 10);
            // Out of nodes: stopped by the limit (with or without a solution
            // from the sub-MIP) and nothing new taken.
            auto out_of_nodes_at = [&lr](int r) {
                const int st = lr.status_of[r];
                const bool limit = st == ZLMMIP_NODE_LIM_INFEAS || st == 204 || st == ZLMMIP_NODE_LIM_FEAS;
                const bool expected = st == ZLMMIP_NODE_LIM_INFEAS || st == 204 || (limit && lr.improved[r] == 0);
                EXPECT_EQ(lr.out_of_nodes[r], expected ? 1 : 0) << r;
                return expected;
            };
            for (int r = 1; r < lr.rounds; ++r) {
                const bool out_of_nodes = out_of_nodes_at(r - 1);
                if (out_of_nodes && lr.k_of[r - 1] > 5) {
                    EXPECT_EQ(lr.k_of[r], lr.k_of[r - 1] / 2) << r;
                    halved += lr.k_of[r - 1] == 10;
                } else {
                    EXPECT_EQ(lr.improved[r - 1], 1) << r;
                    EXPECT_EQ(lr.k_of[r], 10) << r;
                }
            }
            // The last round ended the heuristic by the same rule.
            const int r = lr.rounds - 1;
            if (lr.rounds < 20) {
                const bool out_of_nodes = out_of_nodes_at(r);
                EXPECT_TRUE(!(out_of_nodes && lr.k_of[r] > 5) && lr.improved[r] == 0);
            }
            if (f != 0) {
                const miptest::mip_answer check =
                    miptest::mip_check_answer_file(miptest::miplib_dir() + m.name + ".mps.gz", incumbent_x());
                EXPECT_TRUE(check.ok) << check.fault;
            }
        }
    }
    EXPECT_GE(halved, 1) << "no round ran out of nodes at k = 10";
}

TEST_F(SubmipHeur, LocalBranchingWithoutBinariesSolvesNothing) {
    prepare({1, 1}, {0, 0}, {5, 5}, "II", {{1, 1}}, "G", {3});
    solve_root();
    local_branching_report lr{};
    int f = -1;
    double z = 0;
    EXPECT_EQ(heur_local_branching(env_, state(), raw(), node_lp(), raw()->mip, nullptr, nullptr, &f, &z, 0, 1, 0, &lr),
              0);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(lr.rounds, 0);
    // The dispatcher books nothing and passes no error on.
    EXPECT_EQ(heur_dispatch(env_, state()->heur, 29, state(), raw(), nullptr, node_lp(), raw()->mip, nullptr, nullptr,
                            nullptr, 0, 1, 1, 0, &f, &z, -1),
              0);
}

// A neighbourhood the sub-MIP itself cannot take: it holds x and u past the
// integer limit, which the child's search refuses with 3018 (as a child
// presolve may push a bound of an infeasible remainder there). That ends
// the heuristic without a point; the main solve has no part in it.
TEST_F(SubmipHeur, SubMipErrorOfItsOwnEndsTheHeuristicQuietly) {
    // x, u, y, w, v: 3 y + 5 w + x - u = 7, x - u + v <= 10, x + u >= 1.
    prepare({0, 0, 1, 1, 0}, {0, 0, 0, 0, 0}, {1e10, 1e10, 10, 10, 10}, "IIIII",
            {{1, -1, 3, 5, 0}, {1, -1, 0, 0, 1}, {1, 1, 0, 0, 0}}, "ELG", {7, 10, 1});
    solve_root();
    const std::int32_t n = raw()->data->ncols;
    Vec lb{3e9, 3e9, 0, 0, 0}, ub{1e10, 1e10, 10, 10, 10};
    int found = -1, sub_status = 0, outcome = -1;
    double z = 0;
    EXPECT_EQ(heur_submip_solve(env_, state(), raw(), node_lp(), raw()->mip, nullptr, nullptr, kNbhdStart, kNbhdNoLimit,
                                lb.data(), ub.data(), nullptr, &found, &z, nullptr, &sub_status, nullptr, &outcome),
              0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(outcome, kNbhdFailed);
    EXPECT_EQ(sub_status, -1);
    EXPECT_EQ(lp_num_cols(env_, node_lp()), n);
}

// ---------------------------------------------------------------- components

// Two chains of binaries, x_k + x_{k+1} <= 1, maximising the ones: no
// column is fixed by duality, each chain is one block.
small_mip two_chains(int a, int b) {
    small_mip p;
    const int n = a + b;
    p.obj.assign(n, -1);
    p.lb.assign(n, 0);
    p.ub.assign(n, 1);
    static std::string types;
    types.assign(static_cast<std::size_t>(n), 'B');
    p.types = types.c_str();
    for (int block = 0; block < 2; ++block) {
        const int first = block == 0 ? 0 : a, len = block == 0 ? a : b;
        for (int k = first; k + 1 < first + len; ++k) {
            Vec row(n, 0.0);
            row[k] = row[k + 1] = 1;
            p.rows.push_back(row);
            p.sense += 'L';
            p.rhs.push_back(1);
        }
    }
    return p;
}

TEST_F(SubmipHeur, ComponentsAreJoinedBySetsIndicatorsAndQuadraticTerms) {
    struct join_case {
        const char* name;
        int link;  // 0 none, 1 SOS, 2 indicator, 3 quadratic term
        std::int32_t components;
    } cases[] = {{"two blocks", 0, 2}, {"set", 1, 1}, {"indicator", 2, 1}, {"quadratic term", 3, 1}};
    for (const join_case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(two_chains(3, 4));
        if (c.link == 1) {
            const int beg = 0, ind[2] = {0, 5};
            const double wt[2] = {1, 2};
            ASSERT_EQ(ZLMaddsos(api_, lp_, 1, 2, "1", &beg, ind, wt, nullptr), 0);
        } else if (c.link == 2) {
            ASSERT_EQ(ind_table_new(env_, 1, &raw()->data->indicators), 0);
            ASSERT_EQ(ind_table_append(env_, raw()->data->indicators, 1, 6, 0, 'L', 0.0, -1, nullptr), 0);
        } else if (c.link == 3) {
            std::vector<std::int64_t> qbeg(7, 0);
            std::vector<int> qcnt(7, 0), qind;
            Vec qval;
            qbeg[2] = 0;
            qcnt[2] = 1;
            qind.push_back(4);
            qval.push_back(1.0);
            for (int j = 3; j < 7; ++j) qbeg[j] = 1;
            qcnt[4] = 1;
            qbeg[4] = 1;
            qind.push_back(2);
            qval.push_back(1.0);
            for (int j = 5; j < 7; ++j) qbeg[j] = 2;
            ASSERT_EQ(qp_copy_quad(env_, raw(), qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
        }
        ASSERT_EQ(chg_flush(env_, raw()), 0);
        std::vector<std::int32_t> labels(7 + raw()->data->nrows), cc(8), rc(8);
        std::int32_t count = 0, largest = 0;
        ASSERT_EQ(heur_find_components(env_, raw(), nullptr, nullptr, &count, &largest, labels.data(), cc.data(),
                                       rc.data()),
                  0);
        EXPECT_EQ(count, c.components);
        EXPECT_EQ(largest, c.components > 1 ? 2 : -1);
        if (c.components == 2) {
            EXPECT_EQ(cc[1], 3);
            EXPECT_EQ(cc[2], 4);
            EXPECT_EQ(rc[1], 2);
            EXPECT_EQ(rc[2], 3);
        }
    }
}

TEST_F(SubmipHeur, BlocksAreSolvedBySizeAndFixedAtTheirOptimum) {
    struct size_case {
        int block, level;
        bool fixed;
    } cases[] = {{499, 0, true}, {500, 0, false}, {500, 3, true}};
    for (const size_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + " columns at level " + std::to_string(c.level));
        mip_solve_state* s = prepare(two_chains(c.block, 700));
        ASSERT_EQ(heur_root_components(env_, raw(), s, raw()->mip, nullptr, nullptr, c.level, 0, nullptr), 0);
        int fixed = 0;
        double ones = 0;
        for (int j = 0; j < c.block; ++j) {
            fixed += s->global_ub[j] - s->global_lb[j] <= 1e-10;
            ones += s->global_lb[j];
        }
        EXPECT_EQ(fixed, c.fixed ? c.block : 0);
        if (c.fixed) {
            EXPECT_EQ(ones, (c.block + 1) / 2);
        }
        // The largest block is left to the search.
        for (int j = c.block; j < c.block + 700; ++j) EXPECT_LT(s->global_lb[j], s->global_ub[j]);
    }
    // Level -1 does nothing.
    mip_solve_state* s = prepare(two_chains(10, 20));
    ASSERT_EQ(heur_root_components(env_, raw(), s, raw()->mip, nullptr, nullptr, -1, 0, nullptr), 0);
    for (int j = 0; j < 10; ++j) EXPECT_LT(s->global_lb[j], s->global_ub[j]);
}

TEST_F(SubmipHeur, InfeasibleBlockEndsTheSearchAndUnsafeOptimaStayFree) {
    // x0 + x1 = 3 has no binary solution.
    small_mip p = two_chains(2, 6);
    p.rows[0] = Vec{1, 1, 0, 0, 0, 0, 0, 0};
    p.sense[0] = 'E';
    p.rhs[0] = 3;
    mip_solve_state* s = prepare(p);
    EXPECT_EQ(heur_root_components(env_, raw(), s, raw()->mip, nullptr, nullptr, 0, 0, nullptr), ZLMMIP_INFEASIBLE);

    // With a loose integrality tolerance the block's optimum (1, 0.95)
    // counts as integral; rounded it breaks 10 x0 + 10 x1 <= 19.5, so
    // nothing is fixed.
    param_set_dbl(env_, ZLM_PARAM_EPINT, 0.1);
    s = prepare({-1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, "BBBBBB",
                {{10, 10, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 1}}, "LL", {19.5, 2});
    ASSERT_EQ(heur_root_components(env_, raw(), s, raw()->mip, nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_LT(s->global_lb[0], s->global_ub[0]);
    EXPECT_LT(s->global_lb[1], s->global_ub[1]);
}

TEST_F(SubmipHeur, LazyRowsKeepTheBlocksAlone) {
    // The lazy row links the two chains without being a row of the problem.
    const small_mip p = two_chains(10, 20);
    lp_ = make_problem(p.obj, p.lb, p.ub, p.types, p.rows, p.sense, p.rhs);
    const int beg = 0, ind[2] = {0, 10};
    const double val[2] = {1, 1}, rhs = 1;
    ASSERT_EQ(ZLMaddlazyconstraints(api_, lp_, 1, 2, &rhs, "L", &beg, ind, val, nullptr), 0);
    ASSERT_EQ(chg_flush(env_, raw()), 0);
    mip_solve_state* s = prepare_loaded();
    ASSERT_EQ(heur_root_components(env_, raw(), s, raw()->mip, nullptr, nullptr, 3, 0, nullptr), 0);
    for (int j = 0; j < 10; ++j) EXPECT_LT(s->global_lb[j], s->global_ub[j]);
}

// ---------------------------------------------------------------- through the optimizer

// Problems of independent blocks end as they must with the block heuristic
// on and off: an optimum that combines the blocks' optima, and an
// infeasible block (2 x0 + 2 x1 = 1, LP-feasible) making the MIP infeasible.
TEST(SubmipHeurBlocks, OptimizerResultsWithAndWithoutTheBlockHeuristic) {
    struct block_case {
        const char* name;
        bool infeasible;
        int status;
        double objective;
    } cases[] = {{"two chains", false, ZLMMIP_OPTIMAL, -(25 + 150)}, {"infeasible block", true, ZLMMIP_INFEASIBLE, 0}};
    for (const block_case& c : cases) {
        for (const int level : {-1, 0, 3}) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            const miptest::search_run r = miptest::solve_search(
                [&](ZLMENVptr env, ZLMLPptr lp) {
                    const int a = 50, b = 300, n = a + b + 2;
                    std::vector<double> obj(n, -1), lb(n, 0), ub(n, 1);
                    obj[n - 2] = obj[n - 1] = 0;
                    std::string types(static_cast<std::size_t>(n), 'B');
                    ASSERT_EQ(ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
                    for (int k = 0; k + 1 < a + b; ++k) {
                        if (k + 1 == a) continue;
                        const int ind[2] = {k, k + 1}, beg = 0;
                        const double val[2] = {1, 1}, rhs = 1;
                        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, 2, &rhs, "L", &beg, ind, val, nullptr, nullptr), 0);
                    }
                    if (c.infeasible) {
                        const int ind[2] = {n - 2, n - 1}, beg = 0;
                        const double val[2] = {2, 2}, rhs = 1;
                        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, 2, &rhs, "E", &beg, ind, val, nullptr, nullptr), 0);
                    }
                },
                [&](ZLMENVptr env, ZLMLPptr) { ZLMsetintparam(env, 2092, level); });
            ASSERT_EQ(r.rc, 0);
            EXPECT_EQ(r.stat, c.status);
            if (c.status == ZLMMIP_OPTIMAL) {
                EXPECT_NEAR(r.objective, c.objective, 1e-9);
            }
        }
    }
}

// The pump, local branching and the block heuristic on, at the given
// thread count: each model reaches its optimum with a checked answer.
void optima_with_these_heuristics(const std::vector<miptest::miplib_model>& models, int threads) {
    for (const miptest::miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miptest::miplib_dir() + m.name + ".mps.gz";
        const miptest::search_run r = miptest::solve_search(
            [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); },
            [threads](ZLMENVptr env, ZLMLPptr) {
                if (threads > 1) ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                ZLMsetintparam(env, ZLM_PARAM_FPHEUR, 1);
                ZLMsetintparam(env, ZLM_PARAM_LBHEUR, 1);
                ZLMsetintparam(env, 2092, 3);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            });
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.has_incumbent);
        EXPECT_NEAR(r.objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)));
        const miptest::mip_answer a = miptest::mip_check_answer_file(path, r.x);
        EXPECT_TRUE(a.ok) << a.fault;
    }
}

TEST(SubmipHeurMiplib, OptimaWithTheseHeuristicsOn) {
    const std::vector<miptest::miplib_model> models =
        miptest::miplib_models({"p0033", "stein27", "enigma", "lseu", "flugpl", "mod008", "gt2"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    optima_with_these_heuristics(models, 1);
}

// Two search threads: the heuristics read the cutoff the other thread
// writes through the store's lock (the ThreadSanitizer build checks the
// reads).
TEST(SubmipHeurMiplib, TwoSearchThreadsShareTheCutoff) {
    const std::vector<miptest::miplib_model> models = miptest::miplib_models({"p0033", "lseu", "stein27"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    optima_with_these_heuristics(models, 2);
}

}  // namespace
}  // namespace zelmo::heurtest

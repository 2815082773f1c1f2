// Proof rows of infeasible node LPs as cuts and global bounds: the row of
// one infeasible LP holds at every integer point of the global box that
// satisfies the model while the node box violates it; on small random MIPs
// every row the separator makes holds at every feasible point (by
// enumeration); on MIPLIB 3
// every cut passes the pool's validity hook at the published solution and
// the answers reach the known optima.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mip/known_solution.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/cuts/random_int_mip.hpp"
#include "mip/cuts/proofs/proof_row_watch.hpp"
#include "env/env.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/proofs/proof_cuts.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

zlmlp* raw(ZLMLPptr lp) { return reinterpret_cast<zlmlp*>(lp); }

// The search at the setting that runs the proof-row separator at nodes:
// best-bound emphasis raises covers and MIR cuts to their aggressive level.
void proof_cut_search(ZLMENVptr env) {
    ZLMsetintparam(env, ZLM_PARAM_MIPEMPHASIS, 3);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
}

// Rows over integer columns in [lb, ub]; the node box is a sub-box.
struct small_model {
    const char* name;
    int n;
    std::vector<double> a;  // row-major, n per row
    std::vector<double> b;
    std::string sense;
    std::vector<double> glb, gub, nlb, nub;
    bool infeasible_at_node;

    bool feasible(const std::vector<double>& x) const {
        for (std::size_t i = 0; i < b.size(); ++i) {
            double s = 0;
            for (int j = 0; j < n; ++j) s += a[i * n + j] * x[j];
            const bool ok = sense[i] == 'L' ? s <= b[i] + 1e-9 : sense[i] == 'G' ? s >= b[i] - 1e-9
                                                                                : std::fabs(s - b[i]) <= 1e-9;
            if (!ok) return false;
        }
        return true;
    }
    // Every integer point of the box [lo, hi].
    std::vector<std::vector<double>> box(const std::vector<double>& lo, const std::vector<double>& hi) const {
        std::vector<std::vector<double>> out;
        std::vector<double> x = lo;
        for (;;) {
            out.push_back(x);
            int j = 0;
            while (j < n && x[j] == hi[j]) x[j] = lo[j], ++j;
            if (j == n) return out;
            x[j] += 1;
        }
    }
};

double activity(int n, const int* ind, const double* val, const std::vector<double>& x) {
    double s = 0;
    for (int k = 0; k < n; ++k) s += val[k] * x[ind[k]];
    return s;
}

TEST(ProofRowCuts, ProofRowOfOneNodeLp) {
    const small_model cases[] = {
        // x0 + x1 >= 3 with the node's x0, x1 <= 1 of global [0, 4].
        {"covering row", 2, {1, 1}, {3}, "G", {0, 0}, {4, 4}, {0, 0}, {1, 1}, true},
        // x0 + x1 + x2 = 4 and x0 - x2 <= 0 at the node's x2 <= 1.
        {"equation and row", 3, {1, 1, 1, 1, 0, -1}, {4, 0}, "EL", {0, 0, 0}, {3, 3, 3}, {0, 0, 0}, {3, 1, 1},
         true},
        // 2 x0 - x1 <= 1 at the node's x1 <= 0, x0 >= 1.
        {"two senses", 2, {2, -1, 1, 1}, {1, 1}, "LG", {0, 0}, {2, 2}, {1, 0}, {2, 0}, true},
        // A feasible node: no row.
        {"feasible node", 2, {1, 1}, {1}, "G", {0, 0}, {1, 1}, {0, 0}, {1, 1}, false},
    };
    for (const small_model& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "proof");
        std::vector<double> obj(c.n, 1.0);
        std::string types(c.n, 'I');
        ASSERT_EQ(ZLMnewcols(env, lp, c.n, obj.data(), c.nlb.data(), c.nub.data(), nullptr, nullptr), 0);
        std::vector<int> ind(c.n);
        for (int j = 0; j < c.n; ++j) ind[j] = j;
        for (std::size_t i = 0; i < c.b.size(); ++i) {
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, c.n, &c.b[i], &c.sense[i], &beg, ind.data(), &c.a[i * c.n], nullptr,
                                 nullptr),
                      0);
        }
        ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, ZLM_ALG_DUAL);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ASSERT_EQ(ZLMlpopt(env, lp), 0);
        mip_solve_state st{};
        std::vector<double> glb = c.glb, gub = c.gub;
        st.global_lb = glb.data();
        st.global_ub = gub.data();
        int rank = -1, n = -1;
        double rhs = 0;
        std::vector<int> rind(c.n);
        std::vector<double> rval(c.n);
        zlmenv* e = reinterpret_cast<zlmenv*>(env);
        ASSERT_EQ(proof_row_build(e, raw(lp), raw(lp), nullptr, &st, &rank, &n, &rhs, rind.data(), rval.data()), 0);
        if (!c.infeasible_at_node) {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(rank, 0);
        } else {
            ASSERT_GT(n, 0);
            EXPECT_EQ(rank, 1);
            for (const auto& x : c.box(c.nlb, c.nub))
                EXPECT_GT(activity(n, rind.data(), rval.data(), x), rhs + 1e-6);
            int valid_points = 0;
            for (const auto& x : c.box(c.glb, c.gub)) {
                if (!c.feasible(x)) continue;
                ++valid_points;
                EXPECT_LE(activity(n, rind.data(), rval.data(), x), rhs + 1e-9);
            }
            EXPECT_GT(valid_points, 0);
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// A proof through a row valid only at its node gives no row, and marks
// itself so; the same LP without that mark gives a row of rank 1.
TEST(ProofRowCuts, NodeLocalRowGivesNoRow) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "local");
    const double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1};
    ASSERT_EQ(ZLMnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    const int ind[2] = {0, 1}, beg = 0;
    const double loose[2] = {1, -1}, cover[2] = {1, 1}, b0 = 5, b1 = 3;
    const char le = 'L', ge = 'G';
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, 2, &b0, &le, &beg, ind, loose, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, 2, &b1, &ge, &beg, ind, cover, nullptr, nullptr), 0);
    ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, ZLM_ALG_DUAL);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ASSERT_EQ(ZLMlpopt(env, lp), 0);
    std::vector<double> glb = {0, 0}, gub = {4, 4};
    mip_solve_state st{};
    st.global_lb = glb.data();
    st.global_ub = gub.data();
    auto ctl = std::make_unique<search_controls>();
    std::int32_t local_row = 1;
    node_aux_list rows{1, 1, nullptr, nullptr, &local_row};
    zlmenv* e = reinterpret_cast<zlmenv*>(env);
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "global");
        ctl->lp_implrows = local ? &rows : nullptr;
        int rank = -1, n = -1;
        double rhs = 0;
        int rind[2];
        double rval[2];
        ASSERT_EQ(proof_row_build(e, raw(lp), raw(lp), ctl.get(), &st, &rank, &n, &rhs, rind, rval), 0);
        EXPECT_EQ(rank, local ? kProofRankLocal : 1);
        EXPECT_EQ(n, local ? 0 : 2);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// Proofs of infeasible node LPs hold at every feasible point: so must each
// row the separator makes of them, before and after tightening (the cuts it
// adds and the rows it tightens the global bounds with), with heuristics on
// and off.
TEST(ProofRowCuts, RowsHoldAtEveryFeasiblePoint) {
    std::mt19937 rng(98);
    std::size_t rows = 0;
    int checked = 0;
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(trial);
        const random_mip p = make_mip(rng);
        const auto pts = p.points();
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "proof");
        p.build(env, lp);
        proof_cut_search(env);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        if (trial % 2 == 1) ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, -1);
        std::vector<observed_row> seen;
        proof_row_set_observer(observe_infeasible_proofs, &seen);
        const int rc = ZLMmipopt(env, lp);
        proof_row_set_observer(nullptr, nullptr);
        ASSERT_EQ(rc, 0);
        rows += seen.size();
        for (const auto& x : pts) {
            ++checked;
            for (const observed_row& r : seen)
                EXPECT_LE(activity(static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), x), r.rhs + 1e-6);
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    EXPECT_GT(rows, 0u);
    EXPECT_GT(checked, 0);
}

// The rounding heuristic that learns (code 9) alone at the root, before any
// incumbent: every rounding it refutes is an infeasible LP, whose proof
// holds at every feasible point; the cuts it learns stay in the node LP,
// while the node's bounds are put back as they were.
struct round_learn_watch {
    int calls = 0, changed_bounds = 0;
    std::int64_t rows_added = 0;
};
round_learn_watch g_watch;

int code9_only(zlmenv* env, heur_stats* stats, int code, mip_solve_state* state, zlmlp* problem, void* aux,
               zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, mip_node* node, void* extra, int thread,
               int pass, int batch, std::int64_t iter_offset, int* found, double* objective, int start_index) {
    *found = 0;
    *objective = 1e75;
    if (code != 9) return 0;
    const std::int32_t n = lp_num_cols(env, node_lp), rows = lp_num_rows(env, node_lp);
    std::vector<double> lb(n), ub(n), lb2(n), ub2(n);
    lp_get_lb(env, node_lp, lb.data(), 0, n - 1);
    lp_get_ub(env, node_lp, ub.data(), 0, n - 1);
    const int rc = heur_dispatch(env, stats, code, state, problem, aux, node_lp, ext, cbctx, node, extra, thread, pass,
                                 batch, iter_offset, found, objective, start_index);
    lp_get_lb(env, node_lp, lb2.data(), 0, n - 1);
    lp_get_ub(env, node_lp, ub2.data(), 0, n - 1);
    ++g_watch.calls;
    if (lb != lb2 || ub != ub2) ++g_watch.changed_bounds;
    g_watch.rows_added += lp_num_rows(env, node_lp) - rows;
    return rc;
}

TEST(ProofRowCuts, RoundingThatLearnsKeepsItsCutsAndRestoresTheNode) {
    std::mt19937 rng(9);
    g_watch = {};
    std::size_t rows = 0;
    heur_schedule_dispatch = code9_only;
    for (int trial = 0; trial < 80; ++trial) {
        SCOPED_TRACE(trial);
        const random_mip p = make_mip(rng);
        const auto pts = p.points();
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "learn");
        p.build(env, lp);
        proof_cut_search(env);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env, 2148, 0);  // no start point before the root LP
        // Nor root tasks: their incumbent would let cutoff reductions cut
        // off the best point, which the probe here checks every cut against.
        ZLMsetintparam(env, 2149, -1);
        ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
        // Without the proof rows as cuts of their own, the cover attempt
        // turns them into lifted covers at the rounded point.
        if (trial % 2 == 1) ZLMsetintparam(env, ZLM_PARAM_MIRCUTS, 1);
        std::vector<double> best;
        for (const auto& x : pts)
            if (best.empty() || p.value(x) < p.value(best)) best = x;
        int active = best.empty() ? 0 : 1;
        cut_validity_probe probe{best.data(), static_cast<int>(best.size()), 1e-6,
                                 [](void* u) { return *static_cast<int*>(u); }, &active, 0, 0};
        cpool_set_validity_probe(&probe);
        std::vector<observed_row> seen;
        proof_row_set_observer(observe_infeasible_proofs, &seen);
        const int rc = ZLMmipopt(env, lp);
        proof_row_set_observer(nullptr, nullptr);
        cpool_set_validity_probe(nullptr);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(probe.violations, 0) << probe.checked << " cuts checked";
        rows += seen.size();
        for (const auto& x : pts)
            for (const observed_row& r : seen)
                EXPECT_LE(activity(static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), x), r.rhs + 1e-6);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    heur_schedule_dispatch = heur_dispatch;
    EXPECT_GT(g_watch.calls, 0);
    EXPECT_EQ(g_watch.changed_bounds, 0);
    EXPECT_GT(g_watch.rows_added, 0);
    EXPECT_GT(rows, 0u);
}

// The MIPLIB 3 models at the setting that runs the separator at nodes and
// at the defaults (where only the fix-and-propagate heuristic calls it):
// every cut holds at the published solution, the known optimum is reached
// and the answer passes the check against the model.
TEST(ProofRowCuts, MiplibOptimaWithProofRowCuts) {
    const std::vector<miplib_model> models = miplib_models({"p0033", "enigma", "lseu", "stein27", "flugpl"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        for (int emphasis : {3, 0}) {
            SCOPED_TRACE(m.name + " emphasis " + std::to_string(emphasis));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "m");
            ASSERT_EQ(ZLMreadcopyprob(env, lp, (miplib_dir() + m.name + ".mps.gz").c_str(), nullptr), 0);
            std::vector<double> opt;
            const bool have =
                read_known_solution(env, lp, miplib_dir() + "solutions/" + m.name + ".sol", &opt, nullptr);
            proof_cut_search(env);
            ZLMsetintparam(env, ZLM_PARAM_MIPEMPHASIS, emphasis);
            ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
            int active = have ? 1 : 0;
            cut_validity_probe probe{opt.data(), static_cast<int>(opt.size()), 1e-6,
                                     [](void* u) { return *static_cast<int*>(u); }, &active, 0, 0};
            cpool_set_validity_probe(&probe);
            const int rc = ZLMmipopt(env, lp);
            cpool_set_validity_probe(nullptr);
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(probe.violations, 0) << probe.checked << " cuts checked";
            std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
            const mip_answer a = mip_check_answer(env, lp, x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest

// The implication passes on the MIPLIB 3 models. At the root without an
// incumbent, every bound, implication and strengthened row they record
// keeps the published solution; the optimizer with node probing always on
// and on its default reaches the known optima, twice alike, with the
// incumbent checked apart from the solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "mip/known_solution.hpp"
#include "mip/mip.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/miplib_search.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probe_engine.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::miptest {
namespace {

class ImplicationPassesMiplib : public MipTest {};

TEST_F(ImplicationPassesMiplib, EverythingRecordedKeepsTheKnownSolution) {
    if (!std::ifstream(miplib_dir() + "models.tsv")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int implications = 0, bounds = 0, slack_targets = 0, strengthened = 0;
    for (const std::string& model : miplib_model_names()) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, (miplib_dir() + model + ".mps.gz").c_str(), nullptr), 0);
        std::vector<double> x;
        if (!read_known_solution(env_, lp_, miplib_dir() + "solutions/" + model + ".sol", &x, nullptr)) continue;
        zlmenv* e = raw_env();
        ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
        ASSERT_EQ(chg_flush(e, raw()), 0);
        ASSERT_EQ(mip_ext_create(e, raw()), 0);
        ASSERT_EQ(bc_state_create(e, raw(), 0, 0, nullptr), 0);
        mip_solve_state* s = raw()->mip->solve_state;
        ASSERT_EQ(bc_state_setup_root(e, raw(), s), 0);
        ASSERT_EQ(mpre_rowview_build(e, raw(), s), 0);
        ASSERT_EQ(impl_create_for_state(e, s, raw()->data->nrows, raw()->data->ncols), 0);
        ASSERT_EQ(mpre_root_clique_setup(e, raw(), s, raw()->data->sos), 0);
        ASSERT_EQ(mpre_rowview_build(e, raw(), s), 0);
        const int n = raw()->data->ncols, m = raw()->data->nrows;
        const std::vector<double> lb0(s->global_lb, s->global_lb + n), ub0(s->global_ub, s->global_ub + n);
        ASSERT_EQ(impl_from_rows(e, raw(), s), 0);
        ASSERT_EQ(mpre_indicator_implications(e, raw(), s, raw()->data->indicators), 0);
        ASSERT_EQ(cover_probing(e, raw(), s, nullptr, 3, nullptr), 0);
        // Root probing records the slack implications the strengthening uses.
        ASSERT_EQ(probing_pass(e, raw(), s, nullptr, nullptr, 3, 0, 0, nullptr, nullptr, nullptr), 0);
        auto* table = static_cast<implication_table*>(s->parts[kPartImplTable].current);
        // Slack values at the known solution, for the implications on slacks.
        const lp_data* d = raw()->data;
        std::vector<double> act(static_cast<std::size_t>(m), 0.0);
        for (int j = 0; j < n; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                act[static_cast<std::size_t>(d->matind[p])] += d->matval[p] * x[j];
        for (std::int64_t p = 0; p < impl_count(table); ++p) {
            std::int32_t b = 0, v = 0, t = 0, src = 0;
            char kind = 0;
            double beta = 0;
            impl_entry_at(table, p, &b, &v, &t, &kind, &beta, &src);
            if (std::fabs(beta) >= 1e75) continue;
            slack_targets += t >= n ? 1 : 0;
            if (b >= n || std::fabs(x[b] - v) > 1e-6) continue;
            ++implications;
            double value = 0, tol = 0;
            if (t < n) {
                value = x[t];
                tol = d->ctype[t] == 'C' ? 1e-4 * (1 + std::fabs(value)) : 1e-6;
            } else {
                const int r = t - n;
                value = d->sense[r] == 'G' ? act[r] - d->rhs[r] : d->rhs[r] - act[r];
                tol = 1e-4 * (1 + std::fabs(d->rhs[r]));
            }
            if (kind == 'L') {
                EXPECT_GE(value, beta - tol) << b << "=" << v << " -> " << t;
            } else {
                EXPECT_LE(value, beta + tol) << b << "=" << v << " -> " << t;
            }
        }
        for (int j = 0; j < n; ++j) {
            const double tol = d->ctype[j] == 'C' ? 1e-4 * (1 + std::fabs(x[j])) : 1e-6;
            EXPECT_GE(x[j], s->global_lb[j] - tol) << "column " << j;
            EXPECT_LE(x[j], s->global_ub[j] + tol) << "column " << j;
            bounds += s->global_lb[j] > lb0[j] || s->global_ub[j] < ub0[j];
        }
        // The strengthened rows still hold at the known solution.
        auto row_weights = [&] {
            std::vector<double> w(d->rhs, d->rhs + m);
            for (int j = 0; j < n; ++j)
                for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                    w[static_cast<std::size_t>(d->matind[p])] += std::fabs(d->matval[p]) * (j + 1);
            return w;
        };
        const std::vector<double> weights = row_weights();
        ASSERT_EQ(impl_coef_strengthen(e, raw(), s, 1), 0);
        const std::vector<double> changed = row_weights();
        for (int r = 0; r < m; ++r) strengthened += changed[r] != weights[r] ? 1 : 0;
        std::vector<double> after(static_cast<std::size_t>(m), 0.0);
        for (int j = 0; j < n; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                after[static_cast<std::size_t>(d->matind[p])] += d->matval[p] * x[j];
        for (int r = 0; r < m; ++r) {
            const double tol = 1e-4 * (1 + std::fabs(d->rhs[r]));
            if (d->sense[r] == 'L') { EXPECT_LE(after[r], d->rhs[r] + tol) << "row " << r; }
            if (d->sense[r] == 'G') { EXPECT_GE(after[r], d->rhs[r] - tol) << "row " << r; }
        }
    }
    EXPECT_GT(implications, 0);
    EXPECT_GT(bounds, 0);
    // Probing records slack implications, and they rewrite rows.
    EXPECT_GT(slack_targets, 0);
    EXPECT_GT(strengthened, 0);
}

// The optimizer with node probing on every node (3) and on its budget (0),
// and with the root rows strengthened from the slack implications probing
// records (implied bounds 1, probing 2), closes small models at their
// optima; the incumbent is checked apart from the solver, and a second run
// repeats the first. (gt2's search swings widely with any change of its
// path, so it stays out of this set.)
TEST(ImplicationPassesSearch, NodeProbingKeepsTheKnownOptima) {
    const std::vector<miplib_model> models =
        miplib_models({"p0033", "flugpl", "enigma", "lseu", "mod008", "rgn", "p0201", "misc06"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    struct setting {
        const char* name;
        int preslvnd, implbd, probe;  // -2: the default
        std::size_t models;           // the first ones of the list
    };
    const setting settings[] = {
        {"node probing always", 3, -2, -2, models.size()},
        {"node probing on its budget", 0, -2, -2, models.size()},
        {"rows strengthened at the root", -2, 1, 2, 4},
    };
    for (const setting& k : settings) {
        SCOPED_TRACE(k.name);
        for (const miplib_model& m : std::vector<miplib_model>(models.begin(),
                                                               models.begin() + std::min(k.models, models.size()))) {
            SCOPED_TRACE(m.name);
            const std::string path = miplib_dir() + m.name + ".mps.gz";
            search_run runs[2];
            for (search_run& r : runs)
                r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                    if (k.preslvnd != -2) ZLMsetintparam(env, ZLM_PARAM_PRESLVND, k.preslvnd);
                    if (k.implbd != -2) ZLMsetintparam(env, ZLM_PARAM_IMPLBD, k.implbd);
                    if (k.probe != -2) ZLMsetintparam(env, ZLM_PARAM_PROBE, k.probe);
                });
            const search_run& r = runs[0];
            ASSERT_EQ(r.rc, 0);
            EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            // The table gives the optimum to its printed digits.
            EXPECT_NEAR(r.objective, m.optimum,
                        1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
            EXPECT_EQ(runs[1].objective, r.objective);
            EXPECT_EQ(runs[1].nodes, r.nodes);
            EXPECT_EQ(runs[1].x, r.x);
            const std::vector<double> checked = r.x;
            solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                const mip_answer a = mip_check_answer(env, lp, checked, m.optimum, m.digits);
                EXPECT_TRUE(a.ok) << a.fault;
                ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
            });
        }
    }
}

// Node probing's counts of several search workers reach the searched
// state: the workers' budgets read what all of them probed, and the run
// tells what probing cost.
TEST_F(ImplicationPassesMiplib, NodeProbingCountsOfSeveralWorkersReachTheState) {
    // lseu needs a tree at two threads (p0201 now closes at the root).
    const std::string path = miplib_dir() + "lseu.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 2);
    ZLMsetintparam(env_, ZLM_PARAM_PRESLVND, 3);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
    EXPECT_NEAR(z, 1120, 1e-6);
    ASSERT_GT(ZLMgetnodecnt(env_, lp_), 1);
    zlmlp* searched = bc_searched_problem(raw());
    ASSERT_NE(searched->mip, nullptr);
    shared_counters* rec = searched->mip->solve_state->shared_counts[1];
    ASSERT_NE(rec, nullptr);
    std::int64_t c[kSharedCounterCount] = {};
    mipprog_counters_read(raw_env(), rec, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]);
    EXPECT_GT(c[kNodeProbeCalls], 0);
    EXPECT_GE(c[kNodeProbeProbes], c[kNodeProbeCalls]);
    EXPECT_GT(c[kNodeProbeWork], 0);
}

}  // namespace
}  // namespace zelmo::miptest

// Root probing on the MIPLIB 3 models, without an incumbent: every fixing,
// global bound, implication, clique and link it records holds at the
// published optimal solution; the same seed and worker count give the same
// findings and ticks; and the optimizer with probing on reaches the optima.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mip/core_presolve.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/known_solution.hpp"
#include "mip/mip.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_records.hpp"
#include "mip/miplib_search.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probe_engine.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/change_cache.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

// What one probing run recorded.
struct findings {
    int status = -1;
    std::int64_t changes = 0;
    std::vector<double> lb, ub;
    std::vector<std::vector<std::int32_t>> cliques;
    std::vector<std::string> implications;
    std::vector<std::string> links;
    std::vector<int> equalities;  // rows whose slack may only be 0
    std::uint64_t ticks = 0;
    bool operator==(const findings& o) const {
        return status == o.status && changes == o.changes && lb == o.lb && ub == o.ub && cliques == o.cliques &&
               implications == o.implications && links == o.links && equalities == o.equalities &&
               ticks == o.ticks;
    }
};

class ProbingMiplib : public MipTest {
protected:
    std::vector<std::string> models() const { return miplib_model_names(); }

    // Probes the loaded model at the root the way the search sets it up;
    // the known solution x (when given) is checked against every finding.
    findings probe(int workers, const std::vector<double>* x) {
        findings f;
        zlmenv* e = raw_env();
        EXPECT_EQ(chg_flush(e, raw()), 0);
        EXPECT_EQ(mip_ext_create(e, raw()), 0);
        EXPECT_EQ(bc_state_create(e, raw(), 0, 0, nullptr), 0);
        mip_solve_state* s = raw()->mip->solve_state;
        EXPECT_EQ(bc_state_setup_root(e, raw(), s), 0);
        EXPECT_EQ(mpre_rowview_build(e, raw(), s), 0);
        EXPECT_EQ(mpre_build_long_row_store(e, raw(), s, nullptr), 0);
        EXPECT_EQ(cover_root_setup(e, raw(), s), 0);
        // The table the root set-up makes for the implications.
        EXPECT_EQ(impl_create_for_state(e, s, raw()->data->nrows, raw()->data->ncols), 0);
        ZLMsetintparam(env_, 2153, workers);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, workers);
        ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
        const int n = raw()->data->ncols, m = raw()->data->nrows;
        var_link_forest* links = nullptr;
        EXPECT_EQ(impl_link_forest_create(e, &links, m, n, 0), 0);
        const std::uint64_t before = clk_count(clk_current(e));
        f.status = probing_pass(e, raw(), s, nullptr, nullptr, 3, 0, 0, nullptr, &f.changes, links);
        f.ticks = clk_count(clk_current(e)) - before;
        f.lb.assign(s->global_lb, s->global_lb + n);
        f.ub.assign(s->global_ub, s->global_ub + n);
        for (int i = 0; i < m; ++i)
            if (s->global_ub[n + i] == 0) f.equalities.push_back(i);
        if (clique_table* t = s->root_cliques; t != nullptr)
            for (std::int32_t i = 0; i < clq_get_count(t); ++i) {
                const std::int32_t* lits = clq_get_literals(t, i);
                f.cliques.emplace_back(lits, lits + clq_get_size(t, i));
            }
        // The known solution's row slacks, for implications whose premise is
        // a row's slack at 1.
        std::vector<double> slack(static_cast<std::size_t>(m), 0.0);
        if (x != nullptr) {
            const lp_data* d = raw()->data;
            for (int j = 0; j < n; ++j)
                for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                    slack[static_cast<std::size_t>(d->matind[p])] += d->matval[p] * (*x)[j];
            for (int i = 0; i < m; ++i)
                slack[i] = d->sense[i] == 'G' ? slack[i] - d->rhs[i] : d->rhs[i] - slack[i];
        }
        if (auto* t = static_cast<implication_table*>(s->parts[kPartImplTable].current); t != nullptr)
            for (std::int64_t p = 0; p < impl_count(t); ++p) {
                std::int32_t b = 0, v = 0, tg = 0, src = 0;
                char kind = 0;
                double beta = 0;
                impl_entry_at(t, p, &b, &v, &tg, &kind, &beta, &src);
                if (std::fabs(beta) >= 1e75) continue;
                std::ostringstream o;
                o.precision(17);
                o << b << ' ' << v << ' ' << tg << ' ' << kind << ' ' << beta;
                f.implications.push_back(o.str());
                if (x == nullptr || tg >= n) continue;
                const double premise = b < n ? (*x)[b] : slack[static_cast<std::size_t>(b - n)];
                if (std::fabs(premise - v) > 1e-6) continue;
                const double tol = raw()->data->ctype[tg] == 'C' ? 1e-4 * (1 + std::fabs((*x)[tg])) : 1e-6;
                if (kind == 'L') {
                    EXPECT_GE((*x)[tg], beta - tol) << "implication " << o.str();
                }
                else EXPECT_LE((*x)[tg], beta + tol) << "implication " << o.str();
            }
        for (int k = 0; k < n; ++k) {
            std::uint64_t work = 0;
            const link_affine a = impl_link_find_root(links, k, 1.0, 0.0, &work);
            if (a.root == k) continue;
            std::ostringstream o;
            o.precision(17);
            o << k << ' ' << a.root << ' ' << a.mult << ' ' << a.constant;
            f.links.push_back(o.str());
            if (x != nullptr) {
                EXPECT_NEAR((*x)[k], a.mult * (*x)[a.root] + a.constant, 1e-4 * (1 + std::fabs((*x)[k])))
                    << "link " << o.str();
            }
        }
        if (x != nullptr) {
            for (int j = 0; j < n; ++j) {
                const double tol = raw()->data->ctype[j] == 'C' ? 1e-4 * (1 + std::fabs((*x)[j])) : 1e-6;
                EXPECT_GE((*x)[j], f.lb[j] - tol) << "column " << j;
                EXPECT_LE((*x)[j], f.ub[j] + tol) << "column " << j;
            }
            // A row whose slack may only be 0 holds with equality.
            std::vector<double> activity(static_cast<std::size_t>(m), 0.0);
            const lp_data* d = raw()->data;
            for (int j = 0; j < n; ++j)
                for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                    activity[static_cast<std::size_t>(d->matind[p])] += d->matval[p] * (*x)[j];
            for (const int i : f.equalities)
                EXPECT_NEAR(activity[static_cast<std::size_t>(i)], d->rhs[i], 1e-6 * (1 + std::fabs(d->rhs[i])))
                    << "row " << i << " made an equality";
            for (const auto& q : f.cliques) {
                double sum = 0;
                for (std::int32_t lit : q) sum += lit > 0 ? (*x)[lit - 1] : 1 - (*x)[-lit - 1];
                EXPECT_LE(sum, 1 + 1e-6) << "clique of " << q.size();
            }
        }
        impl_link_forest_free(e, &links);
        return f;
    }
};

TEST_F(ProbingMiplib, EverythingRecordedHoldsAtTheKnownSolution) {
    if (!std::ifstream(miplib_dir() + "models.tsv")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int models_with_findings = 0, rows_made_equal = 0;
    for (const std::string& model : models()) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, (miplib_dir() + model + ".mps.gz").c_str(), nullptr), 0);
        std::vector<double> x;
        if (!read_known_solution(env_, lp_, miplib_dir() + "solutions/" + model + ".sol", &x, nullptr)) continue;
        for (const int k : {1, 4}) {
            SCOPED_TRACE(k);
            if (k > 1) {
                ASSERT_EQ(ZLMreadcopyprob(env_, lp_, (miplib_dir() + model + ".mps.gz").c_str(), nullptr), 0);
            }
            const findings f = probe(k, &x);
            EXPECT_EQ(f.status, 0);
            if (k == 1) models_with_findings += f.changes > 0 || !f.implications.empty() || !f.links.empty() ? 1 : 0;
            if (k == 1) rows_made_equal += static_cast<int>(f.equalities.size());
        }
    }
    EXPECT_GT(models_with_findings, 5);
    // The slack probes of p0201 turn rows into equalities.
    EXPECT_GT(rows_made_equal, 0);
}

TEST_F(ProbingMiplib, SameWorkerCountSameFindingsAndTicks) {
    for (const char* model : {"p0548", "vpm2", "fixnet6", "misc07", "p0201"}) {
        SCOPED_TRACE(model);
        const std::string path = miplib_dir() + model + ".mps.gz";
        if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        std::vector<findings> by_count;
        for (const int k : {1, 2, 4}) {
            SCOPED_TRACE(k);
            findings runs[2];
            for (findings& r : runs) {
                ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
                r = probe(k, nullptr);
                EXPECT_EQ(r.status, 0);
            }
            EXPECT_TRUE(runs[0] == runs[1]);
            EXPECT_EQ(runs[0].implications, runs[1].implications);
            EXPECT_EQ(runs[0].ticks, runs[1].ticks);
            by_count.push_back(runs[0]);
        }
        EXPECT_GT(by_count[0].changes + static_cast<std::int64_t>(by_count[0].implications.size() + by_count[0].cliques.size()), 0);
    }
}

// The optimizer with probing at level 3 closes the models of the quick set
// to their optima, the incumbent checked apart from the solver.
TEST(ProbingMiplibSearch, ProbingOnReachesTheKnownOptima) {
    const std::vector<miplib_model> models = miplib_models(miplib_quick_models());
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        std::vector<double> checked_x;
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            ZLMsetintparam(env, ZLM_PARAM_PROBE, 3);
        });
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_NEAR(r.objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
        checked_x = r.x;
        solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            const mip_answer a = mip_check_answer(env, lp, checked_x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
        });
    }
}

// The summary lines: printed under a display level of 1 or more, not at
// all with display 0 or with the probing time used up before probing.
TEST(ProbingMiplibSearch, SummaryLinesFollowTheDisplayAndTheTimeLimit) {
    const std::string path = miplib_dir() + "p0548.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    struct Case {
        int display;
        double probe_time;
        bool printed;
    };
    for (const Case& t : {Case{2, 1e75, true}, Case{0, 1e75, false}, Case{2, 0.0, false}}) {
        SCOPED_TRACE(t.display);
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_PROBE, 3);
            // Presolve leaves root probing nothing to fix on p0548.
            ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, t.display);
            ZLMsetdblparam(env, ZLM_PARAM_PROBETIME, t.probe_time);
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
        });
        ASSERT_EQ(r.rc, 0);
        const bool summary = r.log.find("Probing fixed ") != std::string::npos &&
                             r.log.find(" vars, tightened ") != std::string::npos;
        EXPECT_EQ(summary, t.printed) << r.log;
        EXPECT_EQ(r.log.find("Probing time = ") != std::string::npos, t.printed);
        if (t.display == 0) {
            EXPECT_EQ(r.log.find("Probing"), std::string::npos);
        }
    }
}

// The slack probes of p0201 make rows equalities, and the summary says how
// many; with the display off nothing is printed; the optimum stays.
TEST(ProbingMiplibSearch, SenseChangesAreReported) {
    const std::vector<miplib_model> models = miplib_models({"p0201"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "p0201.mps.gz";
    for (const int display : {2, 0}) {
        SCOPED_TRACE(display);
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_PROBE, 3);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, display);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        });
        ASSERT_EQ(r.rc, 0);
        const std::size_t at = r.log.find("Probing changed sense of ");
        EXPECT_EQ(at != std::string::npos, display != 0) << r.log;
        if (at != std::string::npos) {
            long long count = 0;
            EXPECT_EQ(std::sscanf(r.log.c_str() + at, "Probing changed sense of %lld constraints.\n", &count), 1);
            EXPECT_GT(count, 0);
        }
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_NEAR(r.objective, models[0].optimum, 1e-6 * std::max(1.0, std::fabs(models[0].optimum)));
    }
}

// What the informational callback saw of probing (wherefrom 107).
struct probe_calls {
    std::vector<int> phases;
    std::vector<double> progress;
    int stop_after = -1;  // answer nonzero at this call
};
int watch_probing(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    auto* c = static_cast<probe_calls*>(handle);
    if (wherefrom != ZLM_CALLBACK_MIP_PROBE) return 0;
    int phase = -1;
    double progress = -1;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_PROBE_PHASE, &phase) != 0) phase = -2;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_PROBE_PROGRESS, &progress) != 0) progress = -2;
    c->phases.push_back(phase);
    c->progress.push_back(progress);
    return static_cast<int>(c->phases.size()) - 1 == c->stop_after ? 1 : 0;
}

// Probing reports itself to the informational callback in phase 1 (clique
// growth before it in phase 0, merging after it in phase 2), each from
// progress 0 to 1 and never backwards, with one worker and with several;
// the same run repeats the same calls; an answer that asks to stop ends
// the optimization without a solution. Clique growth and merging run on
// each problem the optimization prepares (a presolve round's, then the
// root's), each time as a sequence of its own; probing runs once: the root
// does not probe again what the round probed.
TEST(ProbingMiplibSearch, InformationalCallbackFollowsProbing) {
    const std::string path = miplib_dir() + "p0548.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    auto run = [&](int workers, probe_calls* calls) {
        return solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_PROBE, 3);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, workers);
            ZLMsetintparam(env, 2153, workers);
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
            ASSERT_EQ(ZLMsetinfocallbackfunc(env, watch_probing, calls), 0);
        });
    };
    for (const int k : {1, 4}) {
        SCOPED_TRACE(k);
        probe_calls calls, again;
        const search_run r = run(k, &calls);
        ASSERT_EQ(r.rc, 0);
        ASSERT_GE(calls.phases.size(), 2u);
        // The calls split into one sequence per prepared problem, a new one
        // starting where the phase falls. In each, clique growth reports in
        // phase 0 before probing, clique merging in phase 2 after it; each
        // phase goes from 0 to 1. Exactly one sequence probes.
        std::vector<std::size_t> starts{0};
        for (std::size_t i = 1; i < calls.phases.size(); ++i)
            if (calls.phases[i] < calls.phases[i - 1]) starts.push_back(i);
        starts.push_back(calls.phases.size());
        int probing_sequences = 0;
        for (std::size_t q = 0; q + 1 < starts.size(); ++q) {
            SCOPED_TRACE("sequence " + std::to_string(q));
            bool probes = false;
            for (const int phase : {0, 1, 2}) {
                std::vector<double> seen;
                for (std::size_t i = starts[q]; i < starts[q + 1]; ++i)
                    if (calls.phases[i] == phase) seen.push_back(calls.progress[i]);
                if (seen.empty()) continue;
                SCOPED_TRACE(phase);
                probes = probes || phase == 1;
                EXPECT_EQ(seen.front(), 0.0);
                EXPECT_EQ(seen.back(), 1.0);
                for (std::size_t i = 1; i < seen.size(); ++i) {
                    EXPECT_GE(seen[i], seen[i - 1]);
                    EXPECT_LE(seen[i], 1.0);
                }
            }
            probing_sequences += probes ? 1 : 0;
        }
        EXPECT_EQ(probing_sequences, 1);
        for (const int phase : calls.phases) EXPECT_TRUE(phase >= 0 && phase <= 2) << phase;
        run(k, &again);
        EXPECT_EQ(calls.progress, again.progress);
        probe_calls stop;
        stop.stop_after = 0;
        const search_run stopped = run(k, &stop);
        ASSERT_EQ(stopped.rc, 0);
        EXPECT_EQ(stop.phases.size(), 1u);
        EXPECT_EQ(stopped.stat, ZLMMIP_ABORT_INFEAS);
    }
}

}  // namespace
}  // namespace zelmo::miptest

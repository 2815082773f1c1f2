// Each root-task heuristic alone on the pure binary MIPLIB 3 models: the
// root state is set up as the root leaves it for the tasks (global bounds,
// counted binaries, row classes, the root clique table), one task runs on
// the problem as its own copy, and the line reports the point it found
// (the incumbent afterwards), its ticks and seconds, and the gap of that
// point to the optimum of models.tsv.
//
//   build-rel/bench/root_tasks_time [DATA_DIR [MODEL ...]]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mip/heur/root_tasks.hpp"
#include "mip/heur/single_heur.hpp"
#include "mip/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/root_cliques.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using task_fn = std::function<int(zlmenv*, zlmlp*, mip_solve_state*)>;
using prepared_fn = int (*)(zlmenv*, mip_solve_state*, zlmlp*, zlmlp*, mip_ext*, callback_context*, mip_node*, int*,
                            double*, int);

task_fn prepared(prepared_fn f) {
    return [f](zlmenv* env, zlmlp* lp, mip_solve_state* s) {
        if (int rc = heur_task_prepare(env, lp, s); rc != 0) return rc;
        int found = 0;
        double objective = 0;
        const int rc = f(env, s, lp, lp->copy2, lp->mip, nullptr, nullptr, &found, &objective, 0);
        return heur_task_reload(env, lp, s, rc);
    };
}

task_fn clique_search(int mode) {
    return [mode](zlmenv* env, zlmlp* lp, mip_solve_state* s) {
        if (int rc = heur_task_prepare(env, lp, s); rc != 0) return rc;
        int found = 0, exhausted = 0;
        double objective = 0;
        const int rc = heur_clique_search_task(env, s, lp, lp->copy2, lp->mip, nullptr, nullptr, mode, &found,
                                               &objective, &exhausted, 0);
        return heur_task_reload(env, lp, s, rc);
    };
}

struct outcome {
    int status = -1;
    double objective = 1e75, ticks = 0, seconds = 0;
};

outcome run(const std::string& path, const task_fn& task) {
    outcome o;
    int status = 0;
    ZLMENVptr api = ZLMopenZELMO(&status);
    auto* env = reinterpret_cast<zlmenv*>(api);
    ZLMLPptr h = ZLMcreateprob(api, &status, "task");
    if (ZLMreadcopyprob(api, h, path.c_str(), nullptr) != 0) {
        ZLMcloseZELMO(&api);
        return o;
    }
    auto* lp = reinterpret_cast<zlmlp*>(h);
    chg_flush(env, lp);
    if (lp->mip == nullptr) mip_ext_create(env, lp);
    bc_state_create(env, lp, 0, 0, nullptr);
    mip_solve_state* s = lp->mip->solve_state;
    bc_state_setup_root(env, lp, s);
    mpre_count_int_bin(env, lp, s);
    bc_row_classes_build(env, lp, s);
    mpre_root_clique_reductions(env, lp, s, lp->data->sos, lp->data->indicators);
    double t0 = 0, t1 = 0;
    clk_get_dettime(env, &t0);
    const auto w0 = std::chrono::steady_clock::now();
    o.status = task(env, lp, s);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    clk_get_dettime(env, &t1);
    o.ticks = t1 - t0;
    if (inc_has_incumbent(s->incumbents)) o.objective = inc_get_objective(s->incumbents);
    ZLMfreeprob(api, &h);
    ZLMcloseZELMO(&api);
    return o;
}

}  // namespace

int bench_root_tasks(int argc, char** argv) {
    const std::string dir = std::string(argc > 1 ? argv[1] : ZELMO_TEST_DATA) + "/miplib3/";
    std::vector<std::string> models;
    for (int k = 2; k < argc; ++k) models.emplace_back(argv[k]);
    if (models.empty()) models = {"p0033", "p0201", "p0282", "p0548", "lseu", "mod008", "stein27", "stein45", "enigma"};
    std::ifstream table(dir + "models.tsv");
    std::vector<std::pair<std::string, double>> optima;
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream f(line);
        std::string name;
        double rows = 0, cols = 0, ints = 0, bins = 0, opt = 0;
        if (f >> name >> rows >> cols >> ints >> bins >> opt) optima.emplace_back(name, opt);
    }
    const std::vector<std::pair<std::string, task_fn>> tasks = {
        {"reduced-submip",
         [](zlmenv* env, zlmlp* lp, mip_solve_state* s) {
             int flag = 0;
             return root_task_reduced_submip(env, lp, lp, s, 2, 1, &flag);
         }},
        {"cover-greedy", prepared(heur_cover_greedy_task)},
        {"cover-lagrange", prepared(heur_cover_lagrange_task)},
        {"clique-root", clique_search(0)},
        {"clique-worker", clique_search(1)},
        {"degree-dive", prepared(heur_degree_dive_task)},
        {"group-submip", [](zlmenv* env, zlmlp* lp, mip_solve_state* s) { return heur_group_submip_task(env, lp, lp, s); }},
        {"zero-objective",
         [](zlmenv* env, zlmlp* lp, mip_solve_state* s) { return root_task_zero_objective(env, lp, lp, s); }},
        {"target-search",
         [](zlmenv* env, zlmlp* lp, mip_solve_state* s) { return root_task_target_search(env, lp, lp, s, 1, 0, 0, 0); }},
    };
    std::printf("%-10s %-15s %6s %14s %10s %9s %9s\n", "model", "task", "status", "point", "ticks", "seconds", "gap%");
    for (const std::string& m : models) {
        double optimum = NAN;
        for (const auto& o : optima)
            if (o.first == m) optimum = o.second;
        for (const auto& t : tasks) {
            const outcome o = run(dir + m + ".mps.gz", t.second);
            const bool have = o.objective < 1e74;
            const double gap = have && !std::isnan(optimum)
                                   ? 100.0 * (o.objective - optimum) / std::max(1.0, std::fabs(optimum))
                                   : NAN;
            if (have)
                std::printf("%-10s %-15s %6d %14.6g %10.2f %9.4f %9.2f\n", m.c_str(), t.first.c_str(), o.status,
                            o.objective, o.ticks, o.seconds, gap);
            else
                std::printf("%-10s %-15s %6d %14s %10.2f %9.4f %9s\n", m.c_str(), t.first.c_str(), o.status, "-",
                            o.ticks, o.seconds, "-");
        }
    }
    return 0;
}

}  // namespace zelmo

int main(int argc, char** argv) { return zelmo::bench_root_tasks(argc, argv); }

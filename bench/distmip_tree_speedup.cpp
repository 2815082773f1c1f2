// The distributed tree search alone over in-process workers (one thread
// each), from the shipped root model with no ramp-up: how the search's wall
// time falls as workers are added, and how much open work moved between
// them. Jobs get the budget the run gives them after a ramp-up, the root's
// ticks times the budget factor, with the root's ticks measured here by a
// local solve stopped after the root. One line per run:
//
//   distmip_tree_speedup model workers [budget_factor] [display] [local]
//
// With local 1 the whole model is also solved by the local ZLMmipopt at one
// thread first, and its ticks and nodes are printed beside the search's.
// Arguments after these, "id=value", set parameters of the search's
// environment (for instance 2166=4, the nodes grabbed per worker);
// "wid=value" sets one on every worker after the settings below.
//
// The workers search with the settings the run gives them before its tree
// search (the propagated parameters: the caller's changes, the seed, the
// worker-settings table and the fixed worker settings), the caller here
// asking for one thread; "settings=library" leaves them at the library's
// defaults instead, as this program did before (bell5 at 2 workers then
// takes 4 times one worker's work, under the run's settings about 1.2).
// "budget=run" passes no job length, so the search takes it from the
// root's job as the run does when it skips the ramp-up (its first job
// pauses after the root, whose ticks times the factor become the length).
// "trace" prints one line per cycle: each worker's nodes, job bound,
// queue and kept search beside the master's incumbent and bound.
//
// prints model, workers, status, objective, master nodes, cycles, nodes
// grabbed, grabbed nodes solved by another worker, grabbed nodes handed
// back into the search they came from, jobs started at a pause on idle
// workers with nodes queued behind others' jobs, the root's ticks, the
// master's ticks (each cycle counts its busiest worker) and the search's
// wall seconds; a second line gives the master's idle figures, the ticks
// all workers spent in jobs, summed, the search's MIP iterations and each
// worker's nodes and jobs.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/dispatch.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/search/in_process_workers.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"

using namespace zelmo;

namespace {

// One quiet solve of the model in a problem of its own, at one thread;
// the environment's parameters go back to their defaults afterwards.
struct solve_figures {
    double ticks;
    int status;
    long long nodes;
};

solve_figures solve_at_one_thread(ZLMENVptr env, const std::string& path, const char* name, bool root_only) {
    int st = 0;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    if (root_only) {
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
    }
    ZLMLPptr lp = ZLMcreateprob(env, &st, name);
    ZLMreadcopyprob(env, lp, path.c_str(), nullptr);
    double t0 = 0.0, t1 = 0.0;
    ZLMgetdettime(env, &t0);
    ZLMmipopt(env, lp);
    ZLMgetdettime(env, &t1);
    const solve_figures out{t1 - t0, ZLMgetstat(env, lp), static_cast<long long>(ZLMgetnodecnt(env, lp))};
    ZLMfreeprob(env, &lp);
    ZLMsetdefaults(env);
    return out;
}

bool flag_given(int argc, char** argv, const char* flag) {
    for (int a = 6; a < argc; ++a)
        if (std::strcmp(argv[a], flag) == 0) return true;
    return false;
}

int trace_cycle(distmip_state* s, void*) {
    std::printf("cycle %lld inc=%.6g bound=%.6g heap=%lld", static_cast<long long>(s->cycles),
                s->root.objsen * s->incumbent_obj, s->root.objsen * s->best_bound,
                static_cast<long long>(s->nodes.count));
    for (int i = 0; i < s->nworkers; ++i) {
        const distmip_worker* w = &s->workers[i];
        std::printf(" | w%d n=%lld job=%s%.6g q=%lld kept=%d whole=%d inc=%.6g", i,
                    static_cast<long long>(w->total_nodes + w->run_nodes), w->node != nullptr ? "" : "-",
                    w->node != nullptr ? w->root->objsen * w->node->bound : 0.0, static_cast<long long>(w->nodes.count),
                    w->kept_search, w->whole_search, w->run_incumbent);
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: distmip_tree_speedup model workers [budget_factor] [display]\n");
        return 2;
    }
    const std::string name = argv[1];
    const int workers = std::atoi(argv[2]);
    const double factor = argc > 3 ? std::atof(argv[3]) : 1.0;
    const int display = argc > 4 ? std::atoi(argv[4]) : 0;
    const int local = argc > 5 ? std::atoi(argv[5]) : 0;
    const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz";
    if (access(path.c_str(), R_OK) != 0 || workers < 1) {
        std::fprintf(stderr, "no model '%s' or no worker\n", path.c_str());
        return 2;
    }
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    // The root alone, as one worker does it (no node past the root), and
    // on request the same model solved whole by the local search; both at
    // one thread.
    const solve_figures root = solve_at_one_thread(env, path, "root", true);
    const double root_ticks = root.ticks;
    if (local != 0) {
        const solve_figures whole = solve_at_one_thread(env, path, "local", false);
        std::printf("%s local threads=1 status=%d nodes=%lld ticks=%.2f\n", name.c_str(), whole.status, whole.nodes,
                    whole.ticks);
    }
    const auto budget = static_cast<std::uint64_t>(std::ceil(1048576.0 * root_ticks * factor));
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, display > 0 ? 1 : 0);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, display);
    ZLMsetdblparam(env, kDmParamBudgetFactor, factor);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    for (int a = 6; a < argc; ++a) {
        const char* eq = std::strchr(argv[a], '=');
        if (eq == nullptr || argv[a][0] == 'w' || argv[a][0] == 's' || argv[a][0] == 'b') continue;
        const int id = std::atoi(argv[a]);
        const char* v = eq + 1;
        if (ZLMsetlongparam(env, id, std::atoll(v)) != 0 && ZLMsetintparam(env, id, std::atoi(v)) != 0)
            ZLMsetdblparam(env, id, std::atof(v));
    }
    ZLMLPptr lp = ZLMcreateprob(env, &st, name.c_str());
    ZLMreadcopyprob(env, lp, path.c_str(), nullptr);
    int result = 0;
    {
        distmip_test::in_process_workers w(workers);
        distmip_state* s = nullptr;
        st = w.ok(workers) ? distmip_state_create(env, lp, w.set(), &s) : ZLMERR_NO_MEMORY;
        const double t0 = clk_wall_seconds();
        if (st == 0) st = distmip_ship_model(s, nullptr, 0.0);
        if (s != nullptr && flag_given(argc, argv, "trace")) s->on_cycle = &trace_cycle;
        if (st == 0 && !flag_given(argc, argv, "settings=library")) st = distmip_propagate_params(s);
        for (int a = 6; st == 0 && a < argc; ++a) {
            if (argv[a][0] != 'w') continue;
            const char* eq = std::strchr(argv[a], '=');
            if (eq == nullptr) continue;
            const int id = std::atoi(argv[a] + 1);
            if (std::strchr(eq, '.') != nullptr) st = remote_group_setdblparam(s->group, id, std::atof(eq + 1));
            else st = remote_group_setintparam(s->group, id, std::atoi(eq + 1));
        }
        distmip_node* root = nullptr;
        zelmo::zlmenv* e = api_resolve(env);
        if (st == 0) st = distmip_node_create(e, 0, 0, 0, &root);
        if (st == 0) st = distmip_heap_push(e, &s->nodes, root);
        const std::uint64_t before = st == 0 ? clk_count(s->ticks) : 0;
        if (st == 0) st = distmip_tree_search(s, flag_given(argc, argv, "budget=run") ? 0 : budget, 0.0);
        // The master's clock: each cycle costs its busiest worker's ticks.
        const double ticks = s != nullptr ? clk_ticks_from_count(clk_count(s->ticks) - before) : 0.0;
        const double wall = clk_wall_seconds() - t0;
        // The last cycle's nodes are summed after the search, as the run does.
        if (s != nullptr) distmip_sum_counts(s, &s->node_count, &s->nodes_left, &s->mip_iterations);
        result = st;
        if (s != nullptr)
            std::printf("%s workers=%d factor=%g result=%d status=%d objective=%.10g nodes=%lld cycles=%lld "
                        "grabbed=%lld moved=%lld returned=%lld fresh=%lld loaded=%lld load_pruned=%lld whole=%lld pause_starts=%lld pauses=%lld resumes=%lld root_ticks=%.2f "
                        "ticks=%.2f seconds=%.3f\n",
                        name.c_str(), workers, factor, st, s->status, s->root.objsen * s->incumbent_obj,
                        static_cast<long long>(s->node_count), static_cast<long long>(s->cycles),
                        static_cast<long long>(s->grabbed_nodes), static_cast<long long>(s->moved_nodes),
                        static_cast<long long>(s->returned_nodes), static_cast<long long>(s->fresh_jobs),
                        static_cast<long long>(s->loaded_nodes), static_cast<long long>(s->load_pruned),
                        static_cast<long long>(s->whole_builds), static_cast<long long>(s->pause_starts),
                        static_cast<long long>(s->pause_rounds), static_cast<long long>(s->resumes), root_ticks,
                        ticks, wall);
        if (s != nullptr) {
            // Where the workers' time went: their nodes and the master's
            // idle figures (no job to give, waiting after a limit stop).
            std::printf("  sync_idle=%.2f wait_idle=%.2f wait_seconds=%.2f worker_ticks=%.2f iterations=%lld", s->sync_idle,
                        s->wait_idle, s->wait_seconds, clk_ticks_from_count(s->worker_ticks),
                        static_cast<long long>(s->mip_iterations));
            for (int i = 0; i < s->nworkers; ++i)
                std::printf(" w%d:nodes=%lld,jobs=%lld", i, static_cast<long long>(s->workers[i].total_nodes),
                            static_cast<long long>(s->workers[i].jobs_started));
            std::printf("\n");
            // What the nodes cost by the way their job's search began: a
            // search of its own, a node of another worker's tree loaded
            // into a kept search, a node of the worker's own tree loaded.
            static const char* const kinds[kDmStartKinds] = {"fresh", "moved", "own_load"};
            std::printf(" ");
            for (int k = 0; k < kDmStartKinds; ++k) {
                const double t = clk_ticks_from_count(s->by_start_ticks[k]);
                const auto n = static_cast<long long>(s->by_start_nodes[k]);
                std::printf(" %s_jobs=%lld %s_nodes=%lld %s_ticks=%.2f %s_per_node=%.3f", kinds[k],
                            static_cast<long long>(s->by_start_jobs[k]), kinds[k], n, kinds[k], t, kinds[k],
                            n > 0 ? t / static_cast<double>(n) : 0.0);
            }
            std::printf("\n");
        }
        distmip_state_free(&s);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return result == 0 ? 0 : 1;
}

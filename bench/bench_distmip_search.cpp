// The distributed tree search's master over two in-process workers on the
// MIPLIB 3 quick list: the master's own share of the run (its time outside
// the waits for the workers' jobs, per cycle and in all), the shipped
// image's size and the time to ship it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "api/dispatch.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/search/in_process_workers.hpp"
#include "runtime/clock.hpp"

using namespace zelmo;

namespace {

double known_optimum(const std::string& name) {
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/miplib3/models.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string n, rows, cols, ints, bins, opt;
        if (f >> n >> rows >> cols >> ints >> bins >> opt && n == name) return std::stod(opt);
    }
    return NAN;
}

void BM_DistmipSearch(benchmark::State& state, const char* name, double budget_factor) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz";
    if (access(path.c_str(), R_OK) != 0) {
        state.SkipWithError("miplib3 data absent");
        return;
    }
    for (auto _ : state) {
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMsetdblparam(env, kDmParamBudgetFactor, budget_factor);
        ZLMLPptr lp = ZLMcreateprob(env, &st, name);
        ZLMreadcopyprob(env, lp, path.c_str(), nullptr);
        {
            distmip_test::in_process_workers w(2);
            distmip_state* s = nullptr;
            st = distmip_state_create(env, lp, w.set(), &s);
            const double t0 = clk_wall_seconds();
            if (st == 0) st = distmip_ship_model(s, nullptr, 0.0);
            const double ship = clk_wall_seconds() - t0;
            distmip_node* root = nullptr;
            zelmo::zlmenv* e = api_resolve(env);
            if (st == 0) st = distmip_node_create(e, 0, 0, 0, &root);
            if (st == 0) st = distmip_heap_push(e, &s->nodes, root);
            const double t1 = clk_wall_seconds();
            if (st == 0) st = distmip_tree_search(s, 0, 0.0);
            const double run = clk_wall_seconds() - t1;
            if (st != 0 || s == nullptr) {
                state.SkipWithError("search failed");
            } else {
                const double own = run - s->wait_seconds;
                const double cycles = s->cycles > 0 ? static_cast<double>(s->cycles) : 1.0;
                state.counters["status"] = s->status;
                state.counters["objective_error"] = std::fabs(s->root.objsen * s->incumbent_obj - known_optimum(name));
                state.counters["cycles"] = static_cast<double>(s->cycles);
                state.counters["master_ms_per_cycle"] = 1e3 * own / cycles;
                state.counters["cycle_ms"] = 1e3 * run / cycles;
                state.counters["master_share_pct"] = run > 0 ? 100.0 * own / run : 0.0;
                state.counters["image_bytes"] = static_cast<double>(s->image_bytes);
                state.counters["ship_ms"] = 1e3 * ship;
            }
            distmip_state_free(&s);
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace

// Budget factor 1: jobs as long as the root; 1e-4: short jobs, many cycles.
BENCHMARK_CAPTURE(BM_DistmipSearch, p0033_long, "p0033", 1.0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, flugpl_long, "flugpl", 1.0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, enigma_long, "enigma", 1.0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, stein27_long, "stein27", 1.0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, rgn_long, "rgn", 1.0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, lseu_long, "lseu", 1.0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, mod008_long, "mod008", 1.0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, gt2_long, "gt2", 1.0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, p0033_short, "p0033", 1e-4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, flugpl_short, "flugpl", 1e-4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, enigma_short, "enigma", 1e-4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, stein27_short, "stein27", 1e-4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, rgn_short, "rgn", 1e-4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, lseu_short, "lseu", 1e-4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, mod008_short, "mod008", 1e-4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DistmipSearch, gt2_short, "gt2", 1e-4)->Iterations(1)->Unit(benchmark::kMillisecond);

// The dual simplex on the netlib models, each solved from scratch per
// benchmark iteration (the solution, basis, dual state and factor of the
// previous one dropped): time per solve, iterations as a counter.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "problem/problem.hpp"
#include "simplex/dual/dual.hpp"
#include "zelmo/zelmo.h"

namespace {

std::vector<std::string> model_names() {
    std::vector<std::string> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/netlib/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name;
        if (ls >> name) out.push_back(name);
    }
    return out;
}

void solve_model(benchmark::State& state, std::string name) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMLPptr lp = env != nullptr ? ZLMcreateprob(env, &st, name.c_str()) : nullptr;
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
    if (lp == nullptr || ZLMreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
        state.SkipWithError("model not readable");
        if (env != nullptr) ZLMcloseZELMO(&env);
        return;
    }
    auto* e = reinterpret_cast<zelmo::zlmenv*>(env);
    auto* p = reinterpret_cast<zelmo::zlmlp*>(lp);
    zelmo::dspx_settings set;
    zelmo::dspx_result res{};
    for (auto _ : state) {
        // A cold start every time: the basis and state of the last run,
        // which a solve leaves in the problem, go too.
        zelmo::lp_drop_solution(e, p);
        zelmo::lp_drop_basis(e, p);
        zelmo::dspx_free_state(e, p);
        zelmo::lu_free_owned(e, p);
        if (zelmo::dspx_optimize(e, p, &set, &res) != 0 || res.stat != zelmo::kDspxOptimal) {
            state.SkipWithError("not solved");
            break;
        }
    }
    state.counters["iterations"] = static_cast<double>(res.iterations);
    state.counters["factors"] = static_cast<double>(res.factorizations);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

const int kRegistered = [] {
    for (const std::string& name : model_names())
        benchmark::RegisterBenchmark(("dual/" + name).c_str(), solve_model, name)->Unit(benchmark::kMillisecond);
    return 0;
}();

}  // namespace

// The LP reductions on the netlib models: each pass once on a freshly loaded
// presolve copy, and all of them repeated until nothing changes. Time per
// run, and the rows and columns removed as counters, so that a pass that
// silently stops reducing shows.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "presolve/lp_reductions.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

std::vector<std::string> model_names() {
    std::vector<std::string> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/netlib/models.tsv");
    // Skips the header line; after it, the first word of each line is a model name. If the table
    // cannot be opened the list is empty and no benchmark gets registered.
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name;
        if (ls >> name) out.push_back(name);
    }
    return out;
}

using pass_fn = int (*)(zelmo::zlmenv*, zelmo::zlmlp*, int);

// A label and the function it stands for, small enough to be copied into each registered
// benchmark.
struct named_pass {
    const char* name;
    pass_fn fn;
};

// Every pass in the order of an inner round, then the outer ones.
int all_passes(zelmo::zlmenv* env, zelmo::zlmlp* lp, int) {
    using namespace zelmo;
    const pass_fn order[] = {pre_pass_slack_singletons, pre_pass_column_bounds, pre_pass_dual_fix,
                             pre_pass_free_singletons,  pre_pass_forcing_rows,  pre_pass_implied_rows};
    // The state must already exist: run_pass creates it with pre_prepare_copy before it calls any
    // pass.
    presolve_state* ps = lp->presolve;
    if (int rc = pre_pass_dependent_rows(env, lp, 1); rc != 0) return rc;
    // A round runs the six passes in order, and one pass can open work for another, so rounds
    // repeat until the removal count stands still: 12 before and 15 after means another round, 15
    // and 15 ends it. Only removed rows and columns count as progress. The limit of 100 bounds the
    // time in any case.
    for (int round = 0; round < 100; ++round) {
        const int before = ps->rows_removed + ps->cols_removed;
        for (pass_fn f : order)
            if (int rc = f(env, lp, 0); rc != 0) return rc;
        if (ps->rows_removed + ps->cols_removed == before) break;
    }
    return pre_pass_dependent_rows(env, lp, 0);
}

void run_pass(benchmark::State& state, std::string model, named_pass pass) {
    int st = 0;
    ZLMENVptr penv = ZLMopenZELMO(&st);
    ZLMLPptr plp = penv != nullptr ? ZLMcreateprob(penv, &st, model.c_str()) : nullptr;
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + model + ".mps.gz";
    if (plp == nullptr || ZLMreadcopyprob(penv, plp, path.c_str(), nullptr) != 0) {
        state.SkipWithError("model not readable");
        if (penv != nullptr) ZLMcloseZELMO(&penv);
        return;
    }
    using namespace zelmo;
    auto* env = reinterpret_cast<zelmo::zlmenv*>(penv);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(plp);
    int rows = 0, cols = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A pass changes the copy it works on, so each iteration needs a fresh one; on a used copy
        // the second run would time a pass with its reductions already made. The clock is stopped
        // meanwhile, so loading is not counted.
        if (pre_prepare_copy(env, lp, 0, 0, 0) != 0) {
            state.SkipWithError("load failed");
            break;
        }
        state.ResumeTiming();
        const int rc = pass.fn(env, lp, 0);
        state.PauseTiming();
        if (rc != 0) state.SkipWithError("pass failed");
        // Both counts live in the presolve state and have to be read before pre_free_state. Each
        // iteration starts from the same problem, so the values of the last one can stand for the
        // run.
        rows = lp->presolve->rows_removed;
        cols = lp->presolve->cols_removed;
        pre_free_state(env, lp);
        state.ResumeTiming();
    }
    state.counters["rows_removed"] = rows;
    state.counters["cols_removed"] = cols;
    ZLMfreeprob(penv, &plp);
    ZLMcloseZELMO(&penv);
}

// The constant exists for its initializer, which registers the benchmarks before main starts, when
// the model names become known.
const int registered = [] {
    using namespace zelmo;
    const named_pass passes[] = {
        {"row_singletons", pre_pass_column_bounds}, {"slack_singletons", pre_pass_slack_singletons},
        {"free_singletons", pre_pass_free_singletons}, {"dual_fixing", pre_pass_dual_fix},
        {"forcing_rows", pre_pass_forcing_rows}, {"implied_rows", pre_pass_implied_rows},
        {"dependent_rows", pre_pass_dependent_rows}, {"all", all_passes},
    };
    // Eight benchmarks per model, named pass first and model second, so a filter such as
    // "BM_Reduction/dual_fixing/" selects one pass over the whole set. Model and pass go in by
    // value, as the local table is gone when they run.
    for (const std::string& model : model_names())
        for (const named_pass& p : passes)
            benchmark::RegisterBenchmark(("BM_Reduction/" + std::string(p.name) + "/" + model).c_str(), run_pass,
                                         model, p)
                ->Unit(benchmark::kMicrosecond);
    return 0;
}();

}  // namespace

// One search of a MIPLIB 3 model with every cut a pool files checked at the
// model's published optimal solution (the cut pools' validity probe), for
// the tests of the cut families: presolve off so that the search works on
// the model's own columns, no gap, the summary log kept, and the answer
// checked independently of the solver.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "known_solution.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip_answer_check.hpp"
#include "miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {

struct probed_run {
    int rc = -1;
    double objective = 0, ticks = 0;
    std::int64_t violations = 0, checked = 0;
    std::string log;
    bool ok = false;  // the answer passed the independent check
    std::string fault;
};

// Once an incumbent as good as the published optimum is in, the search may
// rightly cut off every other point of that value (reduced-cost fixing
// against the cutoff does), the published one included: the probe stops
// there.
struct probe_guard {
    double optimum;
    double sense;  // 1 minimising, -1 maximising
    // Written by the worker that finds the incumbent, read by every worker
    // that files a cut.
    std::atomic<int>* active;
};

inline int probe_incumbent(ZLMCENVptr, void*, int, void* handle, double objval, double*, int* isfeas,
                           int* useraction) {
    const auto* g = static_cast<const probe_guard*>(handle);
    if (g->sense * objval <= g->sense * g->optimum + 1e-9 * (1 + std::abs(g->optimum))) g->active->store(0, std::memory_order_relaxed);
    *isfeas = 1;
    *useraction = 0;
    return 0;
}

// setup sets the family's parameters before the search; after reads what
// the test wants of the solved problem. tolerance: the probe's, relative.
inline probed_run probed_search(const miplib_model& km, double tolerance, const search_setup& setup,
                                const search_setup& after = nullptr) {
    probed_run out;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return out;
    // One thread unless the setup asks for more: the cut counts these tests
    // compare are a single search's.
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "probed");
    const std::string path = miplib_dir() + km.name + ".mps.gz";
    if (ZLMreadcopyprob(env, lp, path.c_str(), nullptr) == 0) {
        std::vector<double> opt;
        const bool have = read_known_solution(env, lp, miplib_dir() + "solutions/" + km.name + ".sol", &opt, nullptr);
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
        ZLMgetchannels(env, &results, &warning, &error, &logc);
        ZLMaddfuncdest(env, results, &out.log, append_text);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 1);
        if (setup) setup(env, lp);
        std::atomic<int> active{have ? 1 : 0};
        probe_guard guard{km.optimum, ZLMgetobjsen(env, lp) == ZLM_MAX ? -1.0 : 1.0, &active};
        ZLMsetincumbentcallbackfunc(env, probe_incumbent, &guard);
        cut_validity_probe probe{opt.data(), static_cast<int>(opt.size()), tolerance,
                                 [](void* u) { return static_cast<std::atomic<int>*>(u)->load(std::memory_order_relaxed); }, &active, 0, 0};
        cpool_set_validity_probe(&probe);
        out.rc = ZLMmipopt(env, lp);
        cpool_set_validity_probe(nullptr);
        out.violations = probe.violations;
        out.checked = probe.checked;
        if (after) after(env, lp);
        ZLMgetobjval(env, lp, &out.objective);
        ZLMgetdettime(env, &out.ticks);
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        if (ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1) == 0) {
            const mip_answer a = mip_check_answer(env, lp, x, km.optimum, km.digits);
            out.ok = a.ok;
            out.fault = a.fault;
        }
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return out;
}

}  // namespace zelmo::miptest

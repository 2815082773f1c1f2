// Re-solves of a MIP's node relaxation after one bound change, as the
// search makes them: the root relaxation of a MIPLIB 3 model is solved
// once, then each round rounds one fractional integer column down in place
// (the basis stays warm), re-solves with the dual simplex through the node
// relaxation wrapper, puts the bound back and re-solves again. Reported per
// re-solve: time (items per second are re-solves per second) and dual
// iterations; the cold solve of the same relaxation is the yardstick.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lpopt/lp_drivers.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "env/params.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "zelmo/zelmo.h"

namespace {

struct node_model {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    zelmo::zlmlp* node = nullptr;
    std::vector<std::int32_t> fractional;  // integer columns fractional at the root
    std::vector<double> root_x;
    bool ok = false;
    explicit node_model(const char* name) {
        int st = 0;
        env = ZLMopenZELMO(&st);
        lp = env != nullptr ? ZLMcreateprob(env, &st, name) : nullptr;
        const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz";
        ok = lp != nullptr && ZLMreadcopyprob(env, lp, path.c_str(), nullptr) == 0;
        if (!ok) return;
        zelmo::zlmenv* e = raw_env();
        zelmo::zlmlp* mip = reinterpret_cast<zelmo::zlmlp*>(lp);
        ok = zelmo::chg_flush(e, mip) == 0 && zelmo::mip_node_lp_create(e, mip) == 0 && mip->copy2 != nullptr;
        if (!ok) return;
        node = mip->copy2;
        double objective = 0;
        ok = zelmo::node_solve_relaxation(e, nullptr, node, nullptr, nullptr, mip->data->ctype, 2, nullptr, nullptr,
                                          nullptr, &objective, nullptr) == 0 &&
             zelmo::lp_solution_primal_feasible(node) != 0;
        if (!ok) return;
        const std::int32_t n = node->data->ncols;
        root_x.resize(static_cast<std::size_t>(n));
        ok = zelmo::lp_get_x(e, node, root_x.data(), 0, n - 1) == 0;
        for (std::int32_t j = 0; ok && j < n; ++j) {
            const double f = root_x[j] - std::floor(root_x[j]);
            if (mip->data->ctype[j] != 'C' && f > 1e-6 && f < 1 - 1e-6) fractional.push_back(j);
        }
        ok = ok && !fractional.empty();
    }
    ~node_model() {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        if (env != nullptr) ZLMcloseZELMO(&env);
    }
    zelmo::zlmenv* raw_env() const { return reinterpret_cast<zelmo::zlmenv*>(env); }
    const char* ctype() const { return reinterpret_cast<zelmo::zlmlp*>(lp)->data->ctype; }
};

const char* const kModels[] = {"p0201", "mod008", "misc06", "qnet1", "gesa2", "fixnet6", "p2756", "10teams", "mod010"};

// One dual re-solve through the wrapper; the iterations it took.
std::int64_t resolve(const node_model& m) {
    std::int64_t its = 0;
    double objective = 0;
    zelmo::node_solve_relaxation(m.raw_env(), nullptr, m.node, nullptr, nullptr, m.ctype(), 2, nullptr, &its,
                                 nullptr, &objective, nullptr);
    return its;
}

void BM_ResolveAfterOneBoundChange(benchmark::State& st) {
    node_model m(kModels[st.range(0)]);
    if (!m.ok) {
        st.SkipWithError("model not available");
        return;
    }
    zelmo::zlmenv* e = m.raw_env();
    std::int64_t resolves = 0, iterations = 0;
    std::size_t next = 0;
    for (auto _ : st) {
        const std::int32_t j = m.fractional[next++ % m.fractional.size()];
        const double old_ub = m.node->data->ub[j];
        const double down = std::floor(m.root_x[j]);
        zelmo::node_lp_chg_bounds(e, m.node, 1, &j, "U", &down);
        iterations += resolve(m);
        zelmo::node_lp_chg_bounds(e, m.node, 1, &j, "U", &old_ub);
        iterations += resolve(m);
        resolves += 2;
    }
    st.SetItemsProcessed(resolves);
    st.counters["dual_its_per_resolve"] =
        benchmark::Counter(resolves > 0 ? static_cast<double>(iterations) / static_cast<double>(resolves) : 0.0);
    st.counters["fractional"] = benchmark::Counter(static_cast<double>(m.fractional.size()));
    st.SetLabel(kModels[st.range(0)]);
}

// The same relaxation solved from scratch by the dual simplex.
void BM_ColdRelaxationSolve(benchmark::State& st) {
    node_model m(kModels[st.range(0)]);
    if (!m.ok) {
        st.SkipWithError("model not available");
        return;
    }
    std::int64_t iterations = 0, solves = 0;
    for (auto _ : st) {
        st.PauseTiming();
        int rc = 0;
        zelmo::zlmlp* copy = zelmo::lp_clone_data(m.raw_env(), m.node, &rc);
        // From the slack basis, not the copied one.
        zelmo::param_set_int(m.raw_env(), ZLM_PARAM_ADVIND, 0);
        st.ResumeTiming();
        if (copy == nullptr || zelmo::lpopt_solve_dual(m.raw_env(), copy, nullptr) != 0) st.SkipWithError("solve");
        st.PauseTiming();
        if (copy != nullptr) iterations += zelmo::lp_get_itcnt(m.raw_env(), copy, nullptr);
        ++solves;
        zelmo::lp_free(m.raw_env(), &copy);
        zelmo::param_set_int(m.raw_env(), ZLM_PARAM_ADVIND, 1);
        st.ResumeTiming();
    }
    st.counters["dual_its"] =
        benchmark::Counter(solves > 0 ? static_cast<double>(iterations) / static_cast<double>(solves) : 0.0);
    st.SetLabel(kModels[st.range(0)]);
}

BENCHMARK(BM_ResolveAfterOneBoundChange)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColdRelaxationSolve)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

}  // namespace

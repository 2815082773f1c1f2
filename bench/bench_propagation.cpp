// One root bound propagation over every row of each MIPLIB 3 model (mode 3,
// from the solve state's global bounds, its row view and row structures),
// beside one solve of the same model's continuous relaxation: propagation
// should cost a small fraction of the root LP. The ticks counter reports the
// deterministic ticks of one propagation.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace {

const char* const kModels[] = {"10teams", "bell3a",  "bell5", "dcmulti", "egout",   "enigma", "fixnet6", "flugpl",
                               "gesa2",   "gesa3",   "gt2",   "khb05250", "lseu",   "misc03", "misc06",  "misc07",
                               "mod008",  "mod010",  "p0033", "p0201",   "p0282",   "p0548",  "p2756",   "pk1",
                               "qnet1",   "rgn",     "stein27", "stein45", "vpm1",  "vpm2"};
// Derived from the table, so both DenseRange calls below follow when a model is added or removed.
constexpr int kModelCount = static_cast<int>(sizeof(kModels) / sizeof(kModels[0]));

struct loaded {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    zelmo::node_workspace* ws = nullptr;
    bool ok = false;
    // Each step runs only if the ones before it succeeded, and ok ends up true only when all of
    // them did. A failure part way leaves the handles in the members for the destructor.
    explicit loaded(const char* name) {
        int st = 0;
        env = ZLMopenZELMO(&st);
        lp = env != nullptr ? ZLMcreateprob(env, &st, name) : nullptr;
        const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz";
        ok = lp != nullptr && ZLMreadcopyprob(env, lp, path.c_str(), nullptr) == 0;
        if (ok) ok = zelmo::chg_flush(raw_env(), raw()) == 0 && zelmo::mip_ext_create(raw_env(), raw()) == 0;
        if (ok) ok = zelmo::bc_state_create(raw_env(), raw(), 0, 0, nullptr) == 0;
        // state() reads through lp->mip, so it is called only after the extension and the solve
        // state have been created. The && chain keeps the set-up order: root set-up, row view,
        // long row store, then the workspace sized by the model's columns and rows.
        if (ok) {
            zelmo::mip_solve_state* s = state();
            ok = zelmo::bc_state_setup_root(raw_env(), raw(), s) == 0 &&
                 zelmo::mpre_rowview_build(raw_env(), raw(), s) == 0 &&
                 zelmo::mpre_build_long_row_store(raw_env(), raw(), s, nullptr) == 0 &&
                 zelmo::node_ws_create(raw_env(), &ws, raw()->data->ncols, raw()->data->nrows, 0) == 0;
        }
    }
    // Releases in reverse order of creation: the workspace and the problem are both freed through
    // the environment, which therefore closes last.
    ~loaded() {
        zelmo::node_ws_free(raw_env(), &ws);
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        if (env != nullptr) ZLMcloseZELMO(&env);
    }
    // The public handles and the internal records are the same objects under different pointer
    // types, so these casts transfer no ownership.
    zelmo::zlmenv* raw_env() { return reinterpret_cast<zelmo::zlmenv*>(env); }
    zelmo::zlmlp* raw() { return reinterpret_cast<zelmo::zlmlp*>(lp); }
    zelmo::mip_solve_state* state() { return raw()->mip->solve_state; }
};

void BM_RootPropagation(benchmark::State& st) {
    loaded m(kModels[st.range(0)]);
    if (!m.ok) {
        st.SkipWithError("model not available");
        return;
    }
    const int n = m.raw()->data->ncols;
    zelmo::mip_solve_state* s = m.state();
    std::vector<double> lo(n), up(n);
    double ticks = 0;
    for (auto _ : st) {
        st.PauseTiming();
        // Each iteration copies the global bounds again, so a pass never starts from bounds that
        // an earlier pass has already tightened. The copies and the view set-up happen while the
        // timer is paused.
        lo.assign(s->global_lb, s->global_lb + n);
        up.assign(s->global_ub, s->global_ub + n);
        zelmo::prop_view v{};
        zelmo::mpre_prop_view_fill(&v, m.raw(), s, lo.data(), up.data());
        // The deterministic counter keeps running across iterations, so one pass is measured as
        // the difference between two readings.
        const std::uint64_t before = zelmo::clk_count(zelmo::clk_current(m.raw_env()));
        st.ResumeTiming();
        std::int64_t changes = 0;
        zelmo::mpre_propagate_bounds(m.raw_env(), s, m.ws, &v, 3, 0, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                     &changes, nullptr, nullptr, nullptr, nullptr);
        st.PauseTiming();
        // Overwritten in each iteration: the counter reported at the end belongs to the last pass
        // and is neither a sum nor an average.
        ticks = zelmo::clk_ticks_from_count(zelmo::clk_count(zelmo::clk_current(m.raw_env())) - before);
        st.ResumeTiming();
    }
    st.counters["ticks"] = ticks;
    st.SetLabel(kModels[st.range(0)]);
}

// One solve of the model's continuous relaxation from scratch.
void BM_RootRelaxation(benchmark::State& st) {
    // Uses the same loader as the propagation benchmark although only env and lp are needed here,
    // so a model whose root set-up fails is skipped in both.
    loaded m(kModels[st.range(0)]);
    if (!m.ok) {
        st.SkipWithError("model not available");
        return;
    }
    for (auto _ : st) {
        st.PauseTiming();
        // A fresh clone per iteration keeps an earlier solve's basis from giving the next one a
        // head start. The type change is made on the clone, so m.lp stays a mixed integer problem.
        // Cloning and freeing are outside the timed part, which is ZLMlpopt alone.
        ZLMLPptr copy = ZLMcloneprob(m.env, m.lp, nullptr);
        ZLMchgprobtype(m.env, copy, ZLMPROB_LP);
        st.ResumeTiming();
        ZLMlpopt(m.env, copy);
        st.PauseTiming();
        ZLMfreeprob(m.env, &copy);
        st.ResumeTiming();
    }
    st.SetLabel(kModels[st.range(0)]);
}

// Both benchmarks share the index range and the time unit, so results with the same index can be
// compared directly.
BENCHMARK(BM_RootPropagation)->DenseRange(0, kModelCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RootRelaxation)->DenseRange(0, kModelCount - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

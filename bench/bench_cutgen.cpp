// The rounding generators (types 3 to 6) on base rows aggregated from
// MIPLIB 3 models: each model's LP relaxation is solved, a workspace is set
// up from it, and every model row (slack included) is handed to the
// generator once per iteration. Time per call = iteration time / rows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mip/cuts/generators/cutgen.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace {

using namespace zelmo;
using zelmo::zlmenv;
using zelmo::zlmlp;

struct model_rows {
    ZLMENVptr env = nullptr;
    ZLMLPptr model = nullptr, relaxation = nullptr;
    cutgen_workspace* ws = nullptr;
    std::vector<cutgen_row*> rows;
    cutgen_row* out = nullptr;

    explicit model_rows(const std::string& name) {
        int status = 0;
        env = ZLMopenZELMO(&status);
        const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz";
        model = ZLMcreateprob(env, &status, "model");
        relaxation = ZLMcreateprob(env, &status, "relaxation");
        if (ZLMreadcopyprob(env, model, path.c_str(), nullptr) != 0 ||
            ZLMreadcopyprob(env, relaxation, path.c_str(), nullptr) != 0 ||
            ZLMchgprobtype(env, relaxation, 0) != 0 || ZLMlpopt(env, relaxation) != 0)
            return;
        auto* e = reinterpret_cast<zlmenv*>(env);
        auto* p = reinterpret_cast<zlmlp*>(model);
        auto* r = reinterpret_cast<zlmlp*>(relaxation);
        if (cutgen_ws_create(e, &ws, p, r, nullptr, 1, 1) != 0 || cutgen_setup(e, ws, p, r, nullptr) != 0) return;
        for (int i = 0; i < ws->nrows; ++i) {
            cutgen_row* row = nullptr;
            if (cutgen_row_create(e, &row, ws) != 0) return;
            cutgen_row_add_ws_row(row, ws, i, clk_dummy_counter(), 1.0);
            rows.push_back(row);
        }
        cutgen_row_create(e, &out, ws);
    }
    ~model_rows() {
        auto* e = reinterpret_cast<zlmenv*>(env);
        for (cutgen_row*& r : rows) cutgen_row_free(e, &r);
        cutgen_row_free(e, &out);
        cutgen_ws_free(e, &ws);
        ZLMfreeprob(env, &model);
        ZLMfreeprob(env, &relaxation);
        ZLMcloseZELMO(&env);
    }
};

const char* const kModels[] = {"p0033", "fixnet6", "khb05250", "misc06", "qnet1", "gesa2", "vpm2", "dcmulti"};

void run_generator(benchmark::State& state) {
    model_rows m(kModels[state.range(0)]);
    if (m.out == nullptr) {
        state.SkipWithError("model or relaxation unavailable");
        return;
    }
    auto* e = reinterpret_cast<zlmenv*>(m.env);
    detclock* t = clk_dummy_counter();
    const int type = static_cast<int>(state.range(1));
    double cuts = 0;
    for (auto _ : state) {
        for (cutgen_row* base : m.rows) {
            double score = 0, delta = 0;
            cutgen_row_clear(m.out, t);
            const double* x = m.ws->xlp;
            switch (type) {
                case 3: cutgen_cmir(e, m.ws, base, x, m.out, &delta, 0.5, 0.05, -0.001, &score, t); break;
                case 4: cutgen_gmi_lattice(e, m.ws, base, x, nullptr, nullptr, 0.05, -0.001, m.out, &score, t); break;
                case 5: cutgen_strong_cg(e, m.ws, base, x, m.out, &score, 0.5, 0.05, -0.001, t); break;
                default: cutgen_flowcover(e, m.ws, base, x, m.out, &score, -0.001, t); break;
            }
            cuts += score > 0;
        }
    }
    state.SetLabel(std::string(kModels[state.range(0)]) + " type " + std::to_string(type));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m.rows.size()));
    state.counters["cuts_per_pass"] = cuts / static_cast<double>(state.iterations());
}

BENCHMARK(run_generator)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {3, 4, 5, 6}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

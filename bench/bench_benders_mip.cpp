// The mixed-integer Benders solve against plain branch and cut on the same
// model: generated two-stage MILPs with an integer first stage (facility
// location with binary openings, newsvendors with integer orders) at 10 to
// 1000 scenarios, under the annotation (strategy 1) and the automatic
// partition (strategy 3), and the direct search (strategy -1). Counters:
// the deterministic ticks, the nodes, the Benders cuts, the rounds of the
// master and the objective's distance from the direct optimum.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "common/two_stage_models.hpp"
#include "mip/benders/benders.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

struct session {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    session() {
        int st = 0;
        env = ZLMopenZELMO(&st);
        lp = ZLMcreateprob(env, &st, "bench");
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    }
    ~session() {
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    void annotate(const std::vector<int>& blocks) {
        int index = -1;
        ZLMnewlongannotation(env, lp, ZLM_BENDERS_ANNOTATION, 0);
        ZLMgetlongannotationindex(env, lp, ZLM_BENDERS_ANNOTATION, &index);
        std::vector<int> cols(blocks.size());
        std::vector<long long> values(blocks.begin(), blocks.end());
        for (std::size_t j = 0; j < cols.size(); ++j) cols[j] = static_cast<int>(j);
        ZLMsetlongannotations(env, lp, index, ZLM_ANNOTATIONOBJ_COL, static_cast<int>(cols.size()), cols.data(),
                              values.data());
    }
};

twostage::model make(int family, int scenarios) {
    switch (family) {
        case 0: return twostage::facility_location(10, 20, scenarios);
        default: return twostage::newsvendor(10, scenarios);
    }
}

struct outcome {
    int rc = -1;
    double value = 0.0;
    double ticks = 0.0;
    double nodes = 0.0;
    double cuts = 0.0;
};

// mode 0: Benders with the scenario annotation (strategy 1); 1: the
// automatic partition (strategy 3); 2: plain branch and cut.
outcome solve(const twostage::model& m, int mode) {
    session s;
    m.load(s.env, s.lp, true);
    const int strategy = mode == 0 ? ZLM_BENDERSSTRATEGY_USER
                         : mode == 1 ? ZLM_BENDERSSTRATEGY_FULL
                                     : ZLM_BENDERSSTRATEGY_OFF;
    if (mode == 0) s.annotate(m.block);
    ZLMsetintparam(s.env, ZLM_PARAM_BENDERSSTRATEGY, strategy);
    outcome o;
    double t0 = 0.0, t1 = 0.0;
    ZLMgetdettime(s.env, &t0);
    o.rc = mode == 2 ? ZLMmipopt(s.env, s.lp) : ZLMbendersopt(s.env, s.lp);
    ZLMgetdettime(s.env, &t1);
    o.ticks = t1 - t0;
    ZLMgetobjval(s.env, s.lp, &o.value);
    o.nodes = ZLMgetnodecnt(s.env, s.lp);
    int cuts = 0;
    ZLMgetnumcuts(s.env, s.lp, ZLM_CUT_BENDERS, &cuts);
    o.cuts = cuts;
    return o;
}

// With ZELMO_BENCH_MPS_DIR set, each model's extensive form is written
// there once (facility_S.mps, newsvendor_S.mps), for bench/benders_cbc.sh
// to time another solver on the same models.
void write_extensive_form(const twostage::model& m, std::int64_t family, std::int64_t scenarios) {
    const char* dir = std::getenv("ZELMO_BENCH_MPS_DIR");
    if (dir == nullptr) return;
    session s;
    m.load(s.env, s.lp, true);
    const std::string path = std::string(dir) + "/" + (family == 0 ? "facility_" : "newsvendor_") +
                             std::to_string(scenarios) + ".mps";
    ZLMwriteprob(s.env, s.lp, path.c_str(), nullptr);
}

void BM_TwoStageMilp(benchmark::State& st) {
    const twostage::model m = make(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    const int mode = static_cast<int>(st.range(2));
    // The direct optimum of each model, solved once by plain branch and cut.
    static std::map<std::pair<std::int64_t, std::int64_t>, double> direct;
    const auto key = std::make_pair(st.range(0), st.range(1));
    if (direct.find(key) == direct.end()) {
        direct[key] = solve(m, 2).value;
        write_extensive_form(m, st.range(0), st.range(1));
    }
    const double reference = direct[key];
    for (auto _ : st) {
        const outcome o = solve(m, mode);
        if (o.rc != 0) st.SkipWithError("solve failed");
        st.counters["ticks"] = o.ticks;
        st.counters["nodes"] = o.nodes;
        st.counters["benders_cuts"] = o.cuts;
        st.counters["rel_error"] = std::fabs(o.value - reference) / (1.0 + std::fabs(reference));
    }
}
BENCHMARK(BM_TwoStageMilp)
    ->ArgsProduct({{0, 1}, {10, 100, 300, 1000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

// The continuous Benders solve against the direct LP solve of the same
// model: generated two-stage LPs (newsvendor, farmer and facility-location
// relaxations, 10 to 1000 scenarios) and netlib LPs with their first third
// of columns as master. Counters: the Benders iterations, the cuts in the
// master, the deterministic ticks and the objective's distance from the
// direct optimum.
#include <benchmark/benchmark.h>

#include <cmath>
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
        case 0: return twostage::newsvendor(20, scenarios);
        case 1: return twostage::facility_location(10, 50, scenarios);
        default: return twostage::farmer(scenarios);
    }
}

double direct_value(const twostage::model& m) {
    session s;
    m.load(s.env, s.lp, false);
    ZLMsetintparam(s.env, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF);
    ZLMlpopt(s.env, s.lp);
    double v = 0.0;
    ZLMgetobjval(s.env, s.lp, &v);
    return v;
}

void report(benchmark::State& st, session& s, double ticks, double reference) {
    double v = 0.0;
    ZLMgetobjval(s.env, s.lp, &v);
    st.counters["ticks"] = ticks;
    st.counters["rel_error"] = std::fabs(v - reference) / (1.0 + std::fabs(reference));
    const auto* r = reinterpret_cast<zelmo::zlmlp*>(s.lp)->benders;
    if (r != nullptr && r->model != nullptr) {
        st.counters["iterations"] = static_cast<double>(r->model->iterations);
        st.counters["cuts"] = r->model->master->data->nrows - r->model->master_rows;
    }
}

// mode 0: Benders with the scenario annotation; 1: the direct solve.
void BM_TwoStageLp(benchmark::State& st) {
    const twostage::model m = make(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
    const bool benders = st.range(2) == 0;
    const double reference = direct_value(m);
    for (auto _ : st) {
        st.PauseTiming();
        session s;
        m.load(s.env, s.lp, false);
        if (benders) s.annotate(m.block);
        else ZLMsetintparam(s.env, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF);
        double t0 = 0.0, t1 = 0.0;
        ZLMgetdettime(s.env, &t0);
        st.ResumeTiming();
        const int rc = benders ? ZLMbendersopt(s.env, s.lp) : ZLMlpopt(s.env, s.lp);
        st.PauseTiming();
        ZLMgetdettime(s.env, &t1);
        if (rc != 0) st.SkipWithError("solve failed");
        report(st, s, t1 - t0, reference);
        st.ResumeTiming();
    }
}
BENCHMARK(BM_TwoStageLp)
    ->ArgsProduct({{0, 1, 2}, {10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

const char* const kNetlib[] = {"afiro", "sc50a", "sc50b", "sc105", "adlittle", "blend", "share2b", "kb2", "stocfor1"};

void BM_AnnotatedNetlib(benchmark::State& st) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + kNetlib[st.range(0)] + ".mps.gz";
    const bool benders = st.range(1) == 0;
    for (auto _ : st) {
        st.PauseTiming();
        session s;
        if (ZLMreadcopyprob(s.env, s.lp, path.c_str(), nullptr) != 0) {
            st.SkipWithError("model absent");
            break;
        }
        const int n = ZLMgetnumcols(s.env, s.lp);
        std::vector<int> blocks(static_cast<std::size_t>(n), 1);
        for (int j = 0; j < n / 3; ++j) blocks[j] = 0;
        if (benders) s.annotate(blocks);
        else ZLMsetintparam(s.env, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF);
        double t0 = 0.0, t1 = 0.0;
        ZLMgetdettime(s.env, &t0);
        st.ResumeTiming();
        const int rc = benders ? ZLMbendersopt(s.env, s.lp) : ZLMlpopt(s.env, s.lp);
        st.PauseTiming();
        ZLMgetdettime(s.env, &t1);
        if (rc != 0) st.SkipWithError("solve failed");
        st.counters["ticks"] = t1 - t0;
        const auto* r = reinterpret_cast<zelmo::zlmlp*>(s.lp)->benders;
        if (r != nullptr && r->model != nullptr) {
            st.counters["iterations"] = static_cast<double>(r->model->iterations);
            st.counters["cuts"] = r->model->master->data->nrows - r->model->master_rows;
        }
        st.ResumeTiming();
    }
}
BENCHMARK(BM_AnnotatedNetlib)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

// The solve state's creation and the root tables on the largest MIPLIB 3
// models, beside the time of one LP solve of the same model's relaxation:
// the set-up should cost well under one LP solve.
#include <benchmark/benchmark.h>

#include <string>

#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/covers/row_pairs.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/mip_records.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

struct loaded {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    bool ok = false;
    explicit loaded(const char* name) {
        int st = 0;
        env = ZLMopenZELMO(&st);
        lp = env != nullptr ? ZLMcreateprob(env, &st, name) : nullptr;
        const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz";
        ok = lp != nullptr && ZLMreadcopyprob(env, lp, path.c_str(), nullptr) == 0;
        if (ok) ok = zelmo::chg_flush(raw_env(), raw()) == 0 && zelmo::mip_ext_create(raw_env(), raw()) == 0;
    }
    ~loaded() {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        if (env != nullptr) ZLMcloseZELMO(&env);
    }
    zelmo::zlmenv* raw_env() { return reinterpret_cast<zelmo::zlmenv*>(env); }
    zelmo::zlmlp* raw() { return reinterpret_cast<zelmo::zlmlp*>(lp); }
};

const char* const kModels[] = {"p2756", "mod010", "10teams", "gesa2", "misc06", "qnet1"};

// Runs body on the model the benchmark's argument names, or skips.
template <class Body>
void on_model(benchmark::State& st, Body body) {
    loaded m(kModels[st.range(0)]);
    if (!m.ok) {
        st.SkipWithError("model not available");
        return;
    }
    body(m);
    st.SetLabel(kModels[st.range(0)]);
}

void BM_StateCreate(benchmark::State& st) {
    on_model(st, [&st](loaded& m) {
        // flags 0: never reuse, so every round builds the state anew.
        for (auto _ : st)
            if (zelmo::bc_state_create(m.raw_env(), m.raw(), 0, 0, nullptr) != 0) st.SkipWithError("create failed");
    });
}

void BM_StateSetupRoot(benchmark::State& st) {
    on_model(st, [&st](loaded& m) {
        for (auto _ : st) {
            st.PauseTiming();
            zelmo::bc_state_create(m.raw_env(), m.raw(), 0, 0, nullptr);
            zelmo::mip_solve_state* s = m.raw()->mip->solve_state;
            st.ResumeTiming();
            if (zelmo::bc_state_setup_root(m.raw_env(), m.raw(), s) != 0 ||
                zelmo::bc_row_classes_build(m.raw_env(), m.raw(), s) != 0)
                st.SkipWithError("set-up failed");
        }
    });
}

// The root marks of the knapsack rows over every row and direction, from
// fresh flag words each round.
void BM_KrowRootPass(benchmark::State& st) {
    on_model(st, [&st](loaded& m) {
        zelmo::bc_state_create(m.raw_env(), m.raw(), 0, 0, nullptr);
        zelmo::mip_solve_state* s = m.raw()->mip->solve_state;
        if (zelmo::bc_state_setup_root(m.raw_env(), m.raw(), s) != 0) st.SkipWithError("set-up failed");
        for (auto _ : st) {
            st.PauseTiming();
            zelmo::mpre_row_words_init(m.raw_env(), m.raw(), s);
            st.ResumeTiming();
            std::int32_t strengthened = 0, short_count = 0;
            std::int64_t short_nnz = 0;
            if (zelmo::krow_root_pass(m.raw_env(), m.raw(), s, &strengthened, &short_count, &short_nnz) != 0)
                st.SkipWithError("root pass failed");
        }
    });
}

// The row pairs of the model (each round replaces the list).
void BM_RowpairBuild(benchmark::State& st) {
    on_model(st, [&st](loaded& m) {
        zelmo::bc_state_create(m.raw_env(), m.raw(), 0, 0, nullptr);
        zelmo::mip_solve_state* s = m.raw()->mip->solve_state;
        if (zelmo::bc_state_setup_root(m.raw_env(), m.raw(), s) != 0) st.SkipWithError("set-up failed");
        for (auto _ : st)
            if (zelmo::rowpair_build(m.raw_env(), m.raw(), s) != 0) st.SkipWithError("pairs failed");
        st.counters["pairs"] = s->row_pairs != nullptr ? s->row_pairs->count : 0;
    });
}

// One solve of the model's continuous relaxation from scratch.
void BM_RelaxationSolve(benchmark::State& st) {
    on_model(st, [&st](loaded& m) {
        for (auto _ : st) {
            st.PauseTiming();
            ZLMLPptr copy = ZLMcloneprob(m.env, m.lp, nullptr);
            ZLMchgprobtype(m.env, copy, ZLMPROB_LP);
            st.ResumeTiming();
            ZLMlpopt(m.env, copy);
            st.PauseTiming();
            ZLMfreeprob(m.env, &copy);
            st.ResumeTiming();
        }
    });
}

BENCHMARK(BM_StateCreate)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateSetupRoot)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KrowRootPass)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowpairBuild)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelaxationSolve)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

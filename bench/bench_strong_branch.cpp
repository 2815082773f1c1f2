// ZLMstrongbranch on the fractional integer columns of MIPLIB 3 root
// relaxations: the same call serially and with 4 threads (the speed-up is
// the ratio of the two times of a model). Every iteration starts from the
// solved relaxation the call hands back.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// Trial iterations per side, as the search's default.
constexpr int kTrialIterations = 50;

void strong_branch(benchmark::State& state, std::string name, int threads) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMLPptr lp = env != nullptr ? ZLMcreateprob(env, &st, name.c_str()) : nullptr;
    const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz";
    if (lp == nullptr || ZLMreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
        state.SkipWithError("model not readable");
        if (env != nullptr) ZLMcloseZELMO(&env);
        return;
    }
    const int n = ZLMgetnumcols(env, lp);
    std::vector<char> ctype(n);
    ZLMgetctype(env, lp, ctype.data(), 0, n - 1);
    ZLMchgprobtype(env, lp, ZLMPROB_LP);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
    std::vector<double> x(n);
    std::vector<int> cols;
    if (ZLMdualopt(env, lp) == 0 && ZLMgetx(env, lp, x.data(), 0, n - 1) == 0)
        for (int j = 0; j < n; ++j) {
            const double f = x[j] - std::floor(x[j]);
            if (ctype[j] != 'C' && f > 1e-6 && f < 1 - 1e-6) cols.push_back(j);
        }
    const int cnt = static_cast<int>(cols.size());
    std::vector<double> down(cnt), up(cnt);
    for (auto _ : state) {
        if (cnt == 0 || ZLMstrongbranch(env, lp, cols.data(), cnt, down.data(), up.data(), kTrialIterations) != 0) {
            state.SkipWithError("strong branching failed");
            break;
        }
    }
    state.counters["columns"] = cnt;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

const int registered = [] {
    for (const char* name : {"10teams", "dcmulti", "fixnet6", "gesa2", "misc07", "mod010", "p2756", "qnet1"})
        for (int threads : {1, 4})
            benchmark::RegisterBenchmark(("strongbranch/" + std::string(name) + "/threads:" + std::to_string(threads)).c_str(),
                                         strong_branch, std::string(name), threads)
                ->Unit(benchmark::kMillisecond);
    return 0;
}();

}  // namespace

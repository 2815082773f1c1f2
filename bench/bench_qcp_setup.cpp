// Presolve set-up of generated convex QCPs of 10^3 to 10^5 columns: one
// dense constraint (a positive definite Q over 400 columns, factored) and
// a sparse constraint per four columns (a 2x2 positive definite block and a
// linear term). Set-up builds the cone plan, factors every non-diagonal
// entry and counts the reformulation; the load of the plan is not built,
// so the set-up answers 1811 and that is what is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "env/env.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"

namespace zelmo {
namespace {

zlmlp* generated(zlmenv* env, int n) {
    int st = 0;
    zlmlp* lp = lp_create(env, &st, "qcp");
    const std::vector<double> obj(n, 1.0), lb(n, -10.0), ub(n, 10.0);
    const std::vector<std::int64_t> beg(n + 1, 0);
    const std::vector<int> cnt(n, 0);
    lp_copy_lp(env, lp, n, 0, 1, obj.data(), nullptr, nullptr, beg.data(), cnt.data(), nullptr, nullptr, lb.data(),
               ub.data(), nullptr, nullptr, nullptr);
    // Dense: x'(I + 0.01·11')x <= 100 over the first d columns.
    const int d = std::min(n, 400);
    std::vector<int> qr, qc;
    std::vector<double> qv;
    for (int j = 0; j < d; ++j)
        for (int i = j; i < d; ++i) {
            qr.push_back(i), qc.push_back(j);
            qv.push_back(i == j ? 1.01 : 0.02);
        }
    qcp_add_qconstr(env, lp, 0, static_cast<int>(qv.size()), 'L', nullptr, 100.0, nullptr, qr.data(), qc.data(),
                    qv.data(), nullptr);
    // Sparse: x_a^2 + x_a x_b + x_b^2 + x_c <= 5 for every fourth column.
    for (int a = 0; a + 2 < n; a += 4) {
        const int r[] = {a, a + 1, a + 1}, c[] = {a, a, a + 1};
        const double v[] = {1.0, 1.0, 1.0};
        const int li[] = {a + 2};
        const double lv[] = {1.0};
        qcp_add_qconstr(env, lp, 1, 3, 'L', li, 5.0, lv, r, c, v, nullptr);
    }
    return lp;
}

void BM_QcpSetup(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    int st = 0;
    zlmenv* env = env_open(&st);
    zlmlp* lp = generated(env, n);
    int rc = 0;
    for (auto _ : state) {
        rc = pre_setup_state(env, lp, 0, 0, 0);
        state.PauseTiming();
        pre_free_state(env, lp);
        state.ResumeTiming();
    }
    state.counters["status"] = rc;
    state.counters["qconstrs"] = qcp_get_num_qconstrs(env, lp);
    lp_free(env, &lp);
    env_close(&env);
}
BENCHMARK(BM_QcpSetup)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelmo

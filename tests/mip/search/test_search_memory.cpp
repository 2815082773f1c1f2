// The MIP search under allocation failures: at one and at two threads a
// failure anywhere ends the solve with 1001 or with a valid answer (the
// known optimum, or an incumbent that satisfies the model), never a hang
// and never an answer that lost the failure on the way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <vector>

#include "env/env.hpp"
#include "mip/miplib_search.hpp"

namespace {

// Refuses the request numbered fail_at (from 0) and counts every request;
// atomic, since the search's threads share the environment's allocator.
struct counted_failure {
    zelmo::mem_allocator ops{};
    zelmo::mem_allocator* base;
    long fail_at;
    std::atomic<long> seen{0};
    static counted_failure* of(zelmo::mem_allocator* a) { return reinterpret_cast<counted_failure*>(a); }
    static bool pass(zelmo::mem_allocator* a) { return of(a)->seen.fetch_add(1) != of(a)->fail_at; }
    counted_failure(zelmo::mem_allocator* b, long at) : base(b), fail_at(at) {
        ops.self = &ops;
        ops.malloc = [](zelmo::mem_allocator* a, std::uint64_t n) {
            return pass(a) ? of(a)->base->malloc(of(a)->base, n) : nullptr;
        };
        ops.calloc = [](zelmo::mem_allocator* a, std::uint64_t n, std::uint64_t z) {
            return pass(a) ? of(a)->base->calloc(of(a)->base, n, z) : nullptr;
        };
        ops.memalign = [](zelmo::mem_allocator* a, std::uint64_t al, std::uint64_t n) {
            return pass(a) ? of(a)->base->memalign(of(a)->base, al, n) : nullptr;
        };
        ops.realloc = [](zelmo::mem_allocator* a, void* q, std::uint64_t n) {
            return pass(a) ? of(a)->base->realloc(of(a)->base, q, n) : nullptr;
        };
        ops.free = [](zelmo::mem_allocator* a, void* q) { of(a)->base->free(of(a)->base, q); };
    }
};

struct outcome {
    int rc = -1, status = 0, objrc = -1;
    double objective = NAN;
    std::vector<double> x;
    long requests = 0;
};

class SearchMemory : public ::testing::TestWithParam<int> {
protected:
    // One solve of the model with the request fail_at refused (-1: none).
    // The solve runs beside a guard that aborts the run when it never
    // returns: a hang is the fault, and no later test could run anyway.
    outcome solve(const std::string& file, int threads, long fail_at) {
        auto run = [&]() {
            outcome o;
            int st = 0;
            ZLMENVptr env = ZLMopenZELMO(&st);
            ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
            ZLMLPptr lp = ZLMcreateprob(env, &st, "m");
            EXPECT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), nullptr), 0);
            auto* e = reinterpret_cast<zelmo::zlmenv*>(env);
            zelmo::mem_allocator* saved = e->allocator;
            counted_failure fail(saved, fail_at);
            e->allocator = &fail.ops;
            o.rc = ZLMmipopt(env, lp);
            e->allocator = saved;
            o.requests = fail.seen.load();
            o.status = ZLMgetstat(env, lp);
            o.objrc = ZLMgetobjval(env, lp, &o.objective);
            if (o.objrc == 0) {
                o.x.resize(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
                if (ZLMgetx(env, lp, o.x.data(), 0, static_cast<int>(o.x.size()) - 1) != 0) o.x.clear();
            }
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
            return o;
        };
        auto job = std::async(std::launch::async, run);
        if (job.wait_for(std::chrono::minutes(4)) != std::future_status::ready) {
            std::fprintf(stderr, "the MIP search never returned after refusing request %ld\n", fail_at);
            std::abort();
        }
        return job.get();
    }
};

TEST_P(SearchMemory, EndsWithNoMemoryOrAValidAnswer) {
    const int threads = GetParam();
    // lseu branches with strong-branching trials inside the sub-MIP
    // heuristics, where a refused request used to end as 1217.
    const std::string name = "lseu";
    const auto models = zelmo::miptest::miplib_models({name});
    const std::string file = zelmo::miptest::miplib_dir() + name + ".mps.gz";
    if (models.empty() || !std::ifstream(file).good()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const double optimum = models[0].optimum;
    const outcome clean = solve(file, threads, -1);
    ASSERT_EQ(clean.rc, 0);
    ASSERT_EQ(clean.status, ZLMMIP_OPTIMAL);
    ASSERT_NEAR(clean.objective, optimum, 1e-6);
    // Some hundred failure points spread over the run's requests.
    const long step = std::max(1L, clean.requests / 120);
    for (long at = 0; at < clean.requests; at += step) {
        SCOPED_TRACE(at);
        const outcome o = solve(file, threads, at);
        if (o.rc == ZLMERR_NO_MEMORY) continue;
        EXPECT_EQ(o.rc, 0);
        // A run that answered must answer right: the optimum, or an
        // incumbent with a status that says so.
        if (o.status == ZLMMIP_OPTIMAL || o.status == ZLMMIP_OPTIMAL_TOL) {
            EXPECT_NEAR(o.objective, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
        } else {
            ADD_FAILURE() << "status " << o.status << " after a refused request, rc " << o.rc;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, SearchMemory, ::testing::Values(1, 2));

}  // namespace

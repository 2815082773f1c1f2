// A parallel MIQP search repeats exactly: the same model, settings and
// thread count give the same status, objective, node count and ticks. The
// node QPs of the auxiliary root tasks and of the search threads run on
// the QP simplex, whose work once went to the clock of the problem's root
// environment rather than to the clock of the thread that did it: the
// root's count then depended on when the other threads got their work
// done, and with it the order of every deterministic exchange.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct run_result {
    int rc = -1;
    int status = 0;
    double objective = 0;
    long long nodes = 0;
    double ticks = 0;
};

bool readable(const std::string& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

using solve_fn = std::function<int(ZLMENVptr, ZLMLPptr)>;

// One solve in an environment of its own, so that every run's ticks count
// from the same start.
run_result solve_once(const std::string& file, int threads, const solve_fn& solve) {
    run_result r;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return r;
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "repeat");
    if (lp != nullptr && ZLMreadcopyprob(env, lp, file.c_str(), nullptr) == 0) {
        r.rc = solve(env, lp);
        r.status = ZLMgetstat(env, lp);
        ZLMgetobjval(env, lp, &r.objective);
        r.nodes = ZLMgetnodecnt(env, lp);
        ZLMgetdettime(env, &r.ticks);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return r;
}

// Three runs at eight threads: the auxiliary root tasks and the search
// threads all solve node QPs beside the root.
void expect_repeats(const std::string& file, const solve_fn& solve) {
    const run_result first = solve_once(file, 8, solve);
    ASSERT_EQ(first.rc, 0);
    for (int k = 1; k < 3; ++k) {
        const run_result again = solve_once(file, 8, solve);
        ASSERT_EQ(again.rc, 0);
        EXPECT_EQ(again.status, first.status) << "run " << k;
        EXPECT_EQ(again.objective, first.objective) << "run " << k;
        EXPECT_EQ(again.nodes, first.nodes) << "run " << k;
        EXPECT_EQ(again.ticks, first.ticks) << "run " << k;
    }
}

// QSHARE2B with every third column integer: a MIQP of 41 nodes whose
// root tasks and tree solve node QPs on every thread.
TEST(MiqpRepeats, IntegerColumnsOfAQp) {
    const std::string file = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/QSHARE2B.mps.gz";
    if (!readable(file)) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    expect_repeats(file, [](ZLMENVptr env, ZLMLPptr lp) {
        const int n = ZLMgetnumcols(env, lp);
        std::vector<int> cols;
        for (int j = 0; j < n; j += 3) cols.push_back(j);
        const std::vector<char> types(cols.size(), 'I');
        if (int rc = ZLMchgctype(env, lp, static_cast<int>(cols.size()), cols.data(), types.data()); rc != 0)
            return rc;
        return ZLMmipopt(env, lp);
    });
}

// lseu with c'x <= 1119, one unit below its optimum, relaxed by squares:
// the relaxation is a MIQP over lseu's binaries (its first 3,000 nodes).
TEST(MiqpRepeats, FeasoptSquaresOfACutMip) {
    const std::string file = std::string(ZELMO_TEST_DATA) + "/miplib3/lseu.mps.gz";
    if (!readable(file)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    expect_repeats(file, [](ZLMENVptr env, ZLMLPptr lp) {
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> c(n);
        if (int rc = ZLMgetobj(env, lp, c.data(), 0, n - 1); rc != 0) return rc;
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j)
            if (c[j] != 0) {
                ind.push_back(j);
                val.push_back(c[j]);
            }
        const double rhs = 1119.0;
        const char sense = 'L';
        const int zero = 0;
        if (int rc = ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &zero, ind.data(),
                                val.data(), nullptr, nullptr);
            rc != 0)
            return rc;
        ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 3000);
        ZLMsetintparam(env, ZLM_PARAM_FEASOPTMODE, ZLM_FEASOPT_MIN_QUAD);
        const std::vector<double> rows(ZLMgetnumrows(env, lp), 1.0), cols(n, 1.0);
        return ZLMfeasopt(env, lp, rows.data(), nullptr, cols.data(), cols.data());
    });
}

}  // namespace

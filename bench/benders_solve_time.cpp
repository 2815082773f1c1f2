// One MIP model solved on one thread under a Benders strategy, for
// bench/compare_benders_miplib.sh:
//
//   benders_solve_time file strategy [seconds [gap]]
//
// gap is the relative MIP gap (default: the parameter's own default); a
// small one makes runs comparable to the known optimum at 1e-6.
// strategy -1 is plain branch and cut (ZLMmipopt); 0 to 3 go through
// ZLMbendersopt. A second run with node limit 1 gives the bound after the
// root (for Benders: the root phase, then the master's root node), and a
// third the bound of the continuous relaxation, for the root gap closed.
//
// Prints one line: rc, MIP status, objective (none without a solution),
// best bound, nodes, seconds on the monotonic clock, deterministic ticks,
// Benders cuts, Benders loop iterations of the root phase, the worst row or
// bound violation of x against the model as read (relative to 1 + |rhs|),
// the worst integrality violation, the root bound and the relaxation bound.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mip/benders/benders.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

ZLMLPptr read_model(ZLMENVptr env, const char* file) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp != nullptr && ZLMreadcopyprob(env, lp, file, nullptr) != 0) ZLMfreeprob(env, &lp);
    return lp;
}

int optimize(ZLMENVptr env, ZLMLPptr lp, int strategy) {
    ZLMsetintparam(env, ZLM_PARAM_BENDERSSTRATEGY, strategy);
    const int rc = strategy < 0 ? ZLMmipopt(env, lp) : ZLMbendersopt(env, lp);
    ZLMsetintparam(env, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_AUTO);
    return rc;
}

// The worst bound and row violation and the worst fractionality of x,
// read against the model's own data.
void violations(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x, double* rows, double* fractional) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    std::vector<double> lb(n), ub(n), rhs(m), activity(m, 0.0);
    std::vector<char> sense(m), ctype(n, 'C');
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
    ZLMgetsense(env, lp, sense.data(), 0, m - 1);
    ZLMgetctype(env, lp, ctype.data(), 0, n - 1);
    const int nz = ZLMgetnumnz(env, lp);
    std::vector<int> beg(n + 1), ind(std::max(nz, 1));
    std::vector<double> val(std::max(nz, 1));
    int got = 0, surplus = 0;
    ZLMgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1);
    beg[n] = got;
    *rows = 0.0;
    *fractional = 0.0;
    for (int j = 0; j < n; ++j) {
        *rows = std::max({*rows, lb[j] - x[j], x[j] - ub[j]});
        if (ctype[j] != 'C') *fractional = std::max(*fractional, std::fabs(x[j] - std::round(x[j])));
        for (int k = beg[j]; k < beg[j + 1]; ++k) activity[ind[k]] += val[k] * x[j];
    }
    for (int i = 0; i < m; ++i) {
        const double scale = 1.0 + std::fabs(rhs[i]);
        if (sense[i] != 'G') *rows = std::max(*rows, (activity[i] - rhs[i]) / scale);
        if (sense[i] != 'L') *rows = std::max(*rows, (rhs[i] - activity[i]) / scale);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: benders_solve_time file strategy [seconds [gap]]\n");
        return 2;
    }
    const int strategy = std::atoi(argv[2]);
    const double limit = argc > 3 ? std::atof(argv[3]) : 60.0;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, limit);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    if (argc > 4) ZLMsetdblparam(env, ZLM_PARAM_EPGAP, std::atof(argv[4]));
    ZLMLPptr lp = read_model(env, argv[1]);
    if (lp == nullptr) {
        std::fprintf(stderr, "could not read '%s'\n", argv[1]);
        ZLMcloseZELMO(&env);
        return 1;
    }
    double t0 = 0.0, t1 = 0.0;
    ZLMgetdettime(env, &t0);
    const auto w0 = std::chrono::steady_clock::now();
    const int rc = optimize(env, lp, strategy);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    ZLMgetdettime(env, &t1);
    const int mipstat = ZLMgetstat(env, lp);
    double value = 0.0, bound = NAN, worst = NAN, fractional = NAN;
    const bool has_value = rc == 0 && ZLMgetobjval(env, lp, &value) == 0;
    if (ZLMgetbestobjval(env, lp, &bound) != 0) bound = NAN;
    const int nodes = ZLMgetnodecnt(env, lp);
    int cuts = 0;
    ZLMgetnumcuts(env, lp, ZLM_CUT_BENDERS, &cuts);
    // On the presolved road the decomposition belongs to the reduced copy
    // the presolve record keeps, not to the problem as read.
    long long iterations = 0;
    const auto* inner = reinterpret_cast<const zelmo::zlmlp*>(lp);
    if ((inner->benders == nullptr || inner->benders->model == nullptr) && inner->presolve != nullptr &&
        inner->presolve->reduced_lp != nullptr)
        inner = inner->presolve->reduced_lp;
    long long solves = 0;
    if (inner->benders != nullptr && inner->benders->model != nullptr) {
        iterations = std::max<long long>(0, static_cast<long long>(inner->benders->model->iterations));
        const zelmo::benders_decomposition* dec = inner->benders->model->decomposition;
        if (dec != nullptr) solves = dec->worker_stats[1];
    }
    if (has_value) {
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> x(n);
        if (ZLMgetx(env, lp, x.data(), 0, n - 1) == 0) violations(env, lp, x, &worst, &fractional);
    }
    ZLMfreeprob(env, &lp);
    // The block solves of the full run, for per-visit figures (stderr, so
    // that the scripts reading the line do not see it).
    if (std::getenv("ZELMO_BENCH_BLOCK_SOLVES") != nullptr) std::fprintf(stderr, "block solves %lld\n", solves);
    // ZELMO_BENCH_ONLY_SOLVE leaves out the root and relaxation runs (their
    // columns read nan), so that a profile sees the full solve alone.
    const bool only_solve = std::getenv("ZELMO_BENCH_ONLY_SOLVE") != nullptr;

    double root = NAN, relax = NAN;
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 1);
    if (!only_solve && (lp = read_model(env, argv[1])) != nullptr) {
        if (optimize(env, lp, strategy) == 0 && ZLMgetbestobjval(env, lp, &root) != 0) root = NAN;
        ZLMfreeprob(env, &lp);
    }
    if (!only_solve && (lp = read_model(env, argv[1])) != nullptr) {
        if (ZLMchgprobtype(env, lp, ZLMPROB_LP) != 0 || ZLMlpopt(env, lp) != 0 || ZLMgetobjval(env, lp, &relax) != 0)
            relax = NAN;
        ZLMfreeprob(env, &lp);
    }
    if (has_value)
        std::printf("%d %d %.10g", rc, mipstat, value);
    else
        std::printf("%d %d none", rc, mipstat);
    std::printf(" %.10g %d %.3f %.0f %d %lld %.3g %.3g %.10g %.10g\n", bound, nodes, seconds, t1 - t0, cuts,
                iterations, worst, fractional, root, relax);
    ZLMcloseZELMO(&env);
    return 0;
}

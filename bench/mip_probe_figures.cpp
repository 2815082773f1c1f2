// One MIP solve on one thread, as bench/mip_solve_time runs it, with the
// figures of node probing the search's state keeps: for
// bench/probing_miplib.sh.
//
//   mip_probe_figures file [seconds] [ID=VALUE ...]
//
// Prints one line: MIP status, objective (none without an incumbent), best
// bound, nodes, solve seconds, ticks of the solve, then node probing's
// completed runs, binaries probed, changes applied (binary, other, cutting
// off the relaxation point) and ticks spent, and the ticks of the node
// relaxations; then the bound after the root (node limit 1) and the bound
// of the continuous relaxation.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/search/progress.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr int kNodeProbeRecord = 1;  // the state's shared counters of node probing
constexpr double kTickUnits = 1048576.0;

ZLMLPptr read_model(ZLMENVptr env, const char* file) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp != nullptr && ZLMreadcopyprob(env, lp, file, nullptr) != 0) ZLMfreeprob(env, &lp);
    return lp;
}

double bound_of(ZLMENVptr env, ZLMLPptr lp, bool mip) {
    double v = 0;
    if (mip ? ZLMgetbestobjval(env, lp, &v) : ZLMgetobjval(env, lp, &v)) return NAN;
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mip_probe_figures file [seconds] [ID=VALUE ...]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, argc > 2 ? std::atof(argv[2]) : 60.0);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    for (int a = 3; a < argc; ++a) {
        int id = 0;
        double value = 0;
        if (std::sscanf(argv[a], "%d=%lf", &id, &value) != 2 ||
            (ZLMsetintparam(env, id, static_cast<int>(value)) != 0 && ZLMsetdblparam(env, id, value) != 0)) {
            std::fprintf(stderr, "bad parameter setting '%s'\n", argv[a]);
            ZLMcloseZELMO(&env);
            return 2;
        }
    }
    ZLMLPptr lp = read_model(env, argv[1]);
    if (lp == nullptr) {
        std::fprintf(stderr, "could not read '%s'\n", argv[1]);
        ZLMcloseZELMO(&env);
        return 1;
    }
    double ticks0 = 0, ticks1 = 0;
    ZLMgetdettime(env, &ticks0);
    const auto t0 = std::chrono::steady_clock::now();
    status = ZLMmipopt(env, lp);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ZLMgetdettime(env, &ticks1);
    if (status != 0) {
        std::fprintf(stderr, "could not optimize '%s' (status %d)\n", argv[1], status);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return 1;
    }
    double value = 0;
    const bool has_value = ZLMgetobjval(env, lp, &value) == 0;
    const int mipstat = ZLMgetstat(env, lp);
    const double bound = bound_of(env, lp, true);
    const int nodes = ZLMgetnodecnt(env, lp);
    std::int64_t c[zelmo::kSharedCounterCount] = {};
    double relax_ticks = 0;
    zelmo::zlmlp* searched = zelmo::bc_searched_problem(reinterpret_cast<zelmo::zlmlp*>(lp));
    zelmo::mip_solve_state* s = searched != nullptr && searched->mip != nullptr ? searched->mip->solve_state : nullptr;
    if (s != nullptr) {
        if (zelmo::shared_counters* rec = s->shared_counts[kNodeProbeRecord]; rec != nullptr)
            zelmo::mipprog_counters_read(reinterpret_cast<zelmo::zlmenv*>(env), rec, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5],
                                         &c[6]);
        relax_ticks = static_cast<double>(s->node_relax_ticks) / kTickUnits;
    }
    ZLMfreeprob(env, &lp);

    double root = NAN, relax = NAN;
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 1);
    if ((lp = read_model(env, argv[1])) != nullptr) {
        if (ZLMmipopt(env, lp) == 0) root = bound_of(env, lp, true);
        ZLMfreeprob(env, &lp);
    }
    if ((lp = read_model(env, argv[1])) != nullptr) {
        if (ZLMchgprobtype(env, lp, ZLMPROB_LP) == 0 && ZLMlpopt(env, lp) == 0) relax = bound_of(env, lp, false);
        ZLMfreeprob(env, &lp);
    }
    if (has_value)
        std::printf("%d %.10g", mipstat, value);
    else
        std::printf("%d none", mipstat);
    std::printf(" %.10g %d %.6f %.2f %lld %lld %lld %lld %lld %.2f %.2f %.10g %.10g\n", bound, nodes, seconds,
                ticks1 - ticks0, static_cast<long long>(c[zelmo::kNodeProbeCalls]),
                static_cast<long long>(c[zelmo::kNodeProbeProbes]), static_cast<long long>(c[zelmo::kNodeProbeBinaryChanges]),
                static_cast<long long>(c[zelmo::kNodeProbeOtherChanges]), static_cast<long long>(c[zelmo::kNodeProbeCutoffChanges]),
                static_cast<double>(c[zelmo::kNodeProbeWork]) / kTickUnits, relax_ticks, root, relax);
    ZLMcloseZELMO(&env);
    return 0;
}

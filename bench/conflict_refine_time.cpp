// One MIPLIB model made infeasible by the row c'x <= z* - max(1, 1e-4 |z*|)
// (>= for a maximisation): the seconds of one ZLMmipopt that proves it
// infeasible, the seconds of the conflict refinement, the conflict's size
// and the sub-problem tests the refinement made, for
// bench/compare_conflict_mip.sh.
//
//   conflict_refine_time file optimum [mode] [threads]
//
// Prints one line: conflict status, refinement seconds, ZLMmipopt seconds,
// MIP status of that solve, conflict members (rows and bound sides), tests.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analysis/analysis.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ZLMLPptr read_below_optimum(ZLMENVptr env, const char* file, double z) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "model");
    if (lp == nullptr || ZLMreadcopyprob(env, lp, file, nullptr) != 0) return nullptr;
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> obj(n);
    ZLMgetobj(env, lp, obj.data(), 0, n - 1);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j)
        if (obj[j] != 0) {
            ind.push_back(j);
            val.push_back(obj[j]);
        }
    double offset = 0;
    ZLMgetobjoffset(env, lp, &offset);
    const bool minimize = ZLMgetobjsen(env, lp) == ZLM_MIN;
    const double gap = std::max(1.0, 1e-4 * std::fabs(z));
    const double rhs = (minimize ? z - gap : z + gap) - offset;
    const char sense = minimize ? 'L' : 'G';
    const int beg = 0;
    ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
               nullptr);
    return lp;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: conflict_refine_time file optimum [mode] [threads]\n");
        return 2;
    }
    const double z = std::atof(argv[2]);
    const int mode = argc > 3 ? std::atoi(argv[3]) : ZLM_CONFLICTALG_AUTO;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, argc > 4 ? std::atoi(argv[4]) : 1);
    ZLMLPptr solve = read_below_optimum(env, argv[1], z);
    ZLMLPptr refine = read_below_optimum(env, argv[1], z);
    if (solve == nullptr || refine == nullptr) return 1;
    double t = now();
    ZLMmipopt(env, solve);
    const double mip_s = now() - t;
    const int mip_stat = ZLMgetstat(env, solve);
    ZLMsetintparam(env, ZLM_PARAM_CONFLICTALG, mode);
    t = now();
    const int rc = ZLMrefineconflict(env, refine, nullptr, nullptr);
    const double refine_s = now() - t;
    int members = 0;
    const zelmo::conflict_record* rec = reinterpret_cast<zelmo::zlmlp*>(refine)->conflict;
    if (rec != nullptr)
        for (std::int64_t g = 0; g < rec->group_count; ++g) members += rec->group_status[g] >= 0 ? 1 : 0;
    std::printf("%d %.3f %.3f %d %d %llu\n", rc == 0 ? ZLMgetstat(env, refine) : -rc, refine_s, mip_s, mip_stat,
                members, rec != nullptr ? static_cast<unsigned long long>(rec->tests) : 0ULL);
    ZLMfreeprob(env, &solve);
    ZLMfreeprob(env, &refine);
    ZLMcloseZELMO(&env);
    return 0;
}

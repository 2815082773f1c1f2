// What the MIP presolve's row passes add on the shared MIPLIB 3 models:
// the presolve runs twice per model, with the row passes on (knapsack
// lifting and precedence pruning included) and with their skip bits set,
// and each run reports the reduced rows, columns and nonzeros, the
// coefficients changed, the presolve ticks and time, and the bound of the
// reduced problem's LP relaxation. The root gap closed is
// (LP bound after presolve - LP bound of the model) / (optimum - LP bound
// of the model).
//
//   build-rel/bench/mip_presolve_rows [DATA_DIR [ID=VALUE ...] [structure]]
//
// Integer parameters given by number override the defaults of the runs
// (knapsack lifting 1059=1, precedence pruning 2201=3). With the word
// structure the two runs compare the structure passes instead: clique
// strengthening and tightening, dominated row pairs, sparsification by
// equality rows and the SOS presolve.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "env/params.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "mip/presolve/structure/structure_passes.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace {

using zelmo::zlmenv;
using zelmo::zlmlp;

struct run_result {
    int status = -1;
    int rows = 0, cols = 0, nnz = 0;
    long long coefs = 0;
    unsigned long long ticks = 0;
    double seconds = 0, bound = NAN;
};

// The LP bound of a problem: a clone solved as an LP.
double lp_bound(ZLMENVptr env, ZLMLPptr lp) {
    int st = 0;
    ZLMLPptr c = ZLMcloneprob(env, lp, &st);
    if (c == nullptr) return NAN;
    double v = NAN;
    if (ZLMchgprobtype(env, c, 0) == 0 && ZLMlpopt(env, c) == 0 && ZLMgetstat(env, c) == ZLM_STAT_OPTIMAL)
        ZLMgetobjval(env, c, &v);
    ZLMfreeprob(env, &c);
    return v;
}

bool structure_passes = false;

run_result presolve_once(ZLMENVptr env, ZLMLPptr lp, bool row_passes) {
    zlmenv* e = reinterpret_cast<zlmenv*>(env);
    zlmlp* p = reinterpret_cast<zlmlp*>(lp);
    std::int64_t first = 0, second = 0;
    if (!row_passes && structure_passes) {
        for (int bit : {zelmo::kMpreSkipSosPresolve, zelmo::kMpreSkipSparsify, zelmo::kMpreSkipDominatedRows,
                        zelmo::kMpreSkipCliquePass, zelmo::kMpreSkipCliqueTighten})
            first |= std::int64_t{1} << bit;
    } else if (!row_passes) {
        for (int bit : {zelmo::kMpreSkipCoefReduce, zelmo::kMpreSkipIntegerRows, zelmo::kMpreSkipCoefStrengthen,
                        zelmo::kMpreSkipImpliedBounds, zelmo::kMpreSkipKnapsackLifting})
            first |= std::int64_t{1} << bit;
        second |= std::int64_t{1} << zelmo::kMpreSkipPrecedenceRows;
    }
    zelmo::param_set_long(e, 2189, first);
    zelmo::param_set_long(e, 2200, second);
    run_result r;
    zelmo::chg_flush(e, p);
    zelmo::detclock* ticks = zelmo::clk_current(e);
    const unsigned long long t0 = zelmo::clk_count(ticks);
    const auto w0 = std::chrono::steady_clock::now();
    r.status = zelmo::mpre_presolve(e, p, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    r.ticks = zelmo::clk_count(ticks) - t0;
    const zelmo::presolve_state* ps = p->presolve;
    // Without a state presolve changed nothing: the model is its own
    // reduced problem.
    if (r.status == 0 && (ps == nullptr || ps->reduced_lp != nullptr)) {
        ZLMLPptr red = ps == nullptr ? lp : reinterpret_cast<ZLMLPptr>(ps->reduced_lp);
        r.rows = ZLMgetnumrows(env, red);
        r.cols = ZLMgetnumcols(env, red);
        r.nnz = ZLMgetnumnz(env, red);
        r.coefs = ps == nullptr ? 0 : ps->coefs_changed;
        r.bound = lp_bound(env, red);
    }
    if (ps != nullptr) zelmo::pre_free_state(e, p);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = std::string(argc > 1 ? argv[1] : ZELMO_TEST_DATA "/miplib3") + "/";
    std::ifstream table(dir + "models.tsv");
    if (!table) {
        std::fprintf(stderr, "no models.tsv in %s\n", dir.c_str());
        return 1;
    }
    std::printf("%-9s %6s %6s %7s %6s %6s %7s %7s %9s %9s %8s %8s %7s %7s\n", "model", "rows", "cols", "nnz", "rows+",
                "cols+", "nnz+", "coefs+", "ticks", "ticks+", "sec", "sec+", "gap", "gap+");
    for (int k = 2; k < argc; ++k) structure_passes |= std::string(argv[k]) == "structure";
    std::string line;
    std::getline(table, line);
    double t_off = 0, t_on = 0;
    while (std::getline(table, line)) {
        std::istringstream f(line);
        std::string name;
        long rows = 0, cols = 0, ints = 0, bins = 0;
        double opt = NAN;
        if (!(f >> name >> rows >> cols >> ints >> bins >> opt)) continue;
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ZLMLPptr lp = ZLMcreateprob(env, &st, name.c_str());
        if (ZLMreadcopyprob(env, lp, (dir + name + ".mps.gz").c_str(), nullptr) != 0) {
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
            continue;
        }
        zelmo::param_set_int(reinterpret_cast<zelmo::zlmenv*>(env), 1059, 1);
        zelmo::param_set_int(reinterpret_cast<zelmo::zlmenv*>(env), 2201, 3);
        for (int k = 2; k < argc; ++k) {
            int id = 0, value = 0;
            if (std::sscanf(argv[k], "%d=%d", &id, &value) == 2)
                zelmo::param_set_int(reinterpret_cast<zelmo::zlmenv*>(env), id, value);
        }
        const double root = lp_bound(env, lp);
        const run_result off = presolve_once(env, lp, false), on = presolve_once(env, lp, true);
        auto closed = [&](double b) {
            const double d = opt - root;
            return std::isnan(b) || std::fabs(d) < 1e-9 ? NAN : (b - root) / d;
        };
        std::printf("%-9s %6d %6d %7d %6d %6d %7d %7lld %9llu %9llu %8.3f %8.3f %7.3f %7.3f\n", name.c_str(), off.rows,
                    off.cols, off.nnz, on.rows, on.cols, on.nnz, on.coefs - off.coefs, off.ticks, on.ticks,
                    off.seconds, on.seconds, closed(off.bound), closed(on.bound));
        t_off += off.seconds;
        t_on += on.seconds;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::printf("presolve time without / with the %s passes: %.3f s / %.3f s\n", structure_passes ? "structure" : "row",
                t_off, t_on);
    return 0;
}

// The MIQCP strategies on generated models (cardinality-constrained
// portfolios with a factor risk cone, network designs with Euclidean cost
// cones, mixed-binary SOCPs with rotated perspective cones): per model
// and ZLM_PARAM_MIQCPSTRAT value the status, objective, nodes, seconds
// and ticks of ZLMmipopt at one thread, the root bound (a
// run stopped at the root) and the continuous cone relaxation's optimum
// (ZLMbaropt with the integrality dropped). With a dump folder it also
// writes each model's continuous relaxation for bench/miqcp_relax_cvxopt.py.
//
//   miqcp_strategies [time limit s (300)] [dump folder ("" for none)] [model names... and s0, s1, s2...]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define ZELMO_MIQCP_MODELS_NO_GTEST
#include "mip/quadratic/miqcp_models.hpp"

using namespace zelmo::miqcptest;

namespace {

struct named {
    std::string name;
    model m;
};

void dump(const std::string& dir, const named& g) {
    const std::string path = dir + "/" + g.name + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    const model& m = g.m;
    std::fprintf(f, "%d %zu %zu %zu\n", m.n, m.rows.size(), m.cones.size(), m.rotated.size());
    for (int j = 0; j < m.n; ++j) std::fprintf(f, "%.17g %.17g %.17g\n", m.obj[j], m.lb[j], m.ub[j]);
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        std::fprintf(f, "%c %.17g %zu", m.sense[i], m.rhs[i], m.rows[i].size());
        for (const auto& [j, v] : m.rows[i]) std::fprintf(f, " %d %.17g", j, v);
        std::fprintf(f, "\n");
    }
    for (const cone& c : m.cones) {
        std::fprintf(f, "%d %zu", c.head, c.members.size());
        for (int j : c.members) std::fprintf(f, " %d", j);
        std::fprintf(f, "\n");
    }
    for (const rotated_cone& c : m.rotated) {
        std::fprintf(f, "%d %d %zu", c.y, c.z, c.members.size());
        for (int j : c.members) std::fprintf(f, " %d", j);
        std::fprintf(f, "\n");
    }
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    const double limit = argc > 1 ? std::atof(argv[1]) : 300.0;
    const std::string dir = argc > 2 ? argv[2] : "";
    std::vector<named> models;
    for (int a : {20, 40, 80, 160}) models.push_back({"portfolio" + std::to_string(a), portfolio(a, 5, a / 8 + 2, 100 + a)});
    for (int v : {15, 30, 60, 120}) models.push_back({"network" + std::to_string(v), network(v, 2 * v, 200 + v)});
    for (int i : {20, 40, 80}) models.push_back({"socp" + std::to_string(i), perspective(i, i / 4, 300 + i)});
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (status != 0) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    std::printf("%-14s %6s %5s %4s %16s %16s %16s %10s %9s %10s\n", "model", "cols", "strat", "stat", "objective",
                "root bound", "relaxation", "nodes", "seconds", "ticks");
    // Further arguments pick models by name and strategies as "s0", "s1"
    // or "s2" (all of either kind when none is given).
    bool strategy_given = false, model_given = false;
    for (int a = 3; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg.size() == 2 && arg[0] == 's' && arg[1] >= '0' && arg[1] <= '2') strategy_given = true;
        else model_given = true;
    }
    for (const named& g : models) {
        bool wanted = !model_given;
        for (int a = 3; a < argc; ++a) wanted = wanted || g.name == argv[a];
        if (!wanted) continue;
        if (!dir.empty()) dump(dir, g);
        // The continuous cone relaxation.
        double relax = 0.0;
        {
            ZLMLPptr lp = load(env, g.m);
            ZLMchgprobtype(env, lp, ZLMPROB_QCP);
            if (ZLMbaropt(env, lp) != 0 || ZLMgetobjval(env, lp, &relax) != 0) relax = NAN;
            ZLMfreeprob(env, &lp);
        }
        for (int s : {0, 1, 2}) {
            bool run = !strategy_given;
            for (int a = 3; a < argc; ++a) run = run || std::string(argv[a]) == "s" + std::to_string(s);
            if (!run) continue;
            ZLMsetintparam(env, ZLM_PARAM_MIQCPSTRAT, s);
            double root = NAN;
            {
                ZLMLPptr lp = load(env, g.m);
                ZLMsetintparam(env, ZLM_PARAM_NODELIM, 0);
                if (ZLMmipopt(env, lp) == 0) ZLMgetbestobjval(env, lp, &root);
                ZLMsetintparam(env, ZLM_PARAM_NODELIM, 2100000000);
                ZLMfreeprob(env, &lp);
            }
            ZLMsetdblparam(env, ZLM_PARAM_TILIM, limit);
            ZLMLPptr lp = load(env, g.m);
            double t0 = 0.0, t1 = 0.0, obj = NAN;
            ZLMgetdettime(env, &t0);
            const auto w0 = std::chrono::steady_clock::now();
            const int rc = ZLMmipopt(env, lp);
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            ZLMgetdettime(env, &t1);
            const int stat = rc == 0 ? ZLMgetstat(env, lp) : -rc;
            if (rc == 0) ZLMgetobjval(env, lp, &obj);
            std::printf("%-14s %6d %5d %4d %16.9g %16.9g %16.9g %10d %9.2f %10.1f\n", g.name.c_str(), g.m.n, s, stat, obj,
                        root, relax, rc == 0 ? ZLMgetnodecnt(env, lp) : -1, secs, t1 - t0);
            std::fflush(stdout);
            ZLMfreeprob(env, &lp);
        }
    }
    ZLMcloseZELMO(&env);
    return 0;
}

// What the pivots of one network simplex solve did, for
// bench/compare_network_families.sh: the model (an MPS file of arcs, as
// bench/net_solve_time reads it) is solved once by ZLMNETprimopt at the
// given pricing rule with the solve's pivot figures counted (the internal
// observer of the network area, hence the internal objects).
//
//   net_pivot_figures file.mps [rule]
//
// Prints one line: "figures pivots <k> phase1 <k1> degenerate <share>
// flips <share> cycle <mean> subtree <mean> cycle2 <mean> subtree2 <mean>",
// the shares over all pivots, the means per pivot (cycle: nodes below the
// join on both sides; subtree: nodes re-hung with the leaving node), the
// second pair over phase 2 alone.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "network/net_simplex.hpp"
#include "zelmo/zelmo.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: net_pivot_figures file.mps [rule]\n");
        return 2;
    }
    const int rule = argc > 2 ? std::atoi(argv[2]) : 0;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return 1;
    ZLMsetintparam(env, ZLM_PARAM_NETDISPLAY, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == nullptr || ZLMreadcopyprob(env, lp, argv[1], nullptr) != 0) {
        std::fprintf(stderr, "could not read '%s'\n", argv[1]);
        return 1;
    }
    const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp), nz = ZLMgetnumnz(env, lp);
    std::vector<int> beg(n + 1), ind(nz > 0 ? nz : 1), tail(n), head(n);
    std::vector<double> val(ind.size()), obj(n), lb(n), ub(n), supply(m);
    int got = 0, surplus = 0;
    status = ZLMgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1);
    if (status == 0) status = ZLMgetobj(env, lp, obj.data(), 0, n - 1);
    if (status == 0) status = ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    if (status == 0) status = ZLMgetub(env, lp, ub.data(), 0, n - 1);
    if (status == 0) status = ZLMgetrhs(env, lp, supply.data(), 0, m - 1);
    beg[n] = got;
    for (int j = 0; status == 0 && j < n; ++j) {
        tail[j] = head[j] = -1;
        for (int k = beg[j]; k < beg[j + 1]; ++k) (val[k] < 0.0 ? tail[j] : head[j]) = ind[k];
        if (tail[j] < 0 || head[j] < 0) status = 1;
    }
    for (double& s : supply) s = -s;
    ZLMNETptr net = status == 0 ? ZLMNETcreateprob(env, &status, "net") : nullptr;
    if (status == 0)
        status = ZLMNETcopynet(env, net, ZLM_MIN, m, supply.data(), nullptr, n, tail.data(), head.data(), lb.data(),
                               ub.data(), obj.data(), nullptr);
    if (status != 0) {
        std::fprintf(stderr, "no network in '%s'\n", argv[1]);
        return 1;
    }
    ZLMsetintparam(env, ZLM_PARAM_NETPPRIIND, rule);
    zelmo::net_pivot_figures f{};
    zelmo::net_set_pivot_figures(&f);
    status = ZLMNETprimopt(env, net);
    zelmo::net_set_pivot_figures(nullptr);
    const double all = static_cast<double>(f.pivots[0] + f.pivots[1]);
    const double p2 = static_cast<double>(f.pivots[1]);
    auto share = [&](const std::int64_t* x) { return all > 0 ? static_cast<double>(x[0] + x[1]) / all : 0.0; };
    std::printf("figures status %d pivots %lld phase1 %lld degenerate %.3f flips %.3f cycle %.1f subtree %.1f "
                "cycle2 %.1f subtree2 %.1f\n",
                status == 0 ? ZLMNETgetstat(env, net) : -status, static_cast<long long>(all),
                static_cast<long long>(f.pivots[0]), share(f.degenerate), share(f.bound_flips), share(f.cycle_nodes),
                share(f.subtree_nodes), p2 > 0 ? static_cast<double>(f.cycle_nodes[1]) / p2 : 0.0,
                p2 > 0 ? static_cast<double>(f.subtree_nodes[1]) / p2 : 0.0);
    ZLMNETfreeprob(env, &net);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}

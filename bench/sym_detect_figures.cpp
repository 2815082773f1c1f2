// Symmetry detection on one model, as the MIP root runs it (MIP-mode graph
// on the model's bounds, search, patterns from the generators): seconds,
// ticks, graph vertices, search steps, generators, log10 of the group order
// found, the patterns kept with their entries, the columns in nontrivial
// orbits of the search and the columns the patterns cover: one
// tab-separated line, for bench/compare_symmetry.sh.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "env/env.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "symmetry/sym_group.hpp"
#include "symmetry/sym_search.hpp"
#include "zelmo/zelmo.h"



using namespace zelmo;  // NOLINT

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sym_detect_figures model.mps[.gz]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr envp = ZLMopenZELMO(&status);
    ZLMLPptr lpp = ZLMcreateprob(envp, &status, "m");
    if (ZLMreadcopyprob(envp, lpp, argv[1], nullptr) != 0) return 1;
    auto* env = reinterpret_cast<zelmo::zlmenv*>(envp);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(lpp);
    const lp_data* d = lp->data;
    const auto t0 = std::chrono::steady_clock::now();
    const std::uint64_t c0 = clk_count(clk_current(env));
    sym_graph* g = nullptr;
    long long nv = 0, gens = 0, steps = 0, orbit_cols = 0, pattern_cols = 0;
    double log10_order = 0;
    if (sym_graph_build(env, lp, d->lb, d->ub, 1, &g) == 0 && g != nullptr) {
        nv = g->nv;
        sym_search* s = sym_search_new(env, g, d->ctype, 1, 1, &status);
        if (s != nullptr) {
            sym_refine_initial(s, g->key, clk_current(env));
            sym_search_run(env, s, nullptr, kCountInfinite);
            gens = s->leaf_count > 0 ? s->leaf_count - 1 : 0;
            for (std::int32_t j = 0; j < s->ncols; ++j) {
                std::int64_t r = j;
                while (s->orbit_parent[r] != r) r = s->orbit_parent[r];
                if (s->orbit_size[r] > 1) ++orbit_cols;
            }
            steps = s->steps;
            for (std::int64_t lv = 0; lv < s->base_len; ++lv)
                if (s->base_orbit_len[lv] > 0) log10_order += std::log10(static_cast<double>(s->base_orbit_len[lv]));
            sym_group_from_generators(s, env, lp);
        }
        sym_search_free(env, &s);
    }
    sym_graph_free(env, &g);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double ticks = clk_ticks_from_count(clk_count(clk_current(env)) - c0);
    const sym_group* grp = lp->mip != nullptr ? lp->mip->sym_group : nullptr;
    if (grp != nullptr) {
        std::vector<char> seen(static_cast<std::size_t>(d->ncols), 0);
        for (std::int64_t q = 0; q < grp->start[grp->npatterns]; ++q)
            if (seen[grp->cols[q]] == 0) {
                seen[grp->cols[q]] = 1;
                ++pattern_cols;
            }
    }
    std::printf("%.4f\t%.3f\t%lld\t%lld\t%lld\t%.2f\t%d\t%lld\t%lld\t%lld\n", secs, ticks, nv, steps, gens,
                log10_order, grp != nullptr ? grp->npatterns : 0,
                grp != nullptr ? static_cast<long long>(grp->n_entries) : 0LL, orbit_cols, pattern_cols);
    ZLMfreeprob(envp, &lpp);
    ZLMcloseZELMO(&envp);
    return 0;
}

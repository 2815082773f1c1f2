// The symmetry uses on one model as read: the patterns the pattern finder
// builds into a group (patterns, entries), the bound changes root fixing
// makes without an LP solution on the detection's group, and the links of
// symmetric continuous columns; one tab-separated line, for
// bench/compare_symmetry_uses.sh.
#include <cstdio>
#include <vector>

#include "env/env.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "symmetry/sym_group.hpp"
#include "symmetry/symmetry.hpp"
#include "zelmo/zelmo.h"

using zelmo::lp_data;
using zelmo::mip_solve_state;
using zelmo::var_link_forest;

namespace {

// Loads the model afresh for each of three measurements, so that a group stored on one problem's
// mip data cannot affect the next count. Each measurement fills its own counters, which start at
// zero, so a step that fails or finds no group prints 0 in its column. The problems collect in
// g_problems and stay open until main has printed the line.
std::vector<ZLMLPptr> g_problems;

// The handle is recorded before the read, so a problem whose read fails is still freed by main;
// the caller gets a borrowed pointer and must not free it.
zelmo::zlmlp* read_model(ZLMENVptr env, const char* file) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "m");
    if (lp == nullptr) return nullptr;
    g_problems.push_back(lp);
    if (ZLMreadcopyprob(env, lp, file, nullptr) != 0) return nullptr;
    return reinterpret_cast<zelmo::zlmlp*>(lp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sym_use_figures model.mps[.gz]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr envp = ZLMopenZELMO(&status);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(envp);
    long long patterns = 0, entries = 0, fixings = 0, links = 0;
    if (zelmo::zlmlp* lp = read_model(envp, argv[1]); lp != nullptr && zelmo::symmetry_patterns(env, lp, nullptr) == 0 &&
                                          lp->mip != nullptr && lp->mip->sym_group != nullptr) {
        patterns = lp->mip->sym_group->npatterns;
        entries = lp->mip->sym_group->n_entries;
    }
    if (zelmo::zlmlp* lp = read_model(envp, argv[1]); lp != nullptr && zelmo::sym_detect_for_mip(env, lp, nullptr, 0, nullptr) == 0 &&
                                          lp->mip != nullptr && zelmo::sym_group_present(lp->mip->sym_group) == 1) {
        const lp_data* d = lp->data;
        // Root fixing works on these copies, which leaves the model's own bounds unchanged for the
        // comparison below.
        std::vector<double> lb(d->lb, d->lb + d->ncols), ub(d->ub, d->ub + d->ncols);
        // One more slot per row, filled with 0, follows the columns; the count below stops at
        // ncols and ignores them.
        lb.resize(static_cast<std::size_t>(d->ncols + d->nrows));
        ub.resize(static_cast<std::size_t>(d->ncols + d->nrows));
        mip_solve_state state{};
        state.global_lb = lb.data();
        state.global_ub = ub.data();
        // Each moved bound counts once: a 0..1 column fixed at 0 adds 1 (its upper bound), one
        // that becomes 2..2 adds 2.
        if (zelmo::sym_root_fixing(env, lp, &state, lp->mip->sym_group, nullptr) == 0)
            for (std::int32_t j = 0; j < d->ncols; ++j) fixings += (lb[j] != d->lb[j]) + (ub[j] != d->ub[j]);
    }
    if (zelmo::zlmlp* lp = read_model(envp, argv[1]); lp != nullptr) {
        const lp_data* d = lp->data;
        std::vector<double> lb(d->lb, d->lb + d->ncols), ub(d->ub, d->ub + d->ncols);
        var_link_forest* forest = nullptr;
        // The links are counted only when both calls return 0; the forest is released on either
        // path.
        if (zelmo::impl_link_forest_create(env, &forest, d->nrows, d->ncols, 0) == 0 &&
            zelmo::sym_orbit_links(env, lp, nullptr, forest, lb.data(), ub.data(), 0, nullptr) == 0)
            links = zelmo::impl_link_count(forest);
        zelmo::impl_link_forest_free(env, &forest);
    }
    std::printf("%lld\t%lld\t%lld\t%lld\n", patterns, entries, fixings, links);
    // Problems go before the environment they were created in.
    for (ZLMLPptr& lp : g_problems) ZLMfreeprob(envp, &lp);
    ZLMcloseZELMO(&envp);
    return 0;
}

// Symmetry at the root: detection of the problem's group when none is held
// yet, the switch to orbitope fixing at symmetry setting 5, the count of
// columns the symmetric links can remove, and orbit probing after a
// detection. Detection runs on the calling thread and is deterministic.
#include <algorithm>
#include <cstdint>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/cut_sets.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/links/probe_links.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "mip/search/root/root_probe_rounds.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "symmetry/sym_group.hpp"
#include "symmetry/symmetry.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// At the root, finds symmetry if no group is held yet and acts on it. One entry point detects or
// finds patterns, then runs root fixing, the orbitope switch, the link count and orbit probing in
// that order; the other, for the root loop, stops after detection, root fixing and the count. Both
// read the group from the extension record after detection and report through caller-owned flags.
// A nonzero return code from a step ends the call at once.
constexpr int kHiddenSearchReductions = 2112;
constexpr int kHiddenRootSkip = 2200;
constexpr int kHiddenOrbitProbing = 2156;
constexpr int kOrbitopeMode = 5;
constexpr int kPatternMode = 2;
constexpr int kMaxOrbitRounds = 20;
constexpr int kRootFixingMode = 4;
// Bits of one skip mask, each turning off one step. A mask of 3072 (1024 + 2048) drops the link
// count and the orbit rounds but leaves root fixing on.
constexpr std::uint64_t kSkipRootFixing = 1u << 4;
constexpr std::uint64_t kSkipOrbitFixedCount = 1u << 7;
constexpr std::uint64_t kSkipSymmetryCount = 1u << 10;
constexpr std::uint64_t kSkipOrbitRounds = 1u << 11;

// A refusal here is not an error: both callers then return 0 with their outputs untouched. A null
// original problem counts as having no lazy constraints.
bool detection_allowed(zlmenv* env, const zlmlp* orig_lp) {
    if (param_int(env, kHiddenSearchReductions) == 0 || param_int(env, ZLM_PARAM_REDUCE) != 3) return false;
    return orig_lp == nullptr || mip_num_lazy(orig_lp) == 0;
}

// Settings 0, 1 and 2 fail this test; 2 has its own branch in bc_root_symmetry and none in the
// root loop.
bool detection_setting(zlmenv* env) {
    const int sym = param_int(env, ZLM_PARAM_SYMMETRY);
    return sym == -1 || sym >= 3;
}

// Zero links and a skipped count both come back as -1, so a caller's sign test tells a usable
// count from none.
std::int64_t removable_count(zlmenv* env, zlmlp* lp, const sym_group* group, std::uint64_t skip) {
    if ((skip & kSkipSymmetryCount) != 0) return -1;
    const std::int64_t n = mpre_count_symmetric_links(env, lp, group);
    return n == 0 ? -1 : n;
}

// Root fixing with the root LP solution, when the group is present, the
// setting asks for it and the node LP is primal feasible.
int root_fixing(zlmenv* env, zlmlp* lp, mip_solve_state* s, mip_ext* ext, std::uint64_t skip) {
    if (sym_group_present(ext->sym_group) != 1 || param_int(env, ZLM_PARAM_SYMMETRY) != kRootFixingMode ||
        (skip & kSkipRootFixing) != 0 || lp->copy2 == nullptr || !lp_has_simplex_solution(lp->copy2) ||
        !lp_solution_primal_feasible(lp->copy2))
        return 0;
    const search_controls* c = ext->controls;
    // The root solution is taken only if it covers each current column; a shorter vector would be
    // read past its end, so fixing is passed over instead.
    const double* x = c != nullptr && c->root_x != nullptr && c->root_x_size >= lp->data->ncols ? c->root_x : nullptr;
    if (x == nullptr) return 0;
    return sym_root_fixing(env, lp, s, ext->sym_group, x);
}

}  // namespace

int bc_root_symmetry(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* s, mip_ext* ext,
                     callback_context* ctx, int sym_switch, int* sym_flag, int* fixed_share) {
    if (!detection_allowed(env, orig_lp)) return 0;
    const std::uint64_t skip = static_cast<std::uint64_t>(param_long(env, kHiddenRootSkip));
    std::int64_t count = -1;
    // An existing group skips this whole block, so count stays -1 and the share test at the end is
    // not reached either.
    if (ext->sym_group == nullptr) {
        if (detection_setting(env)) {
            if (int rc = sym_detect_for_mip(env, lp, s, 0, nullptr); rc != 0) return rc;
        } else if (param_int(env, ZLM_PARAM_SYMMETRY) == kPatternMode) {
            // The cheaper pattern finder stands in for the permutation search.
            if (int rc = symmetry_patterns(env, lp, nullptr); rc != 0) return rc;
        }
        if (int rc = root_fixing(env, lp, s, ext, skip); rc != 0) return rc;
        const sym_group* group = ext->sym_group;
        const bool present = sym_group_present(group) == 1;
        search_controls* c = ext->controls;
        // Setting 5 alone is not enough: the switch also needs a group, no SOS data, no cutoff
        // table and a controls record to hold the mode.
        if (present && param_int(env, ZLM_PARAM_SYMMETRY) == kOrbitopeMode && lp->data->sos == nullptr &&
            s->cutoff_table == nullptr && c != nullptr) {
            c->symmetry_mode = kOrbitopeMode;
            if (c->workspace != nullptr) c->workspace->sym_mode = kOrbitopeMode;
        }
        // The flag is raised for any group found, even when the count comes back as -1.
        if (sym_switch != 0 && present) {
            *sym_flag = 1;
            count = removable_count(env, lp, group, skip);
        }
        // Orbit probing over the new group: mode 0 once while probing is on,
        // 1 repeated, 2 once, -1 none.
        const int mode = param_int(env, kHiddenOrbitProbing);
        const bool run = present && (skip & kSkipOrbitRounds) == 0 &&
                         (mode == 1 || mode == 2 || (mode == 0 && param_int(env, ZLM_PARAM_PROBE) >= 0));
        // Mode 1 goes on until a round changes nothing, up to 20 rounds; modes 0 and 2 leave after
        // the first. The re-solve comes before that exit, so the LP reflects the last changes too.
        for (int round = 0; run && round < kMaxOrbitRounds; ++round) {
            std::int64_t changed = 0;
            clk_timer timer{};
            clk_timer_init(&timer);
            const double* x = c != nullptr ? c->root_x : nullptr;
            if (int rc = symmetry_probing(env, lp, s, c != nullptr ? c->workspace : nullptr, x, x != nullptr ? 1 : 0,
                                         &timer, &changed);
                rc != 0)
                return rc;
            if (changed == 0) break;
            if (int rc = bc_root_resolve(env, s, lp, ext, ctx); rc != 0) return rc;
            if (mode != 1) break;
        }
    }
    // Only a count made in this call passes, since it starts at -1.
    if (*sym_flag != 0 && sym_group_present(ext->sym_group) == 1 && count >= 0) {
        // Columns already fixed within orbits are taken off, stopping at zero: 40 links with 12
        // fixed leave 28, 10 with 12 leave 0.
        if ((skip & kSkipOrbitFixedCount) == 0)
            count = std::max<std::int64_t>(count - mpre_orbit_fixed_count(env, ext->sym_group, s->global_lb,
                                                                          s->global_ub),
                                           0);
        if (*fixed_share == 0 && sym_switch != 0 && bc_root_fixed_share(lp, s, std::max<std::int64_t>(count, 0), nullptr,
                                                                 clk_current(env)))
            *fixed_share = 1;
    }
    return 0;
}

int bc_root_loop_symmetry(zlmenv* env, zlmlp* orig_lp, zlmlp* lp, mip_solve_state* s, mip_ext* ext, int sym_switch,
                          int* sym_flag, std::int64_t* sym_count) {
    // A held group ends the call here, so repeated calls from a loop do not detect again once one
    // exists.
    if (sym_switch == 0 || !detection_allowed(env, orig_lp) || !detection_setting(env) || ext->sym_group != nullptr)
        return 0;
    if (int rc = sym_detect_for_mip(env, lp, s, 0, nullptr); rc != 0) return rc;
    const std::uint64_t skip = static_cast<std::uint64_t>(param_long(env, kHiddenRootSkip));
    if (int rc = root_fixing(env, lp, s, ext, skip); rc != 0) return rc;
    if (sym_group_present(ext->sym_group) != 1) return 0;
    const std::int64_t count = removable_count(env, lp, ext->sym_group, skip);
    // Unlike bc_root_symmetry, the flag is raised only with a positive count; otherwise both
    // outputs keep the caller's values.
    if (count > 0) {
        *sym_flag = 1;
        *sym_count = count;
    }
    return 0;
}

}  // namespace zelmo

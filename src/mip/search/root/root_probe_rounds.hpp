// Probing rounds of the root cut loop.
#pragma once

#include <cstdint>

#include "runtime/clock.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_solve_state;
struct callback_context;

// What the rounds keep across the loop: the probing timer every round
// resumes (the probing time limits count all of them) and the tick count
// when the loop began, which sets each call's budget.
struct root_probe_rounds {
    clk_timer timer;
    std::uint64_t loop_start;
};

// The root relaxation (lp's copy) solved again into the root point and
// objective of the search controls; its iterations and ticks count in the
// solve state's root totals. 0 or the solve's status.
int bc_root_resolve(zlmenv* env, mip_solve_state* s, zlmlp* lp, mip_ext* ext, callback_context* ctx);

void bc_root_probe_init(zlmenv* env, root_probe_rounds* r);
// The root relaxation over the global bounds, solved again so that its
// duals are those of the problem (a heuristic may have left other bounds);
// from cut-loop round 1 its reduced costs give the solve state's second
// objective bound. Then up to 20 rounds of probing the relaxation's
// fractional binaries (at ZLM_PARAM_PROBE 0 or more) and of orbit probing
// (hidden 2156 0 or more), reloading and solving after each round that
// changed the global bounds. *changed = 1 when some round did. 0, or the
// status of probing (101 or 103 when nothing better remains) or of a solve.
int bc_root_probe_rounds(zlmenv* env, zlmlp* lp, mip_solve_state* s, mip_ext* ext, callback_context* ctx,
                         root_probe_rounds* r, std::int64_t loop_round, int* changed);

}  // namespace zelmo

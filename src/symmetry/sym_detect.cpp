// The detection driver: graph, search, the report of the group's size and
// the results the caller asked for (the MIP's group, or orbit lists of
// columns and rows). Runs on the calling thread and takes no locks.
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "symmetry/sym_search.hpp"
#include "symmetry/symmetry.hpp"

namespace zelmo {

namespace {

// Takes one problem through graph building, refinement of the initial colouring, the generator
// search and the hand-over of results. symmetry_detect is the path shared by the MIP and LP
// entries: its flags decide whether the generators become a group of block patterns or are merged
// into orbit lists. sym_detect_column_orbits repeats the same steps by itself, with no deadline,
// no printed report and no rows. Results are taken only after the search has returned zero, and
// the search and graph are released at the end whatever the status.
constexpr int kParamMipDisplay = 2012;
constexpr double kLn10 = 2.302585092994046;

// Joins the members of every stored cycle into the orbit sets.
void join_orbits(const sym_search* s, sym_orbit_part* cols, sym_orbit_part* rows, int columns_only, detclock* ticks) {
    // Vertices below C are columns and the next O are the others, so with C = 5 vertex 7 is row 2.
    const std::int64_t C = s->ncols, O = s->nother;
    std::uint64_t units = 0;
    for (std::int32_t g = 1; g < s->leaf_count; ++g) {
        const std::int64_t* gen = s->gens[g];
        const std::int64_t n = s->gen_len[g];
        units += 2 + static_cast<std::uint64_t>(n);
        std::int64_t i = 0;
        while (i < n) {
            const std::int64_t x1 = gen[i];
            std::int64_t j = i + 1;
            // A cycle is stored with its first vertex repeated at the end, which is what stops
            // this scan. The entries 3 8 5 3 join 3 with 8 and 3 with 5, which puts all three in
            // one orbit.
            for (; gen[j] != x1; ++j) {
                const std::int64_t x = gen[j];
                // A pair is joined only when both ends are of the same kind. cols must not be null
                // here, while a null rows just skips the row joins.
                if (x1 < C && x < C) {
                    sym_orbit_part_join(cols, static_cast<std::int32_t>(x1), static_cast<std::int32_t>(x), ticks);
                } else if (!columns_only && rows != nullptr && x1 >= C && x1 < C + O && x >= C && x < C + O &&
                           x1 - C < rows->n && x - C < rows->n) {
                    sym_orbit_part_join(rows, static_cast<std::int32_t>(x1 - C), static_cast<std::int32_t>(x - C),
                                        ticks);
                }
            }
            i = j + 1;
        }
    }
    clk_charge(ticks, units);
}

}  // namespace

// Multiplies the orbit lengths along the search's base, which gives the order of the group. The
// sum of logarithms covers orders too large to print as an integer.
void sym_report_order(zlmenv* env, const std::int32_t* base_orbit_len, std::int64_t base_len,
                      std::int64_t timer_lines, const mip_solve_state* state) {
    (void)state;
    double v = 0.0;
    std::int64_t product = 1;
    for (std::int64_t lv = 0; lv < base_len; ++lv) {
        const std::int32_t b = base_orbit_len[lv];
        if (b == 0) continue;
        v += std::log(static_cast<double>(b));
        // Below 10^7 the product is exact; beyond it only the mantissa form
        // is printed.
        if (product < (std::int64_t{1} << 40)) product *= b;
    }
    // Charged before the early returns, so the clock advances by the same amount whether or not a
    // line is printed.
    clk_charge_env(env, static_cast<std::uint64_t>(base_len));
    // Splits the order into a mantissa and a power of ten. Lengths 4, 3 and 2 give v = ln 24,
    // tenth about 1.38, E = 1 and M about 2.4, and the message then shows the product, 24.
    const double tenth = v / kLn10;
    const auto E = static_cast<int>(tenth);
    const double M = std::exp(kLn10 * (tenth - E));
    // An order of one means that only the identity was found, so nothing is reported.
    if (E == 0 && M <= 1.0) return;
    if (timer_lines <= 0 || param_int(env, kParamMipDisplay) == 0) return;
    if (E <= 6)
        chan_print(env, env->channel[kChanResults], "Found %lld symmetric permutations.\n",
                   static_cast<long long>(product));
    else
        chan_print(env, env->channel[kChanResults], "Found %fe+%d symmetric permutations.\n", M, E);
}

// A budget of 0 means no deadline. limit_flag may be null, and without build_group a null cols
// means that nothing is handed back beyond the report.
int symmetry_detect(zlmenv* env, zlmlp* lp, mip_solve_state* state, sym_orbit_part* cols, sym_orbit_part* rows,
                    const double* lb, const double* ub, std::uint64_t budget, int* limit_flag, int build_group,
                    int columns_only) {
    detclock* ticks = clk_current(env);
    std::uint64_t deadline = kCountInfinite;
    int status = 0;
    sym_graph* graph = nullptr;
    sym_search* s = nullptr;
    if (budget != 0) {
        const std::uint64_t now = clk_count(ticks);
        deadline = now + budget;
        if (deadline < now) {
            // A deadline that wraps has passed already.
            deadline = 0;
            if (limit_flag != nullptr) *limit_flag = 1;
            return 0;
        }
    }
    // A zero status with a null graph is a valid outcome: the search is skipped and 0 is returned.
    status = sym_graph_build(env, lp, lb, ub, build_group, &graph);
    if (status == 0 && graph != nullptr) {
        // Building the group forces the columns-only mode, whatever the caller passed.
        s = sym_search_new(env, graph, lp->data->ctype, build_group, build_group != 0 ? 1 : columns_only, &status);
        if (s != nullptr) {
            sym_refine_initial(s, graph->key, ticks);
            status = sym_search_run(env, s, state, deadline);
            if (status == 0) {
                sym_report_order(env, s->base_orbit_len, s->base_len, s->timer_lines, state);
                if (build_group != 0) {
                    status = sym_group_from_generators(s, env, lp);
                } else if (cols != nullptr) {
                    join_orbits(s, cols, rows, columns_only, ticks);
                }
            }
        }
    }
    // The flag compares the clock with the deadline and does not look at status. Reaching the
    // deadline exactly does not count as passing it.
    if (limit_flag != nullptr) *limit_flag = deadline != kCountInfinite && clk_count(ticks) > deadline ? 1 : 0;
    // The search was made from the graph, so it goes first. Both pointers may still be null here
    // after an earlier failure.
    sym_search_free(env, &s);
    sym_graph_free(env, &graph);
    return status;
}

int sym_detect_column_orbits(zlmenv* env, zlmlp* lp, sym_orbit_part* cols, const double* lb, const double* ub) {
    // Columns coloured by type as well, every column a target: integer and
    // continuous columns both move, never onto each other.
    const int typed = lp->data->ctype != nullptr ? 1 : 0;
    sym_graph* graph = nullptr;
    sym_search* s = nullptr;
    int status = sym_graph_build(env, lp, lb, ub, typed, &graph);
    if (status == 0 && graph != nullptr) {
        s = sym_search_new(env, graph, lp->data->ctype, 0, 1, &status);
        if (s != nullptr) {
            sym_refine_initial(s, graph->key, clk_current(env));
            status = sym_search_run(env, s, nullptr, kCountInfinite);
            if (status == 0) join_orbits(s, cols, nullptr, 1, clk_current(env));
        }
    }
    sym_search_free(env, &s);
    sym_graph_free(env, &graph);
    return status;
}

int sym_detect_for_mip(zlmenv* env, zlmlp* lp, mip_solve_state* state, std::uint64_t budget, int* limit_flag) {
    // Pending changes are flushed before the bounds are read and the graph is built, so that both
    // see the current problem.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // Each side falls back to the problem's own bounds independently when the solve state has no
    // global array for it.
    const double* lb = state != nullptr && state->global_lb != nullptr ? state->global_lb : lp->data->lb;
    const double* ub = state != nullptr && state->global_ub != nullptr ? state->global_ub : lp->data->ub;
    const int rc = symmetry_detect(env, lp, state, nullptr, nullptr, lb, ub, budget, limit_flag, 1, 1);
    return lim_limit_status_for_mip(rc);
}

// Unlike the MIP entry, this one neither flushes pending changes nor translates the status.
int sym_detect_for_lp(zlmenv* env, zlmlp* lp, sym_orbit_part* cols, sym_orbit_part* rows, const double* lb,
                      const double* ub, std::uint64_t budget, int* limit_flag) {
    return symmetry_detect(env, lp, nullptr, cols, rows, lb, ub, budget, limit_flag, 0, 0);
}

}  // namespace zelmo

// Clique merging: the table read as implications between literals (a
// literal at 1 puts every other literal of its cliques at 0, so their
// complements at 1). From each literal R the closure is followed; when it
// reaches both literals of a column, or puts every literal of an equality
// clique at 0, R cannot be 1 and is fixed to false. A clique whose literals
// all become 0 under R conflicts with R member by member, so R joins it.
// The closure can be as deep as the column count: it keeps its own stack.
#include <algorithm>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/clique_ops.hpp"
#include "mip/probing/clique_table.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kPhaseMerging = 2;
constexpr double kProgressInterval = 10000.0;

// Column marks: 1 reached positive, 0 reached complemented, -1 not reached.
std::int32_t mark_of(std::int32_t lit) { return lit > 0 ? 1 : 0; }

struct merge_frame {
    std::int32_t literal;
    std::int32_t clique_pos;  // position in the literal's occurrence list
    std::int32_t member_pos;  // position in that clique
};

struct merge_scratch {
    zlmenv* env;
    std::int32_t* marks = nullptr;
    std::int32_t* visited = nullptr;
    std::int32_t* counters = nullptr;
    std::int32_t* touched = nullptr;
    merge_frame* frames = nullptr;
    std::int32_t nvisited = 0;
    std::int32_t ntouched = 0;

    explicit merge_scratch(zlmenv* e) : env(e) {}
    ~merge_scratch() {
        mem_free_env(env, &marks);
        mem_free_env(env, &visited);
        mem_free_env(env, &counters);
        mem_free_env(env, &touched);
        mem_free_env(env, &frames);
    }
    merge_scratch(const merge_scratch&) = delete;
    merge_scratch& operator=(const merge_scratch&) = delete;

    int make(std::int32_t columns, std::int32_t count) {
        marks = mem_env_alloc_array<std::int32_t>(env, std::max(columns, 1));
        visited = mem_env_alloc_array<std::int32_t>(env, std::max(columns, 1));
        frames = mem_env_alloc_array<merge_frame>(env, std::max(columns, 1) + 1);
        counters = mem_env_alloc_array<std::int32_t>(env, std::max(count, 1));
        touched = mem_env_alloc_array<std::int32_t>(env, std::max(count, 1));
        if (marks == nullptr || visited == nullptr || frames == nullptr || counters == nullptr || touched == nullptr)
            return ZLMERR_NO_MEMORY;
        std::fill(marks, marks + std::max(columns, 1), -1);
        std::fill(counters, counters + std::max(count, 1), 0);
        return 0;
    }

    void reset() {
        for (std::int32_t k = 0; k < nvisited; ++k) marks[visited[k]] = -1;
        for (std::int32_t k = 0; k < ntouched; ++k) counters[touched[k]] = 0;
        nvisited = ntouched = 0;
    }
};

// Marks the literal reached; false when its column was reached the other
// way (a conflict) or already this way.
enum class reach { fresh, known, conflict };
reach reach_literal(merge_scratch& s, std::int32_t lit) {
    const std::int32_t c = clq_column(lit);
    if (s.marks[c] == mark_of(lit)) return reach::known;
    if (s.marks[c] != -1) return reach::conflict;
    s.marks[c] = mark_of(lit);
    s.visited[s.nvisited++] = c;
    return reach::fresh;
}

// The cliques all of whose literals the literal lit (now known 0, its
// complement reached) has completed: an equality means a conflict, any
// other clique of the table gets the root.
int count_false(zlmenv* env, clique_table* t, merge_scratch& s, std::int32_t root, std::int32_t zero_lit,
                int* conflict, double* work) {
    const int sd = clq_side(zero_lit);
    const std::int32_t c = clq_column(zero_lit);
    const std::int32_t occ = t->occ_count[sd][c];
    *work += occ;
    for (std::int32_t q = 0; q < t->occ_count[sd][c]; ++q) {
        const std::int32_t d = t->occ_list[sd][c][q];
        if (t->sizes[d] == 0) continue;
        if (s.counters[d] == 0) s.touched[s.ntouched++] = d;
        if (++s.counters[d] != t->sizes[d]) continue;
        if (t->sources[d] == kCliqueFromEquality) {
            *conflict = 1;
            return 0;
        }
        if (int rc = clq_append_literal(env, t, d, root, nullptr); rc != 0) return rc;
    }
    (void)occ;
    return 0;
}

// The closure of root, depth first in the order of the occurrence lists
// and of the literals in each clique. Lists are re-read at every step: the
// root may join cliques on the way.
int merge_closure(zlmenv* env, clique_table* t, merge_scratch& s, std::int32_t root, int* conflict, double* work) {
    *conflict = 0;
    if (reach_literal(s, root) != reach::fresh) return 0;
    std::int32_t depth = 0;
    s.frames[depth++] = merge_frame{root, 0, 0};
    while (depth > 0) {
        merge_frame& f = s.frames[depth - 1];
        const std::int32_t lit = f.literal;
        const int sd = clq_side(lit);
        const std::int32_t c = clq_column(lit);
        if (f.clique_pos < t->occ_count[sd][c]) {
            const std::int32_t ci = t->occ_list[sd][c][f.clique_pos];
            if (f.member_pos < t->sizes[ci]) {
                const std::int32_t o = t->literals[ci][f.member_pos++];
                if (o == lit) continue;
                // o is 0, so its complement is 1.
                const reach r = reach_literal(s, -o);
                if (r == reach::conflict) {
                    *conflict = 1;
                    return 0;
                }
                if (r == reach::fresh) s.frames[depth++] = merge_frame{-o, 0, 0};
                continue;
            }
            *work += t->sizes[ci];
            ++f.clique_pos;
            f.member_pos = 0;
            continue;
        }
        // Every implication of lit followed: its complement is 0 now.
        --depth;
        if (int rc = count_false(env, t, s, root, -lit, conflict, work); rc != 0) return rc;
        if (*conflict) return 0;
    }
    return 0;
}

}  // namespace

int clique_merge(zlmenv* env, zlmlp* problem, mip_solve_state* state, clique_table* table, clk_timer* timer) {
    clique_table* t = table;
    if (t == nullptr || t->parent != nullptr || t->count == 0 || t->occ_list[0] == nullptr) return 0;
    const std::int32_t n = t->columns;
    merge_scratch s(env);
    if (s.make(n, t->count) != 0) return ZLMERR_NO_MEMORY;
    const bool limited = param_dbl(env, ZLM_PARAM_PROBETIME) < 1e75 || param_dbl(env, ZLM_PARAM_PROBEDETTIME) < 1e75;
    const double budget = limited ? 1e75 : static_cast<double>(n) * 1e6;
    const int display = param_int(env, ZLM_PARAM_MIPDISPLAY);
    const bool resumed = timer != nullptr && !clk_timer_is_running(timer);
    if (resumed) clk_timer_resume(env, timer);
    clk_timer progress{};
    clk_timer_init(&progress);
    if (display >= 2) clk_timer_start(env, &progress);
    double total = 0;
    for (std::int32_t j = 0; j < n; ++j) total += (t->occ_count[0][j] > 0) + (t->occ_count[1][j] > 0);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    if (total == 0) {
        if (resumed) clk_timer_stop(env, timer);
        return 0;
    }
    std::uint64_t info_ticks = 0;
    int status = cb_invoke_info(env, problem, state, nullptr, 0, 0, 0.0, ZLM_CALLBACK_MIP_PROBE, kPhaseMerging,
                                &info_ticks, 1);
    double work = 0, done = 0;
    bool printed = false;
    double* lower = state->global_lb;
    double* upper = state->global_ub;
    const double time_limit = param_dbl(env, ZLM_PARAM_PROBETIME);
    const double tick_limit = param_dbl(env, ZLM_PARAM_PROBEDETTIME);
    for (std::int32_t j = 0; j < n && status == 0 && budget > work; ++j) {
        if (timer != nullptr && ((time_limit < 1e75 && clk_timer_seconds(env, timer) > time_limit) ||
                                 (tick_limit < 1e75 && clk_timer_ticks(env, timer) > tick_limit)))
            break;
        status = cb_invoke_info(env, problem, state, nullptr, 0, 0, done / total, ZLM_CALLBACK_MIP_PROBE,
                                kPhaseMerging, &info_ticks, 0);
        if (status != 0) break;
        if (display > 1 && clk_timer_interval_due(env, &progress, kProgressInterval)) {
            chan_print(env, env->channel[kChanResults],
                       "Elapsed time = %.2f sec. (%.2f ticks) for %.0f%% of clique merging\n",
                       clk_timer_seconds(env, &progress), clk_timer_ticks(env, &progress), 100.0 * done / total);
            printed = true;
        }
        if (int rc = lim_check_termination(env); rc != 0) {
            status = lim_limit_status_for_mip(rc);
            break;
        }
        for (std::int32_t root : {-(j + 1), j + 1}) {
            if (t->occ_count[clq_side(root)][j] == 0) continue;
            done += 1;
            int conflict = 0;
            status = merge_closure(env, t, s, root, &conflict, &work);
            s.reset();
            if (status != 0) break;
            if (conflict) {
                if (root < 0) lower[j] = 1.0;
                else upper[j] = 0.0;
            }
        }
    }
    clk_charge_env(env, static_cast<std::uint64_t>(work));
    if (status == 0) status = clq_reduce_by_bounds(env, t, lower, upper);
    if (status == 0) status = clq_remove_dominated(env, state, timer, budget - work);
    if (status == 0)
        status = cb_invoke_info(env, problem, state, nullptr, 0, 0, 1.0, ZLM_CALLBACK_MIP_PROBE, kPhaseMerging,
                                &info_ticks, 1);
    if (status == 0 && display > 1 && (printed || clk_timer_ticks(env, &progress) >= kProgressInterval))
        clk_print_elapsed(env, env->channel[kChanResults], "Clique merging time = ", &progress, -1, nullptr);
    if (resumed) clk_timer_stop(env, timer);
    return status;
}

}  // namespace zelmo

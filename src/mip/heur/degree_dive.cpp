// The least-degree dive: the graph of columns that share a row, and up to
// five randomised dives that fix a free column of least degree at its
// upper bound, propagate over the rows and move the neighbours of every
// fixed column one bucket down, until all columns are fixed or the
// propagation proves the partial assignment infeasible.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/heur/fixing.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/ring_lists.hpp"
#include "mip/heur/root_tasks.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using namespace heur_fixing;

// Searches for a 0-1 point by fixing columns one at a time and propagating each choice over the
// rows. heur_degree_dive_task filters the model, builds the propagation state s, derives the
// column graph from the row lists in s and then dives. One round of a dive picks a free column
// from the lowest bucket that has one, fixes it, propagates, lets adjust pass the changes on to
// degree and buckets, and commits. The lambdas share s, g, degree, buckets and lowest by
// reference, and adjust reads the change list, so it runs between a propagation and its commit.
// The first dive that ends without a contradiction is completed and ends the task.
constexpr double kNone = 1e75;
// A column is free while ub - lb exceeds this; a narrower range counts as fixed.
constexpr double kFree = 1e-10;
constexpr int kDives = 5;
// Neighbours of column c: target[head[c] .. head[c] + degree[c]).
struct col_graph {
    std::int32_t cols;
    // Counts directed entries, so one adjacent pair adds two.
    std::int64_t edges;
    std::int64_t capacity;
    std::int32_t* target;
    std::int32_t* head;
    std::int32_t* degree;
};

// Builds the graph from the row lists (rows 0..m-1 of row_begin/row_col).
// 1 when the capacity was reached (the task is abandoned), 0 when built,
// 1001 on allocation failure.
int graph_build(zlmenv* env, std::int32_t n, std::int32_t m, const std::int64_t* row_begin,
                const std::int32_t* row_col, std::int64_t capacity, col_graph* g, detclock* ticks) {
    // Edges first go into linked chains, one per column, because block sizes are unknown until all
    // rows are read. The chains are local; only the grouped copy in target outlives the call.
    env_array<std::int32_t> chain_target(env, capacity);
    env_array<std::int64_t> chain_link(env, capacity), chain_first(env, n);
    g->cols = n;
    g->capacity = capacity;
    g->edges = 0;
    g->target = mem_env_alloc_array<std::int32_t>(env, capacity > 0 ? capacity : 1);
    g->head = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    g->degree = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    if (chain_target.p == nullptr || chain_first.p == nullptr || chain_link.p == nullptr || g->target == nullptr ||
        g->head == nullptr || g->degree == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int64_t* first = chain_first.p;
    for (std::int32_t j = 0; j < n; ++j) g->degree[j] = 0, first[j] = -1;
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n);
    auto adjacent = [&](std::int32_t u, std::int32_t v) {
        // Two columns can meet in several rows; without this walk the pair would be entered once
        // per shared row and inflate both degrees. Looking from u alone is enough, because pairs
        // are always entered in both directions.
        for (std::int64_t e = first[u]; e >= 0; e = chain_link[e]) {
            ++work;
            if (chain_target[e] == v) return true;
        }
        return false;
    };
    auto add = [&](std::int32_t u, std::int32_t v) {
        const std::int64_t e = g->edges++;
        chain_target[e] = v;
        // New entries go to the front, so the initial -1 in first[u] ends up as the end mark of
        // the chain.
        chain_link[e] = first[u];
        first[u] = e;
        ++g->degree[u];
    };
    for (std::int32_t i = 0; i < m; ++i) {
        for (std::int64_t p = row_begin[i]; p < row_begin[i + 1]; ++p) {
            for (std::int64_t q = p + 1; q < row_begin[i + 1]; ++q) {
                const std::int32_t u = row_col[p], v = row_col[q];
                if (u == v || adjacent(u, v)) continue;
                // A pair needs two slots. With capacity 8 and 6 entries stored, 6 >= 7 fails and
                // the pair fills slots 6 and 7; with 8 stored, the next new pair abandons the
                // build.
                if (g->edges >= capacity - 1) {
                    clk_charge(ticks, work);
                    return 1;
                }
                add(u, v);
                add(v, u);
                work += 4;
            }
        }
    }
    // Grouped by column: each column's neighbours in one block.
    std::int64_t at = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        g->head[j] = static_cast<std::int32_t>(at);
        for (std::int64_t e = first[j]; e >= 0; e = chain_link[e]) g->target[at++] = chain_target[e];
    }
    clk_charge(ticks, work + 2 * static_cast<std::uint64_t>(g->edges));
    return 0;
}

// graph_hold calls this on every return once the graph is declared, including those where
// graph_build stopped half-way.
void graph_free(zlmenv* env, col_graph* g) {
    mem_free_env(env, &g->target);
    mem_free_env(env, &g->head);
    mem_free_env(env, &g->degree);
}

}  // namespace

// A return of 0 only means that no error occurred: unsuitable models, an abandoned graph and five
// failed dives all give it too. Whether a point was found is told by found, which may be null
// here, as may objective.
int heur_degree_dive_task(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                          callback_context* cbctx, mip_node* node, int* found, double* objective, int tag) {
    if (found != nullptr) *found = 0;
    if (objective != nullptr) *objective = kNone;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    detclock* ticks = clk_current(env);
    if (env->submip_depth > 0 || d->ctype == nullptr || d->ncols_rng > n || n == 0) return 0;
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        // Only columns with matrix entries have to be binary. An empty column of another type
        // passes, since it can have no neighbours in the graph.
        if (d->matcnt[j] > 0 && d->ctype[j] != 'B') return clk_charge(ticks, static_cast<std::uint64_t>(j) + 1), 0;
        nnz += d->matcnt[j];
    }
    prop_state s{};
    prop_store store{};
    // Set up before prop_build, so the store is also released when the build fails.
    struct release {
        zlmenv* env;
        prop_store* store;
        ~release() { prop_store_free(env, store); }
    } hold{env, &store};
    if (int rc = prop_build(env, problem, &s, &store); rc != 0) return rc;
    double pairs = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        // A row of r entries yields r(r - 1) directed pairs, before duplicates across rows are
        // dropped. If all rows have 9 entries, that is 8 per entry and the limit below just holds;
        // with 10 it is 9 per entry and the task ends before the costly build.
        const double r = static_cast<double>(s.row_begin[i + 1] - s.row_begin[i]);
        pairs += r * (r - 1);
    }
    clk_charge(ticks, static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m));
    if (pairs > 8.0 * static_cast<double>(nnz)) return 0;
    col_graph g{};
    struct graph_hold {
        zlmenv* env;
        col_graph* g;
        ~graph_hold() { graph_free(env, g); }
    } ghold{env, &g};
    const int built = graph_build(env, n, m, s.row_begin, s.row_col, 4 * nnz, &g, ticks);
    // Reaching the capacity is no error for the caller, so 1 becomes 0; other codes pass through.
    if (built != 0) return built == 1 ? 0 : built;
    bucket_list* buckets = nullptr;
    // A degree lies between 0 and n - 1, so n + 1 buckets cover every value.
    if (int rc = bucket_list_create(env, &buckets, n, n + 1); rc != 0) return rc;
    struct bucket_hold {
        zlmenv* env;
        bucket_list** b;
        ~bucket_hold() { bucket_list_free(env, b); }
    } bhold{env, &buckets};
    env_array<std::int32_t> degree(env, n), saved_degree(env, n), stamp(env, n);
    env_array<double> saved_lb(env, n), saved_ub(env, n), x(env, n);
    if (degree.p == nullptr || saved_degree.p == nullptr || stamp.p == nullptr || saved_lb.p == nullptr ||
        saved_ub.p == nullptr || x.p == nullptr)
        return ZLMERR_NO_MEMORY;
    const double epint = ext != nullptr && ext->controls != nullptr ? ext->controls->s.int_tol : s.epint;
    s.epint = epint;
    // Starts again from the bounds of problem, not from those of node_lp.
    auto load_bounds = [&]() {
        std::memcpy(s.lb, d->lb, sizeof(double) * static_cast<std::size_t>(n));
        std::memcpy(s.ub, d->ub, sizeof(double) * static_cast<std::size_t>(n));
        heur_prop_setup_box(&s, nullptr, epint, 1);
        heur_prop_commit(&s);
    };
    auto is_free = [&](std::int32_t j) { return std::fabs(s.ub[j] - s.lb[j]) > kFree; };
    std::int32_t mark = 0;
    for (std::int32_t j = 0; j < n; ++j) stamp[j] = -1;
    // Lowers the degrees of the free neighbours of every column the last
    // propagation changed; move_buckets also moves them between buckets.
    std::int32_t lowest = 0;
    auto adjust = [&](bool move_buckets) {
        ++mark;
        std::uint64_t work = 0;
        for (std::int32_t k = 0; k < s.ch_count; ++k) {
            const std::int32_t c = s.ch_col[k];
            // A column may occur more than once in the change list, and its neighbours must lose
            // only one degree for it. Raising mark on each call makes the old stamps stale without
            // clearing the array.
            if (stamp[c] == mark) continue;
            stamp[c] = mark;
            if (move_buckets && !is_free(c)) bucket_list_remove(buckets, c);
            for (std::int32_t q = g.head[c]; q < g.head[c] + g.degree[c]; ++q) {
                const std::int32_t e = g.target[q];
                ++work;
                if (!is_free(e)) continue;
                --degree[e];
                if (move_buckets) {
                    bucket_list_remove(buckets, e);
                    bucket_list_push_back(buckets, e, degree[e]);
                    // A neighbour can drop below the bucket where the scan stands; without this
                    // the next scan would start above it and miss it.
                    lowest = std::min(lowest, degree[e]);
                }
            }
        }
        clk_charge(ticks, work + static_cast<std::uint64_t>(s.ch_count));
    };
    std::memcpy(degree.p, g.degree, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    load_bounds();
    heur_prop_queue_rows(&s);
    double objmin = 0;
    // A contradiction before any column has been fixed leaves nothing to dive on.
    if (heur_prop_run(env, &s, kNone, &objmin) == kPropInfeasible) return 0;
    adjust(false);
    heur_prop_commit(&s);
    std::memcpy(saved_degree.p, degree.p, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::memcpy(saved_lb.p, s.lb, sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(saved_ub.p, s.ub, sizeof(double) * static_cast<std::size_t>(n));
    heur_rand_stream random{};
    heur_rand_init(env, &random);
    int status = 0;
    for (int dive = 0; dive < kDives; ++dive) {
        for (std::int32_t j = 0; j < n; ++j) bucket_list_push_back(buckets, j, saved_degree[j]);
        lowest = 0;
        std::memcpy(degree.p, g.degree, sizeof(std::int32_t) * static_cast<std::size_t>(n));
        load_bounds();
        clk_charge(ticks, 3 * static_cast<std::uint64_t>(n));
        bool failed = false;
        for (;;) {
            std::int32_t e = -1;
            std::uint64_t work = 0;
            for (std::int32_t k = lowest; k <= n && e < 0; ++k) {
                std::int32_t seen = 0;
                for (std::int32_t c = buckets->first(k); !buckets->is_end(c); c = buckets->next[c]) {
                    ++work;
                    if (!is_free(c)) continue;
                    ++seen;
                    // Picks evenly among the free columns of the bucket in one pass, given uniform
                    // draws. With three, the third replaces the choice with probability 1/3, and
                    // the second survives with 1/2 * 2/3 = 1/3.
                    if (seen == 1 || 1.0 / seen > heur_rand_draw(&random)) e = c;
                }
                // Bounds only tighten within a dive, so a bucket without free columns can be
                // skipped until adjust moves a column into it.
                if (e < 0) lowest = k + 1;
            }
            clk_charge(ticks, work + 1);
            // No free column is left in any bucket, so the assignment is complete and failed stays
            // false.
            if (e < 0) break;
            // Empties the change list, so that adjust sees only what this fixing and its
            // propagation change.
            s.ch_count = 0;
            heur_prop_set(&s, e, 'L', s.ub[e]);
            if (heur_prop_run(env, &s, kNone, &objmin) == kPropInfeasible) {
                failed = true;
                break;
            }
            adjust(true);
            heur_prop_commit(&s);
        }
        if (!failed) {
            // With no column free, lb and ub agree to within kFree, so the lower bounds alone give
            // the point.
            std::memcpy(x.p, s.lb, sizeof(double) * static_cast<std::size_t>(n));
            status = heur_complete_at_node(env, state, problem, node_lp, ext, cbctx, node, x.p, 1, 0, found, objective,
                                           tag);
            // One complete assignment is tried per task, whatever the completion makes of it.
            break;
        }
        heur_prop_commit(&s);
        // The next dive pushes all n columns again, so the lists have to be empty first.
        bucket_list_clear(env, buckets);
    }
    return status;
}

}  // namespace zelmo

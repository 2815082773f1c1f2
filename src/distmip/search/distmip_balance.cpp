// Once per cycle the master accounts the cycle and moves open work: jobs
// far from the global bound may come back, more open nodes are taken out
// of the running searches, and everything waiting is dealt out again so
// that idle workers get a node first.
#include <cmath>

#include "distmip/search/distmip.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

std::int64_t distmip_merge_k(std::int64_t nodes) {
    std::int64_t k = nodes >= 1000 ? nodes / 50 + 9 : nodes / 10 + 1;
    return (k < 200 ? k : 200) + 10;
}

namespace {

// Idle workers first, one node each, then round robin over the busy list.
struct deal_lists {
    int* idle;
    int nidle;
    int* busy;
    int nbusy;
};

int deal_one(distmip_state* s, deal_lists* l, int* turn, int* idle_at, distmip_node* n) {
    int w;
    if (*idle_at < l->nidle) {
        w = l->idle[(*idle_at)++];
        l->busy[l->nbusy++] = w;
    } else {
        // The remaining idle workers were already appended when the idle
        // list ran dry of nodes; here every idle worker got one.
        w = l->busy[*turn];
        *turn = (*turn + 1) % l->nbusy;
    }
    return distmip_heap_push(s->env, &s->workers[w].nodes, n);
}

void order_remove_top(distmip_order* o) {
    while (o->count > 0 && o->keys[o->count - 1] >= kDmInf) --o->count;
}

int grab_by_order(distmip_state* s, std::int64_t target) {
    distmip_order* o = &s->grab_order;
    const std::int64_t step = std::max<std::int64_t>(10, (target + 9) / 10);
    std::int64_t remaining = target;
    sort_dbl_asc_int(s->heap_order.count, s->heap_order.keys, s->heap_order.workers, clk_dummy_counter());
    sort_dbl_asc_int(o->count, o->keys, o->workers, clk_dummy_counter());
    while (o->count > 0 && remaining > 0) {
        int i = 0;
        while (i < o->count && remaining > 0) {
            distmip_worker* w = &s->workers[o->workers[i]];
            std::int64_t got = 0;
            double b = kDmInf;
            if (w->node != nullptr) {
                const int st = distmip_grab_nodes(s, w, std::min(step, remaining), &got, &b);
                if (st != 0) return st;
            }
            if (got > 0) {
                remaining -= got;
                o->keys[i] = b;
                if (i + 1 < o->count && o->keys[i] > o->keys[i + 1]) ++i;
            } else {
                o->keys[i] = kDmInf;
                ++i;
            }
        }
        sort_dbl_asc_int(o->count, o->keys, o->workers, clk_dummy_counter());
        order_remove_top(o);
    }
    return 0;
}

}  // namespace

std::int64_t distmip_next_grab_scale(std::int64_t scale, bool ran_dry, std::int64_t base, std::int64_t searching) {
    if (scale < 1) scale = 1;
    // A worker that ran dry while another search went on idled for the rest
    // of the cycle: the next target is twice as large, as long as the
    // running searches keep kDmDryShare times the doubled target for
    // themselves. A cycle without a dry worker halves it again.
    if (ran_dry) {
        if (scale < kDmMaxGrabScale && kDmDryShare * 2 * scale * base <= searching) scale *= 2;
    } else if (scale > 1) {
        scale /= 2;
    }
    return scale;
}

int distmip_rebalance(distmip_state* s, int* search_done, int marker) {
    *search_done = 0;
    zlmenv* env = s->env;
    const int nw = s->nworkers;
    const bool mode1 = s->balance_mode == 1;
    s->heap_order.count = 0;
    s->grab_order.count = 0;
    std::uint64_t largest = 0;
    bool change = false;
    double gmin = distmip_heap_best_bound(&s->nodes);
    std::int64_t queued = s->nodes.count;
    std::int64_t searching = 0;  // open nodes of the running searches
    for (int i = 0; i < nw; ++i) {
        distmip_worker* w = &s->workers[i];
        if (w->ticks_used > largest) largest = w->ticks_used;
        s->worker_ticks += w->ticks_used;
        w->ticks_used = 0;
        // A dropped worker holds nothing and is dealt nothing.
        if (w->dropped != 0) continue;
        const std::int64_t seen = w->total_nodes + w->run_nodes + w->jobs_started;
        if (seen > w->nodes_accounted && s->cycles > 0) ++w->busy_cycles;
        w->nodes_accounted = seen;
        if (w->node == nullptr || w->nodes.count != w->heap_mark) change = true;
        const double b = distmip_heap_best_bound(&w->nodes);
        if (b < gmin) gmin = b;
        queued += w->nodes.count;
        if (mode1) {
            if (w->nodes.count > 0) {
                s->heap_order.keys[s->heap_order.count] = b;
                s->heap_order.workers[s->heap_order.count++] = i;
            }
            std::int64_t left = 0;
            distmip_worker_open_nodes(w, nullptr, &left);
            if (w->node != nullptr) searching += left;
            if (w->node != nullptr && std::fabs(w->run_bound) < kDmInf && left > 1) {
                s->grab_order.keys[s->grab_order.count] = std::fmax(w->run_bound, w->node->bound);
                s->grab_order.workers[s->grab_order.count++] = i;
            }
        }
    }
    // A cycle costs the master what its busiest worker spent.
    if (s->ticks != nullptr && largest > 0)
        s->ticks->count.store(clk_count(s->ticks) + largest, std::memory_order_relaxed);
    std::int64_t nodes = 0, open = 0, its = 0;
    distmip_sum_counts(s, &nodes, &open, &its);
    s->nodes_done = s->node_count = nodes;
    s->nodes_left = open;
    s->mip_iterations = its;
    distmip_log_line(s, marker);
    if (open == 0) {
        *search_done = 1;
        return 0;
    }
    std::int64_t K = 0;
    distmip_node** merged = nullptr;
    distmip_node** slots = nullptr;
    std::int64_t nmerged = 0;
    deal_lists l{};
    l.idle = mem_env_alloc_array<int>(env, nw);
    l.busy = mem_env_alloc_array<int>(env, 2 * nw);
    int st = l.idle != nullptr && l.busy != nullptr ? 0 : ZLMERR_NO_MEMORY;
    if (st == 0 && !mode1) {
        K = distmip_merge_k(nodes);
        merged = mem_env_alloc_array<distmip_node*>(env, nw * K);
        slots = mem_env_alloc_array<distmip_node*>(env, nw + 1);
        if (merged == nullptr || slots == nullptr) st = ZLMERR_NO_MEMORY;
    }
    std::int64_t given_back = 0;
    for (int i = 0; st == 0 && i < nw; ++i) {
        distmip_worker* w = &s->workers[i];
        if (w->dropped != 0) continue;
        if (w->node == nullptr) {
            l.idle[l.nidle++] = i;
            continue;
        }
        const double h = std::fmax(w->run_bound, w->node->bound);
        const bool far = s->takeback_policy != -1 && !(s->takeback_policy == 2 && (w->node->flags & 1u) != 0) &&
                         gmin < kDmInf && h > -kDmInf && std::fabs(h) < 1e20 &&
                         std::fabs(gmin - h) > s->far_bound_factor * std::fabs(gmin);
        if (far) {
            change = true;
            if (mode1) {
                st = distmip_take_back(s, w, 1);
                ++given_back;
                l.idle[l.nidle++] = i;
            } else {
                st = distmip_take_back(s, w, s->takeback_policy);
                l.busy[l.nbusy++] = i;
            }
        } else {
            // Alone, a worker keeps its open nodes (see the grab target below).
            if (!mode1 && distmip_live_workers(s) > 1)
                st = distmip_grab_nodes(s, w, std::min(s->grab_batch, K), nullptr, nullptr);
            l.busy[l.nbusy++] = i;
        }
    }
    if (st == 0 && change) {
        if (mode1) {
            // A node taken out of a running search is worth moving only to
            // another worker: the search it came from would have solved it
            // inside its own tree, with its cuts and pseudo-costs, while a
            // loaded node's job starts a MIP solve of its own. So the queue
            // is kept for the other workers, and one worker takes nothing
            // out of its own search.
            const std::int64_t base = (distmip_live_workers(s) - 1) * s->grab_batch;
            s->grab_scale = distmip_next_grab_scale(s->grab_scale, s->ran_dry != 0, base, searching);
            s->ran_dry = 0;
            const std::int64_t F = std::min(base * s->grab_scale, s->grab_cap);
            const std::int64_t target = queued < F ? F - queued + given_back : given_back;
            if (target > 0) st = grab_by_order(s, target);
        } else {
            // Merge the workers' best nodes and the master's, lowest slot
            // first on equal bounds.
            for (int i = 0; st == 0 && i <= nw; ++i)
                st = distmip_heap_pop_live(i < nw ? &s->workers[i].nodes : &s->nodes, s, &slots[i]);
            while (st == 0 && nmerged < nw * K) {
                int best = -1;
                for (int i = 0; i <= nw; ++i)
                    if (slots[i] != nullptr && (best < 0 || slots[i]->bound < slots[best]->bound)) best = i;
                if (best < 0) break;
                merged[nmerged++] = slots[best];
                st = distmip_heap_pop_live(best < nw ? &s->workers[best].nodes : &s->nodes, s, &slots[best]);
            }
            for (int i = 0; i <= nw; ++i) {
                if (slots[i] == nullptr) continue;
                if (st == 0) st = distmip_heap_push(env, &s->nodes, slots[i]);
                else if (slots[i]->borrowed == 0) distmip_node_free(env, &slots[i]);
                slots[i] = nullptr;
            }
        }
        for (int i = 0; st == 0 && i < nw; ++i) {
            distmip_node_heap* h = &s->workers[i].nodes;
            while (st == 0 && h->count > 0) {
                distmip_node* n = nullptr;
                st = distmip_heap_pop_live(h, s, &n);
                if (st == 0 && n != nullptr) st = distmip_heap_push(env, &s->nodes, n);
            }
        }
        int turn = 0, idle_at = 0;
        if (mode1) {
            const std::int64_t total = s->nodes.count;
            for (std::int64_t q = 0; st == 0 && q < total; ++q) {
                distmip_node* n = nullptr;
                st = distmip_heap_pop_live(&s->nodes, s, &n);
                if (st != 0 || n == nullptr) break;
                st = deal_one(s, &l, &turn, &idle_at, n);
            }
        } else {
            for (std::int64_t q = 0; q < nmerged; ++q) {
                if (st == 0) st = deal_one(s, &l, &turn, &idle_at, merged[q]);
                else if (merged[q]->borrowed == 0) distmip_node_free(env, &merged[q]);
            }
        }
    }
    mem_free_env(env, &merged);
    mem_free_env(env, &slots);
    mem_free_env(env, &l.idle);
    mem_free_env(env, &l.busy);
    return st;
}

}  // namespace zelmo

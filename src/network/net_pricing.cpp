// Arc pricing of the network simplex: three partial rules over interleaved
// blocks of arcs. Each request scans as few blocks as it needs to find an
// arc whose reduced cost violates the tolerance, starting where the last
// request stopped; the rules differ in what they remember in between:
// nothing, an unsorted list of candidates, or a list trimmed to the best.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "network/net_simplex.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Ties closer than this keep the arc scanned first.
constexpr double kTieMargin = 1e-10;

// Reduced cost of the arc at position p under the current potentials.
inline double reduced_cost(const net_work* w, std::int32_t p) {
    const net_warc& a = w->arcs[p];
    return a.cost - w->pi[a.tail] + w->pi[a.head];
}

// The reduced cost's multiplier by arc status: +1 at the lower bound, -1
// at the upper, 0 for basic and fixed arcs, which are never candidates. A
// product by one of these is exact, so the values are those of a branch
// per status; the table spares the scan a hard-to-predict branch per arc.
constexpr double kStatusSign[5] = {1.0, 0.0, -1.0, 0.0, 0.0};

// Pricing value of a nonbasic arc: negative when entering improves; basic
// and fixed arcs are never candidates (0). A free arc moves either way.
inline double price_value(std::int8_t status, double d) {
    if (status == kArcFree) [[unlikely]]
        return d <= -kTieMargin ? d : -d;
    return kStatusSign[status] * d;
}

inline double price_value(const net_work* w, std::int32_t p) {
    return price_value(w->status[p], reduced_cost(w, p));
}

void layout(net_pricer* p, const zlmnet* net, double tolerance) {
    net_block_layout(net->narcs, &p->block_size, &p->nblocks);
    p->next_block = 0;
    p->count = 0;
    p->tolerance = tolerance;
}

void set_tolerance(net_pricer* p, double tolerance) { p->tolerance = tolerance; }

// ---------------------------------------------------------------- partial

int partial_init(zlmenv*, net_pricer* p, zlmnet* net, double tolerance) {
    layout(p, net, tolerance);
    return 0;
}

std::int32_t partial_select(net_pricer* p, const net_work* w, double* value, detclock* counter) {
    const std::int32_t blocks = p->nblocks;
    const net_warc* arcs = w->arcs;
    const std::int8_t* status = w->status;
    const double* pi = w->pi;
    double best = -p->tolerance;
    std::int32_t chosen = -1;
    std::int32_t k = p->next_block;
    const std::int32_t first = k;
    std::uint64_t scanned = 0;
    do {
        const std::int32_t end = net_block_start(w, k + 1);
        std::int32_t j = net_block_start(w, k);
        scanned += static_cast<std::uint64_t>(end - j);
        for (; j < end; ++j) {
            const std::int8_t st = status[j];
            if (st == kArcBasic || st == kArcFixed) continue;
            const net_warc& a = arcs[j];
            const double d = a.cost - pi[a.tail] + pi[a.head];
            if (st != kArcFree) {
                const double v = st == kArcAtLower ? d : -d;
                if (best > v + kTieMargin) {
                    best = v;
                    chosen = j;
                }
            } else if (best > d + kTieMargin) {
                best = d;
                chosen = j;
            } else if (best > -d + kTieMargin) {
                best = -d;
                chosen = j;
            }
        }
        k = k + 1 == blocks ? 0 : k + 1;
    } while (chosen < 0 && k != first);
    p->next_block = k;
    clk_charge(counter, scanned);
    if (chosen >= 0) *value = best;
    return chosen;
}

void no_list(zlmenv*, net_pricer*) {}

// ---------------------------------------------------------------- multiple partial

int multi_init(zlmenv* env, net_pricer* p, zlmnet* net, double tolerance) {
    layout(p, net, tolerance);
    p->capacity = 2 * p->block_size;
    mem_free_env(env, &p->list);
    p->list = mem_env_alloc_array<std::int32_t>(env, p->capacity);
    return p->list != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

std::int32_t multi_select(net_pricer* p, const net_work* w, double* value, detclock* counter) {
    const std::int32_t blocks = p->nblocks, cap = p->capacity;
    const double limit = -p->tolerance;
    double best = limit;
    std::int32_t chosen = -1;
    // Remembered candidates first, kept in order while they still qualify.
    std::int32_t kept = 0;
    for (std::int32_t c = 0; c < p->count; ++c) {
        const std::int32_t j = p->list[c];
        const double v = price_value(w, j);
        if (v < limit) {
            p->list[kept++] = j;
            if (v < best) {
                best = v;
                chosen = j;
            }
        }
    }
    std::uint64_t units = 2 * static_cast<std::uint64_t>(p->count);
    bool wrapped = kept == cap;
    std::int32_t write = wrapped ? 0 : kept;
    std::int32_t k = p->next_block;
    const std::int32_t first = k;
    // At least one block per request, even when the list gave a choice.
    do {
        const std::int32_t end = net_block_start(w, k + 1);
        std::int32_t j = net_block_start(w, k);
        units += 2 * static_cast<std::uint64_t>(end - j);
        for (; j < end; ++j) {
            const double v = price_value(w, j);
            if (v >= limit) continue;
            p->list[write++] = j;
            if (write == cap) {
                write = 0;
                wrapped = true;
            }
            if (v < best) {
                best = v;
                chosen = j;
            }
        }
        k = k + 1 == blocks ? 0 : k + 1;
    } while (chosen < 0 && k != first);
    p->count = wrapped ? cap : std::max(kept, write);
    p->next_block = k;
    clk_charge(counter, units);
    *value = best;
    return chosen;
}

void multi_finish(zlmenv* env, net_pricer* p) { mem_free_env(env, &p->list); }

// ---------------------------------------------------------------- sorted multiple partial

int sorted_init(zlmenv* env, net_pricer* p, zlmnet* net, double tolerance) {
    layout(p, net, tolerance);
    p->capacity = p->block_size + net->narcs / p->nblocks + 1;
    p->keep = p->block_size;
    p->arc_epoch = 0;
    mem_free_env(env, &p->entries);
    // One entry more than the list holds: the scans write every arc they
    // price and only count the qualifying ones, so the full list's next
    // write lands in that spare slot.
    p->entries = mem_env_alloc_array<net_candidate>(env, p->capacity + 1);
    return p->entries != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

// Hoare-partition quickselect until the first keep entries hold the most
// negative values (in no particular order).
void trim(net_candidate* e, std::int32_t count, std::int32_t keep) {
    std::int32_t lo = 0, hi = count - 1;
    while (lo < hi) {
        const double pivot = e[lo + (hi - lo) / 2].value;
        std::int32_t i = lo, j = hi;
        while (i <= j) {
            while (e[i].value < pivot) ++i;
            while (e[j].value > pivot) --j;
            if (i <= j) std::swap(e[i++], e[j--]);
        }
        // Now [lo, j] <= pivot <= [i, hi]: the boundary at keep lies in one
        // part, or between them and the work is done.
        if (keep <= j)
            hi = j;
        else if (keep > i)
            lo = i;
        else
            break;
    }
}

std::int32_t sorted_select(net_pricer* p, const net_work* w, double* value, detclock* counter) {
    const std::int32_t blocks = p->nblocks;
    const double limit = -p->tolerance;
    const double* pi = w->pi;
    const std::int8_t* status = w->status;
    net_candidate* entries = p->entries;
    double best = limit;
    std::int32_t chosen = -1;
    std::int32_t kept = 0;
    if (p->arc_epoch != w->arc_epoch) {
        // Costs scaled or nodes renumbered since the entries were written.
        for (std::int32_t c = 0; c < p->count; ++c) {
            const net_warc& a = w->arcs[entries[c].arc];
            entries[c].cost = a.cost;
            entries[c].tail = a.tail;
            entries[c].head = a.head;
        }
        p->arc_epoch = w->arc_epoch;
    }
    // Whether an arc still qualifies is as good as random to the branch
    // predictor: each entry is written at the write position, which moves
    // on only for the qualifying ones.
    for (std::int32_t c = 0; c < p->count; ++c) {
        const net_candidate e = entries[c];
        const double v = price_value(status[e.arc], e.cost - pi[e.tail] + pi[e.head]);
        entries[kept] = e;
        entries[kept].value = v;
        kept += v < limit ? 1 : 0;
        if (v < best) {
            best = v;
            chosen = e.arc;
        }
    }
    std::uint64_t units = 2 * static_cast<std::uint64_t>(p->count) + kept;
    if (kept > p->keep) {
        trim(p->entries, kept, p->keep);
        kept = p->keep;
        units += 2 * static_cast<std::uint64_t>(kept);
    }
    std::int32_t k = p->next_block;
    const std::int32_t first = k;
    const std::int32_t capacity = p->capacity;
    // A block holds at most n / blocks + 1 arcs, which the list has room
    // for after the kept ones; a full scan stops appending at capacity.
    do {
        const std::int32_t end = net_block_start(w, k + 1);
        std::int32_t j = net_block_start(w, k);
        units += 2 * static_cast<std::uint64_t>(end - j);
        for (; j < end; ++j) {
            const net_warc& a = w->arcs[j];
            const double v = price_value(status[j], a.cost - pi[a.tail] + pi[a.head]);
            entries[kept] = {v, a.cost, j, a.tail, a.head};
            kept += v < limit && kept < capacity ? 1 : 0;
            if (v < best) {
                best = v;
                chosen = j;
            }
        }
        k = k + 1 == blocks ? 0 : k + 1;
    } while (chosen < 0 && k != first);
    p->count = kept;
    p->next_block = k;
    clk_charge(counter, units);
    *value = best;
    return chosen;
}

void sorted_finish(zlmenv* env, net_pricer* p) { mem_free_env(env, &p->entries); }

// A pricer of one rule: its three operations over the shared tolerance.
template <class Init, class Select, class Finish>
net_pricer* make(zlmenv* env, int* status, Init init, Select select, Finish finish) {
    auto* p = static_cast<net_pricer*>(mem_env_calloc(env, 1, sizeof(net_pricer)));
    *status = p != nullptr ? 0 : ZLMERR_NO_MEMORY;
    if (p == nullptr) return nullptr;
    p->set_tolerance = set_tolerance;
    p->init = init;
    p->select = select;
    p->finish = finish;
    return p;
}

}  // namespace

void net_block_layout(std::int32_t narcs, std::int32_t* block_size, std::int32_t* nblocks) {
    const std::int32_t n = narcs;
    *block_size = n < 1000 ? 15 : n < 10000 ? 25 : n < 100000 ? 50 : 100;
    *nblocks = n < *block_size ? 1 : n / *block_size;
}

net_pricer* net_pricer_partial(zlmenv* env, int* status) {
    return make(env, status, partial_init, partial_select, no_list);
}

net_pricer* net_pricer_multi(zlmenv* env, int* status) {
    return make(env, status, multi_init, multi_select, multi_finish);
}

net_pricer* net_pricer_sorted(zlmenv* env, int* status) {
    return make(env, status, sorted_init, sorted_select, sorted_finish);
}

void net_pricer_free(zlmenv* env, net_pricer** p) {
    if (p == nullptr || *p == nullptr) return;
    (*p)->finish(env, *p);
    mem_free_env(env, p);
}

}  // namespace zelmo

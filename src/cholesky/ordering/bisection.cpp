// Multilevel vertex-separator bisection.
//
// The segment's graph is coarsened by random matching of neighbours until
// it stops shrinking; at the coarsest level every vertex starts in the
// separator and Fiduccia-Mattheyses passes grow the two parts out of it;
// the labels are then carried back level by level with a few passes at
// each. A ratio cost (separator weight over the product of the part
// weights, with a heavy penalty beyond a 5 to 1 imbalance) guides every
// move. Large separators earn extra V-cycles from an intermediate level.
// Every random choice comes from the caller's generator word, so a seed
// repeats the labels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cholesky/ordering/ordering.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kMaxLevels = 50;
// Marks a side a vertex may no longer move to. No real key can equal it: keys stay at or above
// minus the total weight, which ord_nd_bisect keeps below 2^29.
constexpr std::int32_t kLocked = -1000000000;
// Kept below kCostExhausted, so a move that leaves one part empty still beats a side with no
// candidates. The first moves at the coarsest level depend on this, because both parts start out
// empty there.
constexpr double kCostEmpty = 1e74;
constexpr double kCostExhausted = 1e75;

struct ord_nd_level {
    std::int32_t n;
    std::int64_t nnz;
    // Each entry points into storage, except in a level 0 that borrows the caller's lists, where
    // storage stays null.
    std::int32_t** adj;
    std::int32_t* deg;
    std::int32_t* storage;
    std::int32_t* weight;
    // Filled on the coarse level: members of vertex j are member_list[member_start[j]] up to
    // member_start[j + 1], as vertex numbers of the next finer level.
    std::int32_t* member_start;
    std::int32_t* member_list;
    // Filled on the fine level when it is coarsened: map[v] is the vertex of the next coarser
    // level that contains v. It stays null on the coarsest level.
    std::int32_t* map;
    bool owned;  // adj, deg and weight belong to the level
};

// Only owned arrays are released, since a borrowed level 0 points at the caller's graph. The final
// clearing returns the level to its initial zero state; the cleanup in ord_nd_bisect runs this
// over the whole table, levels never built included.
void level_free(zlmenv* env, ord_nd_level* lv) {
    if (lv->owned) {
        mem_free_env(env, &lv->adj);
        mem_free_env(env, &lv->deg);
        mem_free_env(env, &lv->weight);
    }
    mem_free_env(env, &lv->storage);
    mem_free_env(env, &lv->member_start);
    mem_free_env(env, &lv->member_list);
    mem_free_env(env, &lv->map);
    std::memset(lv, 0, sizeof *lv);
}

// Allocates the owned per-vertex arrays of a level of n vertices.
bool level_alloc(zlmenv* env, ord_nd_level* lv, std::int32_t n) {
    lv->n = n;
    // Set before the allocations so that level_free also releases the arrays obtained when a later
    // one fails.
    lv->owned = true;
    return mem_env_take(env, &lv->adj, n) && mem_env_take(env, &lv->deg, n) &&
           mem_env_take(env, &lv->weight, n);
}

// Shrinks the packed storage to used entries and points every list into it
// (the starts are kept in deg's partner array start until then).
bool level_pack(zlmenv* env, ord_nd_level* lv, const std::int64_t* start, std::int64_t used) {
    // The block may move here, which is why the lists are recorded as offsets and turned into
    // pointers only afterwards. On failure lv->storage keeps the old pointer.
    auto* shrunk = static_cast<std::int32_t*>(
        mem_env_realloc(env, lv->storage, sizeof(std::int32_t) * static_cast<std::uint64_t>(used > 0 ? used : 1)));
    if (shrunk == nullptr) return false;
    lv->storage = shrunk;
    lv->nnz = used;
    for (std::int32_t v = 0; v < lv->n; ++v) lv->adj[v] = shrunk + start[v];
    return true;
}

// Lower is better. Parts of 10 and 10 with a separator of 4 cost 4 / 100 = 0.04; parts of 60 and
// 10 have ratio 6, so they cost 4 / 600 plus 6e10 and lose to any split within the 5 to 1 limit.
double nd_cost(double wa, double wb, double s) {
    if (wa == 0.0 || wb == 0.0) return kCostEmpty;
    double c = s / (wa * wb);
    const double r = std::max(wa / wb, wb / wa);
    if (r > 5.0) c += r * 1e10;
    return c;
}

struct part_weights {
    std::int64_t a;
    std::int64_t b;
    std::int64_t s;
};

// The refinement pass's bucket lists and logs.
struct nd_work {
    // Total vertex weight. Coarse weights are sums of member weights, so it is the same on every
    // level and one set of bucket tables serves them all.
    std::int32_t W;
    std::int32_t* head[2];  // 2W each, indexed by key + W
    std::int32_t* key[2];
    std::int32_t* next[2];
    std::int32_t* prev[2];
    std::int32_t* move_log;
    std::int32_t* pull_log;
    std::int32_t* pull_label;
    std::uint64_t work;
};

// Inserts at the front, so among equal keys the latest arrival is tried first. Lowering least here
// is what lets the scan in the refinement pass move only upwards without missing a vertex.
void list_insert(nd_work& w, int side, std::int32_t v, std::int32_t* least) {
    const std::int32_t b = w.key[side][v] + w.W;
    const std::int32_t h = w.head[side][b];
    w.next[side][v] = h;
    w.prev[side][v] = -1;
    if (h != -1) w.prev[side][h] = v;
    w.head[side][b] = v;
    if (b < *least) *least = b;
}

// The bucket is found from the current key, so a caller must remove the vertex before it changes
// or locks that key. least may be left on an empty bucket; the refinement loop steps past it.
void list_remove(nd_work& w, int side, std::int32_t v) {
    const std::int32_t b = w.key[side][v] + w.W;
    if (w.prev[side][v] != -1)
        w.next[side][w.prev[side][v]] = w.next[side][v];
    else
        w.head[side][b] = w.next[side][v];
    if (w.next[side][v] != -1) w.prev[side][w.next[side][v]] = w.prev[side][v];
}

// One pass: move separator vertices into a part one at a time, pulling their neighbours from the
// opposite part into the separator, then roll back to the cheapest state seen. No edge ever joins
// the two parts if none did on entry, and the returned cost is never above the entry cost. The
// bucket heads must all be -1 on entry and are left that way.
double ord_nd_refine_separator(std::int32_t n, std::int32_t* const* adj, const std::int32_t* deg,
                               const std::int32_t* weight, std::int32_t* label, nd_work& w,
                               part_weights* out, std::uint64_t* rand_state) {
    const std::int32_t W = w.W;
    std::int32_t least[2] = {2 * W, 2 * W};
    std::int64_t pw[3] = {0, 0, 0};  // A, B, separator
    // Rotates the scan's starting point, which changes the order inside buckets of equal key and
    // so how ties are broken. The modulus n + 1 allows r == n, which wraps to vertex 0.
    const std::int32_t r = rand_classic(rand_state) % (n + 1);
    for (std::int32_t c = 0; c < n; ++c) {
        const std::int32_t v = static_cast<std::int32_t>((static_cast<std::int64_t>(r) + c) % n);
        pw[label[v]] += weight[v];
        if (label[v] != 2) {
            // Zero simply means "not locked": a part vertex sits in no list, but its key is tested
            // later to tell whether it was moved during this pass.
            w.key[0][v] = w.key[1][v] = 0;
            continue;
        }
        // A key is the net change of separator weight: v leaves, so its weight counts negative,
        // and the pulled neighbours count positive. With weight 2 and part-B neighbours of 3 and
        // 1, the key for moving to A is 3 + 1 - 2 = 2.
        std::int32_t acc[2] = {-weight[v], -weight[v]};
        const std::int32_t* av = adj[v];
        for (std::int32_t j = 0; j < deg[v]; ++j) {
            const std::int32_t u = av[j];
            if (label[u] < 2) acc[label[u]] += weight[u];
        }
        w.work += static_cast<std::uint64_t>(deg[v]) + 3;
        // Moving v to part A pulls its part-B neighbours into the separator.
        w.key[0][v] = acc[1];
        w.key[1][v] = acc[0];
        list_insert(w, 0, v, &least[0]);
        list_insert(w, 1, v, &least[1]);
    }
    w.work += 2 * static_cast<std::uint64_t>(n);
    std::int64_t wa = pw[0], wb = pw[1], S = pw[2];
    double best = nd_cost(static_cast<double>(wa), static_cast<double>(wb), static_cast<double>(S));
    *out = {wa, wb, S};
    std::int32_t moves = 0, best_moves = 0, pulls = 0, best_pulls = 0, since = 0;
    for (;;) {
        // Advance each side to its lowest non-empty bucket, the move that grows the separator
        // least or shrinks it most. A side is exhausted once the scan reaches 2W.
        bool exhausted[2];
        for (int side = 0; side < 2; ++side) {
            while (least[side] < 2 * W && w.head[side][least[side]] == -1) ++least[side];
            exhausted[side] = least[side] >= 2 * W;
        }
        if (exhausted[0] && exhausted[1]) break;
        double cost[2];
        std::int32_t cand[2] = {-1, -1};
        for (int side = 0; side < 2; ++side) {
            if (exhausted[side]) {
                cost[side] = kCostExhausted;
                continue;
            }
            const std::int32_t v = cand[side] = w.head[side][least[side]];
            // Evaluates the move without making it. The pulled weight is k + weight[v], so with
            // weight 2 and key 1 the target part gains 2, the opposite part loses 3 and the
            // separator grows by 1.
            const std::int64_t k = w.key[side][v];
            const std::int64_t grow = (side == 0 ? wa : wb) + weight[v];
            const std::int64_t shrink = (side == 0 ? wb : wa) - k - weight[v];
            const double ga = static_cast<double>(side == 0 ? grow : shrink);
            const double gb = static_cast<double>(side == 0 ? shrink : grow);
            cost[side] = nd_cost(ga, gb, static_cast<double>(S + k));
        }
        // Equal costs go to side 1, including the first move out of an all-separator start, where
        // both sides cost kCostEmpty.
        const int t = cost[0] < cost[1] ? 0 : 1;
        const int o = 1 - t;
        const std::int32_t v = cand[t];
        w.move_log[moves] = v;
        const std::int32_t* av = adj[v];
        // Logged before any label changes, while the neighbours about to be pulled can still be
        // recognised by label o. The rollback needs their old side.
        for (std::int32_t j = 0; j < deg[v]; ++j) {
            const std::int32_t u = av[j];
            if (label[u] == o) {
                w.pull_log[pulls] = u;
                w.pull_label[pulls] = o;
                ++pulls;
            }
        }
        list_remove(w, t, v);
        // A separator vertex is in a side's list exactly when its key there is not locked. v was
        // taken from list t, so only the other side needs the test.
        if (w.key[o][v] != kLocked) list_remove(w, o, v);
        const std::int64_t kt = w.key[t][v];
        S += kt;
        std::int64_t& wt = t == 0 ? wa : wb;
        std::int64_t& wo = t == 0 ? wb : wa;
        wt += weight[v];
        wo -= kt + weight[v];
        w.key[0][v] = w.key[1][v] = kLocked;
        label[v] = t;
        // The temporary label -1 separates vertices pulled by this move from older separator
        // vertices, which need different key updates below. It also keeps two vertices pulled
        // together from counting each other as future pulls.
        for (std::int32_t j = 0; j < deg[v]; ++j)
            if (label[av[j]] == o) label[av[j]] = -1;
        for (std::int32_t j = 0; j < deg[v]; ++j) {
            const std::int32_t u = av[j];
            if (label[u] == 2) {
                // Moving u to side o would pull v back.
                if (w.key[o][u] != kLocked) {
                    list_remove(w, o, u);
                    w.key[o][u] = kLocked;
                }
            } else if (label[u] == -1) {
                // u is now adjacent to v on side t, so returning to side o would pull v back; only
                // side t can stay open to it.
                w.key[o][u] = kLocked;
                std::int32_t key = -weight[u];
                bool locked = false;
                const std::int32_t* au = adj[u];
                for (std::int32_t q = 0; q < deg[u]; ++q) {
                    const std::int32_t x = au[q];
                    if (label[x] == o) {
                        // x was moved during this pass and must stay put. Moving u to t would pull
                        // x back, so u is locked on that side too. This is why a vertex moves at
                        // most once and is pulled at most once per pass, and the logs fit in n
                        // entries.
                        if (w.key[t][x] == kLocked)
                            locked = true;
                        else
                            key += weight[x];
                    } else if (label[x] == 2 && w.key[t][x] != kLocked) {
                        // x no longer pulls u when it moves to side t.
                        list_remove(w, t, x);
                        // u has left side o, so moving x to t no longer adds u's weight to the
                        // separator. The vertex changes bucket, hence the removal before and the
                        // insertion after.
                        w.key[t][x] -= weight[u];
                        list_insert(w, t, x, &least[t]);
                    }
                }
                w.work += 2 * static_cast<std::uint64_t>(deg[u]) + 4;
                if (locked) {
                    w.key[t][u] = kLocked;
                } else {
                    w.key[t][u] = key;
                    list_insert(w, t, u, &least[t]);
                }
            }
        }
        w.work += 3 * static_cast<std::uint64_t>(deg[v]) + 8;
        for (std::int32_t j = 0; j < deg[v]; ++j)
            if (label[av[j]] == -1) label[av[j]] = 2;
        ++moves;
        ++since;
        if (cost[t] < best) {
            // Only a strict improvement is recorded, so ties keep the earlier state. The log
            // lengths saved here are the points the rollback returns to.
            best = cost[t];
            best_moves = moves;
            best_pulls = pulls;
            *out = {wa, wb, S};
            since = 0;
        }
        // Gives up after 200 moves without improvement, but only once the best cost is below 1. A
        // start with an empty part (1e74) or a heavy imbalance penalty therefore keeps moving
        // until the lists run out.
        if (since > 200 && best < 1.0) break;
    }
    // Empty the buckets: every vertex still listed is a separator vertex
    // whose key on that side is not locked.
    for (std::int32_t v = 0; v < n; ++v) {
        // Must run before the rollback, because the labels and keys still describe the lists here.
        // An early break leaves entries behind, and the next pass does not reset the heads itself.
        if (label[v] != 2) continue;
        for (int side = 0; side < 2; ++side)
            if (w.key[side][v] != kLocked) w.head[side][w.key[side][v] + W] = -1;
    }
    // Back to the best state seen.
    for (std::int32_t k = best_moves; k < moves; ++k) label[w.move_log[k]] = 2;
    for (std::int32_t k = best_pulls; k < pulls; ++k)
        if (label[w.pull_log[k]] == 2) label[w.pull_log[k]] = w.pull_label[k];
    w.work += static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(moves + pulls);
    return best;
}

// Level k+1 from level k by random matching of neighbours.
int ord_nd_coarsen(zlmenv* env, ord_nd_level* fine, ord_nd_level* coarse, std::int32_t* scratch,
                   std::uint64_t* rand_state, std::uint64_t* work) {
    const std::int32_t n = fine->n;
    if (!mem_env_take(env, &fine->map, n)) return ZLMERR_NO_MEMORY;
    std::int32_t* map = fine->map;
    for (std::int32_t v = 0; v < n; ++v) map[v] = -1;
    // Members first into a buffer of n (the coarse count is not known yet).
    std::int32_t* mstart = nullptr;
    std::int32_t* mlist = nullptr;
    if (!mem_env_take(env, &mstart, n + 1) || !mem_env_take(env, &mlist, n)) {
        mem_free_env(env, &mstart);
        return ZLMERR_NO_MEMORY;
    }
    std::int32_t nc = 0;
    std::int32_t filled = 0;
    for (std::int32_t v = 0; v < n; ++v) {
        if (map[v] != -1) continue;
        const std::int32_t j = nc++;
        const std::int32_t d = fine->deg[v];
        // Picks a random start in the neighbour list, and the second loop wraps round: with d = 4
        // and r = 2 the order is 2, 3, 0, 1. Using d + 1 avoids a zero modulus for an isolated
        // vertex.
        const std::int32_t r = rand_classic(rand_state) % (d + 1);
        std::int32_t partner = -1;
        const std::int32_t* av = fine->adj[v];
        // map[v] is still -1 at this point, so without the second test a self loop would match v
        // with itself. If no free neighbour is found, v becomes a coarse vertex of its own.
        for (std::int32_t q = r; q < d && partner == -1; ++q)
            if (map[av[q]] == -1 && av[q] != v) partner = av[q];
        for (std::int32_t q = 0; q < r && partner == -1; ++q)
            if (map[av[q]] == -1 && av[q] != v) partner = av[q];
        mstart[j] = filled;
        mlist[filled++] = v;
        map[v] = j;
        if (partner != -1) {
            // Every vertex below v is already mapped, so the partner has the higher number and
            // members are stored in ascending order.
            mlist[filled++] = partner;
            map[partner] = j;
        }
        *work += static_cast<std::uint64_t>(d) + 3;
    }
    mstart[nc] = filled;
    // From here the coarse level owns both arrays, so later failures return without freeing them
    // and leave that to the caller's cleanup.
    coarse->member_start = mstart;
    coarse->member_list = mlist;
    if (!level_alloc(env, coarse, nc)) return ZLMERR_NO_MEMORY;
    // The fine entry count is enough, since each coarse entry comes from at least one fine entry;
    // level_pack gives back the rest.
    coarse->storage = mem_env_alloc_array<std::int32_t>(env, fine->nnz > 0 ? fine->nnz : 1);
    env_array<std::int64_t> start(env, nc);
    if (coarse->storage == nullptr || start.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t used = 0;
    for (std::int32_t j = 0; j < nc; ++j) {
        start[j] = used;
        std::int64_t wsum = 0;
        scratch[j] = j + 1;  // no self loop
        for (std::int32_t q = mstart[j]; q < mstart[j + 1]; ++q) {
            const std::int32_t v = mlist[q];
            wsum += fine->weight[v];
            const std::int32_t* av = fine->adj[v];
            for (std::int32_t e = 0; e < fine->deg[v]; ++e) {
                // scratch[cj] == j + 1 means cj is already listed for j. The stamp differs for
                // each j, so nothing is cleared between vertices, and several fine edges between
                // the same two groups become one entry.
                const std::int32_t cj = map[av[e]];
                if (scratch[cj] != j + 1) {
                    scratch[cj] = j + 1;
                    coarse->storage[used++] = cj;
                }
            }
            *work += 2 * static_cast<std::uint64_t>(fine->deg[v]) + 2;
        }
        coarse->weight[j] = static_cast<std::int32_t>(wsum);
        coarse->deg[j] = static_cast<std::int32_t>(used - start[j]);
    }
    // Back to zero for the next user: a stale stamp could hide a neighbour at the next level or
    // pass for segment membership in ord_nd_bisect.
    for (std::int32_t j = 0; j < nc; ++j) scratch[j] = 0;
    *work += static_cast<std::uint64_t>(nc);
    return level_pack(env, coarse, start.p, used) ? 0 : ZLMERR_NO_MEMORY;
}

struct nd_levels {
    ord_nd_level lv[kMaxLevels];
    int count;
};

// Refines from level b up to level a, carrying the labels across; labels
// holds level b's on entry and level a's on exit (other is a buffer of the
// same length).
double ord_nd_uncoarsen(nd_levels& L, int a, int b, std::int32_t*& labels, std::int32_t*& other,
                        part_weights* pw, nd_work& w, std::uint64_t* rand_state) {
    double cost = -1.0;
    for (int i = b; i >= a; --i) {
        ord_nd_level& lv = L.lv[i];
        // Costs are never negative, so -1 guarantees a first pass. Passes stop when one repeats
        // the previous cost, or after five.
        double prev = -1.0;
        for (int pass = 0; pass < 5; ++pass) {
            cost = ord_nd_refine_separator(lv.n, lv.adj, lv.deg, lv.weight, labels, w, pw, rand_state);
            if (cost == prev) break;
            prev = cost;
        }
        if (i > a) {
            const ord_nd_level& fine = L.lv[i - 1];
            // Written to the second buffer because several fine vertices read the same coarse
            // label, and overwriting in place would destroy labels still needed. The swap acts on
            // the caller's pointers, so its two buffers may trade places.
            for (std::int32_t v = 0; v < fine.n; ++v) other[v] = labels[fine.map[v]];
            std::swap(labels, other);
            w.work += static_cast<std::uint64_t>(fine.n);
        }
    }
    return cost;
}

// Number of extra cycles, 0 to 10, growing with the cube of the separator weight. For parts of 400
// and 400, separator 200, W = 1000 and nnz = 2000: 0.64 * 8e6 / 2000 / 500 = 5.12, giving 5. The
// negated comparisons also turn a NaN into 0.
double repeat_count(const part_weights& pw, double W, double nnz) {
    if (!(nnz > 0.0)) return 0.0;
    const double s = static_cast<double>(pw.s);
    const double p = (4.0 * static_cast<double>(pw.a) * static_cast<double>(pw.b) / (W * W)) * s * s * s / nnz / 500.0;
    if (!(p >= 1.0)) return 0.0;
    return std::min(10.0, std::trunc(p));
}

}  // namespace

// Writes one label per segment position: 0 or 1 for the parts, 2 for the separator. scratch is
// indexed by vertex, must be all zero on entry and is zero again on return. An empty segment
// returns 0 with labels untouched, and an error return also leaves labels unwritten.
int ord_nd_bisect(zlmenv* env, std::int32_t seg_size, std::int32_t n, const std::int32_t* degree,
                  std::int32_t* const* adjacency, const std::int32_t* weight,
                  const std::int32_t* segment, std::int32_t* labels, std::int32_t* scratch,
                  std::uint64_t* rand_state) {
    if (seg_size <= 0) return 0;
    nd_levels L{};
    std::uint64_t work = 0;
    int status = 0;
    auto cleanup = [&] {
        for (int k = 0; k < kMaxLevels; ++k) level_free(env, &L.lv[k]);
    };
    // Level 0: the graph itself when the segment is all of it in vertex
    // order, else the segment's induced subgraph in segment order.
    bool whole = seg_size == n;
    for (std::int32_t i = 0; i < seg_size && whole; ++i) whole = segment[i] == i;
    ord_nd_level& l0 = L.lv[0];
    if (whole) {
        l0.n = n;
        l0.adj = const_cast<std::int32_t**>(adjacency);
        l0.deg = const_cast<std::int32_t*>(degree);
        l0.weight = const_cast<std::int32_t*>(weight);
        l0.owned = false;
        std::int64_t nnz = 0;
        for (std::int32_t v = 0; v < n; ++v) nnz += degree[v];
        l0.nnz = nnz;
        work += static_cast<std::uint64_t>(n);
    } else {
        std::int64_t cap = 0;
        for (std::int32_t i = 0; i < seg_size; ++i) {
            // Stores position plus one so that zero can mean "outside the segment". For segment
            // {7, 3, 9}, vertex 3 gets 2 and appears as neighbour 1 in the subgraph. The degree
            // sum bounds the storage needed.
            scratch[segment[i]] = i + 1;
            cap += degree[segment[i]];
        }
        env_array<std::int64_t> start(env, seg_size);
        if (!level_alloc(env, &l0, seg_size) || start.p == nullptr ||
            (l0.storage = mem_env_alloc_array<std::int32_t>(env, cap > 0 ? cap : 1)) == nullptr) {
            for (std::int32_t i = 0; i < seg_size; ++i) scratch[segment[i]] = 0;
            cleanup();
            return ZLMERR_NO_MEMORY;
        }
        std::int64_t used = 0;
        for (std::int32_t i = 0; i < seg_size; ++i) {
            const std::int32_t v = segment[i];
            start[i] = used;
            const std::int32_t* av = adjacency[v];
            for (std::int32_t q = 0; q < degree[v]; ++q)
                if (scratch[av[q]] != 0) l0.storage[used++] = scratch[av[q]] - 1;
            l0.deg[i] = static_cast<std::int32_t>(used - start[i]);
            l0.weight[i] = weight[v];
            work += 2 * static_cast<std::uint64_t>(degree[v]) + 3;
        }
        for (std::int32_t i = 0; i < seg_size; ++i) scratch[segment[i]] = 0;
        if (!level_pack(env, &l0, start.p, used)) {
            cleanup();
            return ZLMERR_NO_MEMORY;
        }
    }
    const std::int32_t n0 = l0.n;
    std::int64_t W64 = 0;
    for (std::int32_t v = 0; v < n0; ++v) W64 += l0.weight[v];
    const double nnzA = static_cast<double>(l0.nnz);
    // The bucket tables are indexed by key + W over 2W entries a side.
    if (W64 >= (std::int64_t{1} << 29) || 9 * static_cast<std::int64_t>(n0) >= (std::int64_t{1} << 31)) {
        cleanup();
        return ZLMERR_NO_MEMORY;
    }

    // Coarsen: level 1 always; further levels while a level of at least 50
    // vertices still shrank by a tenth.
    L.count = 1;
    while (L.count < kMaxLevels) {
        const int k = L.count - 1;
        // From level 1 on, a level is coarsened again only if it is large enough and shrank
        // enough: 100 to 85 vertices goes on, 100 to 95 stops. The level that fails the test is
        // still kept as the coarsest.
        if (k >= 1 && !(L.lv[k].n >= 50 && L.lv[k].n < 0.9 * L.lv[k - 1].n)) break;
        status = ord_nd_coarsen(env, &L.lv[k], &L.lv[k + 1], scratch, rand_state, &work);
        if (status != 0) {
            cleanup();
            return status;
        }
        ++L.count;
    }

    const auto W = static_cast<std::int32_t>(W64);
    nd_work w{};
    w.W = W;
    std::int32_t* buckets = mem_env_alloc_array<std::int32_t>(env, 4 * static_cast<std::int64_t>(W));
    std::int32_t* space = mem_env_alloc_array<std::int32_t>(env, 12 * static_cast<std::int64_t>(n0));
    if (buckets == nullptr || space == nullptr) {
        mem_free_env(env, &buckets);
        mem_free_env(env, &space);
        cleanup();
        return ZLMERR_NO_MEMORY;
    }
    // Done once only; each refinement pass relies on empty heads and restores them before it
    // returns.
    for (std::int64_t k = 0; k < 4 * static_cast<std::int64_t>(W); ++k) buckets[k] = -1;
    w.head[0] = buckets;
    w.head[1] = buckets + 2 * static_cast<std::int64_t>(W);
    // Twelve slices of n0 entries. Level 0 is the largest, so coarser levels use just the front of
    // each slice.
    std::int32_t* ws[12];
    for (int k = 0; k < 12; ++k) ws[k] = space + static_cast<std::int64_t>(k) * n0;
    w.key[0] = ws[0];
    w.key[1] = ws[1];
    w.next[0] = ws[2];
    w.next[1] = ws[3];
    w.prev[0] = ws[4];
    w.prev[1] = ws[5];
    w.move_log = ws[6];
    w.pull_log = ws[7];
    w.pull_label = ws[8];
    std::int32_t* cur = ws[9];
    std::int32_t* other = ws[10];
    std::int32_t* best_labels = ws[11];
    work += 4 * static_cast<std::uint64_t>(W);

    const int coarsest = L.count - 1;
    for (std::int32_t v = 0; v < L.lv[coarsest].n; ++v) cur[v] = 2;
    part_weights pw{};
    double cost = ord_nd_uncoarsen(L, 0, coarsest, cur, other, &pw, w, rand_state);

    double R = repeat_count(pw, static_cast<double>(W), nnzA);
    if (R >= 1.0) {
        const int m = std::min(coarsest, 5);
        std::memcpy(best_labels, cur, sizeof(std::int32_t) * static_cast<std::size_t>(n0));
        double best_cost = cost;
        int cycles = 0;
        do {
            // Restrict: a coarse vertex is in the separator when any member
            // is, else it takes its last (highest-numbered) member's label.
            for (int k = 0; k < m; ++k) {
                // Matched members are neighbours, so they cannot lie in opposite parts. Putting a
                // coarse vertex in the separator as soon as one member is there keeps the coarse
                // labels a valid separator.
                const ord_nd_level& c = L.lv[k + 1];
                for (std::int32_t j = 0; j < c.n; ++j) {
                    std::int32_t lab = -1;
                    for (std::int32_t q = c.member_start[j]; q < c.member_start[j + 1]; ++q) {
                        const std::int32_t x = cur[c.member_list[q]];
                        lab = (lab == 2 || x == 2) ? 2 : x;
                    }
                    other[j] = lab;
                }
                std::swap(cur, other);
                work += static_cast<std::uint64_t>(L.lv[k].n);
            }
            part_weights trial{};
            const double c = ord_nd_uncoarsen(L, 0, m, cur, other, &trial, w, rand_state);
            ++cycles;
            // The next cycle starts from the latest labels even when they were worse, so the best
            // ones are kept apart. An improvement also resets the cycle target from the new
            // separator, which may end the loop sooner or extend it, up to 10 cycles.
            if (c < best_cost) {
                best_cost = c;
                std::memcpy(best_labels, cur, sizeof(std::int32_t) * static_cast<std::size_t>(n0));
                R = repeat_count(trial, static_cast<double>(W), nnzA);
            }
        } while (cycles < R);
        // cur holds the last trial, which need not be the best one.
        cur = best_labels;
    }
    std::memcpy(labels, cur, sizeof(std::int32_t) * static_cast<std::size_t>(n0));
    work += w.work + static_cast<std::uint64_t>(n0);
    clk_charge(clk_current(env), work);
    mem_free_env(env, &buckets);
    mem_free_env(env, &space);
    cleanup();
    return 0;
}

}  // namespace zelmo

// Node-selection keys: the rule heap of the node store takes the node of
// least key first.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "runtime/random.hpp"

namespace zelmo {

namespace {

// Weight of the parent's fractional count against the bound's place in its
// grid cell.
constexpr double kNearWeight = 0.8;

double incumbent_objective(const mip_solve_state* ss) {
    if (ss->incumbents == nullptr) return kTreeNoBound;
    return inc_get_objective(ss->incumbents);
}

// Half-width of the pool window around the incumbent: the tighter of the
// two pool gaps, a tenth of the objective's magnitude when neither is
// finite, plus a hair so that the incumbent's own bound falls inside.
double pool_window(const mip_solve_state* ss, double incumbent) {
    double agap = kTreeNoBound;
    double rgap = kTreeNoBound;
    if (ss->incumbents != nullptr) {
        rgap = inc_get_pool_gap(ss->incumbents);
        agap = inc_get_pool_agap(ss->incumbents);
    }
    const double mag = std::fabs(incumbent);
    double tol = std::min(agap, rgap * mag);
    if (tol >= kTreeKeyCap) tol = (mag + 1.0) * 0.1;
    return tol + (mag + 1.0) * 1e-10;
}

// The best-bound key when the objective lies on a grid (every optimum of a
// subtree on base + step x k). The nodes whose bounds round up to the same
// grid point are alike to the proof: each of them must be taken before the
// search's bound passes that point, and one incumbent at the point prunes
// them all. Within such a cell the node whose parent was nearest to an
// integral point (fewest fractional columns) comes first, the bound having
// the smaller say so that a cell that spans the whole gap still leans
// towards its lower bounds; the cells keep their order. Keys only order the
// store: the bound heap and every bound the search reports stay the nodes'
// own bounds.
bool grid_key(const mip_solve_state* ss, const mip_node* node, double d, double* key) {
    if (ss->incumbents == nullptr || !(std::fabs(node->bound) < kTreeKeyCap)) return false;
    double step = 0;
    inc_get_objective_grid(ss->incumbents, &step, nullptr);
    if (!(step > 1e-10)) return false;
    const double cell = inc_grid_bound(ss->incumbents, node->bound);
    const double hint = std::max(0.0, static_cast<double>(node->order_hint));
    const double near = hint / (hint + d);
    const double at = std::clamp((node->bound - (cell - step)) / step, 0.0, 1.0);
    // Both shares lie in [0, 1]: the key stays inside [cell - 0.9 step,
    // cell - 0.1 step], below every key of the next cell.
    const double share = kNearWeight * near + (1.0 - kNearWeight) * at;
    *key = cell - 0.9 * step + 0.8 * step * share;
    return true;
}

// The stores of a search with several workers: the master's, whose nodes
// the deal merges with a worker's and hands out every T-th, and each
// worker's own. The grid order pays when one store holds the whole lowest
// cell and can take its most nearly integral node first; a worker holds
// only its share of it, a few nodes, and leaning there towards the nodes
// nearest to integral turns its batch into a dive that the others wait on
// (deals in the master's order by bound, workers on the grid: four threads
// 1.03 of the ticks on the generated families, binpack-3-2 no longer
// closes). So these stores keep the pure bound; the nodes the master stored
// before its workers started keep the keys they were stored with.
bool shares_search(const search_tree* tree) { return tree->master != nullptr || tree->workers > 1; }

}  // namespace

// A draw in [0, 1) from the pool's own random sequence (the environment's
// generator when there is no pool), the state saved back afterwards.
double tree_pool_draw(zlmenv* env, mip_solve_state* ss) {
    solution_pool* pool = ss->pool;
    std::uint64_t saved = 0;
    if (pool != nullptr) {
        rand_get_state(env, &saved);
        rand_set_state(env, pool->rng_state);
    }
    const double u = rand_next_double(env);
    if (pool != nullptr) {
        rand_get_state(env, &pool->rng_state);
        rand_set_state(env, saved);
    }
    return u;
}

// The window test of the random rule: 1 when the bound lies within the
// pool window of the incumbent.
int tree_in_pool_window(const mip_solve_state* ss, double bound) {
    const double inc = incumbent_objective(ss);
    return bound <= inc + pool_window(ss, inc) ? 1 : 0;
}

double tree_node_key(zlmenv* env, mip_solve_state* ss, mip_node* node) {
    if (node == nullptr) return 0.0;
    const search_tree* tree = ss->tree;
    double key = 0.0;
    switch (tree->rule) {
    case 0:
        // Depth first: the newest node first; a node without a number comes
        // before every numbered one.
        key = node->sequence == -1 ? -static_cast<double>(ss->progress.children) - 1.0
                                   : -static_cast<double>(node->sequence);
        break;
    case 1: {
        const double d = ss->root_fractional == 0 ? 1.0 : static_cast<double>(ss->root_fractional);
        if (!shares_search(tree) && grid_key(ss, node, d, &key)) break;
        key = node->bound + (node->order_hint / d) * 1e-10 * 1e-4 * (std::fabs(node->bound) + 1.0);
        break;
    }
    case 4: {
        const double u = tree_pool_draw(env, ss);
        key = tree_in_pool_window(ss, node->bound) ? u : 1.0 + u;
        break;
    }
    default:
        if (tree->varsel != 2 && tree->varsel != 4 && node->direction != 'X')
            node->estimate_increase = ss->estimate_per_infeas * std::max(node->infeasibility, 0.0);
        if (tree->rule == 2)
            key = node->parent_objective + node->estimate_increase;
        else if (tree->rule == 3)
            key = (node->parent_objective - ss->reference_objective + node->estimate_increase) /
                  (1e-10 + node->estimate_increase);
        break;
    }
    return std::min(key, kTreeKeyCap);
}

}  // namespace zelmo

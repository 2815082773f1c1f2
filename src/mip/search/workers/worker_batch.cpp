// Batch limits of a worker among several.
#include "mip/search/workers/worker_batch.hpp"

#include <algorithm>

namespace zelmo {

namespace {

constexpr std::uint64_t kNoTicks = ~std::uint64_t{0};
constexpr std::uint64_t kTickStep = 1000000;

// The batch grows with the processed nodes per thread, quickly at first.
std::int64_t batch_scale(std::int64_t per_thread) {
    std::int64_t m = 0;
    if (per_thread < 100) m = per_thread / 10 + 1;
    else if (per_thread < 5000) m = per_thread / 50 + 9;
    else m = per_thread / 500 + 99;
    return std::min<std::int64_t>(m, 1000);
}

}  // namespace

void bc_batch_limits_fix(batch_limits* l, const batch_inputs& in, std::uint64_t* deadline) {
    const std::int64_t t = std::max<std::int32_t>(in.threads, 1);
    const bool young = in.processed <= 10 * t;
    // Workers are parked without work and the open nodes would not give
    // each worker one. A batch that kept every node it makes in this
    // worker's tree up to the common deadline would leave them parked that
    // long, at any age of the search: a narrow tree under a good bound
    // starves them as the young search does.
    const bool starved = in.idle > 0 && in.open_nodes < t;
    l->node_budget = -1;
    if (in.batch_nodes == 0 || (young && in.open_nodes <= in.idle) || starved) {
        // Every worker takes one node and hands back as soon as it has two.
        l->exchange_quota = 1;
        l->open_node_cap = 1;
        l->tick_budget = kNoTicks;
    } else {
        const std::int64_t m = batch_scale(in.processed / t);
        const std::uint64_t per_node = in.batch_ticks / static_cast<std::uint64_t>(in.batch_nodes);
        std::uint64_t budget = static_cast<std::uint64_t>(m) * (per_node + kTickStep);
        l->open_node_cap = -1;
        l->exchange_quota = m + 10;
        // All workers run to the same deadline: a worker whose batch ends
        // before it takes the rest; one that ends after moves it on.
        if (*deadline < in.now + budget) *deadline = in.now + budget;
        else budget = *deadline - in.now;
        if (!young && budget != kNoTicks) budget += kTickStep;
        l->tick_budget = budget;
    }
    if (in.single_steps) {
        l->exchange_quota = 1;
        l->node_budget = 1;
    }
}

}  // namespace zelmo

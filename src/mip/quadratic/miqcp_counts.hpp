// Test seam: how often the quadratic branches that the MIP search keeps for
// MIQCPs over linear node relaxations ran since a test last cleared the
// counts. Each count is bumped where its branch does its work, so a test
// on a generated MIQCP can tell a branch that runs from one that is only
// wired in. The counts do not feed back into the search.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelmo {

struct miqcp_branch_counts {
    std::atomic<std::int64_t> cone_records{0};       // cone lists built at root set-up, with cones
    std::atomic<std::int64_t> qconstr_propagations{0};  // quadratic constraints bound propagation visited
    std::atomic<std::int64_t> fixprop_cone_passes{0};   // cone passes of the fix-and-propagate engine
    std::atomic<std::int64_t> fixing_cone_passes{0};    // cone passes of the fixing engine
    std::atomic<std::int64_t> submip_qconstrs{0};       // quadratic constraints copied into sub-MIPs
    std::atomic<std::int64_t> nodeqcp_rows{0};          // user cuts and lazy rows added to "nodeqcp"
    std::atomic<std::int64_t> cutloop_relaxations{0};   // cone relaxations solved by the root cut loop
    std::atomic<std::int64_t> cutloop_offers{0};        // their integral optima offered as incumbents
    std::atomic<std::int64_t> cutloop_incumbents{0};    // offers the store took
    void clear() {
        for (auto* c : {&cone_records, &qconstr_propagations, &fixprop_cone_passes, &fixing_cone_passes,
                        &submip_qconstrs, &nodeqcp_rows, &cutloop_relaxations, &cutloop_offers,
                        &cutloop_incumbents})
            c->store(0, std::memory_order_relaxed);
    }
};
extern miqcp_branch_counts miqcp_test_branches;

inline void miqcp_count(std::atomic<std::int64_t>& c, std::int64_t n = 1) { c.fetch_add(n, std::memory_order_relaxed); }

}  // namespace zelmo

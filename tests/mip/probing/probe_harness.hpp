// A probing context over a tiny MIP: its bounds, activities, senses,
// queues, four undo logs and the change list of probe_binary.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/presolve/propagation/prop_harness.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probe_engine.hpp"
#include "mip/core_presolve.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::probetest {

using proptest::TinyMip;
using proptest::ViewBuilder;

// Owns all the storage a probing context points to and wires it together, so that a test can run
// probe_binary or single engine steps on a hand-written MIP. The constructor sizes the arrays,
// stores their addresses in the context and computes the activities last. with_tables(),
// with_slack_buffers() and set_lattice() add optional parts and belong before the probe that needs
// them. The context, view and scratch hold raw pointers into the bench's own members, so the bench
// must stay in place and its vectors must keep their size.
class ProbeBench {
public:
    ProbeBench(zlmenv* env, const TinyMip& mip) : env_(env), mip_(mip), builder_(env, mip_) {
        const int n = mip.n();
        const int m = static_cast<int>(mip.rows.size());
        lb_.assign(mip.lb.begin(), mip.lb.end());
        ub_.assign(mip.ub.begin(), mip.ub.end());
        // Each row's slack follows the columns as index n + i with range [0, 1e75]. The resize
        // comes before the view and the context take the data pointers, since growing the vectors
        // later could move them.
        lb_.resize(n + m, 0.0);
        ub_.resize(n + m, 1e75);
        view_ = builder_.view(lb_, ub_);
        // Types over the extended space, the row slacks continuous, as the
        // solve state keeps them.
        ext_types_ = mip.types + std::string(static_cast<std::size_t>(m), 'C');
        view_.ext_types = ext_types_.c_str();
        for (const auto& r : mip.rows) sense_.push_back(r.sense);
        min_act_.assign(m, 0);
        max_act_.assign(m, 0);
        min_inf_.assign(m, 0);
        max_inf_.assign(m, 0);
        // Both the ring and the marks get this length; with 3 rows and one SOS it is 2 * 3 + 2 + 1
        // = 9.
        const int rq = 2 * m + 2 + static_cast<int>(mip.sos.size());
        row_ring_.assign(rq, 0);
        row_mark_.assign(rq, 0);
        lit_ring_.assign(2 * n, 0);
        lit_mark_.assign(2 * n, 0);
        work_.assign(n + 2, 0);
        probe_queue_init(&rows_, rq, row_ring_.data(), row_mark_.data(), nullptr);
        probe_queue_init(&lits_, 2 * n, lit_ring_.data(), lit_mark_.data(), nullptr);
        c_.view = &view_;
        c_.n = n;
        c_.m = m;
        c_.lower.values = lb_.data();
        c_.upper.values = ub_.data();
        c_.min_act = min_act_.data();
        c_.max_act = max_act_.data();
        c_.min_inf = min_inf_.data();
        c_.max_inf = max_inf_.data();
        c_.sense = sense_.data();
        for (int k = 0; k < 4; ++k) {
            probe_undo_init(&logs_[k]);
            // Logs 0 and 1 record lower bounds, 2 and 3 upper bounds. They span n + m entries, so
            // slack bounds can be undone as well.
            EXPECT_EQ(probe_undo_create(env, &logs_[k], n + m, k < 2 ? &c_.lower : &c_.upper), 0);
        }
        // The context starts on the first log of each pair; probe() hands all four to
        // probe_binary.
        c_.lb_log = &logs_[0];
        c_.ub_log = &logs_[2];
        c_.global_impl = view_.impl;
        c_.literal_work = work_.data();
        c_.ticks = clk_counter_new(env, nullptr);
        // Indexed by rows or columns, whichever needs more: with 5 rows and 6 columns it has
        // max(10, 6) + 1 = 11 entries.
        map_.assign(std::max(2 * m, n) + 1, 0);
        ccol_.assign(2 * n + 2, 0);
        ckind_.assign(2 * n + 2, 0);
        cval_.assign(2 * n + 2, 0);
        // The three change arrays run in parallel: column, kind and value. The slack buffers are
        // not set here; with_slack_buffers() adds them.
        scratch_ = probe_scratch{map_.data(), ccol_.data(), ckind_.data(), cval_.data()};
        // Has to come last, as it works from the bounds, senses and activity arrays the context
        // was just given.
        probe_activities_init(&c_);
    }
    // The tables are still null if with_tables() was not called. The vectors are destroyed only
    // after this body, so the logs go while the bound arrays still exist.
    ~ProbeBench() {
        for (auto& log : logs_) probe_undo_free(env_, &log);
        clq_free(env_, &cliques_);
        impl_free(env_, &local_impl_);
        impl_link_forest_free(env_, &links_);
        clk_counter_free(env_, &c_.ticks);
    }
    // Root-mode tables: a clique table (with the given cliques), a local
    // implication table and a link forest.
    void with_tables(const std::vector<std::vector<std::int32_t>>& cliques = {}) {
        ASSERT_EQ(clq_create(env_, &cliques_, c_.n, 1, nullptr), 0);
        for (const auto& q : cliques)
            ASSERT_EQ(clq_add_clique(env_, cliques_, static_cast<std::int32_t>(q.size()), q.data(), 0, nullptr,
                                     nullptr),
                      0);
        ASSERT_EQ(impl_create(env_, &local_impl_, c_.m, c_.n), 0);
        ASSERT_EQ(impl_link_forest_create(env_, &links_, c_.m, c_.n, 0), 0);
        c_.global_cliques = cliques_;
        // Global and local cliques are one table here, so a clique added through either is seen
        // through both. Implications stay apart: global_impl keeps the view's table and local_impl
        // gets the new one.
        c_.local_cliques = cliques_;
        c_.local_impl = local_impl_;
        c_.links = links_;
    }
    // Room for the slack implications probe_binary collects.
    void with_slack_buffers() {
        // The three buffers are parallel and equally long; 3 rows give 8 places.
        const std::size_t room = 2 * static_cast<std::size_t>(c_.m) + 2;
        slack_row_.assign(room, 0);
        slack_lit_.assign(room, 0);
        slack_bound_.assign(room, 0);
        scratch_.slack_row = slack_row_.data();
        scratch_.slack_lit = slack_lit_.data();
        scratch_.slack_bound = slack_bound_.data();
    }
    int probe(std::int32_t j, int mode, const double* x, int* bad_direction, std::int32_t* fixings,
              std::int32_t* tightenings, std::int32_t* length) {
        // The work count starts at 0 on each call and is dropped afterwards, so one probe does not
        // use up the allowance of the next.
        double work = 0;
        return probe_binary(env_, &c_, logs_, &rows_, &lits_, x, j, mode, 0, bad_direction, fixings, tightenings,
                            &scratch_, length, &work, 1000000);
    }

    // (step, offset) per column.
    void set_lattice(const std::vector<double>& entries) {
        // Keeps a copy, so the caller may pass a temporary. The context refers to view_ itself and
        // sees the new pointer at once.
        lattice_ = entries;
        view_.lattice = lattice_.data();
    }
    probe_context* ctx() { return &c_; }
    index_queue* rows() { return &rows_; }
    index_queue* lits() { return &lits_; }
    probe_undo_log* logs() { return logs_; }
    // Tests may change values through these references but not the length. Such a write does not
    // refresh the activities, which were computed in the constructor.
    std::vector<double>& lb() { return lb_; }
    std::vector<double>& ub() { return ub_; }
    const probe_scratch& scratch() const { return scratch_; }
    probe_scratch* work_arrays() { return &scratch_; }
    clique_table* cliques() { return cliques_; }
    implication_table* implications() { return local_impl_; }
    var_link_forest* links() { return links_; }
    const std::vector<double>& min_act() const { return min_act_; }
    const std::vector<double>& max_act() const { return max_act_; }
    const std::vector<std::int32_t>& min_inf() const { return min_inf_; }
    const std::vector<std::int32_t>& max_inf() const { return max_inf_; }

private:
    zlmenv* env_;
    // Declared before builder_, which is constructed from this copy; members are initialised in
    // declaration order.
    TinyMip mip_;
    ViewBuilder builder_;
    prop_view view_{};
    std::vector<double> lb_, ub_, min_act_, max_act_, cval_, lattice_, slack_bound_;
    std::vector<std::int32_t> slack_row_, slack_lit_;
    std::string ext_types_;
    std::vector<std::int32_t> min_inf_, max_inf_, row_ring_, row_mark_, lit_ring_, lit_mark_, work_, map_, ccol_;
    std::string sense_;
    std::vector<char> ckind_;
    index_queue rows_{}, lits_{};
    probe_undo_log logs_[4]{};
    probe_context c_{};
    probe_scratch scratch_{};
    clique_table* cliques_ = nullptr;
    implication_table* local_impl_ = nullptr;
    var_link_forest* links_ = nullptr;
};

}  // namespace zelmo::probetest

// The dispatch of the [A S] products: serial below 100 nonzeros per part,
// in parts from there, the serial body when no team can run the parts, and
// the slack and mask rules on a small matrix.
#include <cmath>

#include "barrier/kernel_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = ZLM_INFBOUND;

class ProductPaths : public KernelTest {
protected:
    // 40 rows ('L', 'G', 'E' in turn) and 100 columns of four entries each,
    // the last column one short when `entries` is 399.
    void load_grid(int entries) {
        bar_lp_data p;
        const int m = 40, n = 100;
        int left = entries;
        for (int j = 0; j < n; ++j) {
            std::vector<std::pair<int, double>> c;
            for (int k = 0; k < 4 && left > 0; ++k, --left) c.emplace_back((j + 11 * k) % m, 1.0 + 0.25 * ((j + k) % 7));
            p.cols.push_back(c);
            p.lb.push_back(0.0);
            p.ub.push_back(kInf);
        }
        for (int i = 0; i < m; ++i) p.sense.push_back("LGE"[i % 3]);
        load(p);
    }
    static std::vector<double> ramp(int count) {
        std::vector<double> v(count);
        for (int k = 0; k < count; ++k) v[k] = std::sin(1.0 + k) * 3.0;
        return v;
    }
};

TEST_F(ProductPaths, PartsFromOneHundredNonzerosEach) {
    struct row {
        int entries;
        bool parallel;
    };
    for (const row& r : {row{399, false}, row{400, true}}) {
        SCOPED_TRACE(r.entries);
        load_grid(r.entries);
        barrier_work* w = ready();
        ASSERT_NE(w, nullptr);
        const barrier_state* st = w->state;
        ASSERT_EQ(st->nnz, r.entries);
        const int n = st->cols, m = st->rows;
        const std::vector<double> v = ramp(n + m), y = ramp(m);
        std::vector<double> serial(n + m), parts(n + m), out_team(m), out_serial(m);
        set_parts(w, 1);
        ASSERT_EQ(bar_mat_trans_times(env(), w, serial.data(), y.data()), 0);
        ASSERT_EQ(bar_mat_times(env(), w, out_serial.data(), v.data()), 0);
        set_parts(w, 4);
        std::uint64_t used = 0;
        on_team(4, [&](zlmenv* e) {
            ASSERT_EQ(bar_mat_trans_times(e, w, parts.data(), y.data()), 0);
            const std::uint64_t before = ticks(e);
            ASSERT_EQ(bar_mat_trans_times(e, w, parts.data(), y.data()), 0);
            used = ticks(e) - before;
            ASSERT_EQ(bar_mat_times(e, w, out_team.data(), v.data()), 0);
        });
        const std::uint64_t units = 2 * (st->nnz + m) + 4 * n;
        // In parts the charge is a quarter of the serial one plus the parts
        // (and what the team's own ordering counts for the start).
        if (r.parallel) {
            EXPECT_GE(used, units / 4 + 4);
            EXPECT_LT(used, units / 4 + 16);
        } else {
            EXPECT_EQ(used, units);
        }
        // Column gathers and row gathers give every part count the same bits.
        EXPECT_EQ(parts, serial);
        EXPECT_EQ(out_team, out_serial);
        // An 'E' row has no slack entry.
        EXPECT_EQ(serial[n + 2], 0.0);
        EXPECT_EQ(serial[n + 0], y[0]);
        EXPECT_EQ(serial[n + 1], -y[1]);
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "bar");
        ASSERT_EQ(status, 0);
    }
}

TEST_F(ProductPaths, NoTeamRunsTheSerialBody) {
    load_grid(400);
    barrier_work* w = ready();
    ASSERT_NE(w, nullptr);
    const barrier_state* st = w->state;
    const int n = st->cols, m = st->rows;
    const std::vector<double> v = ramp(n + m), y = ramp(m);
    std::vector<std::int32_t> mark(n, 0);
    for (int j = 0; j < n; j += 9) mark[j] = 1;
    auto products = [&](zlmenv* e, std::vector<double>& a, std::vector<double>& b, std::vector<double>& c,
                        std::vector<double>& d) {
        a.assign(m, 0.0);
        b.assign(m, 0.0);
        c.assign(n + m, 0.0);
        d.assign(n + m, -7.0);
        EXPECT_EQ(bar_mat_times_masked(e, w, a.data(), v.data(), mark.data()), 0);
        EXPECT_EQ(bar_mat_times_both(e, w, b.data(), c.data(), v.data(), y.data()), 0);
        EXPECT_EQ(bar_mat_trans_times_masked(e, w, d.data(), y.data(), mark.data()), 0);
    };
    // Serial reference: one part, except the fused product, whose one-part
    // form walks the rows; its column form runs at two parts without a team.
    std::vector<double> a1, b1, c1, d1, a4, b4, c4, d4;
    set_parts(w, 1);
    products(env(), a1, b1, c1, d1);
    set_parts(w, 4);
    const std::uint64_t before = ticks(env());
    products(env(), a4, b4, c4, d4);
    const std::uint64_t used = ticks(env()) - before;
    EXPECT_EQ(a4, a1);
    EXPECT_EQ(d4, d1);
    for (int k = 0; k < m; ++k) {
        EXPECT_NEAR(b4[k], b1[k], 1e-13);
    }
    for (int k = 0; k < n + m; ++k) {
        EXPECT_NEAR(c4[k], c1[k], 1e-13);
    }
    // The marked columns keep what the caller left there.
    for (int j = 0; j < n; j += 9) EXPECT_EQ(d4[j], -7.0);
    // Charged as the serial bodies are.
    std::uint64_t masked = n, valued = 0;
    for (int j = 0; j < n; ++j) {
        const std::int64_t len = st->matend[j] - st->matbeg[j];
        if (st->allones[j] == 0) valued += len;
        if (mark[j] == 1) continue;
        masked += 4 + (st->allones[j] != 0 ? 2 : 3) * len;
    }
    const std::uint64_t fused = 5 * n + 3 * m + 3 * st->nnz + valued;
    const std::uint64_t trans = 2 * (st->nnz + m) + 4 * n;
    EXPECT_EQ(used, masked + fused + trans);
}

}  // namespace
}  // namespace zelmo::test

// Block visits of a cut sweep: a block re-solved warm from its last visit,
// with only the bounds a point moves written, answers as a cold solve of a
// freshly built block at the same point, and its cut is the recourse
// function's own supporting plane, checked against a closed form of the
// model's data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "mip/benders/benders_fixture.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::benderstest {
namespace {

// The recourse value of scenario s of a newsvendor at the orders q (by
// working column), from the model's rows alone: sales y_p worth -obj up to
// min(demand, q_p) and one capacity row over them, a fractional knapsack
// filled by worth per unit of capacity.
double newsvendor_recourse(const twostage::model& md, int s, const std::map<int, double>& q) {
    struct item {
        double worth, weight, room;
    };
    std::map<int, int> link;  // sales column -> order column
    std::map<int, double> weight;
    double capacity = 0.0;
    for (int i = 0; i < md.nrows(); ++i) {
        if (md.row_block[i] != s + 1) continue;
        const auto& r = md.rows[i];
        if (r.size() == 2 && r[1].second == -1.0) {
            link[r[0].first] = r[1].first;
        } else {
            capacity = md.rhs[i];
            for (const auto& e : r) weight[e.first] = e.second;
        }
    }
    std::vector<item> items;
    for (const auto& [y, order] : link) items.push_back({-md.obj[y], weight[y], std::min(md.ub[y], q.at(order))});
    std::sort(items.begin(), items.end(), [](const item& a, const item& b) { return a.worth / a.weight > b.worth / b.weight; });
    double value = 0.0;
    for (const item& it : items) {
        const double take = std::max(0.0, std::min(it.room, capacity / it.weight));
        value += it.worth * take;
        capacity -= take * it.weight;
    }
    return -value;
}

// Scenario s's part of a completed solution against the model's rows:
// sales within [0, min(bound, order)], the capacity row held, and their
// value the recourse value at the orders.
void expect_newsvendor_part(const twostage::model& md, int s, const std::map<int, double>& q,
                            const std::vector<double>& x) {
    double value = 0.0, used = 0.0, capacity = 0.0;
    for (int i = 0; i < md.nrows(); ++i) {
        if (md.row_block[i] != s + 1) continue;
        const auto& r = md.rows[i];
        if (r.size() == 2 && r[1].second == -1.0) {
            const int y = r[0].first;
            EXPECT_GE(x[y], -1e-9) << "scenario " << s;
            EXPECT_LE(x[y], std::min(md.ub[y], q.at(r[1].first)) + 1e-9) << "scenario " << s;
            value += md.obj[y] * x[y];
        } else {
            capacity = md.rhs[i];
            for (const auto& e : r) used += e.second * x[e.first];
        }
    }
    EXPECT_LE(used, capacity + 1e-9) << "scenario " << s;
    const double want = newsvendor_recourse(md, s, q);
    EXPECT_NEAR(value, want, 1e-9 * (1.0 + std::fabs(want))) << "scenario " << s;
}

class BlockVisitTest : public BendersTest {
protected:
    struct built {
        benders_decomposition* d = nullptr;
        cut_pool* pool = nullptr;
    };
    built build(const twostage::model& md) {
        ZLMLPptr lp = make(md, false);
        annotate(lp, md.block);
        built b;
        EXPECT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
        EXPECT_EQ(benders_build(raw_env(), raw(lp)), 0);
        b.d = raw(lp)->benders->decomposition;
        b.d->model = raw(lp)->benders->model;
        EXPECT_EQ(bend_prepare_master_arrays(raw_env(), b.d->model, b.d), 0);
        EXPECT_EQ(cpool_create(raw_env(), 50, 500, 0, 0, nullptr, &b.pool), 0);
        pools_.push_back(b.pool);
        return b;
    }
    void TearDown() override {
        for (cut_pool*& p : pools_) cpool_free(raw_env(), &p);
        BendersTest::TearDown();
    }
    // Every block's cut at the point, each as its coefficients by master
    // column and then its right-hand side.
    // With full, the completed point's solution (working columns) too.
    std::vector<std::vector<double>> sweep(const built& b, std::vector<double> point,
                                           std::vector<double>* full = nullptr) {
        bend_sweep_in in{};
        if (full != nullptr) {
            full->assign(static_cast<std::size_t>(b.d->working_columns), -1e30);
            in.full_solution = full->data();
        }
        in.threshold = -1e75;
        in.decomposition = b.d;
        in.point = point.data();
        in.evaluation = point.data();
        in.pool = b.pool;
        bend_sweep_result r{};
        EXPECT_EQ(bend_cut_sweep(raw_env(), in, &r), 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.cuts, b.d->count);
        std::vector<std::vector<double>> cuts;
        for (int k = 0; k < b.d->count; ++k) {
            const bend_subproblem* sp = b.d->subproblems[k];
            std::vector<double> c(static_cast<std::size_t>(b.d->n + 1), 0.0);
            for (std::int32_t q = 0; q < sp->cut_count; ++q) c[sp->cut_index[q]] = sp->cut_value[q];
            c.back() = sp->cut_rhs;
            cuts.push_back(c);
        }
        cpool_clear(raw_env(), b.pool);
        return cuts;
    }
    // The bounds (lower, upper) of a block's master-column copies as the
    // problem reports them.
    std::vector<double> copy_bounds(const bend_subproblem* sp) {
        const int m = sp->master_columns;
        std::vector<double> lo(static_cast<std::size_t>(m)), up(lo), both;
        auto* lp = reinterpret_cast<ZLMLPptr>(sp->problem);
        EXPECT_EQ(ZLMgetlb(env_, lp, lo.data(), 0, m - 1), 0);
        EXPECT_EQ(ZLMgetub(env_, lp, up.data(), 0, m - 1), 0);
        for (int j = 0; j < m; ++j) both.insert(both.end(), {lo[j], up[j]});
        return both;
    }
    std::vector<cut_pool*> pools_;
};

// A chain of master points, some moving every order, one repeated, one
// back at the first: after each, every block of the warm decomposition has
// the cut a fresh decomposition solved cold gives, its part of the
// completed solution holds against the model's rows, the cut meets the
// recourse value at the point and stays below it at every other point of
// the chain. A copy of an order that reaches its block only through the
// sales' links stays fixed where the first visit put it.
TEST_F(BlockVisitTest, WarmVisitsAnswerAsColdSolvesAndTheRecourseFunction) {
    const twostage::model md = twostage::newsvendor(4, 6);
    const built warm = build(md);
    benders_decomposition* d = warm.d;
    const bend_model* model = d->model;
    std::vector<int> order_columns;  // master column -> working column, orders only
    for (std::int32_t j = 0; j < model->master_columns; ++j)
        if (md.block[model->master_map[j]] == 0) order_columns.push_back(j);
    ASSERT_EQ(order_columns.size(), 4u);
    const std::vector<std::vector<double>> chain = {
        {5, 5, 5, 5}, {12, 3, 20, 8}, {12, 3, 20, 8}, {0, 30, 7.5, 11}, {25, 25, 25, 25}, {12, 3, 21, 8}, {5, 5, 5, 5}};
    auto master_point = [&](const std::vector<double>& orders) {
        std::vector<double> p(static_cast<std::size_t>(d->n), 0.0);
        for (std::size_t i = 0; i < orders.size(); ++i) p[order_columns[i]] = orders[i];
        // Every eta far below its block's value: every block's cut is violated.
        for (int k = 0; k < d->count; ++k) p[d->subproblems[k]->eta] = -1e6;
        return p;
    };
    auto orders_by_column = [&](const std::vector<double>& orders) {
        std::map<int, double> q;
        for (std::size_t i = 0; i < orders.size(); ++i) q[model->master_map[order_columns[i]]] = orders[i];
        return q;
    };
    for (const std::vector<double>& orders : chain) {
        const std::vector<double> point = master_point(orders);
        std::vector<double> full;
        const auto cuts = sweep(warm, point, &full);
        // The sweep's completed solution, each block's part read after its
        // warm solve: every scenario's sales answer the orders.
        for (int s = 0; s < d->count; ++s) expect_newsvendor_part(md, s, orders_by_column(orders), full);
        const built cold = build(md);
        const auto fresh = sweep(cold, point);
        ASSERT_EQ(cuts.size(), fresh.size());
        for (int k = 0; k < d->count; ++k) {
            const bend_subproblem* sp = d->subproblems[k];
            for (std::size_t c = 0; c < cuts[k].size(); ++c)
                EXPECT_NEAR(cuts[k][c], fresh[k][c], 1e-9 * (1.0 + std::fabs(fresh[k][c]))) << "block " << k;
            const int s = md.block[sp->column_map[sp->master_columns]] - 1;
            // The cut reads a x - scale eta <= rhs: the bound it puts on
            // the block's value at a point is a x - rhs.
            auto bound_at = [&](const std::vector<double>& other) {
                double v = -cuts[k].back();
                for (std::size_t i = 0; i < other.size(); ++i) v += cuts[k][order_columns[i]] * other[i];
                return v;
            };
            const double value = newsvendor_recourse(md, s, orders_by_column(orders));
            EXPECT_NEAR(bound_at(orders), value, 1e-9 * (1.0 + std::fabs(value))) << "block " << k;
            for (const std::vector<double>& other : chain)
                EXPECT_LE(bound_at(other), newsvendor_recourse(md, s, orders_by_column(other)) + 1e-9);
        }
    }
    const bend_subproblem* first = d->subproblems[0];
    const std::vector<double> copies = copy_bounds(first);
    for (std::int32_t j = 0; j < first->master_columns; ++j) {
        ASSERT_EQ(first->problem->data->matcnt[j], 0);
        EXPECT_EQ(copies[2 * j], chain[0][static_cast<std::size_t>(j)]);
        EXPECT_EQ(copies[2 * j + 1], chain[0][static_cast<std::size_t>(j)]);
    }
}

// Facility location: the openings sit in every block's capacity rows, so
// their copies are written at every visit; a chain of fractional openings
// gives the warm blocks the cold blocks' cuts.
TEST_F(BlockVisitTest, CopiesInTheBlockRowsFollowEveryPoint) {
    const twostage::model md = twostage::facility_location(3, 4, 5);
    const built warm = build(md);
    benders_decomposition* d = warm.d;
    const std::int32_t m = d->model->master_columns;
    const std::vector<std::vector<double>> chain = {{1, 1, 1}, {0.5, 0.2, 1}, {0.5, 0.2, 1}, {0, 1, 0.3}, {1, 1, 1}};
    for (const std::vector<double>& open : chain) {
        std::vector<double> point(static_cast<std::size_t>(d->n), 0.0);
        ASSERT_EQ(static_cast<std::int32_t>(open.size()), m);
        std::copy(open.begin(), open.end(), point.begin());
        for (int k = 0; k < d->count; ++k) point[d->subproblems[k]->eta] = -1e6;
        const auto cuts = sweep(warm, point);
        const auto fresh = sweep(build(md), point);
        for (int k = 0; k < d->count; ++k)
            for (std::size_t c = 0; c < cuts[k].size(); ++c)
                EXPECT_NEAR(cuts[k][c], fresh[k][c], 1e-9 * (1.0 + std::fabs(fresh[k][c]))) << "block " << k;
        const bend_subproblem* first = d->subproblems[0];
        const std::vector<double> copies = copy_bounds(first);
        for (std::int32_t j = 0; j < m; ++j) {
            EXPECT_GT(first->problem->data->matcnt[j], 0);
            EXPECT_EQ(copies[2 * j], open[static_cast<std::size_t>(j)]);
            EXPECT_EQ(copies[2 * j + 1], open[static_cast<std::size_t>(j)]);
        }
    }
}

// A block whose kept head stays optimal at the next point answers from it
// without the simplex. Each family runs one chain of master points (small
// moves of a few columns, jumps, repeats) on three decompositions: two that
// may answer so (mostly by the steps of the columns a set-up moved, now
// and then afresh) and one whose blocks run the simplex at every visit. At
// every point each block's cut matches the full solve's to 1e-12 relative,
// and so do its value and its part of the completed solution; the two lean
// ones agree bit for bit, ticks included.
TEST_F(BlockVisitTest, LeanVisitsGiveTheCutsOfFullSolves) {
    struct family {
        const char* name;
        twostage::model md;
        double lo, hi;  // the range of the first-stage points
    };
    const family families[] = {
        {"newsvendor", twostage::newsvendor(6, 12), 0.0, 35.0},
        {"facility", twostage::facility_location(3, 4, 8), 0.4, 1.0},
        {"farmer", twostage::farmer(6), 0.0, 400.0},
    };
    for (const family& f : families) {
        SCOPED_TRACE(f.name);
        const built lean = build(f.md), twin = build(f.md), full = build(f.md);
        const std::int32_t n = lean.d->n;
        const bend_model* model = lean.d->model;
        std::vector<bool> eta(static_cast<std::size_t>(n), false);
        for (int k = 0; k < lean.d->count; ++k) eta[lean.d->subproblems[k]->eta] = true;
        std::uint64_t seed = 12345;
        auto next = [&]() {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<double>((seed >> 11) % 1000003) / 1000003.0;
        };
        std::vector<double> point(static_cast<std::size_t>(n), 0.0);
        for (std::int32_t j = 0; j < n; ++j) point[j] = eta[j] ? -1e6 : f.lo + (f.hi - f.lo) * next();
        struct visit {
            std::vector<std::vector<double>> cuts;
            std::vector<double> values, full;
            std::uint64_t ticks = 0;
        };
        auto run = [&](const built& b, bool force_full) {
            visit v;
            if (force_full)
                for (int k = 0; k < b.d->count; ++k) b.d->subproblems[k]->lean_ready = 0;
            bend_sweep_in in{};
            v.full.assign(static_cast<std::size_t>(b.d->working_columns), 0.0);
            std::vector<double> at = point;
            in.threshold = -1e75;
            in.decomposition = b.d;
            in.point = at.data();
            in.evaluation = at.data();
            in.pool = b.pool;
            in.full_solution = v.full.data();
            bend_sweep_result r{};
            detclock* c = clk_current(raw_env());
            const std::uint64_t before = clk_count(c);
            EXPECT_EQ(bend_cut_sweep(raw_env(), in, &r), 0);
            v.ticks = clk_count(c) - before;
            EXPECT_EQ(r.status, 0);
            for (int k = 0; k < b.d->count; ++k) {
                const bend_subproblem* sp = b.d->subproblems[k];
                std::vector<double> cut(static_cast<std::size_t>(n + 1), 0.0);
                for (std::int32_t q = 0; q < sp->cut_count; ++q) cut[sp->cut_index[q]] = sp->cut_value[q];
                cut.back() = sp->cut_rhs;
                v.cuts.push_back(cut);
                double value = 0.0;
                EXPECT_EQ(ZLMgetobjval(env_, reinterpret_cast<ZLMLPptr>(sp->problem), &value), 0);
                v.values.push_back(value);
            }
            cpool_clear(raw_env(), b.pool);
            return v;
        };
        auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); };
        bool by_steps = false;
        for (int step = 0; step < 40; ++step) {
            if (step % 10 == 9) {
                for (std::int32_t j = 0; j < n; ++j)
                    if (!eta[j]) point[j] = f.lo + (f.hi - f.lo) * next();
            } else if (step % 7 != 3) {
                // A repeat every seventh point; else a few columns move a little.
                for (std::int32_t j = 0; j < n; ++j)
                    if (!eta[j] && next() < 0.3)
                        point[j] = std::clamp(point[j] + (f.hi - f.lo) * 0.05 * (next() - 0.5), f.lo, f.hi);
            }
            SCOPED_TRACE(step);
            const visit a = run(lean, false), b = run(twin, false), want = run(full, true);
            EXPECT_EQ(a.cuts, b.cuts);
            EXPECT_EQ(a.values, b.values);
            EXPECT_EQ(a.full, b.full);
            EXPECT_EQ(a.ticks, b.ticks);
            for (int k = 0; k < lean.d->count; ++k) {
                by_steps |= lean.d->subproblems[k]->lean_streak > 0;
                for (std::int32_t c = 0; c <= n; ++c)
                    EXPECT_PRED2(close, a.cuts[k][c], want.cuts[k][c]) << "block " << k << " entry " << c;
                EXPECT_PRED2(close, a.values[k], want.values[k]) << "block " << k;
            }
            for (std::size_t j = 0; j < a.full.size(); ++j) {
                if (model->column_block[j] == 0) continue;
                EXPECT_NEAR(a.full[j], want.full[j], 1e-9 * (1.0 + std::fabs(want.full[j]))) << "column " << j;
            }
        }
        std::int64_t answered = 0;
        for (int k = 0; k < lean.d->count; ++k) {
            answered += lean.d->subproblems[k]->lean_visits;
            EXPECT_EQ(full.d->subproblems[k]->lean_visits, 0);
        }
        // Most visits after the first find their head optimal again, many
        // of them by the steps of the columns their set-up moved.
        EXPECT_GT(answered, 10 * lean.d->count) << f.name;
        EXPECT_TRUE(by_steps) << f.name;
    }
}

}  // namespace
}  // namespace zelmo::benderstest

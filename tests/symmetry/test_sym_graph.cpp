// The colour keys and edges of the symmetry graph, one small problem per
// case: column types inside one objective and bound group, row senses with
// and without ranges, the hub of a type '1' set against the position
// vertices of a type '2' set, and a removed indicator left isolated.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "symmetry/sym_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

class SymGraph : public MipTest {
protected:
    void TearDown() override {
        sym_graph_free(raw_env(), &graph_);
        MipTest::TearDown();
    }
    // n columns of one type string, objective 1, bounds [0, 1]; rows as
    // dense lists with senses and right-hand sides.
    void load(const std::string& types, const std::vector<std::vector<double>>& rows, const std::string& sense,
              const std::vector<double>& rhs) {
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "graph");
        const int n = static_cast<int>(types.size());
        const std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < n; ++j)
                if (rows[i][j] != 0) ind.push_back(j), val.push_back(rows[i][j]);
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs[i], &sense[i], &beg, ind.data(),
                                 val.data(), nullptr, nullptr),
                      0);
        }
    }
    void build() {
        sym_graph_free(raw_env(), &graph_);
        // Edits may wait in the change cache; the graph reads the data.
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        const lp_data* d = raw()->data;
        ASSERT_EQ(sym_graph_build(raw_env(), raw(), d->lb, d->ub, 1, &graph_), 0);
        ASSERT_NE(graph_, nullptr);
    }
    std::int64_t key(std::int64_t v) const { return graph_->key[v]; }
    std::int64_t degree(std::int64_t v) const { return graph_->begin[v + 1] - graph_->begin[v]; }
    bool adjacent(std::int64_t u, std::int64_t v) const {
        for (std::int64_t k = graph_->begin[u]; k < graph_->begin[u + 1]; ++k)
            if (graph_->adj[k] == v) return true;
        return false;
    }
    sym_graph* graph_ = nullptr;
};

struct graph_case {
    const char* name;
    std::function<void()> run;
};

TEST_F(SymGraph, KeysAndEdgesOfTheCases) {
    const std::vector<std::vector<double>> two_rows = {{1, 1, 1, 1, 1, 1}, {1, 0, 1, 0, 1, 0}};
    const graph_case cases[] = {
        {"types split one objective and bound group",
         [&] {
             load("BICBS", {{1, 1, 1, 1, 1}, {1, 1, 0, 1, 1}}, "LL", {3, 2});
             build();
             // One group: 'C' at its base, then 'B', 'I' and the rest.
             EXPECT_EQ(key(2) % 4, 0);
             EXPECT_EQ(key(0), key(2) + 1);
             EXPECT_EQ(key(3), key(0));
             EXPECT_EQ(key(1), key(2) + 2);
             EXPECT_EQ(key(4), key(2) + 3);
         }},
        {"ranged rows keep apart from one-sided rows and from other ranges",
         [&] {
             load("CCC", {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {1, 0, 1}}, "GRGRR", {1, 1, 1, 1, 1});
             const int rows[] = {1, 3, 4};
             const double ranges[] = {2, 3, 2};
             ASSERT_EQ(ZLMchgrngval(env_, lp_, 3, rows, ranges), 0);
             build();
             const std::int64_t n = 3;
             EXPECT_EQ(key(n + 0), key(n + 2));
             EXPECT_EQ(key(n + 1), key(n + 4));
             // Mapping a ranged row onto a one-sided one, or onto a row of
             // another range, is no symmetry of the problem.
             EXPECT_NE(key(n + 0), key(n + 1));
             EXPECT_NE(key(n + 1), key(n + 3));
         }},
        {"senses with one right-hand side",
         [&] {
             load("CCC", {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}, "ELGL", {1, 1, 1, 1});
             build();
             const std::int64_t n = 3;
             EXPECT_EQ(key(n + 1), key(n + 0) + 1);
             EXPECT_EQ(key(n + 2), key(n + 0) + 2);
             EXPECT_EQ(key(n + 3), key(n + 1));
         }},
        {"a type '1' hub against type '2' positions",
         [&] {
             load("CCCCCC", two_rows, "LL", {4, 2});
             const int beg[] = {0, 3}, ind[] = {0, 1, 2, 3, 4, 5};
             const double wt[] = {1, 2, 3, 1, 2, 3};
             ASSERT_EQ(ZLMaddsos(env_, lp_, 2, 6, "12", beg, ind, wt, nullptr), 0);
             build();
             // One value in the matrix: no coefficient vertices, so the
             // auxiliaries are the hub, then the three positions.
             const std::int64_t base = 6 + 2 + 2, s1 = 8, s2 = 9;
             ASSERT_EQ(graph_->nv, base + 4);
             EXPECT_EQ(degree(base), 4);
             EXPECT_TRUE(adjacent(base, s1));
             for (int j = 0; j < 3; ++j) {
                 EXPECT_TRUE(adjacent(j, base)) << j;
             }
             for (int q = 1; q <= 3; ++q) {
                 EXPECT_EQ(degree(base + q), 2) << q;
                 EXPECT_TRUE(adjacent(base + q, s2)) << q;
                 EXPECT_TRUE(adjacent(base + q, 3 + q - 1)) << q;
             }
             // Positions 1 < 2 < 3 < hub: members of the type '2' set cannot
             // trade places, those of the type '1' set can.
             EXPECT_LT(key(base + 1), key(base + 2));
             EXPECT_LT(key(base + 2), key(base + 3));
             EXPECT_LT(key(base + 3), key(base));
             EXPECT_NE(key(s1), key(s2));
             EXPECT_GT(key(s1), key(6));
         }},
        {"a removed indicator is isolated",
         [&] {
             load("BBCC", {{1, 1, 1, 1}, {0, 0, 1, 1}}, "LL", {3, 1});
             // The compact table that linearisation builds, by hand: two
             // indicators of one kind, the second removed.
             char sense[] = {'L', 'L'};
             double rhs[] = {0, 0};
             std::int32_t col[] = {0, 1}, target[] = {2, 3}, state[] = {1, 5};
             ind_table table{};
             table.count = 2;
             table.sense = sense;
             table.rhs = rhs;
             table.ind_col = col;
             table.target = target;
             table.state = state;
             ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
             lp_data* d = raw()->data;
             ind_table* saved = d->indicators;
             d->indicators = &table;
             build();
             d->indicators = saved;
             const std::int64_t u0 = 4 + 2, u1 = 4 + 2 + 1;
             EXPECT_EQ(degree(u1), 0);
             EXPECT_EQ(key(u0), key(u1));
             EXPECT_EQ(degree(u0), 2);
             EXPECT_TRUE(adjacent(u0, 2));
         }},
    };
    for (const graph_case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

}  // namespace
}  // namespace zelmo::miptest

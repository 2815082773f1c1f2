// The ordering graph of A·A' (dense columns left out or bordering it), of
// Q and its copy; and every allocation failure of the graph, the orderings,
// the driver and the symbolic analysis answered by 1001 without a leak.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "barrier/barrier_fixture.hpp"
#include "cholesky/ordering_fixture.hpp"
#include "common/failing_allocator.hpp"

namespace zelmo::test {
namespace {

// Checks the graph the orderings work on: which vertices are adjacent, that no neighbour is listed
// twice, and that copying, freeing and running out of memory behave. load_problem must come first,
// since it makes the work record with its row copy; split then optionally takes column 3 out of
// the product. The tests hand both to ord_build_graph through an ord_source and read the result
// back as sets with neighbours. The last test runs the graph, ordering and symbolic routines again
// and again with an allocator that fails one step later each time.
class OrderingGraph : public BarrierTest {
protected:
    // Five rows; column 3 meets every row (the dense one), columns 0 and 1
    // share rows 0 and 1 twice over.
    void load_problem() {
        // Outer index is the column and each pair is a row with its value. Rows 0 and 1 meet in
        // columns 0 and 1, rows 2 and 3 meet in column 2, and row 4 meets other rows through
        // column 3 alone.
        chol_test_lp p;
        p.cols = {{{0, 1.0}, {1, 2.0}},
                  {{0, 3.0}, {1, 1.0}},
                  {{2, 1.0}, {3, 1.0}},
                  {{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}},
                  {{4, 1.0}}};
        p.lb.assign(5, 0.0);
        p.ub.assign(5, ZLM_INFBOUND);
        p.sense = {'E', 'E', 'E', 'E', 'E'};
        p.rhs = {1, 1, 1, 1, 1};
        load_lp(env_, lp_, p);
        work_ = make_work();
        ASSERT_NE(work_, nullptr);
        ASSERT_EQ(bar_row_copy_alloc(env(), work_), 0);
        bar_row_copy_fill(work_->state, clk_current(env()));
    }
    // Kind 3 keeps column 3 apart: no split column, one apart column, mark 2. Kinds 1 and 2 split
    // it: one split column, none apart, mark 1. The counts passed to the create call must agree
    // with the list filled below.
    void split(int kind) {
        ASSERT_EQ(bar_dense_split_create(env(), work_, kind, kind == 3 ? 0 : 1, kind == 3 ? 1 : 0, 5), 0);
        bar_dense_split* d = work_->dense;
        d->mark[3] = kind == 3 ? 2 : 1;
        if (kind == 3) {
            d->apart_list[0] = 3;
        } else {
            d->split_list[0] = 3;
            // The rows of the split column are built for the natural row order, hence the identity
            // permutation.
            std::vector<std::int32_t> ident = {0, 1, 2, 3, 4};
            chol_dense_rows(env(), work_->state, d, ident.data());
        }
    }
    // Collecting into sets makes the comparison independent of list order, but would also hide a
    // repeated neighbour. The set size is therefore held against the degree: a list 1, 1 has
    // degree 2 but a set of size 1.
    std::vector<std::set<int>> neighbours(const ord_graph& g) {
        std::vector<std::set<int>> out(static_cast<std::size_t>(g.n));
        for (int v = 0; v < g.n; ++v) {
            // An isolated vertex must have a null list, as row 4 does once column 3 is out.
            if (g.degree[v] == 0) {
                EXPECT_EQ(g.adjacency[v], nullptr);
            }
            for (int k = 0; k < g.degree[v]; ++k) out[static_cast<std::size_t>(v)].insert(g.adjacency[v][k]);
            EXPECT_EQ(static_cast<int>(out[static_cast<std::size_t>(v)].size()), g.degree[v]) << "repeat in " << v;
        }
        return out;
    }
    void TearDown() override {
        bar_work_free(env(), &work_);
        BarrierTest::TearDown();
    }
    barrier_work* work_ = nullptr;
};

TEST_F(OrderingGraph, NormalEquationsWithEachSplit) {
    using S = std::set<int>;
    struct row {
        const char* what;
        int kind;  // 0: no split
        int n;
        std::vector<S> lists;
    };
    // Without column 3 only the pairs 0-1 and 2-3 remain, and row 4 is alone. In the bordering
    // case the column becomes vertex 5, adjacent to all five rows because it meets all of them.
    const std::vector<row> rows = {
        {"all columns", 0, 5, {S{1, 2, 3, 4}, S{0, 2, 3, 4}, S{0, 1, 3, 4}, S{0, 1, 2, 4}, S{0, 1, 2, 3}}},
        {"split, appended", 1, 5, {S{1}, S{0}, S{3}, S{2}, S{}}},
        {"split, bordering", 2, 6, {S{1, 5}, S{0, 5}, S{3, 5}, S{2, 5}, S{5}, S{0, 1, 2, 3, 4}}},
        {"kept apart", 3, 5, {S{1}, S{0}, S{3}, S{2}, S{}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        load_problem();
        if (r.kind != 0) split(r.kind);
        ord_source src{};
        src.kind = 'b';
        src.state = work_->state;
        src.split = work_->dense;
        ord_graph g{};
        ASSERT_EQ(ord_build_graph(env(), &src, 'b', &g), 0);
        EXPECT_EQ(g.n, r.n);
        EXPECT_EQ(g.skip_dense, r.kind == 2 ? 1 : 0);
        EXPECT_EQ(neighbours(g), r.lists);
        // Each edge stands in two lists, so the list sizes add up to twice the edge count: 20 with
        // all columns, 4 with column 3 left out, and 2+2+2+2+1+5 = 14 with the border.
        double twice = 0;
        for (const S& s : r.lists) twice += static_cast<double>(s.size());
        EXPECT_EQ(g.twice_nnz, twice);
        for (int v = 0; v < g.n; ++v) EXPECT_EQ(g.weight[v], 1);
        // The copy shares the weights: freeing it leaves the input whole.
        ord_graph copy{};
        ASSERT_EQ(ord_copy_graph(env(), &copy, &g), 0);
        EXPECT_EQ(copy.weight, g.weight);
        EXPECT_EQ(copy.weight_owned, 0);
        EXPECT_EQ(neighbours(copy), r.lists);
        ord_free_graph(env(), &copy);
        EXPECT_EQ(g.weight[0], 1);
        ord_free_graph(env(), &g);
        // Freeing also resets the record, so a freed graph reads as empty.
        EXPECT_EQ(g.n, 0);
        EXPECT_EQ(g.degree, nullptr);
        // load_problem overwrites work_ on the next pass, so this case's record has to be released
        // here.
        bar_work_free(env(), &work_);
    }
}

TEST_F(OrderingGraph, QLeavesItsDiagonalOut) {
    // Vertex i is column 2 - i; Q's rows come through row -> vertex.
    const std::vector<std::int32_t> vertex_col = {2, 1, 0};
    const std::vector<std::int64_t> beg = {0, 2, 5};
    // Start and count are looked up by column, not by vertex. Vertex 0 is column 2, whose entries
    // from position 5 are rows 2 and 1; these map to vertices 0 and 1, and dropping vertex 0
    // itself leaves {1}. Vertex 1 is column 1 with rows 1, 0, 2, which gives {0, 2}.
    const std::vector<std::int32_t> cnt = {2, 3, 2};
    const std::vector<std::int32_t> rows = {0, 1, 1, 0, 2, 2, 1};
    const std::vector<std::int32_t> row_vertex = {2, 1, 0};
    ord_source src{};
    src.kind = 'q';
    src.n = 3;
    src.vertex_col = vertex_col.data();
    src.col_beg = beg.data();
    src.col_cnt = cnt.data();
    src.row_ind = rows.data();
    src.row_vertex = row_vertex.data();
    ord_graph g{};
    ASSERT_EQ(ord_build_graph(env(), &src, 'q', &g), 0);
    using S = std::set<int>;
    EXPECT_EQ(neighbours(g), (std::vector<S>{S{1}, S{0, 2}, S{1}}));
    ord_free_graph(env(), &g);
}

// Every allocation refused in turn: 1001 or success, never a leak (the
// sanitizer build checks), and a valid result whenever it succeeds.
TEST_F(OrderingGraph, EveryAllocationFailureIsReported) {
    load_problem();
    split(2);
    mem_allocator* saved = env()->allocator;
    const pattern grid = grid_pattern(12, 12);
    std::vector<std::int32_t> ident(grid.size()), cnt, rows;
    std::vector<std::int64_t> beg;
    // Writes the grid as columns of Q, diagonal first and then the neighbours. The start is taken
    // before the rows are appended, and the count includes the diagonal.
    for (std::size_t v = 0; v < grid.size(); ++v) {
        ident[v] = static_cast<std::int32_t>(v);
        beg.push_back(static_cast<std::int64_t>(rows.size()));
        rows.push_back(static_cast<std::int32_t>(v));
        rows.insert(rows.end(), grid[v].begin(), grid[v].end());
        cnt.push_back(static_cast<std::int32_t>(grid[v].size() + 1));
    }
    const int n = static_cast<int>(grid.size());
    ZLMsetlongparam(env_, 3039, -1000000);  // the automatic setting tries every method
    struct step {
        const char* what;
        std::function<int()> run;
    };
    std::vector<std::int32_t> perm(static_cast<std::size_t>(n));
    cholesky_factor* f = nullptr;
    // The allocations under test are the routine's; the test's own set-up
    // runs before the failing allocator is put in.
    mem_allocator* failing = nullptr;
    // Both lambdas capture by reference, so arm installs whatever failing points to at the time of
    // the call, not the null it holds here.
    auto arm = [&] { env()->allocator = failing; };
    auto disarm = [&] { env()->allocator = saved; };
    auto ordered = [&](int method, std::uint32_t seed) {
        graph_holder h(env(), grid);
        std::vector<std::int32_t> p(static_cast<std::size_t>(n)), marks(static_cast<std::size_t>(n), 0);
        std::int64_t flops = 0;
        arm();
        const int rc = ord_compute_ordering(env(), n, h.g.degree, h.g.adjacency, h.g.weight, method, marks.data(),
                                            seed, p.data(), nullptr, &flops, nullptr, 0);
        disarm();
        // The permutation is only meaningful after success; a refused allocation may leave it
        // partly written.
        if (rc == 0) {
            EXPECT_TRUE(is_permutation_of(p, n));
        }
        return rc;
    };
    const std::vector<step> steps = {
        {"graph of A*A' with its border",
         [&] {
             ord_source src{};
             src.kind = 'b';
             src.state = work_->state;
             src.split = work_->dense;
             ord_graph g{};
             arm();
             const int rc = ord_build_graph(env(), &src, 'b', &g);
             disarm();
             // Runs after a failed build too, to release whatever had been obtained by then. The
             // graph starts zeroed, so this also holds when the very first allocation fails.
             ord_free_graph(env(), &g);
             return rc;
         }},
        {"graph copy",
         [&] {
             graph_holder h(env(), grid);
             ord_graph copy{};
             arm();
             const int rc = ord_copy_graph(env(), &copy, &h.g);
             disarm();
             ord_free_graph(env(), &copy);
             return rc;
         }},
        {"minimum degree", [&] { return ordered(1, 0); }},
        {"nested dissection", [&] { return ordered(3, 2); }},
        {"automatic ordering of Q",
         [&] {
             ZLMsetintparam(env_, ZLM_PARAM_BARORDER, 0);
             arm();
             const int rc = ord_order_q(env(), n, ident.data(), beg.data(), cnt.data(), rows.data(), ident.data(),
                                        perm.data());
             disarm();
             if (rc == 0) {
                 EXPECT_TRUE(is_permutation_of(perm, n));
             }
             return rc;
         }},
        {"symbolic analysis",
         [&] {
             // The factor is created before arming, so a refusal can only hit the analysis itself.
             // It is made anew for each run and freed whether or not the analysis succeeded.
             EXPECT_EQ(chol_create_factor(env(), &f, n, n, 0, 1), 0);
             for (int k = 0; k < n; ++k) f->perm[k] = k;
             arm();
             const int rc = chol_symbolic_q(env(), f, n, ident.data(), beg.data(), cnt.data(), rows.data(),
                                            ident.data(), f->perm, f->iperm);
             disarm();
             chol_free_factor(env(), &f);
             return rc;
         }},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        bool succeeded = false;
        // k moves the point of failure on by one each pass until the step succeeds. The cap of
        // 2000 ends the loop for a step that never does, which the check after it then reports.
        for (int k = 0; k < 2000 && !succeeded; ++k) {
            failing_allocator fail(saved, k);
            // The allocator lives for this pass only. Each step puts the saved one back before
            // returning, so the environment never keeps a pointer to a dead object.
            failing = &fail.ops;
            const int rc = s.run();
            succeeded = rc == 0;
            if (!succeeded) {
                ASSERT_EQ(rc, ZLMERR_NO_MEMORY) << k;
            }
        }
        EXPECT_TRUE(succeeded);
    }
}

}  // namespace
}  // namespace zelmo::test

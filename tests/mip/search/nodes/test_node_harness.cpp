// Whole searches on one thread, driven here the way a worker drives them:
// the root made with node_create and loaded into the node relaxation, then
// node_process called until neither the buffer nor the tree holds a node.
// Small random MILPs of up to eight integer columns are compared with
// enumeration of their integer points: the same status, the same optimum,
// an incumbent that satisfies every row (also with rows held back as lazy
// constraints), and two runs that agree node for node and tick for tick.
#include <cmath>
#include <random>
#include <vector>

#include "mip/benders/benders.hpp"
#include "mip/cut_sets.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_records.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/node_search_fixture.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
struct pseudocost_table;
int bc_load_pending_node(zlmenv* env, zlmlp* lp, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                         const char* ctype, ind_table* indicators, mip_node* node);
int pc_table_create(zlmenv* env, pseudocost_table** out, const zlmlp* lp);
void pc_table_free(zlmenv* env, pseudocost_table** table);
void branch_children_free(zlmenv* env, branch_child** children, std::int32_t count);
}  // namespace zelmo

namespace zelmo::miptest {
namespace {

struct milp {
    int n = 0;
    std::vector<double> obj;
    std::vector<std::vector<double>> rows;  // dense, 'L' rows
    std::vector<double> rhs;
    int lazy = 0;                            // the last rows are lazy constraints
};

// Columns in [0, 3]; small integer coefficients so that some problems are
// infeasible and the optimum is often not the relaxation's.
milp random_milp(std::mt19937& rng, int lazy_rows) {
    milp p;
    p.n = 2 + static_cast<int>(rng() % 7);
    const int m = 1 + static_cast<int>(rng() % 4) + lazy_rows;
    for (int j = 0; j < p.n; ++j) p.obj.push_back(static_cast<double>(static_cast<int>(rng() % 11) - 5));
    for (int i = 0; i < m; ++i) {
        std::vector<double> r(static_cast<std::size_t>(p.n));
        for (double& a : r) a = static_cast<double>(static_cast<int>(rng() % 9) - 3);
        p.rows.push_back(r);
        p.rhs.push_back(static_cast<double>(static_cast<int>(rng() % 13) - 2) + 0.5 * (rng() % 2));
    }
    p.lazy = lazy_rows;
    return p;
}

bool satisfies(const milp& p, const std::vector<double>& x, double tol) {
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        double a = 0;
        for (int j = 0; j < p.n; ++j) a += p.rows[i][static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
        if (a > p.rhs[i] + tol) return false;
    }
    return true;
}

// The optimum over every integer point (1e75: infeasible).
double enumerate(const milp& p) {
    std::vector<double> x(static_cast<std::size_t>(p.n), 0);
    double best = 1e75;
    for (long code = 0; code < (1L << (2 * p.n)); ++code) {
        double v = 0;
        for (int j = 0; j < p.n; ++j) {
            x[static_cast<std::size_t>(j)] = static_cast<double>((code >> (2 * j)) & 3);
            v += p.obj[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
        }
        if (v < best && satisfies(p, x, 0)) best = v;
    }
    return best;
}

struct run_result {
    int status = 0;
    bool has_incumbent = false;
    double objective = 1e75;
    std::vector<double> x;
    std::int64_t nodes = 0;
    std::uint64_t ticks = 0;
};

class NodeHarness : public MipTest {
protected:
    // benders: the problem is marked as the master copy of a Benders
    // decomposition that has no subproblem to offer cuts.
    run_result solve(const milp& p, bool benders = false) {
        run_result out;
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "harness");
        const std::vector<double> lb(static_cast<std::size_t>(p.n), 0), ub(static_cast<std::size_t>(p.n), 3);
        const std::string types(static_cast<std::size_t>(p.n), 'I');
        EXPECT_EQ(ZLMnewcols(env_, lp_, p.n, p.obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
        const int model_rows = static_cast<int>(p.rows.size()) - p.lazy;
        for (std::size_t i = 0; i < p.rows.size(); ++i) {
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < p.n; ++j)
                if (p.rows[i][static_cast<std::size_t>(j)] != 0) {
                    ind.push_back(j);
                    val.push_back(p.rows[i][static_cast<std::size_t>(j)]);
                }
            const int beg = 0;
            const char sense = 'L';
            if (static_cast<int>(i) < model_rows)
                EXPECT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &p.rhs[i], &sense, &beg,
                                     ind.data(), val.data(), nullptr, nullptr),
                          0);
            else
                EXPECT_EQ(ZLMaddlazyconstraints(env_, lp_, 1, static_cast<int>(ind.size()), &p.rhs[i], &sense, &beg,
                                                ind.data(), val.data(), nullptr),
                          0);
        }
        zlmenv* e = raw_env();
        zlmlp* lp = raw();
        EXPECT_EQ(chg_flush(e, lp), 0);
        // A Benders master's record: after the problem's changes, which drop it.
        if (benders) {
            lp->benders = static_cast<benders_record*>(mem_env_calloc(e, 1, sizeof(benders_record)));
            lp->benders->internal = 1;
        }
        EXPECT_EQ(mip_ext_create(e, lp), 0);
        EXPECT_EQ(bc_state_create(e, lp, 0, 0, nullptr), 0);
        EXPECT_EQ(mip_controls_create(e, lp), 0);
        EXPECT_EQ(mip_nodedesc_create(e, lp), 0);
        mip_solve_state* st = lp->mip->solve_state;
        EXPECT_EQ(bc_state_setup_root(e, lp, st), 0);
        EXPECT_EQ(mipprog_stats_new_run(e, lp, st, p.n, model_rows), 0);
        EXPECT_EQ(pc_table_create(e, &st->pc_table, lp), 0);
        if (p.lazy > 0) {
            EXPECT_EQ(usercuts_crush(e, lp, lp, 1), 0);
        }
        EXPECT_EQ(mip_node_lp_create(e, lp), 0);
        zlmlp* node_lp = lp->copy2;
        EXPECT_EQ(tree_create(e, &st->tree, 0, 1, 0, 0, 2048, 1e75, "/tmp"), 0);
        EXPECT_EQ(nodeq_set_threads(e, st->tree->queue, 1), 0);

        mip_node* root = node_create(e);
        root->bound = -1e75;
        root->parent_objective = -1e75;
        root->direction = 'N';
        root->branch_column = -1;
        root->sequence = -1;
        const std::uint64_t t0 = clk_count(clk_current(e));
        EXPECT_EQ(bc_load_pending_node(e, lp, st, node_lp, lp->mip, lp->data->ctype, lp->data->indicators, root), 0);
        node_buffer buf{};
        node_buffer_reset(&buf, root);
        std::vector<double> lower(static_cast<std::size_t>(p.n) + p.rows.size() + 1);
        std::vector<double> upper(lower.size());
        branch_child* kids = nullptr;
        std::int32_t kid_count = 0, stop = 0;
        batch_limits limits{0, -1, -1, ~std::uint64_t{0}, -1, 0, 1e75, 1e75};
        node_work_context w{lp->mip, lp->mip->controls, &limits, &buf, lower.data(), upper.data(), &kids,
                            &kid_count, 0, 0, 1, 1, &stop};
        for (int guard = 0; guard < 100000; ++guard) {
            out.status = node_process(e, lp, st, lp, e, node_lp, w);
            if (out.status == kNodeStatusCheckpoint) continue;
            if (out.status != 0 || stop != 0 || (buf.count == 0 && tree_is_empty(st->tree))) break;
        }
        out.ticks = clk_count(clk_current(e)) - t0;
        out.nodes = st->progress.nodes;
        out.has_incumbent = inc_has_incumbent(st->incumbents) != 0;
        if (out.has_incumbent) {
            out.objective = inc_get_objective(st->incumbents);
            out.x.assign(static_cast<std::size_t>(p.n), 0);
            EXPECT_EQ(inc_copy_x(e, st->incumbents, out.x.data()), 0);
        }
        for (int k = 0; k < kNodeBufferSlots; ++k) {
            mip_node* left = node_buffer_take_slot(&buf, k);
            node_free(e, &left);
        }
        branch_children_free(e, &kids, lp->mip->controls->cb_child_capacity);
        tree_free(e, st);
        pc_table_free(e, &st->pc_table);
        return out;
    }

    void check(const milp& p, const run_result& r) {
        const double best = enumerate(p);
        // The batch ends with 0 when the tree runs empty, or with the
        // status of the limit test when that finds the search closed first:
        // optimal (within the gap) with an incumbent, infeasible without.
        const bool closed = best < 1e75 ? r.status == ZLMMIP_OPTIMAL || r.status == ZLMMIP_OPTIMAL_TOL
                                        : r.status == ZLMMIP_INFEASIBLE;
        ASSERT_TRUE(r.status == 0 || closed) << r.status;
        ASSERT_EQ(r.has_incumbent, best < 1e75);
        if (best >= 1e75) return;
        EXPECT_NEAR(r.objective, best, 1e-6);
        double v = 0;
        for (int j = 0; j < p.n; ++j) {
            const double xj = r.x[static_cast<std::size_t>(j)];
            EXPECT_NEAR(xj, std::round(xj), 1e-6);
            EXPECT_GE(xj, -1e-6);
            EXPECT_LE(xj, 3 + 1e-6);
            v += p.obj[static_cast<std::size_t>(j)] * xj;
        }
        EXPECT_NEAR(v, r.objective, 1e-6);
        EXPECT_TRUE(satisfies(p, r.x, 1e-6));
    }
};

TEST_F(NodeHarness, RandomMilpsMatchEnumeration) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    std::mt19937 rng(76);
    for (int k = 0; k < 40; ++k) {
        const milp p = random_milp(rng, 0);
        SCOPED_TRACE(k);
        check(p, solve(p));
    }
}

TEST_F(NodeHarness, LazyRowsAreHonoured) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    std::mt19937 rng(7676);
    for (int k = 0; k < 25; ++k) {
        const milp p = random_milp(rng, 1 + k % 2);
        SCOPED_TRACE(k);
        check(p, solve(p));
    }
}

TEST_F(NodeHarness, TwoRunsAgreeNodeForNodeAndTickForTick) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    std::mt19937 rng(767);
    for (int k = 0; k < 8; ++k) {
        const milp p = random_milp(rng, 0);
        const run_result a = solve(p);
        const run_result b = solve(p);
        EXPECT_EQ(a.nodes, b.nodes) << k;
        EXPECT_EQ(a.ticks, b.ticks) << k;
        EXPECT_EQ(a.objective, b.objective) << k;
        EXPECT_EQ(a.x, b.x) << k;
    }
}

int reject_all(ZLMCENVptr, void*, int, void*, double, double*, int* isfeas, int* action) {
    *isfeas = 0;
    *action = 0;
    return 0;
}

TEST_F(NodeHarness, ARejectedIntegerNodeOfABendersMasterWithoutCutsIsAFault) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetincumbentcallbackfunc(env_, reject_all, nullptr), 0);
    // min x0 + x1 with x0 + x1 >= 1: the root relaxation is integral.
    milp p;
    p.n = 2;
    p.obj = {1, 1};
    p.rows = {{-1, -1}};
    p.rhs = {-1};
    const run_result r = solve(p, true);
    EXPECT_EQ(r.status, ZLMERR_SUBPROB_SOLVE);
    EXPECT_FALSE(r.has_incumbent);
    ASSERT_EQ(ZLMsetincumbentcallbackfunc(env_, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace zelmo::miptest

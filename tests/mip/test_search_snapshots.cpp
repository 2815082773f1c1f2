// Snapshots of a search through the extended entries in their three
// widths: the cuts of the shared cut list, the global bound improvements
// and open nodes taken out of the tree, each with its size query, short
// arrays and entry checks, and a presolved problem whose cuts and bounds
// come back over its own columns.
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree/node_pack.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "presolve/presolve_fixture.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

struct pool_cut {
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
    char sense;
    int kind;
};

// What one call returned, in 64-bit form whatever the width.
struct grabbed {
    int status = -1, cuts = -1, cut_surplus = 0;
    std::int64_t nz = -1, nz_surplus = 0;
    std::vector<std::int64_t> beg;
    std::vector<int> ind;
    std::vector<double> val, rhs;
    std::string sense;
};

enum class width { w32, small, large };

grabbed grab(zlmenv* env, zlmlp* lp, width w, int cutspace, std::int64_t nzspace) {
    grabbed g;
    auto* e = reinterpret_cast<ZLMENVptr>(env);
    auto* p = reinterpret_cast<ZLMCLPptr>(lp);
    g.ind.assign(static_cast<std::size_t>(nzspace), -1);
    g.val.assign(static_cast<std::size_t>(nzspace), 0.0);
    g.rhs.assign(static_cast<std::size_t>(cutspace), 0.0);
    g.sense.assign(static_cast<std::size_t>(cutspace), '?');
    int* ind = nzspace > 0 ? g.ind.data() : nullptr;
    double* val = nzspace > 0 ? g.val.data() : nullptr;
    double* rhs = cutspace > 0 ? g.rhs.data() : nullptr;
    char* sense = cutspace > 0 ? g.sense.data() : nullptr;
    if (w == width::large) {
        std::vector<ZLMCNT> beg(static_cast<std::size_t>(cutspace), -1);
        ZLMCNT nz = -1, surplus = 0;
        g.status = ZLMLEgrabactivecuts(e, p, &g.cuts, &nz, cutspace > 0 ? beg.data() : nullptr, ind, val, sense, rhs,
                                       cutspace, nzspace, &g.cut_surplus, &surplus);
        g.beg.assign(beg.begin(), beg.end());
        g.nz = nz, g.nz_surplus = surplus;
    } else {
        std::vector<int> beg(static_cast<std::size_t>(cutspace), -1);
        int nz = -1, surplus = 0;
        auto* f = w == width::w32 ? ZLMEgrabactivecuts : ZLMSEgrabactivecuts;
        g.status = f(e, p, &g.cuts, &nz, cutspace > 0 ? beg.data() : nullptr, ind, val, sense, rhs, cutspace,
                     static_cast<int>(nzspace), &g.cut_surplus, &surplus);
        g.beg.assign(beg.begin(), beg.end());
        g.nz = nz, g.nz_surplus = surplus;
    }
    return g;
}

// What one global-information call returned, in 64-bit form.
struct global_info {
    int status = -1;
    std::int64_t bcnt = -1, bsurplus = 1, rcnt = -1, rsurplus = 1, nzcnt = -1, nzsurplus = 1;
    std::vector<int> ind;
    std::vector<double> bd;
    std::string lu;
};

global_info grab_global(zlmenv* env, zlmlp* lp, width w, std::int64_t bspace, std::int64_t rspace = 0,
                        std::int64_t nzspace = 0) {
    global_info g;
    auto* e = reinterpret_cast<ZLMENVptr>(env);
    auto* p = reinterpret_cast<ZLMCLPptr>(lp);
    g.ind.assign(static_cast<std::size_t>(bspace), -1);
    g.bd.assign(static_cast<std::size_t>(bspace), 0.0);
    g.lu.assign(static_cast<std::size_t>(bspace), '?');
    int* ind = bspace > 0 ? g.ind.data() : nullptr;
    double* bd = bspace > 0 ? g.bd.data() : nullptr;
    char* lu = bspace > 0 ? g.lu.data() : nullptr;
    // The row arrays are never written: NULL whatever their space.
    if (w == width::large) {
        ZLMCNT v[6] = {-1, 1, -1, 1, -1, 1};
        g.status = ZLMLEgrabglobalinfo(e, p, &v[0], ind, bd, lu, bspace, &v[1], &v[2], nullptr, nullptr, rspace, &v[3],
                                       &v[4], nullptr, nullptr, nullptr, nzspace, &v[5]);
        g.bcnt = v[0], g.bsurplus = v[1], g.rcnt = v[2], g.rsurplus = v[3], g.nzcnt = v[4], g.nzsurplus = v[5];
    } else {
        int v[6] = {-1, 1, -1, 1, -1, 1};
        auto* f = w == width::w32 ? ZLMEgrabglobalinfo : ZLMSEgrabglobalinfo;
        g.status = f(e, p, &v[0], ind, bd, lu, static_cast<int>(bspace), &v[1], &v[2], nullptr, nullptr,
                     static_cast<int>(rspace), &v[3], &v[4], nullptr, nullptr, nullptr, static_cast<int>(nzspace),
                     &v[5]);
        g.bcnt = v[0], g.bsurplus = v[1], g.rcnt = v[2], g.rsurplus = v[3], g.nzcnt = v[4], g.nzsurplus = v[5];
    }
    return g;
}

std::map<long long, int> g_deleted;
void count_delete(ZLMCENVptr, int, void*, ZLMCNT seq, void*) { ++g_deleted[seq]; }

class ActiveCuts : public PresolveTest {
protected:
    void SetUp() override {
        PresolveTest::SetUp();
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors_, capture), 0);
        // Deleted nodes are counted. Installed before any search state: a
        // callback change drops the states of the environment's problems.
        g_deleted.clear();
        ASSERT_EQ(ZLMLsetdeletenodecallbackfunc(reinterpret_cast<ZLMENVptr>(env_), count_delete, nullptr), 0);
    }
    void TearDown() override {
        for (mip_solve_state* s : trees_) tree_free(env_, s);
        for (mip_solve_state* s : states_) cpool_set_free(env_, &s->cut_set_shared);
        ZLMLsetdeletenodecallbackfunc(reinterpret_cast<ZLMENVptr>(env_), nullptr, nullptr);
        PresolveTest::TearDown();
    }
    // Gives the problem a solve state whose shared list holds the cuts in
    // order; returns the list.
    const cut_index_list* hold(zlmlp* lp, const std::vector<pool_cut>& cuts) {
        EXPECT_EQ(mip_ext_create(env_, lp), 0);
        EXPECT_EQ(bc_state_create(env_, lp, 0, 0, nullptr), 0);
        mip_solve_state* s = lp->mip->solve_state;
        states_.push_back(s);
        EXPECT_EQ(cpool_set_create(env_, 0, 1, &s->cut_set_shared), 0);
        for (pool_cut c : cuts)
            EXPECT_EQ(cpool_add_cut(env_, s->cut_set_shared, 0, c.kind, 0, static_cast<int>(c.ind.size()), c.rhs,
                                    kCutNoRatioLimit, c.sense, c.ind.data(), c.val.data(), nullptr, nullptr, nullptr),
                      0);
        int seen = 0;
        EXPECT_EQ(cpool_exchange(env_, s->cut_set_shared, 0, &seen, nullptr), 0);
        return cpool_shared_list(s->cut_set_shared);
    }
    // A best-bound tree for the problem's solve state, with the node layout.
    mip_solve_state* open_tree(zlmlp* lp) {
        if (lp->mip == nullptr || lp->mip->solve_state == nullptr) hold(lp, {});
        mip_solve_state* s = lp->mip->solve_state;
        EXPECT_EQ(mip_nodedesc_create(env_, lp), 0);
        EXPECT_EQ(node_pack_layout(env_, lp, lp->mip->node_desc), 0);
        EXPECT_EQ(tree_create(env_, &s->tree, 0, 1, 0, 0, 2048, 1e75, "/tmp"), 0);
        EXPECT_EQ(nodeq_set_threads(env_, s->tree->queue, 1), 0);
        trees_.push_back(s);
        return s;
    }
    // A packed open node of the given bound changes and shared-pool cuts,
    // put into the tree.
    void add_node(zlmlp* lp, const std::vector<std::tuple<int, char, double>>& bounds, const std::vector<int>& cuts,
                  double bound, long long seq) {
        mip_solve_state* s = lp->mip->solve_state;
        mip_node* node = make_node(lp, bounds, cuts, bound, seq);
        EXPECT_EQ(tree_insert_node(env_, s, &node, tree_node_key(env_, s, node)), 0);
    }
    mip_node* make_node(zlmlp* lp, const std::vector<std::tuple<int, char, double>>& bounds,
                        const std::vector<int>& cuts, double bound, long long seq) {
        mip_solve_state* s = lp->mip->solve_state;
        int err = 0;
        bound_change_list* changes = node_bdlist_create(env_, &err);
        for (auto [j, kind, v] : bounds)
            EXPECT_EQ(node_bdlist_add(env_, changes, j, kind, lp->data->ctype[j], v, nullptr), 0);
        node_cutref_set* refs = nullptr;
        EXPECT_EQ(node_cutref_create(env_, 2, s->cut_set_shared, &refs), 0);
        for (std::size_t c = 0; c < cuts.size(); ++c)
            EXPECT_EQ(node_cutref_append(env_, refs, cuts[c], 1 + static_cast<int>(c)), 0);
        mip_node* node = node_create(env_);
        node->bound = node->parent_objective = bound;
        node->sequence = seq;
        node->direction = 'N';
        node->branch_column = -1;
        node_changes in{changes, refs, nullptr, nullptr};
        EXPECT_EQ(node_encode(env_, lp, lp->mip->node_desc, lp->data->ctype, node, &in, 0), 0);
        node_cutref_free(env_, &refs);
        node_bdlist_free(env_, &changes);
        return node;
    }
    // Gives the problem's solve state global bounds: its own bounds, then
    // the tightenings given.
    void tighten(zlmlp* lp, std::vector<std::pair<int, double>> lower, std::vector<std::pair<int, double>> upper) {
        if (lp->mip == nullptr || lp->mip->solve_state == nullptr) hold(lp, {});
        mip_solve_state* s = lp->mip->solve_state;
        const int n = lp->data->ncols;
        mem_free_env(env_, &s->global_lb);
        mem_free_env(env_, &s->global_ub);
        s->global_lb = static_cast<double*>(mem_env_alloc(env_, sizeof(double) * n));
        s->global_ub = static_cast<double*>(mem_env_alloc(env_, sizeof(double) * n));
        ASSERT_NE(s->global_lb, nullptr);
        ASSERT_NE(s->global_ub, nullptr);
        for (int j = 0; j < n; ++j) s->global_lb[j] = lp->data->lb[j], s->global_ub[j] = lp->data->ub[j];
        for (auto [j, v] : lower) s->global_lb[j] = v;
        for (auto [j, v] : upper) s->global_ub[j] = v;
    }
    // Cut i of the list as the pool keeps it.
    pool_cut stored(const cut_index_list* list, int i) {
        cut_record* c = nullptr;
        EXPECT_EQ(cpool_list_cut_at(list, i, &c), 0);
        const int n = cut_get_nnz(c);
        return {std::vector<int>(cut_get_ind(c), cut_get_ind(c) + n),
                std::vector<double>(cut_get_val(c), cut_get_val(c) + n), cut_get_rhs(c), cut_get_sense(c),
                cut_get_kind(c)};
    }
    std::string errors_;
    std::vector<mip_solve_state*> states_, trees_;
};

const std::vector<pool_cut> kCuts = {
    {{0, 1}, {1, 1}, 1, 'L', kCutCover},
    {{0, 2}, {2, -1}, 3, 'E', kCutMir},
    {{1}, {1}, 0.5, 'G', kCutUser},  // kept as -x1 <= -0.5
};

TEST_F(ActiveCuts, SizeQueryShortArraysAndEveryWidth) {
    zlmlp* lp = build({1, 3, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}, {}, {}, {}, {4}, {}, "L", "IIC"});
    const cut_index_list* list = hold(lp, kCuts);
    ASSERT_EQ(cpool_list_count(list), 3);
    for (width w : {width::w32, width::small, width::large}) {
        SCOPED_TRACE(static_cast<int>(w));
        errors_.clear();
        // The size query: no room, nothing written, no message.
        grabbed g = grab(env_, lp, w, 0, 0);
        EXPECT_EQ(g.status, ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(g.cuts, 0);
        EXPECT_EQ(g.nz, 0);
        EXPECT_EQ(g.cut_surplus, -3);
        EXPECT_EQ(g.nz_surplus, -5);
        EXPECT_EQ(errors_, "");
        // Exactly the room asked for.
        g = grab(env_, lp, w, 3, 5);
        ASSERT_EQ(g.status, 0);
        EXPECT_EQ(g.cuts, 3);
        EXPECT_EQ(g.nz, 5);
        EXPECT_EQ(g.cut_surplus, 0);
        EXPECT_EQ(g.nz_surplus, 0);
        EXPECT_EQ(g.beg, (std::vector<std::int64_t>{0, 2, 4}));
        for (int i = 0; i < 3; ++i) {
            const pool_cut c = stored(list, i);
            EXPECT_EQ(g.sense[i], c.sense);
            EXPECT_EQ(g.rhs[i], c.rhs);
            const std::int64_t b = g.beg[i];
            EXPECT_EQ(std::vector<int>(g.ind.begin() + b, g.ind.begin() + b + c.ind.size()), c.ind);
            EXPECT_EQ(std::vector<double>(g.val.begin() + b, g.val.begin() + b + c.val.size()), c.val);
        }
        EXPECT_EQ(g.rhs[2], -0.5);
        EXPECT_EQ(g.sense[2], 'L');
        // Room for every cut but too few nonzeros: the cuts that fit, every
        // side, and the shortage reported.
        g = grab(env_, lp, w, 3, 3);
        EXPECT_EQ(g.status, ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(g.cuts, 1);
        EXPECT_EQ(g.nz, 2);
        EXPECT_EQ(g.cut_surplus, 0);
        EXPECT_EQ(g.nz_surplus, -2);
        EXPECT_EQ(g.sense, "LEL");
        EXPECT_NE(errors_.find("1207"), std::string::npos) << errors_;
    }
}

TEST_F(ActiveCuts, EntryChecks) {
    zlmlp* lp = build({1, 3, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}, {}, {}, {}, {4}, {}, "L", "IIC"});
    zlmlp* linear = build({1, 1, {{0, 0, 1}}, {}, {}, {}, {4}, {}, "L"});
    auto* e = reinterpret_cast<ZLMENVptr>(env_);
    int cuts = -1, cs = -1, nz = -1, ns = -1, beg[1], ind[1];
    double val[1], rhs[1];
    char sense[1];
    // No solve state yet: nothing to hand out.
    auto* p = reinterpret_cast<ZLMCLPptr>(lp);
    EXPECT_EQ(ZLMEgrabactivecuts(e, p, &cuts, &nz, beg, ind, val, sense, rhs, 1, 1, &cs, &ns), 0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(nz, 0);
    EXPECT_EQ(cs, 1);
    EXPECT_EQ(ns, 1);
    hold(lp, kCuts);
    struct row {
        const char* what;
        zlmlp* lp;
        int cutspace, nzspace;
        bool null_count, null_begins;
        int status;
    } rows[] = {
        {"continuous problem", linear, 1, 1, false, false, ZLMERR_NOT_MIP},
        {"negative cut space", lp, -1, 1, false, false, ZLMERR_BAD_ARGUMENT},
        {"negative nonzero space", lp, 1, -1, false, false, ZLMERR_BAD_ARGUMENT},
        {"no cut count", lp, 1, 1, true, false, ZLMERR_NULL_POINTER},
        {"room without begins", lp, 1, 1, false, true, ZLMERR_NULL_POINTER},
        {"no problem", nullptr, 1, 1, false, false, ZLMERR_NO_PROBLEM},
    };
    for (const row& r : rows) {
        errors_.clear();
        const int st = ZLMEgrabactivecuts(e, reinterpret_cast<ZLMCLPptr>(r.lp), r.null_count ? nullptr : &cuts, &nz,
                                          r.null_begins ? nullptr : beg, ind, val, sense, rhs, r.cutspace, r.nzspace,
                                          &cs, &ns);
        EXPECT_EQ(st, r.status) << r.what;
        EXPECT_NE(errors_.find(std::to_string(r.status)), std::string::npos) << r.what << ": " << errors_;
    }
}

// Columns x0..x4 of one equality row, presolved into four columns: x0, x1
// kept as x'0, x'1; x4 stays as x'2 and the range column x'3 = 4 x0 + 1
// that presolve added carries a constant; x2 and x3 removed. A fifth
// presolved column stands for no column of the problem.
class ActiveCutsPresolved : public ActiveCuts {
protected:
    void SetUp() override {
        ActiveCuts::SetUp();
        lp_ = build({1, 5, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}}, {}, {}, {}, {8}, {}, "E",
                     "IIIII"});
        ps_ = load(lp_, 1);
        ps_->reduced_lp = build({1, 5, {{0, 0, 1}}, {}, {}, {}, {1}, {}, "L", "IIIII"});
        problems_.pop_back();
        substitute_six(ps_, range_coef());
    }
    // The coefficient of x0 in the range column.
    virtual double range_coef() const { return 4; }
    zlmlp* lp_ = nullptr;
    presolve_state* ps_ = nullptr;
};

// At any point x of the problem, each returned cut a.x <= b is violated by
// exactly as much as the pool's cut p.x' <= r at the presolved point x'.
TEST_F(ActiveCutsPresolved, CutsComeBackOverTheProblemsColumns) {
    const cut_index_list* list = hold(ps_->reduced_lp, {
                                                            {{0, 3}, {1, 1}, 10, 'L', kCutCover},
                                                            {{0, 1}, {1, 2}, 3, 'E', kCutMir},
                                                            {{1, 2}, {1, -1}, -1, 'G', kCutUser},
                                                        });
    ASSERT_EQ(cpool_list_count(list), 3);
    for (width w : {width::w32, width::large}) {
        grabbed g = grab(env_, lp_, w, 3, 15);
        ASSERT_EQ(g.status, 0) << errors_;
        ASSERT_EQ(g.cuts, 3);
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> coord(-5, 5);
        for (int trial = 0; trial < 20; ++trial) {
            double x[5];
            for (double& v : x) v = coord(gen);
            const double xp[4] = {x[0], x[1], x[4], 4 * x[0] + 1};
            for (int i = 0; i < 3; ++i) {
                const pool_cut c = stored(list, i);
                double pool_side = -c.rhs, mapped_side = -g.rhs[i];
                for (std::size_t k = 0; k < c.ind.size(); ++k) pool_side += c.val[k] * xp[c.ind[k]];
                const std::int64_t end = i + 1 < g.cuts ? g.beg[i + 1] : g.nz;
                for (std::int64_t k = g.beg[i]; k < end; ++k) {
                    ASSERT_GE(g.ind[k], 0);
                    ASSERT_LT(g.ind[k], 5);
                    mapped_side += g.val[k] * x[g.ind[k]];
                }
                EXPECT_NEAR(mapped_side, pool_side, 1e-9) << "cut " << i;
                EXPECT_EQ(g.sense[i], c.sense);
            }
        }
    }
    EXPECT_EQ(errors_, "");
}

TEST_F(ActiveCutsPresolved, ACutWithoutAFormOverTheProblemFails) {
    hold(ps_->reduced_lp, {{{0, 4}, {1, 1}, 1, 'L', kCutCover}});
    const grabbed g = grab(env_, lp_, width::w32, 1, 5);
    EXPECT_EQ(g.status, ZLMERR_PRESLV_UNCRUSHFORM);
    EXPECT_NE(errors_.find("1120"), std::string::npos) << errors_;
}

// ---------------------------------------------------------------- global information

TEST_F(ActiveCuts, GlobalBoundsTighterThanTheProblemsInEveryWidth) {
    zlmlp* lp = build({1, 3, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}, {}, {0, 0, 0}, {10, 10, 10}, {4}, {}, "L", "IIC"});
    // No solve state: nothing to hand out, the row outputs as given.
    global_info g = grab_global(env_, lp, width::w32, 2, 1, 1);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.bcnt, 0);
    EXPECT_EQ(g.bsurplus, 0);
    EXPECT_EQ(g.nzsurplus, 0);
    // Equal bounds are no improvement; looser ones neither.
    tighten(lp, {{1, 2}, {0, -1}}, {{1, 5}, {2, 3}, {0, 10}});
    for (width w : {width::w32, width::small, width::large}) {
        SCOPED_TRACE(static_cast<int>(w));
        errors_.clear();
        g = grab_global(env_, lp, w, 0);
        EXPECT_EQ(g.status, ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(g.bcnt, 0);
        EXPECT_EQ(g.bsurplus, -3);
        EXPECT_EQ(g.rcnt, 0);
        EXPECT_EQ(g.rsurplus, 0);
        EXPECT_EQ(g.nzcnt, 0);
        EXPECT_EQ(g.nzsurplus, 0);
        EXPECT_EQ(errors_, "") << "a size query prints nothing";
        g = grab_global(env_, lp, w, 3, 2, 5);
        ASSERT_EQ(g.status, 0) << errors_;
        EXPECT_EQ(g.bcnt, 3);
        EXPECT_EQ(g.bsurplus, 0);
        EXPECT_EQ(g.ind, (std::vector<int>{1, 1, 2}));
        EXPECT_EQ(g.lu, "LUU") << "lower before upper for each column";
        EXPECT_EQ(g.bd, (std::vector<double>{2, 5, 3}));
        EXPECT_EQ(g.rcnt, 0) << "never any rows";
        EXPECT_EQ(g.rsurplus, 2);
        EXPECT_EQ(g.nzsurplus, 5);
        g = grab_global(env_, lp, w, 2);
        EXPECT_EQ(g.status, ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(g.bcnt, 2);
        EXPECT_EQ(g.bsurplus, -1);
        EXPECT_EQ(g.lu, "LU");
        EXPECT_NE(errors_.find("1207"), std::string::npos) << "short room is reported";
        EXPECT_EQ(grab_global(env_, lp, w, 3, -1).status, ZLMERR_NEGATIVE_SURPLUS);
    }
    auto* e = reinterpret_cast<ZLMENVptr>(env_);
    int v[6];
    EXPECT_EQ(ZLMEgrabglobalinfo(e, reinterpret_cast<ZLMCLPptr>(lp), &v[0], nullptr, nullptr, nullptr, 1, &v[1],
                                 &v[2], nullptr, nullptr, 0, &v[3], &v[4], nullptr, nullptr, nullptr, 0, &v[5]),
              ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEgrabglobalinfo(e, nullptr, &v[0], nullptr, nullptr, nullptr, 0, &v[1], &v[2], nullptr, nullptr, 0,
                                 &v[3], &v[4], nullptr, nullptr, nullptr, 0, &v[5]),
              ZLMERR_NO_PROBLEM);
}

// x'3 = -2 x0 + 1: a bound on x'3 lands on x0 with its side turned.
class GlobalInfoPresolved : public ActiveCutsPresolved {
protected:
    double range_coef() const override { return -2; }
};

TEST_F(GlobalInfoPresolved, BoundsComeBackOverTheProblemsColumnsWithTheirSides) {
    zlmlp* reduced = ps_->reduced_lp;
    // x'0 >= 1 is x0 >= 1; x'3 >= 3 is x0 <= -1 and x'3 <= 7 is x0 >= -3;
    // x'1 <= 0.5 is x1 <= 0.5.
    tighten(reduced, {{0, 1}, {3, 3}}, {{3, 7}, {1, 0.5}});
    for (width w : {width::w32, width::large}) {
        SCOPED_TRACE(static_cast<int>(w));
        const global_info g = grab_global(env_, lp_, w, 4);
        ASSERT_EQ(g.status, 0) << errors_;
        EXPECT_EQ(g.bcnt, 4);
        EXPECT_EQ(g.ind, (std::vector<int>{0, 1, 0, 0}));
        EXPECT_EQ(g.lu, "LUUL");
        EXPECT_EQ(g.bd, (std::vector<double>{1, 0.5, -1, -3}));
    }
    // A presolved column that stands for no column of the problem.
    tighten(reduced, {{4, 1}}, {});
    EXPECT_EQ(grab_global(env_, lp_, width::w32, 4).status, ZLMERR_PRESLV_UNCRUSHFORM);
}

// ---------------------------------------------------------------- nodes

// What one node call returned, in 64-bit form.
struct node_grab {
    int status = -1;
    std::int64_t nodes = -1, bcnt = -1, bsurplus = 1, rcnt = -1, rsurplus = 1, nzcnt = -1, nzsurplus = 1;
    std::vector<double> obj, rhs, bd, val;
    std::vector<std::int64_t> bbeg, rbeg, rmatbeg;
    std::vector<int> bind, ind;
    std::string lu, sense;
};

node_grab grab_nodes(zlmenv* env, zlmlp* lp, width w, std::int64_t maxnodes, std::int64_t bspace,
                     std::int64_t rspace, std::int64_t nzspace) {
    node_grab g;
    auto* e = reinterpret_cast<ZLMENVptr>(env);
    auto* p = reinterpret_cast<ZLMLPptr>(lp);
    const auto n = [](std::int64_t k) { return static_cast<std::size_t>(std::max<std::int64_t>(k, 0)); };
    g.obj.assign(n(maxnodes), -1);
    g.bind.assign(n(bspace), -1), g.bd.assign(n(bspace), -1), g.lu.assign(n(bspace), '?');
    g.rhs.assign(n(rspace), -1), g.sense.assign(n(rspace), '?');
    g.ind.assign(n(nzspace), -1), g.val.assign(n(nzspace), -1);
    auto call = [&](auto cnt, auto nz) {
        using Cnt = decltype(cnt);
        using Nz = decltype(nz);
        std::vector<Nz> bbeg(n(maxnodes) + 1, -1), rbeg(n(maxnodes) + 1, -1), rmatbeg(n(rspace) + 1, -1);
        Cnt nodes = -1;
        Nz v[6] = {-1, 1, -1, 1, -1, 1};
        int (*f)(ZLMCENVptr, ZLMLPptr, Cnt*, double*, Nz*, Nz*, int*, double*, char*, Nz, Nz*, Nz*, Nz*, double*,
                 char*, Nz, Nz*, Nz*, Nz*, int*, double*, Nz, Nz*, Cnt);
        if constexpr (sizeof(Nz) == 8) f = ZLMLEgrabnodes;
        else if constexpr (sizeof(Cnt) == 8) f = ZLMSEgrabnodes;
        else f = ZLMEgrabnodes;
        g.status = f(e, p, &nodes, g.obj.data(), &v[0], bbeg.data(), g.bind.data(), g.bd.data(), g.lu.data(),
                     static_cast<Nz>(bspace), &v[1], &v[2], rbeg.data(), g.rhs.data(), g.sense.data(),
                     static_cast<Nz>(rspace), &v[3], &v[4], rmatbeg.data(), g.ind.data(), g.val.data(),
                     static_cast<Nz>(nzspace), &v[5], static_cast<Cnt>(maxnodes));
        g.nodes = nodes, g.bcnt = v[0], g.bsurplus = v[1], g.rcnt = v[2], g.rsurplus = v[3], g.nzcnt = v[4],
        g.nzsurplus = v[5];
        g.bbeg.assign(bbeg.begin(), bbeg.begin() + n(std::min<std::int64_t>(g.nodes, maxnodes)));
        g.rbeg.assign(rbeg.begin(), rbeg.begin() + n(std::min<std::int64_t>(g.nodes, maxnodes)));
        g.rmatbeg.assign(rmatbeg.begin(), rmatbeg.begin() + n(std::min(g.rcnt, rspace)));
    };
    if (w == width::large) call(ZLMCNT{}, ZLMCNT{});
    else if (w == width::small) call(ZLMCNT{}, int{});
    else call(int{}, int{});
    return g;
}

// A search holding five open nodes: node k bounds x0 <= k and x1 >= 1, its
// objective bound is 10 + k; nodes 0 and 1 hold the first two shared cuts
// (two nonzeros each), node 2 the third (one nonzero).
class NodeSnapshots : public ActiveCuts {
protected:
    void SetUp() override {
        ActiveCuts::SetUp();
        lp_ = build({1, 3, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}, {}, {0, 0, 0}, {10, 10, 10}, {4}, {}, "L", "IIC"});
        const cut_index_list* shared = hold(lp_, kCuts);
        ss_ = open_tree(lp_);
        for (int k = 0; k < 5; ++k) {
            std::vector<int> cuts;
            for (int c : k < 2 ? std::vector<int>{0, 1} : k == 2 ? std::vector<int>{2} : std::vector<int>{})
                cuts.push_back(shared->entries[c]);
            add_node(lp_, {{0, 'U', k}, {1, 'L', 1}}, cuts, 10 + k, 100 + k);
        }
    }
    std::int64_t open_nodes() const { return tree_open_node_count(ss_->tree); }
    zlmlp* lp_ = nullptr;
    mip_solve_state* ss_ = nullptr;
};

TEST_F(NodeSnapshots, SizeQueryShortRoomAndTakingNodes) {
    const std::int64_t taken_before = ss_->tree->nodes_taken;
    for (width w : {width::w32, width::small, width::large}) {
        SCOPED_TRACE(static_cast<int>(w));
        errors_.clear();
        // The size query: the nodes go back, the sizes come out, no message.
        node_grab g = grab_nodes(env_, lp_, w, 2, 0, 0, 0);
        EXPECT_EQ(g.status, ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(g.nodes, 2);
        EXPECT_EQ(g.bsurplus, -4);
        EXPECT_EQ(g.rsurplus, -4);
        EXPECT_EQ(g.nzsurplus, -8);
        EXPECT_EQ(errors_, "");
        // One nonzero short: refused, reported, and the tree keeps all.
        g = grab_nodes(env_, lp_, w, 2, 4, 4, 7);
        EXPECT_EQ(g.status, ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(g.nzsurplus, -1);
        EXPECT_NE(errors_.find("1207"), std::string::npos) << errors_;
        EXPECT_EQ(open_nodes(), 5);
        EXPECT_EQ(ss_->tree->nodes_taken, taken_before);
        EXPECT_TRUE(g_deleted.empty());
    }
    // Two of the five, best bound first.
    node_grab g = grab_nodes(env_, lp_, width::w32, 2, 4, 4, 8);
    ASSERT_EQ(g.status, 0) << errors_;
    EXPECT_EQ(g.nodes, 2);
    EXPECT_EQ(g.obj, (std::vector<double>{10, 11}));
    EXPECT_EQ(g.bbeg, (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(g.rbeg, (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(g.bcnt, 4);
    EXPECT_EQ(g.bsurplus, 0);
    for (int k = 0; k < 2; ++k) {
        std::set<std::tuple<int, char, double>> got, want{{0, 'U', k}, {1, 'L', 1}};
        for (int b = 2 * k; b < 2 * k + 2; ++b) got.insert({g.bind[b], g.lu[b], g.bd[b]});
        EXPECT_EQ(got, want) << "node " << k;
    }
    EXPECT_EQ(g.rcnt, 4);
    EXPECT_EQ(g.nzcnt, 8);
    EXPECT_EQ(g.rmatbeg, (std::vector<std::int64_t>{0, 2, 4, 6}));
    EXPECT_EQ(g.sense, "LELE");
    // The cuts as the pool keeps them (2 x0 - x2 = 3 scaled to x0 - x2 / 2 = 1.5).
    EXPECT_EQ(g.rhs, (std::vector<double>{1, 1.5, 1, 1.5}));
    EXPECT_EQ(g.ind, (std::vector<int>{0, 1, 0, 2, 0, 1, 0, 2}));
    EXPECT_EQ(g.val, (std::vector<double>{1, 1, 1, -0.5, 1, 1, 1, -0.5}));
    EXPECT_EQ(open_nodes(), 3);
    EXPECT_EQ(g_deleted, (std::map<long long, int>{{100, 1}, {101, 1}})) << "the taken nodes leave the search";
    // More asked than open: the rest, in the large width.
    g = grab_nodes(env_, lp_, width::large, 10, 6, 1, 1);
    ASSERT_EQ(g.status, 0) << errors_;
    EXPECT_EQ(g.nodes, 3);
    EXPECT_EQ(g.obj[0], 12);
    EXPECT_EQ(g.rbeg, (std::vector<std::int64_t>{0, 1, 1}));
    EXPECT_EQ(g.rhs[0], -0.5);
    EXPECT_EQ(g.bcnt, 6);
    EXPECT_EQ(open_nodes(), 0);
    EXPECT_EQ(g_deleted.size(), 5u);
    // An empty tree: nothing to take.
    g = grab_nodes(env_, lp_, width::w32, 2, 1, 1, 1);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.nodes, 0);
    EXPECT_EQ(g.bsurplus, 1);
}

TEST_F(NodeSnapshots, MaxnodesZeroAndEntryChecks) {
    node_grab g = grab_nodes(env_, lp_, width::w32, 0, 0, 0, 0);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.nodes, 0);
    EXPECT_EQ(open_nodes(), 5);
    auto* e = reinterpret_cast<ZLMENVptr>(env_);
    auto* p = reinterpret_cast<ZLMLPptr>(lp_);
    int n32 = -1, c[6] = {}, beg[2] = {}, ind[1];
    double obj[2], val[1];
    char lu[1];
    // The arrays a positive space or node count needs are required.
    EXPECT_EQ(ZLMEgrabnodes(e, p, &n32, obj, &c[0], nullptr, ind, val, lu, 1, &c[1], &c[2], beg, val, lu, 0, &c[3],
                            &c[4], nullptr, nullptr, nullptr, 0, &c[5], 2),
              ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEgrabnodes(e, p, &n32, obj, &c[0], beg, nullptr, val, lu, 1, &c[1], &c[2], beg, val, lu, 0, &c[3],
                            &c[4], nullptr, nullptr, nullptr, 0, &c[5], 2),
              ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEgrabnodes(e, nullptr, &n32, obj, &c[0], beg, ind, val, lu, 1, &c[1], &c[2], beg, val, lu, 0, &c[3],
                            &c[4], nullptr, nullptr, nullptr, 0, &c[5], 2),
              ZLMERR_NO_PROBLEM);
    EXPECT_EQ(open_nodes(), 5);
}

// Nodes lent to a coordinator: held apart, not freed, until they go back
// to the tree as they were (objective, bounds and cuts) or are freed there.
// A bad list puts nothing back and frees every lent node, so no node can
// end up both in the tree and with the coordinator.
TEST_F(NodeSnapshots, LentNodesGoBackAsTheyWereOrAreFreed) {
    auto lend = [&](std::int64_t maxnodes) {
        std::int64_t v[7] = {};
        std::vector<double> obj(8), bd(16), rhs(8), val(16);
        std::vector<std::int64_t> bbeg(9), rbeg(9), rmatbeg(9);
        std::vector<int> bind(16), ind(16);
        std::string lu(16, '?'), sense(8, '?');
        return mip_grab_nodes(env_, lp_, &v[0], obj.data(), &v[1], bbeg.data(), bind.data(), bd.data(), lu.data(), 16,
                              &v[2], &v[3], rbeg.data(), rhs.data(), sense.data(), 8, &v[4], &v[5], rmatbeg.data(),
                              ind.data(), val.data(), 16, &v[6], maxnodes, 1);
    };
    ASSERT_EQ(lend(2), 0);
    ASSERT_EQ(lend(1), 0);  // numbered on: the nodes of bounds 10, 11, 12 are 0, 1, 2
    EXPECT_EQ(mip_lent_node_count(lp_), 3);
    EXPECT_EQ(open_nodes(), 2);
    EXPECT_TRUE(g_deleted.empty()) << "lent nodes are not freed";
    const std::int64_t back[] = {2, 0};
    ASSERT_EQ(mip_return_lent_nodes(env_, lp_, 2, back), 0);
    EXPECT_EQ(mip_lent_node_count(lp_), 0);
    // Node 0 (bound 10) is better than all the tree kept: it is held apart
    // as the next node, the other goes back to the tree.
    EXPECT_EQ(open_nodes(), 3);
    ASSERT_NE(ss_->pending_node, nullptr);
    EXPECT_EQ(ss_->pending_node->bound, 10);
    EXPECT_EQ(g_deleted, (std::map<long long, int>{{101, 1}})) << "the node not named is freed";
    // What went back is what was taken: node 0 with its bounds and both cuts.
    node_grab g = grab_nodes(env_, lp_, width::large, 10, 8, 4, 8);
    ASSERT_EQ(g.status, 0) << errors_;
    ASSERT_EQ(g.nodes, 4);
    g.obj.resize(4);
    EXPECT_EQ(g.obj, (std::vector<double>{10, 12, 13, 14}));
    std::set<std::tuple<int, char, double>> got;
    for (int b = 0; b < 2; ++b) got.insert({g.bind[b], g.lu[b], g.bd[b]});
    EXPECT_EQ(got, (std::set<std::tuple<int, char, double>>{{0, 'U', 0}, {1, 'L', 1}}));
    EXPECT_EQ(g.rbeg, (std::vector<std::int64_t>{0, 2, 3, 3}));
    for (int k = 0; k < 6; ++k) add_node(lp_, {{0, 'U', k}, {1, 'L', 1}}, {}, 10 + k, 200 + k);

    struct bad {
        const char* what;
        std::vector<std::int64_t> ids;
    };
    const bad rows[] = {{"past the lent nodes", {0, 2}}, {"named twice", {1, 1}}, {"negative", {-1}}};
    for (const bad& r : rows) {
        SCOPED_TRACE(r.what);
        g_deleted.clear();
        const std::int64_t open = open_nodes();
        ASSERT_EQ(lend(2), 0);
        EXPECT_EQ(mip_return_lent_nodes(env_, lp_, static_cast<std::int64_t>(r.ids.size()), r.ids.data()),
                  ZLMERR_BAD_ARGUMENT);
        EXPECT_EQ(mip_lent_node_count(lp_), 0);
        EXPECT_EQ(open_nodes(), open - 2);
        EXPECT_EQ(g_deleted.size(), 2u);
    }
    // Nothing lent: an empty return is no fault, a named node is.
    const std::int64_t none[] = {0};
    EXPECT_EQ(mip_return_lent_nodes(env_, lp_, 0, nullptr), 0);
    EXPECT_EQ(mip_return_lent_nodes(env_, lp_, 1, none), ZLMERR_BAD_ARGUMENT);
}

// The coordinator hands nodes back because they are among the best of the
// whole tree: the best of them is searched next when it is better than
// every open node the search has of its own (the one held apart and the
// tree's); the node held apart until then goes to the tree. A tie keeps
// the search's own order. No node is lost or searched twice.
TEST_F(NodeSnapshots, AHandedBackNodeBetterThanTheSearchsOwnGoesNext) {
    struct row {
        const char* what;
        std::vector<double> returned, own;
        double held;    // bound of the node held apart before the return; 0: none
        double next;    // bound of the node held apart after it; 0: none
        double tree_best;
    };
    const row table[] = {
        {"better than the tree", {22, 21}, {23, 24}, 0, 21, 22},
        {"the node held apart is better", {21}, {23}, 20, 20, 21},
        {"better than the node held apart", {21}, {23}, 22, 21, 22},
        {"tied with the tree", {21}, {21}, 0, 0, 21},
        {"worse than the tree", {22}, {21}, 0, 0, 21},
    };
    auto drain = [&] {
        node_free(env_, &ss_->pending_node);
        for (mip_node* n = nullptr; tree_take_node(env_, ss_, &n) == 0 && n != nullptr;) node_free(env_, &n);
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.what);
        drain();
        g_deleted.clear();
        long long seq = 300;
        for (double b : r.returned) add_node(lp_, {{0, 'U', 1}}, {}, b, seq++);
        std::int64_t v[7] = {};
        std::vector<double> obj(8), bd(16), rhs(8), val(16);
        std::vector<std::int64_t> bbeg(9), rbeg(9), rmatbeg(9);
        std::vector<int> bind(16), ind(16);
        std::string lu(16, '?'), sense(8, '?');
        const auto n = static_cast<std::int64_t>(r.returned.size());
        ASSERT_EQ(mip_grab_nodes(env_, lp_, &v[0], obj.data(), &v[1], bbeg.data(), bind.data(), bd.data(), lu.data(),
                                 16, &v[2], &v[3], rbeg.data(), rhs.data(), sense.data(), 8, &v[4], &v[5],
                                 rmatbeg.data(), ind.data(), val.data(), 16, &v[6], n, 1),
                  0);
        ASSERT_EQ(mip_lent_node_count(lp_), n);
        for (double b : r.own) add_node(lp_, {{0, 'U', 2}}, {}, b, seq++);
        if (r.held != 0) ss_->pending_node = make_node(lp_, {{0, 'U', 3}}, {}, r.held, seq++);
        std::vector<std::int64_t> ids;
        for (std::int64_t k = 0; k < n; ++k) ids.push_back(k);
        ASSERT_EQ(mip_return_lent_nodes(env_, lp_, n, ids.data()), 0);
        EXPECT_EQ(mip_lent_node_count(lp_), 0);
        if (r.next == 0) {
            EXPECT_EQ(ss_->pending_node, nullptr);
        } else {
            ASSERT_NE(ss_->pending_node, nullptr);
            EXPECT_EQ(ss_->pending_node->bound, r.next);
        }
        const std::size_t all = r.returned.size() + r.own.size() + (r.held != 0 ? 1 : 0);
        EXPECT_EQ(static_cast<std::size_t>(open_nodes()) + (ss_->pending_node != nullptr ? 1 : 0), all);
        EXPECT_EQ(nodeq_best_bound(ss_->tree->queue), r.tree_best);
        EXPECT_TRUE(g_deleted.empty());
    }
    drain();
}

TEST_F(GlobalInfoPresolved, NodeBoundsComeBackWithTheirSides) {
    zlmlp* reduced = ps_->reduced_lp;
    mip_solve_state* s = open_tree(reduced);
    // x'0 <= 2 is x0 <= 2; x'3 >= 3 is x0 <= -1 (x'3 = -2 x0 + 1).
    add_node(reduced, {{0, 'U', 2}, {3, 'L', 3}}, {}, 5, 7);
    const node_grab g = grab_nodes(env_, lp_, width::large, 1, 2, 0, 0);
    ASSERT_EQ(g.status, 0) << errors_;
    EXPECT_EQ(g.nodes, 1);
    std::set<std::tuple<int, char, double>> got;
    for (int b = 0; b < g.bcnt; ++b) got.insert({g.bind[b], g.lu[b], g.bd[b]});
    EXPECT_EQ(got, (std::set<std::tuple<int, char, double>>{{0, 'U', 2}, {0, 'U', -1}}));
    EXPECT_EQ(tree_open_node_count(s->tree), 0);
}

// ---------------------------------------------------------------- root ticks

TEST_F(GlobalInfoPresolved, RootTicksOfTheSearchOnThePresolvedCopy) {
    auto* e = reinterpret_cast<ZLMENVptr>(env_);
    auto* p = reinterpret_cast<ZLMCLPptr>(lp_);
    double ticks = -1, seconds = -1;
    EXPECT_EQ(ZLMEgetrootticks(e, p, &ticks, &seconds), 0);
    EXPECT_EQ(ticks, 0.0) << "no search yet";
    EXPECT_EQ(seconds, 0.0);
    hold(ps_->reduced_lp, {});
    mip_solve_state* s = ps_->reduced_lp->mip->solve_state;
    s->root_ticks = 3 << 20;
    s->root_seconds = 0.25;
    EXPECT_EQ(ZLMLEgetrootticks(e, p, &ticks, &seconds), 0);
    EXPECT_EQ(ticks, 3.0);
    EXPECT_EQ(seconds, 0.25);
    s->root_ticks = -1;
    EXPECT_EQ(ZLMSEgetrootticks(e, p, &ticks, &seconds), 0);
    EXPECT_EQ(ticks, 1e75) << "an unbounded count";
    errors_.clear();
    EXPECT_EQ(ZLMEgetrootticks(e, p, nullptr, &seconds), ZLMERR_NULL_POINTER);
    EXPECT_EQ(errors_, "") << "failures go back unprinted";
}

}  // namespace
}  // namespace zelmo::test

// The cuts of the search's shared cut list through ZLMEgrabactivecuts in
// its three widths: the size query, short arrays, the checks of the entry,
// and a presolved problem whose cuts come back over its own columns and
// cut off exactly the points the pool's cuts cut off.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../presolve/presolve_fixture.hpp"
#include "env/channel.hpp"
#include "mip/cuts/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// A cut as the tests write it and as stored() reads it back. The two can differ, since a 'G' cut
// comes back from the pool as 'L' with its signs turned, so the tests compare a call's output with
// stored() rather than with their own input.
struct pool_cut {
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
    char sense;
    int kind;
};

// What one call returned, in 64-bit form whatever the width.
struct grabbed {
    // The counts start at -1, a value that no call reporting a count leaves behind, so an output
    // that was never written fails the checks.
    int status = -1, cuts = -1, cut_surplus = 0;
    std::int64_t nz = -1, nz_surplus = 0;
    std::vector<std::int64_t> beg;
    std::vector<int> ind;
    std::vector<double> val, rhs;
    std::string sense;
};

// Picks the entry in both helpers below: w32 the plain name, small the one with S, large the one
// with L. For the calls of these helpers the first two take int counts and begins, the last
// ZLMCNT.
enum class width { w32, small, large };

// Both spaces must be zero or more, because they size the vectors; the negative cases in
// EntryChecks therefore call the entry directly. Each vector is exactly as long as the space
// announced to the call, and places the call does not write keep their fill values (-1, 0 or '?').
grabbed grab(zlmenv* env, zlmlp* lp, width w, int cutspace, std::int64_t nzspace) {
    grabbed g;
    auto* e = reinterpret_cast<ZLMENVptr>(env);
    auto* p = reinterpret_cast<ZLMCLPptr>(lp);
    g.ind.assign(static_cast<std::size_t>(nzspace), -1);
    g.val.assign(static_cast<std::size_t>(nzspace), 0.0);
    g.rhs.assign(static_cast<std::size_t>(cutspace), 0.0);
    g.sense.assign(static_cast<std::size_t>(cutspace), '?');
    // data() of an empty vector may or may not be null, so a space of 0 is turned into a null
    // pointer by hand. A size query then passes no arrays at all.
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
        // One pointer serves both int entries because their signatures are the same; if one of
        // them changed, the conditional would no longer compile.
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
    // The surpluses start at 1 and the counts at -1, so a test that expects 0 for either also
    // proves that the call wrote it.
    std::int64_t bcnt = -1, bsurplus = 1, rcnt = -1, rsurplus = 1, nzcnt = -1, nzsurplus = 1;
    std::vector<int> ind;
    std::vector<double> bd;
    std::string lu;
};

// Only bspace sizes vectors here and must not be negative. The row and nonzero spaces are just
// handed on, which lets a test pass -1 for them.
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
        // The outputs in pairs of count and surplus: v[0] and v[1] for the bounds, v[2] and v[3]
        // for the rows, v[4] and v[5] for the nonzeros. The initial values repeat those of
        // global_info.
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

// Base for tests on a hand-made solve state: hold() gives a problem its cuts and tighten() its
// global bounds. No search runs, so what the calls should return follows from the test's own data.
class ActiveCuts : public PresolveTest {
protected:
    void SetUp() override {
        PresolveTest::SetUp();
        // Text sent to the error channel lands in errors_, which lets a test check both that a
        // failure is reported and that a size query stays silent.
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors_, capture), 0);
    }
    void TearDown() override {
        // The cut sets made by hold() are freed before the base class tears down, while the
        // environment and the recorded states are still there to be used.
        for (mip_solve_state* s : states_) cpool_set_free(env_, &s->cut_set_shared);
        PresolveTest::TearDown();
    }
    // Gives the problem a solve state whose shared list holds the cuts in
    // order; returns the list.
    const cut_index_list* hold(zlmlp* lp, const std::vector<pool_cut>& cuts) {
        // Meant for one call per problem, since the extension and the state are created without a
        // look at what is already there. tighten() tests for both before it comes here.
        EXPECT_EQ(mip_ext_create(env_, lp), 0);
        EXPECT_EQ(bc_state_create(env_, lp, 0, 0, nullptr), 0);
        mip_solve_state* s = lp->mip->solve_state;
        states_.push_back(s);
        EXPECT_EQ(cpool_set_create(env_, 0, 1, &s->cut_set_shared), 0);
        // Each cut is taken by value: the call gets pointers to writable arrays, and the constant
        // kCuts shared by several tests stays as it is.
        for (pool_cut c : cuts)
            EXPECT_EQ(cpool_add_cut(env_, s->cut_set_shared, 0, c.kind, 0, static_cast<int>(c.ind.size()), c.rhs,
                                    kCutNoRatioLimit, c.sense, c.ind.data(), c.val.data(), nullptr, nullptr, nullptr),
                      0);
        int seen = 0;
        // The exchange has to stand between the adds and the fetch of the shared list, as the
        // tests expect to find the added cuts in that list.
        EXPECT_EQ(cpool_exchange(env_, s->cut_set_shared, 0, &seen, nullptr), 0);
        return cpool_shared_list(s->cut_set_shared);
    }
    // Gives the problem's solve state global bounds: its own bounds, then
    // the tightenings given.
    void tighten(zlmlp* lp, std::vector<std::pair<int, double>> lower, std::vector<std::pair<int, double>> upper) {
        // An empty list of cuts is enough here: it creates the solve state that carries the
        // bounds, and TearDown learns of it through states_.
        if (lp->mip == nullptr || lp->mip->solve_state == nullptr) hold(lp, {});
        mip_solve_state* s = lp->mip->solve_state;
        const int n = lp->data->ncols;
        // A second call on the same problem replaces both arrays, so its tightenings start again
        // from the problem's own bounds and do not add to those of the call before.
        mem_free_env(env_, &s->global_lb);
        mem_free_env(env_, &s->global_ub);
        s->global_lb = static_cast<double*>(mem_env_alloc(env_, sizeof(double) * n));
        s->global_ub = static_cast<double*>(mem_env_alloc(env_, sizeof(double) * n));
        ASSERT_NE(s->global_lb, nullptr);
        ASSERT_NE(s->global_ub, nullptr);
        for (int j = 0; j < n; ++j) s->global_lb[j] = lp->data->lb[j], s->global_ub[j] = lp->data->ub[j];
        // The pairs are (column, value), and the value is written over the bound without a
        // comparison. A looser or equal bound can thus be set on purpose, to check that it is not
        // handed out.
        for (auto [j, v] : lower) s->global_lb[j] = v;
        for (auto [j, v] : upper) s->global_ub[j] = v;
    }
    // Cut i of the list as the pool keeps it.
    pool_cut stored(const cut_index_list* list, int i) {
        cut_record* c = nullptr;
        EXPECT_EQ(cpool_list_cut_at(list, i, &c), 0);
        // The coefficients are copied out of the record, so the result does not depend on the pool
        // afterwards. The braces below must follow the member order of pool_cut.
        const int n = cut_get_nnz(c);
        return {std::vector<int>(cut_get_ind(c), cut_get_ind(c) + n),
                std::vector<double>(cut_get_val(c), cut_get_val(c) + n), cut_get_rhs(c), cut_get_sense(c),
                cut_get_kind(c)};
    }
    std::string errors_;
    std::vector<mip_solve_state*> states_;
};

// Five nonzeros in all, 2 + 2 + 1, which puts the begins at 0, 2 and 4. One cut of each sense goes
// in; the kept senses read L, E, L.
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
        // A surplus is the room given less the room needed: 0 - 3 cuts and 0 - 5 nonzeros. Turning
        // the signs gives the array sizes for the next call, here 3 and 5.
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
            // The expected values come from the pool itself, so the loop holds for the turned
            // third cut as well as for the two kept as given.
            const pool_cut c = stored(list, i);
            EXPECT_EQ(g.sense[i], c.sense);
            EXPECT_EQ(g.rhs[i], c.rhs);
            const std::int64_t b = g.beg[i];
            EXPECT_EQ(std::vector<int>(g.ind.begin() + b, g.ind.begin() + b + c.ind.size()), c.ind);
            EXPECT_EQ(std::vector<double>(g.val.begin() + b, g.val.begin() + b + c.val.size()), c.val);
        }
        // The user's x1 >= 0.5 is returned in its kept form, with right side -0.5 and sense L, not
        // as it was first written.
        EXPECT_EQ(g.rhs[2], -0.5);
        EXPECT_EQ(g.sense[2], 'L');
        // Room for every cut but too few nonzeros: the cuts that fit, every
        // side, and the shortage reported.
        g = grab(env_, lp, w, 3, 3);
        // Cut 0 takes two of the three places. Cut 1 needs two more and only one is left, so it is
        // not split: one cut and 2 nonzeros come back. The nonzero surplus is still counted
        // against all cuts, 3 - 5 = -2, while the three senses fit and are all written.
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
    // Built without a string of column types, which leaves it a continuous problem.
    zlmlp* linear = build({1, 1, {{0, 0, 1}}, {}, {}, {}, {4}, {}, "L"});
    auto* e = reinterpret_cast<ZLMENVptr>(env_);
    int cuts = -1, cs = -1, nz = -1, ns = -1, beg[1], ind[1];
    double val[1], rhs[1];
    char sense[1];
    // No solve state yet: nothing to hand out.
    auto* p = reinterpret_cast<ZLMCLPptr>(lp);
    // Success with a count of 0, and the whole room is reported as spare: 1 - 0 for the cuts and
    // for the nonzeros.
    EXPECT_EQ(ZLMEgrabactivecuts(e, p, &cuts, &nz, beg, ind, val, sense, rhs, 1, 1, &cs, &ns), 0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(nz, 0);
    EXPECT_EQ(cs, 1);
    EXPECT_EQ(ns, 1);
    hold(lp, kCuts);
    // Each row departs from a plain call on lp with room 1 and 1 in one respect. That plain call
    // would itself run short, as lp holds three cuts, so the statuses expected for the rows on lp
    // also show that the argument checks come before the count of the room.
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
        // The message must carry the number of the status. errors_ is emptied in each round, so
        // text from an earlier row cannot satisfy the check.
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
        // The reduced problem now hangs on the presolve state, so its entry is taken off the
        // fixture's list, which leaves it with one holder.
        problems_.pop_back();
        ps_->dual_mode = -1;
        // Six columns count as original: the problem's own 0 to 4 and the range column at index 5
        // that presolve added. setup_cols leaves the added one out.
        ps_->orig_cols = 6;
        ps_->setup_cols = 5;
        // Entry j tells where column j went: 0, 1, 4 and 5 to the presolved columns 0, 1, 2 and 3,
        // while 2 and 3 have markers instead. No entry names presolved column 4, which the failing
        // cases rely on.
        const int map[6] = {0, 1, kColByRecord, kColSubstituted, 2, 3};
        for (int j = 0; j < 6; ++j) ps_->col_map[j] = map[j];
        // Emptied first, because push() links each new record to whatever the list already holds.
        ps_->subst_list = nullptr;
        push(2, 5, {}, {});
        push(3, 1, {0, 1}, {2, -1});
        // Column 4 has a record although it also has a presolved column. The tests take x'2 as x4
        // itself, so this record must not enter the mapping of the cuts.
        push(4, 2, {4, 0}, {3, 1});
        // The first term is a marker with weight 0, the second is the weight of x0, and the value
        // 1 is the constant. With the default coefficient this reads x'3 = 4 x0 + 1.
        push(5, 1, {kSubstRangeColumn, 0}, {0, range_coef()});
    }
    // The coefficient of x0 in the range column.
    virtual double range_coef() const { return 4; }
    void push(int col, double value, std::vector<int> ind, std::vector<double> val) {
        postsolve_record* p = pre_push_postsolve(env_, ps_, static_cast<std::int64_t>(ind.size()));
        ASSERT_NE(p, nullptr);
        p->col = col;
        // A record without terms is a fixing at its value, told apart by kSubstFixing in place of
        // a term count.
        p->nterms = ind.empty() ? kSubstFixing : static_cast<int>(ind.size());
        p->value = value;
        for (size_t k = 0; k < ind.size(); ++k) p->ind[k] = ind[k], p->val[k] = val[k];
        // Records are put in front, so the list runs from the last pushed to the first: columns 5,
        // 4, 3, 2.
        p->next = ps_->subst_list;
        ps_->subst_list = p;
    }
    zlmlp* lp_ = nullptr;
    presolve_state* ps_ = nullptr;
};

// At any point x of the problem, each returned cut a.x <= b is violated by
// exactly as much as the pool's cut p.x' <= r at the presolved point x'.
TEST_F(ActiveCutsPresolved, CutsComeBackOverTheProblemsColumns) {
    // The first cut uses x'0 and x'3, which both lead back to x0: x0 + (4 x0 + 1) <= 10 is 5 x0 <=
    // 9, so the constant has to move to the right side. The third is kept as -x'1 + x'2 <= 1.
    const cut_index_list* list = hold(ps_->reduced_lp, {
                                                            {{0, 3}, {1, 1}, 10, 'L', kCutCover},
                                                            {{0, 1}, {1, 2}, 3, 'E', kCutMir},
                                                            {{1, 2}, {1, -1}, -1, 'G', kCutUser},
                                                        });
    ASSERT_EQ(cpool_list_count(list), 3);
    for (width w : {width::w32, width::large}) {
        // Room for three cuts with an entry in each of the problem's five columns.
        grabbed g = grab(env_, lp_, w, 3, 15);
        ASSERT_EQ(g.status, 0) << errors_;
        ASSERT_EQ(g.cuts, 3);
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> coord(-5, 5);
        for (int trial = 0; trial < 20; ++trial) {
            double x[5];
            for (double& v : x) v = coord(gen);
            // The presolved point that belongs to x. x2 and x3 do not appear in it but are random
            // in x, so a coefficient wrongly placed on either of them would move the mapped side
            // alone and fail the comparison.
            const double xp[4] = {x[0], x[1], x[4], 4 * x[0] + 1};
            for (int i = 0; i < 3; ++i) {
                const pool_cut c = stored(list, i);
                double pool_side = -c.rhs, mapped_side = -g.rhs[i];
                for (std::size_t k = 0; k < c.ind.size(); ++k) pool_side += c.val[k] * xp[c.ind[k]];
                // The call returns begins but no ends, so a cut ends where the next one starts and
                // the last one ends at the nonzero count.
                const std::int64_t end = i + 1 < g.cuts ? g.beg[i + 1] : g.nz;
                for (std::int64_t k = g.beg[i]; k < end; ++k) {
                    ASSERT_GE(g.ind[k], 0);
                    ASSERT_LT(g.ind[k], 5);
                    mapped_side += g.val[k] * x[g.ind[k]];
                }
                // The sides are compared as sums, so it does not matter whether x0 comes back as
                // one entry or several. The tolerance takes up the rounding of the two different
                // sums.
                EXPECT_NEAR(mapped_side, pool_side, 1e-9) << "cut " << i;
                EXPECT_EQ(g.sense[i], c.sense);
            }
        }
    }
    EXPECT_EQ(errors_, "");
}

TEST_F(ActiveCutsPresolved, ACutWithoutAFormOverTheProblemFails) {
    // Presolved column 4 has no counterpart in col_map. There is room for the cut and for five
    // nonzeros, so the status comes from the mapping and not from a shortage.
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
    // The surplus is 0 here and not the two spare places, unlike ZLMEgrabactivecuts, which reports
    // its whole room as spare for a problem without a solve state.
    EXPECT_EQ(g.bsurplus, 0);
    EXPECT_EQ(g.nzsurplus, 0);
    // Equal bounds are no improvement; looser ones neither.
    tighten(lp, {{1, 2}, {0, -1}}, {{1, 5}, {2, 3}, {0, 10}});
    // The problem's bounds are 0 and 10 throughout. Of the five values set, -1 below and 10 above
    // for x0 improve nothing, which leaves three to hand out: x1 >= 2, x1 <= 5 and x2 <= 3.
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
        // No rows are needed, so the row and nonzero room comes back whole as surplus, 2 - 0 and 5
        // - 0.
        EXPECT_EQ(g.rsurplus, 2);
        EXPECT_EQ(g.nzsurplus, 5);
        g = grab_global(env_, lp, w, 2);
        EXPECT_EQ(g.status, ZLMERR_NEGATIVE_SURPLUS);
        // The first two bounds are written and the missing third shows in the surplus, 2 - 3 = -1.
        // Column 1 thus comes with both its sides, while column 2 is left out.
        EXPECT_EQ(g.bcnt, 2);
        EXPECT_EQ(g.bsurplus, -1);
        EXPECT_EQ(g.lu, "LU");
        EXPECT_NE(errors_.find("1207"), std::string::npos) << "short room is reported";
        // The bounds fit exactly, so the status can stem only from the row space of -1: a negative
        // space counts as a shortage even where no row is handed out.
        EXPECT_EQ(grab_global(env_, lp, w, 3, -1).status, ZLMERR_NEGATIVE_SURPLUS);
    }
    auto* e = reinterpret_cast<ZLMENVptr>(env_);
    int v[6];
    // Room for one bound without arrays to put it in is refused, while the size queries above pass
    // null arrays with a space of 0.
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
    // SetUp calls this through the virtual function on a complete object, so the record of the
    // range column is built with -2 before the test body runs.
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
        // The order is that of the presolved columns x'0, x'1, x'3, lower before upper, and not
        // that of the problem's columns. For x'3 the lower bound 3 gives x0 <= (3 - 1) / -2 = -1
        // and the upper bound 7 gives x0 >= -3, hence U before L. The three bounds on x0 are
        // handed out one by one, without being merged or checked against each other.
        EXPECT_EQ(g.ind, (std::vector<int>{0, 1, 0, 0}));
        EXPECT_EQ(g.lu, "LUUL");
        EXPECT_EQ(g.bd, (std::vector<double>{1, 0.5, -1, -3}));
    }
    // A presolved column that stands for no column of the problem.
    tighten(reduced, {{4, 1}}, {});
    // tighten() has set the bounds anew, so the one on presolved column 4 is the only tightening
    // left and the failure can be put down to it.
    EXPECT_EQ(grab_global(env_, lp_, width::w32, 4).status, ZLMERR_PRESLV_UNCRUSHFORM);
}

// ---------------------------------------------------------------- nodes

TEST_F(ActiveCuts, NodeSnapshotEntryChecksInEveryWidth) {
    zlmlp* lp = build({1, 3, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}, {}, {}, {}, {4}, {}, "L", "IIC"});
    hold(lp, kCuts);
    auto* e = reinterpret_cast<ZLMENVptr>(env_);
    auto* p = reinterpret_cast<ZLMLPptr>(lp);
    // c and cl take the counts and surpluses in the order of the arguments. The begins and
    // objective values have two places for the two nodes asked for.
    int n32 = -1, c[6] = {}, beg[2] = {}, ind[1];
    ZLMCNT nl = -1, cl[6] = {}, begl[2] = {};
    double obj[2], val[1];
    char lu[1];
    // The arrays a positive space or node count needs are required.
    EXPECT_EQ(ZLMEgrabnodes(e, p, &n32, obj, &c[0], nullptr, ind, val, lu, 1, &c[1], &c[2], beg, val, lu, 0, &c[3],
                            &c[4], nullptr, nullptr, nullptr, 0, &c[5], 2),
              ZLMERR_NULL_POINTER);
    // Here the bound indices are missing instead of the begins, so the two calls cover different
    // required arrays.
    EXPECT_EQ(ZLMLEgrabnodes(e, p, &nl, obj, &cl[0], begl, nullptr, val, lu, 1, &cl[1], &cl[2], begl, val, lu, 0,
                             &cl[3], &cl[4], nullptr, nullptr, nullptr, 0, &cl[5], 2),
              ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEgrabnodes(e, nullptr, &n32, obj, &c[0], beg, ind, val, lu, 1, &c[1], &c[2], beg, val, lu, 0, &c[3],
                            &c[4], nullptr, nullptr, nullptr, 0, &c[5], 2),
              ZLMERR_NO_PROBLEM);
    // The argument checks above hold whether or not the node exchange is present; the refusals
    // below apply only when the pointer is null.
    if (mip_grab_nodes != nullptr) return;
    // Without the search's node exchange the entries refuse, reported.
    errors_.clear();
    EXPECT_EQ(ZLMEgrabnodes(e, p, &n32, obj, &c[0], beg, ind, val, lu, 1, &c[1], &c[2], beg, val, lu, 0, &c[3],
                            &c[4], nullptr, nullptr, nullptr, 0, &c[5], 2),
              ZLMERR_UNSUPPORTED_OPERATION);
    // This width mixes the types: the node count is a ZLMCNT, while the other counts and the
    // begins stay int.
    EXPECT_EQ(ZLMSEgrabnodes(e, p, &nl, obj, &c[0], beg, ind, val, lu, 1, &c[1], &c[2], beg, val, lu, 0, &c[3],
                             &c[4], nullptr, nullptr, nullptr, 0, &c[5], 2),
              ZLMERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(ZLMLEgrabnodes(e, p, &nl, obj, &cl[0], begl, ind, val, lu, 1, &cl[1], &cl[2], begl, val, lu, 0, &cl[3],
                             &cl[4], nullptr, nullptr, nullptr, 0, &cl[5], 2),
              ZLMERR_UNSUPPORTED_OPERATION);
    EXPECT_NE(errors_.find("1811"), std::string::npos) << errors_;
}

}  // namespace
}  // namespace zelmo::test

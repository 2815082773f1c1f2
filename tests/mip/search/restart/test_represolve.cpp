// The MIP state across a repeated presolve: a reduced problem presolved
// again and folded into the original problem's presolve maps the original
// problem straight onto the newest reduced problem (the folded uncrush
// and crush equal the two steps); cliques are carried through the column
// status map; binary SOS1 sets become rows; and searches restarted with
// presolve repeated reach the enumerated or the known optimum with answers
// that satisfy the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mip/known_solution.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/miplib_search.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/search.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/tree_run.hpp"
#include "mip/search/restart/post_mip_state.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"

namespace zelmo {
int post_crush_x(zlmenv* env, zlmlp* lp, const double* x, double* prex);
}

namespace zelmo::miptest {
namespace {

class Represolve : public MipTest {
protected:
    bool read(const std::string& model) {
        const std::string path = miplib_dir() + model + ".mps.gz";
        if (!std::ifstream(path)) return false;
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
        return true;
    }
    // A fresh problem read from the model file.
    bool reread(const std::string& model) {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        lp_ = make_problem();
        return read(model);
    }
    // The problem presolved with primal reductions only (a crushed point
    // then uncrushes to itself), and its known optimum, also in the reduced
    // problem's columns.
    struct presolved {
        std::vector<double> known, xr;
        zlmlp* red = nullptr;
    };
    void presolve_with_known(const std::string& model, presolved* p) {
        ASSERT_TRUE(read_known_solution(env_, lp_, miplib_dir() + "solutions/" + model + ".sol", &p->known, nullptr));
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 1), 0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(mpre_presolve(raw_env(), raw(), 1), 0);
        p->red = raw()->presolve->reduced_lp;
        ASSERT_NE(p->red, nullptr);
        p->xr.assign(static_cast<std::size_t>(p->red->data->ncols), 0.0);
        ASSERT_EQ(post_crush_x(raw_env(), raw(), p->known.data(), p->xr.data()), 0);
    }
    // Every other integer column of the reduced problem that the optimum
    // leaves at a bound is fixed there, as a root's fixings would; the count.
    static int fix_at_bounds(presolved* p) {
        int fixed = 0;
        lp_data* d = p->red->data;
        for (int k = 0; k < d->ncols; k += 2) {
            if (d->ctype[k] == 'C') continue;
            if (std::fabs(p->xr[k] - d->lb[k]) < 1e-9 || std::fabs(p->xr[k] - d->ub[k]) < 1e-9) {
                d->lb[k] = d->ub[k] = p->xr[k];
                ++fixed;
            }
        }
        return fixed;
    }
};

// Presolve, then fix the reduced columns the known optimum leaves at a
// bound (as a root's fixings would), then presolve the reduced problem
// again: the folded maps give what the two steps give, and the known
// optimum crushed and uncrushed through the folded maps comes back.
TEST_F(Represolve, FoldedMapsEqualTheTwoSteps) {
    for (const char* model : {"p0201", "bell5", "misc03", "egout", "p0033", "lseu"}) {
        SCOPED_TRACE(model);
        if (!reread(model)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        presolved p;
        ASSERT_NO_FATAL_FAILURE(presolve_with_known(model, &p));
        zlmlp* red = p.red;
        const std::vector<double>& known = p.known;
        const std::vector<double>& xr = p.xr;
        const int n0 = raw()->presolve->orig_cols;
        const int n1 = red->data->ncols;
        ASSERT_GT(fix_at_bounds(&p), 0);
        ASSERT_EQ(mpre_presolve(raw_env(), red, 1), 0);
        ASSERT_NE(red->presolve, nullptr);
        zlmlp* newer = red->presolve->reduced_lp;
        ASSERT_NE(newer, nullptr);
        const int n2 = newer->data->ncols;
        EXPECT_LT(n2, n1);
        // Two steps, on the crushed optimum and on a drawn point.
        std::vector<double> xn(static_cast<std::size_t>(n2));
        ASSERT_EQ(post_crush_x(raw_env(), red, xr.data(), xn.data()), 0);
        std::mt19937 rng(3);
        std::vector<double> drawn(static_cast<std::size_t>(n2));
        for (double& v : drawn) v = std::uniform_int_distribution<int>(-3, 3)(rng);
        auto two_steps = [&](const std::vector<double>& p) {
            std::vector<double> mid(static_cast<std::size_t>(n1)), out(static_cast<std::size_t>(n0));
            EXPECT_EQ(post_uncrush_x(raw_env(), red, mid.data(), p.data(), n1), 0);
            EXPECT_EQ(post_uncrush_x(raw_env(), raw(), out.data(), mid.data(), n0), 0);
            return out;
        };
        const std::vector<double> optimum_back = two_steps(xn), drawn_back = two_steps(drawn);
        ASSERT_EQ(post_fold_nested_presolve(raw_env(), raw()), 0);
        ASSERT_EQ(raw()->presolve->reduced_lp, newer);
        EXPECT_EQ(newer->presolve, nullptr);
        // The newer problem answers to the original problem, not to the freed one.
        EXPECT_EQ(newer->origin, raw());
        auto folded = [&](const std::vector<double>& p) {
            std::vector<double> out(static_cast<std::size_t>(n0));
            EXPECT_EQ(post_uncrush_x(raw_env(), raw(), out.data(), p.data(), n0), 0);
            return out;
        };
        const std::vector<double> optimum_folded = folded(xn), drawn_folded = folded(drawn);
        for (int j = 0; j < n0; ++j) {
            EXPECT_NEAR(optimum_folded[j], optimum_back[j], 1e-9) << "column " << j;
            EXPECT_NEAR(drawn_folded[j], drawn_back[j], 1e-9) << "column " << j;
        }
        // Crushed through the folded maps the optimum is the same point of
        // the newest problem, and it comes back whole.
        std::vector<double> xn_folded(static_cast<std::size_t>(n2));
        ASSERT_EQ(post_crush_x(raw_env(), raw(), known.data(), xn_folded.data()), 0);
        for (int k = 0; k < n2; ++k) EXPECT_NEAR(xn_folded[k], xn[k], 1e-9) << "column " << k;
        const int user = ZLMgetnumcols(env_, lp_);
        for (int j = 0; j < user; ++j) EXPECT_NEAR(optimum_folded[j], known[j], 1e-6) << "column " << j;
    }
}

// Clauses that hold at the known optimum of the presolved problem, carried
// into the problem its own presolve makes after half its integer columns
// are fixed at the optimum's values: every carried row, and every bound a
// one-literal row became, holds at the optimum's image there. A clause
// left without a literal proves the newer problem infeasible (1117).
TEST_F(Represolve, LearnedClausesHoldInTheNewerProblem) {
    for (const char* model : {"p0201", "bell5", "lseu"}) {
        SCOPED_TRACE(model);
        if (!reread(model)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        presolved pre;
        ASSERT_NO_FATAL_FAILURE(presolve_with_known(model, &pre));
        zlmlp* red = pre.red;
        const std::vector<double>& xr = pre.xr;
        const int n1 = red->data->ncols;
        std::vector<int> integers;
        for (int k = 0; k < n1; ++k) {
            lp_data* d = red->data;
            if (d->ctype[k] == 'C') continue;
            integers.push_back(k);
            if (k % 2 == 0) d->lb[k] = d->ub[k] = xr[k];
        }
        // The clauses, each with a literal the optimum makes true.
        ASSERT_EQ(mip_ext_create(raw_env(), red), 0);
        ASSERT_EQ(bc_state_create(raw_env(), red, 0, 1, nullptr), 0);
        mip_solve_state* st = red->mip->solve_state;
        ASSERT_EQ(brow_store_create(raw_env(), &st->learned_rows, n1), 0);
        std::mt19937 rng(7);
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        auto literal = [&](int k, bool truth, std::int32_t* col, double* value, char* sense) {
            const lp_data* d = red->data;
            *col = k;
            if (d->ctype[k] == 'B') {
                *value = 0;
                *sense = (xr[k] > 0.5) == truth ? '1' : '0';
                return;
            }
            // x <= v or x >= v with v one step off the optimum's value.
            const bool upper = pick(0, 1) == 1;
            *sense = upper ? 'L' : 'G';
            *value = truth ? xr[k] : upper ? xr[k] - 1 : xr[k] + 1;
        };
        for (int c = 0; c < 300; ++c) {
            const int length = pick(2, 4);
            std::vector<std::int32_t> cols(static_cast<std::size_t>(length));
            std::vector<double> values(static_cast<std::size_t>(length));
            std::vector<char> senses(static_cast<std::size_t>(length));
            const int true_at = pick(0, length - 1);
            for (int p = 0; p < length; ++p) {
                const int k = integers[static_cast<std::size_t>(pick(0, static_cast<int>(integers.size()) - 1))];
                literal(k, p == true_at || pick(0, 3) == 0, &cols[p], &values[p], &senses[p]);
            }
            ASSERT_EQ(brow_store_add_row(raw_env(), st->learned_rows, length, cols.data(), values.data(),
                                         senses.data(), nullptr),
                      0);
        }
                ASSERT_EQ(mpre_presolve(raw_env(), red, 1), 0);
        ASSERT_NE(red->presolve, nullptr);
        zlmlp* newer = red->presolve->reduced_lp;
        ASSERT_NE(newer, nullptr);
        const int n2 = newer->data->ncols;
        std::vector<double> xn(static_cast<std::size_t>(n2));
        ASSERT_EQ(post_crush_x(raw_env(), red, xr.data(), xn.data()), 0);
        std::vector<double> lb0(newer->data->lb, newer->data->lb + n2), ub0(newer->data->ub, newer->data->ub + n2);
        ASSERT_EQ(brow_store_translate(raw_env(), red, newer, nullptr), 0);
        // Rows in the newer store hold at the optimum's image.
        ASSERT_NE(newer->mip, nullptr);
        const bound_row_store* carried = newer->mip->solve_state->learned_rows;
        ASSERT_NE(carried, nullptr);
        EXPECT_GT(carried->nrows, 0);
        EXPECT_LT(carried->nrows, 300);
        for (std::int32_t r = 0; r < carried->nrows; ++r) {
            bool holds = false;
            EXPECT_GE(carried->row_end[r] - carried->row_begin[r], 2);
            for (std::int64_t p = carried->row_begin[r]; p < carried->row_end[r]; ++p) {
                const std::int32_t k = carried->columns[p];
                ASSERT_LT(k, n2);
                const double v = xn[static_cast<std::size_t>(k)];
                holds = holds || brow_literal_state(carried->senses[p], brow_store_value(carried, p), v, v) == 1;
            }
            EXPECT_TRUE(holds) << "row " << r;
        }
        // One-literal rows became bounds, and the optimum's image keeps them.
        int tightened = 0;
        for (int k = 0; k < n2; ++k) {
            EXPECT_LE(newer->data->lb[k], xn[k] + 1e-9) << "column " << k;
            EXPECT_GE(newer->data->ub[k], xn[k] - 1e-9) << "column " << k;
            tightened += newer->data->lb[k] > lb0[k] || newer->data->ub[k] < ub0[k] ? 1 : 0;
        }
        EXPECT_GT(tightened, 0);
        // A clause over fixed columns only, all false there.
        bound_row_store* refuted = nullptr;
        ASSERT_EQ(brow_store_create(raw_env(), &refuted, n1), 0);
        std::vector<std::int32_t> cols;
        std::vector<double> values;
        std::vector<char> senses;
        for (int k : integers) {
            if (k % 2 != 0 || cols.size() == 2) continue;
            cols.push_back(0), values.push_back(0), senses.push_back(0);
            literal(k, false, &cols.back(), &values.back(), &senses.back());
        }
        ASSERT_EQ(cols.size(), 2u);
        ASSERT_EQ(brow_store_add_row(raw_env(), refuted, 2, cols.data(), values.data(), senses.data(), nullptr), 0);
        EXPECT_EQ(brow_store_translate(raw_env(), red, newer, refuted), ZLMERR_PRESLV_INF);
        brow_store_free(raw_env(), &refuted);
        // More one-literal rows than the newer problem has columns, each
        // tightening the same general integer a step further: the column is
        // listed once, and its bound is the tightest row's.
        const std::int32_t* status = nullptr;
        const std::int32_t* r2o = nullptr;
        ASSERT_EQ(post_get_column_maps(raw_env(), red, &status, &r2o), 0);
        const int steps = n2 + 5;
        for (int j : integers) {
            const int k = status[j];
            if (red->data->ctype[j] != 'I' || k < 0 || k >= n2) continue;
            if (!(newer->data->ub[k] > xr[j] + steps + 1)) continue;
            bound_row_store* many = nullptr;
            ASSERT_EQ(brow_store_create(raw_env(), &many, n1), 0);
            for (int t = steps; t >= 0; --t) {
                const double v = xr[j] + t;
                const char sense = 'L';
                ASSERT_EQ(brow_store_add_row(raw_env(), many, 1, &j, &v, &sense, nullptr), 0);
            }
            ASSERT_EQ(brow_store_translate(raw_env(), red, newer, many), 0);
            EXPECT_NEAR(newer->data->ub[k], xn[k], 1e-9);
            brow_store_free(raw_env(), &many);
            break;
        }
    }
}

// The presolve rounds on a presolved problem whose reduced columns the
// known optimum leaves at a bound are fixed there: the first nested
// presolve is always followed by a second round (probing, then presolve
// again), and through the maps folded over every round the optimum crushes
// into the newest problem and uncrushes back to itself.
TEST_F(Represolve, RoundsFoldEveryPresolveIntoTheOriginalMaps) {
    for (const char* model : {"p0201", "bell5", "lseu", "misc03"}) {
        SCOPED_TRACE(model);
        if (!reread(model)) GTEST_SKIP() << "needs ../shared/data/miplib3";
        presolved p;
        ASSERT_NO_FATAL_FAILURE(presolve_with_known(model, &p));
        const std::vector<double>& known = p.known;
        const int n0 = raw()->presolve->orig_cols;
        const int n1 = p.red->data->ncols;
        fix_at_bounds(&p);
        int folds = 0;
        ASSERT_EQ(post_mip_presolve_rounds(raw_env(), raw(), 0, nullptr, 0.01, 0.01, &folds), 0);
        zlmlp* newest = raw()->presolve->reduced_lp;
        if (newest != nullptr) {
            EXPECT_GE(folds, 2);
            EXPECT_LT(newest->data->ncols, n1);
        } else {
            EXPECT_GE(folds, 1);
        }
        EXPECT_EQ(raw()->presolve->nested_folds, folds);
        const int n2 = newest != nullptr ? newest->data->ncols : 0;
        std::vector<double> xn(static_cast<std::size_t>(std::max(n2, 1))), back(static_cast<std::size_t>(n0));
        ASSERT_EQ(post_crush_x(raw_env(), raw(), known.data(), xn.data()), 0);
        if (newest != nullptr)
            for (int k = 0; k < n2; ++k) {
                EXPECT_GE(xn[k], newest->data->lb[k] - 1e-6) << "column " << k;
                EXPECT_LE(xn[k], newest->data->ub[k] + 1e-6) << "column " << k;
            }
        ASSERT_EQ(post_uncrush_x(raw_env(), raw(), back.data(), xn.data(), n0), 0);
        const int user = ZLMgetnumcols(env_, lp_);
        for (int j = 0; j < user; ++j) EXPECT_NEAR(back[j], known[j], 1e-6) << "column " << j;
    }
}

TEST_F(Represolve, NestedPresolveRefusesTheWrongProblem) {
    // Not a MIP.
    EXPECT_EQ(post_mip_nested_presolve(raw_env(), raw(), nullptr), ZLMERR_NOT_MIP);
    EXPECT_EQ(post_mip_nested_presolve(nullptr, raw(), nullptr), ZLMERR_NO_ENVIRONMENT);
    if (!read("p0033")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    ASSERT_EQ(mpre_presolve(raw_env(), raw(), 1), 0);
    zlmlp* red = raw()->presolve != nullptr ? raw()->presolve->reduced_lp : nullptr;
    ASSERT_NE(red, nullptr);
    // A problem that is not the reduced one: the caller's own, or another
    // with other columns.
    EXPECT_EQ(post_mip_nested_presolve(raw_env(), raw(), raw()), kNestedWrongShape);
    ZLMLPptr other = make_problem();
    const char types[] = {'B', 'I', 'C', 'C'};
    const int idx[] = {0, 1, 2, 3};
    ASSERT_EQ(ZLMchgctype(env_, other, 4, idx, types), 0);
    EXPECT_EQ(post_mip_nested_presolve(raw_env(), raw(), reinterpret_cast<zlmlp*>(other)), kNestedWrongShape);
    ZLMfreeprob(env_, &other);
    // Nothing changed; the reduced problem itself is taken.
    EXPECT_EQ(raw()->presolve->reduced_lp, red);
    ASSERT_EQ(post_mip_nested_presolve(raw_env(), raw(), red), 0);
    EXPECT_EQ(raw()->presolve->nested_folds, 1);
    ASSERT_NE(raw()->presolve->reduced_lp, nullptr);
    EXPECT_EQ(raw()->presolve->reduced_lp->presolve, nullptr);
}

// The cuts of the searched problem go through the nested presolve: a cut
// over kept columns arrives renumbered, one whose columns the presolve
// fixed crushes to nothing and is not added.
TEST_F(Represolve, CutsCrushIntoTheNewerProblemAndEmptyOnesStay) {
    if (!read("p0201")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    ASSERT_EQ(mpre_presolve(raw_env(), raw(), 1), 0);
    zlmlp* red = raw()->presolve->reduced_lp;
    ASSERT_NE(red, nullptr);
    // Two binaries of red fixed at 0 (as the root would), the others kept.
    lp_data* d = red->data;
    std::vector<int> fixed;
    for (int k = 0; k < d->ncols && fixed.size() < 2; ++k)
        if (d->ctype[k] == 'B') {
            d->ub[k] = 0;
            fixed.push_back(k);
        }
    ASSERT_EQ(fixed.size(), 2u);
    ASSERT_EQ(mpre_presolve(raw_env(), red, 1), 0);
    ASSERT_NE(red->presolve, nullptr);
    zlmlp* newer = red->presolve->reduced_lp;
    ASSERT_NE(newer, nullptr);
    std::vector<int> kept;
    for (int k = 0; k < d->ncols && kept.size() < 2; ++k)
        if (d->ctype[k] == 'B' && red->presolve->col_map[k] >= 0) kept.push_back(k);
    ASSERT_EQ(kept.size(), 2u);
    ASSERT_EQ(mip_ext_create(raw_env(), red), 0);
    ASSERT_EQ(bc_state_create(raw_env(), red, 0, 1, nullptr), 0);
    mip_solve_state* s = red->mip->solve_state;
    ASSERT_EQ(cpool_set_create(raw_env(), d->nrows, 1, &s->cut_set_shared), 0);
    struct cut_case {
        std::vector<int> ind;
        double rhs;
    };
    const cut_case cuts[] = {{fixed, 0.5}, {kept, 1.0}};
    for (const cut_case& c : cuts) {
        std::vector<int> ind = c.ind;
        std::vector<double> val(ind.size(), 1.0);
        int dup = 0, pos = -1, rejected = 0;
        ASSERT_EQ(cpool_add_cut(raw_env(), s->cut_set_shared, 0, kCutClique, 0, static_cast<int>(ind.size()), c.rhs,
                                1e75, 'L', ind.data(), val.data(), &dup, &pos, &rejected),
                  0);
        ASSERT_EQ(rejected, 0);
    }
    std::int32_t carried = -1;
    ASSERT_EQ(post_carry_cuts(raw_env(), red, newer, &carried), 0);
    EXPECT_EQ(carried, 1);
    ASSERT_NE(newer->mip, nullptr);
    ASSERT_NE(newer->mip->solve_state, nullptr);
    const cut_pool* into = cpool_thread_pool(newer->mip->solve_state->cut_set_shared, 0);
    ASSERT_NE(into, nullptr);
    ASSERT_EQ(cpool_live_count(into), 1);
    cut_record* cut = nullptr;
    for (int p = 0; p < into->count && cut == nullptr; ++p)
        if (cpool_cut_at(into, p, &cut) != 0 || (cut != nullptr && cut->status < 0)) cut = nullptr;
    ASSERT_NE(cut, nullptr);
    ASSERT_EQ(cut->nnz, 2);
    std::vector<int> want = {red->presolve->col_map[kept[0]], red->presolve->col_map[kept[1]]};
    std::sort(want.begin(), want.end());
    std::vector<int> got(cut->ind, cut->ind + 2);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(cut->sense, 'L');
}

// Cliques of probing come across with their literals' signs; a column the
// nested presolve fixed at 0 leaves its clique; a column removed otherwise
// drops the clique; cliques read off rows stay behind.
TEST(RepresolveCliques, LiteralsKeepTheirSignsThroughTheStatusMap) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    zlmenv* e = reinterpret_cast<zlmenv*>(env);
    clique_table* src = nullptr;
    clique_table* dst = nullptr;
    ASSERT_EQ(clq_create(e, &src, 6, 0, nullptr), 0);
    ASSERT_EQ(clq_create(e, &dst, 4, 0, nullptr), 0);
    // Columns 0..5 of the older problem: 0 -> 2, 1 -> 0, 2 at lower bound 0,
    // 3 at upper bound 1, 4 substituted, 5 -> 3.
    const std::int32_t map[] = {2, 0, kColAtLower, kColAtUpper, kColSubstituted, 3};
    const double lb[] = {0, 0, 0, 1, 0, 0}, ub[] = {1, 1, 0, 1, 1, 1};
    struct clique_case {
        std::vector<std::int32_t> literals;
        std::int32_t source;
        std::vector<std::int32_t> carried;  // empty: not carried
    };
    const std::vector<clique_case> cases = {
        {{1, -2, 6}, kCliqueFromProbing, {3, -1, 4}},  // x0, ~x1, x5
        {{-1, 3, -6}, kCliqueGrown, {-3, -4}},          // ~x0, x2 (fixed at 0: leaves), ~x5
        {{1, 4}, kCliqueFromProbing, {}},               // x3 fixed at 1: not carried
        {{2, 5}, kCliqueFromProbing, {}},               // x4 substituted
        {{1, 2}, kCliqueFromRow, {}},                   // the rows bring it back
        {{3, -2}, kCliqueFromProbing, {}},              // one literal left
    };
    for (const clique_case& c : cases)
        ASSERT_EQ(clq_add_clique(e, src, static_cast<std::int32_t>(c.literals.size()), c.literals.data(), c.source,
                                 nullptr, nullptr),
                  0);
    std::int32_t carried = -1;
    ASSERT_EQ(post_carry_cliques(e, src, map, lb, ub, dst, &carried), 0);
    std::vector<std::vector<std::int32_t>> want;
    for (const clique_case& c : cases)
        if (!c.carried.empty()) want.push_back(c.carried);
    ASSERT_EQ(carried, static_cast<std::int32_t>(want.size()));
    ASSERT_EQ(clq_get_count(dst), carried);
    for (std::int32_t i = 0; i < carried; ++i) {
        const std::int32_t* lits = clq_get_literals(dst, i);
        EXPECT_EQ(std::vector<std::int32_t>(lits, lits + clq_get_size(dst, i)), want[static_cast<std::size_t>(i)])
            << "clique " << i;
    }
    clq_free(e, &src);
    clq_free(e, &dst);
    ZLMcloseZELMO(&env);
}

// Implications of the older problem carried into the newer one: only those
// whose binary stays a binary and whose target stays a column that is not
// binary, and only when they say more than the newer problem's bounds.
TEST_F(Represolve, ImplicationsCarryWhatTheNewerBoundsDoNotSay) {
    if (!read("bell5")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    presolved p;
    ASSERT_NO_FATAL_FAILURE(presolve_with_known("bell5", &p));
    zlmlp* red = p.red;
    const std::vector<double>& xr = p.xr;
    ASSERT_EQ(mip_ext_create(raw_env(), red), 0);
    ASSERT_EQ(bc_state_create(raw_env(), red, 0, 1, nullptr), 0);
    const int n1 = red->data->ncols;
    ASSERT_EQ(impl_create_for_state(raw_env(), red->mip->solve_state, red->data->nrows, n1), 0);
    // Fix a binary the optimum leaves at 0 there, so that it leaves the
    // newer problem.
    int fixed = -1;
    for (int k = 0; k < n1 && fixed < 0; ++k)
        if (red->data->ctype[k] == 'B' && xr[k] < 0.5) fixed = k;
    ASSERT_GE(fixed, 0);
    red->data->ub[fixed] = 0;
    ASSERT_EQ(mpre_presolve(raw_env(), red, 1), 0);
    zlmlp* newer = red->presolve->reduced_lp;
    ASSERT_NE(newer, nullptr);
    const std::int32_t* status = nullptr;
    ASSERT_EQ(post_get_column_maps(raw_env(), red, &status, nullptr), 0);
    // A kept binary, a kept general column with finite bounds, a kept binary target.
    int b = -1, t = -1, other = -1;
    for (int k = 0; k < n1; ++k) {
        const int s = status[k];
        if (s < 0) continue;
        const char type = newer->data->ctype[s];
        if (type == 'B' && b < 0) b = k;
        else if (type == 'B' && other < 0) other = k;
        else if (type != 'B' && t < 0 && newer->data->ub[s] < 1e10 && newer->data->ub[s] - newer->data->lb[s] >= 2)
            t = k;
    }
    ASSERT_TRUE(b >= 0 && t >= 0 && other >= 0);
    ASSERT_LT(status[fixed], 0);
    const double lo = newer->data->lb[status[t]], hi = newer->data->ub[status[t]];
    struct implication_case {
        int binary, target;
        char kind;
        double value;
        bool carried;
    };
    const std::vector<implication_case> cases = {
        {b, t, 'U', hi - 1, true},       // tighter than the newer upper bound
        {b, t, 'L', lo + 1, true},       // tighter than the newer lower bound
        {b, t, 'U', hi, false},          // says what the bound says
        {b, t, 'L', lo - 1, false},      // weaker than the bound
        {fixed, t, 'U', hi - 1, false},  // the binary left the problem
        {b, other, 'U', 0, false},       // a binary target
    };
    auto* table = static_cast<implication_table*>(red->mip->solve_state->parts[kPartImplTable].current);
    for (const implication_case& c : cases)
        ASSERT_EQ(impl_add(raw_env(), table, nullptr, nullptr, c.binary, c.target, c.value,
                           red->data->ctype[c.target], c.kind, 1, 0),
                  0);
    std::int64_t carried = -1;
    ASSERT_EQ(post_carry_implications(raw_env(), red, newer, &carried), 0);
    const auto* to = static_cast<const implication_table*>(newer->mip->solve_state->parts[kPartImplTable].current);
    ASSERT_NE(to, nullptr);
    std::vector<std::tuple<int, int, char, double>> want, got;
    for (const implication_case& c : cases)
        if (c.carried) want.emplace_back(status[c.binary], status[c.target], c.kind, c.value);
    for (std::int64_t pos = 0; pos < impl_count(to); ++pos) {
        std::int32_t eb = -1, ev = 0, et = -1;
        char kind = 0;
        double beta = 0;
        impl_entry_at(to, pos, &eb, &ev, &et, &kind, &beta, nullptr);
        EXPECT_EQ(ev, 1);
        got.emplace_back(eb, et, kind, beta);
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(carried, static_cast<std::int64_t>(want.size()));
    EXPECT_EQ(got, want);
}

// A binary SOS1 set becomes a row; a set with a general-integer member, or
// of type 2, stays a set; the original problem's SOS map follows.
TEST_F(Represolve, OnlyBinarySos1SetsBecomeRows) {
    const char types[] = {'B', 'B', 'I', 'B'};
    const int idx[] = {0, 1, 2, 3};
    ASSERT_EQ(ZLMchgctype(env_, lp_, 4, idx, types), 0);
    // Set 0 over x0, x2 (general integer), set 1 over x1, x3 (binaries),
    // set 2 of type 2 over the binaries.
    const char st[] = {'1', '1', '2'};
    const int beg[] = {0, 2, 4}, members[] = {0, 2, 1, 3, 0, 1};
    const double w[] = {1, 2, 1, 2, 1, 2};
    ASSERT_EQ(ZLMaddsos(env_, lp_, 3, 6, st, beg, members, w, nullptr), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    EXPECT_EQ(post_has_binary_sos1(raw()), 1);
    const int rows = ZLMgetnumrows(env_, lp_);
    int added = -1;
    ASSERT_EQ(post_sos1_rows(raw_env(), nullptr, raw(), &added), 0);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(ZLMgetnumrows(env_, lp_), rows + 1);
    EXPECT_EQ(ZLMgetnumsos(env_, lp_), 2);
    EXPECT_EQ(post_has_binary_sos1(raw()), 0);
    // The new row: x1 + x3 <= 1.
    int nz = 0, rb = 0, surplus = 0;
    int ri[4];
    double rv[4];
    ASSERT_EQ(ZLMgetrows(env_, lp_, &nz, &rb, ri, rv, 4, &surplus, rows, rows), 0);
    ASSERT_EQ(nz, 2);
    EXPECT_EQ(ri[0] + ri[1], 4);
    EXPECT_EQ(rv[0], 1.0);
    EXPECT_EQ(rv[1], 1.0);
    char sense = 0;
    double rhs = 0;
    ASSERT_EQ(ZLMgetsense(env_, lp_, &sense, rows, rows), 0);
    ASSERT_EQ(ZLMgetrhs(env_, lp_, &rhs, rows, rows), 0);
    EXPECT_EQ(sense, 'L');
    EXPECT_EQ(rhs, 1.0);
    // Nothing further to turn.
    ASSERT_EQ(post_sos1_rows(raw_env(), nullptr, raw(), &added), 0);
    EXPECT_EQ(added, 0);
}

// ---------------------------------------------------------------- restarted searches

// Searches that restart at their first node checkpoint, whatever the
// root fixed.
class ForcedRestarts : public ::testing::Test {
protected:
    void SetUp() override { bc_test_force_restart = 1; }
    void TearDown() override { bc_test_force_restart = 0; }
};

// The restarts whose presolve was folded into the user's problem's.
int restarts_of(ZLMLPptr lp) {
    const presolve_state* ps = reinterpret_cast<zlmlp*>(lp)->presolve;
    return ps != nullptr ? ps->nested_folds : 0;
}

struct knapsack_model {
    int n = 0;
    std::vector<double> c, ub;
    std::string ctype;
    std::vector<std::vector<double>> a;
    std::vector<double> rhs;
    std::vector<char> sense;
    // Type-'1' sets over binaries: at most one member nonzero.
    std::vector<std::vector<int>> sets;
};

// Binaries and a few general integers under covering and packing rows
// with spread coefficients: the root leaves a tree to search.
knapsack_model draw_knapsack(std::mt19937& rng, bool with_sets = false) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    knapsack_model m;
    m.n = pick(11, 13);
    for (int j = 0; j < m.n; ++j) {
        const bool general = j % 5 == 4;
        m.ctype += general ? 'I' : 'B';
        m.ub.push_back(general ? 2 : 1);
        m.c.push_back(-pick(5, 40));
    }
    for (int i = 0; i < 4; ++i) {
        std::vector<double> row;
        double sum = 0;
        for (int j = 0; j < m.n; ++j) {
            row.push_back(pick(0, 3) == 0 ? 0 : pick(3, 29));
            sum += row.back() * m.ub[j];
        }
        m.a.push_back(row);
        m.sense.push_back('L');
        m.rhs.push_back(std::floor(sum * 0.45));
    }
    if (with_sets) {
        // Two disjoint sets of three binaries each.
        std::vector<int> binaries;
        for (int j = 0; j < m.n; ++j)
            if (m.ctype[j] == 'B') binaries.push_back(j);
        std::shuffle(binaries.begin(), binaries.end(), rng);
        m.sets = {{binaries[0], binaries[1], binaries[2]}, {binaries[3], binaries[4], binaries[5]}};
    }
    return m;
}

// The model in lp: columns, rows and sets.
void build_knapsack(ZLMENVptr env, ZLMLPptr lp, const knapsack_model& m) {
    const std::vector<double> lb(static_cast<std::size_t>(m.n), 0.0);
    ASSERT_EQ(ZLMnewcols(env, lp, m.n, m.c.data(), lb.data(), m.ub.data(), m.ctype.c_str(), nullptr), 0);
    for (std::size_t i = 0; i < m.a.size(); ++i) {
        std::vector<int> ind;
        std::vector<double> val;
        for (int j = 0; j < m.n; ++j)
            if (m.a[i][j] != 0) ind.push_back(j), val.push_back(m.a[i][j]);
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &m.rhs[i], &m.sense[i], &beg, ind.data(),
                             val.data(), nullptr, nullptr),
                  0);
    }
    if (m.sets.empty()) return;
    std::vector<char> type;
    std::vector<int> beg, members;
    std::vector<double> weights;
    for (const std::vector<int>& set : m.sets) {
        type.push_back('1');
        beg.push_back(static_cast<int>(members.size()));
        for (int j : set) members.push_back(j), weights.push_back(static_cast<double>(weights.size() + 1));
    }
    ASSERT_EQ(ZLMaddsos(env, lp, static_cast<int>(m.sets.size()), static_cast<int>(members.size()), type.data(),
                        beg.data(), members.data(), weights.data(), nullptr),
              0);
}

// x satisfies the model: integral, in its bounds, every row and set.
void expect_feasible(const knapsack_model& m, const std::vector<double>& x) {
    ASSERT_EQ(static_cast<int>(x.size()), m.n);
    for (int j = 0; j < m.n; ++j) {
        EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << "column " << j;
        EXPECT_GE(x[j], -1e-6);
        EXPECT_LE(x[j], m.ub[j] + 1e-6);
    }
    for (std::size_t i = 0; i < m.a.size(); ++i) {
        double s = 0;
        for (int j = 0; j < m.n; ++j) s += m.a[i][j] * x[j];
        EXPECT_LE(s, m.rhs[i] + 1e-6) << "row " << i;
    }
    for (const std::vector<int>& set : m.sets) {
        int nonzero = 0;
        for (int j : set) nonzero += std::fabs(x[j]) > 1e-6 ? 1 : 0;
        EXPECT_LE(nonzero, 1) << "a set holds " << nonzero << " nonzero members";
    }
}

// The best point by enumeration (minimisation); false when none.
bool enumerate_knapsack(const knapsack_model& m, double* best, std::vector<int>* arg) {
    std::vector<int> x(static_cast<std::size_t>(m.n), 0);
    bool found = false;
    while (true) {
        bool ok = true;
        for (std::size_t i = 0; i < m.a.size() && ok; ++i) {
            double s = 0;
            for (int j = 0; j < m.n; ++j) s += m.a[i][j] * x[j];
            ok = s <= m.rhs[i] + 1e-9;
        }
        for (std::size_t k = 0; k < m.sets.size() && ok; ++k) {
            int nonzero = 0;
            for (int j : m.sets[k]) nonzero += x[j] != 0 ? 1 : 0;
            ok = nonzero <= 1;
        }
        if (ok) {
            double v = 0;
            for (int j = 0; j < m.n; ++j) v += m.c[j] * x[j];
            if (!found || v < *best) *best = v, *arg = x, found = true;
        }
        int j = 0;
        while (j < m.n && x[j] == static_cast<int>(m.ub[j])) x[j++] = 0;
        if (j == m.n) break;
        ++x[j];
    }
    return found;
}

// The settings of a small forced-restart search: a checkpoint after the
// first nodes, and a bare search that leaves a tree (no cuts, no
// heuristics), searched to a zero gap.
void bare_restarting_search(ZLMENVptr env) {
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 0);
    ZLMsetlongparam(env, 2116, 2);
    ZLMsetlongparam(env, ZLM_PARAM_CUTPASS, -1);
    ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, -1);
}

// The model searched with forced restarts, stopped at node_limit (0: none)
// and, when resume, continued without a limit in a second call. folds gets
// the nested presolves folded into the user's presolve.
search_run restarted_search(const knapsack_model& m, long long node_limit, bool resume, int* folds) {
    return solve_search(
        [&](ZLMENVptr env, ZLMLPptr lp) {
            build_knapsack(env, lp, m);
            bare_restarting_search(env);
            if (node_limit > 0) ZLMsetlongparam(env, ZLM_PARAM_NODELIM, node_limit);
        },
        nullptr,
        [&](ZLMENVptr env, ZLMLPptr lp) {
            if (resume) {
                ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 2100000000LL);
                EXPECT_EQ(ZLMmipopt(env, lp), 0);
            }
            *folds = restarts_of(lp);
        });
}

// Random knapsacks, a third of them with binary SOS1 sets (which a restart
// turns into rows), restarted at their checkpoints: each reaches the
// enumerated optimum with a point that satisfies rows and sets.
TEST_F(ForcedRestarts, SmallMipsMatchEnumeration) {
    std::mt19937 rng(11);
    int searched = 0, searched_with_sets = 0;
    for (int draw = 0; draw < 24; ++draw) {
        // Odd draws stop at a node limit first and go on in a second call
        // from the state the first one kept.
        const bool split = draw % 2 == 1;
        const bool sets = draw % 3 == 2;
        SCOPED_TRACE("draw " + std::to_string(draw) + (sets ? " with sets" : ""));
        const knapsack_model m = draw_knapsack(rng, sets);
        double best = 0;
        std::vector<int> arg;
        ASSERT_TRUE(enumerate_knapsack(m, &best, &arg));
        int folds = 0;
        const search_run r = restarted_search(m, split ? 4 : 0, split, &folds);
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_NEAR(r.objective, best, 1e-6);
        // The search closed its gap: the proven bound is the optimum.
        EXPECT_NEAR(r.bound, r.objective, 1e-6);
        expect_feasible(m, r.x);
        double v = 0;
        for (int j = 0; j < m.n && j < static_cast<int>(r.x.size()); ++j) v += m.c[j] * r.x[j];
        EXPECT_NEAR(v, r.objective, 1e-6);
        if (folds > 0) ++searched, searched_with_sets += sets ? 1 : 0;
    }
    // Most draws restart at least once, those with sets too.
    EXPECT_GT(searched, 8);
    EXPECT_GT(searched_with_sets, 2);
}

// A node limit counts the nodes of every pass: a search that restarts
// stops at the limit in total, not at the limit in its last pass.
TEST_F(ForcedRestarts, NodeLimitHoldsOverAllPasses) {
    std::mt19937 rng(5);
    int limited_after_restart = 0;
    for (int draw = 0; draw < 12; ++draw) {
        const long long limit = 6 + 3 * (draw % 3);
        SCOPED_TRACE("draw " + std::to_string(draw) + ", node limit " + std::to_string(limit));
        const knapsack_model m = draw_knapsack(rng);
        double best = 0;
        std::vector<int> arg;
        ASSERT_TRUE(enumerate_knapsack(m, &best, &arg));
        int folds = 0;
        const search_run r = restarted_search(m, limit, false, &folds);
        ASSERT_EQ(r.rc, 0);
        EXPECT_LE(r.nodes, limit);
        if (r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) {
            EXPECT_NEAR(r.objective, best, 1e-6);
        } else {
            ASSERT_TRUE(r.stat == ZLMMIP_NODE_LIM_FEAS || r.stat == ZLMMIP_NODE_LIM_INFEAS) << r.stat;
            EXPECT_EQ(r.nodes, limit);
            if (folds > 0) ++limited_after_restart;
        }
        if (r.has_incumbent) {
            expect_feasible(m, r.x);
            EXPECT_GE(r.objective, best - 1e-6);
        }
    }
    EXPECT_GT(limited_after_restart, 3);
}

// The statistics of a restarted search: one record per pass on the user's
// problem, the passes before a restart kept when its reduced problem goes,
// the searched problem's state on the last one (unless a repeated presolve
// solved what was left, when no searched problem remains), the incumbents
// counted over the whole search; the summary counts the restarts. A second
// optimization after a change begins a new sequence instead of adding to
// the old one.
TEST_F(ForcedRestarts, StatisticsKeepEveryPass) {
    std::mt19937 rng(11);
    int restarted = 0;
    for (int draw = 0; draw < 8; ++draw) {
        SCOPED_TRACE("draw " + std::to_string(draw));
        const knapsack_model m = draw_knapsack(rng);
        struct seen {
            int folds = 0, count = 0, restarts = -1, searched_on_last = 0, pass_restarts = -1, presolved_out = 0;
            std::int32_t first_found = 0, last_found = 0, first_columns = 0, last_columns = 0;
        } first, second;
        auto look = [](ZLMLPptr lp, seen* out) {
            auto* p = reinterpret_cast<zlmlp*>(lp);
            out->folds = restarts_of(lp);
            const mip_search_stats_list* list = p->search_stats;
            out->count = mipprog_stats_list_count(list);
            if (list == nullptr || list->count == 0) return;
            mipprog_stats_summary(list, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &out->restarts, nullptr, nullptr, nullptr);
            out->first_found = list->runs[0]->incumbents_found;
            out->last_found = list->runs[list->count - 1]->incumbents_found;
            out->first_columns = list->runs[0]->columns;
            out->last_columns = list->runs[list->count - 1]->columns;
            const zlmlp* searched = p->presolve != nullptr && p->presolve->reduced_lp != nullptr ? p->presolve->reduced_lp : p;
            // A repeated presolve that solved what was left ends the search
            // with no searched problem: the user's state holds no record.
            out->presolved_out = searched == p && out->folds > 0 ? 1 : 0;
            const mip_solve_state* s = searched->mip != nullptr ? searched->mip->solve_state : nullptr;
            out->searched_on_last = s != nullptr && s->stats == list->runs[list->count - 1] ? 1 : 0;
            if (s != nullptr) out->pass_restarts = s->summary.restarts;
        };
        const search_run r = solve_search(
            [&](ZLMENVptr env, ZLMLPptr lp) {
                build_knapsack(env, lp, m);
                bare_restarting_search(env);
            },
            nullptr,
            [&](ZLMENVptr env, ZLMLPptr lp) {
                look(lp, &first);
                // A changed objective starts the search afresh.
                const int j = 0;
                const double c = m.c[0] - 1;
                ASSERT_EQ(ZLMchgobj(env, lp, 1, &j, &c), 0);
                ASSERT_EQ(ZLMmipopt(env, lp), 0);
                look(lp, &second);
            });
        ASSERT_EQ(r.rc, 0);
        for (const seen* v : {&first, &second}) {
            if (v->count <= 0) continue;
            // Every restart folds at least one presolve; the passes keep
            // their own records, the newer problems no larger.
            EXPECT_LE(v->count - 1, v->folds);
            EXPECT_EQ(v->restarts, v->count - 1);
            EXPECT_GE(v->last_found, v->first_found);
            EXPECT_GE(v->first_columns, v->last_columns);
            // The state counts the tree's restarts; a root that settled a
            // quarter of its columns presolves again without one.
            if (v->searched_on_last) { EXPECT_LE(v->pass_restarts, v->count - 1); }
        }
        for (const seen* v : {&first, &second}) {
            EXPECT_EQ(v->searched_on_last + v->presolved_out, 1);
        }
        if (first.count > 1) ++restarted;
    }
    EXPECT_GT(restarted, 3);
}

// The cuts the first root found (covers, MIR, cliques and the rest) are
// carried through the repeated presolve and are rows of the restarted
// root's relaxation from its first solve: that first value keeps at least
// nine tenths of what the first root's cuts gained (all of it, less the
// few cuts the crush cannot express). They used to wait in the pool until
// a cut round of the new root found a cut of its own, and the restarted
// root began again near the bare bound (under a tenth kept). Each search
// still ends at the enumerated optimum.
TEST_F(ForcedRestarts, TheRestartedRootStartsFromTheFirstRootsCuts) {
    std::mt19937 rng(23);
    int carried = 0;
    for (int draw = 0; draw < 16; ++draw) {
        SCOPED_TRACE("draw " + std::to_string(draw));
        const knapsack_model m = draw_knapsack(rng);
        double best = 0;
        std::vector<int> arg;
        ASSERT_TRUE(enumerate_knapsack(m, &best, &arg));
        double first_first = 0, first_last = 0, second_first = 0;
        int passes = 0;
        bool cut_root = false;
        const search_run r = solve_search(
            [&](ZLMENVptr env, ZLMLPptr lp) {
                build_knapsack(env, lp, m);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0);
                ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 0);
                ZLMsetlongparam(env, 2116, 2);
                ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, -1);
            },
            nullptr,
            [&](ZLMENVptr, ZLMLPptr lp) {
                const mip_search_stats_list* list = reinterpret_cast<zlmlp*>(lp)->search_stats;
                passes = mipprog_stats_list_count(list);
                if (passes < 2) return;
                const mip_search_stats* a = list->runs[0];
                const mip_search_stats* b = list->runs[1];
                cut_root = a->root_lp_count > 1 && b->root_lp_count > 0 &&
                           a->root_lp_last > a->root_lp_first + 1e-6 * (1 + std::fabs(a->root_lp_first));
                first_first = a->root_lp_first;
                first_last = a->root_lp_last;
                second_first = b->root_lp_first;
            });
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_NEAR(r.objective, best, 1e-6);
        expect_feasible(m, r.x);
        if (!cut_root) continue;
        ++carried;
        EXPECT_GE(second_first - first_first, 0.9 * (first_last - first_first));
    }
    // Most draws restart after a root whose cuts moved its bound.
    EXPECT_GT(carried, 4);
}

// Each model searched with setup folds at least one presolve into the
// user's and still closes at the known optimum, with the proven bound
// carried across within the gap and an answer that passes the independent
// check.
void expect_folded_optima(const std::vector<std::string>& names, const search_setup& setup) {
    const std::vector<miplib_model> models = miplib_models(names);
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& mm : models) {
        SCOPED_TRACE(mm.name);
        const std::string path = miplib_dir() + mm.name + ".mps.gz";
        int folds = 0;
        const search_run r = solve_search(
            [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); },
            setup, [&](ZLMENVptr, ZLMLPptr lp) { folds = restarts_of(lp); });
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_GT(folds, 0);
        EXPECT_LE(std::fabs(r.objective - r.bound), 1e-4 * std::fabs(r.objective) + 1e-6);
        const mip_answer a = mip_check_answer_file(path, r.x, mm.optimum, mm.digits);
        EXPECT_TRUE(a.ok) << a.fault;
    }
}

// MIPLIB 3 models that shrink when the root's bounds are presolved again,
// restarted at their checkpoints.
TEST_F(ForcedRestarts, MiplibModelsKeepTheirOptima) {
    expect_folded_optima({"bell5", "flugpl"}, [](ZLMENVptr env, ZLMLPptr) {
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetlongparam(env, 2116, 20);
    });
}

// bell5's search at its default settings reaches its first checkpoint
// (about 470 nodes at one thread) with a tree that has closed most of its
// gap: a restart for the columns fixed by then would throw away more work
// than the tree has left, so the search closes without one, at the known
// optimum. At four threads two runs agree in every count.
TEST(LateCheckpoints, ANearlyClosedTreeClosesWithoutARestart) {
    const std::vector<miplib_model> models = miplib_models({"bell5"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const miplib_model& mm = models[0];
    const std::string path = miplib_dir() + mm.name + ".mps.gz";
    const auto run = [&](int threads, int* restarts) {
        return solve_search(
            [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); },
            [threads](ZLMENVptr env, ZLMLPptr) { ZLMsetintparam(env, ZLM_PARAM_THREADS, threads); },
            [restarts](ZLMENVptr, ZLMLPptr lp) {
                // The tree search's restarts, which the searched problem's
                // state counts (a presolve repeated at the root is none).
                const auto* p = reinterpret_cast<zlmlp*>(lp);
                const zlmlp* searched =
                    p->presolve != nullptr && p->presolve->reduced_lp != nullptr ? p->presolve->reduced_lp : p;
                const mip_solve_state* s = searched->mip != nullptr ? searched->mip->solve_state : nullptr;
                *restarts = s != nullptr ? s->summary.restarts : -1;
            });
    };
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        int restarts = -1;
        const search_run r = run(threads, &restarts);
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        if (threads == 1) {
            EXPECT_EQ(restarts, 0);
        }
        const mip_answer a = mip_check_answer_file(path, r.x, mm.optimum, mm.digits);
        EXPECT_TRUE(a.ok) << a.fault;
        if (threads == 1) continue;
        int again_restarts = -1;
        const search_run again = run(threads, &again_restarts);
        ASSERT_EQ(again.rc, 0);
        EXPECT_EQ(again.nodes, r.nodes);
        EXPECT_EQ(again.ticks, r.ticks);
        EXPECT_EQ(again.objective, r.objective);
        EXPECT_EQ(again.x, r.x);
        EXPECT_EQ(again_restarts, restarts);
    }
}

// Repeated presolve asked for, or left automatic: the presolve rounds run
// before the search.
TEST(PresolveRounds, RequestedRoundsKeepTheOptimum) {
    for (const int repeat : {1, -1}) {
        SCOPED_TRACE(repeat);
        expect_folded_optima({"p0201", "lseu", "p0282"}, [repeat](ZLMENVptr env, ZLMLPptr) {
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            ZLMsetintparam(env, ZLM_PARAM_REPEATPRESOLVE, repeat);
        });
    }
}

// Free integer columns on an infeasible row set: 3 times the first row
// less 5 times the second leaves -4 x0 + 6 x1 + 14 x3 >= 62, which
// x0 >= 0, x1 <= 2 and x3 <= 3 hold to 54, so the relaxation has no point.
// The rows push x3 and x4 down without end, and the root of the presolve
// rounds once handed x4 <= -2.39e9 to the problem searched, which the
// search refused with 3018; x2 stands in no row.
TEST(PresolveRounds, ABoundClimbOnAnInfeasibleRowSetEndsInfeasible) {
    const search_run r = solve_search([](ZLMENVptr env, ZLMLPptr lp) {
        const double lb[] = {0, -1e20, -1e20, -1e20, -1e20}, ub[] = {1, 2, 1e20, 3, 1e20};
        ASSERT_EQ(ZLMnewcols(env, lp, 5, nullptr, lb, ub, "BIIII", nullptr), 0);
        const double rhs[] = {9, -7};
        const char sense[] = {'G', 'L'};
        const int beg[] = {0, 4};
        const int ind[] = {0, 1, 3, 4, 0, 3, 4};
        const double val[] = {2, 2, -2, 5, 2, -4, 3};
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 2, 7, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    });
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.stat, ZLMMIP_INFEASIBLE);
}

// Five binaries on a cycle, neighbours exclusive, whose sum must reach rhs,
// with costs that make the search prefer larger sums: at most two can be 1,
// so a sum of 2.5 has no integer point although the relaxation has one
// (all 0.5). With the presolve rounds at the automatic setting the
// optimization ends with a MIP status, not with an error code.
TEST(PresolveRounds, SettledProblemsEndWithAMipStatus) {
    struct settle_case {
        double rhs;
        int stat;
        double objective;
    };
    for (const settle_case& t : {settle_case{2.5, ZLMMIP_INFEASIBLE, 0}, settle_case{2.0, ZLMMIP_OPTIMAL, -8}}) {
        SCOPED_TRACE(t.rhs);
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            const double obj[] = {-1, -2, -3, -4, -5}, lb[] = {0, 0, 0, 0, 0}, ub[] = {1, 1, 1, 1, 1};
            ASSERT_EQ(ZLMnewcols(env, lp, 5, obj, lb, ub, "BBBBB", nullptr), 0);
            const double rhs[] = {1, 1, 1, 1, 1, t.rhs};
            const char sense[] = {'L', 'L', 'L', 'L', 'L', 'G'};
            const int beg[] = {0, 2, 4, 6, 8, 10};
            const int ind[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 0, 0, 1, 2, 3, 4};
            const double val[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
            ASSERT_EQ(ZLMaddrows(env, lp, 0, 6, 15, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        });
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.stat, t.stat);
        EXPECT_EQ(r.has_incumbent, t.stat == ZLMMIP_OPTIMAL);
        if (r.has_incumbent) {
            EXPECT_NEAR(r.objective, t.objective, 1e-9);
            ASSERT_EQ(r.x.size(), 5u);
            double sum = 0;
            for (int j = 0; j < 5; ++j) {
                EXPECT_LE(r.x[j] + r.x[(j + 1) % 5], 1 + 1e-9) << j;
                sum += r.x[j];
            }
            EXPECT_GE(sum, t.rhs - 1e-9);
        }
    }
}

// Hidden settings: the set-up's start points, the root heuristic tasks.
constexpr int kStartPoints2148 = 2148, kRootTasks2149 = 2149;

// Independent knapsacks of 12, 6 and 5 binaries, one row each, with the
// sum of the blocks' enumerated optima.
struct block_knapsacks {
    std::vector<double> c;
    std::vector<std::vector<double>> weights;
    std::vector<double> capacity;
    double best = 0;
    int total = 0;
};

block_knapsacks draw_block_knapsacks() {
    std::mt19937 rng(3);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    block_knapsacks m;
    for (const int n : {12, 6, 5}) {
        std::vector<double> w;
        double sum = 0;
        for (int j = 0; j < n; ++j) {
            m.c.push_back(-pick(5, 40));
            w.push_back(pick(3, 29));
            sum += w.back();
        }
        const double cap = std::floor(0.45 * sum);
        double block_best = 0;
        for (int mask = 0; mask < (1 << n); ++mask) {
            double weight = 0, value = 0;
            for (int j = 0; j < n; ++j)
                if ((mask >> j) & 1) weight += w[j], value += m.c[m.total + j];
            if (weight <= cap) block_best = std::min(block_best, value);
        }
        m.best += block_best;
        m.weights.push_back(w);
        m.capacity.push_back(cap);
        m.total += n;
    }
    return m;
}

void build_block_knapsacks(ZLMENVptr env, ZLMLPptr lp, const block_knapsacks& m) {
    const std::vector<double> lb(static_cast<std::size_t>(m.total), 0.0), ub(static_cast<std::size_t>(m.total), 1.0);
    const std::string types(static_cast<std::size_t>(m.total), 'B');
    ASSERT_EQ(ZLMnewcols(env, lp, m.total, m.c.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
    int at = 0;
    for (std::size_t k = 0; k < m.weights.size(); ++k) {
        std::vector<int> ind;
        for (std::size_t j = 0; j < m.weights[k].size(); ++j) ind.push_back(at + static_cast<int>(j));
        const int beg = 0;
        const char sense = 'L';
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &m.capacity[k], &sense, &beg, ind.data(),
                             m.weights[k].data(), nullptr, nullptr),
                  0);
        at += static_cast<int>(m.weights[k].size());
    }
}

// x is integral and keeps every block's row; its objective value.
double expect_blocks_hold(const block_knapsacks& m, const std::vector<double>& x) {
    EXPECT_EQ(static_cast<int>(x.size()), m.total);
    if (static_cast<int>(x.size()) != m.total) return 0;
    int at = 0;
    double value = 0;
    for (std::size_t k = 0; k < m.weights.size(); ++k) {
        double weight = 0;
        for (std::size_t j = 0; j < m.weights[k].size(); ++j) {
            const double v = x[at + j];
            EXPECT_NEAR(v, std::round(v), 1e-5);
            weight += m.weights[k][j] * v;
            value += m.c[at + j] * v;
        }
        EXPECT_LE(weight, m.capacity[k] + 1e-6) << "block " << k;
        at += static_cast<int>(m.weights[k].size());
    }
    return value;
}

// Independent knapsacks: the presolve rounds' sub-MIP solves the smaller
// blocks and fixes them at their optima (hidden 2092 at its default; -1
// turns it off), so the problem the search gets is smaller, and the
// optimum, the sum of the blocks' enumerated optima, stays.
TEST(PresolveRounds, SubMipFixesTheSmallBlocks) {
    const block_knapsacks m = draw_block_knapsacks();
    const int sizes[] = {12, 6, 5};
    std::vector<int> columns_left;
    for (const int level : {0, -1}) {
        SCOPED_TRACE(level);
        int left = -1;
        const search_run r = solve_search(
            [&](ZLMENVptr env, ZLMLPptr lp) {
                build_block_knapsacks(env, lp, m);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                ZLMsetintparam(env, 2092, level);
            },
            nullptr,
            [&](ZLMENVptr, ZLMLPptr lp) {
                const presolve_state* ps = reinterpret_cast<zlmlp*>(lp)->presolve;
                left = ps != nullptr && ps->reduced_lp != nullptr ? ps->reduced_lp->data->ncols : m.total;
            });
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_NEAR(r.objective, m.best, 1e-6);
        EXPECT_NEAR(expect_blocks_hold(m, r.x), m.best, 1e-6);
        columns_left.push_back(left);
    }
    // The two small blocks left with the sub-MIP on; the large one stays.
    EXPECT_LE(columns_left[0], columns_left[1] - sizes[1] - sizes[2] + 2);
    EXPECT_GT(columns_left[0], 0);
}

// The first presolve round's heuristics (hidden 2149 at 3, no start points
// before them) find the points that reach a solution limit of one or two:
// the round stops there, before any node, and the optimization ends with
// that limit and the last point found, which keeps every row. With room
// for three points the search goes on to the optimum.
TEST(PresolveRounds, ARoundStoppedByALimitKeepsItsPoints) {
    const block_knapsacks m = draw_block_knapsacks();
    for (const long long limit : {1LL, 2LL, 3LL}) {
        SCOPED_TRACE(limit);
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            build_block_knapsacks(env, lp, m);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            ZLMsetintparam(env, kStartPoints2148, 0);
            ZLMsetintparam(env, kRootTasks2149, 3);
            ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, limit);
        });
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.has_incumbent);
        EXPECT_NEAR(expect_blocks_hold(m, r.x), r.objective, 1e-6);
        if (limit < 3) {
            EXPECT_EQ(r.stat, ZLMMIP_SOL_LIM);
            EXPECT_EQ(r.nodes, 0);
            EXPECT_GE(r.objective, m.best - 1e-6);
        } else {
            EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            EXPECT_NEAR(r.objective, m.best, 1e-6);
        }
    }
}

// The same round meeting a wide gap: its first point is within the gap,
// and the optimization ends with "optimal within the gap", never with a
// proven optimum.
TEST(PresolveRounds, ARoundWithinTheGapEndsOptimalWithinTheGap) {
    const block_knapsacks m = draw_block_knapsacks();
    const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
        build_block_knapsacks(env, lp, m);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, kStartPoints2148, 0);
        ZLMsetintparam(env, kRootTasks2149, 3);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e9);
    });
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(r.has_incumbent);
    EXPECT_NEAR(expect_blocks_hold(m, r.x), r.objective, 1e-6);
    EXPECT_EQ(r.stat, ZLMMIP_OPTIMAL_TOL);
    EXPECT_EQ(r.nodes, 0);
}

// The same models restarted by the other routes of the checkpoint: its
// cut-ratio branch (restart reason 6, or RINS nodes when the incumbent
// meets the bound) and its usual branch with an early checkpoint (the
// pump's node, then restarts by fixed columns, a missing incumbent or a
// stall). Every route keeps the optimum and a feasible answer.
TEST(CheckpointRestarts, MiplibModelsKeepTheirOptimaOnEveryRoute) {
    const std::vector<miplib_model> models = miplib_models({"bell5", "flugpl", "p0201"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    struct route {
        const char* what;
        int* seam;
        bool restarts;
    } routes[] = {{"cut ratio", &bc_test_cut_ratio_branch, true}, {"usual", nullptr, false}};
    for (const route& rt : routes) {
        SCOPED_TRACE(rt.what);
        if (rt.seam != nullptr) *rt.seam = 1;
        int restarted = 0;
        for (const miplib_model& mm : models) {
            SCOPED_TRACE(mm.name);
            const std::string path = miplib_dir() + mm.name + ".mps.gz";
            int folds = 0;
            const search_run r = solve_search(
                [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); },
                [](ZLMENVptr env, ZLMLPptr) {
                    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                    ZLMsetlongparam(env, 2116, 20);
                },
                [&](ZLMENVptr, ZLMLPptr lp) { folds = restarts_of(lp); });
            ASSERT_EQ(r.rc, 0);
            ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            restarted += folds > 0 ? 1 : 0;
            EXPECT_LE(std::fabs(r.objective - r.bound), 1e-4 * std::fabs(r.objective) + 1e-6);
            const mip_answer a = mip_check_answer_file(path, r.x, mm.optimum, mm.digits);
            EXPECT_TRUE(a.ok) << a.fault;
        }
        if (rt.seam != nullptr) *rt.seam = 0;
        if (rt.restarts) {
            EXPECT_GT(restarted, 0);
        }
    }
}

// A search stopped by a node limit and optimized again: with advanced
// start 1 it goes on with the tree it left, with 2 it starts from scratch,
// presolving the user's problem once more before a new root. Both reach
// the known optimum with an answer that satisfies the model.
TEST(RepeatedPresolve, AnAdvancedStartOfTwoStartsFromScratch) {
    const std::vector<miplib_model> models = miplib_models({"bell5", "p0201"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& mm : models) {
        for (const int advind : {1, 2}) {
            SCOPED_TRACE(mm.name + " advanced start " + std::to_string(advind));
            const std::string path = miplib_dir() + mm.name + ".mps.gz";
            int stopped = 0, folds_before = 0, folds_after = 0;
            std::string second_log;
            const search_run r = solve_search(
                [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); },
                [](ZLMENVptr env, ZLMLPptr) {
                    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 5);
                },
                [&](ZLMENVptr env, ZLMLPptr lp) {
                    stopped = ZLMgetstat(env, lp);
                    folds_before = restarts_of(lp);
                    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 2100000000LL);
                    ZLMsetintparam(env, ZLM_PARAM_ADVIND, advind);
                    // Only the start may presolve again: restarts the
                    // continued search decides for itself would fold too.
                    ZLMsetlongparam(env, 2116, -1);
                    ASSERT_EQ(ZLMmipopt(env, lp), 0);
                    folds_after = restarts_of(lp);
                });
            ASSERT_EQ(r.rc, 0);
            ASSERT_TRUE(stopped == ZLMMIP_NODE_LIM_FEAS || stopped == ZLMMIP_NODE_LIM_INFEAS) << stopped;
            if (advind == 1) EXPECT_EQ(folds_after, folds_before);
            else EXPECT_GT(folds_after, folds_before);
            EXPECT_EQ(r.log.find("Repeating presolve.") != std::string::npos, advind == 2);
            ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            EXPECT_LE(std::fabs(r.objective - r.bound), 1e-4 * std::fabs(r.objective) + 1e-6);
            const mip_answer a = mip_check_answer_file(path, r.x, mm.optimum, mm.digits);
            EXPECT_TRUE(a.ok) << a.fault;
        }
    }
}

// With the heuristics off, the first checkpoint of a search without a
// point asks for one node of the zero-objective sub-MIP: on these models it
// brings the first incumbent before the node limit, a feasible one; with
// the pump switched off the checkpoint restarts instead and the search
// stops at the limit without a point.
TEST(CheckpointRequests, ThePumpNodeBringsTheFirstPoint) {
    const std::vector<miplib_model> models = miplib_models({"vpm2", "bell3a"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& mm : models) {
        for (const int pump : {0, -1}) {
            SCOPED_TRACE(mm.name + " pump " + std::to_string(pump));
            const std::string path = miplib_dir() + mm.name + ".mps.gz";
            const search_run r = solve_search(
                [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); },
                [pump](ZLMENVptr env, ZLMLPptr) {
                    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
                    ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, -1);
                    ZLMsetintparam(env, ZLM_PARAM_FPHEUR, pump);
                    ZLMsetlongparam(env, 2116, 20);
                    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 25);
                });
            ASSERT_EQ(r.rc, 0);
            if (pump == 0) {
                EXPECT_EQ(r.stat, ZLMMIP_NODE_LIM_FEAS);
                ASSERT_TRUE(r.has_incumbent);
                const mip_answer a = mip_check_answer_file(path, r.x);
                EXPECT_TRUE(a.ok) << a.fault;
                EXPECT_GE(r.objective, mm.optimum - 1e-6 * std::max(1.0, std::fabs(mm.optimum)));
            } else {
                EXPECT_EQ(r.stat, ZLMMIP_NODE_LIM_INFEAS);
                EXPECT_FALSE(r.has_incumbent);
            }
        }
    }
}

// At four threads rgn restarts for its fixed columns, and the next pass
// reaches a checkpoint without a point of its own: the zero-objective
// task's own end status (an LP status) is no status of the search, which
// still closes at the optimum.
TEST(CheckpointRequests, ATaskEndsWithoutEndingTheSearch) {
    const std::vector<miplib_model> models = miplib_models({"rgn"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const miplib_model& mm = models[0];
    const std::string path = miplib_dir() + mm.name + ".mps.gz";
    const search_run r = solve_search(
        [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); },
        [](ZLMENVptr env, ZLMLPptr) { ZLMsetintparam(env, ZLM_PARAM_THREADS, 4); });
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
    const mip_answer a = mip_check_answer_file(path, r.x, mm.optimum, mm.digits);
    EXPECT_TRUE(a.ok) << a.fault;
}

}  // namespace
}  // namespace zelmo::miptest

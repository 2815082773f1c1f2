// Narrow columns (bounds closer than the fixing gap, yet apart) are judged
// all at once: one pass over the matrix says for each whether its width
// still moves a row, under its own entries or carried through another
// column of its rows onto that column's largest entry. The judgement must
// be the one a column-by-column scan of the whole matrix gives (kept here
// as the reference), whether the simplex classifies the bounds itself or a
// bound change keeps its classification up to date.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "spx_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr double kGap = 1e-10;

// The reference: for column j, every other column in play against j's
// rows, the largest move per unit width times its largest entry.
bool reference_moves(const zlmlp* lp, std::int32_t j, double gap) {
    const lp_data* d = lp->data;
    if (!(gap > 0.0) || j >= d->ncols) return false;
    const double* rs = lp_is_scaled(lp) != 0 ? d->rowscale : nullptr;
    auto unit = [&](std::int32_t r) { return rs != nullptr ? std::max(1.0, rs[r]) : 1.0; };
    double w = 0.0;
    for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p)
        w = std::max(w, std::fabs(d->matval[p]) * unit(d->matind[p]));
    if (gap * w >= kGap) return true;
    const std::int64_t jb = d->matbeg[j], je = d->colend[j];
    if (je - jb > 16) return true;
    for (std::int32_t k = 0; k < d->ncols; ++k) {
        if (k == j || !(d->ub[k] > d->lb[k])) continue;
        double step = 0.0, far = 0.0;
        for (std::int64_t p = d->matbeg[k]; p < d->colend[k]; ++p) {
            const double a = std::fabs(d->matval[p]);
            far = std::max(far, a * unit(d->matind[p]));
            if (a == 0.0) continue;
            for (std::int64_t q = jb; q < je; ++q)
                if (d->matind[q] == d->matind[p]) step = std::max(step, std::fabs(d->matval[q]) / a);
        }
        if (gap * step * far >= kGap) return true;
    }
    return false;
}

// A random LP where about half the columns are narrow (widths spread
// over 1e-30 .. 3e-11), some exactly fixed, some in many rows, entries
// spread over 1e-4 .. 1e3 so that both outcomes are common.
void build_random(ApiProblem& p, std::mt19937& g, int n, int m) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> obj(n), lb(n), ub(n);
    for (int j = 0; j < n; ++j) {
        obj[j] = std::floor(10 * u(g)) - 5;
        lb[j] = std::floor(6 * u(g)) - 3;
        const double t = u(g);
        ub[j] = t < 0.5 ? lb[j] + std::pow(10.0, -30 + 19.5 * u(g)) : t < 0.6 ? lb[j] : lb[j] + 1 + 9 * u(g);
    }
    ASSERT_EQ(ZLMnewcols(p.env, p.lp, n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    std::vector<int> beg, ind;
    std::vector<double> val, rhs;
    std::vector<char> sense;
    for (int i = 0; i < m; ++i) {
        beg.push_back(static_cast<int>(ind.size()));
        const double density = i % 7 == 0 ? 0.8 : 0.12;
        for (int j = 0; j < n; ++j)
            if (u(g) < density) {
                ind.push_back(j);
                val.push_back((u(g) < 0.5 ? -1 : 1) * std::pow(10.0, -4 + 7 * u(g)));
            }
        sense.push_back(u(g) < 0.5 ? 'L' : 'G');
        rhs.push_back(sense.back() == 'L' ? 1e3 : -1e3);
    }
    ASSERT_EQ(ZLMaddrows(p.env, p.lp, 0, m, static_cast<int>(ind.size()), rhs.data(), sense.data(), beg.data(),
                         ind.data(), val.data(), nullptr, nullptr),
              0);
}

TEST(NarrowColumnBatch, OnePassJudgesEveryNarrowColumnAsTheScanDoes) {
    std::mt19937 g(20270103);
    int narrow_kept = 0, narrow_out = 0;
    for (int draw = 0; draw < 40; ++draw) {
        SCOPED_TRACE(draw);
        ApiProblem p;
        ZLMsetintparam(p.env, ZLM_PARAM_SCAIND, draw % 2 == 0 ? -1 : 0);
        ZLMsetintparam(p.env, ZLM_PARAM_PREIND, 0);
        ZLMsetlongparam(p.env, ZLM_PARAM_ITLIM, 0);
        build_random(p, g, 40 + draw * 3, 20 + draw);
        // A run of no iterations classifies the bounds and leaves the
        // problem's data as the simplex reads it.
        ZLMprimopt(p.env, p.lp);
        const zlmlp* lp = p.p();
        const lp_data* d = lp->data;
        std::vector<std::int32_t> cols;
        std::vector<double> gaps;
        for (std::int32_t j = 0; j < d->ncols; ++j) {
            cols.push_back(j);
            gaps.push_back(d->ub[j] - d->lb[j] < kGap ? d->ub[j] - d->lb[j] : 0.0);
        }
        std::vector<unsigned char> moves(cols.size(), 9);
        spx_narrow_moves_rows(p.e(), lp, static_cast<std::int32_t>(cols.size()), cols.data(), gaps.data(),
                              moves.data());
        for (std::size_t t = 0; t < cols.size(); ++t) {
            const bool want = reference_moves(lp, cols[t], gaps[t]);
            EXPECT_EQ(moves[t] != 0, want) << "column " << cols[t] << " width " << gaps[t];
            EXPECT_LE(moves[t], 1);
            if (gaps[t] > 0.0) ++(want ? narrow_kept : narrow_out);
        }
    }
    // Both outcomes occur, or the draws test nothing.
    EXPECT_GT(narrow_kept, 50);
    EXPECT_GT(narrow_out, 50);
}

// After a solve the work record's classification follows bound changes:
// the columns a change makes narrow are judged on the bounds the change
// leaves, as a classification from scratch judges them.
TEST(NarrowColumnBatch, BoundChangesKeepTheClassificationAFreshOneGives) {
    std::mt19937 g(777);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int draw = 0; draw < 12; ++draw) {
        SCOPED_TRACE(draw);
        ApiProblem p;
        ZLMsetintparam(p.env, ZLM_PARAM_SCAIND, -1);
        ZLMsetintparam(p.env, ZLM_PARAM_PREIND, 0);
        build_random(p, g, 60, 30);
        ZLMprimopt(p.env, p.lp);
        zlmlp* lp = p.p();
        spx_work* w = lp->spx_work;
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->start_ready, 0);
        // Narrow a third of the columns, widen a few of the narrow ones,
        // one column twice in the list.
        std::vector<int> idx;
        std::vector<char> lu;
        std::vector<double> bd;
        const int n = ZLMgetnumcols(p.env, p.lp);
        std::vector<double> lb(n);
        ZLMgetlb(p.env, p.lp, lb.data(), 0, n - 1);
        for (int j = 0; j < n; ++j) {
            const double t = u(g);
            if (t < 0.33) idx.push_back(j), lu.push_back('U'), bd.push_back(lb[j] + std::pow(10.0, -30 + 19.5 * u(g)));
            else if (t < 0.4) idx.push_back(j), lu.push_back('U'), bd.push_back(lb[j] + 2);
        }
        idx.push_back(idx.front()), lu.push_back('U'), bd.push_back(lb[idx.front()] + 1e-19);
        ASSERT_EQ(ZLMchgbds(p.env, p.lp, static_cast<int>(idx.size()), idx.data(), lu.data(), bd.data()), 0);
        ASSERT_NE(w->start_ready, 0);
        const lp_data* d = lp->data;
        std::vector<std::int32_t> kept(w->col_work, w->col_work + d->ncols_slk);
        const std::int32_t kept_count = w->count_d;
        const std::int64_t kept_a = w->count_a;
        std::vector<std::int32_t> fresh(d->ncols_slk, 0);
        w->start_ready = 0;
        ASSERT_EQ(spx_check_bounds(p.e(), lp, fresh.data()), 0);
        for (std::int32_t j = 0; j < d->ncols; ++j) {
            EXPECT_EQ(kept[j] == kColFixedOut, fresh[j] == kColFixedOut) << "column " << j;
            const double gap = d->ub[j] - d->lb[j];
            if (gap > 0.0 && gap < kGap) {
                EXPECT_EQ(fresh[j] != kColFixedOut, reference_moves(lp, j, gap)) << "column " << j;
            }
        }
        EXPECT_EQ(kept_count, w->count_d);
        EXPECT_EQ(kept_a, w->count_a);
    }
}

}  // namespace
}  // namespace zelmo::test

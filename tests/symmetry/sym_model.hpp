// Small hand-made problems for the uses of a symmetry group: columns,
// dense rows and one pattern of interchangeable blocks installed as the
// problem's group.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "symmetry/sym_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {

struct sym_row {
    std::vector<double> coef;  // dense over the columns
    char sense;
    double rhs;
    double range = 0.0;
};

struct sym_model {
    std::string types;
    std::vector<double> lb, ub, obj;
    std::vector<sym_row> rows;
    std::int32_t nblocks = 0, blocklen = 0;
    std::vector<std::int32_t> pattern;  // columns block after block
};

// The least objective over the integer points of the box [lb, ub] that
// satisfy d's rows (L, G and E senses), or NaN when there is none. Every
// column must have a small integer range.
inline double brute_force(const lp_data* d, const std::vector<double>& lb, const std::vector<double>& ub) {
    const std::size_t n = static_cast<std::size_t>(d->ncols), m = static_cast<std::size_t>(d->nrows);
    std::vector<double> x(n), act(m);
    for (std::size_t j = 0; j < n; ++j) x[j] = std::ceil(lb[j]);
    double best = NAN;
    for (;;) {
        bool inside = true;
        for (std::size_t j = 0; j < n; ++j) inside = inside && x[j] <= ub[j];
        std::fill(act.begin(), act.end(), 0.0);
        for (std::size_t j = 0; j < n && inside; ++j)
            for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
                act[static_cast<std::size_t>(d->matind[e])] += d->matval[e] * x[j];
        bool ok = inside;
        for (std::size_t i = 0; i < m && ok; ++i) {
            const char s = d->sense[i];
            const double r = d->rhs[i];
            ok = !((s == 'L' && act[i] > r + 1e-9) || (s == 'G' && act[i] < r - 1e-9) ||
                   (s == 'E' && std::fabs(act[i] - r) > 1e-9));
        }
        if (ok) {
            double z = 0;
            for (std::size_t j = 0; j < n; ++j) z += d->obj[j] * x[j];
            if (std::isnan(best) || z < best) best = z;
        }
        std::size_t j = 0;
        while (j < n && x[j] >= std::floor(ub[j])) {
            x[j] = std::ceil(lb[j]);
            ++j;
        }
        if (j == n) return best;
        x[j] += 1;
    }
}

class SymModelTest : public MipTest {
protected:
    // Replaces the problem by m and, when m has a pattern, installs it as
    // the group.
    void load(const sym_model& m) {
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "sym");
        ASSERT_EQ(status, 0);
        const int n = static_cast<int>(m.types.size());
        std::vector<double> obj = m.obj.empty() ? std::vector<double>(m.types.size(), 0.0) : m.obj;
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), m.lb.data(), m.ub.data(), m.types.data(), nullptr), 0);
        for (const sym_row& r : m.rows) {
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < n; ++j)
                if (r.coef[static_cast<std::size_t>(j)] != 0.0) {
                    ind.push_back(j);
                    val.push_back(r.coef[static_cast<std::size_t>(j)]);
                }
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(),
                                 val.data(), nullptr, nullptr),
                      0);
            if (r.sense == 'R') {
                const int row = ZLMgetnumrows(env_, lp_) - 1;
                ASSERT_EQ(ZLMchgrngval(env_, lp_, 1, &row, &r.range), 0);
            }
        }
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        if (m.nblocks > 0) {
            std::vector<std::int32_t> cols = m.pattern;
            sym_pattern p{0, m.nblocks, m.blocklen, cols.data()};
            sym_pattern_node node{nullptr, &p};
            ASSERT_EQ(sym_group_build(raw_env(), raw(), &node, 1, static_cast<std::int64_t>(cols.size())), 0);
        }
    }
    const sym_group* group() const { return raw()->mip != nullptr ? raw()->mip->sym_group : nullptr; }
};

}  // namespace zelmo::miptest

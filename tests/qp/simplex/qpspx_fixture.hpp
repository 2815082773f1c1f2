// What the QP simplex engine tests share: a QP with its KKT problem made
// ready for the simplex (work record, solution record, column marks, QP
// state), a way to install a KKT basis, and a generator of large convex
// QPs whose optimum and active set are known.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "common/lp_test_util.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::qpspxtest {

class qpspx_test : public lptest::env_lp_test {
protected:
    void TearDown() override {
        mem_fault_inject_after(0);
        lptest::env_lp_test::TearDown();
    }
    zlmenv* e() const { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* qp() const { return reinterpret_cast<zlmlp*>(lp_); }
    zlmlp* kkt() const { return qp()->q_obj != nullptr ? qp()->q_obj->kkt : nullptr; }

    // Q from (row, column, value) triplets, both triangles given.
    int copy_q(int n, const std::vector<std::vector<std::pair<int, double>>>& cols) {
        std::vector<std::int64_t> beg(n);
        std::vector<int> cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<std::int64_t>(ind.size());
            for (auto [i, v] : cols[j]) {
                ind.push_back(i);
                val.push_back(v);
            }
            cnt[j] = static_cast<int>(ind.size() - beg[j]);
        }
        return qp_copy_quad(e(), qp(), beg.data(), cnt.data(), ind.data(), val.data());
    }

    // The KKT problem with everything the QP simplex runs on; method 1 or 2.
    void prepare_kkt(int method) {
        ASSERT_EQ(qp_build_kkt(e(), qp(), 0), 0);
        zlmlp* k = kkt();
        ASSERT_NE(k, nullptr);
        ASSERT_EQ(lp_prepare_simplex_record(e(), k, k->data->nrows, 0.01), 0);
        ASSERT_EQ(lp_solution_prepare(e(), k, method), 0);
        k->solution->method = method;
        const lp_data* d = k->data;
        for (int j = 0; j < d->ncols; ++j) k->spx_work->col_work[j] = d->ub[j] - d->lb[j] < 1e-10 ? 2 : 0;
        ASSERT_EQ(qp_state_init(e(), k), 0);
    }

    // Statuses given: head and positions in column order; false unless the
    // basis has one basic per row.
    bool install(const std::vector<int>& status) {
        zlmlp* k = kkt();
        const int cols = k->data->ncols, rows = k->data->nrows;
        int pos = 0;
        for (int j = 0; j < cols; ++j) {
            k->solution->vstat[j] = status[j];
            if (status[j] == 1) {
                if (pos >= rows) return false;
                k->solution->head[pos] = j;
                k->qpspx->basis_pos[j] = pos++;
            } else {
                k->qpspx->basis_pos[j] = -1;
            }
        }
        for (int p = 0; p < k->qpspx->npairs; ++p) k->qpspx->pair_status_snapshot[p] = status[p];
        lu_invalidate(e(), k);
        return pos == rows;
    }
    std::vector<int> statuses() const {
        const zlmlp* k = kkt();
        return std::vector<int>(k->solution->vstat, k->solution->vstat + k->data->ncols);
    }

    // Column values of the KKT problem at its current basis.
    std::vector<double> kkt_values() const {
        const zlmlp* k = kkt();
        const qpspx_state* s = k->qpspx;
        std::vector<double> x(k->data->ncols, 0.0);
        for (int j = 0; j < k->data->ncols; ++j) {
            const int st = k->solution->vstat[j];
            if (st == 1) x[j] = k->solution->xbasic[s->basis_pos[j]];
            else if (st == 0) x[j] = s->saved_lb[j];
            else if (st == 2) x[j] = s->saved_ub[j];
        }
        return x;
    }

    // Complementary with n + 2m basics, every row dual basic.
    void expect_complementary(const std::vector<int>& st) const {
        const qp_kkt_info* info = kkt()->kkt_info;
        int basics = 0;
        for (int v : st) basics += v == 1;
        EXPECT_EQ(basics, kkt()->data->nrows);
        int bad = 0;
        for (int k = 0; k < info->npairs; ++k) bad += (st[k] == 1) == (st[info->dual_col_first + k] == 1);
        for (int c = info->npairs; c < info->dual_col_first; ++c) bad += st[c] != 1;
        EXPECT_EQ(bad, 0);
    }

};

// A convex QP min c'x + 1/2 x'Qx over 'L', 'G' and 'E' rows and boxes
// whose optimum is built from its KKT conditions backwards: a third of the
// columns at each bound and a third between, about two thirds of the rows
// active. Q is diagonally dominant (positive definite) and every active
// row owns a free column with a dominant entry, so the active-set KKT
// basis is regular.
struct big_qp {
    int n = 0, m = 0;
    std::vector<std::vector<std::pair<int, double>>> acols, qcols;
    std::vector<double> c, b, lb, ub, x, pi, d;
    std::vector<char> sense;
    std::vector<int> active;  // per row
    double constant = 1.5;

    big_qp(int n_in, int m_in, unsigned seed) : n(n_in), m(m_in) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        std::uniform_int_distribution<int> pick(0, n - 1);
        lb.assign(n, -4);
        ub.assign(n, 4);
        x.assign(n, 0);
        d.assign(n, 0);
        std::vector<int> free_cols;
        for (int j = 0; j < n; ++j) {
            if (j % 3 == 0) {
                x[j] = lb[j];
                d[j] = 0.5 + std::fabs(u(gen));
            } else if (j % 3 == 1) {
                x[j] = ub[j];
                d[j] = -0.5 - std::fabs(u(gen));
            } else {
                x[j] = 2.5 * u(gen);
                free_cols.push_back(j);
            }
        }
        // Q: a band with a dominant diagonal.
        qcols.assign(n, {});
        std::vector<double> diag(n, 0.0);
        auto add_q = [&](int i, int j, double v) {
            qcols[j].push_back({i, v});
            qcols[i].push_back({j, v});
            diag[i] += std::fabs(v);
            diag[j] += std::fabs(v);
        };
        for (int j = 0; j < n; ++j) {
            if (j + 1 < n) add_q(j, j + 1, 0.5 * u(gen));
            if (j + 7 < n) add_q(j, j + 7, 0.5 * u(gen));
        }
        for (int j = 0; j < n; ++j) qcols[j].push_back({j, diag[j] + 1.0 + std::fabs(u(gen))});
        for (auto& col : qcols) std::sort(col.begin(), col.end());
        // Rows.
        acols.assign(n, {});
        sense.assign(m, 'L');
        active.assign(m, 0);
        b.assign(m, 0);
        pi.assign(m, 0);
        std::vector<std::vector<std::pair<int, double>>> rows(m);
        for (int i = 0; i < m; ++i) {
            const int own = free_cols[i % free_cols.size()];
            rows[i].push_back({own, 5.0});
            for (int t = 0; t < 4; ++t) {
                const int j = pick(gen);
                if (j != own) rows[i].push_back({j, std::round(u(gen) * 4) / 4});
            }
            std::sort(rows[i].begin(), rows[i].end());
            rows[i].erase(std::unique(rows[i].begin(), rows[i].end(),
                                      [](auto& a, auto& b2) { return a.first == b2.first; }),
                          rows[i].end());
            sense[i] = "LGE"[i % 3];
            active[i] = i % 3 != 0 || i % 2 == 0;
            double ax = 0;
            for (auto [j, v] : rows[i]) ax += v * x[j];
            if (!active[i]) {
                b[i] = sense[i] == 'L' ? ax + 3 : ax - 3;  // E rows are always active
            } else {
                b[i] = ax;
                pi[i] = sense[i] == 'L' ? -1.0 - std::fabs(u(gen)) : sense[i] == 'G' ? 1.0 + std::fabs(u(gen)) : u(gen);
            }
            for (auto [j, v] : rows[i]) acols[j].push_back({i, v});
        }
        // The dual rows: -(Qx)_j + (A'pi)_j + d_j = c_j.
        c.assign(n, 0);
        for (int j = 0; j < n; ++j) {
            double v = d[j];
            for (auto [i, q] : qcols[j]) v -= q * x[i];
            for (auto [i, a] : acols[j]) v += a * pi[i];
            c[j] = v;
        }
    }

    double objective() const {
        double z = constant;
        for (int j = 0; j < n; ++j) {
            z += c[j] * x[j];
            for (auto [i, q] : qcols[j]) z += 0.5 * x[i] * q * x[j];
        }
        return z;
    }

    int load(ZLMENVptr env, ZLMLPptr lp) const {
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (auto [i, v] : acols[j]) {
                ind.push_back(i);
                val.push_back(v);
            }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        return ZLMcopylp(env, lp, n, m, 1, c.data(), b.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                         val.data(), lb.data(), ub.data(), nullptr);
    }

    // The linear part, then Q and the objective constant: the whole QP.
    int load_qp(ZLMENVptr env, ZLMLPptr lp) const {
        if (int rc = load(env, lp); rc != 0) return rc;
        std::vector<int> qbeg(n), qcnt(n), qind;
        std::vector<double> qval;
        for (int j = 0; j < n; ++j) {
            qbeg[j] = static_cast<int>(qind.size());
            for (auto [i, v] : qcols[j]) {
                qind.push_back(i);
                qval.push_back(v);
            }
            qcnt[j] = static_cast<int>(qind.size()) - qbeg[j];
        }
        if (int rc = ZLMcopyquad(env, lp, qbeg.data(), qcnt.data(), qind.data(), qval.data()); rc != 0) return rc;
        return ZLMchgobjoffset(env, lp, constant);
    }

    // The active set as a KKT basis: free x basic, bounded x with their
    // reduced cost basic; active rows hold their slack at 0 with its dual
    // slack basic, inactive rows their slack basic; every row dual basic.
    std::vector<int> kkt_basis() const {
        const int cols = 2 * n + 3 * m, npairs = n + m, dcf = n + 2 * m;
        std::vector<int> st(cols, 1);
        for (int j = 0; j < n; ++j) {
            if (j % 3 == 2) {
                st[dcf + j] = 3;
            } else {
                st[j] = j % 3 == 0 ? 0 : 2;
            }
        }
        for (int i = 0; i < m; ++i) {
            if (active[i]) st[n + i] = 0;
            else st[dcf + n + i] = 3;
        }
        (void)npairs;
        return st;
    }
};

}  // namespace zelmo::qpspxtest

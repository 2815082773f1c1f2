// Shared fixture of the simplex machinery tests: problems made through the
// C interface (by hand or from the netlib files), a simplex solution record
// with a chosen basis, the work record, and dense references of the matrix
// in the simplex index space.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "problem/problem.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {

inline std::string netlib_path(const std::string& name) {
    return std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
}

inline bool netlib_present() {
    std::FILE* f = std::fopen(netlib_path("afiro").c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// A netlib model and its known optimal value, as models.tsv lists them.
struct NetlibModel {
    std::string name;
    double optimum;
};

inline std::vector<NetlibModel> netlib_models() {
    std::vector<NetlibModel> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/netlib/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        NetlibModel m;
        long long rows, cols, nz;
        if (ls >> m.name >> rows >> cols >> nz >> m.optimum) out.push_back(m);
    }
    return out;
}

// An environment and one empty problem through the C interface, with the
// records behind the handles for tests that drive the simplex directly.
struct ApiProblem {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    explicit ApiProblem(const char* name = "t") {
        int status = 0;
        env = ZLMopenZELMO(&status);
        lp = ZLMcreateprob(env, &status, name);
    }
    ~ApiProblem() {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    ApiProblem(const ApiProblem&) = delete;
    ApiProblem& operator=(const ApiProblem&) = delete;
    zlmenv* e() { return reinterpret_cast<zlmenv*>(env); }
    zlmlp* p() { return reinterpret_cast<zlmlp*>(lp); }
};

class SpxTest : public ::testing::Test {
public:
    // Column j of the working problem as a dense vector over rows.
    static std::vector<double> dense_col(const zlmlp* lp, int j) {
        std::vector<double> a(lp->data->nrows, 0.0);
        spx_svec v;
        spx_get_column(lp, j, &v);
        for (int k = 0; k < v.count; ++k) a[v.ind[k]] = v.val[k];
        return a;
    }

protected:
    void SetUp() override {
        int status = -1;
        env_ = env_open(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        for (zlmlp*& lp : lps_) lp_free(env_, &lp);
        env_close(&env_);
    }

    // The same records through the C interface's handles.
    ZLMENVptr api() const { return reinterpret_cast<ZLMENVptr>(env_); }
    static ZLMLPptr h(zlmlp* lp) { return reinterpret_cast<ZLMLPptr>(lp); }

    // A problem from dense rows (row-major m x n), senses, right-hand
    // sides, ranges and column bounds; objective c.
    zlmlp* make(int m, int n, const std::vector<double>& a, const std::string& sense,
                const std::vector<double>& rhs, const std::vector<double>& rng, const std::vector<double>& c,
                const std::vector<double>& lb, const std::vector<double>& ub, int objsense = 1) {
        int status = 0;
        zlmlp* lp = lp_create(env_, &status, "t");
        EXPECT_EQ(status, 0);
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m; ++i)
                if (a[i * n + j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(a[i * n + j]);
                }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        EXPECT_EQ(ZLMcopylp(api(), h(lp), n, m, objsense, c.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), rng.empty() ? nullptr : rng.data()),
                  0);
        lps_.push_back(lp);
        flush(lp);
        return lp;
    }

    zlmlp* load(const std::string& name) {
        int status = 0;
        zlmlp* lp = lp_create(env_, &status, name.c_str());
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ZLMreadcopyprob(api(), h(lp), netlib_path(name).c_str(), nullptr), 0);
        lps_.push_back(lp);
        flush(lp);
        return lp;
    }

    void flush(zlmlp* lp) { ASSERT_EQ(chg_flush(env_, lp), 0); }

    // A simplex solution record holding the slack basis: every structural
    // column at its lower bound (at its upper bound when only that is
    // finite), each row's range or slack column basic, an artificial unit
    // column for each 'E' row.
    void slack_basis(zlmlp* lp) {
        ASSERT_EQ(lp_solution_prepare(env_, lp, kAlgPrimal), 0);
        lp_data* d = lp->data;
        lp_solution* s = lp->solution;
        spx_drop_unit_columns(lp);
        for (int j = 0; j < d->ncols_slk; ++j)
            s->vstat[j] = j < d->ncols_rng && d->lb[j] <= -kInfBound && d->ub[j] < kInfBound ? kAtUpper : kAtLower;
        for (int i = 0; i < d->nrows; ++i) {
            int j = spx_row_column_get(lp, i, nullptr);
            ASSERT_GE(j, 0);
            s->head[i] = j;
            s->vstat[j] = kBasic;
        }
        ASSERT_EQ(lp_prepare_simplex_record(env_, lp, d->ncols_cur, 0.01), 0);
        spx_check_bounds(env_, lp, lp->spx_work->col_work);
    }

    // Swaps k random structural columns into the basis (nonsingular by a
    // fresh factorization; the factor then exists).
    void random_basis(zlmlp* lp, int k, unsigned seed) {
        slack_basis(lp);
        lp_data* d = lp->data;
        lp_solution* s = lp->solution;
        std::mt19937 rng(seed);
        for (int t = 0; t < k; ++t) {
            const int j = static_cast<int>(rng() % d->ncols);
            const int r = static_cast<int>(rng() % d->nrows);
            if (s->vstat[j] == kBasic || d->colend[j] == d->matbeg[j]) continue;
            s->vstat[s->head[r]] = kAtLower;
            s->head[r] = j;
            s->vstat[j] = kBasic;
        }
        factor(lp);
    }

    // A dual run on the slack basis of lp, as the driver sets one up.
    void start_dual(zlmlp* lp, dspx_run* run) {
        ASSERT_EQ(lp_solution_prepare(env_, lp, kAlgDual), 0);
        dspx_settings set;
        set.crash = 0;
        set.feas_tol = 1e-6;
        set.opt_tol = 1e-6;
        ASSERT_EQ(dspx_run_init(env_, lp, &set, run), 0);
        ASSERT_EQ(lp_prepare_simplex_record(env_, lp, lp->data->ncols_cur, 0.01), 0);
        ASSERT_EQ(dspx_init_state(env_, lp), 0);
        ASSERT_EQ(dspx_start_from_true_data(run, 0), 0);
    }

    void factor(zlmlp* lp) {
        double tol = 0.01, ratio = 0.0;
        const int rc = lu_factor_basis(env_, lp, &tol, 1, &ratio, 1e-11);
        ASSERT_TRUE(rc == 0 || rc == 9002) << rc;
    }

    // B^-1 a_j through the factor, densely by position.
    std::vector<double> ftran_col(zlmlp* lp, int j) {
        const int m = lp->data->nrows;
        std::vector<double> x(m, 0.0), b = dense_col(lp, j);
        EXPECT_EQ(spx_solve_ftran_dense(lp, x.data(), b.data(), nullptr), 0);
        return x;
    }

    zlmenv* env_ = nullptr;
    std::vector<zlmlp*> lps_;
};

// The solution of lp checked against its own data: bounds and rows to
// 1e-6 (relative to 1 + |rhs| for a row), the objective recomputed.
inline void expect_feasible(zlmenv* env, zlmlp* lp, const std::vector<double>& x, double objective) {
    ZLMENVptr e = reinterpret_cast<ZLMENVptr>(env);
    ZLMLPptr p = reinterpret_cast<ZLMLPptr>(lp);
    const int n = ZLMgetnumcols(e, p), m = ZLMgetnumrows(e, p), nz = ZLMgetnumnz(e, p);
    std::vector<double> lb(n), ub(n), obj(n), rhs(m), val(nz), act(m, 0.0);
    std::vector<char> sense(m);
    std::vector<int> beg(n + 1), ind(nz);
    ASSERT_EQ(ZLMgetlb(e, p, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetub(e, p, ub.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetobj(e, p, obj.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetrhs(e, p, rhs.data(), 0, m - 1), 0);
    ASSERT_EQ(ZLMgetsense(e, p, sense.data(), 0, m - 1), 0);
    int got = 0, surplus = 0;
    ASSERT_EQ(ZLMgetcols(e, p, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1), 0);
    beg[n] = got;
    double cost = 0.0;
    for (int j = 0; j < n; ++j) {
        EXPECT_GE(x[j], lb[j] - 1e-6) << j;
        EXPECT_LE(x[j], ub[j] + 1e-6) << j;
        cost += obj[j] * x[j];
        for (int q = beg[j]; q < beg[j + 1]; ++q) act[ind[q]] += val[q] * x[j];
    }
    for (int i = 0; i < m; ++i) {
        const double tol = 1e-6 * (1.0 + std::fabs(rhs[i]));
        if (sense[i] != 'G') {
            EXPECT_LE(act[i], rhs[i] + tol) << i;
        }
        if (sense[i] != 'L') {
            EXPECT_GE(act[i], rhs[i] - tol) << i;
        }
    }
    EXPECT_NEAR(cost, objective, 1e-7 * (1.0 + std::fabs(objective)));
}

}  // namespace zelmo::test

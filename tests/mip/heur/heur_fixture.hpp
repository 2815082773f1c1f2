// Shared by the heuristic building-block tests: an environment opened
// through the API, small problems from dense rows, enumeration of the
// integer points of a box, and the known MIPLIB solutions.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "problem/row_interval.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::heurtest {

using Vec = std::vector<double>;

class HeurTest : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        api_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        env_ = reinterpret_cast<zlmenv*>(api_);
    }
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(api_, &lp_);
        ZLMcloseZELMO(&api_);
    }

    // Columns with bounds and types (NULL: an LP); rows given densely.
    ZLMLPptr make_problem(const Vec& obj, const Vec& lb, const Vec& ub, const char* types,
                          const std::vector<Vec>& rows, const std::string& sense, const Vec& rhs) {
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(api_, &status, "p");
        EXPECT_EQ(status, 0);
        const int n = static_cast<int>(obj.size());
        EXPECT_EQ(ZLMnewcols(api_, lp, n, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::vector<int> ind;
            Vec val;
            for (int j = 0; j < n; ++j)
                if (rows[i][j] != 0) {
                    ind.push_back(j);
                    val.push_back(rows[i][j]);
                }
            const int beg = 0;
            EXPECT_EQ(ZLMaddrows(api_, lp, 0, 1, static_cast<int>(ind.size()), &rhs[i], &sense[i], &beg, ind.data(),
                                 val.data(), nullptr, nullptr),
                      0);
        }
        EXPECT_EQ(chg_flush(env_, reinterpret_cast<zlmlp*>(lp)), 0);
        return lp;
    }

    // Reads a MIPLIB 3 model into lp_ and its known solution into x; false
    // (the test skips) without the data.
    bool read_miplib(const std::string& model, Vec* x, double* objective) {
        const std::string dir = std::string(ZELMO_TEST_DATA) + "/miplib3/";
        if (!std::ifstream(dir + model + ".mps.gz")) return false;
        int status = -1;
        lp_ = ZLMcreateprob(api_, &status, "m");
        EXPECT_EQ(ZLMreadcopyprob(api_, lp_, (dir + model + ".mps.gz").c_str(), nullptr), 0);
        EXPECT_EQ(chg_flush(env_, raw()), 0);
        x->assign(static_cast<std::size_t>(raw()->data->ncols), 0.0);
        std::ifstream in(dir + "solutions/" + model + ".sol");
        EXPECT_TRUE(in);
        std::string line, name;
        while (std::getline(in, line)) {
            if (line.rfind("# objective", 0) == 0) *objective = std::stod(line.substr(12));
            std::istringstream f(line);
            double v = 0;
            if (line.empty() || line[0] == '#' || !(f >> name >> v)) continue;
            int j = -1;
            EXPECT_EQ(ZLMgetcolindex(api_, lp_, name.c_str(), &j), 0) << name;
            if (j >= 0) (*x)[static_cast<std::size_t>(j)] = v;
        }
        return true;
    }

    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }

    ZLMENVptr api_ = nullptr;
    zlmenv* env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

// Whether x satisfies the dense rows (senses 'L', 'G', 'E') within tol.
inline bool satisfies(const std::vector<Vec>& rows, const std::string& sense, const Vec& rhs, const Vec& x,
                      double tol) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        double a = 0;
        for (std::size_t j = 0; j < x.size(); ++j) a += rows[i][j] * x[j];
        double lo = 0, hi = 0;
        row_interval(sense[i], rhs[i], 0, &lo, &hi);
        if (a < lo - tol || a > hi + tol) return false;
    }
    return true;
}

// Calls f on every integer point of the box.
template <class F>
void each_point(const Vec& lb, const Vec& ub, F f) {
    Vec x = lb;
    for (;;) {
        f(x);
        std::size_t j = 0;
        while (j < x.size() && x[j] + 1 > ub[j] + 1e-9) x[j] = lb[j], ++j;
        if (j == x.size()) return;
        x[j] += 1;
    }
}

}  // namespace zelmo::heurtest

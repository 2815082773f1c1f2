// What the factorization fixtures share: the four value/position copies as
// a typed-test list with an environment per test, the columns of a working
// problem, loading a column list into a problem, and the netlib paths.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {

using LuColumn = std::vector<std::pair<int, double>>;

template <class Pair>
struct Copy;
template <class V, class P>
struct Copy<std::pair<V, P>> {
    using value = V;
    using pos = P;
};
using Copies = ::testing::Types<std::pair<double, std::int64_t>, std::pair<double, std::int32_t>,
                                std::pair<long double, std::int64_t>, std::pair<long double, std::int32_t>>;

// One environment per test; fault injection and the 32-bit position limit
// are reset afterwards so that a failing test cannot leak them.
template <class T>
class LuCopiesTest : public ::testing::Test {
protected:
    using V = typename Copy<T>::value;
    using P = typename Copy<T>::pos;
    void SetUp() override {
        int status = -1;
        env_ = env_open(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        mem_fault_inject_after(0);
        lu_test_pos32_limit = 0;
        env_close(&env_);
    }
    template <class Problem>
    void make_copy(Problem& pb) {
        ASSERT_EQ((lu_create<V, P>(env_, pb.lp())), 0);
    }
    zlmenv* env_ = nullptr;
};

inline std::string netlib_path(const char* name) {
    return std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
}

// Reads a netlib model through the library and hands its data to use;
// false when the model cannot be read (the data folder may be absent).
template <class Use>
bool with_netlib_model(const char* name, Use&& use) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return false;
    ZLMLPptr lp = ZLMcreateprob(env, &status, name);
    const bool ok = lp != nullptr && ZLMreadcopyprob(env, lp, netlib_path(name).c_str(), nullptr) == 0;
    if (ok) use(static_cast<const lp_data*>(reinterpret_cast<zlmlp*>(lp)->data));
    if (lp != nullptr) ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return ok;
}

// Entries of variable j of the working problem: a structural column or a
// slack (its row and sign).
inline LuColumn lp_column(const zlmlp* lp, int j) {
    const lp_data* d = lp->data;
    LuColumn out;
    if (j < d->ncols_rng) {
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) out.push_back({d->matind[p], d->matval[p]});
    } else {
        out.push_back({d->slack_rows[j - d->ncols_rng], d->slack_sign[j - d->ncols_rng]});
    }
    return out;
}

// The structural columns of a read model.
inline std::vector<LuColumn> model_columns(const lp_data* d) {
    std::vector<LuColumn> cols(d->ncols);
    for (int j = 0; j < d->ncols; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            cols[j].push_back({d->matind[p], d->matval[p]});
    return cols;
}

// Copies the columns into lp with zero costs and bounds [0, ub].
inline void load_columns(zlmenv* env, zlmlp* lp, int m, const std::vector<LuColumn>& cols, const char* sense,
                         const double* rhs, const double* ub, const double* rngval) {
    const int n = static_cast<int>(cols.size());
    std::vector<std::int64_t> beg;
    std::vector<int> cnt, ind;
    std::vector<double> val, obj(n, 0.0), lb(n, 0.0);
    for (const auto& c : cols) {
        beg.push_back(static_cast<std::int64_t>(ind.size()));
        cnt.push_back(static_cast<int>(c.size()));
        for (auto& [r, v] : c) {
            ind.push_back(r);
            val.push_back(v);
        }
    }
    if (beg.empty()) beg.push_back(0);
    ind.push_back(0);
    val.push_back(0.0);
    EXPECT_EQ(lp_copy_lp(env, lp, n, m, 1, obj.data(), rhs, sense, beg.data(), cnt.data(), ind.data(), val.data(),
                         lb.data(), ub, rngval, nullptr, nullptr),
              0);
}

}  // namespace zelmo::test

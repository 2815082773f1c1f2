// Root tests that put a pass of their own in place of the search's through
// the test hooks. Each test puts the hooks back at its end, whatever it
// asserted, so the next test runs the search's own pass.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "mip/mip_fixture.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/search_body.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {

// The root pass's arguments as the search gives them to its first pass (or
// to a later one after the given restarts), no earlier bound and no polish.
inline root_pass_args first_pass_args(int first_pass = 1, int restarts = 0) {
    root_pass_args p{};
    p.restarts = restarts;
    p.gap_fraction = 0.3;
    p.best_bound = -1e75;
    p.polish_after_time = p.polish_after_dettime = 1e75;
    p.epint = 1e-5;
    p.first_pass = first_pass;
    return p;
}

class RootPassTest : public MipTest {
protected:
    void TearDown() override {
        bc_test_run_search = 0;
        bc_test_pass = nullptr;
        MipTest::TearDown();
    }

    // The shared MIPLIB 3 model in place of the fixture's problem, at one
    // thread, quiet and without presolve, so the pass sees the model's own
    // columns; false when the model is absent.
    bool read_miplib(const char* model) {
        const std::string file = miplib_dir() + model + ".mps.gz";
        if (!std::ifstream(file).good()) return false;
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, model);
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        return true;
    }

    // Columns with objective, bounds and types; rows as dense coefficient
    // lists.
    void build(const std::vector<double>& obj, const std::vector<double>& lb, const std::vector<double>& ub,
               const std::string& ctype, const std::vector<std::vector<double>>& rows, const std::string& sense,
               const std::vector<double>& rhs) {
        const int n = static_cast<int>(obj.size());
        std::vector<double> l = lb, u = ub;
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), l.data(), u.data(), ctype.c_str(), nullptr), 0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::vector<int> ind;
            std::vector<double> val;
            for (int j = 0; j < n; ++j)
                if (rows[i][j] != 0) {
                    ind.push_back(j);
                    val.push_back(rows[i][j]);
                }
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs[i], &sense[i], &beg, ind.data(),
                                 val.data(), nullptr, nullptr),
                      0);
        }
    }
};

}  // namespace zelmo::miptest

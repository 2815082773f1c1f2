// Root tests that put a pass of their own in place of the search's through
// the test hooks. Each test puts the hooks back at its end, whatever it
// asserted, so the next test runs the search's own pass.
#pragma once

#include <fstream>
#include <string>

#include "mip/mip_fixture.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/search_body.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {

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
};

}  // namespace zelmo::miptest

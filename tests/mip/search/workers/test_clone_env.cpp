// Worker clone environments: their settings, their tick counts carried back
// to the master, and their logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mip/failing_allocator.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "problem/modify.hpp"
#include "mip/search/workers/clone_env.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Each test gets an environment of its own, reached by two names for one object: api_ for the
// public ZLM calls and env_ for the internal functions and for fields such as clones and
// clone_count. Tests set parameters through api_, create clones from env_, and look at the clones
// directly. Creating a set of clones replaces the one before it, so a pointer taken from
// env_->clones is good only until the next clone_env_create. TearDown closes the environment
// through api_, with any clones still attached.
class CloneEnv : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        api_ = ZLMopenZELMO(&status);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // env_.
        ASSERT_EQ(status, 0);
        env_ = reinterpret_cast<zlmenv*>(api_);
    }
    void TearDown() override { ZLMcloseZELMO(&api_); }
    ZLMENVptr api_ = nullptr;
    zlmenv* env_ = nullptr;
};

TEST_F(CloneEnv, ClonesGetOneThreadTheirSeedAndGiveBackTheirTicks) {
    ASSERT_EQ(ZLMsetintparam(api_, ZLM_PARAM_THREADS, 4), 0);
    ASSERT_EQ(ZLMsetintparam(api_, ZLM_PARAM_RANDOMSEED, 1000), 0);
    // Gives the master a count above its starting value, so that a clone counter starting from
    // scratch would fall below before.
    clk_charge_env(env_, 500);
    const std::uint64_t before = clk_count(clk_current(env_));
    // The number of clones is the argument, not the thread parameter: three are made although
    // THREADS is 4.
    ASSERT_EQ(clone_env_create(env_, 3), 0);
    ASSERT_EQ(env_->clone_count, 3);
    for (int k = 0; k < 3; ++k) {
        zlmenv* c = env_->clones[k];
        EXPECT_EQ(param_int(c, ZLM_PARAM_THREADS), 1);
        // The seed is the master's plus the clone's index, here 1000, 1001 and 1002, so the clones
        // differ from one another but repeat from run to run.
        EXPECT_EQ(param_int(c, ZLM_PARAM_RANDOMSEED), 1000 + k);
        EXPECT_EQ(c->thread_number, k);
        // Each clone counts on its own counter, from the master's count.
        EXPECT_NE(clk_current(c), clk_current(env_));
        EXPECT_GE(clk_count(clk_current(c)), before);
    }
    // Only the middle clone is charged, with 1048576 ticks, so a carry-back that looked at just
    // the first or the last clone would miss it.
    clk_charge_env(env_->clones[1], 1u << 20);
    // Read now, because the next clone_env_create closes this clone and its counter.
    const std::uint64_t busiest = clk_count(clk_current(env_->clones[1]));
    // A second set closes the first and carries the busiest count back.
    ASSERT_EQ(clone_env_create(env_, 2), 0);
    EXPECT_EQ(env_->clone_count, 2);
    EXPECT_GE(clk_count(clk_current(env_)), busiest);
    const std::uint64_t after = clk_count(clk_current(env_));
    // A negative count is refused with the out-of-memory status, but the old set is closed all the
    // same: the count drops to 0, the array pointer is null, and the master's ticks do not go
    // back.
    EXPECT_EQ(clone_env_create(env_, -1), ZLMERR_NO_MEMORY);
    EXPECT_EQ(env_->clone_count, 0);
    EXPECT_EQ(env_->clones, nullptr);
    EXPECT_GE(clk_count(clk_current(env_)), after);
    // Clones left open are closed with the environment.
    ASSERT_EQ(clone_env_create(env_, 2), 0);
}

TEST_F(CloneEnv, CloneLogsAppendWithOneHeader) {
    // The process id keeps test runs at the same time out of each other's directories.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zelmo_clone_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_EQ(ZLMsetstrparam(api_, ZLM_PARAM_WORKDIR, dir.c_str()), 0);
    ASSERT_EQ(clone_env_create(env_, 1), 0);
    zlmenv* c = env_->clones[0];
    const auto log = dir / "clone0.log";
    // Without the setting and without a master log there is no clone log.
    ASSERT_EQ(clone_log_attach(env_, c, "p", 0, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(log));
    // The clone already exists when the setting changes, and the same clone then gets its log on
    // the next attach.
    ASSERT_EQ(ZLMsetintparam(api_, ZLM_PARAM_CLONELOG, 1), 0);
    ASSERT_EQ(clone_log_attach(env_, c, "p", 0, 0), 0);
    // Replacing the set closes the first clone and its log, so the attach below has to open the
    // existing file again.
    ASSERT_EQ(clone_env_create(env_, 1), 0);
    // After a restart the log is reopened for appending, with no header.
    ASSERT_EQ(clone_log_attach(env_, env_->clones[0], "p", 0, 1), 0);
    // Asking for zero clones closes the set, and with it the log, before the file is read.
    ASSERT_EQ(clone_env_create(env_, 0), 0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(s.rfind("\nLog for 'p' Clone_0 (V", 0), 0u) << s;
    // The header opens with a newline, which puts its "Log for" at index 1; a search from index 2
    // finds only a second header.
    EXPECT_EQ(s.find("Log for", 2), std::string::npos) << s;
    // An unopenable log is ignored.
    ASSERT_EQ(ZLMsetstrparam(api_, ZLM_PARAM_WORKDIR, (dir / "missing" / "deeper").c_str()), 0);
    ASSERT_EQ(clone_env_create(env_, 1), 0);
    EXPECT_EQ(clone_log_attach(env_, env_->clones[0], "p", 0, 0), 0);
    EXPECT_EQ(env_->clones[0]->log_file, nullptr);
    std::filesystem::remove_all(dir);
}

TEST_F(CloneEnv, SolveCopiesReachTheSourcesOptimum) {
    // max 5x + 4y  s.t. 6x + 4y <= 24, x + 2y <= 6: optimum 21 at (3, 1.5).
    int status = 0;
    ZLMLPptr src = ZLMcreateprob(api_, &status, "src");
    ASSERT_EQ(status, 0);
    const double obj[] = {5, 4}, lb[] = {0, 0}, ub[] = {1e20, 1e20};
    ASSERT_EQ(ZLMnewcols(api_, src, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {24, 6};
    const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {6, 4, 1, 2};
    ASSERT_EQ(ZLMaddrows(api_, src, 0, 2, 4, rhs, "LL", beg, ind, val, nullptr, nullptr), 0);
    // Sense -1 maximizes. Under minimization the optimum would be 0 at the origin; here both rows
    // bind at (3, 1.5), since 18 + 6 = 24 and 3 + 3 = 6, and the value is 15 + 6 = 21.
    ASSERT_EQ(ZLMchgobjsen(api_, src, -1), 0);
    zlmlp* s = reinterpret_cast<zlmlp*>(src);
    ASSERT_EQ(lpopt_solve_dual(env_, s, nullptr), 0);
    zlmlp* copy = nullptr;
    EXPECT_EQ(clone_lp_for_solve(env_, nullptr, &copy), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(copy, nullptr);
    // The first round passes a null copy and gets a new one, the second passes that copy back in.
    // The test never solves the copy itself, so the objective and status must be there when the
    // call returns. One lp_free afterwards is enough.
    for (int round = 0; round < 2; ++round) {  // made, then refreshed
        ASSERT_EQ(clone_lp_for_solve(env_, s, &copy), 0);
        ASSERT_NE(copy, nullptr);
        double value = 0;
        ASSERT_EQ(lp_get_objval(env_, copy, &value), 0);
        EXPECT_NEAR(value, 21, 1e-9);
        EXPECT_EQ(ZLMgetstat(api_, reinterpret_cast<ZLMLPptr>(copy)), ZLM_STAT_OPTIMAL);
    }
    lp_free(env_, &copy);
    ZLMfreeprob(api_, &src);

    mip_ext* ext = nullptr;
    ASSERT_EQ(mip_ext_alloc(env_, &ext, 1), 0);
    // Freeing nulls the caller's pointer, and both a null extension and a null address are
    // accepted, so clean-up code may call it twice.
    clone_mip_ext_free(env_, &ext, nullptr);
    EXPECT_EQ(ext, nullptr);
    clone_mip_ext_free(env_, &ext, nullptr);
    clone_mip_ext_free(env_, nullptr, nullptr);
}

// A worker's set-up on a MIPLIB 3 model: the clone log with its header, a
// node problem of its own that carries the source's relaxation solution
// (the same objective and values, and a re-solve needs no pivot), controls
// that search as the master's do, the node layout copied, and the
// column-type link shared, not copied. An allocation failure anywhere
// leaves nothing behind.
TEST_F(CloneEnv, WorkerSetUpCopiesTheNodeProblemControlsAndLayout) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/p0033.mps.gz";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int status = 0;
    ZLMLPptr api_lp = ZLMcreateprob(api_, &status, "p0033");
    ASSERT_EQ(ZLMreadcopyprob(api_, api_lp, path.c_str(), nullptr), 0);
    zlmlp* mip = reinterpret_cast<zlmlp*>(api_lp);
    ASSERT_EQ(chg_flush(env_, mip), 0);
    // The extension may already exist after the read, so it is created only when absent; the three
    // calls that follow build on it.
    if (mip->mip == nullptr) {
        ASSERT_EQ(mip_ext_create(env_, mip), 0);
    }
    ASSERT_EQ(mip_controls_create(env_, mip), 0);
    ASSERT_EQ(mip_nodedesc_create(env_, mip), 0);
    ASSERT_EQ(mip_node_lp_create(env_, mip), 0);
    // The node problem made by mip_node_lp_create hangs off the model as copy2. It is solved here
    // so that there is a basis and a solution to hand to the worker.
    zlmlp* source = mip->copy2;
    ASSERT_EQ(lpopt_solve_dual(env_, source, nullptr), 0);
    double source_obj = 0;
    ASSERT_EQ(lp_get_objval(env_, source, &source_obj), 0);
    const std::int32_t n = source->data->ncols;
    std::vector<double> source_x(static_cast<std::size_t>(n));
    ASSERT_EQ(lp_get_x(env_, source, source_x.data(), 0, n - 1), 0);
    // The source's column-type link, made as a copy's would be.
    const mip_node_link given{0, -1, nullptr, mip->data->ctype};
    ASSERT_EQ(clone_lp_coltype_link(env_, source, &given), 0);
    ASSERT_NE(source->node_link, nullptr);
    // The word comes out as the column count, not the 0 in given, while the marker and the type
    // array are taken as given.
    EXPECT_EQ(source->node_link->word, n);
    EXPECT_EQ(source->node_link->marker, -1);
    EXPECT_EQ(source->node_link->ctype, mip->data->ctype);
    EXPECT_EQ(clone_lp_coltype_link(env_, source, nullptr), 0);  // nothing to link: kept
    EXPECT_NE(source->node_link, nullptr);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zelmo_worker_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_EQ(ZLMsetstrparam(api_, ZLM_PARAM_WORKDIR, dir.c_str()), 0);
    ASSERT_EQ(ZLMsetintparam(api_, ZLM_PARAM_CLONELOG, 1), 0);
    ASSERT_EQ(clone_env_create(env_, 2), 0);
    zlmenv* c = env_->clones[1];
    zlmlp* node = nullptr;
    mip_ext* ext = nullptr;
    ASSERT_EQ(clone_log_open(env_, mip, c, &node, &ext, 1, 1), 0);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(ext, nullptr);
    EXPECT_NE(node, source);
    EXPECT_EQ(node->base, nullptr);
    EXPECT_EQ(node->data->ncols, n);
    EXPECT_EQ(node->data->nrows, source->data->nrows);
    ASSERT_NE(node->node_link, nullptr);
    // The link is the worker's own but points at the model's type array, so the model must outlive
    // the node problem.
    EXPECT_NE(node->node_link, source->node_link);
    EXPECT_EQ(node->node_link->ctype, mip->data->ctype);
    const search_controls* mine = mip->mip->controls;
    ASSERT_NE(ext->controls, nullptr);
    EXPECT_EQ(std::memcmp(&ext->controls->s, &mine->s, sizeof mine->s), 0);
    EXPECT_EQ(ext->controls->ncols, mine->ncols);
    const node_desc* a = mip->mip->node_desc;
    const node_desc* b = ext->node_desc;
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->nclasses, a->nclasses);
    EXPECT_EQ(std::memcmp(b->zero_c, a->zero_c, sizeof a->zero_c), 0);
    // The class starts have one entry more than there are classes, hence the + 1 to cover the
    // closing one.
    EXPECT_TRUE(std::equal(a->class_start, a->class_start + a->nclasses + 1, b->class_start));
    EXPECT_TRUE(std::equal(a->col_order, a->col_order + n, b->col_order));
    EXPECT_TRUE(std::equal(a->col_position, a->col_position + n, b->col_position));
    ASSERT_NE(b->bounds, nullptr);
    EXPECT_NE(b->bounds, a->bounds);

    // The worker takes the basis, then the solution.
    ASSERT_EQ(lp_copy_basis_from(c, source, node), 0);
    ASSERT_EQ(clone_node_solution_copy(c, source, node), 0);
    double obj = 0;
    // No solve has run on node yet, so this value can come only from the copied solution.
    ASSERT_EQ(lp_get_objval(c, node, &obj), 0);
    EXPECT_DOUBLE_EQ(obj, source_obj);
    std::vector<double> x(static_cast<std::size_t>(n));
    ASSERT_EQ(lp_get_x(c, node, x.data(), 0, n - 1), 0);
    EXPECT_EQ(x, source_x);
    ASSERT_EQ(lpopt_solve_dual(c, node, nullptr), 0);
    ASSERT_EQ(lp_get_objval(c, node, &obj), 0);
    EXPECT_NEAR(obj, source_obj, 1e-9 * (1 + std::fabs(source_obj)));
    // Starting from the source's optimal basis, the re-solve has nothing to pivot; a basis lost in
    // the copy would show up here as iterations.
    EXPECT_EQ(lp_get_itcnt(c, node, nullptr), 0);
    clone_mip_ext_free(c, &ext, node);
    lp_free(c, &node);

    // Every allocation refused in turn: the set-up fails cleanly.
    mem_allocator* saved = c->allocator;
    int first_success = -1;
    // Each pass moves the refusal one allocation further on, until k exceeds what the set-up needs
    // and it succeeds. If 400 passes are not enough, first_success stays -1 and the check after
    // the loop fails; a value above 0 also shows that at least one refusal was reported.
    for (int k = 0; k < 400 && first_success < 0; ++k) {
        miptest::failing_allocator fail(saved, k);
        c->allocator = &fail.ops;
        const int rc = clone_log_open(env_, mip, c, &node, &ext, 1, 0);
        // Restored before anything else, since fail lives only for this pass and later frees must
        // go through the real allocator.
        c->allocator = saved;
        if (rc == 0) {
            first_success = k;
            break;
        }
        EXPECT_EQ(node, nullptr) << k;
        EXPECT_EQ(ext, nullptr) << k;
    }
    EXPECT_GT(first_success, 0);
    // The successful pass left a complete node problem and extension behind, which are released
    // here.
    clone_mip_ext_free(c, &ext, node);
    lp_free(c, &node);

    // Closes the clones and their logs before clone1.log is read.
    ASSERT_EQ(clone_env_create(env_, 0), 0);
    EXPECT_EQ(env_->clones, nullptr);  // nothing left for the destructor to miss
    std::ifstream in(dir / "clone1.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind("\nLog for '" + std::string(mip->data->name) + "' Clone_1 (V", 0), 0u) << text.str();
    ZLMfreeprob(api_, &api_lp);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zelmo

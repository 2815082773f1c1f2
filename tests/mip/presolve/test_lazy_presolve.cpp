// Lazy constraints around presolve: the reductions turned off while lazy
// rows or a lazy-constraint callback exist, the check of a point presolve
// made by itself against the lazy rows, and the case of a callback without
// stored rows, where presolve must not hand back such a point at all.
#include <string>

#include "mip/cut_sets.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "presolve/presolve_fixture.hpp"
#include "runtime/callbacks.hpp"

namespace zelmo::test {
namespace {

class LazyPresolve : public PresolveTest {
protected:
    void SetUp() override {
        PresolveTest::SetUp();
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanLog], &log_, capture), 0);
    }
    static void callback() {}
    void set_callback() {
        lim_set_mip_control_callback(env_, kCbLazyConstraint, reinterpret_cast<cb_any_fn>(&callback), nullptr);
    }
    // Lazy rows x0 + x1 <= rhs[i] with the given senses.
    void add_lazy(zlmlp* lp, const std::string& sense, const std::vector<double>& rhs) {
        std::vector<std::int64_t> beg;
        std::vector<int> ind;
        std::vector<double> val;
        for (std::size_t i = 0; i < sense.size(); ++i) {
            beg.push_back(static_cast<std::int64_t>(ind.size()));
            ind.insert(ind.end(), {0, 1});
            val.insert(val.end(), {1.0, 1.0});
        }
        ASSERT_EQ(mip_add_lazy(env_, lp, static_cast<int>(sense.size()), static_cast<std::int64_t>(ind.size()),
                               rhs.data(), sense.data(), beg.data(), ind.data(), val.data(), nullptr),
                  0);
    }
    // min x0 + x1 with x0 + x1 >= 3 over integers in [0, 2]: presolve fixes
    // both columns (dual fixing and the row) and leaves nothing.
    zlmlp* fixed_by_presolve() {
        small_lp s;
        s.rows = 1;
        s.cols = 2;
        s.entries = {{0, 0, 1}, {0, 1, 1}};
        s.lb = {0, 0};
        s.ub = {2, 1};
        s.rhs = {3};
        s.sense = "G";
        s.ctype = "II";
        s.obj = {1, 1};
        return build(s);
    }
    std::string log_;
};

TEST_F(LazyPresolve, SettingsTurnReductionsOffAndSayWhy) {
    struct settings_case {
        const char* what;
        bool rows, callback;
        int reduce, prelinear;
        int reduce_after, prelinear_after;
        int lines;
    } cases[] = {
        {"nothing lazy", false, false, 3, 1, 3, 1, 0},
        {"lazy rows, both reductions", true, false, 3, 1, 1, 0, 3},
        {"lazy rows, dual only", true, false, 2, 0, 0, 0, 2},
        {"callback only, primal only", false, true, 1, 0, 1, 0, 0},
        {"callback, nonlinear on", false, true, 1, 1, 1, 0, 2},
    };
    for (const settings_case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.clear();
        lim_set_mip_control_callback(env_, kCbLazyConstraint, nullptr, nullptr);
        zlmlp* lp = fixed_by_presolve();
        if (c.rows) add_lazy(lp, "L", {5});
        if (c.callback) set_callback();
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_REDUCE, c.reduce), 0);
        ASSERT_EQ(param_set_int(env_, ZLM_PARAM_PRELINEAR, c.prelinear), 0);
        mpre_lazy_settings(env_, lp, c.reduce, c.prelinear);
        EXPECT_EQ(param_int(env_, ZLM_PARAM_REDUCE), c.reduce_after);
        EXPECT_EQ(param_int(env_, ZLM_PARAM_PRELINEAR), c.prelinear_after);
        int lines = 0;
        for (char ch : log_) lines += ch == '\n';
        EXPECT_EQ(lines, c.lines) << log_;
        if (c.lines > 0) {
            EXPECT_EQ(log_.rfind("Lazy constraint(s) or lazy constraint callback is present.\n", 0), 0u);
        }
        EXPECT_EQ(log_.find("(ZLM_PARAM_REDUCE)") != std::string::npos, c.reduce != c.reduce_after);
    }
}

TEST_F(LazyPresolve, FirstViolatedRowIsReported) {
    zlmlp* lp = fixed_by_presolve();
    // At x = (2, 1): activity 3 in every row; row 3 is violated by exactly
    // the tolerance, which is no violation.
    add_lazy(lp, "LGELL", {5, 1, 3, 2.5, 2});
    const double x[2] = {2, 1};
    std::int32_t row = 0;
    EXPECT_EQ(mpre_check_lazy_rows(env_, lp, x, 0.5, 1, &row), ZLMERR_PRESLV_INF);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(results_, "Infeasibile due to lazy constraint 4: 1 <= 0.\n");
    results_.clear();
    EXPECT_EQ(mpre_check_lazy_rows(env_, lp, x, 1.5, 1, &row), 0);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(results_, "");
}

TEST_F(LazyPresolve, PointMadeByPresolveIsCheckedAgainstLazyRows) {
    struct restore_case {
        double rhs;
        int status;
        const char* message;
    } cases[] = {{2.0, ZLMERR_PRESLV_INF, "Infeasibile due to lazy constraint 0: 1 <= 0."}, {3.0, 0, nullptr}};
    for (const restore_case& c : cases) {
        SCOPED_TRACE(c.rhs);
        results_.clear();
        zlmlp* lp = fixed_by_presolve();
        add_lazy(lp, "L", {c.rhs});
        ASSERT_EQ(mpre_presolve(env_, lp, 0), 0);
        ASSERT_NE(lp->presolve, nullptr);
        // The lazy rows keep an empty reduced problem; without it the point
        // is presolve's own.
        zlmlp*& red = lp->presolve->reduced_lp;
        if (red != nullptr) {
            ASSERT_EQ(red->data->ncols, 0) << results_;
            lp_free(env_, &red);
        }
        EXPECT_EQ(mpre_restore_mip_solution(env_, lp), c.status);
        EXPECT_EQ(c.message != nullptr && results_.find(c.message) != std::string::npos, c.message != nullptr)
            << results_;
    }
}

// With a callback and no stored rows the point could be checked against
// nothing the callback knows: presolve gives the problem back unreduced.
TEST_F(LazyPresolve, CallbackWithoutStoredRowsKeepsTheProblemUnreduced) {
    zlmlp* lp = fixed_by_presolve();
    EXPECT_EQ(mpre_presolve(env_, lp, 0), 0);
    ASSERT_NE(lp->presolve, nullptr);
    EXPECT_EQ(lp->presolve->reduced_lp, nullptr);
    set_callback();
    zlmlp* again = fixed_by_presolve();
    EXPECT_EQ(mpre_presolve(env_, again, 0), 0);
    EXPECT_EQ(again->presolve, nullptr);
    lim_set_mip_control_callback(env_, kCbLazyConstraint, nullptr, nullptr);
}

}  // namespace
}  // namespace zelmo::test

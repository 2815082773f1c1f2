// Search controls: parameter settings against the values one run resolves
// them to (automatic choices, emphasis, memory and numerical emphasis),
// the run-time part as built, and the life cycle of the MIP extension.
#include <functional>
#include <string>

#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip_fixture.hpp"
#include "runtime/arena.hpp"

namespace zelmo::miptest {
namespace {

// Writes parameters by number into the environment, has the MIP extension resolve them into one
// controls record, and compares that record with literal expected values. Settings take effect
// only at a build, so each check follows the order set, build, read. The record hangs off the
// problem's extension and is replaced by the next build, so a reference to it lasts only until
// then. The last test works on two extensions of its own and needs no build.
class SearchControls : public MipTest {
public:
    // Creates the extension only when the problem has none, so repeated builds in a test reuse it
    // and renew just the controls. The checks are EXPECT because gtest's ASSERT macros need a
    // function returning void.
    const search_controls& build() {
        if (raw()->mip == nullptr) { EXPECT_EQ(mip_ext_create(raw_env(), raw()), 0); }
        EXPECT_EQ(mip_controls_create(raw_env(), raw()), 0);
        return *raw()->mip->controls;
    }
    // Public because the table's lambdas call it through a SearchControls pointer, which a derived
    // test class could not do with a protected member. A failed ASSERT leaves only this helper,
    // not the calling test.
    void set_int(int id, int v) { ASSERT_EQ(param_set_int(raw_env(), id, v), 0) << id; }
    void set_long(int id, std::int64_t v) { ASSERT_EQ(param_set_long(raw_env(), id, v), 0) << id; }
    void set_dbl(int id, double v) { ASSERT_EQ(param_set_dbl(raw_env(), id, v), 0) << id; }
};

// The column types matter: with integer columns relax_presolve defaults to 1 here, while the
// all-continuous problem of the next test gets 0.
TEST_F(SearchControls, SettingsResolveAsTabled) {
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "BBIC"), 0);
    struct row {
        const char* what;
        // Takes the fixture as an argument, so the lambdas capture nothing and the table can stay
        // static in form.
        std::function<void(SearchControls*)> set;
        std::function<bool(const search_settings&)> holds;
    };
    const row rows[] = {
        {"defaults", [](SearchControls*) {},
         [](const search_settings& s) {
             // An automatic choice shows in its flag, not its value: node_alg is 2 with
             // node_alg_auto 1 here, and a given algorithm turns that flag to 0.
             return s.var_select == 2 && s.node_alg == 2 && s.node_alg_auto == 1 && s.rins_freq == -1 &&
                    s.backtrack == 0.9999 && s.relax_presolve == 1 && s.kappa_level == -1 &&
                    s.int_tol == 1e-5 && s.int_tol_cur == 1e-5 && s.submip_node_limit_cur == 500 &&
                    s.primal_pricing_auto == 1 && s.dual_pricing_auto == 1 && s.node_file == 1;
         }},
        {"display 5 forces interval 1", [](SearchControls* t) {
             t->set_int(2012, 5);
             t->set_long(2013, 77);
         },
         [](const search_settings& s) { return s.display_interval == 1; }},
        {"display 4 keeps the interval", [](SearchControls* t) {
             t->set_int(2012, 4);
             t->set_long(2013, 77);
         },
         [](const search_settings& s) { return s.display_interval == 77; }},
        {"RINS -2", [](SearchControls* t) { t->set_long(2061, -2); },
         [](const search_settings& s) { return s.rins_freq == 100; }},
        {"RINS 7", [](SearchControls* t) { t->set_long(2061, 7); },
         [](const search_settings& s) { return s.rins_freq == 7; }},
        {"sub-algorithm given", [](SearchControls* t) { t->set_int(2026, 1); },
         [](const search_settings& s) { return s.node_alg == 1 && s.node_alg_auto == 0; }},
        {"feasibility emphasis", [](SearchControls* t) { t->set_int(2058, 1); },
         [](const search_settings& s) {
             return s.var_select == 4 && s.node_select == 2 && s.backtrack == 1.0;
         }},
        {"feasibility emphasis, strong branching asked for", [](SearchControls* t) {
             // The caller's choice wins over the emphasis: var_select ends at 3, not the 4 that
             // emphasis 1 picks alone.
             t->set_int(2058, 1);
             t->set_int(2028, 3);
         },
         [](const search_settings& s) { return s.var_select == 3; }},
        {"optimality emphasis", [](SearchControls* t) { t->set_int(2058, 2); },
         [](const search_settings& s) { return s.backtrack == 0.01 && s.strong_it_limit == 100; }},
        {"best-bound emphasis", [](SearchControls* t) { t->set_int(2058, 3); },
         [](const search_settings& s) { return s.backtrack == 0.0 && s.strong_it_limit == 100000; }},
        {"best-bound emphasis with a backtrack of the caller", [](SearchControls* t) {
             // 0.99989 lies only 0.00001 from the default 0.9999, yet must count as given;
             // otherwise the emphasis would put 0.0 there, and 100000 in place of the 5.
             t->set_int(2058, 3);
             t->set_dbl(2002, 0.99989);
             t->set_long(2046, 5);
         },
         [](const search_settings& s) { return s.backtrack == 0.99989 && s.strong_it_limit == 5; }},
        {"hidden-feasibility emphasis", [](SearchControls* t) { t->set_int(2058, 4); },
         [](const search_settings& s) {
             return s.rins_freq == 100 && s.dive_type == 3 && s.p2089 == 20000 && s.repair_tries == 10;
         }},
        {"hidden-feasibility emphasis, heuristics off", [](SearchControls* t) {
             // Turning heuristics off undoes part of the emphasis: rins_freq goes from 100 to -1
             // and p2089 from 20000 to 0, but dive_type stays 3.
             t->set_int(2058, 4);
             t->set_long(2031, -1);
         },
         [](const search_settings& s) { return s.rins_freq == -1 && s.p2089 == 0 && s.dive_type == 3; }},
        {"memory emphasis", [](SearchControls* t) { t->set_int(1082, 1); },
         [](const search_settings& s) { return s.relax_presolve == 0 && s.node_file == 3; }},
        {"numerical emphasis", [](SearchControls* t) { t->set_int(1083, 1); },
         [](const search_settings& s) { return s.kappa_level == 1; }},
        {"kappa statistics given", [](SearchControls* t) { t->set_int(2137, 2); },
         [](const search_settings& s) { return s.kappa_level == 2; }},
        {"minimum infeasibility kept", [](SearchControls* t) { t->set_int(2028, -1); },
         [](const search_settings& s) { return s.var_select == -1; }},
        {"pricing given", [](SearchControls* t) {
             t->set_int(1029, 2);
             t->set_int(1009, 2);
         },
         [](const search_settings& s) { return s.primal_pricing_auto == 0 && s.dual_pricing_auto == 0; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Without this a row would inherit earlier settings, such as the 7 that the RINS row
        // leaves in parameter 2061.
        ASSERT_EQ(ZLMsetdefaults(env_), 0);
        r.set(this);
        EXPECT_TRUE(r.holds(build().s));
    }
}

TEST_F(SearchControls, RunTimePartAndLifeCycle) {
    const search_controls& c = build();
    // Without non-continuous columns or sets the integer space is 1.
    EXPECT_EQ(c.int_space, 1);
    EXPECT_EQ(c.s.relax_presolve, 0);
    EXPECT_EQ(c.ncols, 4);
    EXPECT_EQ(c.row_space, 2 * 2 + 2);
    EXPECT_EQ(c.node_objective, -1e37);
    EXPECT_EQ(c.heur_fraction[0], 0.8);
    EXPECT_EQ(c.heur_fraction[20], 0.8);
    EXPECT_EQ(c.heur_fraction_step[20], 0.15);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(c.trial_stamp[j], -1);
        EXPECT_EQ(c.trial_down_cost[j], 0.0);
    }
    EXPECT_GE(c.search_threads, 1);
    // The scratch cache hands back what it was given, of its one length.
    search_controls* w = raw()->mip->controls;
    double* a = wbuf_get_dbl(raw_env(), w->scratch, w->col_len);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(wbuf_get_dbl(raw_env(), w->scratch, w->col_len + 1), nullptr);
    double* kept = a;
    // Takes the pointer's address and nulls it, so the copy in kept is needed to recognise the
    // buffer when it comes back.
    wbuf_put_dbl(w->scratch, &a, w->col_len);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(wbuf_get_dbl(raw_env(), w->scratch, w->col_len), kept);
    // A work array still out when the record goes is taken back with it.
    w->work8[0] = kept;
    // Sets count towards the integer space; a second build replaces the first.
    const int beg[] = {0, 1, 2};
    // Three sets of one member each, on columns 0, 1 and 2. Column 0 is also the integer column,
    // yet the expected space is 3, not 1 + 3 = 4.
    const int ind[] = {0, 1, 2};
    const double wt[] = {1, 1, 1};
    ASSERT_EQ(ZLMaddsos(env_, lp_, 3, 3, "111", beg, ind, wt, nullptr), 0);
    ASSERT_EQ(ZLMcopyctype(env_, lp_, "ICCC"), 0);
    // From here on c and w refer to the replaced record and must not be used.
    const search_controls& again = build();
    EXPECT_EQ(again.int_space, 3);
    EXPECT_EQ(again.row_space, 2 * 2 + 2 + 3);
    EXPECT_NE(again.pc_up, nullptr);
    // A reset keeping order and starts keeps the record; flags 0 frees it.
    mip_ext_reset(raw_env(), raw(), 3);
    ASSERT_NE(raw()->mip, nullptr);
    EXPECT_EQ(raw()->mip->controls, nullptr);
    mip_ext_reset(raw_env(), raw(), 0);
    EXPECT_EQ(raw()->mip, nullptr);
    // Controls are not built without an extension: the call fails with 1004, which is why build()
    // creates the extension first.
    EXPECT_EQ(mip_controls_create(raw_env(), raw()), 1004);
}

TEST_F(SearchControls, BorrowedSymmetryGroupIsReleasedOnce) {
    mip_ext* owner = nullptr;
    mip_ext* borrower = nullptr;
    ASSERT_EQ(mip_ext_alloc(raw_env(), &owner, 1), 0);
    ASSERT_EQ(mip_ext_alloc(raw_env(), &borrower, 1), 0);
    owner->sym_group = reinterpret_cast<sym_group*>(owner);  // any non-NULL marker
    borrower->sym_group = owner->sym_group;
    // The borrower reaches the owner's mutex through this pointer, so the owner must still exist
    // when the borrower releases.
    borrower->group_owner_lock = &owner->lock;
    owner->group_users = 1;
    // Drops the user count from 1 to 0 and clears the borrower's pointer, but leaves the owner's
    // group in place even at zero users.
    mip_release_symmetry(raw_env(), borrower);
    EXPECT_EQ(owner->group_users, 0);
    EXPECT_EQ(owner->sym_group, reinterpret_cast<sym_group*>(owner));
    EXPECT_EQ(borrower->sym_group, nullptr);
    owner->sym_group = nullptr;
    // Neither record is attached to the problem, so both are freed by hand, each mutex destroyed
    // before the memory holding it goes.
    for (mip_ext* x : {owner, borrower}) {
        pthread_mutex_destroy(&x->lock);
        mem_free(env_allocator(raw_env()), x);
    }
}

}  // namespace
}  // namespace zelmo::miptest

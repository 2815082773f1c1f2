// The LP and QP test catalogues: the LP optimizers first, then the pricing
// and perturbation variants of the winning simplex method; the QP methods
// in one batch. A test never sets a parameter the caller fixed.
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Builds lists of named parameter tests, runs them over a problem set and reports the best one.
// Tests are gathered in a list, tune_run fills results that are read back by test position, and
// tune_report fills best from them. The LP path can run twice: a first batch compares optimizers,
// tune_lp_batch2_method judges them, and simplex variants are then appended to the same list and
// results. The order of the add_test calls is therefore part of the logic: with the LP method
// free, test 0 must be dual and test 1 primal.
constexpr int kParamLpMethod = 1062;
constexpr int kParamQpMethod = 1063;
constexpr int kParamDualPricing = 1009;
constexpr int kParamPrimalPricing = 1029;
constexpr int kParamPerturb = 1027;
constexpr int kTypeLong = 4;

// Sifting pays when the problems have far more columns than rows.
constexpr double kSiftAspect = 10.0;
// Compared with the mean column count over the set, not with the size of a single problem.
constexpr double kSiftColumns = 100000.0;
// A later optimizer that finishes as often as the winner and in less than
// two thirds of its time leaves no room for simplex variants.
constexpr double kBatch2Speedup = 1.5;

// One parameter id with its integer value; tune_put_setting decides whether it is stored as an int
// or a long.
struct setting {
    int id;
    int value;
};

// A named test of the given settings, each through the fixed-set rule; a
// test left empty by that rule is dropped unless always is set.
int add_test(zlmenv* env, tune_test_list* list, const param_set* fixed, const char* name,
             std::initializer_list<setting> settings, bool always) {
    int st = 0;
    param_set* test = param_set_create(env, 4, 1, &st);
    if (test == nullptr) return st;
    for (const setting& s : settings) {
        // A setting the caller fixed is skipped with status 0, so the loop can succeed and still
        // leave fewer settings than were listed, or none.
        st = tune_put_setting(env, fixed, test, s.id, s.value);
        if (st != 0) break;
    }
    // With dual pricing fixed, dual_steep1 ends with a count of 0 and is dropped without an error.
    // Tests that are empty by design, such as dual and defaults, get in through always.
    if (st == 0 && (always || param_set_count(test) > 0)) st = tune_test_list_add(env, list, test, name);
    param_set_free(env, &test);
    return st;
}

// Owner of the list and results of one catalogue run. Its destructor runs on every return, so the
// early error returns in the two drivers below need no cleanup of their own.
struct owned_list {
    zlmenv* env;
    tune_test_list* list = nullptr;
    tune_results* results = nullptr;
    ~owned_list() {
        tune_results_free(env, &results);
        tune_test_list_free(env, &list);
    }
};

// A failure part way leaves the list in o, where the owner's destructor frees it. Base and fixed
// settings are attached before a test is added.
int make_list(zlmenv* env, const tune_context& ctx, owned_list* o) {
    int st = 0;
    o->list = tune_test_list_create(env, &st);
    if (st == 0) st = tune_test_list_set_base(env, o->list, ctx.base);
    if (st == 0) st = tune_test_list_set_fixed(env, o->list, ctx.fixed);
    return st;
}

}  // namespace

// Returns 0 both when the value is stored and when the caller fixed the id, so a caller that must
// tell the two apart has to look at the set's count. The type lookup is needed because int and
// long parameters have separate put functions.
int tune_put_setting(zlmenv* env, const param_set* fixed, param_set* test, int id, int value) {
    if (param_set_contains(fixed, id, clk_current(env))) return 0;
    int type = 0;
    if (int st = param_type_by_id(env, id, &type); st != 0) return st;
    return type == kTypeLong ? param_set_put_long(env, test, id, value) : param_set_put_int(env, test, id, value);
}

int tune_put_setting_dbl(zlmenv* env, const param_set* fixed, param_set* test, int id, double value) {
    if (param_set_contains(fixed, id, clk_current(env))) return 0;
    return param_set_put_dbl(env, test, id, value);
}

// Averages over the set, so one very wide problem can carry others. With 300000 columns by 9999
// rows and 20000 by 19999, the aspects are 30 and 1, their mean 15.5 and the mean column count
// 160000, and sifting is tried. A null or empty set gives 0 before the divisions by count.
int tune_lp_wants_sifting(const tune_problem_set* set) {
    if (set == nullptr || set->count == 0) return 0;
    double aspect = 0.0, cols = 0.0;
    for (int i = 0; i < set->count; ++i) {
        const tune_problem& e = set->entries[i];
        // The added 1 keeps the ratio finite for a problem without rows.
        aspect += static_cast<double>(e.num_cols) / (static_cast<double>(e.num_rows) + 1.0);
        cols += static_cast<double>(e.num_cols);
    }
    clk_charge_env(nullptr, static_cast<std::uint64_t>(set->count));
    return aspect / set->count > kSiftAspect && cols / set->count > kSiftColumns ? 1 : 0;
}

int tune_lp_first_batch(zlmenv* env, const tune_problem_set* set, const param_set* fixed, tune_test_list* list) {
    // With the method fixed there are no optimizers to compare; a single empty test measures the
    // base and fixed settings as they are.
    if (param_set_contains(fixed, kParamLpMethod, clk_current(env))) return add_test(env, list, fixed, "defaults", {}, true);
    // Carries no setting and relies on the method left by the base settings. It must stay first
    // and primal second, since tune_lp_batch2_method reads results 0 and 1 as these two.
    int st = add_test(env, list, fixed, "dual", {}, true);
    if (st == 0) st = add_test(env, list, fixed, "primal", {{kParamLpMethod, ZLM_ALG_PRIMAL}}, false);
    if (st == 0) st = add_test(env, list, fixed, "barrier", {{kParamLpMethod, ZLM_ALG_BARRIER}}, false);
    if (st == 0 && tune_lp_wants_sifting(set))
        st = add_test(env, list, fixed, "sifting", {{kParamLpMethod, ZLM_ALG_SIFTING}}, false);
    if (st == 0) st = add_test(env, list, fixed, "network", {{kParamLpMethod, ZLM_ALG_NET}}, false);
    return st;
}

// Picks the simplex method whose variants are worth a second batch. Returns -1 when dual or primal
// has no runs, 0 when another optimizer is clearly better, and otherwise the winner's method code.
int tune_lp_batch2_method(const tune_results* results, int batch1_count) {
    tune_stats dual{}, primal{};
    tune_stats_compute(results, 0, &dual, nullptr);
    tune_stats_compute(results, 1, &primal, nullptr);
    if (dual.runs == 0 || primal.runs == 0) return -1;
    // The smaller unsolved share wins, and time decides only between equal shares. A full tie
    // stays with dual.
    const bool primal_wins = primal.unsolved_share < dual.unsolved_share ||
                             (primal.unsolved_share == dual.unsolved_share && dual.solved_time > primal.solved_time);
    const tune_stats& w = primal_wins ? primal : dual;
    for (int k = 2; k < batch1_count; ++k) {
        tune_stats s{};
        tune_stats_compute(results, k, &s, nullptr);
        if (s.runs == 0) continue;
        // With equal shares and a simplex winner at 50, a barrier time of 30 returns 0, as 50 >
        // 45; a time of 40 does not, as 50 < 60. A smaller unsolved share returns 0 whatever the
        // times.
        if (s.unsolved_share < w.unsolved_share ||
            (s.unsolved_share == w.unsolved_share && w.solved_time > kBatch2Speedup * s.solved_time))
            return 0;
    }
    return primal_wins ? ZLM_ALG_PRIMAL : ZLM_ALG_DUAL;
}

// Appends the variants of one simplex method; any method other than dual gets the primal ones, so
// the caller filters the code first. Dual variants do not name the method, just as the dual test
// does not.
int tune_lp_second_batch(zlmenv* env, const param_set* fixed, int method, tune_test_list* list) {
    int st = 0;
    if (method == ZLM_ALG_DUAL) {
        st = add_test(env, list, fixed, "dual_steep1", {{kParamDualPricing, ZLM_DPRIIND_STEEP}}, false);
        if (st == 0) st = add_test(env, list, fixed, "dual_steep2", {{kParamDualPricing, ZLM_DPRIIND_FULLSTEEP}}, false);
        if (st == 0) st = add_test(env, list, fixed, "dual_devex", {{kParamDualPricing, ZLM_DPRIIND_DEVEX}}, false);
        if (st == 0) st = add_test(env, list, fixed, "simplex_perturb", {{kParamPerturb, 1}}, false);
        return st;
    }
    // The primal variants name the method again because a test does not inherit from the first
    // batch's winner. If the caller fixed the method, that entry is skipped and the pricing
    // setting alone remains.
    st = add_test(env, list, fixed, "primal_devex", {{kParamLpMethod, ZLM_ALG_PRIMAL}, {kParamPrimalPricing, ZLM_PPRIIND_DEVEX}}, false);
    if (st == 0)
        st = add_test(env, list, fixed, "primal_partial",
                      {{kParamLpMethod, ZLM_ALG_PRIMAL}, {kParamPrimalPricing, ZLM_PPRIIND_PARTIAL}}, false);
    if (st == 0)
        st = add_test(env, list, fixed, "primal_steep", {{kParamLpMethod, ZLM_ALG_PRIMAL}, {kParamPrimalPricing, ZLM_PPRIIND_STEEP}}, false);
    if (st == 0)
        st = add_test(env, list, fixed, "simplex_perturb", {{kParamLpMethod, ZLM_ALG_PRIMAL}, {kParamPerturb, 1}}, false);
    return st;
}

// As in the LP batch, the first test is empty and always added, here under the name barrier; the
// others set the QP method to 2 for dual and 1 for primal.
int tune_qp_tests_build(zlmenv* env, const param_set* fixed, tune_test_list* list) {
    if (param_set_contains(fixed, kParamQpMethod, clk_current(env))) return add_test(env, list, fixed, "defaults", {}, true);
    int st = add_test(env, list, fixed, "barrier", {}, true);
    if (st == 0) st = add_test(env, list, fixed, "dual", {{kParamQpMethod, 2}}, false);
    if (st == 0) st = add_test(env, list, fixed, "primal", {{kParamQpMethod, 1}}, false);
    return st;
}

int tune_lp_tests(zlmenv* env, tune_problem_set* set, const tune_context& ctx, param_set** best, int* tune_status) {
    *best = nullptr;
    owned_list o{env};
    int st = make_list(env, ctx, &o);
    // Stays -1 while the method is free; a value of 0 or more later replaces the comparison of the
    // first batch.
    int fixed_method = -1;
    if (st == 0 && param_set_contains(ctx.fixed, kParamLpMethod, clk_current(env))) {
        (void)param_set_get_int(ctx.fixed, kParamLpMethod, &fixed_method, clk_current(env));
    }
    if (st == 0) st = tune_lp_first_batch(env, set, ctx.fixed, o.list);
    if (st != 0) return st;
    // Size before the variants are appended: both the bound for judging the first batch and the
    // index of the first variant. Without sifting it is 4, so variants start at 4.
    const int batch1 = o.list->count;
    double progress = 0.0;
    st = tune_run(env, set, o.list, 1, ctx.measure, 0, ctx.time_limit, ctx.tick_limit, ctx.run_limit, ctx.timer,
                  ctx.deterministic, -2, &progress, &o.results, tune_status);
    if (st != 0) return st;
    const int method = fixed_method >= 0 ? fixed_method : tune_lp_batch2_method(o.results, batch1);
    // Neither simplex run left a record: nothing to compare, nothing to report.
    if (method < 0) return 0;
    // A nonzero tuning status skips the second batch, but the results gathered so far are still
    // reported. Method code 0 also ends here.
    if (*tune_status == 0 && (method == ZLM_ALG_PRIMAL || method == ZLM_ALG_DUAL)) {
        if ((st = tune_lp_second_batch(env, ctx.fixed, method, o.list)) != 0) return st;
        // If the caller fixed the pricing and perturbation parameters as well as the method, every
        // variant is dropped and there is nothing to run.
        if (o.list->count > batch1) {
            // With the method fixed, "defaults" is test 0 and keeps its
            // results; the batch then starts at 0 and prints no header.
            const int first = fixed_method >= 0 ? 0 : batch1;
            st = tune_run(env, set, o.list, 0, ctx.measure, first, ctx.time_limit, ctx.tick_limit, ctx.run_limit,
                          ctx.timer, ctx.deterministic, -1, &progress, &o.results, tune_status);
            if (st != 0) return st;
        }
    }
    return tune_report(env, o.results, set->count, ctx.deterministic, ctx.measure, ctx.goal, best);
}

int tune_qp_tests(zlmenv* env, tune_problem_set* set, const tune_context& ctx, param_set** best, int* tune_status) {
    *best = nullptr;
    owned_list o{env};
    int st = make_list(env, ctx, &o);
    if (st == 0) st = tune_qp_tests_build(env, ctx.fixed, o.list);
    if (st != 0) return st;
    // One batch covers the QP methods, so progress is not carried into a second run as in the LP
    // case.
    double progress = 0.0;
    st = tune_run(env, set, o.list, 1, ctx.measure, 0, ctx.time_limit, ctx.tick_limit, ctx.run_limit, ctx.timer,
                  ctx.deterministic, -1, &progress, &o.results, tune_status);
    if (st != 0) return st;
    return tune_report(env, o.results, set->count, ctx.deterministic, ctx.measure, ctx.goal, best);
}

}  // namespace zelmo

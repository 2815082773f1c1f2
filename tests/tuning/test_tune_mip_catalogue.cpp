// The MIP catalogue's choices on synthetic default statistics: the fixed
// catalogue's branches and tests, the combination enumeration, the levels
// of the setting groups, and the adaptive search on scripted short runs.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "tuning/tune_fixture.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using settings = std::map<int, double>;
using named = std::vector<std::pair<std::string, settings>>;

// Merges the integer, 64-bit and double lists of a set into one map from identifier to value, so
// that sets compare equal whatever order their entries were added in. The value arrays are
// untyped, so each cast has to match its list. Text settings are not included.
settings settings_of(const param_set* s) {
    settings out;
    const auto& ints = s->lists[kSetInt];
    for (int i = 0; i < ints.count; ++i) out[ints.ids[i]] = static_cast<const int*>(ints.values)[i];
    const auto& longs = s->lists[kSetLong];
    for (int i = 0; i < longs.count; ++i)
        out[longs.ids[i]] = static_cast<double>(static_cast<const std::int64_t*>(longs.values)[i]);
    const auto& dbls = s->lists[kSetDouble];
    for (int i = 0; i < dbls.count; ++i) out[dbls.ids[i]] = static_cast<const double*>(dbls.values)[i];
    return out;
}

// Turns a test list into name and settings pairs, starting at index from. The order of the tests
// is kept and so takes part in comparisons, unlike the order of settings within a test.
named tests_of(const tune_test_list* l, int from = 0) {
    named out;
    for (int k = from; k < l->count; ++k) out.emplace_back(l->names[k], settings_of(l->tests[k]));
    return out;
}

// Every identifier a MIP test can set.
const int kAllMipIds[] = {ZLM_PARAM_BRDIR,      ZLM_PARAM_BTTOL,     ZLM_PARAM_CLIQUES,      ZLM_PARAM_COVERS,
                          ZLM_PARAM_STARTALG,   ZLM_PARAM_SUBALG,    ZLM_PARAM_VARSEL,       ZLM_PARAM_HEURFREQ,
                          ZLM_PARAM_CUTSFACTOR, ZLM_PARAM_PRESLVND,  ZLM_PARAM_FLOWCOVERS,   ZLM_PARAM_IMPLBD,
                          ZLM_PARAM_PROBE,      ZLM_PARAM_GUBCOVERS, ZLM_PARAM_FRACCAND,     ZLM_PARAM_FRACCUTS,
                          ZLM_PARAM_FRACPASS,   ZLM_PARAM_FLOWPATHS, ZLM_PARAM_MIRCUTS,      ZLM_PARAM_CUTPASS,
                          ZLM_PARAM_RINSHEUR,   ZLM_PARAM_ZEROHALFCUTS, ZLM_PARAM_MCFCUTS,   ZLM_PARAM_LANDPCUTS};

// Holds an environment, a set of fixed settings, a base set and an empty test list. Declaration
// order matters: env is initialized from t, so t has to come first.
struct lists {
    tunetest::TuneEnv t;
    zlmenv* env = reinterpret_cast<zlmenv*>(t.env);
    param_set* fixed = nullptr;
    param_set* base = nullptr;
    tune_test_list* list = nullptr;
    lists() {
        int st = 0;
        fixed = param_set_create(env, 30, 1, &st);
        base = param_set_create(env, 2, 1, &st);
        list = tune_test_list_create(env, &st);
    }
    // The body of a destructor runs before the members are destroyed, so the environment in t is
    // still alive while the sets and the list are freed through it.
    ~lists() {
        tune_test_list_free(env, &list);
        param_set_free(env, &fixed);
        param_set_free(env, &base);
    }
    // Puts each identifier a MIP test can set among the fixed ones. What matters is that the
    // identifier is present: a catalogue that respects fixed settings then has nothing left to
    // vary.
    void fix_everything() {
        for (int id : kAllMipIds) param_set_put_int(env, fixed, id, 0);
    }
};

// Default statistics of a quick run with a small tree, no root share.
tune_mip_quantities quick() {
    // The fields not set below stay 0: nodes, iterations, the incumbent's serial number and the
    // quadratic mark. Cases rely on that and set only what they need.
    tune_mip_quantities q{};
    q.estimate = 10.0;
    q.root_lp = 0.0;
    q.root_lp_solves = 2.0;
    q.cols = 20.0;
    q.rows = 10.0;
    // The sum of columns and rows, stored as its own field; changing cols or rows does not update
    // it.
    q.size = 30.0;
    q.cut_gain = 0.1;
    q.tree_gain = 0.1;
    return q;
}

// Each case starts from quick(), changes a few statistics and builds the catalogue into a new
// list. Names, order and settings must all match exactly, so an extra test or an extra setting
// fails as well.
TEST(TuneMipCatalogue, RuleTablesOfTheFixedCatalogue) {
    // change edits the statistics, fix_all puts all MIP identifiers among the fixed settings
    // first, and expect is the complete catalogue.
    struct row {
        const char* what;
        std::function<void(tune_mip_quantities&)> change;
        bool fix_all;
        named expect;
    } cases[] = {
        {"every problem solved at the root: no branching rule in the tests",
         [](tune_mip_quantities& q) { q.nodes = 0.0; },
         false,
         {{"no_cuts", {{ZLM_PARAM_CUTPASS, -1}}},
          {"no_Gomory_cuts", {{ZLM_PARAM_FRACCUTS, -1}}},
          {"no_heuristic", {{ZLM_PARAM_HEURFREQ, -1}}}}},
        {"less than one root LP solve: no cut test",
         [](tune_mip_quantities& q) {
             // With nodes above 0 the heuristic test also carries a branching rule, which the case
             // with 0 nodes lacks. The 0.5 root LP solves lie below the one solve that a cut test
             // needs.
             q.nodes = 5.0;
             q.root_lp_solves = 0.5;
         },
         false,
         {{"no_heuristic", {{ZLM_PARAM_HEURFREQ, -1}, {ZLM_PARAM_VARSEL, 4}}}}},
        {"quadratically constrained problems never get a node-LP test",
         [](tune_mip_quantities& q) {
             // Even 1e9 iterations bring no node-LP test once all_qcp is set; the heuristic test
             // is all that remains.
             q.root_lp_solves = 0.0;
             q.iterations = 1e9;
             q.all_qcp = 1;
         },
         false,
         {{"no_heuristic", {{ZLM_PARAM_HEURFREQ, -1}}}}},
        {"a wide problem's node LPs sift",
         [](tune_mip_quantities& q) {
             // 600 columns against 10 rows, with size kept equal to their sum. The value 5 in both
             // node-LP settings is the sifting choice, the same one the wide root case uses.
             q.root_lp_solves = 3.0;
             q.cols = 600.0;
             q.rows = 10.0;
             q.size = 610.0;
             q.cut_gain = q.tree_gain = 0.0;
         },
         false,
         {{"no_cuts", {{ZLM_PARAM_CUTPASS, -1}}},
          {"less_cuts", {{ZLM_PARAM_CUTPASS, 1}}},
          {"node_lp_solve", {{ZLM_PARAM_STARTALG, 5}, {ZLM_PARAM_SUBALG, 5}}},
          {"no_heuristic", {{ZLM_PARAM_HEURFREQ, -1}}}}},
        {"the tree moves the bound but C < 3: the cut step finds no case",
         [](tune_mip_quantities& q) {
             // The tree gains 0.05 against 0.01 for the cuts. quick() leaves the root LP solves at
             // 2, below 3, so no cut test appears. The incumbent came at 400 of 500 nodes, which
             // is late and calls for more heuristics.
             q.nodes = 500.0;
             q.cut_gain = 0.01;
             q.tree_gain = 0.05;
             q.incumbent_serial = 400.0;
         },
         false,
         {{"easy", {{ZLM_PARAM_CUTPASS, 1}, {ZLM_PARAM_HEURFREQ, 50}, {ZLM_PARAM_VARSEL, 4}}},
          {"more_heuristic", {{ZLM_PARAM_RINSHEUR, 100}}}}},
        {"the tree moves the bound and C >= 3: cuts off",
         [](tune_mip_quantities& q) {
             // Like the case before, but with 3 root LP solves and an incumbent at node 1, so the
             // cut test appears and node heuristics are turned off. The name less_cuts stands for
             // -1 here and for 1 in the wide case: a name does not determine the settings.
             q.nodes = 500.0;
             q.root_lp_solves = 3.0;
             q.cut_gain = 0.01;
             q.tree_gain = 0.05;
             q.incumbent_serial = 1.0;
         },
         false,
         {{"easy", {{ZLM_PARAM_CUTPASS, 1}, {ZLM_PARAM_HEURFREQ, 50}, {ZLM_PARAM_VARSEL, 4}}},
          {"less_cuts", {{ZLM_PARAM_CUTPASS, -1}}},
          {"no_node_heuristic", {{ZLM_PARAM_RINSHEUR, 100000}, {ZLM_PARAM_HEURFREQ, 100000}, {ZLM_PARAM_BTTOL, 0.0}}}}},
        {"cuts move the bound in a large tree",
         [](tune_mip_quantities& q) {
             // With 0 root LP solves even the "easy" test loses its cut setting, which it has in
             // the neighbouring cases. The incumbent at 50 of 1000 nodes is neither early nor
             // late, hence the milder heuristic test.
             q.nodes = 1000.0;
             q.root_lp_solves = 0.0;
             q.cut_gain = 0.5;
             q.tree_gain = 0.01;
             q.incumbent_serial = 50.0;
         },
         false,
         {{"easy", {{ZLM_PARAM_HEURFREQ, 50}, {ZLM_PARAM_VARSEL, 4}}},
          {"aggressive_cuts",
           {{ZLM_PARAM_PROBE, 2}, {ZLM_PARAM_FRACCUTS, 2}, {ZLM_PARAM_FLOWPATHS, 2}, {ZLM_PARAM_FLOWCOVERS, 2},
            {ZLM_PARAM_COVERS, 2}, {ZLM_PARAM_GUBCOVERS, 2}, {ZLM_PARAM_CLIQUES, 2}, {ZLM_PARAM_MIRCUTS, 2},
            {ZLM_PARAM_IMPLBD, 2}, {ZLM_PARAM_ZEROHALFCUTS, 2}, {ZLM_PARAM_MCFCUTS, 2}, {ZLM_PARAM_LANDPCUTS, 2}}},
          {"less_node_heuristics", {{ZLM_PARAM_HEURFREQ, 100}, {ZLM_PARAM_BTTOL, 0.1}}}}},
        {"a small tree where cuts did more, no gain in the tree",
         [](tune_mip_quantities& q) {
             // The cuts gained 0.2 and the tree nothing, so the cut step asks for more cuts of one
             // kind and not for the whole aggressive set.
             q.nodes = 100.0;
             q.cut_gain = 0.2;
             q.tree_gain = 0.0;
         },
         false,
         {{"easy", {{ZLM_PARAM_CUTPASS, 1}, {ZLM_PARAM_HEURFREQ, 50}, {ZLM_PARAM_VARSEL, 4}}},
          {"more_gomory", {{ZLM_PARAM_FRACCUTS, 2}}},
          {"aggressive_heuristic", {{ZLM_PARAM_RINSHEUR, 20}, {ZLM_PARAM_HEURFREQ, 3}}}}},
        {"the root takes the run; wide problems try sifting under the barrier's name",
         [](tune_mip_quantities& q) {
             // The root LP takes 9 of the estimated 10, so only root algorithms are tried. Two
             // tests share the name barrier_for_root and differ in the value 4 or 5, so
             // expectations are kept as a vector of pairs; a map would merge them.
             q.root_lp = 9.0;
             q.cols = 600.0;
             q.rows = 10.0;
         },
         false,
         {{"primal_for_root", {{ZLM_PARAM_STARTALG, 1}}},
          {"barrier_for_root", {{ZLM_PARAM_STARTALG, 4}}},
          {"barrier_for_root", {{ZLM_PARAM_STARTALG, 5}}}}},
        {"the root branch adds nothing for quadratically constrained problems",
         [](tune_mip_quantities& q) {
             // The same root share as before, but the quadratic mark leaves the catalogue empty.
             q.root_lp = 9.0;
             q.all_qcp = 1;
         },
         false,
         {}},
        {"every parameter fixed, small tree", [](tune_mip_quantities& q) { q.nodes = 3.0; }, true, {}},
        {"every parameter fixed, general branch", [](tune_mip_quantities& q) { q.nodes = 500.0; }, true, {}},
        {"every parameter fixed, root branch", [](tune_mip_quantities& q) { q.root_lp = 9.0; }, true, {}},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        // New lists for each case; otherwise tests and fixed identifiers would pile up from one
        // case to the next.
        lists l;
        if (c.fix_all) l.fix_everything();
        tune_mip_quantities q = quick();
        c.change(q);
        ASSERT_EQ(tune_mip_catalogue_build(l.env, l.fixed, q, l.list), 0);
        EXPECT_EQ(tests_of(l.list), c.expect);
    }
}

// The estimate charges unsolved problems with the full limit: 3 + 0.5 x 100 = 53. The size is 7 +
// 5 = 12. The last argument chooses whether the root LP is taken in seconds (0.25) or in ticks
// (40).
TEST(TuneMipCatalogue, TheQuantitiesOfTheDefaultRuns) {
    tune_stats s{};
    s.unsolved_share = 0.5;
    s.solved_time = 3.0;
    s.root_lp_seconds = 0.25;
    s.root_lp_ticks = 40.0;
    s.presolved_cols = 7.0;
    s.presolved_rows = 5.0;
    const tune_mip_quantities timed = tune_mip_quantities_of(s, nullptr, 100.0, 0);
    EXPECT_DOUBLE_EQ(timed.estimate, 53.0);
    EXPECT_DOUBLE_EQ(timed.root_lp, 0.25);
    EXPECT_DOUBLE_EQ(timed.size, 12.0);
    // Ticks against ticks when the runs are measured in ticks.
    EXPECT_DOUBLE_EQ(tune_mip_quantities_of(s, nullptr, 100.0, 1).root_lp, 40.0);
}

// The enumeration counts like an odometer with the first group turning fastest; 0 means that a
// group is left out. The last two groups are switched on and off together, and combinations using
// fewer than two groups are passed over. Of the 3 x 2 x 2 = 12 states, (0,0,0,0), (1,0,0,0),
// (2,0,0,0) and (0,1,0,0) drop out, which leaves 8.
TEST(TuneMipAdaptive, CombinationsOfTheGroupsInOrder) {
    const int counts[kTuneGroups] = {3, 2, 2, 2};
    // The state is kept by the caller: each call moves it on from where it stands, starting from
    // all zeros.
    int p[kTuneGroups] = {0, 0, 0, 0};
    std::vector<std::vector<int>> seen;
    while (tune_next_combination(counts, p) == 0) seen.push_back({p[0], p[1], p[2], p[3]});
    const std::vector<std::vector<int>> expect = {{1, 1, 0, 0}, {2, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, 1, 1},
                                                  {2, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}};
    EXPECT_EQ(seen, expect);
    // One group alone cannot form a combination, so the very first call returns 1, the end of the
    // enumeration.
    const int only_cuts[kTuneGroups] = {3, 1, 1, 1};
    int q[kTuneGroups] = {0, 0, 0, 0};
    EXPECT_EQ(tune_next_combination(only_cuts, q), 1);
}

// Checks the range of levels each group tries, the limit for short runs, and what happens to
// levels beyond a group's table.
TEST(TuneMipAdaptive, LevelRangesAndShortRunLimits) {
    struct row {
        const char* what;
        // These become the cut gain, the tree gain, the incumbent's serial number and the node
        // count. With 1000 nodes, serial 5 counts as early, 200 as midway and 600 as late, while
        // 50 and 100 fall under the settled case, upper bound included.
        double gc, gt, inc, nodes;
        // Both ends belong to the range, so 3 to 9 means seven levels.
        int group, first, last;
    } cases[] = {
        {"cuts: the root moves the bound most", 0.1, 0.01, 0, 1000, 0, 3, 9},
        {"cuts: the tree moves it less", 0.02, 0.01, 0, 1000, 0, 2, 7},
        {"cuts: otherwise", 0.01, 0.02, 0, 1000, 0, 1, 6},
        {"heuristics: an incumbent found early", 0.01, 0.02, 5, 1000, 1, 1, 3},
        {"heuristics: found late", 0.01, 0.02, 600, 1000, 1, 3, 6},
        {"heuristics: found midway", 0.01, 0.02, 200, 1000, 1, 2, 3},
        // 10 <= Q <= 0.1 N: the cut group's range, clipped to the six
        // heuristic levels.
        {"heuristics: settled case after strong cuts", 0.1, 0.01, 50, 1000, 1, 3, 6},
        {"heuristics: settled case after weaker cuts", 0.02, 0.01, 50, 1000, 1, 2, 6},
        {"heuristics: settled case otherwise", 0.01, 0.02, 100, 1000, 1, 1, 6},
        {"probing", 0.0, 0.0, 0, 0, 2, 1, 4},
        {"branching: the tree moves the bound", 0.001, 0.05, 0, 1000, 3, 1, 2},
        {"branching: otherwise", 0.05, 0.05, 0, 1000, 3, 1, 1},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        tune_mip_quantities q{};
        q.cut_gain = c.gc;
        q.tree_gain = c.gt;
        q.incumbent_serial = c.inc;
        q.nodes = c.nodes;
        // Every expected range starts at 1 or above, so a 0 left here would reveal that the
        // function wrote nothing.
        int first = 0, last = 0;
        tune_group_range(c.group, q, &first, &last);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
    // A tenth of the smaller value: an estimate of 50 gives 5, while an estimate of 1e75 is held
    // to the run limit and gives 1000 / 10 = 100.
    EXPECT_DOUBLE_EQ(tune_short_limit(1000.0, 50.0), 5.0);
    EXPECT_DOUBLE_EQ(tune_short_limit(1000.0, 1e75), 100.0);
    // Levels outside a group's table set nothing.
    lists l;
    int st = 0;
    param_set* s = param_set_create(l.env, 10, 1, &st);
    // Group 1 has six levels and group 3 has two, so 7 and 3 lie just past their ends. The calls
    // return 0 and leave the set empty.
    EXPECT_EQ(tune_set_group_level(l.env, l.fixed, s, 1, 7), 0);
    EXPECT_EQ(tune_set_group_level(l.env, l.fixed, s, 3, 3), 0);
    EXPECT_EQ(tune_set_node_lp(l.env, l.fixed, s, 3), 0);
    EXPECT_EQ(param_set_count(s), 0);
    // Level 9 is the highest the cut group reaches in the ranges above; it sets ten parameters in
    // one go.
    ASSERT_EQ(tune_set_cut_level(l.env, l.fixed, s, 9), 0);
    EXPECT_EQ(settings_of(s).size(), 10u);
    EXPECT_EQ(settings_of(s).at(ZLM_PARAM_CUTSFACTOR), 30.0);
    // The struct frees its own sets only, so this one has to be released while the environment in
    // l still exists.
    param_set_free(l.env, &s);
}

// ---------------------------------------------------------------- scripted short runs

// What a scripted short run answers for a test: solved in the given time
// (1e75 makes the test hopeless), or stopped at its limit.
struct outcome {
    // A time alone means a solved run, as solved defaults to true. A measure of 1e75 thus makes a
    // test hopeless even though its status says optimal.
    double measure;
    bool solved = true;
};

// Supplies the answers for short runs and records what the search asked for: every test run, with
// its settings, its batch and the limit it was given.
struct script {
    std::function<outcome(const std::string& name, const settings& s)> answer;
    struct run {
        std::string first;  // the test's name
        settings second;    // its settings
        int batch;
    };
    std::vector<run> ran;
    // Filled together with ran, one entry per run, so equal indices belong to the same run.
    std::vector<double> limits;
    // Batches count from 0, so -1 never matches and the search is not stopped.
    int stop_at_batch = -1;  // the batch whose end reports a stop
    int batches = 0;
};
// The replaced batch function has a fixed signature with no room for a handle, so it finds its
// script here. Only one script can be active at a time.
script* g_script = nullptr;

// Takes the place of the real short runs. It answers the tests from index first onward, leaves the
// rows of earlier batches untouched, and fills in results as though each test had been run on
// problem 0.
int scripted_batch(zlmenv* env, tune_problem_set* set, tune_test_list* tests, int, int, int first, double, double,
                   double run_limit, clk_timer*, int, int, double*, tune_results** results, int* tune_status) {
    *tune_status = 0;
    int st = 0;
    // The results are created by the first batch and handed back through the pointer; later
    // batches add rows to the same object.
    if (*results == nullptr) *results = tune_results_create(env, set, tests, &st);
    if (st != 0) return st;
    for (int k = first; k < tests->count; ++k) {
        const settings s = settings_of(tests->tests[k]);
        g_script->ran.push_back({tests->names[k], s, g_script->batches});
        g_script->limits.push_back(run_limit);
        const outcome o = g_script->answer(tests->names[k], s);
        // The row has to exist before the next line refers to it.
        if ((st = tune_results_reserve(env, *results, k, 0)) != 0) return st;
        tune_result& r = (*results)->rows[k][0];
        // Cleared first, so that fields not set below are 0.
        r = tune_result{};
        r.valid = 1;
        r.status = o.solved ? ZLMMIP_OPTIMAL : ZLMMIP_DETTIME_LIM_FEAS;
        r.method = ZLM_ALG_MIP;
        r.measure = o.measure;
        // Every run reports the same objective, bound and root values, so tests differ only in
        // measure and status, and the scores can be worked out by hand.
        r.objective = r.best_bound = r.root_obj_after_cuts = r.root_first_lp_obj = 100.0;
        r.root_restarts = 0;
    }
    // The old value is compared and then raised: a stop at batch 0 is reported at the end of the
    // first batch, after all its results have been written.
    if (g_script->batches++ == g_script->stop_at_batch) *tune_status = ZLM_TUNE_DETTILIM;
    return 0;
}

// Everything the adaptive search needs without solving anything: a problem set that only claims to
// hold one problem, default results made up from a reference time, and the script in place of the
// short runs.
struct adaptive : lists {
    tune_problem_set* set = nullptr;
    tune_test_list* defaults_list = nullptr;
    tune_results* defaults = nullptr;
    script sc;
    tune_context ctx{};
    // reference is the measure of the default run, and reference_solved says whether that run
    // ended optimal or at its limit.
    adaptive(double reference, bool reference_solved = true) {
        set = tune_probset_create(env);
        // Set by hand with no problem behind it; scripted runs never look at one.
        set->count = 1;
        int st = 0;
        defaults_list = tune_test_list_create(env, &st);
        param_set* empty = param_set_create(env, 1, 1, &st);
        tune_test_list_add(env, defaults_list, empty, "defaults");
        param_set_free(env, &empty);
        defaults = tune_results_create(env, set, defaults_list, &st);
        tune_result& d = defaults->rows[0][0];
        d.valid = 1;
        d.status = reference_solved ? ZLMMIP_OPTIMAL : ZLMMIP_DETTIME_LIM_FEAS;
        d.measure = reference;
        ctx.base = base;
        ctx.fixed = fixed;
        ctx.deterministic = 1;
        // In effect no overall limit, so the search ends by itself or through the script. The run
        // limit of 1000 still counts, as the short limit is derived from it.
        ctx.time_limit = ctx.tick_limit = 1e75;
        ctx.run_limit = 1000.0;
        ctx.measure = ZLM_TUNE_AVERAGE;
        // The script is a member of this object, so the global pointer holds only as long as the
        // object lives; the destructor clears it.
        g_script = &sc;
        tune_short_batch = scripted_batch;
    }
    ~adaptive() {
        // The batch function is global, so the real one has to return before any other test tunes.
        tune_short_batch = tune_run;
        g_script = nullptr;
        tune_results_free(env, &defaults);
        tune_test_list_free(env, &defaults_list);
        // Back to 0 before the set is freed, because there is no problem to release.
        set->count = 0;
        tune_probset_free(env, &set);
    }
    // Runs the search on the given statistics. The long tests it chooses end up in list; the final
    // progress value is not kept.
    int search(const tune_mip_quantities& q, int* tune_status) {
        double progress = 0.0;
        return tune_mip_adaptive_tests(env, set, ctx, q, defaults, list, tune_status, &progress);
    }
    // The settings of the first run with this name, or null if it never ran. The pointer leads
    // into the record, so it is good only until another run is added.
    const settings* ran(const std::string& name) const {
        for (const auto& r : sc.ran)
            if (r.first == name) return &r.second;
        return nullptr;
    }
};

// A large tree whose default runs call for the node-LP trial; the cut
// gain puts the cut group at levels 2 to 7.
tune_mip_quantities hard() {
    // The incumbent at 3000 of 5000 nodes counts as late, like 600 of 1000 in the range table.
    // With a reference time of 50 and a run limit of 1000, the short runs get a limit of 5.
    tune_mip_quantities q{};
    q.nodes = 5000.0;
    q.estimate = 50.0;
    q.iterations = 1e7;
    q.cols = 100.0;
    q.rows = 50.0;
    q.size = 150.0;
    q.cut_gain = 0.02;
    q.tree_gain = 0.01;
    q.incumbent_serial = 3000.0;
    return q;
}

// Accepts null, so the result of a lookup for a test that never ran can be passed on directly.
bool has(const settings* s, int id) { return s != nullptr && s->count(id) > 0; }

// short2 tries another algorithm for the node LPs. Unless it is clearly better than short1, its
// settings must not be carried into the group tests and combinations that follow.
TEST(TuneMipAdaptive, ShortTwoJoinsOnlyWhenItBeatsNinetyFivePercentOfShortOne) {
    // Score = 10 + 100 x time / (2 Ls) + 1.5 + 1/100 with Ls = 5: short1 at
    // half the limit scores 36.51, whose 95 % is 34.68.
    struct row {
        // At 0.45 x 5 = 2.25 short2 scores 10 + 22.5 + 1.51 = 34.01, below 34.68, and joins. At
        // 0.48 x 5 = 2.4 it scores 35.51: better than short1's 36.51, but not by enough.
        double short2_time;
        bool joins;
    } cases[] = {{0.45 * 5.0, true}, {0.48 * 5.0, false}};
    for (const row& c : cases) {
        SCOPED_TRACE(c.short2_time);
        adaptive a(50.0);
        a.sc.answer = [&](const std::string& name, const settings&) {
            if (name == "short2") return outcome{c.short2_time};
            return outcome{0.5 * 5.0};
        };
        int ts = -1;
        ASSERT_EQ(a.search(hard(), &ts), 0);
        EXPECT_EQ(ts, 0);
        // Fatal, because the next line reads through the pointer.
        ASSERT_NE(a.ran("short2"), nullptr);
        EXPECT_EQ(a.ran("short2")->at(ZLM_PARAM_STARTALG), 1.0);
        // The cut group's first test builds on the best set so far.
        EXPECT_EQ(has(a.ran("short_test3"), ZLM_PARAM_STARTALG), c.joins);
        // The combinations carry the node-LP choice only when short2 won.
        EXPECT_EQ(has(&a.sc.ran.back().second, ZLM_PARAM_SUBALG), c.joins);
        // A tenth of the reference time of 50, the same for every batch of the search.
        for (double l : a.sc.limits) EXPECT_DOUBLE_EQ(l, 5.0);
    }
}

// When no level of a group is usable, the search goes on from the best set it had before that
// group, and the failed settings must not turn up in later groups or in the long tests.
TEST(TuneMipAdaptive, AHopelessGroupKeepsTheBestSetSoFar) {
    adaptive a(50.0);
    a.sc.answer = [](const std::string&, const settings& s) {
        // Every cut level's run takes forever; the rest solve.
        if (has(&s, ZLM_PARAM_CUTPASS) || has(&s, ZLM_PARAM_FRACCUTS) || has(&s, ZLM_PARAM_FRACPASS) ||
            has(&s, ZLM_PARAM_MIRCUTS) || has(&s, ZLM_PARAM_CUTSFACTOR))
            return outcome{1e75};
        return outcome{2.0};
    };
    tune_mip_quantities q = hard();
    q.iterations = 0.0;  // no node-LP trial
    int ts = -1;
    ASSERT_EQ(a.search(q, &ts), 0);
    // Batch 1 is the cut group, batch 2 the heuristic group: with no cut
    // level to build on, its tests hold their own settings only.
    int heuristic_tests = 0;
    // Batches are numbered from 0, and batch 0 holds what runs ahead of the groups. This relies on
    // the node-LP trial being left out above.
    for (const auto& r : a.sc.ran) {
        if (r.batch != 2) continue;
        ++heuristic_tests;
        EXPECT_FALSE(has(&r.second, ZLM_PARAM_CUTPASS) || has(&r.second, ZLM_PARAM_FRACCUTS)) << r.first;
    }
    // Makes sure the loop compared something; with no test in batch 2 it would pass without
    // checking anything.
    EXPECT_GT(heuristic_tests, 0);
    // No long test holds a cut setting: none of them could win.
    for (const auto& [name, s] : tests_of(a.list)) {
        EXPECT_EQ(name.rfind("long_test", 0), 0u);
        EXPECT_FALSE(has(&s, ZLM_PARAM_CUTPASS) || has(&s, ZLM_PARAM_FRACCUTS)) << name;
    }
}

// Up to three long tests are picked, but the picking ends once a picked test has solved every
// problem. Solved short runs therefore give one long test, runs stopped at their limit give three.
TEST(TuneMipAdaptive, LongTestPicksEndAtAFullySolvedTest) {
    struct row {
        bool solved;
        int long_tests;
    } cases[] = {{true, 1}, {false, 3}};
    for (const row& c : cases) {
        SCOPED_TRACE(c.solved);
        adaptive a(50.0);
        a.sc.answer = [&](const std::string& name, const settings&) {
            // Later tests are a little faster, so the picks are well ordered.
            const double t = 4.0 - 0.01 * static_cast<double>(name.size());
            // The time depends on the length of the name: "short1" has 6 characters and takes
            // 3.94, "short_test3" has 11 and takes 3.89. All stay under the limit of 5.
            return outcome{t, c.solved};
        };
        int ts = -1;
        ASSERT_EQ(a.search(hard(), &ts), 0);
        const named longs = tests_of(a.list);
        // Fatal, because the loop below indexes by the expected number.
        ASSERT_EQ(static_cast<int>(longs.size()), c.long_tests);
        for (int k = 0; k < c.long_tests; ++k) {
            EXPECT_EQ(longs[static_cast<size_t>(k)].first, "long_test" + std::to_string(k + 1));
            EXPECT_FALSE(longs[static_cast<size_t>(k)].second.empty());
        }
    }
}

// The reference of 50 would give short runs of 5, but a default run that did not finish says
// little about the time needed, so the limit is a tenth of the run limit instead: 1000 / 10 = 100.
TEST(TuneMipAdaptive, ShortRunsOfATenthOfTheLimitWhenTheDefaultsFailed) {
    adaptive a(50.0, false);
    a.sc.answer = [](const std::string&, const settings&) { return outcome{1.0}; };
    int ts = -1;
    ASSERT_EQ(a.search(hard(), &ts), 0);
    // Without any run, the loop below would check nothing and still pass.
    ASSERT_FALSE(a.sc.limits.empty());
    for (double l : a.sc.limits) EXPECT_DOUBLE_EQ(l, 100.0);
}

// With no parameter left to vary, only the starting test runs and there is no alternative worth a
// long test.
TEST(TuneMipAdaptive, EverythingFixedLeavesOnlyShortOne) {
    adaptive a(50.0);
    // Works after construction, because the context holds a pointer to this same fixed set and not
    // a snapshot of it.
    a.fix_everything();
    a.sc.answer = [](const std::string&, const settings&) { return outcome{1.0}; };
    int ts = -1;
    ASSERT_EQ(a.search(hard(), &ts), 0);
    ASSERT_EQ(a.sc.ran.size(), 1u);
    EXPECT_EQ(a.sc.ran[0].first, "short1");
    EXPECT_EQ(a.list->count, 0);
}

// A stop is reported at the end of the first, second or third batch. The search must pass the
// status on, start no further batch, and add no long test, although the batches so far all have
// results.
TEST(TuneMipAdaptive, AStopInsideTheSearchAddsNoLongTest) {
    for (int stop = 0; stop < 3; ++stop) {
        SCOPED_TRACE(stop);
        adaptive a(50.0);
        a.sc.stop_at_batch = stop;
        a.sc.answer = [](const std::string&, const settings&) { return outcome{1.0}; };
        int ts = -1;
        // Running into a limit is not an error: the return code stays 0 and only the status tells
        // of it.
        ASSERT_EQ(a.search(hard(), &ts), 0);
        EXPECT_EQ(ts, ZLM_TUNE_DETTILIM);
        EXPECT_EQ(a.sc.batches, stop + 1);
        EXPECT_EQ(a.list->count, 0);
    }
}

}  // namespace
}  // namespace zelmo

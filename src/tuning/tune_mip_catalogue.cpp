// The MIP test catalogue: the defaults run first, and what their runs did
// (nodes, root LP time, how far cuts and the tree moved the bound, where
// the incumbent was found, the presolved size) chooses up to five named
// tests by fixed rules, or, for large trees and slow runs, the adaptive
// search. The chosen tests then run with the full per-run limit and the
// report picks the winner. A test never sets a parameter the caller fixed.
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// The adaptive search pays only for trees of this many nodes and default
// runs of at least one unit of the measure.
constexpr double kAdaptiveNodes = 2000.0;
constexpr double kAdaptiveEstimate = 1.0;
// The root LP takes most of a run when it passes this share of it.
constexpr double kRootShare = 0.6;
constexpr double kSmallTree = 10.0;
// Columns per row beyond which sifting is the root and node LP method.
constexpr double kWideAspect = 50.0;
constexpr double kLargeTree = 300.0;
constexpr double kNoGain = 0.0001;

// Progress hints of the loop: no estimate for the defaults, none to come
// after the final batch.
constexpr int kHintDefaults = -3;
constexpr int kHintLast = -1;

struct setting {
    int id;
    double value;
};

bool is_double_param(int id) { return id == ZLM_PARAM_BTTOL || id == ZLM_PARAM_CUTSFACTOR; }

int put_all(zlmenv* env, const param_set* fixed, param_set* test, std::initializer_list<setting> settings) {
    for (const setting& s : settings) {
        const int st = is_double_param(s.id) ? tune_put_setting_dbl(env, fixed, test, s.id, s.value)
                                             : tune_put_setting(env, fixed, test, s.id, static_cast<int>(s.value));
        if (st != 0) return st;
    }
    return 0;
}

// The records of one catalogue call, freed on every path.
struct mip_holdings {
    zlmenv* env;
    param_set* current = nullptr;
    tune_test_list* list = nullptr;
    tune_results* results = nullptr;
    ~mip_holdings() {
        tune_results_free(env, &results);
        tune_test_list_free(env, &list);
        param_set_free(env, &current);
    }
};

// Builds a test in the scratch set and appends it when it sets anything.
class test_builder {
public:
    test_builder(zlmenv* env, const param_set* fixed, param_set* current, tune_test_list* list)
        : env_(env), fixed_(fixed), current_(current), list_(list) {}
    int start() {
        param_set_clear(current_);
        return 0;
    }
    int put(std::initializer_list<setting> settings) { return put_all(env_, fixed_, current_, settings); }
    int finish(const char* name) {
        return param_set_count(current_) > 0 ? tune_test_list_add(env_, list_, current_, name) : 0;
    }
    int node_lp(const tune_mip_quantities& q) {
        return q.cols > kWideAspect * q.rows
                   ? put({{ZLM_PARAM_STARTALG, ZLM_ALG_SIFTING}, {ZLM_PARAM_SUBALG, ZLM_ALG_SIFTING}})
                   : put({{ZLM_PARAM_STARTALG, ZLM_ALG_PRIMAL}, {ZLM_PARAM_SUBALG, ZLM_ALG_PRIMAL}});
    }

private:
    zlmenv* env_;
    const param_set* fixed_;
    param_set* current_;
    tune_test_list* list_;
};

int root_branch(test_builder& b, const tune_mip_quantities& q) {
    if (q.all_qcp) return 0;
    int st = b.start();
    if (st == 0) st = b.put({{ZLM_PARAM_STARTALG, ZLM_ALG_PRIMAL}});
    if (st == 0) st = b.finish("primal_for_root");
    if (st == 0) st = b.start();
    if (st == 0) st = b.put({{ZLM_PARAM_STARTALG, ZLM_ALG_BARRIER}});
    if (st == 0) st = b.finish("barrier_for_root");
    // Sifting starts the root of wide problems; the test keeps the name of
    // the barrier test before it, as the report prints whichever wins.
    if (st == 0 && q.cols > kWideAspect * q.rows) {
        st = b.start();
        if (st == 0) st = b.put({{ZLM_PARAM_STARTALG, ZLM_ALG_SIFTING}});
        if (st == 0) st = b.finish("barrier_for_root");
    }
    return st;
}

bool node_lp_pays(const tune_mip_quantities& q) {
    return q.iterations > 3.0 * q.size + (std::sqrt(q.size) + 50.0) * q.nodes;
}

int small_tree_branch(test_builder& b, const tune_mip_quantities& q) {
    int st = 0;
    if (q.root_lp_solves >= 1.0) {
        st = b.start();
        if (st == 0) st = b.put({{ZLM_PARAM_CUTPASS, -1}});
        if (st == 0 && q.nodes > 0.0) st = b.put({{ZLM_PARAM_VARSEL, ZLM_VARSEL_PSEUDOREDUCED}});
        if (st == 0) st = b.finish("no_cuts");
    }
    if (st == 0 && q.root_lp_solves >= 3.0) {
        st = b.start();
        if (st == 0) st = b.put({{ZLM_PARAM_CUTPASS, 1}});
        if (st == 0) st = b.finish("less_cuts");
    }
    if (st == 0 && 10.0 * q.rows > q.cols && q.root_lp_solves >= 1.0) {
        st = b.start();
        if (st == 0) st = b.put({{ZLM_PARAM_FRACCUTS, -1}});
        if (st == 0) st = b.finish("no_Gomory_cuts");
    }
    if (st == 0 && !q.all_qcp && (node_lp_pays(q) || q.cut_gain + q.tree_gain < kNoGain)) {
        st = b.start();
        if (st == 0) st = b.node_lp(q);
        if (st == 0) st = b.finish("node_lp_solve");
    }
    if (st == 0) {
        st = b.start();
        if (st == 0) st = b.put({{ZLM_PARAM_HEURFREQ, -1}});
        if (st == 0 && q.nodes > 0.0) st = b.put({{ZLM_PARAM_VARSEL, ZLM_VARSEL_PSEUDOREDUCED}});
        if (st == 0) st = b.finish("no_heuristic");
    }
    return st;
}

int general_branch(test_builder& b, const tune_mip_quantities& q) {
    const double n = q.nodes, gc = q.cut_gain, gt = q.tree_gain, inc = q.incumbent_serial;
    int st = b.start();
    if (st == 0 && q.root_lp_solves >= 1.0) st = b.put({{ZLM_PARAM_CUTPASS, 1}});
    if (st == 0) st = b.put({{ZLM_PARAM_HEURFREQ, 50}, {ZLM_PARAM_VARSEL, ZLM_VARSEL_PSEUDOREDUCED}});
    if (st == 0) st = b.finish("easy");
    if (st == 0 && !q.all_qcp && node_lp_pays(q)) {
        st = b.start();
        if (st == 0) st = b.node_lp(q);
        if (st == 0) st = b.finish("node_lp_solve");
    }
    // The cut step: at most one test, the first case that matches.
    if (st == 0) st = b.start();
    if (st == 0) {
        if (gt > 3.0 * gc && q.root_lp_solves >= 3.0) {
            // The tree moves the bound far more than the cuts: drop them.
            st = b.put({{ZLM_PARAM_CUTPASS, -1}});
            if (st == 0) st = b.finish("less_cuts");
        } else if (gc > 5.0 * gt && n > kLargeTree) {
            st = b.put({{ZLM_PARAM_PROBE, 2},      {ZLM_PARAM_FRACCUTS, 2},     {ZLM_PARAM_FLOWPATHS, 2},
                        {ZLM_PARAM_FLOWCOVERS, 2}, {ZLM_PARAM_COVERS, 2},       {ZLM_PARAM_GUBCOVERS, 2},
                        {ZLM_PARAM_CLIQUES, 2},    {ZLM_PARAM_MIRCUTS, 2},      {ZLM_PARAM_IMPLBD, 2},
                        {ZLM_PARAM_ZEROHALFCUTS, 2}, {ZLM_PARAM_MCFCUTS, 2},    {ZLM_PARAM_LANDPCUTS, 2}});
            if (st == 0) st = b.finish("aggressive_cuts");
        } else if (gc > gt && n > kLargeTree) {
            st = b.put({{ZLM_PARAM_FRACCUTS, 2}, {ZLM_PARAM_PROBE, 2}});
            if (st == 0) st = b.finish("more_cut_probe");
        } else if (gc > gt) {
            st = b.put({{ZLM_PARAM_FRACCUTS, 2}});
            if (st == 0) st = b.finish("more_gomory");
        }
    }
    // The heuristic step: at most one test, the first case that matches.
    if (st == 0) st = b.start();
    if (st != 0) return st;
    if (gt < kNoGain) {
        st = b.put({{ZLM_PARAM_RINSHEUR, 20}, {ZLM_PARAM_HEURFREQ, 3}});
        if (st == 0) st = b.finish("aggressive_heuristic");
    } else if (inc > 0.5 * n && n > kLargeTree) {
        st = b.put({{ZLM_PARAM_RINSHEUR, 100}});
        if (st == 0) st = b.finish("more_heuristic");
    } else if (inc <= 1.0) {
        st = b.put({{ZLM_PARAM_RINSHEUR, 100000}, {ZLM_PARAM_HEURFREQ, 100000}, {ZLM_PARAM_BTTOL, 0.0}});
        if (st == 0) st = b.finish("no_node_heuristic");
    } else if (n > 10.0 * inc) {
        st = b.put({{ZLM_PARAM_HEURFREQ, 100}, {ZLM_PARAM_BTTOL, 0.1}});
        if (st == 0) st = b.finish("less_node_heuristics");
    } else {
        st = b.put({{ZLM_PARAM_BRDIR, ZLM_BRANCH_UP}});
        if (st == 0) st = b.finish("branch_dir");
    }
    return st;
}

}  // namespace

tune_mip_quantities tune_mip_quantities_of(const tune_stats& s, const tune_problem_set* set, double run_limit,
                                           int deterministic) {
    tune_mip_quantities q{};
    q.unsolved = s.unsolved_share;
    q.solved_time = s.solved_time;
    q.estimate = s.unsolved_share * run_limit + s.solved_time;
    q.nodes = s.nodes;
    // The root LP's share of a run compares like with like: in ticks when
    // the runs are measured in ticks, so deterministic tuning chooses the
    // same branch on every machine and every run.
    q.root_lp = deterministic ? s.root_lp_ticks : s.root_lp_seconds;
    q.root_lp_solves = s.root_lp_solves;
    q.iterations = s.iterations;
    q.cols = s.presolved_cols;
    q.rows = s.presolved_rows;
    q.size = q.cols + q.rows;
    q.cut_gain = s.cut_gain;
    q.tree_gain = s.tree_gain;
    q.incumbent_serial = s.incumbent_serial;
    q.all_qcp = set != nullptr ? set->all_qcp : 0;
    q.all_mip_qc = tune_probset_all_mip_qc(set);
    return q;
}

int tune_mip_catalogue_build(zlmenv* env, const param_set* fixed, const tune_mip_quantities& q,
                             tune_test_list* list) {
    int st = 0;
    param_set* current = param_set_create(env, 10, 10, &st);
    if (current == nullptr) return st;
    test_builder b(env, fixed, current, list);
    if (q.root_lp + 0.01 > kRootShare * (q.estimate + 0.01))
        st = root_branch(b, q);
    else if (q.nodes < kSmallTree)
        st = small_tree_branch(b, q);
    else
        st = general_branch(b, q);
    param_set_free(env, &current);
    return st;
}

int tune_mip_tests(zlmenv* env, tune_problem_set* set, const tune_context& ctx, param_set** best, int* tune_status) {
    *best = nullptr;
    mip_holdings h{env};
    int st = 0;
    h.current = param_set_create(env, 10, 10, &st);
    if (st == 0) h.list = tune_test_list_create(env, &st);
    if (st == 0) st = tune_test_list_set_base(env, h.list, ctx.base);
    if (st == 0) st = tune_test_list_set_fixed(env, h.list, ctx.fixed);
    if (st == 0) st = tune_test_list_add(env, h.list, h.current, "defaults");
    if (st != 0) return st;

    double progress = 0.0;
    st = tune_run(env, set, h.list, 1, ctx.measure, 0, ctx.time_limit, ctx.tick_limit, ctx.run_limit, ctx.timer,
                  ctx.deterministic, kHintDefaults, &progress, &h.results, tune_status);
    // A stop during the defaults leaves nothing to compare: no report.
    if (st != 0 || *tune_status != 0) return st;

    tune_stats s{};
    tune_stats_compute(h.results, 0, &s, clk_current(env));
    const tune_mip_quantities q = tune_mip_quantities_of(s, set, ctx.run_limit, ctx.deterministic);
    if (q.nodes < kAdaptiveNodes || q.estimate < kAdaptiveEstimate)
        st = tune_mip_catalogue_build(env, ctx.fixed, q, h.list);
    else
        st = tune_mip_adaptive_tests(env, set, ctx, q, h.results, h.list, tune_status, &progress);
    if (st != 0) return st;

    if (*tune_status == 0 && h.list->count > 1) {
        st = tune_run(env, set, h.list, 0, ctx.measure, 1, ctx.time_limit, ctx.tick_limit, ctx.run_limit, ctx.timer,
                      ctx.deterministic, kHintLast, &progress, &h.results, tune_status);
        if (st != 0) return st;
    }
    // A stop inside the search or the final batch still reports on the runs
    // that finished.
    return tune_report(env, h.results, set->count, ctx.deterministic, ctx.measure, ctx.goal, best);
}

}  // namespace zelmo

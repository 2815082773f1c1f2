// The adaptive MIP test search: short trial runs of one setting group after
// another (cuts, heuristics, probing, branching), each group's best level
// kept as the base of the next, then combinations of the groups' first
// levels, and the best-scoring short tests, at most three, handed to the
// catalogue as long tests. The short runs get a tenth of the smaller of the
// per-run limit and the defaults' time, so the search costs a bounded share
// of the tuning call.
#include <cmath>
#include <cstdio>

#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// The search starts its runs through this pointer, so assigning another function of the same
// signature replaces the runner of each short batch. It is one variable for the whole program, and
// an assignment holds for later searches too.
tune_batch_fn tune_short_batch = tune_run;

namespace {

// Marks a score as out of the running: the pick loops accept only scores below it, and a test
// already handed on is struck out by giving it this value.
constexpr double kNone = 1e75;
// A node-LP trial beats the defaults only by five percent of their score.
constexpr double kShort2Edge = 0.95;
constexpr double kWideAspect = 50.0;
// short1, short2, at most 7 + 6 + 4 + 2 group levels and 8 combinations.
constexpr int kMaxShortTests = 32;
constexpr int kMaxLongTests = 3;
constexpr int kHintShort = 35;
// The groups' hints: 35 lowered by 7, 4, 4 and 2, one group after another.
constexpr int kGroupHints[kTuneGroups] = {28, 24, 20, 18};
constexpr int kHintCombinations = 0;
// A group offers its tests and "unchanged"; the cut group's first two
// levels and the others' first level enter the combinations.
constexpr int kChoiceCap[kTuneGroups] = {3, 2, 2, 2};

// One double carries both kinds of parameter value; put_all turns it back into an int where the
// parameter is an integer.
struct setting {
    int id;
    double value;
};

int put_all(zlmenv* env, const param_set* fixed, param_set* test, std::initializer_list<setting> settings) {
    for (const setting& s : settings) {
        // A further parameter of type double must be named here, or the cast below would drop its
        // fraction and turn 0.5 into 0.
        const bool dbl = s.id == ZLM_PARAM_BTTOL || s.id == ZLM_PARAM_CUTSFACTOR;
        const int st = dbl ? tune_put_setting_dbl(env, fixed, test, s.id, s.value)
                           : tune_put_setting(env, fixed, test, s.id, static_cast<int>(s.value));
        if (st != 0) return st;
    }
    return 0;
}

int aggressive_cuts(zlmenv* env, const param_set* fixed, param_set* test) {
    return put_all(env, fixed, test,
                   {{ZLM_PARAM_PROBE, 2}, {ZLM_PARAM_FRACCUTS, 2}, {ZLM_PARAM_FLOWPATHS, 2},
                    {ZLM_PARAM_FLOWCOVERS, 2}, {ZLM_PARAM_COVERS, 2}, {ZLM_PARAM_GUBCOVERS, 2},
                    {ZLM_PARAM_CLIQUES, 2}, {ZLM_PARAM_MIRCUTS, 2}, {ZLM_PARAM_IMPLBD, 2}});
}

// The records of one search, freed on every path.
struct short_holdings {
    // This must stay the first member, since h{env} fills the struct in member order and leaves
    // the others null.
    zlmenv* env;
    param_set* current = nullptr;
    tune_test_list* list = nullptr;
    tune_results* results = nullptr;
    ~short_holdings() {
        // The list and the results hold no claim on each other's memory, and tests are copies of
        // the current set, so each of the three is freed once.
        tune_results_free(env, &results);
        tune_test_list_free(env, &list);
        param_set_free(env, &current);
    }
};

// Appends the current set under "short_test%d" with its 1-based position.
int add_numbered(zlmenv* env, tune_test_list* list, const param_set* current) {
    // An empty set would only repeat the defaults, and a full list would overrun the score arrays,
    // so both cases add nothing and still return 0. Callers compare list->count before and after
    // to learn whether a test was added. With short1 and short2 present, the first name is
    // short_test3.
    if (param_set_count(current) == 0) return 0;
    if (list->count >= kMaxShortTests) return 0;
    char name[kTuneNameSlot];
    std::snprintf(name, sizeof(name), "short_test%d", list->count + 1);
    return tune_test_list_add(env, list, current, name);
}

// Statistics of tests first .. last-1 and their scores against the largest
// gap among them.
void score_range(const tune_results* r, int first, int last, double scale, tune_stats* stats, double* score) {
    // Two passes are needed because each score depends on the largest gap of the whole range.
    // Scores from separate calls thus rest on different bounds and are not directly comparable.
    double gap = 0.0;
    for (int k = first; k < last; ++k) {
        tune_stats_compute(r, k, &stats[k], clk_current(nullptr));
        gap = std::fmax(gap, stats[k].mean_gap);
    }
    for (int k = first; k < last; ++k) score[k] = tune_score(&stats[k], scale, gap);
}

}  // namespace

// Choice 0 leaves the set as it is. The search passes 2 for problems with more than kWideAspect
// columns per row and 1 for the others.
int tune_set_node_lp(zlmenv* env, const param_set* fixed, param_set* test, int choice) {
    if (choice == 1) return put_all(env, fixed, test, {{ZLM_PARAM_STARTALG, 1}, {ZLM_PARAM_SUBALG, 1}});
    if (choice == 2) return put_all(env, fixed, test, {{ZLM_PARAM_STARTALG, 5}, {ZLM_PARAM_SUBALG, 5}});
    return 0;
}

// Levels are alternatives, each applied to a fresh copy of the base, though some contain others:
// level 6 extends level 5, and level 9 is level 8 plus a cuts factor. A level outside 1 .. 9
// changes nothing and returns 0.
int tune_set_cut_level(zlmenv* env, const param_set* fixed, param_set* test, int level) {
    switch (level) {
        case 1: return put_all(env, fixed, test, {{ZLM_PARAM_CUTPASS, -1}});
        case 2: return put_all(env, fixed, test, {{ZLM_PARAM_CUTPASS, 1}});
        case 3: return put_all(env, fixed, test, {{ZLM_PARAM_FRACCUTS, 2}});
        case 4: return put_all(env, fixed, test, {{ZLM_PARAM_FRACPASS, 10}, {ZLM_PARAM_FRACCAND, 10000}});
        case 5: return put_all(env, fixed, test, {{ZLM_PARAM_MIRCUTS, 1}});
        case 6: return put_all(env, fixed, test, {{ZLM_PARAM_MIRCUTS, 1}, {ZLM_PARAM_FLOWCOVERS, 1}});
        case 7: return put_all(env, fixed, test, {{ZLM_PARAM_CUTSFACTOR, 30.0}});
        case 8: return aggressive_cuts(env, fixed, test);
        case 9: {
            const int st = aggressive_cuts(env, fixed, test);
            return st != 0 ? st : put_all(env, fixed, test, {{ZLM_PARAM_CUTSFACTOR, 30.0}});
        }
        default: return 0;
    }
}

int tune_set_group_level(zlmenv* env, const param_set* fixed, param_set* test, int group, int level) {
    // Group and level are packed into one number, so 23 is level 3 of group 2. This works only
    // while levels stay below 10. An undefined pair changes nothing and returns 0.
    switch (group * 10 + level) {
        case 0 * 10 + 1:
        case 0 * 10 + 2:
        case 0 * 10 + 3:
        case 0 * 10 + 4:
        case 0 * 10 + 5:
        case 0 * 10 + 6:
        case 0 * 10 + 7:
        case 0 * 10 + 8:
        case 0 * 10 + 9: return tune_set_cut_level(env, fixed, test, level);
        case 10 + 1: return put_all(env, fixed, test, {{ZLM_PARAM_HEURFREQ, -1}});
        case 10 + 2:
            return put_all(env, fixed, test,
                           {{ZLM_PARAM_RINSHEUR, 100000}, {ZLM_PARAM_HEURFREQ, 100000}, {ZLM_PARAM_BTTOL, 0.0}});
        case 10 + 3: return put_all(env, fixed, test, {{ZLM_PARAM_HEURFREQ, 100}, {ZLM_PARAM_BTTOL, 0.1}});
        case 10 + 4: return put_all(env, fixed, test, {{ZLM_PARAM_RINSHEUR, 100}});
        case 10 + 5: return put_all(env, fixed, test, {{ZLM_PARAM_RINSHEUR, 20}, {ZLM_PARAM_HEURFREQ, 3}});
        case 10 + 6: return put_all(env, fixed, test, {{ZLM_PARAM_BRDIR, ZLM_BRANCH_UP}});
        case 20 + 1: return put_all(env, fixed, test, {{ZLM_PARAM_PROBE, -1}});
        case 20 + 2: return put_all(env, fixed, test, {{ZLM_PARAM_PROBE, 1}});
        case 20 + 3: return put_all(env, fixed, test, {{ZLM_PARAM_PROBE, 2}, {ZLM_PARAM_PRESLVND, 2}});
        case 20 + 4: return put_all(env, fixed, test, {{ZLM_PARAM_PROBE, 3}, {ZLM_PARAM_PRESLVND, 2}});
        case 30 + 1: return put_all(env, fixed, test, {{ZLM_PARAM_VARSEL, ZLM_VARSEL_PSEUDOREDUCED}});
        case 30 + 2: return put_all(env, fixed, test, {{ZLM_PARAM_VARSEL, ZLM_VARSEL_STRONG}});
        default: return 0;
    }
}

void tune_group_range(int group, const tune_mip_quantities& q, int* first, int* last) {
    const double gc = q.cut_gain, gt = q.tree_gain, inc = q.incumbent_serial, n = q.nodes;
    int cut_first = 1, cut_last = 6;
    // Cuts that clearly beat the tree open the stronger levels: gains of 0.06 and 0.01 give 3 ..
    // 9. Gains of 0.03 and 0.02 give 2 .. 7, as does a tree gain near 0 with a larger cut gain,
    // because the first condition needs more than 0.001. Otherwise the range is 1 .. 6.
    if (gt > 0.001 && gc > 5.0 * gt) {
        cut_first = 3;
        cut_last = 9;
    } else if (gt < gc) {
        cut_first = 2;
        cut_last = 7;
    }
    switch (group) {
        case 0:
            *first = cut_first;
            *last = cut_last;
            return;
        case 1:
            // The cases are tried in order. With 3000 nodes, an incumbent serial of 5 gives levels
            // 1 .. 3, 1600 gives 3 .. 6, 400 gives 2 .. 3, and 50 falls through to the cut range.
            if (inc < 10.0) {
                *first = 1;
                *last = 3;
            } else if (inc > 0.5 * n) {
                *first = 3;
                *last = 6;
            } else if (inc > 0.1 * n) {
                *first = 2;
                *last = 3;
            } else {
                // An incumbent found early in a large tree: the heuristics
                // follow the cut group's reading of the bound, within the
                // six heuristic levels there are.
                *first = cut_first;
                *last = cut_last < 6 ? cut_last : 6;
            }
            return;
        case 2:
            *first = 1;
            *last = 4;
            return;
        default:
            *first = 1;
            *last = gt > 0.01 && gt > 3.0 * gc ? 2 : 1;
            return;
    }
}

// Takes a tenth of the smaller value: a limit of 1000 with a reference of 300 gives 30, a limit of
// 100 with the same reference gives 10.
double tune_short_limit(double run_limit, double reference) {
    double ls = run_limit / 10.0;
    if (10.0 * ls > reference) ls = reference / 10.0;
    return ls;
}

// Steps positions to the next combination in which at least two groups are changed, returning 0
// when there is one and 1 at the end. From zeros, counts {3,2,2,2} give 1100, 2100, 0011, 1011,
// 2011, 0111, 1111 and 2111, eight in all. The caller must start from zeros and pass the array
// back untouched.
int tune_next_combination(const int counts[kTuneGroups], int positions[kTuneGroups]) {
    int m = 0;
    for (int g = 0; g < kTuneGroups; ++g) m += positions[g] != 0 ? 1 : 0;
    for (int g = 0; g < kTuneGroups; ++g) {
        // A group with one choice offers only "unchanged" and stays at 0.
        if (counts[g] <= 1) continue;
        if (positions[g] == counts[g] - 1) {
            positions[g] = 0;
            --m;
            continue;
        }
        ++positions[g];
        ++m;
        if (m >= 2) return 0;
    }
    return 1;
}

// A nonzero return is an error; a stopped run shows only in *tune_status, with 0 returned. The
// catalogue receives tests solely in the last loop, so a stop or an error before that leaves it as
// it was.
int tune_mip_adaptive_tests(zlmenv* env, tune_problem_set* set, const tune_context& ctx, const tune_mip_quantities& q,
                            const tune_results* defaults, tune_test_list* catalogue, int* tune_status,
                            double* progress) {
    const int n = tune_probset_count(set);
    short_holdings h{env};
    int st = 0;
    h.current = param_set_create(env, 10, 10, &st);
    if (st == 0) h.list = tune_test_list_create(env, &st);
    if (st == 0) st = tune_test_list_set_base(env, h.list, ctx.base);
    if (st == 0) st = tune_test_list_set_fixed(env, h.list, ctx.fixed);
    if (st != 0) return st;
    const double ls = tune_short_limit(ctx.run_limit, tune_best_reference(defaults, 1, n, ctx.measure));

    // An empty set stands for the defaults under the short limit. It is added directly because
    // add_numbered would skip it.
    param_set_clear(h.current);
    if ((st = tune_test_list_add(env, h.list, h.current, "short1")) != 0) return st;
    int node_lp = 0;
    // A different node LP method is tried when the runs took many iterations for their size and
    // tree. With size 10000 and 2000 nodes the threshold is 20000 + 1000 * 130 = 150000.
    if (q.iterations > 2.0 * q.size + 0.5 * q.nodes * (std::sqrt(q.size) + 30.0) && !q.all_mip_qc) {
        node_lp = q.cols > kWideAspect * q.rows ? 2 : 1;
        if ((st = tune_set_node_lp(env, ctx.fixed, h.current, node_lp)) != 0) return st;
        if (param_set_count(h.current) > 0 && (st = tune_test_list_add(env, h.list, h.current, "short2")) != 0)
            return st;
    }
    // Each batch runs the tests from first on and shares h.results, so the earlier rows remain for
    // the final scoring.
    auto batch = [&](int first, int hint) {
        return tune_short_batch(env, set, h.list, 0, ctx.measure, first, ctx.time_limit, ctx.tick_limit, ls,
                                ctx.timer, ctx.deterministic, hint, progress, &h.results, tune_status);
    };
    if ((st = batch(0, kHintShort)) != 0 || *tune_status != 0) return st;

    tune_stats stats[kMaxShortTests] = {};
    double score[kMaxShortTests] = {};
    // With 4 problems and a short limit of 5 the scale is 40. A mean solved time of 5 then costs
    // 12.5 points, while a single unsolved problem costs 25, so solving more outweighs solving
    // faster.
    const double scale = 2.0 * n * ls;
    score_range(h.results, 0, h.list->count, scale, stats, score);
    int best = 0;
    // With a score of 100 for short1, short2 must come in below 95. If it does not, node_lp goes
    // back to 0 so that the combinations leave it out as well.
    if (h.list->count > 1 && kShort2Edge * score[0] > score[1])
        best = 1;
    else
        node_lp = 0;

    // A count of 1 means only "unchanged", which is what a group keeps if none of its levels
    // yields a test.
    int choices[kTuneGroups] = {1, 1, 1, 1};
    for (int g = 0; g < kTuneGroups; ++g) {
        int lo = 0, hi = 0;
        tune_group_range(g, q, &lo, &hi);
        const int first = h.list->count;
        for (int level = lo; level <= hi; ++level) {
            // Each level starts again from the best test so far, which stays fixed until the group
            // has run, so levels of one group do not pile up.
            param_set_clear(h.current);
            st = param_set_merge(env, h.current, h.list->tests[best]);
            if (st == 0) st = tune_set_group_level(env, ctx.fixed, h.current, g, level);
            if (st == 0) st = add_numbered(env, h.list, h.current);
            if (st != 0) return st;
        }
        const int tests = h.list->count - first;
        if (tests == 0) continue;
        if ((st = batch(first, kGroupHints[g])) != 0 || *tune_status != 0) return st;
        score_range(h.results, first, h.list->count, scale, stats, score);
        // The extra one is the "unchanged" choice: seven cut tests give 8, capped at 3, while a
        // single branching test gives 2.
        choices[g] = tests + 1 < kChoiceCap[g] ? tests + 1 : kChoiceCap[g];
        // The winner is sought among this group's tests alone, as only their scores share a gap
        // bound; on a tie the earlier test stays.
        int pick = -1;
        for (int k = first; k < h.list->count; ++k)
            if (score[k] < kNone && (pick < 0 || score[k] < score[pick])) pick = k;
        if (pick >= 0) best = pick;
    }

    int positions[kTuneGroups] = {0, 0, 0, 0};
    const int combos = h.list->count;
    while (tune_next_combination(choices, positions) == 0) {
        // Combinations are built from an empty set and the node LP choice, not from the best test
        // of the groups.
        param_set_clear(h.current);
        st = tune_set_node_lp(env, ctx.fixed, h.current, node_lp);
        // The position is the level: the cut group's first two, the
        // others' first.
        for (int g = 0; st == 0 && g < kTuneGroups; ++g)
            if (positions[g] != 0) st = tune_set_group_level(env, ctx.fixed, h.current, g, positions[g]);
        if (st == 0) st = add_numbered(env, h.list, h.current);
        if (st != 0) return st;
    }
    if (h.list->count > combos && ((st = batch(combos, kHintCombinations)) != 0 || *tune_status != 0)) return st;
    clk_charge_env(env, static_cast<std::uint64_t>(h.list->count) * kTuneGroups);

    // All tests are scored again together, so that scores from different batches rest on the same
    // gap bound and can be ranked.
    score_range(h.results, 0, h.list->count, scale, stats, score);
    char name[kTuneNameSlot];
    for (int pick = 1; pick <= kMaxLongTests; ++pick) {
        int k_best = -1;
        // Starts at 1 because test 0 is the defaults, which the catalogue has already run.
        for (int k = 1; k < h.list->count; ++k)
            if (score[k] < kNone && (k_best < 0 || score[k] < score[k_best])) k_best = k;
        if (k_best < 0) break;
        const param_set* chosen = h.list->tests[k_best];
        if (param_set_count(chosen) > 0) {
            std::snprintf(name, sizeof(name), "long_test%d", pick);
            if ((st = tune_test_list_add(env, catalogue, chosen, name)) != 0) return st;
            score[k_best] = kNone;
        }
        // A pick without unsolved runs ends the selection, so fewer than three long tests may be
        // added.
        if (stats[k_best].unsolved_share == 0.0) break;
    }
    return 0;
}

}  // namespace zelmo

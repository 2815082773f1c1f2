// The tuning report: the winner among the tests of a results table by the
// tuning measure and goal, a copy of its settings, and the two summary lines
// that set it beside the defaults.
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Picks the best test from a table of results indexed by test and then problem, where row 0 holds
// the defaults. tune_report settles the goal in force and sends the table to a selector by time or
// by goal, in an average or a minmax form. The time selectors fall back to the relative gap when
// every counted run stopped at a limit. Selectors answer with a test index, or -1 for no winner.
// The winner's settings are then copied for the caller and, if display is on, compared with the
// defaults in print.
constexpr int kParamTuningDisplay = 1113;
// Stands for "no value" and, in the minmax time selection, for the time of an unsolved run.
constexpr double kNone = 1e75;
// Times below this say nothing about which test is faster.
constexpr double kTimeFloor = 0.05;
// A test beats the best so far only by more than half a percent.
constexpr double kMargin = 1.005;
// The worst value of a minmax winner must exceed this.
constexpr double kMinWorst = 0.1;
// The factor of a run that did not finish in the geometric mean.
constexpr double kUnfinishedFactor = 0.1;

// The usable size of the table: p problems and k tests.
struct dims {
    int p;
    int k;
};

// Takes the smaller of what was registered and what the table has room for, so that both the rows
// and the problem list can be indexed. Five problems with three slots give p = 3. A missing table
// gives 0 by 0, and the loops over it do nothing.
dims dims_of(const tune_results* r) {
    dims d{0, 0};
    if (r == nullptr || r->problems == nullptr || r->tests == nullptr) return d;
    d.p = r->problems->count < r->problem_slots ? r->problems->count : r->problem_slots;
    d.k = r->tests->count < r->test_rows ? r->tests->count : r->test_rows;
    return d;
}

// The per-run value of a goal selection, m the problem's reference.
double goal_value(const tune_result& r, int goal, double m, bool minmax) {
    switch (goal) {
        case 2: return minmax ? std::fmax(r.rel_gap, 1e-10) : r.rel_gap;
        // The small term keeps the division defined when the reference is 0. An objective of 110
        // against a reference of 100 gives about 0.1.
        case 3: return (r.objective - m) / (std::fabs(m) + 1e-10);
        case 4: return (r.best_bound - m) / (std::fabs(m) + 1e-10);
        default: return kNone;
    }
}

int best_by_goal(zlmenv* env, const tune_results* r, int goal, bool minmax, int* best) {
    *best = -1;
    const dims d = dims_of(r);
    if (d.k == 0 || d.p == 0) return 0;
    env_array<double> value(env, d.k);
    env_array<std::int32_t> count(env, d.k);
    if (value.p == nullptr || count.p == nullptr) return ZLMERR_NO_MEMORY;
    for (int k = 0; k < d.k; ++k) {
        value[k] = minmax ? -kNone : 0.0;
        count[k] = 0;
    }
    for (int i = 0; i < d.p; ++i) {
        // The reference is the smallest value any test reached on this problem. If no run was
        // valid it stays at 1e75, but then the next loop skips all of the problem's runs as well.
        double m = kNone;
        if (goal == 3 || goal == 4)
            for (int k = 0; k < d.k; ++k) {
                const tune_result& x = r->rows[k][i];
                if (x.valid) m = std::fmin(m, goal == 3 ? x.objective : x.best_bound);
            }
        for (int k = 0; k < d.k; ++k) {
            const tune_result& x = r->rows[k][i];
            if (!x.valid) continue;
            const double v = goal_value(x, goal, m, minmax);
            value[k] = minmax ? std::fmax(value[k], v) : value[k] + v;
            ++count[k];
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(d.k) * static_cast<std::uint64_t>(d.p));
    if (!minmax) {
        double lowest = kNone;
        for (int k = 0; k < d.k; ++k) {
            if (count[k] == 0) continue;
            const double mean = value[k] / count[k];
            // The strict comparison gives ties to the lower index, and no margin is asked for
            // here.
            if (mean < lowest) {
                lowest = mean;
                *best = k;
            }
        }
        return 0;
    }
    // The margin is taken once, from test 0. If its worst value is 2.0 the bar is about 1.990, so
    // a test at 1.995 does not win. Each later winner lowers the bar to its own value. Test 0
    // cannot pass its own bar, so *best stays -1 when nothing beats the defaults.
    double bar = value[0] / kMargin;
    for (int k = 0; k < d.k; ++k) {
        if (count[k] > 0 && bar > value[k] && value[k] > kMinWorst) {
            *best = k;
            bar = value[k];
        }
    }
    return 0;
}

// The time selection under the average measure: the geometric mean of the
// speed-ups over the defaults.
int best_by_time_average(zlmenv* env, const tune_results* r, int goal, int* best) {
    *best = -1;
    const dims d = dims_of(r);
    // Row 0 is read below for the reference times, so at least one test must exist.
    if (d.k == 0) return 0;
    env_array<double> product(env, d.k);
    env_array<std::int32_t> counted(env, d.k);
    if (product.p == nullptr || counted.p == nullptr) return ZLMERR_NO_MEMORY;
    for (int k = 0; k < d.k; ++k) {
        product[k] = 1.0;
        counted[k] = 0;
    }
    std::int64_t limited = 0, total = 0;
    for (int i = 0; i < d.p; ++i) {
        const tune_result& ref = r->rows[0][i];
        // Without a valid default run there is no reference time, so the problem counts for no
        // test.
        if (!ref.valid) continue;
        // Both times are raised to the floor, so 0.01 against 0.04 gives a factor of 1. A default
        // of 10 against 4 gives 2.5.
        const double td = std::fmax(kTimeFloor, ref.measure);
        for (int k = 0; k < d.k; ++k) {
            const tune_result& x = r->rows[k][i];
            if (!x.valid) continue;
            double factor = kUnfinishedFactor;
            if (tune_status_solved(x.status))
                factor = td / std::fmax(kTimeFloor, x.measure);
            else if (tune_status_limited(x.status))
                ++limited;
            product[k] *= factor;
            ++counted[k];
        }
    }
    clk_charge_env(env, static_cast<std::uint64_t>(d.k) * static_cast<std::uint64_t>(d.p + 1));
    double value = 0.0;
    for (int k = 0; k < d.k; ++k) {
        if (counted[k] == 0) continue;
        // The n-th root of the product, taken through logarithms. Factors 2.5 and 0.1 multiply to
        // 0.25 and give a mean of 0.5.
        const double g = std::exp(std::log(product[k]) / counted[k]);
        total += counted[k];
        // The value starts at 0, so the first test with counted runs is taken at once. Usually
        // that is the defaults with a mean of 1, and a later test then needs more than 1.005.
        // Unlike in the minmax form, the defaults can win here.
        if (g > kMargin * value) {
            *best = k;
            value = g;
        }
    }
    // When every counted run hit a limit, the times cannot rank the tests and the gap decides,
    // replacing *best. The condition also holds when no run was counted, as 0 equals 0. Goal 1
    // keeps the result by time.
    if (limited == total && goal == 0) return tune_best_by_gap_average(env, r, goal, best);
    return 0;
}

// The time selection under the minmax measure: the smallest worst time.
int best_by_time_minmax(zlmenv* env, const tune_results* r, int goal, int* best) {
    *best = -1;
    const dims d = dims_of(r);
    if (d.k == 0) return 0;
    env_array<double> worst(env, d.k);
    env_array<std::int32_t> unsolved(env, d.k);
    env_array<std::int32_t> counted(env, d.k);
    if (worst.p == nullptr || unsolved.p == nullptr || counted.p == nullptr) return ZLMERR_NO_MEMORY;
    for (int k = 0; k < d.k; ++k) {
        worst[k] = -kNone;
        unsolved[k] = counted[k] = 0;
    }
    std::int64_t limited = 0, total = 0;
    for (int i = 0; i < d.p; ++i) {
        for (int k = 0; k < d.k; ++k) {
            const tune_result& x = r->rows[k][i];
            if (!x.valid) continue;
            // A single unsolved run puts the test's worst time at 1e75, however fast its other
            // runs were.
            double v = kNone;
            if (tune_status_solved(x.status)) {
                v = std::fmax(kTimeFloor, x.measure);
            } else {
                ++unsolved[k];
                if (tune_status_limited(x.status)) ++limited;
            }
            worst[k] = std::fmax(worst[k], v);
            ++counted[k];
        }
    }
    clk_charge_env(env, static_cast<std::uint64_t>(d.k) * static_cast<std::uint64_t>(d.p + 1));
    double bar = worst[0] / kMargin;
    for (int k = 0; k < d.k; ++k) {
        if (counted[k] == 0) continue;
        total += counted[k];
        if (bar > worst[k] && worst[k] > kMinWorst) {
            *best = k;
            bar = worst[k];
        }
    }
    // If the defaults left a run unsolved, the bar starts near 9.95e74. It is still above 1e74
    // only if no test took it over, so the choice falls to the fewest unsolved runs. Counts of 2,
    // 1 and 1 pick test 1, as ties keep the lower index.
    if (bar > 1e74) {
        std::int32_t fewest = 0;
        for (int k = 0; k < d.k; ++k) {
            if (counted[k] == 0) continue;
            if (*best < 0 || unsolved[k] < fewest) {
                *best = k;
                fewest = unsolved[k];
            }
        }
    }
    if (limited == total && goal == 0) return tune_best_by_gap_minmax(env, r, goal, best);
    return 0;
}

// The mean measure of a test's valid runs times n, or 1e75 without one.
double printed_total(const tune_results* r, int k, int n) {
    const dims d = dims_of(r);
    double sum = 0.0;
    int runs = 0;
    for (int i = 0; i < d.p; ++i) {
        const tune_result& x = r->rows[k][i];
        if (!x.valid) continue;
        sum += x.measure;
        ++runs;
    }
    // Scaling the mean makes tests with different numbers of valid runs comparable. Three runs
    // adding up to 30 with n = 4 print as 40.
    return runs == 0 ? kNone : sum / runs * n;
}

}  // namespace

int tune_best_by_goal_average(zlmenv* env, const tune_results* r, int goal, int* best) {
    return best_by_goal(env, r, goal, false, best);
}
// The goal argument is ignored; the selection is by relative gap, goal 2. The minmax twin below
// does the same.
int tune_best_by_gap_average(zlmenv* env, const tune_results* r, int, int* best) {
    return best_by_goal(env, r, 2, false, best);
}
int tune_best_by_goal_minmax(zlmenv* env, const tune_results* r, int goal, int* best) {
    return best_by_goal(env, r, goal, true, best);
}
int tune_best_by_gap_minmax(zlmenv* env, const tune_results* r, int, int* best) {
    return best_by_goal(env, r, 2, true, best);
}

// A status of 0 does not promise settings: *best_out stays null when no test wins or when measure
// is neither average nor minmax. On success it receives a copy separate from the results table.
int tune_report(zlmenv* env, tune_results* results, int n, int deterministic, int measure, int goal,
                param_set** best_out) {
    *best_out = nullptr;
    const dims d = dims_of(results);
    // Goals other than time mean nothing for continuous problems.
    int in_force = goal;
    // One valid run by primal, dual or barrier is enough to reset the goal for the whole table.
    // The break leaves the inner loop and the outer condition then ends the search.
    for (int k = 0; k < d.k && in_force != 0; ++k)
        for (int i = 0; i < d.p; ++i) {
            const tune_result& x = results->rows[k][i];
            if (x.valid && (x.method == ZLM_ALG_PRIMAL || x.method == ZLM_ALG_DUAL || x.method == ZLM_ALG_BARRIER)) {
                in_force = 0;
                break;
            }
        }
    int winner = -1;
    int status = 0;
    // Goals 0 and 1 both select by time. They differ in that only 0 allows the fallback to the
    // gap.
    const bool by_goal = in_force != 0 && in_force != 1;
    if (measure == ZLM_TUNE_AVERAGE)
        status = by_goal ? tune_best_by_goal_average(env, results, in_force, &winner)
                         : best_by_time_average(env, results, in_force, &winner);
    else if (measure == ZLM_TUNE_MINMAX)
        status = by_goal ? tune_best_by_goal_minmax(env, results, in_force, &winner)
                         : best_by_time_minmax(env, results, in_force, &winner);
    if (status != 0 || winner < 0) return status;

    param_set* chosen = tune_test_settings(results, winner, &status);
    if (status != 0) return status;
    // Copying comes before printing, so a failed copy returns its status without having announced
    // a winner.
    param_set* copy = param_set_copy(env, chosen, &status);
    if (status != 0) return status;

    if (param_int(env, kParamTuningDisplay) != 0) {
        zlmchannel* out = env->channel[kChanResults];
        const char* word = deterministic ? "Deterministic time" : "Time";
        const char* unit = deterministic ? "ticks" : "sec.";
        tune_stats s{};
        chan_print(env, out, "\n");
        tune_stats_compute(results, 0, &s, clk_current(env));
        const double v0 = printed_total(results, 0, n);
        // An unsolved run was cut short, so its time is only a lower bound and the line says ">=".
        // The defaults may have no valid run at all, in which case the total is 1e75 and also
        // prints with ">=".
        chan_print(env, out, s.runs > 0 && s.unsolved_share == 0.0 ? "Default test: %s = %.2f %s\n"
                                                                    : "Default test: %s >= %.2f %s\n",
                   word, v0, unit);
        tune_stats_compute(results, winner, &s, clk_current(env));
        const double vw = printed_total(results, winner, n);
        // The number of runs needs no check here, because the selectors only choose a test with at
        // least one valid run.
        chan_print(env, out, s.unsolved_share == 0.0 ? "Best test: '%s'  %s = %.2f %s\n\n"
                                                     : "Best test: '%s'  %s >= %.2f %s\n\n",
                   results->tests->names[winner], word, vw, unit);
    }
    *best_out = copy;
    return 0;
}

}  // namespace zelmo

// Progress lines of the dual simplex on the results channel: a short line
// per factorization (display 1) and a line per iteration with the entering
// and leaving columns (display 2). Printing is done with the tick counter
// suspended, so that a log never changes deterministic time.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/text.hpp"
#include "simplex/dual/dual.hpp"

namespace zelmo {

namespace {

constexpr int kLine = 1024;

// text right-aligned so that it ends before column `end` (0-based), in a
// field of width w: a longer text is cut at the field's end.
void put_right(char* line, int end, int w, const char* text) {
    const int len = static_cast<int>(std::strlen(text));
    const int shown = len > w ? w : len;
    const int start = end - shown;
    for (int k = 0; k < shown && start + k < kLine - 1; ++k) line[start + k] = text[k];
}

// A column of the working problem: a structural one by its name in 23
// characters, any other by its row's name in 17 and then its kind.
void put_column(zlmenv* env, const zlmlp* lp, char* line, int end, std::int32_t j, bool entering) {
    const lp_data* d = lp->data;
    char buf[kNameScratchSize];
    if (j < 0 || j >= d->ncols_cur) return;
    if (j < d->ncols) {
        put_right(line, end, 23, str_col_name(d->colname, d->ncols, j, buf));
        return;
    }
    const std::int32_t row = spx_column_row(lp, j);
    put_right(line, end - 6, 17, str_row_name(env, d->rowname, d->nrows, row));
    const char* kind = j < d->ncols_rng ? " range" : (!entering && j >= d->ncols_slk) ? " artif" : " slack";
    std::memcpy(line + end - 6, kind, 6);
}

}  // namespace

void dspx_log_iteration(dspx_run* run) {
    zlmenv* env = run->env;
    clk_suspend_guard quiet(env);
    zlmchannel* ch = env->channel[kChanResults];
    const long long k = run->iterations;
    if (k <= 1) chan_print(env, ch, "\nIteration log . . .\n");
    if (run->phase == 2) {
        chan_print(env, ch, "Iteration: %5lld   Dual objective     = %20.6f\n", k, run->objective);
    } else {
        double v = run->objective;
        // On the artificial-bound problem the objective is minus the sum of
        // dual infeasibilities.
        if (run->artificial != 0) v = -v;
        else if (v < 0) v = dspx_sum_dual_infeas(run);
        chan_print(env, ch, "Iteration: %5lld   Dual infeasibility = %20.6f\n", k, v);
    }
    chan_flush(ch);
}

void dspx_log_detail(dspx_run* run) {
    zlmenv* env = run->env;
    clk_suspend_guard quiet(env);
    zlmchannel* ch = env->channel[kChanResults];
    const long long k = run->iterations;
    if (k < 2)
        chan_print(env, ch, "\nIteration      Dual Objective     %s", "       In Variable           Out Variable\n");
    char line[kLine];
    std::memset(line, ' ', sizeof line);
    char text[64];
    std::snprintf(text, sizeof text, run->phase == 2 ? "%6lld   " : "%6lld  I", k);
    std::memcpy(line, text, std::strlen(text) < 9 ? std::strlen(text) : 9);
    double v = run->objective;
    if (run->artificial != 0) v = -v;
    else if (run->phase != 2 && v < 0) v = dspx_sum_dual_infeas(run);
    std::snprintf(text, sizeof text, std::fabs(v) < 1e11 ? "%20.6f" : "%20.6e", v);
    put_right(line, 29, 20, text);
    put_column(env, run->lp, line, 52, run->enter, true);
    put_column(env, run->lp, line, 75, run->leave, false);
    line[75] = '\n';
    line[76] = '\0';
    chan_print(env, ch, "%s", line);
}

namespace {

// The objective a log line shows: in phase 2 the fixed columns taken out
// count at their values, as they did before they went out.
double logged_objective(const dspx_run* run) {
    const double fixed = run->phase == 2 ? spx_fixed_objective(run->lp) : 0.0;
    return dspx_objective(run, run->cost) + (run->lp->data->objsense < 0 ? -fixed : fixed);
}

}  // namespace

void dspx_log_step(dspx_run* run) {
    if (run->set.display >= 2) {
        run->objective = logged_objective(run);
        dspx_log_detail(run);
    } else if (run->set.display == 1 &&
               (run->factorizations != run->logged_factors || run->phase != run->logged_phase)) {
        run->objective = logged_objective(run);
        dspx_log_iteration(run);
    }
    run->logged_factors = run->factorizations;
    run->logged_phase = run->phase;
}

}  // namespace zelmo

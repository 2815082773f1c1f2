// Iteration log of the primal simplex on the results channel: a summary
// line (display 1) and a line per iteration with the entering and leaving
// variables (display 2). Printing is never charged to the deterministic
// clock.
#include "simplex/primal/primal_log.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/text.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

// Writes text into line so that it ends at column end (right-aligned in a
// field of width w); text longer than the field starts at end - w.
void put_right(char* line, int end, int w, const char* text) {
    const int len = static_cast<int>(std::strlen(text));
    const int start = len >= w ? end - w : end - len;
    for (int k = 0; k < len && start + k < 1023; ++k) line[start + k] = text[k];
}

void put_at(char* line, int at, const char* text) {
    const int len = static_cast<int>(std::strlen(text));
    for (int k = 0; k < len && at + k < 1023; ++k) line[at + k] = text[k];
    line[at + len < 1023 ? at + len : 1023] = '\0';
}

// A variable of the working problem as the log names it: a user column by
// name in a 23-wide field ending at `end`, any other by its row's name in a
// 17-wide field ending at end - 6, then its kind.
void put_variable(zlmenv* env, const zlmlp* lp, char* line, int end, std::int32_t j, bool artificial_ok) {
    const lp_data* d = lp->data;
    char buf[kNameScratchSize];
    if (j < d->ncols) {
        put_right(line, end, 23, str_col_name(d->colname, d->ncols, j, buf));
        return;
    }
    const std::int32_t row = spx_column_row(lp, j);
    put_right(line, end - 6, 17, str_row_name(env, d->rowname, d->nrows, row));
    const char* kind = j < d->ncols_rng ? " range" : (artificial_ok && d->sense[row] == 'E') ? " artif" : " slack";
    put_at(line, end - 6, kind);
}

}  // namespace

void pspx_log_iteration(zlmenv* env, const zlmlp* lp, std::int64_t iteration, std::int32_t phase,
                        double value) {
    clk_suspend_guard quiet(env);
    zlmchannel* results = env->channel[kChanResults];
    if (iteration <= 1) chan_print(env, results, "\nIteration log . . .\n");
    if (phase == 1) {
        if (lp_is_scaled(lp))
            chan_print(env, results, "Iteration: %5lld    Scaled infeas = %20.6f\n", static_cast<long long>(iteration), value);
        else
            chan_print(env, results, "Iteration: %5lld    Infeasibility = %20.6f\n", static_cast<long long>(iteration), value);
    } else {
        chan_print(env, results, "Iteration: %5lld    Objective     = %20.6f\n", static_cast<long long>(iteration), value);
    }
    chan_flush(results);
}

void pspx_log_iteration_detail(zlmenv* env, const zlmlp* lp, std::int64_t iteration, std::int32_t phase,
                               double value, std::int32_t entering, std::int32_t leaving,
                               std::int32_t entering_status) {
    clk_suspend_guard quiet(env);
    zlmchannel* results = env->channel[kChanResults];
    if (iteration <= 1)
        chan_print(env, results, "\nIteration           Objective     %s", "       In Variable           Out Variable\n");
    char line[1024];
    std::memset(line, ' ', sizeof line);
    line[1023] = '\0';
    char head[64];
    const long long it = static_cast<long long>(iteration);
    if (phase == 1)
        std::snprintf(head, sizeof head, lp_is_scaled(lp) ? "%6lld sI" : "%6lld  I", it);
    else
        std::snprintf(head, sizeof head, "%6lld   ", it);
    put_at(line, 0, head);
    char num[64];
    std::snprintf(num, sizeof num, std::fabs(value) < 1e11 ? "%20.6f" : "%20.6e", value);
    put_at(line, 9, num);
    line[29] = ' ';
    std::memset(line + 29, ' ', 1023 - 29);
    if (entering >= 0) put_variable(env, lp, line, 52, entering, false);
    if (entering >= 0 && entering_status != kBasic) {
        put_at(line, 52, entering_status == kAtUpper ? "    goes to upper bound\n" : "    goes to lower bound\n");
    } else {
        std::memset(line + 52, ' ', 1023 - 52);
        if (leaving >= 0) put_variable(env, lp, line, 75, leaving, true);
        put_at(line, 75, "\n");
    }
    chan_print(env, results, "%s", line);
}

}  // namespace zelmo

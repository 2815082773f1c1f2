// The QP simplex iteration log: a short line per refactorization or phase
// change at display level 1, a line per iteration with the entering and
// leaving names at level 2. Printing is never charged as work.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

constexpr std::size_t kLineSize = 1024;
constexpr int kNameField = 23;

// Writes a name right-aligned in the field from column at; a longer name
// is cut to the field by what comes after it.
void put_name(char* line, int at, const char* name) {
    char buf[260];
    std::snprintf(buf, sizeof buf, "%.255s", name);
    const int len = static_cast<int>(std::strlen(buf));
    const int from = len < kNameField ? at + kNameField - len : at;
    for (int i = at; i < from; ++i) line[i] = ' ';
    std::memcpy(line + from, buf, static_cast<std::size_t>(len) + 1);
}

const char* kkt_name(const zlmlp* lp, std::int32_t j, char* buf) {
    const lp_data* d = lp->data;
    return str_col_name(d->colname, d->ncols, j, buf);
}

}  // namespace

void qp_log_line(zlmenv* env, const zlmlp* lp) {
    clk_suspend(env);
    zlmchannel* out = env->channel[kChanResults];
    const long long it = static_cast<long long>(lp->solution->counters[kCntSimplex]);
    const double z = qp_user_objective(lp, lp->solution->sol_values[0]);
    if (it == 1) chan_print(env, out, "\nIteration log . . .\n");
    if (lp->qpspx != nullptr && lp->qpspx->phase == 1)
        chan_print(env, out, "Iteration: %5lld    Phase I obj   = %20.6f\n", it, z);
    else
        chan_print(env, out, "Iteration: %5lld    Objective     = %20.6f\n", it, z);
    chan_flush(out);
    clk_resume(env);
}

void qp_log_detail(zlmenv* env, const zlmlp* lp) {
    clk_suspend(env);
    zlmchannel* out = env->channel[kChanResults];
    const long long it = static_cast<long long>(lp->solution->counters[kCntSimplex]);
    const double z = qp_user_objective(lp, lp->solution->sol_values[0]);
    if (it == 1)
        chan_print(env, out, "%s", "\nIteration           Objective     "
                                   "       In Variable           Out Variable\n");
    char line[kLineSize];
    const bool phase1 = lp->qpspx != nullptr && lp->qpspx->phase == 1;
    std::snprintf(line, sizeof line, phase1 ? "%6lld  I" : "%6lld   ", it);
    std::snprintf(line + 9, sizeof line - 9, std::fabs(z) < 1e11 ? "%20.6f" : "%20.6e", z);
    const spx_work* sw = lp->spx_work;
    char buf[64];
    const std::int32_t q = sw->enter_col;
    put_name(line, 29, q >= 0 ? kkt_name(lp, q, buf) : "");
    const std::int32_t st = q >= 0 ? lp->solution->vstat[q] : 1;
    if (st == kBasic) {
        const std::int32_t p = sw->leave_col;
        put_name(line, 52, p >= 0 ? kkt_name(lp, p, buf) : "");
        line[75] = '\n';
        line[76] = '\0';
    } else {
        std::snprintf(line + 52, sizeof line - 52, "%s",
                      st == kAtUpper ? "    goes to upper bound\n" : "    goes to lower bound\n");
    }
    chan_print(env, out, "%s", line);
    clk_resume(env);
}

}  // namespace zelmo

// How much a problem's effort varies between equivalent runs: a private
// copy solved N times, its rows and columns permuted before every run but
// the first, each run measured by wall time or iterations, one line per
// run, and the relative spread of the measurements as the result.
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/mip_results.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/perturb_permute.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/memory.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

void (*tune_repeat_before_run)(zlmenv* env, int run) = nullptr;

namespace {

constexpr int kParamRuns = 1121;
constexpr int kParamReportLevel = 1122;
constexpr int kParamMeasure = 1123;
// An internal code: some run of the report failed or was stopped.
constexpr int kRunFailed = 9024;
constexpr double kNone = 1e75;
constexpr double kNoLimit = 1e75;

constexpr int kRemembered[] = {ZLM_PARAM_ADVIND,      ZLM_PARAM_TILIM,         ZLM_PARAM_DETTILIM,
                               ZLM_PARAM_SIMDISPLAY,  ZLM_PARAM_SIFTDISPLAY,   ZLM_PARAM_TUNINGDISPLAY,
                               ZLM_PARAM_BARDISPLAY,  ZLM_PARAM_MIPDISPLAY,    ZLM_PARAM_CONFLICTDISPLAY};
constexpr int kSilenced[] = {ZLM_PARAM_MIPDISPLAY,   ZLM_PARAM_SIMDISPLAY,    ZLM_PARAM_CONFLICTDISPLAY,
                             ZLM_PARAM_SIFTDISPLAY,  ZLM_PARAM_TUNINGDISPLAY, ZLM_PARAM_BARDISPLAY};
constexpr int kRememberedCount = static_cast<int>(sizeof(kRemembered) / sizeof(kRemembered[0]));

// The parameters the runs change and the incumbent-file prefix, put back
// on every exit. With an empty prefix the runs write no incumbent files.
struct remembered_params {
    zlmenv* env;
    param_saved saved[kRememberedCount];
    char* prefix = nullptr;
    bool held = false;
    explicit remembered_params(zlmenv* e) : env(e) {
        if (env == nullptr || !env_is_valid(env)) return;
        for (int k = 0; k < kRememberedCount; ++k) saved[k] = param_remember(env, kRemembered[k]);
        const char* p = param_str(env, ZLM_PARAM_INTSOLFILEPREFIX);
        const std::size_t len = p != nullptr ? std::strlen(p) : 0;
        prefix = mem_env_alloc_array<char>(env, static_cast<std::int64_t>(len) + 1);
        if (prefix != nullptr) {
            if (len > 0) std::memcpy(prefix, p, len);
            prefix[len] = '\0';
            param_set_str(env, ZLM_PARAM_INTSOLFILEPREFIX, "");
        }
        held = true;
    }
    ~remembered_params() {
        if (!held) return;
        for (const param_saved& s : saved) param_put_back(env, s);
        if (prefix != nullptr) param_set_str(env, ZLM_PARAM_INTSOLFILEPREFIX, prefix);
        mem_free_env(env, &prefix);
    }
};

bool failed_status(int s) {
    switch (s) {
        case 10: case 12: case 104: case 105: case 106: case 109: case 110: case 111: case 112: case 116:
        case 117: case 126: case 203: case 204: return true;
        default: return false;
    }
}

bool aborted_status(int s) { return s == ZLM_STAT_ABORT_USER || s == ZLMMIP_ABORT_FEAS || s == ZLMMIP_ABORT_INFEAS; }

// Codes after which the run still has a meaningful status.
bool tolerated_code(int rc) {
    const int a = rc < 0 ? -rc : rc;
    return a == 1101 || a == 1117 || a == 1118;
}

int solve_by_type(zlmenv* env, zlmlp* lp) {
    switch (lp->probtype) {
        case kProbLp: return lpopt_solve_lp(env, lp, nullptr);
        case kProbQp: return lpopt_solve_qp(env, lp, nullptr);
        case kProbQcp: return lpopt_solve_barrier(env, lp, nullptr, 0);
        default: return lpopt_drive_mip(env, lp, nullptr);
    }
}

double iteration_count(zlmenv* env, zlmlp* lp) {
    int st = 0;
    const std::int64_t it = lp_is_mip(lp) ? mip_get_itcnt(env, lp, &st) : lp_get_itcnt(env, lp, &st);
    return st == 0 ? static_cast<double>(it) : 0.0;
}

void print_run(zlmenv* env, int run, int measure, double value, int status) {
    char text[kStatStringMax + 8];
    text[0] = '\0';
    lp_get_statstring(status, text);
    zlmchannel* out = env->channel[kChanResults];
    if (measure == 0)
        chan_print(env, out, "%4d: %8.2g %18s\n", run, value, text);
    else
        chan_print(env, out, "%4d: %8d %18s\n", run, static_cast<int>(value), text);
}

// The runs on the copy; values[j] is -1 for a failed run. 0, kRunFailed,
// or the code of a failed permutation.
int run_all(zlmenv* env, zlmlp* copy, int runs, int level, int measure, double* values) {
    int code = 0;
    for (int j = 0; j < runs; ++j) {
        if (j > 0) {
            if (int st = prob_permute(env, copy); st != 0) {
                for (int k = j; k < runs; ++k) values[k] = -1.0;
                return st;
            }
        }
        if (tune_repeat_before_run != nullptr) tune_repeat_before_run(env, j + 1);
        clk_timer timer{};
        clk_timer_init(&timer);
        clk_timer_start(env, &timer);
        const int rc = solve_by_type(env, copy);
        const double seconds = clk_timer_seconds(env, &timer);
        const int status = copy->status;
        double v = measure == 0 ? seconds : iteration_count(env, copy);
        if (rc != 0 && err_is_error_code(rc) && !tolerated_code(rc)) {
            v = -1.0;
            code = kRunFailed;
        }
        if (aborted_status(status)) {
            // A stop ends the report: this run and those after it are lost.
            for (int k = j; k < runs; ++k) values[k] = -1.0;
            if (level > 0) print_run(env, runs, measure, -1.0, status);
            return kRunFailed;
        }
        if (failed_status(status)) v = -1.0;
        values[j] = v;
        if (level > 0) print_run(env, j + 1, measure, v, status);
    }
    return code;
}

// The spread of the successful runs around the mean over all N runs,
// failed ones included in the divisor.
double spread(const double* values, int runs, int* code) {
    double sum = 0.0;
    int k = 0;
    for (int j = 0; j < runs; ++j) {
        if (values[j] < 0.0) {
            *code = kRunFailed;
            continue;
        }
        sum += values[j];
        ++k;
    }
    if (k == 0) return kNone;
    const double m = sum / runs;
    // Runs that all measured nothing did not vary.
    if (m == 0.0) return 0.0;
    double dev = 0.0;
    for (int j = 0; j < runs; ++j)
        if (values[j] >= 0.0) dev += (1.0 - values[j] / m) * (1.0 - values[j] / m);
    return std::sqrt(dev / k);
}

int repeated_runs(zlmenv* env, zlmlp* lp, double* result, bool prefix_held) {
    if (result != nullptr) *result = kNone;
    if (env == nullptr || !env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    zlmlp* base = lp;
    if (lp == nullptr || !lp_is_valid(lp) || !lp_resolve_fixed(lp, &base)) return ZLMERR_NO_PROBLEM;
    if (result == nullptr) return ZLMERR_NULL_POINTER;
    // Without the caller's prefix kept aside the runs could write incumbent files.
    if (!prefix_held) return ZLMERR_NO_MEMORY;
    if (int st = chg_flush(env, base); st != 0) return st;
    int st = 0;
    zlmlp* copy = lp_clone_full(env, base, &st);
    if (st != 0) {
        lp_free(env, &copy);
        return st;
    }
    const int runs = param_int(env, kParamRuns);
    const int level = param_int(env, kParamReportLevel);
    const int measure = param_int(env, kParamMeasure);
    double* values = mem_env_alloc_array<double>(env, runs);
    if (values == nullptr) {
        lp_free(env, &copy);
        return ZLMERR_NO_MEMORY;
    }
    st = param_set_int(env, ZLM_PARAM_ADVIND, 0);
    if (const double t = param_dbl(env, ZLM_PARAM_TILIM); st == 0 && t < kNoLimit)
        st = param_set_dbl(env, ZLM_PARAM_TILIM, t / runs);
    if (const double t = param_dbl(env, ZLM_PARAM_DETTILIM); st == 0 && t < kNoLimit)
        st = param_set_dbl(env, ZLM_PARAM_DETTILIM, t / runs);
    if (st == 0 && level > 0)
        chan_print(env, env->channel[kChanResults], "\n%4s: %8s %18s\n\n", "run", measure == 1 ? "itcnt" : "time",
                   "solution status");
    if (st == 0 && level < 2)
        for (int id : kSilenced)
            if (st == 0) st = param_set_int(env, id, 0);
    if (st == 0) {
        st = run_all(env, copy, runs, level, measure, values);
        if (level > 0) chan_print(env, env->channel[kChanResults], "\n");
        int code = 0;
        *result = spread(values, runs, &code);
        if (st == 0) st = code;
    }
    mem_free_env(env, &values);
    lp_free(env, &copy);
    return st;
}

}  // namespace

int tune_repeated_runs(zlmenv* env, zlmlp* lp, double* result) {
    int st = 0;
    {
        remembered_params held(env);
        st = repeated_runs(env, lp, result, held.prefix != nullptr || !held.held);
    }
    // 9024 has no row of its own: the report prints the unknown-code line.
    if (st != 0 && env != nullptr && env_is_valid(env)) err_report(env, &st);
    return st;
}

}  // namespace zelmo

// Time of one barrier iteration's vector work (scaling, right-hand sides,
// products, residuals, direction recovery, step lengths) beside the time of
// that iteration's numeric factorization, for one model at 1, 2 and 8
// threads.
//
//   barrier_kernel_time model.mps[.gz]
//
// Output lines: "name T factor_seconds kernel_seconds kernel/factor repeat"
// (repeat: 1 when two kernel passes at that T gave the same bits). Each time
// is the best of three. KERNELS_ONLY=1 skips the factorization's time;
// SPLIT=1 adds "name T split" with each kernel's microseconds (the best of
// the passes); BEST=k takes the best of k runs; THREADS=t runs that thread
// count alone (for a profile of one count); DISPATCH=1 first prints
// "name T dispatch_us us": the mean cost of one team run of T empty parts.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "cholesky/numeric.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/task_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct call {
    barrier_work* work;
    chol_factor_ctx* ctx;
    bool factor;
    double seconds;
    int status;
};

// One iteration's kernels in the order the iteration runs them; each one's
// time goes into kernel_seconds (SPLIT=1 prints the split). The scaling
// forms the predictor's scaled dual residual with Θ, as the iteration
// runs them: "scaling" is Θ and that residual, "predictor_rhs" the product
// alone.
constexpr int kKernels = 11;
const char* const kKernelNames[kKernels] = {"scaling",     "predictor_rhs", "trans_times",  "recover_dx",
                                            "recover_dt",  "recover_dz0",   "recover_dz1",  "corrector_rhs",
                                            "step_lengths", "take_step",    "residuals"};
double kernel_seconds[kKernels];
// The best of each kernel's times over the passes at one thread count.
double kernel_best[kKernels];

int kernels(zlmenv* env, barrier_work* w) {
    barrier_state* s = w->state;
    barrier_point* p = w->point;
    barrier_iter_data* it = w->iter_data;
    int k = 0;
    double t = now();
    auto lap = [&] {
        const double t1 = now();
        kernel_seconds[k] = t1 - t;
        kernel_best[k] = std::min(kernel_best[k], t1 - t);
        ++k;
        t = t1;
    };
    bar_scaling_and_dual_residual(env, w);
    lap();
    int st = bar_predictor_product(env, w, it->fvec, it->rhs);
    lap();
    if (st == 0) st = bar_mat_trans_times(env, w, it->cand_dx, it->rhs);
    lap();
    if (st == 0) st = bar_recover_dx(env, w, s, it, it->fvec, it->dx, it->rhs);
    lap();
    if (st != 0) return st;
    bar_recover_dt(env, s, it, clk_current(env));
    lap();
    st = bar_recover_dz(env, w, s, p, it, 0, 0.0);
    lap();
    if (st == 0) st = bar_recover_dz(env, w, s, p, it, 1, 0.1);
    lap();
    bar_corrector_rhs(env, s, p, it, 0.1);
    lap();
    double ap = 0, ad = 0;
    if (st == 0) st = bar_step_lengths(env, w, s, p, it, &ap, &ad);
    lap();
    bar_take_step(env, s, p, it, 0.0, 0.0);
    lap();
    if (st == 0) st = bar_update_residuals(env, w, s, p, it);
    lap();
    return st;
}

// The cost of handing a team run out and collecting it: 2000 runs of
// `threads` empty parts, the mean in microseconds (best of three).
void noop_part(thr_worker_ctx* /*ctx*/, void* /*arg*/) {}

struct dispatch_call {
    int threads;
    double seconds;
};

int dispatch_body(zlmenv* env, void* arg) {
    auto* c = static_cast<dispatch_call*>(arg);
    thr_task parts[64];
    for (auto& t : parts) t = thr_task{noop_part, nullptr};
    constexpr int kRuns = 2000;
    const double t0 = now();
    for (int r = 0; r < kRuns; ++r)
        if (thr_team_run_untimed(env, parts, c->threads) != 0) return 1;
    c->seconds = (now() - t0) / kRuns;
    return 0;
}

double dispatch_cost(zlmenv* env, int threads) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        dispatch_call c{threads, 0.0};
        int result = 0;
        thr_env_run_own_team(env, dispatch_body, &c, threads, 1, &result);
        if (result == 0) best = std::min(best, c.seconds);
    }
    return best * 1e6;
}

int body(zlmenv* env, void* arg) {
    auto* c = static_cast<call*>(arg);
    const double t0 = now();
    c->status = c->factor ? chol_factorize(c->ctx, clk_current(env)) : kernels(env, c->work);
    c->seconds = now() - t0;
    return 0;
}

// BEST=k takes the best of k runs instead of three (on a shared machine).
int runs_per_figure() {
    const char* b = std::getenv("BEST");
    const int k = b != nullptr ? std::atoi(b) : 3;
    return k > 0 ? k : 3;
}

double best_of_three(zlmenv* env, call* c, int threads) {
    double best = 1e300;
    const int runs = runs_per_figure();
    for (int run = 0; run < runs; ++run) {
        if (threads == 1) {
            body(env, c);
        } else {
            int result = 0;
            thr_env_run_own_team(env, body, c, threads, 1, &result);
        }
        if (c->status != 0) {
            std::fprintf(stderr, "status %d\n", c->status);
            std::exit(1);
        }
        best = std::min(best, c->seconds);
    }
    return best;
}

int model_case(const char* path) {
    int st = 0;
    ZLMENVptr penv = ZLMopenZELMO(&st);
    ZLMsetintparam(penv, ZLM_PARAM_BARDISPLAY, 0);
    ZLMLPptr plp = ZLMcreateprob(penv, &st, "m");
    if (ZLMreadcopyprob(penv, plp, path, nullptr) != 0) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    auto* env = reinterpret_cast<zlmenv*>(penv);
    auto* lp = reinterpret_cast<zlmlp*>(plp);
    barrier_work* w = bar_work_create(env, lp, &st);
    if (w == nullptr) return 1;
    barrier_state* s = w->state;
    const int m = s->rows, n = s->cols;
    bar_mark_ranged_rows(w, 'E', clk_current(env));
    if (bar_row_copy_alloc(env, w) != 0) return 1;
    bar_row_copy_fill(s, clk_current(env));
    chol_free_factor(env, &w->factor);
    if (chol_create_factor(env, &w->factor, m, m, 0, 8) != 0) return 1;
    if (ord_order_normal(env, s, w->factor, nullptr) != 0) return 1;
    if (chol_symbolic_normal(env, w, 0) != 0) return 1;
    cholesky_factor* f = w->factor;
    std::vector<std::int32_t> scratch(m);
    chol_permute_normal_data(env, s, f->perm, scratch.data());
    bar_row_copy_fill(s, clk_current(env));
    if (bar_point_create(env, w) != 0 || bar_iter_data_create(env, w, 0) != 0) return 1;
    // A fixed interior point.
    barrier_point* p = w->point;
    barrier_iter_data* it = w->iter_data;
    p->tau = p->tau_copy = p->kappa = 1.0;
    for (int k = 0; k < n + m; ++k) {
        const double lb = k < n && s->lb[k] > -1e20 ? s->lb[k] : 0.0;
        p->x[k] = lb + (1.0 + k % 5) * 0.25;
        p->z[k] = (1.0 + k % 3) * 0.5;
        it->dx[k] = 0.0;
        it->corr[k] = 0.0;
    }
    // The row direction comes from the solve, which the bench leaves out:
    // zero, so that the step of length 0 keeps the point (left as
    // allocated, a NaN there spread through y into every later pass).
    for (int i = 0; i < m; ++i) {
        p->y[i] = (i % 7) * 0.1 - 0.3;
        it->dy[i] = 0.0;
    }
    if (p->s != nullptr)
        for (int j = 0; j < n; ++j) {
            p->s[j] = 1.0 + j % 2;
            p->w[j] = 0.5;
            it->corr_u[j] = 0.0;
        }
    bar_compute_scaling(env, s, p, it);
    if (bar_update_residuals(env, w, s, p, it) != 0) return 1;
    const char* base = std::strrchr(path, '/');
    std::string name = base != nullptr ? base + 1 : path;
    name = name.substr(0, name.find('.'));
    if (std::getenv("DISPATCH") != nullptr) {
        for (int threads : {2, 8}) std::printf("%s %d dispatch_us %.2f\n", name.c_str(), threads, dispatch_cost(env, threads));
        std::fflush(stdout);
    }
    const char* only = std::getenv("THREADS");
    for (int threads : {1, 2, 8}) {
        if (only != nullptr && std::atoi(only) != threads) continue;
        chol_free_numeric(env, f);
        if (chol_factor_numeric(env, s, f, nullptr, threads) != 0) return 1;
        chol_factor_ctx ctx{w, f, nullptr, 1.0, nullptr, nullptr};
        call fc{w, &ctx, true, 0, 0};
        f->pivot_ratio = 1.0;
        f->min_pivot = 1e75;
        // KERNELS_ONLY=1 leaves out the factorization's time (0 printed).
        const bool kernels_only = std::getenv("KERNELS_ONLY") != nullptr;
        const double tf = kernels_only ? 0.0 : best_of_three(env, &fc, threads);
        call kc{w, &ctx, false, 0, 0};
        for (double& b : kernel_best) b = 1e300;
        const double tk = best_of_three(env, &kc, threads);
        if (std::getenv("SPLIT") != nullptr) {
            std::printf("%s %d split", name.c_str(), threads);
            for (int q = 0; q < kKernels; ++q) std::printf(" %s %.1f", kKernelNames[q], kernel_best[q] * 1e6);
            std::printf("\n");
        }
        std::vector<double> a(it->dx, it->dx + n + m);
        best_of_three(env, &kc, threads);
        // Bits, not values: a NaN of the made-up point repeats too.
        const bool repeat = std::memcmp(a.data(), it->dx, sizeof(double) * a.size()) == 0;
        int bad = 0;
        for (int k = 0; k < n + m; ++k) bad += std::isfinite(it->dx[k]) ? 0 : 1;
        if (bad > 0) std::fprintf(stderr, "%s %d: %d entries of dx not finite\n", name.c_str(), threads, bad);
        std::printf("%s %d %.5f %.5f %.4f %d\n", name.c_str(), threads, tf, tk, tf > 0 ? tk / tf : 0.0, repeat ? 1 : 0);
        std::fflush(stdout);
    }
    ZLMfreeprob(penv, &plp);
    ZLMcloseZELMO(&penv);
    return 0;
}

}  // namespace
}  // namespace zelmo

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: barrier_kernel_time model\n");
        return 2;
    }
    return zelmo::model_case(argv[1]);
}

// Time of one barrier iteration's vector work (scaling, right-hand sides,
// products, residuals, direction recovery, step lengths) beside the time of
// that iteration's numeric factorization, for one model at 1, 2 and 8
// threads.
//
//   barrier_kernel_time model.mps[.gz]
//
// Output lines: "name T factor_seconds kernel_seconds kernel/factor repeat
// kernel_median" (repeat: 1 when two kernel passes at that T gave the same
// bits). Each time is the best of three; kernel_median is the median of
// every timed kernel pass at T. Each timed pass runs the iteration's
// kernels once untimed first on the same team, as a solve's previous
// iteration would have (WARM=0 leaves that out, WARM=k runs k such
// passes, to see whether a pass after many others on the same team is
// faster): without it the first kernels of a pass at T > 1 read what
// another team's threads wrote and paid for moving those lines between
// cores. ROUNDS=r cycles through the
// thread counts r times, each count's passes in every round, and adds
// "name T speedup median lowest highest": the one-thread kernel time over
// T's, per round, so that both sides of each ratio come from the same
// minute of a shared machine (a core's speed there moves by up to 1.7
// times from one minute to the next). KERNELS_ONLY=1 skips the factorization's time;
// SPLIT=1 adds "name T split" with each kernel's microseconds (the best of
// the passes); BEST=k takes the best of k runs; THREADS=t runs that thread
// count alone (for a profile of one count); DISPATCH=1 first prints, per
// thread count above one, "name T dispatch_us hot indep gap50 gap2000": the
// mean cost in microseconds of one team run of T empty parts back to back,
// the same for independent parts (the kernels' runs), and of one
// independent run after the starter worked alone 50 µs and 2 ms (members
// still looking, members asleep).
// THREADS takes a comma list ("1,4") in place of 1, 2 and 8.
// PROFILE=1 adds, per thread count and kernel, "name T profile kernel ..."
// with where the kernel's time goes: its wall time, its team runs, the sum
// of the runs' slowest parts against the sum of their mean parts (the
// imbalance), the runs' time beyond their slowest part (hand-out, wake-up
// and collection: the wait), the kernel's time outside its runs (the
// serial pieces: part-order sums, figure sums, the rules run on one
// thread), the kernel's compulsory memory traffic (reads and writes of
// every vector and matrix array it touches once) as bytes and GB/s, and
// the wait's two ends summed over the runs: from the hand-out to the start
// of the last part to start, and from the end of the last part to end to
// the starter's return.
// TWICE=1 runs the predictor product, the dx recovery, the step and the
// residual refresh twice in a row and times the second run only: set
// beside the plain figures, it tells what a kernel pays for the state of
// the lines the kernels before it left (at eight threads, lines other
// cores just wrote or hold shared) from the kernel's own work. PARTS=1,
// with PROFILE=1, prints each run's parts as "start/length" in µs from
// the hand-out (the profile's last pass), to see which part is slowest.
// STREAM=1 first prints "name T stream_gbs small large": a streaming copy's
// GB/s (read plus write) on T threads over the size of one iteration's
// vectors and matrix copies, and over 256 MB.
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
#include "barrier/kernel_util.hpp"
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
// With PROFILE=1, the profile's run count at each lap: kernel k's runs are
// [lap_runs[k], lap_runs[k + 1]).
int lap_runs[kKernels + 1];

// TWICE=1: the kernels named there run twice, the second run timed.
bool twice() {
    static const bool on = std::getenv("TWICE") != nullptr;
    return on;
}

int kernels(zlmenv* env, barrier_work* w) {
    barrier_state* s = w->state;
    barrier_point* p = w->point;
    barrier_iter_data* it = w->iter_data;
    int k = 0;
    bar_run_profile* prof = bar_run_profile_slot();
    if (prof != nullptr) lap_runs[0] = prof->runs;
    double t = now();
    auto lap = [&] {
        const double t1 = now();
        kernel_seconds[k] = t1 - t;
        kernel_best[k] = std::min(kernel_best[k], t1 - t);
        ++k;
        if (prof != nullptr) lap_runs[k] = prof->runs;
        t = t1;
    };
    bar_scaling_and_dual_residual(env, w);
    lap();
    int st = bar_predictor_product(env, w, it->fvec, it->rhs);
    if (twice() && st == 0) {
        t = now();
        st = bar_predictor_product(env, w, it->fvec, it->rhs);
    }
    lap();
    if (st == 0) st = bar_mat_trans_times(env, w, it->cand_dx, it->rhs);
    lap();
    if (st == 0) st = bar_recover_dx(env, w, s, it, it->fvec, it->dx, it->rhs);
    if (twice() && st == 0) {
        t = now();
        st = bar_recover_dx(env, w, s, it, it->fvec, it->dx, it->rhs);
    }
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
    if (twice()) {
        t = now();
        bar_take_step(env, s, p, it, 0.0, 0.0);
    }
    lap();
    if (st == 0) st = bar_update_residuals(env, w, s, p, it);
    if (twice() && st == 0) {
        t = now();
        st = bar_update_residuals(env, w, s, p, it);
    }
    lap();
    return st;
}

// The cost of handing a team run out and collecting it: runs of `threads`
// empty parts, the mean in microseconds (best of three). A gap is the
// starter's own work before each run (a spin on the clock), left out of
// the figure.
void noop_part(thr_worker_ctx* /*ctx*/, void* /*arg*/) {}

struct dispatch_call {
    int threads;
    bool independent;
    double gap;
    double seconds;
};

int dispatch_body(zlmenv* env, void* arg) {
    auto* c = static_cast<dispatch_call*>(arg);
    thr_task parts[64];
    for (auto& t : parts) t = thr_task{noop_part, nullptr};
    const int runs = c->gap > 1e-3 ? 100 : c->gap > 0 ? 1000 : 2000;
    double total = 0;
    for (int r = 0; r < runs; ++r) {
        if (c->gap > 0)
            for (const double g0 = now(); now() - g0 < c->gap;) {
            }
        const double t0 = now();
        const int st = c->independent ? thr_team_run_untimed_independent(env, parts, c->threads)
                                      : thr_team_run_untimed(env, parts, c->threads);
        total += now() - t0;
        if (st != 0) return 1;
    }
    c->seconds = total / runs;
    return 0;
}

double dispatch_cost(zlmenv* env, int threads, bool independent, double gap) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        dispatch_call c{threads, independent, gap, 0.0};
        int result = 0;
        thr_env_run_own_team(env, dispatch_body, &c, threads, 1, &result);
        if (result == 0) best = std::min(best, c.seconds);
    }
    return best * 1e6;
}

// The untimed passes before each timed kernel pass: one, WARM=k k of
// them (WARM=0: none).
int warm_up() {
    static const int passes = [] {
        const char* w = std::getenv("WARM");
        return w == nullptr ? 1 : std::max(0, std::atoi(w));
    }();
    return passes;
}

int body(zlmenv* env, void* arg) {
    auto* c = static_cast<call*>(arg);
    if (!c->factor && warm_up() > 0) {
        // Neither timed nor profiled: the laps of the timed pass overwrite
        // its kernel times and its best times are put back.
        bar_run_profile* prof = bar_run_profile_slot();
        bar_run_profile_slot() = nullptr;
        double best[kKernels];
        std::copy(kernel_best, kernel_best + kKernels, best);
        c->status = 0;
        for (int pass = 0; pass < warm_up() && c->status == 0; ++pass) c->status = kernels(env, c->work);
        std::copy(best, best + kKernels, kernel_best);
        bar_run_profile_slot() = prof;
        if (c->status != 0) return 0;
    }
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

double best_of_three(zlmenv* env, call* c, int threads, std::vector<double>* times = nullptr) {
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
        if (times != nullptr) times->push_back(c->seconds);
    }
    return best;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 != 0 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

// One run of the body on a team of `threads` (or here at one).
void best_of_one(zlmenv* env, call* c, int threads) {
    if (threads == 1) {
        body(env, c);
    } else {
        int result = 0;
        thr_env_run_own_team(env, body, c, threads, 1, &result);
    }
}

// ---------------------------------------------------------------- traffic

// Bytes of the matrix's column copy and row copy a product streams: the
// starts and ends, the all-ones flags, the indices, and the values of the
// columns (rows) not all ones.
double column_copy_bytes(const barrier_state* s) {
    double valued = 0;
    for (int j = 0; j < s->cols; ++j)
        if (s->allones[j] == 0) valued += static_cast<double>(s->matend[j] - s->matbeg[j]);
    return 20.0 * s->cols + 4.0 * static_cast<double>(s->nnz) + 8.0 * valued;
}

double row_copy_bytes(const barrier_state* s) {
    const bar_row_copy* rc = s->rowcopy;
    double valued = 0;
    for (int i = 0; i < s->rows; ++i)
        if (rc->allones[i] == 0) valued += static_cast<double>(rc->rowbeg[i + 1] - rc->rowbeg[i]);
    return 12.0 * s->rows + 4.0 * static_cast<double>(s->nnz) + 8.0 * valued;
}

// Each kernel's compulsory traffic in bytes: every array it reads or
// writes, once (a gathered vector counted once, as if cached).
void kernel_bytes(const barrier_state* s, double bytes[kKernels]) {
    const double n = s->cols, m = s->rows, N = n + m;
    const double up = (s->boundflags & kBarHasUpper) != 0 ? 1.0 : 0.0;
    const double lo = (s->boundflags & kBarNonzeroLower) != 0 ? 1.0 : 0.0;
    const double cb = column_copy_bytes(s), rb = row_copy_bytes(s);
    const double v = 8.0;
    bytes[0] = v * (5 * N + lo * n + up * 4 * n);                       // scaling with the residual
    bytes[1] = rb + v * (N + 2 * m);                                    // predictor product
    bytes[2] = cb + v * (m + N);                                        // A' y
    bytes[3] = cb + v * (m + 3 * N);                                    // dx
    bytes[4] = up * v * 4 * n;                                          // dt
    bytes[5] = v * (4 * N + lo * n + up * 5 * n);                       // dz, mode 0
    bytes[6] = v * (5 * N + lo * n + up * 6 * n);                       // dz, mode 1
    bytes[7] = v * (5 * N + lo * n + up * 3 * n);                       // corrector
    bytes[8] = v * (4 * N + lo * n + up * 5 * n);                       // ratio test
    bytes[9] = v * (6 * N + 3 * m + up * 7 * n);                        // step
    bytes[10] = rb + cb + v * (3 * N + 2 * m + 2 * n + lo * n + up * 4 * n);  // residuals
}

double iteration_bytes(const barrier_state* s) {
    const double N = s->cols + s->rows;
    // About 24 vectors of n + m and the two matrix copies.
    return column_copy_bytes(s) + row_copy_bytes(s) + 24.0 * 8.0 * N;
}

// ---------------------------------------------------------------- stream

struct stream_call {
    double* a;
    double* b;
    std::int64_t len;
    int threads;
    double seconds;
};

int stream_body(zlmenv* env, void* arg) {
    auto* c = static_cast<stream_call*>(arg);
    auto copy = [c](int sl, int k) {
        std::int64_t f, e;
        bar_equal_share(c->len, k, sl, &f, &e);
        std::memcpy(c->b + f, c->a + f, sizeof(double) * static_cast<std::size_t>(e > f ? e - f : 0));
    };
    // Warm (first touch of the pages), then the best of the repeats.
    bar_run_slices(env, c->threads, copy);
    double best = 1e300;
    for (int r = 0; r < 20; ++r) {
        const double t0 = now();
        bar_run_slices(env, c->threads, copy);
        best = std::min(best, now() - t0);
    }
    c->seconds = best;
    return 0;
}

double stream_gbs(zlmenv* env, int threads, double bytes) {
    const auto len = static_cast<std::int64_t>(bytes / 16.0) + 1;
    std::vector<double> a(static_cast<std::size_t>(len), 1.0), b(static_cast<std::size_t>(len), 0.0);
    stream_call c{a.data(), b.data(), len, threads, 0.0};
    int result = 0;
    if (threads > 1) {
        thr_env_run_own_team(env, stream_body, &c, threads, 1, &result);
    } else {
        stream_body(env, &c);
    }
    return 16.0 * static_cast<double>(len) / c.seconds * 1e-9;
}

void stream_figures(zlmenv* env, const char* name, int threads, double small) {
    std::printf("%s %d stream_gbs %.1f %.1f\n", name, threads, stream_gbs(env, threads, small),
                stream_gbs(env, threads, 256e6));
    std::fflush(stdout);
}

// ---------------------------------------------------------------- profile

// Per kernel over one pass: runs, the sums of the slowest and mean parts,
// the waits, the serial time; the pass with the least kernel time kept.
struct kernel_profile {
    double wall, max_part, mean_part, wait, serial, start, collect;
    int runs;
};

void profile_kernels(zlmenv* env, call* kc, int threads, const char* name, const barrier_state* s) {
    constexpr int kCapacity = 256;
    std::vector<double> begin(kCapacity), end(kCapacity), pb(kCapacity * kBarMaxSlices), pe(kCapacity * kBarMaxSlices);
    std::vector<int> parts(kCapacity);
    bar_run_profile prof{kCapacity, 0, begin.data(), end.data(), parts.data(), pb.data(), pe.data()};
    kernel_profile best[kKernels];
    for (auto& b : best) b.wall = 1e300;
    const int passes = runs_per_figure();
    const bool show_parts = std::getenv("PARTS") != nullptr;
    for (int pass = 0; pass < passes; ++pass) {
        prof.runs = 0;
        bar_run_profile_slot() = &prof;
        best_of_one(env, kc, threads);
        bar_run_profile_slot() = nullptr;
        for (int k = 0; k < kKernels; ++k) {
            kernel_profile q{kernel_seconds[k], 0, 0, 0, 0, 0, 0, 0};
            double in_runs = 0;
            for (int r = lap_runs[k]; r < lap_runs[k + 1] && r < kCapacity; ++r) {
                double mx = 0, sum = 0, last_start = begin[r], last_end = begin[r];
                for (int p = 0; p < parts[r]; ++p) {
                    const double d = pe[r * kBarMaxSlices + p] - pb[r * kBarMaxSlices + p];
                    mx = std::max(mx, d);
                    sum += d;
                    last_start = std::max(last_start, pb[r * kBarMaxSlices + p]);
                    last_end = std::max(last_end, pe[r * kBarMaxSlices + p]);
                }
                if (show_parts && pass == passes - 1) {
                    std::printf("%s %d parts %-13s", name, threads, kKernelNames[k]);
                    for (int p = 0; p < parts[r]; ++p)
                        std::printf(" %.1f/%.1f", (pb[r * kBarMaxSlices + p] - begin[r]) * 1e6,
                                    (pe[r * kBarMaxSlices + p] - pb[r * kBarMaxSlices + p]) * 1e6);
                    std::printf("\n");
                }
                q.start += last_start - begin[r];
                q.collect += end[r] - last_end;
                const double wall = end[r] - begin[r];
                q.max_part += mx;
                q.mean_part += sum / parts[r];
                q.wait += wall - mx;
                in_runs += wall;
                ++q.runs;
            }
            q.serial = q.wall - in_runs;
            if (q.wall < best[k].wall) best[k] = q;
        }
    }
    double bytes[kKernels];
    kernel_bytes(s, bytes);
    for (int k = 0; k < kKernels; ++k) {
        const kernel_profile& q = best[k];
        std::printf("%s %d profile %-13s wall_us %7.1f runs %d max_us %7.1f mean_us %7.1f imbal %.2f wait_us %6.1f "
                    "serial_us %6.1f mb %6.2f gbs %5.1f start_us %6.1f collect_us %6.1f\n",
                    name, threads, kKernelNames[k], q.wall * 1e6, q.runs, q.max_part * 1e6, q.mean_part * 1e6,
                    q.mean_part > 0 ? q.max_part / q.mean_part : 0.0, q.wait * 1e6, q.serial * 1e6, bytes[k] * 1e-6,
                    q.wall > 0 ? bytes[k] / q.wall * 1e-9 : 0.0, q.start * 1e6, q.collect * 1e6);
    }
    std::fflush(stdout);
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
    std::vector<int> counts = {1, 2, 8};
    if (const char* only = std::getenv("THREADS"); only != nullptr) {
        counts.clear();
        for (const char* q = only; *q != 0;) {
            counts.push_back(std::atoi(q));
            while (*q != 0 && *q != ',') ++q;
            if (*q == ',') ++q;
        }
    }
    if (std::getenv("DISPATCH") != nullptr) {
        for (int threads : counts)
            if (threads > 1)
                std::printf("%s %d dispatch_us %.2f %.2f %.2f %.2f\n", name.c_str(), threads,
                            dispatch_cost(env, threads, false, 0.0), dispatch_cost(env, threads, true, 0.0),
                            dispatch_cost(env, threads, true, 50e-6), dispatch_cost(env, threads, true, 2e-3));
        std::fflush(stdout);
    }
    if (std::getenv("STREAM") != nullptr)
        for (int threads : counts) stream_figures(env, name.c_str(), threads, iteration_bytes(s));
    const char* rounds_env = std::getenv("ROUNDS");
    const int rounds = rounds_env != nullptr && std::atoi(rounds_env) > 0 ? std::atoi(rounds_env) : 1;
    const std::size_t nc = counts.size();
    // Per thread count: the best factorization, the best kernel pass of
    // each round, every timed kernel pass.
    std::vector<double> factor_best(nc, 1e300);
    std::vector<std::vector<double>> round_best(nc), passes(nc);
    std::vector<int> repeat(nc, 1);
    // KERNELS_ONLY=1 leaves out the factorization's time (0 printed).
    const bool kernels_only = std::getenv("KERNELS_ONLY") != nullptr;
    for (int round = 0; round < rounds; ++round) {
        const bool last = round == rounds - 1;
        for (std::size_t ci = 0; ci < nc; ++ci) {
            const int threads = counts[ci];
            chol_free_numeric(env, f);
            if (chol_factor_numeric(env, s, f, nullptr, threads) != 0) return 1;
            chol_factor_ctx ctx{w, f, nullptr, 1.0, nullptr, nullptr};
            call fc{w, &ctx, true, 0, 0};
            f->pivot_ratio = 1.0;
            f->min_pivot = 1e75;
            if (!kernels_only) factor_best[ci] = std::min(factor_best[ci], best_of_three(env, &fc, threads));
            call kc{w, &ctx, false, 0, 0};
            if (last)
                for (double& b : kernel_best) b = 1e300;
            round_best[ci].push_back(best_of_three(env, &kc, threads, &passes[ci]));
            std::vector<double> a(it->dx, it->dx + n + m);
            best_of_three(env, &kc, threads);
            // Bits, not values: a NaN of the made-up point repeats too.
            if (std::memcmp(a.data(), it->dx, sizeof(double) * a.size()) != 0) repeat[ci] = 0;
            if (!last) continue;
            if (std::getenv("SPLIT") != nullptr) {
                std::printf("%s %d split", name.c_str(), threads);
                for (int q = 0; q < kKernels; ++q) std::printf(" %s %.1f", kKernelNames[q], kernel_best[q] * 1e6);
                std::printf("\n");
            }
            if (std::getenv("PROFILE") != nullptr) profile_kernels(env, &kc, threads, name.c_str(), s);
            int bad = 0;
            for (int k = 0; k < n + m; ++k) bad += std::isfinite(it->dx[k]) ? 0 : 1;
            if (bad > 0) std::fprintf(stderr, "%s %d: %d entries of dx not finite\n", name.c_str(), threads, bad);
            const double tf = kernels_only ? 0.0 : factor_best[ci];
            const double tk = *std::min_element(round_best[ci].begin(), round_best[ci].end());
            std::printf("%s %d %.5f %.5f %.4f %d %.5f\n", name.c_str(), threads, tf, tk, tf > 0 ? tk / tf : 0.0,
                        repeat[ci], median(passes[ci]));
            std::fflush(stdout);
        }
    }
    if (rounds > 1) {
        const auto one = std::find(counts.begin(), counts.end(), 1);
        for (std::size_t ci = 0; one != counts.end() && ci < nc; ++ci) {
            if (counts[ci] == 1) continue;
            const std::size_t c1 = static_cast<std::size_t>(one - counts.begin());
            std::vector<double> ratio;
            for (int r = 0; r < rounds; ++r) ratio.push_back(round_best[c1][r] / round_best[ci][r]);
            std::printf("%s %d speedup %.2f %.2f %.2f\n", name.c_str(), counts[ci], median(ratio),
                        *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
        }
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

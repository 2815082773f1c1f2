// Solve times with the normal-equations factor of one model file: dense
// columns found by the automatic rule, A·Θ·A' factored (Θ from a fixed
// interior point), then one solve and one pair solve timed at 1, 2 and 8
// threads, and the same at one thread out of core (memory emphasis, the
// working memory a quarter of the factor).
//
//   chol_solve_time model.mps[.gz] [lists]
//
// (lists: the sweeps take the border block's columns through their row
// lists, the road before the block, for comparison.)
//
// Output lines: "name T dense nnzL factor_s solve_s pair_s solve/factor
// repeat single_s single/factor" with T "ooc" for the out-of-core line
// (solve_s: the solve the barrier takes, refined when the factor has split
// dense columns; single_s: one solve without that refinement; repeat: 1
// when the solve and both vectors of the pair gave the same bits; out of
// core, in place of the last three: the
// largest difference from the in-core solve at one thread relative to its
// largest entry, followed by the out-of-core over in-core factor and solve
// times). Each time is the best of at least three rounds, more on small
// models (as many as fit in 0.2 s, at most 201); the solves of a round take
// turns being first after its factorization.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "cholesky/numeric.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/task_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct timing {
    barrier_work* w;
    std::vector<double>* b;
    std::vector<double>* x;
    std::vector<double>* y;
    std::vector<double> z;
    double factor_s = 1e300, solve_s = 1e300, pair_s = 1e300, single_s = 1e300;
    int status = 0;
};

int run(zlmenv* env, void* p) {
    auto* t = static_cast<timing*>(p);
    // At least three rounds, and on small models as many as fit in a fifth
    // of a second (at most 200): a tenth of a millisecond is timed
    // reliably only as the best of many on a shared machine.
    // Each round factors once and then times the three solves in an order
    // that turns from round to round, so each kind is timed as often first
    // after the factorization (caches holding the factor's values) as
    // after another solve; the best of each is kept.
    const double begin = now();
    for (int r = 0; r < 201 && (r < 3 || now() - begin < 0.2); ++r) {
        double t0 = now();
        t->status |= bar_factor_normal(env, t->w);
        t->factor_s = std::min(t->factor_s, now() - t0);
        for (int k = 0; k < 3; ++k) {
            t0 = now();
            switch ((r + k) % 3) {
            case 0:
                t->status |= bar_factor_solve(env, t->w, t->x->data(), t->b->data());
                t->solve_s = std::min(t->solve_s, now() - t0);
                break;
            case 1:
                t->status |= bar_factor_solve_single(env, t->w, t->y->data(), t->b->data());
                t->single_s = std::min(t->single_s, now() - t0);
                break;
            default:
                t->status |= bar_factor_solve2(env, t->w, t->y->data(), t->b->data(), t->z.data(), t->b->data());
                t->pair_s = std::min(t->pair_s, now() - t0);
                break;
            }
        }
    }
    // The repeat check below compares the refined solve with the pair.
    t->status |= bar_factor_solve2(env, t->w, t->y->data(), t->b->data(), t->z.data(), t->b->data());
    return 0;
}

// The work record of the model with its factor set up (dense columns by
// the automatic rule); NULL on failure.
barrier_work* setup(zlmenv* env, zlmlp* lp, int* dense) {
    int st = 0;
    barrier_work* w = bar_work_create(env, lp, &st);
    if (w == nullptr) return nullptr;
    barrier_state* s = w->state;
    const int m = s->rows;
    if (bar_row_copy_alloc(env, w) != 0) return nullptr;
    bar_row_copy_fill(s, clk_current(env));
    if (bar_find_dense_columns(env, w) != 0) return nullptr;
    const bar_dense_split* ds = w->dense;
    const int d = ds != nullptr && ds->handling == 1 ? ds->split_count : 0;
    *dense = ds != nullptr ? ds->total : 0;
    chol_free_factor(env, &w->factor);
    if (chol_create_factor(env, &w->factor, m, m + d, ds != nullptr ? ds->apart_count : 0, 8) != 0) return nullptr;
    if (ord_order_normal(env, s, w->factor, w->dense) != 0) return nullptr;
    if (chol_symbolic_normal(env, w, 0) != 0) return nullptr;
    cholesky_factor* f = w->factor;
    std::vector<std::int32_t> scratch(std::max(m + d, 1));
    chol_permute_normal_data(env, s, f->perm, scratch.data());
    bar_row_copy_fill(s, clk_current(env));
    if (d > 0) {
        std::vector<std::int32_t> map(m + d);
        for (int i = 0; i < m + d; ++i) map[i] = i;
        bar_dense_append_pattern(env, s, w->dense, map.data());
    }
    if (bar_iter_data_create(env, w, 0) != 0) return nullptr;
    double* theta = w->iter_data->theta;
    for (int j = 0; j < s->cols + m; ++j) theta[j] = (1.0 + j % 5) / (1.0 + j % 3);
    for (int k = 0; k < m; ++k)
        if (s->sense[k] == 'E' || s->sense[k] == 'R') theta[s->cols + k] = 0.0;
    return w;
}

int model_case(const char* path) {
    const char* base = std::strrchr(path, '/');
    std::string name = base != nullptr ? base + 1 : path;
    name = name.substr(0, name.find('.'));
    std::vector<double> in_core;
    double in_factor = 0, in_solve = 0, in_factor_s = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const bool ooc = pass == 1;
        int st = 0;
        ZLMENVptr penv = ZLMopenZELMO(&st);
        ZLMsetintparam(penv, ZLM_PARAM_BARDISPLAY, 0);
        ZLMLPptr plp = ZLMcreateprob(penv, &st, "m");
        if (ZLMreadcopyprob(penv, plp, path, nullptr) != 0) {
            std::fprintf(stderr, "cannot read %s\n", path);
            return 1;
        }
        auto* env = reinterpret_cast<zlmenv*>(penv);
        if (ooc) {
            // A quarter of the in-core factor's values, in megabytes.
            ZLMsetintparam(penv, ZLM_PARAM_MEMORYEMPHASIS, 1);
            ZLMsetdblparam(penv, ZLM_PARAM_WORKMEM, std::max(0.01, in_factor));
        }
        int dense = 0;
        barrier_work* w = setup(env, reinterpret_cast<zlmlp*>(plp), &dense);
        if (w == nullptr) return 1;
        cholesky_factor* f = w->factor;
        const int n = f->n, m = w->state->rows;
        std::vector<double> b(std::max(n, m), 0.0), x(b.size()), y(b.size());
        for (int k = 0; k < m; ++k) b[k] = 1.0 + (k % 7);
        if (!ooc) in_factor = static_cast<double>(f->nnz) / 131072.0 / 4.0;
        for (int threads : {1, 2, 8}) {
            if (ooc && threads > 1) break;
            chol_free_numeric(env, f);
            if (chol_factor_numeric(env, w->state, f, w->dense, threads) != 0) return 1;
            timing t{w, &b, &x, &y, std::vector<double>(b.size())};
            if (threads == 1) {
                run(env, &t);
            } else {
                int result = 0;
                thr_env_run_own_team(env, run, &t, threads, 1, &result);
            }
            if (t.status != 0) {
                std::fprintf(stderr, "status %d\n", t.status);
                return 1;
            }
            const bool same = x == y && x == t.z;
            if (!ooc && threads == 1) {
                in_core = x;
                in_solve = t.solve_s;
                in_factor_s = t.factor_s;
            }
            const std::string label = ooc ? "ooc" : std::to_string(threads);
            std::printf("%s %s %d %lld %.6f %.6f %.6f %.4f", name.c_str(), label.c_str(), dense,
                        static_cast<long long>(f->nnz), t.factor_s, t.solve_s, t.pair_s, t.solve_s / t.factor_s);
            if (ooc) {
                double diff = 0.0, scale = 0.0;
                for (std::size_t i = 0; i < x.size(); ++i) {
                    diff = std::max(diff, std::fabs(x[i] - in_core[i]));
                    scale = std::max(scale, std::fabs(in_core[i]));
                }
                std::printf(" %.2g ooc/in-core factor %.2f solve %.2f", scale > 0 ? diff / scale : diff,
                            t.factor_s / in_factor_s, t.solve_s / in_solve);
            } else {
                std::printf(" %d %.6f %.4f", same ? 1 : 0, t.single_s, t.single_s / t.factor_s);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        bar_work_free(env, &w);
        ZLMfreeprob(penv, &plp);
        ZLMcloseZELMO(&penv);
    }
    return 0;
}

}  // namespace
}  // namespace zelmo

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[2], "lists") == 0) {
        zelmo::chol_test_no_border_block = 1;
    } else if (argc != 2) {
        std::fprintf(stderr, "usage: chol_solve_time model [lists]\n");
        return 2;
    }
    return zelmo::model_case(argv[1]);
}

// The supernodal LDL' factor of the augmented system [D_x, A'; A, D_y] of
// one model at 1, 2 and 8 threads against the sequential form: the best of
// three numeric factorizations each, whether the factors are bitwise the
// same at every thread count, the largest front and the delayed columns.
//
//   ldl_supernodal_time model.mps[.gz]
//
// Output line: "name order seconds_sequential seconds_t1 seconds_t2
// seconds_t8 same largest_front delayed".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "runtime/task_group.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Seconds on the steady clock, which system time adjustments do not move, so a difference of two
// calls is a valid duration.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Made-up scaling values that depend only on the index, so every run factors the same matrix. They
// repeat with period 15 and stay between 1/3 (j = 5) and 5 (j = 9); j = 4 gives 5 / 2 = 2.5.
double theta(int j) { return (1.0 + j % 5) / (1.0 + j % 3); }

// Result of one factor_case call. Mode 0 fills only the seconds; the other members keep their
// defaults.
struct outcome {
    double seconds = 0;
    std::vector<double> dinv;
    std::vector<unsigned char> kinds;
    double largest_front = 0;
    int delayed = 0;
};

// Builds a factor of its own on each call, so no thread count reuses another's analysis. Mode 1
// adds the supernodal analysis. Each step runs only while rc is 0, and the first nonzero code is
// returned.
int factor_case(ZLMENVptr penv, zlmlp* lp, qpbar_newton* newton, int mode, int threads, outcome* out) {
    auto* env = reinterpret_cast<zlmenv*>(penv);
    ZLMsetintparam(penv, ZLM_PARAM_THREADS, threads);
    const lp_data* d = lp->data;
    const int n = d->ncols + d->nrows;
    ldl_factor* f = nullptr;
    int rc = qpbar_factor_create(env, &f, n);
    if (rc == 0) rc = qpbar_order_augmented(env, lp, newton, f, 0);
    if (rc == 0) rc = qpbar_symbolic(env, lp, newton, f, 0, 0, kLdlKindAugmented);
    if (rc == 0 && mode == 1) {
        f->mode = 1;
        rc = qpbar_ldl_analyze(env, lp, newton, f, 0);
    }
    // The factorizations run on a team of `threads` members, as in the
    // barrier; the team is made once, outside the timed calls.
    struct timed {
        zlmlp* lp;
        qpbar_newton* newton;
        ldl_factor* f;
        double best;
        int rc;
    } call{lp, newton, f, 1e300, rc};
    // Returns 0 even when a factorization fails: the failure travels in call.rc, apart from the
    // code of the team launch, and ends the loop early.
    auto body = [](zlmenv* e, void* arg) -> int {
        auto* c = static_cast<timed*>(arg);
        for (int run = 0; run < 3 && c->rc == 0; ++run) {
            const double t0 = now();
            c->rc = qpbar_ldl_factor(e, c->lp, c->newton, c->f, 0, kLdlKindAugmented);
            c->best = std::min(c->best, now() - t0);
        }
        return 0;
    };
    if (rc == 0) {
        int result = 0;
        if (threads > 1) rc = thr_env_run_own_team(env, body, &call, threads, 1, &result);
        else body(env, &call);
        if (rc == 0) rc = call.rc;
    }
    out->seconds = call.best;
    if (rc == 0 && mode == 1) {
        const ldl_supernodal* sn = f->supernodal;
        // Copied out because the factor that owns these arrays is freed before the return.
        out->dinv.assign(sn->dinv, sn->dinv + n);
        out->kinds.assign(sn->pivot_kind, sn->pivot_kind + n);
        // The cast comes before the product, so a front of 50000 x 50000 entries (2.5e9) does not
        // overflow an int.
        for (int k = 0; k < sn->nsuper; ++k)
            out->largest_front = std::max(out->largest_front,
                                          static_cast<double>(sn->snodes[k]->nrows) * sn->snodes[k]->ncols);
        out->delayed = sn->delayed;
    }
    // Failed steps fall through to here instead of returning early, so the factor is released on
    // those paths too.
    qpbar_free_factor(env, &f);
    return rc;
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
    const lp_data* d = lp->data;
    qpbar_point* point = nullptr;
    qpbar_newton* newton = nullptr;
    if (qpbar_records_create(env, d->ncols, d->nrows, &point, &newton) != 0) return 1;
    if (qpbar_newton_build_rows(env, lp, newton) != 0) return 1;
    // Positive entries for the columns and negative ones for the rows below make the matrix
    // quasidefinite. Equality rows get only a tiny -1e-8; the other rows continue theta's index
    // after the columns.
    for (int j = 0; j < d->ncols; ++j) newton->diag[j] = 1.0 / theta(j);
    for (int i = 0; i < d->nrows; ++i) newton->diag[d->ncols + i] = d->sense[i] == 'E' ? -1e-8 : -theta(d->ncols + i);
    outcome seq, t1, t2, t8;
    if (factor_case(penv, lp, newton, 0, 1, &seq) != 0 || factor_case(penv, lp, newton, 1, 1, &t1) != 0 ||
        factor_case(penv, lp, newton, 1, 2, &t2) != 0 || factor_case(penv, lp, newton, 1, 8, &t8) != 0)
        return 1;
    // Exact comparison without a tolerance, with the one-thread run as reference. The sequential
    // run is left out, as its vectors are empty.
    const bool same = t1.dinv == t2.dinv && t1.dinv == t8.dinv && t1.kinds == t2.kinds && t1.kinds == t8.kinds;
    const char* base = std::strrchr(path, '/');
    std::string name = base != nullptr ? base + 1 : path;
    // Cuts at the first dot, so dir/afiro.mps.gz prints as afiro; a name without a dot stays
    // whole.
    name = name.substr(0, name.find('.'));
    std::printf("%s %d %.6e %.6e %.6e %.6e %d %.0f %d\n", name.c_str(), d->ncols + d->nrows, seq.seconds, t1.seconds,
                t2.seconds, t8.seconds, same ? 1 : 0, t1.largest_front, t1.delayed);
    qpbar_records_free(env, &point, &newton);
    ZLMfreeprob(penv, &plp);
    ZLMcloseZELMO(&penv);
    return 0;
}

}  // namespace
}  // namespace zelmo

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ldl_supernodal_time model\n");
        return 2;
    }
    return zelmo::model_case(argv[1]);
}

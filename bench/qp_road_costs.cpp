// One QP's factorization cost on each barrier road, as presolve set-up
// weighs them for bench/compare_qp_roads.sh: the augmented system's and the
// separable form's normal equations' (sums of squared column counts), and
// the nonzeros of Q's factor against Q's lower triangle, the seconds of
// both and those of Q's factor alone.
//   qp_road_costs model
#include <chrono>
#include <cstdio>

#include "env/env.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "zelmo/zelmo.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s model\n", argv[0]);
        return 2;
    }
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "m");
    if (ZLMreadcopyprob(env, lp, argv[1], nullptr) != 0) return 1;
    auto* e = reinterpret_cast<zelmo::zlmenv*>(env);
    auto* p = reinterpret_cast<zelmo::zlmlp*>(lp);
    if (p->q_obj == nullptr || p->q_obj->q == nullptr || p->q_obj->q->diagonal) {
        std::printf("separable\n");
        return 0;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const double sense = p->data->objsense < 0 ? -1.0 : 1.0;
    if (zelmo::qp_factor_q(e, p->q_obj, sense) != 0) return 1;
    const double factor_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const zelmo::qp_q_factor* f = zelmo::qp_current_factor(p);
    if (f == nullptr) return 1;
    double aug = 0, ne = 0;
    if (zelmo::pre_qp_road_costs(e, p, f, &aug, &ne) != 0) return 1;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.4g %.4g %.3f %lld %lld %.3f %.4f\n", aug, ne, ne > 0 ? aug / ne : 0.0,
                static_cast<long long>(f->nnz), static_cast<long long>(p->q_obj->q->nnz), secs, factor_secs);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}

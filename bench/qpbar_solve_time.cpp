// One barrier solve of one model for bench/compare_qpbar.sh: "normal" and
// "augmented" run ZLMbaropt with hidden parameter 3027 at 1 or 0 (for an
// LP), "direct" runs the augmented-system barrier on the problem as read,
// its Q held in general form (QPs reach ZLMbaropt only with the QP
// presolve), "general" and "separable" run ZLMbaropt with the Q of a QP
// kept in general form or rewritten into the separable form. Prints status, objective, iterations, seconds
// and deterministic ticks.
// Environment: BARLOG=1 prints the barrier's log, BARORDER=k picks the ordering,
// TRIALRATIO=r the ratio that opens the automatic ordering's trials.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "barrier/augmented/augmented.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "zelmo/zelmo.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s normal|augmented|general|separable|default|direct model [threads]\n", argv[0]);
        return 2;
    }
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    // BARLOG=1 prints the barrier's log (factor statistics, iterations).
    const char* log = std::getenv("BARLOG");
    const bool logged = log != nullptr && std::atoi(log) != 0;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, logged ? 1 : 0);
    ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, logged ? 1 : 0);
    ZLMsetintparam(env, ZLM_PARAM_BARCROSSALG, -1);
    // BARORDER=k sets ZLM_PARAM_BARORDER (0 automatic, 1 minimum degree,
    // 2 minimum fill, 3 nested dissection) to compare the orderings' fill.
    if (const char* order = std::getenv("BARORDER"); order != nullptr)
        ZLMsetintparam(env, ZLM_PARAM_BARORDER, std::atoi(order));
    // TRIALRATIO=r sets the flops-per-nonzero ratio past which the
    // automatic ordering spends extra trials (hidden 3039).
    if (const char* ratio = std::getenv("TRIALRATIO"); ratio != nullptr)
        ZLMsetlongparam(env, 3039, std::atoll(ratio));
    ZLMsetintparam(env, ZLM_PARAM_THREADS, argc > 3 ? std::atoi(argv[3]) : 1);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "m");
    if (ZLMreadcopyprob(env, lp, argv[2], nullptr) != 0) return 1;
    const bool direct = std::strcmp(argv[1], "direct") == 0;
    // "general" keeps a QP's Q in general form through presolve (hidden
    // 1126 at 0), which takes it to the augmented system.
    // "separable" rewrites it into the separable form whatever its factor's
    // fill (1126 at 2), which takes it to the normal equations.
    // "augmented" keeps Q in general form as well, so that a QP whose Q
    // is diagonal (separable as read) takes the augmented system too.
    const bool general = std::strcmp(argv[1], "general") == 0;
    const bool separable = std::strcmp(argv[1], "separable") == 0;
    if (general || std::strcmp(argv[1], "augmented") == 0) ZLMsetintparam(env, 1126, 0);
    if (separable) ZLMsetintparam(env, 1126, 2);
    // "default" leaves the road of a QP to presolve set-up.
    const bool chosen = std::strcmp(argv[1], "default") == 0;
    ZLMsetintparam(env, 3027, std::strcmp(argv[1], "normal") == 0 || general || separable || chosen ? 1 : 0);
    const auto t0 = std::chrono::steady_clock::now();
    double tick0 = 0, tick1 = 0;
    ZLMgetdettime(env, &tick0);
    int status = 0;
    double obj = 0;
    long long iters = 0;
    if (direct) {
        auto* e = reinterpret_cast<zelmo::zlmenv*>(env);
        auto* p = reinterpret_cast<zelmo::zlmlp*>(lp);
        if (p->q_obj != nullptr && p->q_obj->q != nullptr) p->q_obj->q->diagonal = 0;
        int ranged = 0;
        for (int i = 0; i < p->data->nrows; ++i) ranged += p->data->sense[i] == 'R';
        const int n = p->data->ncols + ranged, m = p->data->nrows;
        std::vector<double> x(n), dj(n), slack(m), pi(m);
        int pf = 0, df = 0, both = 0;
        std::int64_t it = 0;
        status = zelmo::qpbar_iterate(e, p, x.data(), slack.data(), dj.data(), pi.data(), &obj, &pf, &df, &it, &both);
        iters = it;
    } else {
        status = ZLMbaropt(env, lp);
        if (status == 0) status = ZLMgetstat(env, lp);
        ZLMgetobjval(env, lp, &obj);
        iters = ZLMgetbaritcnt(env, lp);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ZLMgetdettime(env, &tick1);
    std::printf("%d %.10g %lld %.4f %.1f\n", status, obj, iters, secs, tick1 - tick0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}

/* One barrier solve of a QP read in this process, with or without the QP
 * crossover, for bench/compare_qp_crossover.sh.
 *
 *   qp_crossover_solve file mode [threads]
 *
 * mode 'b' runs ZLMbaropt (the barrier alone), 'p' and 'd' ZLMhybbaropt
 * with that crossover. Prints one line: status, objective value, barrier
 * iterations, primal and dual pushes, primal and dual exchanges, simplex
 * iterations after crossover, the wall seconds of the solve and its ticks;
 * the read is in neither; then the answer checked from the problem
 * (qp_answer_audit.h): row and bound violations, objective gap and entries
 * not complementary (-1 without a basis). */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "qp_answer_audit.h"
#include "zelmo/zelmo.h"

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: qp_crossover_solve file b|p|d [threads]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, argc > 3 ? atoi(argv[3]) : 1);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == NULL) return 1;
    status = ZLMreadcopyprob(env, lp, argv[1], NULL);
    const char mode = argv[2][0];
    double tick0 = 0.0, tick1 = 0.0;
    ZLMgetdettime(env, &tick0);
    const double t0 = now();
    if (status == 0) status = mode == 'b' ? ZLMbaropt(env, lp) : ZLMhybbaropt(env, lp, mode);
    const double t1 = now();
    ZLMgetdettime(env, &tick1);
    double obj = 0.0;
    const int lpstat = ZLMgetstat(env, lp);
    if (ZLMgetobjval(env, lp, &obj) != 0) obj = 0.0 / 0.0;
    long long pp = 0, dp = 0, pe = 0, de = 0;
    int its = 0;
    if (mode != 'b') {
        pp = ZLMgetcrossppushcnt(env, lp);
        dp = ZLMgetcrossdpushcnt(env, lp);
        pe = ZLMgetcrosspexchcnt(env, lp);
        de = ZLMgetcrossdexchcnt(env, lp);
        its = ZLMgetitcnt(env, lp);
    }
    qp_audit audit;
    qp_audit_answer(env, lp, &audit);
    printf("%d %d %.10g %d %lld %lld %lld %lld %d %.3f %.1f %.2g %.2g %.2g %d\n", status, lpstat, obj,
           ZLMgetbaritcnt(env, lp), pp, dp, pe, de, its, t1 - t0, tick1 - tick0, audit.row_viol, audit.bound_viol,
           audit.objective_gap, audit.not_complementary);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}

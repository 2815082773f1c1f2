/* Solves one QP read in this process with ZLMqpopt at a QP method, for the
 * QP simplex's measurements against the models' known optima.
 *
 *   qp_simplex_solve file [qpmethod] [display] [presolve]
 *
 * Defaults: QP method 1 (primal QP simplex), display 0, presolve on;
 * QPSCAIND in the environment sets the scaling.
 * Prints one line: status, objective value, iterations, the wall seconds
 * of the solve and its ticks; the read is in neither; then the answer
 * checked from the problem (qp_answer_audit.h): row and bound violations,
 * objective gap and entries not complementary (-1 without a basis). */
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
    if (argc < 2) {
        fprintf(stderr, "usage: qp_simplex_solve file [qpmethod] [display] [presolve]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_QPMETHOD, argc > 2 ? atoi(argv[2]) : 1);
    const int display = argc > 3 ? atoi(argv[3]) : 0;
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, display);
    if (display > 0) ZLMsetintparam(env, ZLM_PARAM_SCRIND, ZLM_ON);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, argc > 4 ? atoi(argv[4]) : ZLM_ON);
    const char* scaling = getenv("QPSCAIND");
    if (scaling != NULL) ZLMsetintparam(env, ZLM_PARAM_SCAIND, atoi(scaling));
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == NULL) return 1;
    status = ZLMreadcopyprob(env, lp, argv[1], NULL);
    double tick0 = 0.0, tick1 = 0.0;
    ZLMgetdettime(env, &tick0);
    const double t0 = now();
    if (status == 0) status = ZLMqpopt(env, lp);
    const double t1 = now();
    ZLMgetdettime(env, &tick1);
    double obj = 0.0;
    int lpstat = ZLMgetstat(env, lp);
    if (ZLMgetobjval(env, lp, &obj) != 0) obj = 0.0 / 0.0;
    qp_audit audit;
    qp_audit_answer(env, lp, &audit);
    printf("%d %d %.10g %d %.3f %.1f %.2g %.2g %.2g %d\n", status, lpstat, obj, ZLMgetitcnt(env, lp), t1 - t0,
           tick1 - tick0, audit.row_viol, audit.bound_viol, audit.objective_gap, audit.not_complementary);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}

/* Solves through the shared library, as a C program sees it: a netlib model
 * by each LP method with its status and known optimum, and the fixed
 * problem of a solved MIP. Exit 77 (skipped) when the model is absent. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "zelmo/zelmo.h"

static int failures = 0;

#define CHECK(cond)                                                    \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__,     \
                    __LINE__, #cond);                                  \
            ++failures;                                                \
        }                                                              \
    } while (0)

typedef int (*method_fn)(ZLMCENVptr, ZLMLPptr);

static void netlib_model(ZLMENVptr env, const char* file) {
    const method_fn methods[3] = {ZLMlpopt, ZLMprimopt, ZLMdualopt};
    for (int k = 0; k < 3; ++k) {
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env, &status, "afiro");
        CHECK(lp != NULL && status == 0);
        CHECK(ZLMreadcopyprob(env, lp, file, NULL) == 0);
        CHECK(methods[k](env, lp) == 0);
        CHECK(ZLMgetstat(env, lp) == ZLM_STAT_OPTIMAL);
        double obj = 0;
        CHECK(ZLMgetobjval(env, lp, &obj) == 0);
        CHECK(fabs(obj - -4.6475314286e+02) < 1e-6 * 464.75);
        CHECK(ZLMfreeprob(env, &lp) == 0);
    }
}

/* x0 + x1 >= 2 over binaries: presolve fixes both at 1; the fixed problem
 * of the incumbent is an LP of fixed columns, optimal at the same point. */
static void fixed_problem(ZLMENVptr env) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "fixed");
    const double obj[2] = {3, 5}, rhs[1] = {2}, lb[2] = {0, 0}, ub[2] = {1, 1}, val[2] = {1, 1};
    const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
    CHECK(ZLMcopylp(env, lp, 2, 1, 1, obj, rhs, "G", beg, cnt, ind, val, lb, ub, NULL) == 0);
    CHECK(ZLMcopyctype(env, lp, "BB") == 0);
    CHECK(ZLMmipopt(env, lp) == 0);
    CHECK(ZLMgetstat(env, lp) == ZLMMIP_OPTIMAL);
    CHECK(ZLMchgprobtype(env, lp, 3) == 0);
    CHECK(ZLMlpopt(env, lp) == 0);
    CHECK(ZLMgetstat(env, lp) == ZLM_STAT_OPTIMAL);
    double x[2] = {0, 0}, v = 0;
    CHECK(ZLMgetx(env, lp, x, 0, 1) == 0);
    CHECK(x[0] == 1.0 && x[1] == 1.0);
    CHECK(ZLMgetobjval(env, lp, &v) == 0 && v == 8.0);
    CHECK(ZLMfreeprob(env, &lp) == 0);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    char file[4096];
    snprintf(file, sizeof file, "%s/netlib/afiro.mps.gz", argv[1]);
    FILE* probe = fopen(file, "rb");
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    CHECK(env != NULL && status == 0);
    CHECK(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0) == 0);
    fixed_problem(env);
    if (probe != NULL) {
        fclose(probe);
        netlib_model(env, file);
    }
    CHECK(ZLMcloseZELMO(&env) == 0);
    if (failures != 0) return 1;
    if (probe == NULL) {
        puts("needs ../shared/data/netlib");
        return 77;
    }
    puts("shared-library solve check passed");
    return 0;
}

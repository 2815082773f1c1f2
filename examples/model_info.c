/* Reads a model file (MPS, or any format the library reads) and prints its
 * name, its size and a few statistics, then solves it (as a MIP when it has
 * integer columns or special ordered sets, else as an LP) and prints the
 * solution status, the objective value, for a MIP the best bound and the
 * node count, the iteration count and the columns with a nonzero value (the
 * first few by name, then their count).
 *
 *   model_info [file]
 *
 * Without an argument it reads the small model shipped in examples/data. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "zelmo/zelmo.h"

#ifndef MODEL_INFO_DEFAULT
#define MODEL_INFO_DEFAULT "examples/data/afiro_like.mps"
#endif

/* The shipped model, from the project's root or from a build folder in it. */
static const char* default_model(void) {
    static const char* const candidates[] = {MODEL_INFO_DEFAULT, "../" MODEL_INFO_DEFAULT};
    for (int i = 0; i < 2; ++i) {
        FILE* f = fopen(candidates[i], "r");
        if (f != NULL) {
            fclose(f);
            return candidates[i];
        }
    }
    return MODEL_INFO_DEFAULT;
}

/* The first few columns with a nonzero value, then how many there are. */
static void print_nonzeros(ZLMENVptr env, ZLMLPptr lp, int cols) {
    enum { kShown = 10 };
    double* x = cols > 0 ? malloc(sizeof(double) * (size_t)cols) : NULL;
    if (cols <= 0 || x == NULL || ZLMgetx(env, lp, x, 0, cols - 1) != 0) {
        free(x);
        return;
    }
    int count = 0;
    for (int j = 0; j < cols; ++j) {
        if (fabs(x[j]) <= 1e-10) continue;
        if (count < kShown) {
            char store[256], fallback[32];
            char* names[1] = {NULL};
            int surplus = 0;
            snprintf(fallback, sizeof fallback, "x%d", j + 1);
            if (ZLMgetcolname(env, lp, names, store, (int)sizeof store, &surplus, j, j) != 0) names[0] = fallback;
            printf("  %-16s %.10g\n", names[0], x[j]);
        }
        ++count;
    }
    if (count > kShown) printf("  ... and %d more\n", count - kShown);
    printf("nonzero values %d of %d\n", count, cols);
    free(x);
}

int main(int argc, char** argv) {
    const char* file = argc > 1 ? argv[1] : default_model();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) {
        char text[ZLMMESSAGEBUFSIZE];
        if (ZLMgeterrorstring(NULL, status, text) != NULL) fputs(text, stderr);
        return 1;
    }
    /* Error messages of the library go to the screen. */
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, ZLM_ON);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == NULL || (status = ZLMreadcopyprob(env, lp, file, NULL)) != 0) {
        fprintf(stderr, "could not read '%s' (status %d)\n", file, status);
        if (lp != NULL) ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return 1;
    }
    const int rows = ZLMgetnumrows(env, lp);
    const int cols = ZLMgetnumcols(env, lp);
    const int nz = ZLMgetnumnz(env, lp);
    const double cells = (double)rows * (double)cols;
    printf("model      %s\n", file);
    printf("objective  %s\n", ZLMgetobjsen(env, lp) == ZLM_MAX ? "maximize" : "minimize");
    printf("rows       %d\n", rows);
    printf("columns    %d\n", cols);
    printf("nonzeros   %d\n", nz);
    printf("density    %.4f %%\n", cells > 0 ? 100.0 * nz / cells : 0.0);
    printf("per column %.2f nonzeros\n", cols > 0 ? (double)nz / cols : 0.0);
    printf("per row    %.2f nonzeros\n", rows > 0 ? (double)nz / rows : 0.0);
    const int type = ZLMgetprobtype(env, lp);
    const int mip = type == ZLMPROB_MILP || type == ZLMPROB_MIQP || type == ZLMPROB_MIQCP;
    printf("type       %s\n", mip ? "mixed integer" : "continuous");
    status = mip ? ZLMmipopt(env, lp) : ZLMlpopt(env, lp);
    if (status != 0) {
        fprintf(stderr, "could not optimize (status %d)\n", status);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return 1;
    }
    char text[ZLMMESSAGEBUFSIZE];
    const int lpstat = ZLMgetstat(env, lp);
    printf("status     %d %s\n", lpstat, ZLMgetstatstring(env, lpstat, text) != NULL ? text : "");
    double objval = 0.0;
    if (ZLMgetobjval(env, lp, &objval) == 0)
        printf("value      %.10g\n", objval);
    else
        printf("value      none\n");
    if (mip) {
        double bound = 0.0;
        if (ZLMgetbestobjval(env, lp, &bound) == 0)
            printf("bound      %.10g\n", bound);
        else
            printf("bound      none\n");
        printf("nodes      %d\n", ZLMgetnodecnt(env, lp));
        printf("iterations %d\n", ZLMgetmipitcnt(env, lp));
    } else {
        printf("iterations %d\n", ZLMgetitcnt(env, lp));
    }
    print_nonzeros(env, lp, cols);
    ZLMfreeprob(env, &lp);
    status = ZLMcloseZELMO(&env);
    return status == 0 ? 0 : 1;
}

/* Prints what presolve leaves of one model, for bench/compare_presolve_size.sh:
 * the rows, columns and nonzeros of the reduced problem after ZLMpresolve
 * with the dual simplex as the method, the default settings otherwise.
 *
 *   presolve_size file [number=value ...]
 *
 * Each number=value sets an integer parameter by its number first (hidden
 * ones included), e.g. 1071=5 turns sparsification on.
 *
 * One line: "rows cols nonzeros ranges": the model's own sizes when presolve
 * made no reduction, "0 0 0 0" when it removed the whole problem, "status N"
 * on failure. ranges counts the columns that stand for a row range: a column
 * whose only entry lies in an equality row, with no cost and both bounds
 * finite (the "Rg" columns of ranged rows, and slack columns of that form).
 * Presolve keeps rows as equalities or one-sided inequalities, so such a
 * range costs it one column and one nonzero where a presolve that keeps
 * ranged rows counts neither. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zelmo/zelmo.h"

/* Columns of lp that stand for a row range; -1 when a query fails. */
static int range_columns(ZLMENVptr env, ZLMCLPptr lp) {
    const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp);
    if (m == 0 || n == 0) return 0;
    int nz = 0, surplus = 0, count = -1;
    ZLMgetcols(env, lp, &nz, NULL, NULL, NULL, 0, &surplus, 0, n - 1);
    const int space = surplus < 0 ? -surplus : 1;
    int* beg = malloc(sizeof(int) * (size_t)(n + 1));
    int* ind = malloc(sizeof(int) * (size_t)space);
    double* val = malloc(sizeof(double) * (size_t)space);
    double* obj = malloc(sizeof(double) * (size_t)n);
    double* lb = malloc(sizeof(double) * (size_t)n);
    double* ub = malloc(sizeof(double) * (size_t)n);
    char* sense = malloc((size_t)m);
    if (beg && ind && val && obj && lb && ub && sense &&
        ZLMgetcols(env, lp, &nz, beg, ind, val, space, &surplus, 0, n - 1) == 0 &&
        ZLMgetobj(env, lp, obj, 0, n - 1) == 0 && ZLMgetlb(env, lp, lb, 0, n - 1) == 0 &&
        ZLMgetub(env, lp, ub, 0, n - 1) == 0 && ZLMgetsense(env, lp, sense, 0, m - 1) == 0) {
        beg[n] = nz;
        count = 0;
        for (int j = 0; j < n; ++j)
            count += beg[j + 1] - beg[j] == 1 && sense[ind[beg[j]]] == 'E' && obj[j] == 0.0 &&
                     lb[j] > -ZLM_INFBOUND && ub[j] < ZLM_INFBOUND;
    }
    free(beg);
    free(ind);
    free(val);
    free(obj);
    free(lb);
    free(ub);
    free(sense);
    return count;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: presolve_size file [number=value ...]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    for (int k = 2; k < argc; ++k) {
        const char* eq = strchr(argv[k], '=');
        /* Integer parameters first; a long one (a skip word) by the same form. */
        if (eq == NULL || (ZLMsetintparam(env, atoi(argv[k]), atoi(eq + 1)) != 0 &&
                           ZLMsetlongparam(env, atoi(argv[k]), atoll(eq + 1)) != 0)) {
            fprintf(stderr, "cannot set %s\n", argv[k]);
            return 2;
        }
    }
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == NULL || (status = ZLMreadcopyprob(env, lp, argv[1], NULL)) != 0 ||
        (status = ZLMpresolve(env, lp, ZLM_ALG_DUAL)) != 0) {
        printf("status %d\n", status);
    } else {
        ZLMCLPptr red = NULL;
        int prestat = 0;
        status = ZLMgetredlp(env, lp, &red);
        if (status == 0) status = ZLMgetprestat(env, lp, &prestat, NULL, NULL, NULL, NULL);
        const ZLMCLPptr left = prestat == 0 ? lp : red;
        if (status != 0)
            printf("status %d\n", status);
        else if (left == NULL)
            printf("0 0 0 0\n");
        else
            printf("%d %d %lld %d\n", ZLMgetnumrows(env, left), ZLMgetnumcols(env, left),
                   (long long)ZLMgetnumnz(env, left), range_columns(env, left));
    }
    if (lp != NULL) ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}

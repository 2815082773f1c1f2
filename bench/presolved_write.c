/* Writes the problem the dual simplex's presolve leaves of one model, for
 * bench/compare_reduced_peers.sh: a peer can then solve our reduced problem
 * with its own presolve off, which tells a reduced problem that is harder
 * to solve apart from a dual that takes more iterations on the same one.
 *
 *   presolved_write model out [number=value ...]
 *
 * Each number=value sets an integer parameter by its number first. The
 * file type follows the name of out (an MPS file for "x.mps"). The rows a
 * range was given to come out as equality rows with their range column
 * among the columns, which is how the reduced problem holds them.
 *
 * Prints the rows, columns and nonzeros of the reduced problem and its
 * objective offset, or "status N" on failure; a model presolve leaves as
 * it is, or removes outright, gives "unreduced" and no file. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zelmo/zelmo.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: presolved_write model out [number=value ...]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    for (int k = 3; k < argc; ++k) {
        const char* eq = strchr(argv[k], '=');
        if (eq == NULL || ZLMsetintparam(env, atoi(argv[k]), atoi(eq + 1)) != 0) {
            fprintf(stderr, "cannot set %s\n", argv[k]);
            return 2;
        }
    }
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp != NULL) status = ZLMreadcopyprob(env, lp, argv[1], NULL);
    if (status == 0) status = ZLMpresolve(env, lp, ZLM_ALG_DUAL);
    ZLMCLPptr reduced = NULL;
    int prestat = 0;
    if (status == 0) status = ZLMgetredlp(env, lp, &reduced);
    if (status == 0) status = ZLMgetprestat(env, lp, &prestat, NULL, NULL, NULL, NULL);
    if (status == 0 && (prestat == 0 || reduced == NULL)) {
        printf("unreduced\n");
    } else if (status == 0) {
        /* The writer takes a problem of the caller's: the reduced one is
         * written through a copy. */
        ZLMLPptr copy = ZLMcloneprob(env, reduced, &status);
        if (copy != NULL) status = ZLMwriteprob(env, copy, argv[2], NULL);
        double offset = 0.0;
        if (status == 0) status = ZLMgetobjoffset(env, copy, &offset);
        if (status == 0)
            printf("%d %d %lld %.17g\n", ZLMgetnumrows(env, copy), ZLMgetnumcols(env, copy),
                   (long long)ZLMgetnumnz(env, copy), offset);
        ZLMfreeprob(env, &copy);
    }
    if (status != 0) printf("status %d\n", status);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}

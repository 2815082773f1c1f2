/* Writes the problem the dual simplex's presolve leaves of one model, for
 * bench/compare_reduced_peers.sh: a peer can then solve our reduced problem
 * with its own presolve off, which tells a reduced problem that is harder
 * to solve apart from a dual that takes more iterations on the same one.
 *
 *   presolved_write model out [-boxes boxed_out] [number=value ...]
 *
 * With -boxes, a second file boxed_out holds the same reduced problem with
 * each column of one finite bound given the other side its rows imply, a
 * tenth of the implied width and 1e-3 (1 + |bound|) beyond the implied
 * bound, as our dual places a side it closes on a problem it presolved:
 * near the problem our dual sees, as true bounds. The implied bound here
 * comes from plain activity sums, without the room our dual leaves for
 * their rounding and its margin of twice the feasibility tolerance, and a
 * ranged row counts as open on both sides; so a side may lie a little
 * nearer than ours, or stay open where ours closes. Each number=value
 * sets an integer parameter by its number first. The file type follows
 * the name of the output (an MPS file for "x.mps"). The rows a
 * range was given to come out as equality rows with their range column
 * among the columns, which is how the reduced problem holds them.
 *
 * Prints the rows, columns and nonzeros of the reduced problem and its
 * objective offset, or "status N" on failure; a model presolve leaves as
 * it is, or removes outright, gives "unreduced" and no file. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zelmo/zelmo.h"

static int finite_bound(double b) { return fabs(b) < ZLM_INFBOUND; }

/* Closes the open side of the columns with one finite bound where their
 * rows bound it: per row the least and the greatest activity over the
 * columns and the row's slack with a finite bound on that side, and how
 * many leave it open; a column's implied bound is the row's right-hand
 * side less the rest of the row. Prints how many columns closed. */
static int close_one_sided(ZLMENVptr env, ZLMLPptr lp) {
    const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp);
    const int nz = (int)ZLMgetnumnz(env, lp);
    int status = 0, nzcnt = 0, surplus = 0, closed = 0;
    int* beg = malloc(sizeof(int) * (size_t)(n + 1));
    int* ind = malloc(sizeof(int) * (size_t)(nz > 0 ? nz : 1));
    int* open = calloc((size_t)(2 * m + 1), sizeof(int));
    double* val = malloc(sizeof(double) * (size_t)(nz > 0 ? nz : 1));
    double* lb = malloc(sizeof(double) * (size_t)(n + 1));
    double* ub = malloc(sizeof(double) * (size_t)(n + 1));
    double* rhs = malloc(sizeof(double) * (size_t)(m + 1));
    double* act = calloc((size_t)(2 * m + 1), sizeof(double));
    char* sense = malloc((size_t)(m + 1));
    if (!beg || !ind || !open || !val || !lb || !ub || !rhs || !act || !sense) status = 1;
    if (status == 0 && n > 0) status = ZLMgetcols(env, lp, &nzcnt, beg, ind, val, nz, &surplus, 0, n - 1);
    if (status == 0 && n > 0) status = ZLMgetlb(env, lp, lb, 0, n - 1);
    if (status == 0 && n > 0) status = ZLMgetub(env, lp, ub, 0, n - 1);
    if (status == 0 && m > 0) status = ZLMgetrhs(env, lp, rhs, 0, m - 1);
    if (status == 0 && m > 0) status = ZLMgetsense(env, lp, sense, 0, m - 1);
    if (status == 0) {
        beg[n] = nzcnt;
        /* A row reads a x + s = rhs: s in [0, inf) for 'L', (-inf, 0] for
         * 'G', zero for 'E'; a ranged row stays open on both sides. */
        for (int i = 0; i < m; ++i) {
            if (sense[i] == 'L') ++open[2 * i + 1];
            if (sense[i] == 'G') ++open[2 * i];
            if (sense[i] == 'R') ++open[2 * i], ++open[2 * i + 1];
        }
        for (int j = 0; j < n; ++j)
            for (int k = beg[j]; k < beg[j + 1]; ++k) {
                const int i = ind[k];
                const double a = val[k], least = a > 0 ? lb[j] : ub[j], most = a > 0 ? ub[j] : lb[j];
                if (finite_bound(least)) act[2 * i] += a * least;
                else ++open[2 * i];
                if (finite_bound(most)) act[2 * i + 1] += a * most;
                else ++open[2 * i + 1];
            }
        for (int j = 0; j < n && status == 0; ++j) {
            const double l = lb[j], u = ub[j];
            if (finite_bound(l) == finite_bound(u)) continue;
            double nl = -ZLM_INFBOUND, nu = ZLM_INFBOUND;
            for (int k = beg[j]; k < beg[j + 1]; ++k) {
                const int i = ind[k];
                const double a = val[k], own_least = a > 0 ? l : u, own_most = a > 0 ? u : l;
                const int fl = finite_bound(own_least), fm = finite_bound(own_most);
                const int rest_least = open[2 * i] == (fl ? 0 : 1), rest_most = open[2 * i + 1] == (fm ? 0 : 1);
                const double least = act[2 * i] - (fl ? a * own_least : 0.0);
                const double most = act[2 * i + 1] - (fm ? a * own_most : 0.0);
                if (a > 0) {
                    if (rest_least && (rhs[i] - least) / a < nu) nu = (rhs[i] - least) / a;
                    if (rest_most && (rhs[i] - most) / a > nl) nl = (rhs[i] - most) / a;
                } else {
                    if (rest_most && (rhs[i] - most) / a < nu) nu = (rhs[i] - most) / a;
                    if (rest_least && (rhs[i] - least) / a > nl) nl = (rhs[i] - least) / a;
                }
            }
            char side = 0;
            double b = 0.0;
            if (finite_bound(l) && finite_bound(nu) && nu >= l) {
                side = 'U';
                b = nu + 0.1 * (nu - l) + 1e-3 * (1.0 + fabs(nu));
            } else if (finite_bound(u) && finite_bound(nl) && nl <= u) {
                side = 'L';
                b = nl - 0.1 * (u - nl) - 1e-3 * (1.0 + fabs(nl));
            }
            if (side == 0) continue;
            status = ZLMchgbds(env, lp, 1, &j, &side, &b);
            ++closed;
        }
    }
    if (status == 0) fprintf(stderr, "closed %d one-sided columns\n", closed);
    free(beg), free(ind), free(open), free(val), free(lb), free(ub), free(rhs), free(act), free(sense);
    return status;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: presolved_write model out [-boxes boxed_out] [number=value ...]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    const char* boxed_out = argc > 4 && strcmp(argv[3], "-boxes") == 0 ? argv[4] : NULL;
    for (int k = boxed_out != NULL ? 5 : 3; k < argc; ++k) {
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
        if (copy != NULL && status == 0) status = ZLMwriteprob(env, copy, argv[2], NULL);
        double offset = 0.0;
        if (status == 0) status = ZLMgetobjoffset(env, copy, &offset);
        if (status == 0)
            printf("%d %d %lld %.17g\n", ZLMgetnumrows(env, copy), ZLMgetnumcols(env, copy),
                   (long long)ZLMgetnumnz(env, copy), offset);
        /* The boxes change only bounds: the counts printed hold for both. */
        if (status == 0 && boxed_out != NULL) status = close_one_sided(env, copy);
        if (status == 0 && boxed_out != NULL) status = ZLMwriteprob(env, copy, boxed_out, NULL);
        ZLMfreeprob(env, &copy);
    }
    if (status != 0) printf("status %d\n", status);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}

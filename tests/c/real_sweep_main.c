/* Runs the generated sweep with live handles: every dispatched export is
 * called with a real environment and a fresh small problem (and network),
 * NULL for every other pointer and zero for every number. A call that reads
 * or writes through one of the NULLs ends the run, and the handler names it. */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "zelmo/zelmo.h"

extern const char *volatile zelmo_real_sweep_last;
int zelmo_real_sweep(ZLMENVptr env, ZLMLPptr (*make)(ZLMENVptr), ZLMNETptr (*make_net)(ZLMENVptr),
                     void (*drop)(ZLMENVptr, ZLMLPptr, ZLMNETptr));

static void on_fault(int sig) {
    const char *name = zelmo_real_sweep_last;
    (void)sig;
    if (write(2, "fault in ", 9) < 0 || write(2, name, strlen(name)) < 0 || write(2, "\n", 1) < 0) _exit(2);
    _exit(1);
}

/* Two rows, three columns, names on both. */
static ZLMLPptr make(ZLMENVptr env) {
    static const double obj[3] = {1.0, -2.0, 0.5}, lb[3] = {0.0, -1.0, 0.0}, ub[3] = {4.0, 3.0, 1e20};
    static const double rhs[2] = {4.0, 1.0};
    static const int beg[3] = {0, 2, 3}, ind[5] = {0, 1, 0, 0, 1};
    static const double val[5] = {1.0, 2.0, 1.0, 1.0, -1.0};
    char *cn[3] = {"x", "y", "z"}, *rn[2] = {"r0", "r1"};
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "sweep");
    if (lp == NULL) return NULL;
    ZLMnewrows(env, lp, 2, rhs, "LG", NULL, rn);
    ZLMaddcols(env, lp, 3, 5, obj, beg, ind, val, lb, ub, cn);
    return lp;
}

static ZLMNETptr make_net(ZLMENVptr env) {
    int st = 0;
    return ZLMNETcreateprob(env, &st, "net");
}

static void drop(ZLMENVptr env, ZLMLPptr lp, ZLMNETptr net) {
    if (lp != NULL) ZLMfreeprob(env, &lp);
    if (net != NULL) ZLMNETfreeprob(env, &net);
}

int main(void) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    if (env == NULL) return 1;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    signal(SIGSEGV, on_fault);
    signal(SIGBUS, on_fault);
    signal(SIGFPE, on_fault);
    signal(SIGABRT, on_fault);
    int count = zelmo_real_sweep(env, make, make_net, drop);
    printf("%d exports called with live handles\n", count);
    ZLMcloseZELMO(&env);
    return count > 1000 ? 0 : 1;
}

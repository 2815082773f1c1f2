/* A small solver program: reads a model file in any format the library
 * reads, sets the parameters named on the command line, solves the model
 * with the optimizer its type needs (a MIP when it has integer columns or
 * special ordered sets, the QP optimizer for a quadratic objective, the
 * barrier for quadratic constraints, else the LP optimizer) and prints the
 * outcome.
 *
 *   zelmo_solve [options] MODEL [NAME=VALUE ...]
 *
 * A parameter is named as the parameter table spells it, in either style
 * (ZLM_PARAM_TILIM or ZLMPARAM_TimeLimit), by a short form (TILIM,
 * TimeLimit, MIPGap), or by its number (1039). Ctrl-C stops the solve
 * through the library's terminate flag and the best answer found is printed;
 * a second Ctrl-C ends the program at once.
 *
 * Every message that is not a result, the library's and the program's own,
 * goes to standard error, so that redirecting the output keeps the results
 * and the log together and the errors in view. */
#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zelmo/zelmo.h"

/* Exit statuses: 0 solved (whatever the answer), 1 the library failed,
 * 2 the command line was wrong (no model, an unknown option or parameter, a
 * value that is not a number of the parameter's type or out of its range). */
enum { kExitFailed = 1, kExitUsage = 2 };

/* The library polls this flag while it solves; the signal handler raises it.
 * The solver's own threads read it while the handler writes it, so the
 * handler stores it atomically (a lock-free store, safe in a handler): a
 * plain store would be a data race with those reads. */
static volatile int terminate_flag = 0;

static void on_interrupt(int sig) {
    if (__atomic_load_n(&terminate_flag, __ATOMIC_RELAXED)) {
        /* Second Ctrl-C: leave now, with the status a shell expects. */
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    __atomic_store_n(&terminate_flag, 1, __ATOMIC_RELAXED);
}

/* The library's error line for a status. Texts that end in a period of
 * their own come back with the line's period after it; one is enough here. */
static void print_error(ZLMENVptr env, int status) {
    char text[ZLMMESSAGEBUFSIZE];
    if (status < 0) status = -status;
    if (ZLMgeterrorstring(env, status, text) != NULL) {
        size_t n = strlen(text);
        if (n >= 3 && strcmp(text + n - 3, "..\n") == 0) memmove(text + n - 2, text + n - 1, 2);
        fputs(text, stderr);
    } else {
        fprintf(stderr, "ZELMO Error %5d: Unknown error code.\n", status);
    }
}

/* The parameters a user of this program reaches for first. */
static const struct {
    const char* old_name;
    const char* new_name;
    const char* meaning;
} common_params[] = {
    {"ZLM_PARAM_TILIM", "ZLMPARAM_TimeLimit", "time limit in seconds"},
    {"ZLM_PARAM_DETTILIM", "ZLMPARAM_DetTimeLimit", "deterministic time limit in ticks"},
    {"ZLM_PARAM_THREADS", "ZLMPARAM_Threads", "threads (0: the library chooses)"},
    {"ZLM_PARAM_EPGAP", "ZLMPARAM_MIP_Tolerances_MIPGap", "relative MIP gap to stop at"},
    {"ZLM_PARAM_NODELIM", "ZLMPARAM_MIP_Limits_Nodes", "MIP node limit"},
    {"ZLM_PARAM_ITLIM", "ZLMPARAM_Simplex_Limits_Iterations", "simplex iteration limit"},
    {"ZLM_PARAM_LPMETHOD", "ZLMPARAM_LPMethod", "LP optimizer (see below)"},
    {"ZLM_PARAM_QPMETHOD", "ZLMPARAM_QPMethod", "QP optimizer (the same numbers)"},
    {"ZLM_PARAM_PREIND", "ZLMPARAM_Preprocessing_Presolve", "presolve on (1) or off (0)"},
    {"ZLM_PARAM_MIPDISPLAY", "ZLMPARAM_MIP_Display", "node log detail (0 to 5)"},
    {"ZLM_PARAM_SIMDISPLAY", "ZLMPARAM_Simplex_Display", "simplex log detail (0 to 2)"},
    {"ZLM_PARAM_RANDOMSEED", "ZLMPARAM_RandomSeed", "random seed"},
};

static void print_help(ZLMENVptr env, FILE* out) {
    fputs("usage: zelmo_solve [--quiet] [--write FILE] MODEL [NAME=VALUE ...]\n"
          "\n"
          "Reads MODEL (MPS, LP or SAV, plain or compressed with gzip or bzip2),\n"
          "solves it with the optimizer its type needs and prints the outcome:\n"
          "  integer columns or special ordered sets   the MIP optimizer\n"
          "  a quadratic objective                     the QP optimizer\n"
          "  quadratic constraints                     the barrier\n"
          "  otherwise                                 the LP optimizer\n"
          "\n"
          "  --quiet       no solver log (errors still show)\n"
          "  --write FILE  write the solution to FILE (a solution file; .gz or .bz2\n"
          "                compresses it)\n"
          "  --help        this text\n"
          "  NAME=VALUE    set a parameter, by either of its names (ZLM_PARAM_TILIM,\n"
          "                ZLMPARAM_TimeLimit), a short form or its number (1039);\n"
          "                docs/parameters.md lists them all\n"
          "\n"
          "A short form is an old-style name without ZLM_PARAM_ (TILIM, EPGAP, any\n"
          "case) or the last words of a new-style name (TimeLimit, MIPGap, Nodes);\n"
          "where several new-style names end in the same words, the form names the\n"
          "lowest-numbered of them (MIPGap is 2009, not 2127).\n"
          "\n"
          "Common parameters:\n",
          out);
    for (size_t i = 0; i < sizeof common_params / sizeof common_params[0]; ++i) {
        int num = 0;
        if (ZLMgetparamnum(env, common_params[i].old_name, &num) != 0) continue;
        fprintf(out, "  %4d %-20s %-34s %s\n", num, common_params[i].old_name, common_params[i].new_name,
                common_params[i].meaning);
    }
    fputs("\nLP and QP optimizers (LPMethod, QPMethod): 0 automatic, 1 primal simplex,\n"
          "2 dual simplex, 3 network simplex, 4 barrier, 5 sifting, 6 concurrent.\n"
          "\nCtrl-C stops the solve and prints the best answer found; a second\n"
          "Ctrl-C ends the program.\n"
          "\nExit status: 0 when the optimizer ran (whatever its answer), 1 when the\n"
          "library failed, 2 when the command line was wrong.\n",
          out);
}

/* The groups of the new-style names ("ZLMPARAM_" group word), as the
 * parameter table has them. A short form that only some group completes
 * names the lowest-numbered parameter among the groups that do, so the
 * order here does not matter; the test of this program checks that the list
 * holds every group of the table. */
static const char* const name_groups[] = {
    "Barrier_", "Barrier_Limits_", "Benders_", "Benders_Tolerances_", "Conflict_",
    "DistMIP_Rampup_", "Emphasis_", "Feasopt_", "Internal_", "MIP_", "MIP_Cuts_",
    "MIP_Limits_", "MIP_PolishAfter_", "MIP_Pool_", "MIP_Strategy_", "MIP_Tolerances_",
    "Network_", "Network_Tolerances_", "Output_", "Preprocessing_", "Read_", "Sifting_",
    "Simplex_", "Simplex_Limits_", "Simplex_Perturbation_", "Simplex_Tolerances_", "Tune_",
};

/* The parameter number for a name: the number itself, either full name, an
 * old-style name without its prefix in any case, or the last words of a
 * new-style name. */
static int find_param(ZLMENVptr env, const char* name, int* num) {
    char* end = NULL;
    errno = 0;
    long n = strtol(name, &end, 10);
    if (end != name && *end == '\0' && errno == 0 && n > 0 && n < 100000) {
        int type = 0;
        *num = (int)n;
        return ZLMgetparamtype(env, *num, &type) == 0 && type != ZLM_PARAMTYPE_NONE ? 0 : ZLMERR_BAD_PARAM_NUM;
    }
    if (ZLMgetparamnum(env, name, num) == 0) return 0;
    char full[ZLM_STR_PARAM_MAX + 16];
    size_t len = strlen(name);
    if (len + 11 < sizeof full) {
        snprintf(full, sizeof full, "ZLM_PARAM_%s", name);
        for (char* p = full; *p; ++p) *p = (char)toupper((unsigned char)*p);
        if (ZLMgetparamnum(env, full, num) == 0) return 0;
        snprintf(full, sizeof full, "ZLMPARAM_%s", name);
        if (ZLMgetparamnum(env, full, num) == 0) return 0;
        int best = 0;
        for (size_t g = 0; len + 40 < sizeof full && g < sizeof name_groups / sizeof name_groups[0]; ++g) {
            int n_g = 0;
            snprintf(full, sizeof full, "ZLMPARAM_%s%s", name_groups[g], name);
            if (ZLMgetparamnum(env, full, &n_g) == 0 && (best == 0 || n_g < best)) best = n_g;
        }
        if (best != 0) {
            *num = best;
            return 0;
        }
    }
    return ZLMERR_BAD_PARAM_NAME;
}

/* Sets NAME=VALUE; a value that is not a number of the parameter's type is
 * refused as the library refuses a bad argument. */
static int set_param(ZLMENVptr env, const char* arg, int* num_p) {
    const char* eq = strchr(arg, '=');
    char name[ZLM_STR_PARAM_MAX + 1];
    size_t len = (size_t)(eq - arg);
    if (len == 0 || len >= sizeof name) return ZLMERR_BAD_PARAM_NAME;
    memcpy(name, arg, len);
    name[len] = '\0';
    const char* value = eq + 1;
    int num = 0, type = 0;
    int status = find_param(env, name, &num);
    if (status == 0) status = ZLMgetparamtype(env, num, &type);
    if (status != 0) return status;
    *num_p = num;
    char* end = NULL;
    errno = 0;
    switch (type) {
    case ZLM_PARAMTYPE_INT: {
        long v = strtol(value, &end, 10);
        if (end == value || *end != '\0' || errno != 0) return ZLMERR_BAD_ARGUMENT;
        if (v < -2147483647L - 1 || v > 2147483647L) return v < 0 ? ZLMERR_PARAM_TOO_SMALL : ZLMERR_PARAM_TOO_BIG;
        return ZLMsetintparam(env, num, (int)v);
    }
    case ZLM_PARAMTYPE_LONG: {
        long long v = strtoll(value, &end, 10);
        if (end == value || *end != '\0' || errno != 0) return ZLMERR_BAD_ARGUMENT;
        return ZLMsetlongparam(env, num, (ZLMLONG)v);
    }
    case ZLM_PARAMTYPE_DOUBLE: {
        double v = strtod(value, &end);
        if (end == value || *end != '\0' || errno != 0 || isnan(v)) return ZLMERR_BAD_ARGUMENT;
        return ZLMsetdblparam(env, num, v);
    }
    case ZLM_PARAMTYPE_STRING:
        return ZLMsetstrparam(env, num, value);
    default:
        return ZLMERR_BAD_PARAM_NUM;
    }
}

static int is_mip_type(int type) {
    return type == ZLMPROB_MILP || type == ZLMPROB_MIQP || type == ZLMPROB_MIQCP;
}

/* The optimizer a problem type needs, and its name for the output. */
static int optimize(ZLMENVptr env, ZLMLPptr lp, int type, const char** name) {
    switch (type) {
    case ZLMPROB_MILP:
    case ZLMPROB_MIQP:
    case ZLMPROB_MIQCP:
        *name = "mip";
        return ZLMmipopt(env, lp);
    case ZLMPROB_QP:
        *name = "qp";
        return ZLMqpopt(env, lp);
    case ZLMPROB_QCP:
        *name = "barrier";
        return ZLMbaropt(env, lp);
    default:
        *name = "lp";
        return ZLMlpopt(env, lp);
    }
}

static const char* type_name(int type) {
    switch (type) {
    case ZLMPROB_MILP: return "mixed integer";
    case ZLMPROB_MIQP: return "mixed integer, quadratic objective";
    case ZLMPROB_MIQCP: return "mixed integer, quadratic constraints";
    case ZLMPROB_QP: return "continuous, quadratic objective";
    case ZLMPROB_QCP: return "continuous, quadratic constraints";
    default: return "continuous";
    }
}

/* Prints what the solve found. An objective value is shown only for a point
 * that is feasible and not part of an unbounded answer. */
static void print_outcome(ZLMENVptr env, ZLMLPptr lp, int mip, double seconds) {
    char text[ZLMMESSAGEBUFSIZE];
    const int stat = ZLMgetstat(env, lp);
    printf("status      %d %s\n", stat, ZLMgetstatstring(env, stat, text) != NULL ? text : "");
    /* A query that finds no solution is an answer here, not an error to
     * print: the error channel is silent while they run. */
    ZLMCHANNELptr results = NULL, warning = NULL, error = NULL, log = NULL;
    const int silenced = ZLMgetchannels(env, &results, &warning, &error, &log) == 0 &&
                         ZLMdelfpdest(env, error, stderr) == 0;
    int method = 0, type = 0, pfeas = 0, dfeas = 0;
    ZLMsolninfo(env, lp, &method, &type, &pfeas, &dfeas);
    const int unbounded = stat == ZLM_STAT_UNBOUNDED || stat == ZLM_STAT_INForUNBD ||
                          stat == ZLMMIP_UNBOUNDED || stat == ZLMMIP_INForUNBD;
    double value = 0.0;
    if (!unbounded && type != ZLM_NO_SOLN && pfeas && ZLMgetobjval(env, lp, &value) == 0)
        printf("objective   %.10g\n", value);
    else
        printf("objective   none\n");
    if (mip) {
        double bound = 0.0, gap = 0.0;
        if (!unbounded && ZLMgetbestobjval(env, lp, &bound) == 0 && isfinite(bound))
            printf("best bound  %.10g\n", bound);
        else
            printf("best bound  none\n");
        if (!unbounded && pfeas && ZLMgetmiprelgap(env, lp, &gap) == 0)
            printf("gap         %.4g %%\n", 100.0 * gap);
        printf("nodes       %lld\n", (long long)ZLMgetnodecnt(env, lp));
        printf("iterations  %lld\n", (long long)ZLMgetmipitcnt(env, lp));
    } else {
        /* A barrier solve counts its own iterations; the simplex ones are
         * those of the crossover's cleanup, if any ran. */
        const int barrier = ZLMgetbaritcnt(env, lp);
        if (method == ZLM_ALG_BARRIER || barrier > 0) printf("barrier     %d iterations\n", barrier);
        printf("iterations  %d\n", ZLMgetitcnt(env, lp));
    }
    printf("time        %.2f s\n", seconds);
    if (silenced) ZLMaddfpdest(env, error, stderr);
}

int main(int argc, char** argv) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) {
        print_error(NULL, status);
        return kExitFailed;
    }
    const char* file = NULL;
    const char* write_file = NULL;
    int quiet = 0, exit_code = 0;
    /* Options and the model first; the parameters (NAME=VALUE) follow in a
     * second pass, whatever their place on the command line. */
    for (int i = 1; i < argc && exit_code == 0; ++i) {
        const char* a = argv[i];
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            print_help(env, stdout);
            ZLMcloseZELMO(&env);
            return 0;
        } else if (strcmp(a, "--quiet") == 0 || strcmp(a, "-q") == 0) {
            quiet = 1;
        } else if (strcmp(a, "--write") == 0 || strcmp(a, "-w") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "zelmo_solve: %s needs a file name\n", a);
                exit_code = kExitUsage;
            } else {
                write_file = argv[++i];
            }
        } else if (a[0] == '-' && a[1] != '\0') {
            fprintf(stderr, "zelmo_solve: unknown option '%s' (--help lists them)\n", a);
            exit_code = kExitUsage;
        } else if (strchr(a, '=') == NULL) {
            if (file != NULL) {
                fprintf(stderr, "zelmo_solve: more than one model named ('%s' and '%s')\n", file, a);
                exit_code = kExitUsage;
            }
            file = a;
        }
    }
    /* The parameters are set with the screen output still off, so a name
     * tried in several spellings reports its error once, here. */
    int named_scrind = 0;
    for (int i = 1; i < argc && exit_code == 0; ++i) {
        if (strcmp(argv[i], "--write") == 0 || strcmp(argv[i], "-w") == 0) {
            ++i;
            continue;
        }
        if (strchr(argv[i], '=') == NULL) continue;
        int num = 0;
        status = set_param(env, argv[i], &num);
        if (num == ZLM_PARAM_SCRIND) named_scrind = 1;
        if (status != 0) {
            fprintf(stderr, "zelmo_solve: %s: ", argv[i]);
            print_error(env, status);
            exit_code = kExitUsage;
        }
    }
    if (exit_code != 0) {
        ZLMcloseZELMO(&env);
        return exit_code;
    }
    /* The solver's log at a terminal. --quiet silences the log, results and
     * warnings but keeps the error channel, so that a failure still shows
     * the library's own message with its details. */
    if (file == NULL) {
        print_help(env, stderr);
        ZLMcloseZELMO(&env);
        return kExitUsage;
    }
    if (!named_scrind) ZLMsetintparam(env, ZLM_PARAM_SCRIND, ZLM_ON);
    ZLMCHANNELptr results = NULL, warning = NULL, error = NULL, log = NULL;
    if (ZLMgetchannels(env, &results, &warning, &error, &log) == 0) {
        /* Errors and warnings go where the program's own messages go. */
        ZLMdisconnectchannel(env, error);
        ZLMaddfpdest(env, error, stderr);
        ZLMdisconnectchannel(env, warning);
        if (!quiet) ZLMaddfpdest(env, warning, stderr);
        if (quiet) {
            ZLMdisconnectchannel(env, results);
            ZLMdisconnectchannel(env, log);
        }
    }

    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == NULL || (status = ZLMreadcopyprob(env, lp, file, NULL)) != 0) {
        /* The library has said why on the error channel; this names the file. */
        fprintf(stderr, "zelmo_solve: could not read '%s' (error %d)\n", file, status);
        if (lp != NULL) ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return kExitFailed;
    }
    const int type = ZLMgetprobtype(env, lp);
    const int mip = is_mip_type(type);
    printf("model       %s\n", file);
    printf("size        %d rows, %d columns, %d nonzeros (%s)\n", ZLMgetnumrows(env, lp),
           ZLMgetnumcols(env, lp), ZLMgetnumnz(env, lp), type_name(type));
    fflush(stdout);

    ZLMsetterminate(env, &terminate_flag);
    signal(SIGINT, on_interrupt);
    double start = 0.0, stop = 0.0;
    ZLMgettime(env, &start);
    const char* optimizer = NULL;
    status = optimize(env, lp, type, &optimizer);
    ZLMgettime(env, &stop);
    fflush(stdout);
    if (status != 0) {
        fprintf(stderr, "zelmo_solve: the %s optimizer failed on '%s' (error %d)\n", optimizer, file, status);
        exit_code = kExitFailed;
    } else {
        if (terminate_flag) printf("interrupted\n");
        print_outcome(env, lp, mip, stop - start);
        if (write_file != NULL) {
            status = ZLMsolwrite(env, lp, write_file);
            if (status != 0) {
                fprintf(stderr, "zelmo_solve: could not write '%s' (error %d)\n", write_file, status);
                exit_code = kExitFailed;
            } else {
                printf("solution    written to %s\n", write_file);
            }
        }
    }
    ZLMsetterminate(env, NULL);
    ZLMfreeprob(env, &lp);
    status = ZLMcloseZELMO(&env);
    return exit_code != 0 ? exit_code : (status == 0 ? 0 : kExitFailed);
}

/* A small solver program: reads a model file in any format the library
 * reads, sets the parameters named on the command line, solves the model
 * (as a MIP when it has integer columns or special ordered sets, else as an
 * LP) and prints the outcome.
 *
 *   zelmo_solve [options] [MODEL] [NAME=VALUE ...]
 *
 * Without a model it reads the small model shipped in examples/data. A
 * parameter is named as the parameter table spells it, in either style
 * (ZLM_PARAM_TILIM or ZLMPARAM_TimeLimit), by the short forms TILIM and
 * TimeLimit, or by its number (1039). Ctrl-C stops the solve through the
 * library's terminate flag and the best answer found is printed; a second
 * Ctrl-C ends the program at once. */
#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zelmo/zelmo.h"

#ifndef ZELMO_SOLVE_DEFAULT
#define ZELMO_SOLVE_DEFAULT "examples/data/afiro_like.mps"
#endif

/* Exit statuses: 0 solved (whatever the answer), 1 the library failed,
 * 2 the command line was wrong. */
enum { kExitFailed = 1, kExitUsage = 2 };

/* The library polls this flag while it solves; the signal handler raises it. */
static volatile int terminate_flag = 0;

static void on_interrupt(int sig) {
    if (terminate_flag) {
        /* Second Ctrl-C: leave now, with the status a shell expects. */
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    terminate_flag = 1;
}

static void print_error(ZLMENVptr env, int status) {
    char text[ZLMMESSAGEBUFSIZE];
    if (ZLMgeterrorstring(env, status, text) != NULL)
        fputs(text, stderr);
    else
        fprintf(stderr, "Zelmo error %d.\n", status);
}

/* The shipped model, from the project's root or from a build folder in it. */
static const char* default_model(void) {
    static const char* const candidates[] = {ZELMO_SOLVE_DEFAULT, "../" ZELMO_SOLVE_DEFAULT};
    for (int i = 0; i < 2; ++i) {
        FILE* f = fopen(candidates[i], "r");
        if (f != NULL) {
            fclose(f);
            return candidates[i];
        }
    }
    return ZELMO_SOLVE_DEFAULT;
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
    {"ZLM_PARAM_LPMETHOD", "ZLMPARAM_LPMethod", "LP algorithm (0 automatic, 1 primal, 2 dual)"},
    {"ZLM_PARAM_PREIND", "ZLMPARAM_Preprocessing_Presolve", "presolve on (1) or off (0)"},
    {"ZLM_PARAM_MIPDISPLAY", "ZLMPARAM_MIP_Display", "node log detail (0 to 5)"},
    {"ZLM_PARAM_SIMDISPLAY", "ZLMPARAM_Simplex_Display", "simplex log detail (0 to 2)"},
    {"ZLM_PARAM_RANDOMSEED", "ZLMPARAM_RandomSeed", "random seed"},
};

static void print_help(ZLMENVptr env, FILE* out) {
    fputs("usage: zelmo_solve [--quiet] [--write FILE] [MODEL] [NAME=VALUE ...]\n"
          "\n"
          "Reads MODEL (MPS, LP, SAV, compressed or not; by default the model in\n"
          "examples/data), solves it as an LP or, when it has integer columns or\n"
          "special ordered sets, as a MIP, and prints the outcome.\n"
          "\n"
          "  --quiet       no solver log (errors still show)\n"
          "  --write FILE  write the solution to FILE (a solution file; .gz or .bz2\n"
          "                compresses it)\n"
          "  --help        this text\n"
          "  NAME=VALUE    set a parameter, by either of its names (ZLM_PARAM_TILIM,\n"
          "                ZLMPARAM_TimeLimit), a short form (TILIM, TimeLimit) or its\n"
          "                number (1039); docs/parameters.md lists them all\n"
          "\n"
          "Common parameters:\n",
          out);
    for (size_t i = 0; i < sizeof common_params / sizeof common_params[0]; ++i) {
        int num = 0;
        if (ZLMgetparamnum(env, common_params[i].old_name, &num) != 0) continue;
        fprintf(out, "  %4d %-20s %-34s %s\n", num, common_params[i].old_name, common_params[i].new_name,
                common_params[i].meaning);
    }
    fputs("\nCtrl-C stops the solve and prints the best answer found; a second\n"
          "Ctrl-C ends the program.\n",
          out);
}

/* The parameter number for a name: the number itself, either full name, or
 * a short form that one of the two prefixes completes. */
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

/* Prints what the solve found. An objective value is shown only for a point
 * that is feasible and not part of an unbounded answer. */
static void print_outcome(ZLMENVptr env, ZLMLPptr lp, int mip, double seconds) {
    char text[ZLMMESSAGEBUFSIZE];
    const int stat = ZLMgetstat(env, lp);
    printf("status      %d %s\n", stat, ZLMgetstatstring(env, stat, text) != NULL ? text : "");
    /* A query that finds no solution is an answer here, not an error to
     * print: the screen output stays off while they run. */
    int screen = ZLM_OFF;
    ZLMgetintparam(env, ZLM_PARAM_SCRIND, &screen);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, ZLM_OFF);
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
        printf("iterations  %d\n", ZLMgetitcnt(env, lp));
    }
    printf("time        %.2f s\n", seconds);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, screen);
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
    if (!named_scrind) ZLMsetintparam(env, ZLM_PARAM_SCRIND, ZLM_ON);
    if (quiet) {
        ZLMCHANNELptr results = NULL, warning = NULL, error = NULL, log = NULL;
        if (ZLMgetchannels(env, &results, &warning, &error, &log) == 0) {
            ZLMdisconnectchannel(env, results);
            ZLMdisconnectchannel(env, warning);
            ZLMdisconnectchannel(env, log);
        }
    }
    if (file == NULL) file = default_model();

    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == NULL || (status = ZLMreadcopyprob(env, lp, file, NULL)) != 0) {
        fprintf(stderr, "zelmo_solve: could not read '%s' (error %d)\n", file, status);
        if (lp != NULL) ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return kExitFailed;
    }
    const int mip = is_mip_type(ZLMgetprobtype(env, lp));
    printf("model       %s\n", file);
    printf("size        %d rows, %d columns, %d nonzeros (%s)\n", ZLMgetnumrows(env, lp),
           ZLMgetnumcols(env, lp), ZLMgetnumnz(env, lp), mip ? "mixed integer" : "continuous");
    fflush(stdout);

    ZLMsetterminate(env, &terminate_flag);
    signal(SIGINT, on_interrupt);
    double start = 0.0, stop = 0.0;
    ZLMgettime(env, &start);
    status = mip ? ZLMmipopt(env, lp) : ZLMlpopt(env, lp);
    ZLMgettime(env, &stop);
    if (status != 0) {
        fprintf(stderr, "zelmo_solve: could not optimize (error %d)\n", status);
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

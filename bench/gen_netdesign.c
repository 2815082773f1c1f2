/* Writes a fixed-charge multi-commodity network design model as MPS, for
 * bench/compare_mcf_cuts.sh:
 *
 *   gen_netdesign nodes commodities chords seed file.mps
 *
 * The network is a ring in both directions plus `chords` random arcs. Each
 * commodity ships a demand in [5, 20] between a random pair of nodes. Every
 * arc has a binary design column that opens a capacity in [15, 40] at a
 * fixed cost in [50, 200]; each unit of flow costs 1 to 5 per arc. Rows: one
 * flow balance row per node and commodity (E), and one capacity row per
 * arc, sum_k x[a][k] - cap[a] y[a] <= 0 (L). Opening every arc carries every
 * demand on its shortest path's ring, so the model is feasible whenever the
 * ring's capacities add up (the generator doubles them until they do). The
 * model is the same for a given size and seed on every platform. */
#include <stdio.h>
#include <stdlib.h>

#include "zelmo/zelmo.h"

static unsigned long long rng_state = 1;
static unsigned next_u32(void) {
    rng_state = rng_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (unsigned)(rng_state >> 33);
}
static int uniform_int(int lo, int hi) { return lo + (int)(next_u32() % (unsigned)(hi - lo + 1)); }

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: gen_netdesign nodes commodities chords seed file.mps\n");
        return 2;
    }
    const int nodes = atoi(argv[1]), comm = atoi(argv[2]), chords = atoi(argv[3]);
    if (nodes < 3 || comm < 1 || chords < 0 || chords > nodes * (nodes - 3)) {
        fprintf(stderr, "need nodes >= 3, commodities >= 1, chords in [0, nodes (nodes - 3)]\n");
        return 2;
    }
    rng_state = 0x9E3779B97F4A7C15ULL ^ (unsigned long long)atoll(argv[4]);
    const int arcs = 2 * nodes + chords;
    int* tail = malloc(sizeof(int) * (size_t)arcs);
    int* head = malloc(sizeof(int) * (size_t)arcs);
    char* used = calloc((size_t)nodes * (size_t)nodes, 1);
    int a = 0;
    for (int v = 0; v < nodes; ++v) {
        const int w = (v + 1) % nodes;
        tail[a] = v, head[a++] = w;
        tail[a] = w, head[a++] = v;
        used[v * nodes + w] = used[w * nodes + v] = 1;
    }
    while (a < arcs) {
        const int u = uniform_int(0, nodes - 1), v = uniform_int(0, nodes - 1);
        if (u == v || used[u * nodes + v]) continue;
        used[u * nodes + v] = 1;
        tail[a] = u, head[a++] = v;
    }
    int* from = malloc(sizeof(int) * (size_t)comm);
    int* to = malloc(sizeof(int) * (size_t)comm);
    double* demand = malloc(sizeof(double) * (size_t)comm);
    double total = 0.0;
    for (int k = 0; k < comm; ++k) {
        from[k] = uniform_int(0, nodes - 1);
        do to[k] = uniform_int(0, nodes - 1);
        while (to[k] == from[k]);
        demand[k] = uniform_int(5, 20);
        total += demand[k];
    }
    /* Columns: flows x[a][k] (a * comm + k), then designs y[a]. */
    const int n = arcs * (comm + 1);
    double* obj = malloc(sizeof(double) * (size_t)n);
    double* lb = calloc((size_t)n, sizeof(double));
    double* ub = malloc(sizeof(double) * (size_t)n);
    char* ctype = malloc((size_t)n);
    double* cap = malloc(sizeof(double) * (size_t)arcs);
    double ring = 1e30;
    for (a = 0; a < arcs; ++a) {
        const double unit = uniform_int(1, 5);
        for (int k = 0; k < comm; ++k) {
            const int j = a * comm + k;
            obj[j] = unit;
            ub[j] = 1e20;
            ctype[j] = 'C';
        }
        cap[a] = uniform_int(15, 40);
        if (a < 2 * nodes && cap[a] < ring) ring = cap[a];
        const int y = arcs * comm + a;
        obj[y] = uniform_int(50, 200);
        ub[y] = 1.0;
        ctype[y] = 'B';
    }
    /* Every demand fits on either ring direction once its smallest
     * capacity reaches the total demand. */
    while (ring < total) {
        for (a = 0; a < 2 * nodes; ++a) cap[a] *= 2.0;
        ring *= 2.0;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = env != NULL ? ZLMcreateprob(env, &status, "netdesign") : NULL;
    if (lp == NULL) return 1;
    status = ZLMnewcols(env, lp, n, obj, lb, ub, ctype, NULL);
    int* ind = malloc(sizeof(int) * (size_t)(arcs > comm ? arcs : comm + 1) * 2);
    double* val = malloc(sizeof(double) * (size_t)(arcs > comm ? arcs : comm + 1) * 2);
    const int beg = 0;
    for (int v = 0; v < nodes && status == 0; ++v)
        for (int k = 0; k < comm && status == 0; ++k) {
            int cnt = 0;
            for (a = 0; a < arcs; ++a) {
                if (tail[a] == v) ind[cnt] = a * comm + k, val[cnt++] = 1.0;
                if (head[a] == v) ind[cnt] = a * comm + k, val[cnt++] = -1.0;
            }
            const double rhs = v == from[k] ? demand[k] : v == to[k] ? -demand[k] : 0.0;
            const char sense = 'E';
            status = ZLMaddrows(env, lp, 0, 1, cnt, &rhs, &sense, &beg, ind, val, NULL, NULL);
        }
    for (a = 0; a < arcs && status == 0; ++a) {
        int cnt = 0;
        for (int k = 0; k < comm; ++k) ind[cnt] = a * comm + k, val[cnt++] = 1.0;
        ind[cnt] = arcs * comm + a, val[cnt++] = -cap[a];
        const double rhs = 0.0;
        const char sense = 'L';
        status = ZLMaddrows(env, lp, 0, 1, cnt, &rhs, &sense, &beg, ind, val, NULL, NULL);
    }
    if (status == 0) status = ZLMwriteprob(env, lp, argv[5], "MPS");
    if (status != 0) fprintf(stderr, "could not build or write the model (status %d)\n", status);
    else printf("%s rows %d cols %d\n", argv[5], nodes * comm + arcs, n);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    free(tail), free(head), free(used), free(from), free(to), free(demand);
    free(obj), free(lb), free(ub), free(ctype), free(cap), free(ind), free(val);
    return status != 0;
}

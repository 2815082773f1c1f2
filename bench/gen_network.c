/* Writes minimum-cost flow problems of several families as MPS, for
 * bench/compare_network_families.sh: a column per arc with -1 in its tail's
 * row and +1 in its head's, a balance row (E) per node whose right-hand
 * side is minus the node's supply, so bench/net_solve_time turns the file
 * back into the network and an LP code reads the same problem.
 *
 *   gen_network family arcs seed file.mps
 *
 * Families, each feasible by construction and of about the given number
 * of arcs:
 *   mcf       random network: arcs/5 nodes, 5 arcs out of each, capacities
 *             5..44, costs 1..50, supplies from a random flow within the
 *             capacities (the mcf family of bench/gen_large_lp).
 *   transp    transportation: as many sources as sinks, 8 arcs from each
 *             source to random sinks, uncapacitated, costs 1..100; supplies
 *             from a random flow on the arcs.
 *   assign    assignment: n persons and n jobs, 10 arcs from each person
 *             (one of them to the job of a random perfect matching), bounds
 *             0..1, costs 1..1000, supplies +1 and -1.
 *   transship transshipment with capacities in the manner of NETGEN: 5% of
 *             the nodes are sources and 5% sinks; each source sends its
 *             supply along chains through transshipment nodes to random
 *             sinks, whose arcs get room for that flow; the other arcs join
 *             random pairs, 70% of them capacitated (10..100), costs
 *             1..100.
 *   grid      a square grid with arcs both ways between neighbours,
 *             capacities 10..60, costs 1..50; flow enters on the left
 *             column and leaves on the right along random monotone walks
 *             whose arcs get room for it.
 *
 * The generator is deterministic for a given family, size and seed. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zelmo/zelmo.h"

static unsigned long long rng_state = 1;
static unsigned next_u32(void) {
    rng_state = rng_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (unsigned)(rng_state >> 33);
}
static int uniform_int(int n) { return (int)(next_u32() % (unsigned)n); }
static double uniform01(void) { return (double)next_u32() / 2147483648.0; }

typedef struct {
    int nnodes, narcs, cap;
    int *tail, *head;
    double *cost, *ub, *flow; /* flow: the random flow that proves feasibility */
    double* supply;
} network;

static void* grow(void* p, size_t bytes) {
    void* q = realloc(p, bytes);
    if (q == NULL) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    return q;
}

static void net_init(network* g, int nnodes) {
    memset(g, 0, sizeof *g);
    g->nnodes = nnodes;
    g->supply = calloc((size_t)nnodes, sizeof(double));
    if (g->supply == NULL) exit(1);
}

static int add_arc(network* g, int tail, int head, double cost, double ub, double flow) {
    if (g->narcs == g->cap) {
        g->cap = g->cap ? 2 * g->cap : 4096;
        g->tail = grow(g->tail, (size_t)g->cap * sizeof(int));
        g->head = grow(g->head, (size_t)g->cap * sizeof(int));
        g->cost = grow(g->cost, (size_t)g->cap * sizeof(double));
        g->ub = grow(g->ub, (size_t)g->cap * sizeof(double));
        g->flow = grow(g->flow, (size_t)g->cap * sizeof(double));
    }
    const int a = g->narcs++;
    g->tail[a] = tail;
    g->head[a] = head;
    g->cost[a] = cost;
    g->ub[a] = ub;
    g->flow[a] = flow;
    return a;
}

/* Supplies from the arcs' flows: outflow minus inflow. */
static void supplies_from_flow(network* g) {
    for (int a = 0; a < g->narcs; ++a) {
        g->supply[g->tail[a]] += g->flow[a];
        g->supply[g->head[a]] -= g->flow[a];
    }
}

static void gen_mcf(network* g, int arcs) {
    const int per = 5, n = arcs / per > 2 ? arcs / per : 2;
    net_init(g, n);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < per; ++k) {
            int j;
            do j = uniform_int(n);
            while (j == i);
            const double cap = 5.0 + uniform_int(40);
            const double flow = uniform01() < 0.3 ? (double)uniform_int((int)cap + 1) : 0.0;
            add_arc(g, i, j, 1.0 + uniform_int(50), cap, flow);
        }
    supplies_from_flow(g);
}

static void gen_transp(network* g, int arcs) {
    const int per = 8, ns = arcs / per > 1 ? arcs / per : 1, nd = ns;
    net_init(g, ns + nd);
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < per; ++k) {
            const double flow = uniform01() < 0.5 ? (double)uniform_int(20) : 0.0;
            add_arc(g, i, ns + uniform_int(nd), 1.0 + uniform_int(100), ZLM_INFBOUND, flow);
        }
    supplies_from_flow(g);
}

static void gen_assign(network* g, int arcs) {
    const int per = 10, n = arcs / per > 1 ? arcs / per : 1;
    net_init(g, 2 * n);
    int* job = malloc((size_t)n * sizeof(int));
    if (job == NULL) exit(1);
    for (int i = 0; i < n; ++i) job[i] = i;
    for (int i = n - 1; i > 0; --i) {
        const int k = uniform_int(i + 1), t = job[i];
        job[i] = job[k];
        job[k] = t;
    }
    for (int i = 0; i < n; ++i) {
        const int matched = uniform_int(per);
        for (int k = 0; k < per; ++k) {
            const int j = k == matched ? job[i] : uniform_int(n);
            add_arc(g, i, n + j, 1.0 + uniform_int(1000), 1.0, k == matched ? 1.0 : 0.0);
        }
        g->supply[i] = 1.0;
        g->supply[n + i] = -1.0;
    }
    free(job);
}

static void gen_transship(network* g, int arcs) {
    const int n = arcs / 8 > 40 ? arcs / 8 : 40;
    const int nsrc = n / 20, nsink = n / 20, ntrans = n - nsrc - nsink;
    net_init(g, n);
    /* Sources 0..nsrc-1, sinks next, transshipment nodes after them. */
    for (int s = 0; s < nsrc; ++s) {
        const int chains = 1 + uniform_int(4);
        for (int c = 0; c < chains; ++c) {
            const double f = (double)(10 + uniform_int(90));
            const int len = 2 + uniform_int(6);
            int at = s;
            for (int k = 0; k < len; ++k) {
                const int next = nsrc + nsink + uniform_int(ntrans);
                if (next == at) continue;
                add_arc(g, at, next, 1.0 + uniform_int(100), f + uniform_int(50), f);
                at = next;
            }
            const int sink = nsrc + uniform_int(nsink);
            add_arc(g, at, sink, 1.0 + uniform_int(100), f + uniform_int(50), f);
        }
    }
    while (g->narcs < arcs) {
        const int i = uniform_int(n);
        int j;
        do j = uniform_int(n);
        while (j == i);
        const double cap = uniform01() < 0.7 ? (double)(10 + uniform_int(91)) : ZLM_INFBOUND;
        add_arc(g, i, j, 1.0 + uniform_int(100), cap, 0.0);
    }
    supplies_from_flow(g);
}

static void gen_grid(network* g, int arcs) {
    /* About 4 arcs per node: side^2 nodes, 4 side (side - 1) arcs. */
    int side = (int)sqrt((double)arcs / 4.0);
    if (side < 2) side = 2;
    net_init(g, side * side);
    /* Arc index of the move from a node: 0 right, 1 left, 2 down, 3 up;
     * -1 off the grid. */
    int* move = malloc((size_t)side * side * 4 * sizeof(int));
    if (move == NULL) exit(1);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const int v = r * side + c;
            const int to[4] = {c + 1 < side ? v + 1 : -1, c > 0 ? v - 1 : -1, r + 1 < side ? v + side : -1,
                               r > 0 ? v - side : -1};
            for (int d = 0; d < 4; ++d)
                move[4 * v + d] = to[d] < 0 ? -1 : add_arc(g, v, to[d], 1.0 + uniform_int(50), 10.0 + uniform_int(51), 0.0);
        }
    /* Walks from the left column to the right one, right or sideways. */
    const int walks = side * 2;
    for (int w = 0; w < walks; ++w) {
        const double f = (double)(1 + uniform_int(20));
        int r = uniform_int(side), c = 0;
        while (c + 1 < side) {
            const int v = r * side + c;
            int d = uniform_int(3) == 0 ? 2 + uniform_int(2) : 0;
            if (move[4 * v + d] < 0) d = 0;
            g->flow[move[4 * v + d]] += f;
            if (d == 0) ++c;
            else r += d == 2 ? 1 : -1;
        }
    }
    for (int a = 0; a < g->narcs; ++a)
        if (g->ub[a] < g->flow[a]) g->ub[a] = g->flow[a];
    free(move);
    supplies_from_flow(g);
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: gen_network mcf|transp|assign|transship|grid arcs seed file.mps\n");
        return 2;
    }
    const int arcs = atoi(argv[2]) > 10 ? atoi(argv[2]) : 10;
    rng_state = 0x9E3779B97F4A7C15ULL ^ (unsigned long long)atoll(argv[3]);
    network g;
    if (strcmp(argv[1], "mcf") == 0) gen_mcf(&g, arcs);
    else if (strcmp(argv[1], "transp") == 0) gen_transp(&g, arcs);
    else if (strcmp(argv[1], "assign") == 0) gen_assign(&g, arcs);
    else if (strcmp(argv[1], "transship") == 0) gen_transship(&g, arcs);
    else if (strcmp(argv[1], "grid") == 0) gen_grid(&g, arcs);
    else {
        fprintf(stderr, "unknown family '%s'\n", argv[1]);
        return 2;
    }
    const int m = g.nnodes, n = g.narcs;
    int* beg = malloc((size_t)n * sizeof(int));
    int* cnt = malloc((size_t)n * sizeof(int));
    int* ind = malloc(2 * (size_t)n * sizeof(int));
    double* val = malloc(2 * (size_t)n * sizeof(double));
    double* lb = calloc((size_t)n, sizeof(double));
    double* rhs = malloc((size_t)m * sizeof(double));
    char* sense = malloc((size_t)m);
    if (!beg || !cnt || !ind || !val || !lb || !rhs || !sense) return 1;
    for (int a = 0; a < n; ++a) {
        beg[a] = 2 * a;
        cnt[a] = 2;
        ind[2 * a] = g.tail[a];
        val[2 * a] = -1.0;
        ind[2 * a + 1] = g.head[a];
        val[2 * a + 1] = 1.0;
    }
    for (int i = 0; i < m; ++i) {
        rhs[i] = -g.supply[i];
        sense[i] = 'E';
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = env != NULL ? ZLMcreateprob(env, &status, argv[1]) : NULL;
    if (lp == NULL) return 1;
    status = ZLMcopylp(env, lp, n, m, ZLM_MIN, g.cost, rhs, sense, beg, cnt, ind, val, lb, g.ub, NULL);
    if (status == 0) status = ZLMwriteprob(env, lp, argv[4], "MPS");
    if (status != 0) fprintf(stderr, "could not build or write the model (status %d)\n", status);
    else printf("%s nodes %d arcs %d\n", argv[4], m, n);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return status != 0;
}

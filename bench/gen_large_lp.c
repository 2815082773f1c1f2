/* Writes large sparse LP models for bench/compare_large_lp.sh: models of
 * 10k to 100k rows and columns in a few families, built through the public
 * C interface and written as MPS by the library's own writer.
 *
 *   gen_large_lp family scale seed file.mps [arcs]
 *
 * Families (scale multiplies the base size):
 *   transp  sparse transportation: 5000*scale sources and as many sinks,
 *           each source shipping along 8 random arcs; supplies (L rows)
 *           and demands (G rows) come from a random flow, so it is feasible.
 *   mcf     single-commodity min-cost flow: 10000*scale nodes, 5 arcs per
 *           node with capacities (boxed columns), balance rows (E) that a
 *           random flow within the capacities meets. The optional arcs
 *           argument sets the size instead of scale: arcs/5 nodes, so that
 *           10^4 arcs can be made (50000 gives the model of scale 1).
 *   mcmf    multicommodity flow: 4 commodities on 2000*scale nodes with
 *           4 arcs per node, a balance row per node and commodity, and a
 *           joint capacity row (L) per arc.
 *   stair   staircase: 200*scale periods of 60 rows and 80 boxed columns,
 *           each period's rows reaching the columns of the period before;
 *           E, L and G rows and ranged rows around a point inside the boxes,
 *           costs of either sign.
 *   cover   covering with boxes: 20000*scale rows, 30000*scale columns in
 *           [0, 1] of 6 random entries in [1, 3] each, a row's right-hand
 *           side a random fraction of what all its columns at 1 give.
 *
 * Every model is feasible and bounded by construction. The generator is
 * deterministic for a given family, scale and seed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zelmo/zelmo.h"

/* A 64-bit linear congruential generator: the same model on every platform. */
static unsigned long long rng_state = 1;
static unsigned next_u32(void) {
    rng_state = rng_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (unsigned)(rng_state >> 33);
}
static int uniform_int(int n) { return (int)(next_u32() % (unsigned)n); }
static double uniform01(void) { return (double)next_u32() / 2147483648.0; }

/* A model by columns under construction. */
typedef struct {
    int nrows, ncols, nnz, cap_cols, cap_nnz;
    int* beg;
    int* cnt;
    int* ind;
    double* val;
    double *obj, *lb, *ub;
    double *rhs, *rng;
    char* sense;
} model;

static void* grow(void* p, size_t bytes) {
    void* q = realloc(p, bytes);
    if (q == NULL) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    return q;
}

static void model_init(model* m, int nrows) {
    memset(m, 0, sizeof *m);
    m->nrows = nrows;
    m->rhs = calloc((size_t)nrows, sizeof(double));
    m->rng = calloc((size_t)nrows, sizeof(double));
    m->sense = calloc((size_t)nrows, 1);
    if (m->rhs == NULL || m->rng == NULL || m->sense == NULL) exit(1);
    memset(m->sense, 'E', (size_t)nrows);
}

/* Appends a column of n entries; returns its index. */
static int add_col(model* m, double obj, double lb, double ub, int n, const int* ind, const double* val) {
    if (m->ncols == m->cap_cols) {
        m->cap_cols = m->cap_cols ? 2 * m->cap_cols : 1024;
        m->beg = grow(m->beg, (size_t)m->cap_cols * sizeof(int));
        m->cnt = grow(m->cnt, (size_t)m->cap_cols * sizeof(int));
        m->obj = grow(m->obj, (size_t)m->cap_cols * sizeof(double));
        m->lb = grow(m->lb, (size_t)m->cap_cols * sizeof(double));
        m->ub = grow(m->ub, (size_t)m->cap_cols * sizeof(double));
    }
    while (m->nnz + n > m->cap_nnz) {
        m->cap_nnz = m->cap_nnz ? 2 * m->cap_nnz : 8192;
        m->ind = grow(m->ind, (size_t)m->cap_nnz * sizeof(int));
        m->val = grow(m->val, (size_t)m->cap_nnz * sizeof(double));
    }
    const int j = m->ncols++;
    m->beg[j] = m->nnz;
    m->cnt[j] = n;
    m->obj[j] = obj;
    m->lb[j] = lb;
    m->ub[j] = ub;
    memcpy(m->ind + m->nnz, ind, (size_t)n * sizeof(int));
    memcpy(m->val + m->nnz, val, (size_t)n * sizeof(double));
    m->nnz += n;
    return j;
}

static int is_used(const int* ind, int n, int r) {
    for (int k = 0; k < n; ++k)
        if (ind[k] == r) return 1;
    return 0;
}

static void gen_transp(model* m, int scale) {
    const int ns = 5000 * scale, nd = 5000 * scale, arcs = 8;
    model_init(m, ns + nd);
    for (int i = 0; i < ns; ++i) {
        int used[8];
        for (int a = 0; a < arcs; ++a) {
            int d;
            do d = uniform_int(nd);
            while (is_used(used, a, d));
            used[a] = d;
            const double flow = (double)uniform_int(20);
            const int ind[2] = {i, ns + d};
            const double val[2] = {1.0, 1.0};
            add_col(m, 1.0 + uniform_int(100), 0.0, ZLM_INFBOUND, 2, ind, val);
            m->rhs[i] += flow;
            m->rhs[ns + d] += flow;
        }
        m->rhs[i] += (double)uniform_int(30);  // spare supply
        m->sense[i] = 'L';
    }
    for (int d = 0; d < nd; ++d) m->sense[ns + d] = 'G';
}

/* Random arcs i -> j over n nodes, each node the tail of per_node arcs. */
static void gen_network(int n, int per_node, int* tail, int* head) {
    int k = 0;
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < per_node; ++a, ++k) {
            int j;
            // Nearby heads most of the time keep the network local, as road
            // and supply networks are; some long arcs join the regions.
            do j = uniform_int(4) == 0 ? uniform_int(n) : (i + 1 + uniform_int(50)) % n;
            while (j == i);
            tail[k] = i;
            head[k] = j;
        }
}

static void gen_mcf(model* m, int scale, int arcs) {
    const int per = 5, n = arcs > 0 ? arcs / per : 10000 * scale, na = n * per;
    int* tail = malloc((size_t)na * sizeof(int));
    int* head = malloc((size_t)na * sizeof(int));
    if (tail == NULL || head == NULL) exit(1);
    model_init(m, n);
    gen_network(n, per, tail, head);
    for (int a = 0; a < na; ++a) {
        const double cap = 5.0 + uniform_int(40);
        const double flow = uniform01() < 0.3 ? (double)uniform_int((int)cap + 1) : 0.0;
        const int ind[2] = {tail[a], head[a]};
        const double val[2] = {-1.0, 1.0};
        add_col(m, 1.0 + uniform_int(50), 0.0, cap, 2, ind, val);
        m->rhs[tail[a]] -= flow;
        m->rhs[head[a]] += flow;
    }
    free(tail);
    free(head);
}

static void gen_mcmf(model* m, int scale) {
    const int n = 2000 * scale, per = 4, na = n * per, nk = 4;
    int* tail = malloc((size_t)na * sizeof(int));
    int* head = malloc((size_t)na * sizeof(int));
    double* joint = calloc((size_t)na, sizeof(double));
    if (tail == NULL || head == NULL || joint == NULL) exit(1);
    model_init(m, nk * n + na);
    gen_network(n, per, tail, head);
    for (int k = 0; k < nk; ++k)
        for (int a = 0; a < na; ++a) {
            const double flow = uniform01() < 0.25 ? (double)(1 + uniform_int(10)) : 0.0;
            const int ind[3] = {k * n + tail[a], k * n + head[a], nk * n + a};
            const double val[3] = {-1.0, 1.0, 1.0};
            add_col(m, 1.0 + uniform_int(30) + k, 0.0, 20.0, 3, ind, val);
            m->rhs[k * n + tail[a]] -= flow;
            m->rhs[k * n + head[a]] += flow;
            joint[a] += flow;
        }
    // Joint capacities just above the random point's use bind on many arcs.
    for (int a = 0; a < na; ++a) {
        m->sense[nk * n + a] = 'L';
        m->rhs[nk * n + a] = joint[a] + (double)uniform_int(6);
    }
    free(tail);
    free(head);
    free(joint);
}

static void gen_stair(model* m, int scale) {
    const int periods = 200 * scale, mr = 60, nc = 80, per_col = 4;
    model_init(m, periods * mr);
    double* x0 = malloc((size_t)periods * nc * sizeof(double));
    double* act = calloc((size_t)periods * mr, sizeof(double));
    if (x0 == NULL || act == NULL) exit(1);
    for (int t = 0; t < periods; ++t)
        for (int c = 0; c < nc; ++c) {
            int ind[8];
            double val[8];
            int n = 0;
            // Entries in the own period's rows, and while there is a next
            // period in its rows too: the staircase.
            for (int e = 0; e < per_col; ++e) {
                int r;
                do r = t * mr + uniform_int(mr);
                while (is_used(ind, n, r));
                ind[n] = r;
                val[n++] = (double)(uniform_int(19) - 9) + 0.5;
            }
            if (t + 1 < periods)
                for (int e = 0; e < 2; ++e) {
                    int r;
                    do r = (t + 1) * mr + uniform_int(mr);
                    while (is_used(ind, n, r));
                    ind[n] = r;
                    val[n++] = -(1.0 + uniform_int(4));
                }
            const double lb = -(double)uniform_int(10), ub = lb + 1.0 + uniform_int(30);
            const double x = lb + (ub - lb) * uniform01();
            const int j = add_col(m, (double)(uniform_int(41) - 20), lb, ub, n, ind, val);
            x0[j] = x;
            for (int k = 0; k < n; ++k) act[ind[k]] += val[k] * x;
        }
    for (int i = 0; i < m->nrows; ++i) {
        const int kind = uniform_int(10);
        if (kind < 3) {
            m->sense[i] = 'E';
            m->rhs[i] = act[i];
        } else if (kind < 6) {
            m->sense[i] = 'L';
            m->rhs[i] = act[i] + uniform01() * 5.0;
        } else if (kind < 9) {
            m->sense[i] = 'G';
            m->rhs[i] = act[i] - uniform01() * 5.0;
        } else {
            m->sense[i] = 'R';
            m->rhs[i] = act[i] - uniform01() * 3.0;
            m->rng[i] = 6.0;
        }
    }
    free(x0);
    free(act);
}

static void gen_cover(model* m, int scale) {
    const int nr = 20000 * scale, ncol = 30000 * scale, per_col = 6;
    model_init(m, nr);
    double* full = calloc((size_t)nr, sizeof(double));
    if (full == NULL) exit(1);
    for (int c = 0; c < ncol; ++c) {
        int ind[6];
        double val[6];
        for (int e = 0; e < per_col; ++e) {
            int r;
            do r = uniform_int(nr);
            while (is_used(ind, e, r));
            ind[e] = r;
            val[e] = 1.0 + uniform_int(3);
            full[r] += val[e];
        }
        add_col(m, 1.0 + uniform_int(20), 0.0, 1.0, per_col, ind, val);
    }
    // A row no column reaches gets one of its own, so each row can be met.
    for (int r = 0; r < nr; ++r) {
        if (full[r] == 0.0) {
            const double one = 1.0;
            add_col(m, 50.0, 0.0, 1.0, 1, &r, &one);
            full[r] = 1.0;
        }
        m->sense[r] = 'G';
        m->rhs[r] = full[r] * (0.2 + 0.5 * uniform01());
    }
    free(full);
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: gen_large_lp transp|mcf|mcmf|stair|cover scale seed file.mps [arcs]\n");
        return 2;
    }
    const int scale = atoi(argv[2]) > 0 ? atoi(argv[2]) : 1;
    rng_state = 0x9E3779B97F4A7C15ULL ^ (unsigned long long)atoll(argv[3]);
    model m;
    if (strcmp(argv[1], "transp") == 0) gen_transp(&m, scale);
    else if (strcmp(argv[1], "mcf") == 0) gen_mcf(&m, scale, argc > 5 ? atoi(argv[5]) : 0);
    else if (strcmp(argv[1], "mcmf") == 0) gen_mcmf(&m, scale);
    else if (strcmp(argv[1], "stair") == 0) gen_stair(&m, scale);
    else if (strcmp(argv[1], "cover") == 0) gen_cover(&m, scale);
    else {
        fprintf(stderr, "unknown family '%s'\n", argv[1]);
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = env != NULL ? ZLMcreateprob(env, &status, argv[1]) : NULL;
    if (lp == NULL) return 1;
    status = ZLMcopylp(env, lp, m.ncols, m.nrows, ZLM_MIN, m.obj, m.rhs, m.sense, m.beg, m.cnt, m.ind, m.val, m.lb,
                       m.ub, m.rng);
    if (status == 0) status = ZLMwriteprob(env, lp, argv[4], "MPS");
    if (status != 0) fprintf(stderr, "could not build or write the model (status %d)\n", status);
    else printf("%s rows %d cols %d nnz %d\n", argv[4], m.nrows, m.ncols, m.nnz);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return status != 0;
}

/* Writes seeded instances of standard MIP families as fixed-format MPS, for
 * bench/compare_mip_families.sh: models of the kinds MIP users bring, none of
 * them drawn from the shared test set, so the search is measured on structure
 * it has not been tuned on.
 *
 *   gen_mip_families FAMILY SIZE SEED FILE
 *
 * FAMILY is one of the names below, SIZE 1 (small: seconds for most solvers,
 * so the answers of all of them can be compared) to 8 (3 is the largest the
 * comparison runs by default; 6 and above are for the primal side on models
 * no solver closes quickly), SEED any integer. Every
 * model minimises; maximisation families negate their profits. Binaries carry
 * an explicit upper bound of 1, so no reader's default for marked integers
 * matters.
 *
 *   setcover   Set covering: m rows, n columns, each column covers 2..m/20+2
 *              random rows, costs 1..100; the first m columns cover their
 *              own row, so every row can be covered. Rows sum x >= 1.
 *   setpart    Set partitioning (crew-scheduling shape): m rows, n columns of
 *              2..6 rows each; a planted partition keeps it feasible. Rows
 *              sum x = 1 with 0/1 coefficients, costs roughly proportional to
 *              the column's length plus noise.
 *   cauction   Combinatorial auction (set packing): m items, n bids, each bid
 *              a bundle of 2..6 items grown from a random item along a
 *              neighbourhood (items close in index are complements), price
 *              the sum of the items' values plus a bundle bonus. Maximise
 *              revenue with each item sold at most once.
 *   cfl        Capacitated facility location: f facilities, c customers,
 *              binary opening y_j, continuous shares x_ij in [0,1]; each
 *              customer served exactly once, facility capacity on opened
 *              ones, and the strong linking x_ij <= y_j. Costs from points in
 *              the unit square (transport = distance * demand).
 *   mknap      Multi-dimensional knapsack: n binaries, m rows of weights
 *              1..1000, capacities a quarter to three quarters of the row
 *              sums, profits correlated with the weights. Maximise profit.
 *   gap        Generalized assignment: a agents, j jobs, each job to exactly
 *              one agent; agent capacity 0.8 * (sum of weights) / a; costs
 *              inversely correlated with the weights (the hard "type D").
 *   binpack    Bin packing, assignment form: n items of weight 20..100 into
 *              at most n bins of capacity 150; bin b used (y_b) before bin
 *              b+1; minimise bins used.
 *   lotsize    Capacitated multi-item lot sizing: p items, t periods, set-up
 *              binaries, production bounded by the period's capacity when
 *              set up, stock balances, set-up times charged to the capacity;
 *              minimise set-up plus holding costs.
 *   indset     Maximum independent set on a random graph (each pair joined
 *              with probability d), written with one row per edge; maximise
 *              the number of chosen vertices.
 *   markshare  Market-share knapsacks: m = SIZE + 2 equality rows over
 *              n = 10 (m - 1) binaries, coefficients 0..99, each right-hand
 *              side half its row sum (rounded down), one slack pair per row;
 *              minimise the slacks. The optimum is almost always 0 or 1 and
 *              the LP bound is 0 at every node, so the search lives on its
 *              incumbents: a test of the primal side more than the dual.
 *   fctrans    Fixed-charge transportation: s suppliers, d customers
 *              (s = 5 + 5 * SIZE, d = 2 s), every arc a continuous flow with a
 *              unit cost and a binary opening it at a fixed charge, flow at
 *              most min(supply, demand) times the opening; supplies exceed the
 *              total demand by a tenth. The LP spreads small flows over many
 *              arcs, so the gap sits in the fixed charges.
 *
 * The families below are of structures the eleven above lack; "list" leaves
 * them out, so that the comparisons' default instance set, and the figures
 * taken on it, stay as they were ("list all" names them too).
 *
 *   jobsched   Single-machine scheduling, disjunctive big-M form: n = 10 +
 *              SIZE jobs with processing times, release and due dates and
 *              weights; continuous start offsets and tardiness, one order
 *              binary per pair of jobs with two big-M rows (M the horizon);
 *              minimise the weighted tardiness. The LP bound is near zero.
 *   bigknap    One large knapsack row (weights log-uniform over 1e3..1e6,
 *              profits strongly correlated) over 1000 + 1000 * SIZE
 *              binaries grouped in choose-at-most-one rows of 2..5, plus
 *              SIZE + 2 side knapsacks over random tenths of them; maximise.
 *   fcnf       Capacitated fixed-charge network flow, one commodity: 20 + 15
 *              * SIZE nodes, each joined both ways to its three nearest,
 *              2 + SIZE supply nodes, demands at most others; per arc a flow,
 *              a capacity and a set-up binary (flow <= capacity * set-up);
 *              demand may be bought outside at a high price.
 *   mtzvrp     Capacitated vehicle routing, c = 10 + 2 * SIZE customers and a
 *              depot: a binary per directed arc, degree rows, a
 *              general-integer fleet count at a fixed cost, continuous loads
 *              with Miller-Tucker-Zemlin big-M rows; minimise distance plus
 *              fleet cost.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A small, portable generator (splitmix64), so a seed gives the same model on
 * every machine and C library. */
static unsigned long long rng_state;
static unsigned long long rng_next(void) {
    unsigned long long z = (rng_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
static int rng_int(int lo, int hi) { /* inclusive */
    return lo + (int)(rng_next() % (unsigned long long)(hi - lo + 1));
}
static double rng_unit(void) { return (double)(rng_next() >> 11) * (1.0 / 9007199254740992.0); }

/* The model is gathered column by column (the order MPS wants), each column a
 * list of (row, value) entries, then written in one pass. */
typedef struct {
    int nrows, ncols, nnz, cap_nnz, cap_cols, cap_rows;
    char* row_sense; /* 'L', 'G', 'E' */
    double* rhs;
    int* col_start; /* ncols + 1 */
    int* ent_row;
    double* ent_val;
    double* cost;
    double* ub;
    char* is_int;
} model;

static void* grow_to(void* p, int cap, size_t size) {
    void* q = realloc(p, (size_t)cap * size);
    if (q == NULL) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    return q;
}

/* The capacity after growing for 'need' entries (doubling). */
static int next_cap(int cap, int need) {
    int c = cap > 0 ? cap : 64;
    while (c < need) c *= 2;
    return c;
}

static void model_init(model* m) {
    memset(m, 0, sizeof *m);
    m->cap_cols = next_cap(0, 2);
    m->col_start = grow_to(NULL, m->cap_cols, sizeof(int));
    m->cost = grow_to(NULL, m->cap_cols, sizeof(double));
    m->ub = grow_to(NULL, m->cap_cols, sizeof(double));
    m->is_int = grow_to(NULL, m->cap_cols, sizeof(char));
    m->col_start[0] = 0;
}

static int add_row(model* m, char sense, double rhs) {
    if (m->nrows + 1 > m->cap_rows) {
        m->cap_rows = next_cap(m->cap_rows, m->nrows + 1);
        m->row_sense = grow_to(m->row_sense, m->cap_rows, sizeof(char));
        m->rhs = grow_to(m->rhs, m->cap_rows, sizeof(double));
    }
    m->row_sense[m->nrows] = sense;
    m->rhs[m->nrows] = rhs;
    return m->nrows++;
}

/* Starts a new column; entries follow through add_entry. */
static int add_col(model* m, double cost, double ub, int is_int) {
    if (m->ncols + 2 > m->cap_cols) {
        m->cap_cols = next_cap(m->cap_cols, m->ncols + 2);
        m->col_start = grow_to(m->col_start, m->cap_cols, sizeof(int));
        m->cost = grow_to(m->cost, m->cap_cols, sizeof(double));
        m->ub = grow_to(m->ub, m->cap_cols, sizeof(double));
        m->is_int = grow_to(m->is_int, m->cap_cols, sizeof(char));
    }
    m->cost[m->ncols] = cost;
    m->ub[m->ncols] = ub;
    m->is_int[m->ncols] = (char)is_int;
    m->col_start[m->ncols + 1] = m->nnz;
    return m->ncols++;
}

/* Adds an entry to the last column. */
static void add_entry(model* m, int row, double val) {
    if (m->nnz + 1 > m->cap_nnz) {
        m->cap_nnz = next_cap(m->cap_nnz, m->nnz + 1);
        m->ent_row = grow_to(m->ent_row, m->cap_nnz, sizeof(int));
        m->ent_val = grow_to(m->ent_val, m->cap_nnz, sizeof(double));
    }
    m->ent_row[m->nnz] = row;
    m->ent_val[m->nnz] = val;
    m->nnz++;
    m->col_start[m->ncols] = m->nnz;
}

/* Fixed-format fields (columns 2, 5, 15, 25, 40, 50); names stay within eight
 * characters and numbers within twelve. */
static void num12(char* out, double v) {
    char wide[32];
    snprintf(wide, sizeof wide, "%.10g", v);
    if (strlen(wide) > 12) snprintf(wide, sizeof wide, "%.6g", v);
    memcpy(out, wide, 13);
    out[12] = 0;
}

static int write_mps(const model* m, const char* name, const char* file) {
    FILE* f = fopen(file, "w");
    if (f == NULL) return 1;
    fprintf(f, "NAME          %s\nROWS\n N  OBJ\n", name);
    for (int i = 0; i < m->nrows; ++i) fprintf(f, " %c  R%07d\n", m->row_sense[i], i);
    fprintf(f, "COLUMNS\n");
    int in_int = 0, markers = 0;
    char a[16];
    memset(a, 0, sizeof a);
    for (int j = 0; j < m->ncols; ++j) {
        if (m->is_int[j] != in_int) {
            fprintf(f, "    MARKER%-4d 'MARKER'                 '%s'\n", markers++, m->is_int[j] ? "INTORG" : "INTEND");
            in_int = m->is_int[j];
        }
        if (m->cost[j] != 0.0 || m->col_start[j] == m->col_start[j + 1]) {
            num12(a, m->cost[j]);
            fprintf(f, "    C%07d  OBJ       %12s\n", j, a);
        }
        for (int k = m->col_start[j]; k < m->col_start[j + 1]; ++k) {
            num12(a, m->ent_val[k]);
            fprintf(f, "    C%07d  R%07d  %12s\n", j, m->ent_row[k], a);
        }
    }
    if (in_int) fprintf(f, "    MARKER%-4d 'MARKER'                 'INTEND'\n", markers++);
    fprintf(f, "RHS\n");
    for (int i = 0; i < m->nrows; ++i)
        if (m->rhs[i] != 0.0) {
            num12(a, m->rhs[i]);
            fprintf(f, "    RHS       R%07d  %12s\n", i, a);
        }
    fprintf(f, "BOUNDS\n");
    for (int j = 0; j < m->ncols; ++j)
        if (m->ub[j] < HUGE_VAL) {
            num12(a, m->ub[j]);
            fprintf(f, " UP BND       C%07d  %12s\n", j, a);
        }
    fprintf(f, "ENDATA\n");
    return fclose(f) != 0;
}

/* A random subset of k distinct values from 0..n-1, into out (k <= n). */
static void pick_distinct(int n, int k, int* out, char* seen) {
    for (int t = 0; t < k;) {
        int v = rng_int(0, n - 1);
        if (seen[v]) continue;
        seen[v] = 1;
        out[t++] = v;
    }
    for (int t = 0; t < k; ++t) seen[out[t]] = 0;
}

static int cmp_int(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }

/* Entries of one column must name distinct rows; callers pass sorted sets. */
static void gen_setcover(model* m, int size) {
    const int rows = 200 * size * size, cols = 2 * rows + 400 * size;
    const int maxk = rows / 20 + 2;
    for (int i = 0; i < rows; ++i) add_row(m, 'G', 1.0);
    int* set = malloc((size_t)rows * sizeof(int));
    char* seen = calloc((size_t)rows, 1);
    /* Column j < rows covers row j, so every row can be covered; the rest of
     * each column is random. */
    for (int j = 0; j < cols; ++j) {
        int k = rng_int(2, maxk > 8 ? 8 : maxk);
        pick_distinct(rows, k, set, seen);
        if (j < rows) set[0] = j, set[1] = (j + 1 + rng_int(0, rows - 2)) % rows;
        if (set[0] == set[1]) set[1] = (set[0] + 1) % rows;
        qsort(set, (size_t)k, sizeof(int), cmp_int);
        add_col(m, rng_int(1, 100), 1.0, 1);
        for (int t = 0; t < k; ++t)
            if (t == 0 || set[t] != set[t - 1]) add_entry(m, set[t], 1.0);
    }
    free(set), free(seen);
}

static void gen_setpart(model* m, int size) {
    const int rows = 30 + 15 * size, cols = 12 * rows;
    for (int i = 0; i < rows; ++i) add_row(m, 'E', 1.0);
    int* set = malloc((size_t)(rows + 8) * sizeof(int));
    int* perm = malloc((size_t)rows * sizeof(int));
    char* seen = calloc((size_t)rows, 1);
    for (int i = 0; i < rows; ++i) perm[i] = i;
    for (int i = rows - 1; i > 0; --i) {
        int r = rng_int(0, i), t = perm[i];
        perm[i] = perm[r], perm[r] = t;
    }
    int planted = 0, j = 0;
    while (j < cols) {
        int k;
        if (planted < rows) { /* the planted partition's next block */
            k = rng_int(2, 6);
            if (planted + k > rows) k = rows - planted;
            memcpy(set, perm + planted, (size_t)k * sizeof(int));
            planted += k;
        } else {
            k = rng_int(2, 6);
            pick_distinct(rows, k, set, seen);
        }
        qsort(set, (size_t)k, sizeof(int), cmp_int);
        /* Cost grows with the rows covered; the noise makes long columns
         * sometimes cheaper than the short ones they replace. */
        add_col(m, 10 * k + rng_int(0, 25), 1.0, 1);
        for (int t = 0; t < k; ++t) add_entry(m, set[t], 1.0);
        ++j;
    }
    free(set), free(perm), free(seen);
}

static void gen_cauction(model* m, int size) {
    const int items = 50 * size + 25 * size * size, bids = 8 * items;
    for (int i = 0; i < items; ++i) add_row(m, 'L', 1.0);
    double* value = malloc((size_t)items * sizeof(double));
    int set[8];
    for (int i = 0; i < items; ++i) value[i] = 1.0 + rng_int(0, 99);
    for (int b = 0; b < bids; ++b) {
        int k = rng_int(2, 6), n = 0;
        set[n++] = rng_int(0, items - 1);
        while (n < k) { /* grow along neighbouring items: complements */
            int v = (set[rng_int(0, n - 1)] + rng_int(-3, 3) + items) % items, dup = 0;
            for (int t = 0; t < n; ++t) dup |= set[t] == v;
            if (!dup) set[n++] = v;
        }
        qsort(set, (size_t)n, sizeof(int), cmp_int);
        double price = 0.0;
        for (int t = 0; t < n; ++t) price += value[set[t]];
        price = floor(price * (1.0 + 0.2 * rng_unit()) + 0.5);
        add_col(m, -price, 1.0, 1);
        for (int t = 0; t < n; ++t) add_entry(m, set[t], 1.0);
    }
    free(value);
}

static void gen_cfl(model* m, int size) {
    const int fac = 10 + 10 * size, cus = 40 + 40 * size;
    double *fx = malloc(sizeof(double) * fac), *fy = malloc(sizeof(double) * fac);
    double *cx = malloc(sizeof(double) * cus), *cy = malloc(sizeof(double) * cus);
    double *dem = malloc(sizeof(double) * cus), *cap = malloc(sizeof(double) * fac);
    double total = 0.0;
    for (int i = 0; i < cus; ++i) cx[i] = rng_unit(), cy[i] = rng_unit(), dem[i] = rng_int(5, 35), total += dem[i];
    for (int j = 0; j < fac; ++j) fx[j] = rng_unit(), fy[j] = rng_unit();
    /* Capacities sum to about five times the demand: a few open facilities
     * must suffice, and which ones is the choice. */
    for (int j = 0; j < fac; ++j) cap[j] = floor(5.0 * total / fac * (0.5 + rng_unit()) + 0.5);
    int first_serve = m->nrows;
    for (int i = 0; i < cus; ++i) add_row(m, 'E', 1.0);
    int first_cap = m->nrows;
    for (int j = 0; j < fac; ++j) add_row(m, 'L', 0.0);
    int first_link = m->nrows;
    for (int j = 0; j < fac; ++j)
        for (int i = 0; i < cus; ++i) add_row(m, 'L', 0.0);
    for (int j = 0; j < fac; ++j)
        for (int i = 0; i < cus; ++i) {
            double d = hypot(fx[j] - cx[i], fy[j] - cy[i]);
            add_col(m, floor(100.0 * d * dem[i] + 0.5), 1.0, 0);
            add_entry(m, first_serve + i, 1.0);
            add_entry(m, first_cap + j, dem[i]);
            add_entry(m, first_link + j * cus + i, 1.0);
        }
    for (int j = 0; j < fac; ++j) {
        add_col(m, rng_int(400, 900) + floor(cap[j] / 2.0), 1.0, 1);
        add_entry(m, first_cap + j, -cap[j]);
        for (int i = 0; i < cus; ++i) add_entry(m, first_link + j * cus + i, -1.0);
    }
    free(fx), free(fy), free(cx), free(cy), free(dem), free(cap);
}

static void gen_mknap(model* m, int size) {
    const int n = 30 + 20 * size, rows = 3 + 2 * size;
    double* w = malloc(sizeof(double) * (size_t)(n * rows));
    for (int i = 0; i < rows; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) w[i * n + j] = rng_int(1, 1000), sum += w[i * n + j];
        add_row(m, 'L', floor(sum * (0.25 + 0.5 * rng_unit())));
    }
    for (int j = 0; j < n; ++j) {
        double mean = 0.0;
        for (int i = 0; i < rows; ++i) mean += w[i * n + j];
        add_col(m, -floor(mean / rows + rng_int(0, 500)), 1.0, 1);
        for (int i = 0; i < rows; ++i) add_entry(m, i, w[i * n + j]);
    }
    free(w);
}

static void gen_gap(model* m, int size) {
    const int agents = 3 + 2 * size, jobs = 5 * agents;
    double* w = malloc(sizeof(double) * (size_t)(agents * jobs));
    double* load = calloc((size_t)agents, sizeof(double));
    for (int a = 0; a < agents; ++a)
        for (int j = 0; j < jobs; ++j) w[a * jobs + j] = rng_int(1, 100), load[a] += w[a * jobs + j];
    for (int j = 0; j < jobs; ++j) add_row(m, 'E', 1.0);
    for (int a = 0; a < agents; ++a) add_row(m, 'L', floor(0.8 * load[a] / agents));
    for (int a = 0; a < agents; ++a)
        for (int j = 0; j < jobs; ++j) {
            add_col(m, 111 - w[a * jobs + j] + rng_int(-10, 10), 1.0, 1);
            add_entry(m, j, 1.0);
            add_entry(m, jobs + a, w[a * jobs + j]);
        }
    free(w), free(load);
}

static void gen_binpack(model* m, int size) {
    const int n = 10 + 8 * size, capacity = 150;
    int* w = malloc(sizeof(int) * (size_t)n);
    double total = 0.0;
    for (int i = 0; i < n; ++i) w[i] = rng_int(20, 100), total += w[i];
    /* Bins beyond what first fit needs can never help: first fit uses at
     * most 2 * total / capacity + 1 bins. */
    int bins = (int)(2.0 * total / capacity) + 1;
    if (bins > n) bins = n;
    for (int i = 0; i < n; ++i) add_row(m, 'E', 1.0);
    for (int b = 0; b < bins; ++b) add_row(m, 'L', 0.0);
    for (int b = 0; b + 1 < bins; ++b) add_row(m, 'G', 0.0); /* y_b >= y_{b+1} */
    for (int b = 0; b < bins; ++b)
        for (int i = 0; i < n; ++i) {
            add_col(m, 0.0, 1.0, 1);
            add_entry(m, i, 1.0);
            add_entry(m, n + b, w[i]);
        }
    for (int b = 0; b < bins; ++b) {
        add_col(m, 1.0, 1.0, 1);
        add_entry(m, n + b, -capacity);
        if (b > 0) add_entry(m, n + bins + b - 1, -1.0);
        if (b + 1 < bins) add_entry(m, n + bins + b, 1.0);
    }
    free(w);
}

static void gen_lotsize(model* m, int size) {
    const int items = 4 + 2 * size, periods = 10 + 5 * size;
    double* d = malloc(sizeof(double) * (size_t)(items * periods));
    double *setup = malloc(sizeof(double) * items), *hold = malloc(sizeof(double) * items);
    double *stime = malloc(sizeof(double) * items), total = 0.0;
    double setup_time = 0.0;
    for (int p = 0; p < items; ++p) {
        setup[p] = rng_int(100, 400), hold[p] = rng_int(1, 5), stime[p] = rng_int(2, 8), setup_time += stime[p];
        for (int t = 0; t < periods; ++t) d[p * periods + t] = rng_int(0, 4) == 0 ? 0 : rng_int(20, 100);
    }
    /* Capacity: 1.2 times the mean demand of a period, at least what the
     * demand up to any period needs on average (no backlog, so the early
     * periods must be coverable), plus room for every item's set-up. Tight
     * enough that set-ups compete for it. */
    double cum = 0.0, need = 0.0;
    for (int t = 0; t < periods; ++t) {
        for (int p = 0; p < items; ++p) cum += d[p * periods + t];
        if (cum / (t + 1) > need) need = cum / (t + 1);
        total = cum;
    }
    if (1.2 * total / periods > need) need = 1.2 * total / periods;
    const double cap = ceil(need + setup_time);
    /* Rows: balance (item, period) then capacity (period) then the set-up
     * links x_pt - cap y_pt <= 0. */
    for (int p = 0; p < items; ++p)
        for (int t = 0; t < periods; ++t) add_row(m, 'E', d[p * periods + t]);
    const int first_cap = m->nrows;
    for (int t = 0; t < periods; ++t) add_row(m, 'L', cap);
    const int first_link = m->nrows;
    for (int i = 0; i < items * periods; ++i) add_row(m, 'L', 0.0);
    for (int p = 0; p < items; ++p)
        for (int t = 0; t < periods; ++t) {
            /* Production can be no more than the capacity or the remaining
             * demand of the item: the tighter big-M keeps the LP honest. */
            double rest = 0.0;
            for (int u = t; u < periods; ++u) rest += d[p * periods + u];
            const double big = rest < cap ? rest : cap;
            add_col(m, 0.0, HUGE_VAL, 0); /* production */
            add_entry(m, p * periods + t, 1.0);
            add_entry(m, first_cap + t, 1.0);
            add_entry(m, first_link + p * periods + t, 1.0);
            add_col(m, hold[p], HUGE_VAL, 0); /* stock at the end of t */
            add_entry(m, p * periods + t, -1.0);
            if (t + 1 < periods) add_entry(m, p * periods + t + 1, 1.0);
            add_col(m, setup[p], 1.0, 1); /* set-up */
            add_entry(m, first_cap + t, stime[p]);
            add_entry(m, first_link + p * periods + t, -(big > 0 ? big : 1.0));
        }
    free(d), free(setup), free(hold), free(stime);
}

static void gen_indset(model* m, int size) {
    const int n = 60 + 20 * size;
    const double density = 0.12;
    /* Edges are stored by their lower vertex so each column lists its rows in
     * increasing order. */
    int edges = 0, cap = n * (n - 1) / 2;
    int* eu = grow_to(NULL, cap, sizeof(int));
    int* ev = grow_to(NULL, cap, sizeof(int));
    for (int u = 0; u < n; ++u)
        for (int v = u + 1; v < n; ++v)
            if (rng_unit() < density) eu[edges] = u, ev[edges] = v, ++edges;
    for (int e = 0; e < edges; ++e) add_row(m, 'L', 1.0);
    /* Column v: its edges to lower vertices (rows in increasing order since
     * edges are listed by lower vertex first) and to higher ones. */
    int* start = calloc((size_t)n + 1, sizeof(int));
    int* list = malloc(sizeof(int) * (size_t)(2 * edges + 1));
    for (int e = 0; e < edges; ++e) start[eu[e] + 1]++, start[ev[e] + 1]++;
    for (int v = 0; v < n; ++v) start[v + 1] += start[v];
    int* fill = malloc(sizeof(int) * (size_t)n);
    memcpy(fill, start, sizeof(int) * (size_t)n);
    for (int e = 0; e < edges; ++e) list[fill[eu[e]]++] = e, list[fill[ev[e]]++] = e;
    for (int v = 0; v < n; ++v) {
        qsort(list + start[v], (size_t)(start[v + 1] - start[v]), sizeof(int), cmp_int);
        add_col(m, -1.0, 1.0, 1);
        for (int k = start[v]; k < start[v + 1]; ++k) add_entry(m, list[k], 1.0);
    }
    free(eu), free(ev), free(start), free(list), free(fill);
}

static void gen_markshare(model* m, int size) {
    const int rows = size + 2, n = 10 * (rows - 1);
    double* a = malloc(sizeof(double) * (size_t)(rows * n));
    for (int i = 0; i < rows; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) a[i * n + j] = rng_int(0, 99), sum += a[i * n + j];
        add_row(m, 'E', floor(sum / 2.0));
    }
    for (int j = 0; j < n; ++j) {
        add_col(m, 0.0, 1.0, 1);
        for (int i = 0; i < rows; ++i)
            if (a[i * n + j] != 0.0) add_entry(m, i, a[i * n + j]);
    }
    for (int i = 0; i < rows; ++i) {
        add_col(m, 1.0, HUGE_VAL, 0); /* short of the right-hand side */
        add_entry(m, i, 1.0);
        add_col(m, 1.0, HUGE_VAL, 0); /* over it */
        add_entry(m, i, -1.0);
    }
    free(a);
}

static void gen_fctrans(model* m, int size) {
    const int sup = 5 + 5 * size, cus = 2 * sup;
    double *supply = malloc(sizeof(double) * sup), *demand = malloc(sizeof(double) * cus);
    double total = 0.0;
    for (int j = 0; j < cus; ++j) demand[j] = rng_int(10, 60), total += demand[j];
    /* Supplies: random shares of 1.1 times the demand, each at least 1. */
    double share = 0.0;
    double* w = malloc(sizeof(double) * sup);
    for (int i = 0; i < sup; ++i) w[i] = 0.5 + rng_unit(), share += w[i];
    for (int i = 0; i < sup; ++i) supply[i] = ceil(1.1 * total * w[i] / share);
    /* Rows: supply (at most), demand (exactly), then one link per arc. */
    for (int i = 0; i < sup; ++i) add_row(m, 'L', supply[i]);
    for (int j = 0; j < cus; ++j) add_row(m, 'E', demand[j]);
    const int first_link = m->nrows;
    for (int k = 0; k < sup * cus; ++k) add_row(m, 'L', 0.0);
    for (int i = 0; i < sup; ++i)
        for (int j = 0; j < cus; ++j) {
            const int arc = i * cus + j;
            const double big = supply[i] < demand[j] ? supply[i] : demand[j];
            add_col(m, rng_int(1, 20), HUGE_VAL, 0); /* flow */
            add_entry(m, i, 1.0);
            add_entry(m, sup + j, 1.0);
            add_entry(m, first_link + arc, 1.0);
            add_col(m, rng_int(50, 400), 1.0, 1); /* opening */
            add_entry(m, first_link + arc, -big);
        }
    free(supply), free(demand), free(w);
}

/* Single-machine scheduling with release dates, disjunctive form: job j has
 * a processing time, a release date, a due date and a weight; a continuous
 * start offset s_j (start = release + s_j) and tardiness t_j; one binary per
 * pair j < k, y_jk = 1 when j goes before k, with the two big-M rows
 *   start_j + p_j <= start_k + M (1 - y_jk),  start_k + p_k <= start_j + M y_jk
 * (M the horizon). Minimise the weighted tardiness. The LP sets every y near
 * one half and starts every job at its release, so its bound is close to
 * zero: the search lives on the big-M rows. */
static void gen_jobsched(model* m, int size) {
    const int n = 10 + size;
    int *p = malloc(sizeof(int) * (size_t)n), *r = malloc(sizeof(int) * (size_t)n);
    int *due = malloc(sizeof(int) * (size_t)n), *w = malloc(sizeof(int) * (size_t)n);
    int total = 0;
    for (int j = 0; j < n; ++j) p[j] = rng_int(1, 10), w[j] = rng_int(1, 10), total += p[j];
    int rmax = 0;
    for (int j = 0; j < n; ++j) {
        r[j] = rng_int(0, total / 2);
        if (r[j] > rmax) rmax = r[j];
        /* Due dates spread over the schedule's length: some jobs are late
         * whatever the order. */
        due[j] = r[j] + p[j] + rng_int(0, total / 2);
    }
    const double big = rmax + total;
    /* Rows: per pair (j before k) then (k before j), then per job the
     * tardiness row start_j + p_j - due_j <= t_j. */
    const int pairs = n * (n - 1) / 2;
    int q = 0;
    for (int j = 0; j < n; ++j)
        for (int k = j + 1; k < n; ++k, ++q) {
            /* s_j - s_k + M y <= M - p_j + r_k - r_j */
            add_row(m, 'L', big - p[j] + r[k] - r[j]);
            /* s_k - s_j - M y <= -p_k + r_j - r_k */
            add_row(m, 'L', -p[k] + r[j] - r[k]);
        }
    const int first_tard = m->nrows;
    for (int j = 0; j < n; ++j) add_row(m, 'L', due[j] - p[j] - r[j]);
    /* Pair index of (j, k), j < k: the pairs of rows before j's. */
    for (int j = 0; j < n; ++j) { /* start offsets */
        add_col(m, 0.0, big, 0);
        for (int i = 0; i < j; ++i) {
            const int pi = i * (2 * n - i - 1) / 2 + (j - i - 1);
            add_entry(m, 2 * pi, -1.0);
            add_entry(m, 2 * pi + 1, 1.0);
        }
        for (int k = j + 1; k < n; ++k) {
            const int pi = j * (2 * n - j - 1) / 2 + (k - j - 1);
            add_entry(m, 2 * pi, 1.0);
            add_entry(m, 2 * pi + 1, -1.0);
        }
        add_entry(m, first_tard + j, 1.0);
    }
    for (int j = 0; j < n; ++j) { /* tardiness */
        add_col(m, w[j], HUGE_VAL, 0);
        add_entry(m, first_tard + j, -1.0);
    }
    for (int pi = 0; pi < pairs; ++pi) { /* orders */
        add_col(m, 0.0, 1.0, 1);
        add_entry(m, 2 * pi, big);
        add_entry(m, 2 * pi + 1, -big);
    }
    free(p), free(r), free(due), free(w);
}

/* One large knapsack row over thousands of binaries, the binaries grouped in
 * choose-at-most-one rows (2 to 5 alternatives each), plus a few side
 * knapsacks over random tenths of them. Weights of the main row span three
 * orders of magnitude and profits follow them closely (strongly correlated),
 * so the LP optimum is one fractional item away from many near-ties: the
 * bound is tight and the search is cover cuts, GUB branching and incumbent
 * quality. Maximise profit. */
static void gen_bigknap(model* m, int size) {
    const int n = 1000 + 1000 * size, sides = 2 + size;
    double* wt = malloc(sizeof(double) * (size_t)n);
    int* group = malloc(sizeof(int) * (size_t)n);
    int groups = 0;
    double wsum = 0.0;
    for (int j = 0; j < n;) {
        int k = rng_int(2, 5);
        if (j + k > n) k = n - j;
        for (int t = 0; t < k; ++t) group[j + t] = groups;
        ++groups, j += k;
    }
    for (int j = 0; j < n; ++j) {
        /* Log-uniform over 1e3..1e6. */
        wt[j] = floor(1000.0 * pow(1000.0, rng_unit()));
        wsum += wt[j];
    }
    /* A group holds 3.5 alternatives on average: the capacity is about 30 %
     * of what one pick per group would weigh. */
    add_row(m, 'L', floor(0.3 * wsum / 3.5));
    for (int g = 0; g < groups; ++g) add_row(m, 'L', 1.0);
    const int first_side = m->nrows;
    double* side = calloc((size_t)(sides * n), sizeof(double));
    for (int s = 0; s < sides; ++s) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            if (rng_int(0, 9) == 0) side[s * n + j] = rng_int(1, 100), sum += side[s * n + j];
        add_row(m, 'L', floor(sum * (0.15 + 0.1 * rng_unit())));
    }
    for (int j = 0; j < n; ++j) {
        add_col(m, -floor(wt[j] / 100.0 + rng_int(50, 150)), 1.0, 1);
        add_entry(m, 0, wt[j]);
        add_entry(m, 1 + group[j], 1.0);
        for (int s = 0; s < sides; ++s)
            if (side[s * n + j] != 0.0) add_entry(m, first_side + s, side[s * n + j]);
    }
    free(wt), free(group), free(side);
}

/* Capacitated fixed-charge network flow, single commodity: nodes at random
 * points, each joined both ways to its three nearest neighbours; a few
 * supply nodes, most others with a demand, the rest transshipment. Every
 * arc a continuous flow with a unit cost, a capacity and a binary opening it
 * at a fixed charge (flow <= capacity * opening: the single-node flow
 * structure flow covers feed on); each demand node may also buy its demand
 * outside at a high unit price, which keeps every instance feasible. Flow
 * balance at every node. Unlike fctrans the flow travels paths through the
 * network, so the gap is in choosing a tree of arcs, not single arcs. */
static void gen_fcnf(model* m, int size) {
    const int nodes = 20 + 15 * size, supplies = 2 + size, nbr = 3;
    double *x = malloc(sizeof(double) * (size_t)nodes), *y = malloc(sizeof(double) * (size_t)nodes);
    double* dem = calloc((size_t)nodes, sizeof(double));
    for (int v = 0; v < nodes; ++v) x[v] = rng_unit(), y[v] = rng_unit();
    double total = 0.0;
    for (int v = supplies; v < nodes; ++v)
        if (rng_int(0, 9) < 7) dem[v] = rng_int(10, 40), total += dem[v];
    /* Arcs: v to each of its nbr nearest, and back; duplicates skipped. */
    const int cap_arcs = 2 * nbr * nodes;
    int *from = malloc(sizeof(int) * (size_t)cap_arcs), *to = malloc(sizeof(int) * (size_t)cap_arcs);
    int arcs = 0;
    char* adj = calloc((size_t)nodes * (size_t)nodes, 1);
    for (int v = 0; v < nodes; ++v) {
        int best[3] = {-1, -1, -1};
        double bd[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
        for (int u = 0; u < nodes; ++u) {
            if (u == v) continue;
            double d = hypot(x[u] - x[v], y[u] - y[v]);
            for (int t = 0; t < nbr; ++t)
                if (d < bd[t]) {
                    for (int s = nbr - 1; s > t; --s) bd[s] = bd[s - 1], best[s] = best[s - 1];
                    bd[t] = d, best[t] = u;
                    break;
                }
        }
        for (int t = 0; t < nbr; ++t) {
            int u = best[t];
            if (!adj[v * nodes + u]) adj[v * nodes + u] = 1, from[arcs] = v, to[arcs] = u, ++arcs;
            if (!adj[u * nodes + v]) adj[u * nodes + v] = 1, from[arcs] = u, to[arcs] = v, ++arcs;
        }
    }
    /* Rows: balance per node (supply nodes: out - in <= supply; others:
     * in - out + bought = demand), then one link per arc. */
    for (int v = 0; v < nodes; ++v) {
        if (v < supplies)
            add_row(m, 'L', ceil(1.3 * total / supplies));
        else
            add_row(m, 'E', dem[v]);
    }
    const int first_link = m->nrows;
    for (int a = 0; a < arcs; ++a) add_row(m, 'L', 0.0);
    for (int a = 0; a < arcs; ++a) {
        const double d = hypot(x[from[a]] - x[to[a]], y[from[a]] - y[to[a]]);
        /* Capacities about two demands' worth: an arc carries a few
         * customers' flow, so capacity and charge trade against each other. */
        const double cap = rng_int(40, 120);
        add_col(m, 1.0 + floor(10.0 * d + 0.5), HUGE_VAL, 0); /* flow */
        const int u = from[a], v = to[a];
        /* Rows in increasing order: the lower node's balance first. */
        const double su = u < supplies ? 1.0 : -1.0, sv = v < supplies ? -1.0 : 1.0;
        if (u < v)
            add_entry(m, u, su), add_entry(m, v, sv);
        else
            add_entry(m, v, sv), add_entry(m, u, su);
        add_entry(m, first_link + a, 1.0);
        add_col(m, floor(cap * (2.0 + 40.0 * d)) + rng_int(20, 80), 1.0, 1); /* opening */
        add_entry(m, first_link + a, -cap);
    }
    for (int v = supplies; v < nodes; ++v) /* bought outside */
        if (dem[v] > 0) {
            add_col(m, 60.0, HUGE_VAL, 0);
            add_entry(m, v, 1.0);
        }
    free(x), free(y), free(dem), free(from), free(to), free(adj);
}

/* Capacitated vehicle routing with Miller-Tucker-Zemlin load rows: a depot
 * and c customers at random points, a binary per directed arc, each customer
 * entered and left once, the depot left and entered by as many vehicles as
 * the general-integer fleet count (at least the total demand over the
 * capacity, each vehicle at a fixed cost); a continuous load l_i in
 * [d_i, Q] per customer with l_j >= l_i + d_j - Q (1 - x_ij), written in the
 * offset w_i = l_i - d_i. The load rows are big-M rows, weak in the LP, and
 * they are what cuts off subtours. Minimise distance plus fleet cost. */
static void gen_mtzvrp(model* m, int size) {
    const int c = 10 + 2 * size;
    double *x = malloc(sizeof(double) * (size_t)(c + 1)), *y = malloc(sizeof(double) * (size_t)(c + 1));
    int* d = malloc(sizeof(int) * (size_t)(c + 1));
    x[0] = 0.5, y[0] = 0.5, d[0] = 0;
    int total = 0;
    for (int i = 1; i <= c; ++i) x[i] = rng_unit(), y[i] = rng_unit(), d[i] = rng_int(1, 10), total += d[i];
    const int cap = 25;
    /* Rows: customer i entered (i - 1), left (c + i - 1); depot left (2c),
     * entered (2c + 1); fleet lower bound (2c + 2); then the load rows of
     * the customer pairs (i, j), i != j. */
    for (int i = 1; i <= c; ++i) add_row(m, 'E', 1.0);
    for (int i = 1; i <= c; ++i) add_row(m, 'E', 1.0);
    add_row(m, 'E', 0.0);
    add_row(m, 'E', 0.0);
    add_row(m, 'G', ceil((double)total / cap));
    const int first_load = m->nrows;
    for (int i = 1; i <= c; ++i)
        for (int j = 1; j <= c; ++j)
            if (i != j) add_row(m, 'L', cap - d[i]); /* w_i - w_j + Q x_ij <= Q - d_i */
#define LOADROW(i, j) (first_load + ((i) - 1) * (c - 1) + ((j) < (i) ? (j) - 1 : (j) - 2))
    for (int i = 0; i <= c; ++i)
        for (int j = 0; j <= c; ++j) {
            if (i == j) continue;
            add_col(m, floor(100.0 * hypot(x[i] - x[j], y[i] - y[j]) + 0.5), 1.0, 1);
            /* Rows in increasing order: entered j, left i, depot rows, load. */
            if (j > 0) add_entry(m, j - 1, 1.0);
            if (i > 0) add_entry(m, c + i - 1, 1.0);
            if (i == 0) add_entry(m, 2 * c, 1.0);
            if (j == 0) add_entry(m, 2 * c + 1, 1.0);
            if (i > 0 && j > 0) add_entry(m, LOADROW(i, j), cap);
        }
    for (int i = 1; i <= c; ++i) { /* load offsets */
        add_col(m, 0.0, cap - d[i], 0);
        for (int j = 1; j <= c; ++j) {
            if (j == i) continue;
            /* Row (j, i) carries -w_i, row (i, j) carries +w_i; in order. */
            const int a = LOADROW(i, j), b = LOADROW(j, i);
            if (a < b)
                add_entry(m, a, 1.0), add_entry(m, b, -1.0);
            else
                add_entry(m, b, -1.0), add_entry(m, a, 1.0);
        }
    }
#undef LOADROW
    add_col(m, 50.0, c, 1); /* fleet */
    add_entry(m, 2 * c, -1.0);
    add_entry(m, 2 * c + 1, -1.0);
    add_entry(m, 2 * c + 2, 1.0);
    free(x), free(y), free(d);
}

typedef struct {
    const char* name;
    void (*gen)(model*, int);
} family;

static const family kFamilies[] = {
    {"setcover", gen_setcover}, {"setpart", gen_setpart}, {"cauction", gen_cauction},
    {"cfl", gen_cfl},           {"mknap", gen_mknap},     {"gap", gen_gap},
    {"binpack", gen_binpack},   {"lotsize", gen_lotsize}, {"indset", gen_indset},
    /* New families join at the end: the index is part of the seed, so the
     * ones above keep their streams. */
    {"markshare", gen_markshare}, {"fctrans", gen_fctrans},
    {"jobsched", gen_jobsched},   {"bigknap", gen_bigknap},   {"fcnf", gen_fcnf},
    {"mtzvrp", gen_mtzvrp},
};

/* The families "list" names: the first eleven, the comparisons' default set. */
static const int kListed = 11;

int main(int argc, char** argv) {
    const int nfam = (int)(sizeof kFamilies / sizeof kFamilies[0]);
    if ((argc == 2 || argc == 3) && strcmp(argv[1], "list") == 0) {
        const int all = argc == 3 && strcmp(argv[2], "all") == 0;
        if (argc == 3 && !all) {
            fprintf(stderr, "usage: gen_mip_families list [all]\n");
            return 2;
        }
        for (int f = 0; f < (all ? nfam : kListed); ++f) printf("%s\n", kFamilies[f].name);
        return 0;
    }
    if (argc != 5) {
        fprintf(stderr, "usage: gen_mip_families FAMILY SIZE SEED FILE  |  gen_mip_families list [all]\n");
        return 2;
    }
    const int size = atoi(argv[2]);
    if (size < 1 || size > 8) {
        fprintf(stderr, "size must be 1..8\n");
        return 2;
    }
    for (int f = 0; f < nfam; ++f) {
        if (strcmp(argv[1], kFamilies[f].name) != 0) continue;
        /* The family's index joins the seed, so two families with one seed
         * do not share their random stream. */
        rng_state = (unsigned long long)strtoull(argv[3], NULL, 10) * 1000003ULL + (unsigned long long)f * 7919ULL +
                    (unsigned long long)size;
        model m;
        model_init(&m);
        kFamilies[f].gen(&m, size);
        char name[32];
        snprintf(name, sizeof name, "%.8s%d", argv[1], size);
        if (write_mps(&m, name, argv[4]) != 0) {
            fprintf(stderr, "could not write '%s'\n", argv[4]);
            return 1;
        }
        free(m.row_sense), free(m.rhs), free(m.col_start), free(m.ent_row), free(m.ent_val);
        free(m.cost), free(m.ub), free(m.is_int);
        return 0;
    }
    fprintf(stderr, "unknown family '%s'\n", argv[1]);
    return 2;
}

// The binary local search (heuristic code 34): a weighted flip search over
// a 0-1 image of the MIP. Binary columns are their own variables; general
// integer (and, when asked, continuous) columns become a sum of binary
// digits with extra rows that keep the sum inside the column's bounds. The
// objective enters as one more row, "no worse than the target". A row's
// score estimates the flips that would repair it; each move picks up to
// three violated rows and flips the candidate that lowers the total score
// most (tabu marks, aspiration, a little random walk). A round that reaches
// score 0 is turned back into column values for the completion.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/row_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Parameter ids the driver reads with param_int: the start mode, then the digit settings for
// integer and for continuous columns, whose sign and size heur_ls_digits interprets.
constexpr int kHiddenStartMode = 2185;
constexpr int kHiddenDigitsInt = 2192;
constexpr int kHiddenDigitsCont = 2193;
// Stands for "no value": the objective handed back when nothing was found and, negated, the bound
// used when the state has none.
constexpr double kNone = 1e75;
// A cutoff at or above this switches the objective row off: flip_score tests for it, and in
// heur_ls_start it becomes a target that ordinary objective values already meet.
constexpr double kNoTarget = 1e20;
// A total score at or below this counts as solved; an exact 0 cannot be asked for because the
// total is a running floating-point sum.
constexpr double kDone = 1e-9;
constexpr std::int32_t kBlock = 4096;
constexpr std::int32_t kRandom = 2048;

}  // namespace

// One candidate: a variable and its coefficient in the ring's row or in the objective. A node sits
// either in one circular ring or on the null-terminated free list, and next serves both.
struct ls_node {
    double coef;
    std::int32_t var;
    ls_node* next;
};

// A circular list of candidate nodes; head is any node of it.
struct ls_ring {
    ls_node* head;
    // Counts nodes, not usable candidates: stale nodes and repeated variables stay included until
    // ring_prune drops them.
    std::int32_t count;
};

// Nodes are carved from blocks and recycled through the free list; a block itself is released only
// in heur_ls_free, so ring nodes never have to be freed singly.
struct ls_block {
    ls_block* next;
    ls_node nodes[kBlock];
};

// The whole search state. Between flips act, score, the candidate sums and counts, total and count
// all describe x; flip keeps them in step row by row, and init_scores rebuilds them from x alone.
struct heur_ls_state {
    zlmenv* env;
    // m problem rows and r extra rows; n columns and N variables. Variables 0..n-1 are the
    // columns' own, n..N-1 are the digits.
    std::int32_t m, r, n, N;
    double sense;  // +1 minimise, -1 maximise
    double constant;
    // Rows: problem rows then extra rows.
    double* rhs;
    char* rsense;
    // Variables: entries over every row.
    std::int64_t* vbeg;
    std::int32_t* vrow;
    double* vval;
    double* obj;
    // Expanded columns: column, first digit variable, digit count.
    std::int32_t nexp;
    std::int32_t* exp_col;
    std::int32_t* exp_first;
    std::int32_t* exp_count;
    std::int32_t* objvars;
    std::int32_t nobjvars;
    unsigned char* x;
    // The assignment at the lowest total reached since the start. It is brought up to date through
    // log, and the greedy scan uses it to break ties.
    unsigned char* best;
    double* act;
    double* score;
    // SL and nL are the absolute coefficient sum and the count of the entries whose flip would
    // lower the row's activity; SG and nG are the same for raising it. L rows use only the first
    // pair, G rows only the second, E rows both.
    double* SL;
    double* SG;
    std::int32_t* nL;
    std::int32_t* nG;
    // Candidate rings matching nL and nG. A variable that stops being a candidate keeps its node
    // for a while, so ring counts may exceed nL and nG.
    ls_ring* ringL;
    ls_ring* ringG;
    double objval, target, Sobj, objscore;
    std::int32_t nobj;
    ls_ring ringObj;
    double total;
    // Violated rows in viol[0..top-1]. Repaired rows may linger there with score 0, so top is no
    // count of violations; count is, and it also includes the objective, which viol never holds.
    std::int32_t* viol;
    std::int32_t top, count;
    std::int64_t iter;
    // The first iteration at which the variable may be flipped again without reaching a new lowest
    // total.
    std::int64_t* tabu;
    // Variables flipped since best was last updated, so that only these need copying. Once logcap
    // is exceeded, logfull asks for a copy of the whole assignment.
    std::int32_t* log;
    std::int32_t loglen, logcap;
    bool logfull;
    // Scratch flags of ring_prune and compact_violated. Both expect them all zero on entry and
    // clear what they set before returning.
    unsigned char* vmark;
    unsigned char* rmark;
    double* rnd;
    std::int32_t rpos;
    int no_random;
    double tol;
    ls_node* free_nodes;
    ls_block* blocks;
    std::uint64_t work;
    // Influences only the work charged by init_scores, not the search.
    bool first_start;
    heur_ls_flip_fn on_flip;
    void* on_flip_data;
};

namespace {

// Hands out buffered random numbers and refills the buffer when it is used up. Callers scale the
// result into an index, so they rely on values from 0 up to but not including 1.
double draw(heur_ls_state* s) {
    if (s->rpos >= kRandom) {
        rand_fill_doubles(s->env, kRandom, s->rnd);
        s->rpos = 0;
    }
    return s->rnd[s->rpos++];
}

// Puts a node right behind head, where the next greedy scan begins, so the newest candidates are
// tried first. It does not look for an older node of the same variable; ring_prune removes such
// repeats. It fails only when a new block cannot be allocated.
int ring_add(heur_ls_state* s, ls_ring* ring, std::int32_t v, double a) {
    if (s->free_nodes == nullptr) {
        auto* b = static_cast<ls_block*>(mem_env_alloc(s->env, sizeof(ls_block)));
        if (b == nullptr) return ZLMERR_NO_MEMORY;
        b->next = s->blocks;
        s->blocks = b;
        for (std::int32_t k = 0; k < kBlock; ++k) b->nodes[k].next = k + 1 < kBlock ? &b->nodes[k + 1] : nullptr;
        s->free_nodes = &b->nodes[0];
        s->work += kBlock / 8;
    }
    ls_node* p = s->free_nodes;
    s->free_nodes = p->next;
    p->var = v;
    p->coef = a;
    if (ring->head == nullptr) {
        p->next = p;
        ring->head = p;
    } else {
        p->next = ring->head->next;
        ring->head->next = p;
    }
    ++ring->count;
    return 0;
}

// Returns a whole ring to the free list in constant time: the circle is cut behind head and the
// free list is hung on there. A ring of one node works too, as first is then head itself.
void ring_clear(heur_ls_state* s, ls_ring* ring) {
    if (ring->head != nullptr) {
        ls_node* first = ring->head->next;
        ring->head->next = s->free_nodes;
        s->free_nodes = first;
    }
    ring->head = nullptr;
    ring->count = 0;
}

// Drops the nodes whose variable was already met or is no longer a
// candidate of the side (sign sigma).
void ring_prune(heur_ls_state* s, ls_ring* ring, double sigma) {
    // The walk starts behind head and ends at head, with prev starting at head, so dropping
    // leading nodes also corrects the link that closes the circle.
    if (ring->head == nullptr) return;
    ls_node* start = ring->head->next;
    ls_node* prev = ring->head;
    ls_node* last_kept = nullptr;
    const std::int32_t total = ring->count;
    ls_node* p = start;
    for (std::int32_t k = 0; k < total; ++k) {
        ls_node* next = p->next;
        s->work += 4;
        // With sigma 1 a node stays while its flip lowers the activity, with -1 while it raises
        // it; the objective ring passes the sense. x must already hold the flipped value, or the
        // variable just flipped would be judged by its old side.
        const bool stale = s->vmark[p->var] != 0 || p->coef * sigma * (2.0 * s->x[p->var] - 1.0) <= 0;
        if (stale) {
            prev->next = next;
            p->next = s->free_nodes;
            s->free_nodes = p;
            --ring->count;
        } else {
            s->vmark[p->var] = 1;
            last_kept = p;
            prev = p;
            s->work += 2;
        }
        p = next;
    }
    if (ring->count == 0) {
        ring->head = nullptr;
        return;
    }
    // Clear the marks of the kept nodes.
    ls_node* q = last_kept;
    for (std::int32_t k = 0; k < ring->count; ++k, q = q->next) s->vmark[q->var] = 0;
    // The old head may have gone to the free list, so the last kept node takes its place.
    ring->head = last_kept;
}

// The excess divided by the mean candidate coefficient, which is about the number of flips needed.
// An excess of 6 with candidates of size 2 and 4 gives 6 * 2 / 6 = 2. A violated row without
// candidates scores 0, which is why callers test nL and nG for zero separately.
double row_score(const heur_ls_state* s, std::int32_t i, double a) {
    const char sn = s->rsense[i];
    const double R = a - s->rhs[i];
    if ((sn == 'L' || sn == 'E') && R > s->tol) return R * s->nL[i] / std::max(1e-13, s->SL[i]);
    if ((sn == 'G' || sn == 'E') && R < -s->tol) return -R * s->nG[i] / std::max(1e-13, s->SG[i]);
    return 0;
}

// Keeps each row with a positive score once, in its old order, and leaves out drop. The scores
// must be current, because they alone decide what is still violated.
void compact_violated(heur_ls_state* s, std::int32_t drop) {
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < s->top; ++k) {
        const std::int32_t i = s->viol[k];
        s->work += 3;
        if (i == drop || !(s->score[i] > 0) || s->rmark[i] != 0) continue;
        s->rmark[i] = 1;
        s->viol[kept++] = i;
    }
    for (std::int32_t k = 0; k < kept; ++k) s->rmark[s->viol[k]] = 0;
    s->work += 2 * static_cast<std::uint64_t>(kept);
    s->top = kept;
}

// Lists row i as violated. A row that is violated again while a stale
// entry of it is still listed would be listed twice: a full list is first
// compacted without i (every other live row once), so the list never
// grows past its m + r slots.
void list_violated(heur_ls_state* s, std::int32_t i) {
    if (s->top >= s->m + s->r) compact_violated(s, i);
    s->viol[s->top++] = i;
}

}  // namespace

// Returns how many digits besides the column's own 0-1 variable are needed, 0 for none, -1 when
// the column cannot be taken. A positive j refuses columns that are negative, huge or need more
// than j - 1 digits; a negative j settles for |j| - 1 digits instead. An upper bound of 5 with j =
// 8 gives 3, as 2^3 is the first power to reach 5.
std::int32_t heur_ls_digits(double lb, double ub, int j) {
    if (j == 0) return -1;
    const bool strict = j > 0;
    const int J = std::abs(j);
    if (strict && (std::fabs(lb) > 2.1e9 || std::fabs(ub) > 2.1e9)) return -1;
    const double u = std::max(-2.1e9, std::ceil(lb - 1e-10)), v = std::min(2.1e9, std::floor(ub + 1e-10));
    if (v < u || (strict && u < 0)) return -1;
    if (v < 2) return 0;
    for (int t = 1; t <= J - 1 && t < 31; ++t)
        if (std::ldexp(1.0, t) >= v) return t;
    return strict ? -1 : J - 1;
}

// Positive arguments are taken as they are, 0 means 8, and negative ones divide 8: -1 gives 8, -3
// gives 2, and anything below -8 gives 0, which makes the driver return without a search.
std::int64_t heur_ls_rounds(std::int64_t arg) {
    if (arg > 0) return arg;
    if (arg == 0) return 8;
    return 8 / -arg;
}

// A negative f asks for a share of the gap: incumbent 100, bound 80 and f = -0.25 give 95. A
// positive f asks for a relative gain: 100 with f = 0.01 gives 99. At an incumbent of zero a
// relative step would vanish, so f is then used as an absolute one.
double heur_ls_target_value(double f, double incumbent, double bound) {
    if (f < 0) return incumbent - std::fabs(f) * (incumbent - bound);
    return std::fabs(incumbent) < 1e-13 ? -f : incumbent - f * std::fabs(incumbent);
}

// A search gets 20000 moves at least, and beyond that three times the move of its last strict
// improvement: last = 10000 stops it at 30000.
bool heur_ls_stagnated(std::int64_t k, std::int64_t last) { return k >= 20000 && k >= 3 * last; }

// L holds five log scores, oldest first. True when no change is smaller than the one before it, so
// the descent is flattening: 5, 4, 3.5, 3.2, 3.1 changes by -1, -0.5, -0.3, -0.1. A best score of
// 8 or less is close enough to carry on regardless.
bool heur_ls_slowing(const double* L, double best) {
    if (!(best > 8)) return false;
    for (int j = 2; j <= 4; ++j)
        if (!(L[j - 1] - L[j - 2] <= L[j] - L[j - 1])) return false;
    return true;
}

void heur_ls_free(zlmenv* env, heur_ls_state** state) {
    heur_ls_state* s = *state;
    if (s == nullptr) return;
    // The rings are not walked, as their nodes lie inside these blocks. next is read before the
    // block that holds it is freed.
    for (ls_block* b = s->blocks; b != nullptr;) {
        ls_block* next = b->next;
        mem_free_env(env, &b);
        b = next;
    }
    mem_free_env(env, &s->rhs);
    mem_free_env(env, &s->rsense);
    mem_free_env(env, &s->vbeg);
    mem_free_env(env, &s->vrow);
    mem_free_env(env, &s->vval);
    mem_free_env(env, &s->obj);
    mem_free_env(env, &s->exp_col);
    mem_free_env(env, &s->exp_first);
    mem_free_env(env, &s->exp_count);
    mem_free_env(env, &s->objvars);
    mem_free_env(env, &s->x);
    mem_free_env(env, &s->best);
    mem_free_env(env, &s->act);
    mem_free_env(env, &s->score);
    mem_free_env(env, &s->SL);
    mem_free_env(env, &s->SG);
    mem_free_env(env, &s->nL);
    mem_free_env(env, &s->nG);
    mem_free_env(env, &s->ringL);
    mem_free_env(env, &s->ringG);
    mem_free_env(env, &s->viol);
    mem_free_env(env, &s->tabu);
    mem_free_env(env, &s->log);
    mem_free_env(env, &s->vmark);
    mem_free_env(env, &s->rmark);
    mem_free_env(env, &s->rnd);
    mem_free_env(env, state);
}

// Builds the 0-1 image once for all rounds. A problem it cannot represent is no error: the result
// is 0 with *out left null, so callers must test both. The caller releases the state with
// heur_ls_free.
int heur_ls_build(zlmenv* env, const lp_data* d, int digits_int, int digits_cont, int no_random,
                  heur_ls_state** out) {
    *out = nullptr;
    const std::int32_t n = d->ncols, m = d->nrows;
    // Only plain L, G and E rows can be scored; a row of another sense turns the whole problem
    // down.
    for (std::int32_t i = 0; i < m; ++i)
        if (d->sense[i] != 'L' && d->sense[i] != 'G' && d->sense[i] != 'E') return 0;
    // Digits per column: -1 not representable, 0 a plain 0-1 variable.
    env_array<std::int32_t> digits(env, n);
    if (digits.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t nexp = 0, ndig = 0, extra = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        std::int32_t k = 0;
        if (t == 'I' || t == 'C') {
            if (digits_int == 0 && digits_cont == 0) {
                k = -1;  // only binary columns are taken then
            } else {
                k = heur_ls_digits(d->lb[j], d->ub[j], t == 'I' ? digits_int : digits_cont);
            }
        } else if (t != 'B') {
            k = -1;
        }
        if (k < 0) return 0;
        digits[j] = k;
        if (k > 0) {
            ++nexp;
            ndig += k;
            // A digit sum is never negative, so a rounded lower bound of 0 needs no row: bounds
            // 0..5 add one row, 2..5 add two. The same test is repeated wherever extra rows are
            // numbered below, and all of these must agree.
            extra += std::ceil(d->lb[j] - 1e-10) != 0 ? 2 : 1;
        }
    }
    // Zeroed memory matters here: nexp and nobjvars are counted up from 0, and a null on_flip
    // means no hook.
    auto* s = static_cast<heur_ls_state*>(mem_env_calloc(env, 1, sizeof(heur_ls_state)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    s->env = env;
    s->m = m;
    s->r = extra;
    s->n = n;
    s->N = n + ndig;
    s->sense = d->objsense < 0 ? -1.0 : 1.0;
    s->constant = d->objoffset;
    s->no_random = no_random;
    s->tol = param_dbl(env, ZLM_PARAM_EPRHS);
    s->first_start = true;
    const std::int32_t R = m + extra, N = s->N;
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < n; ++j) nz += static_cast<std::int64_t>(d->matcnt[j]) * (1 + digits[j]);
    // Room for up to three more entries per variable, enough for the two extra rows it can appear
    // in. The sum is an upper bound; the real count is stored in vbeg[N].
    nz += n + ndig + static_cast<std::int64_t>(2) * (n + ndig);
    auto ok = [](const void* p) { return p != nullptr; };
    s->rhs = mem_env_alloc_array<double>(env, R + 1);
    s->rsense = mem_env_alloc_array<char>(env, R + 1);
    s->vbeg = mem_env_alloc_array<std::int64_t>(env, N + 1);
    s->vrow = mem_env_alloc_array<std::int32_t>(env, nz + 1);
    s->vval = mem_env_alloc_array<double>(env, nz + 1);
    s->obj = mem_env_alloc_array<double>(env, N + 1);
    s->exp_col = mem_env_alloc_array<std::int32_t>(env, nexp + 1);
    s->exp_first = mem_env_alloc_array<std::int32_t>(env, nexp + 1);
    s->exp_count = mem_env_alloc_array<std::int32_t>(env, nexp + 1);
    s->objvars = mem_env_alloc_array<std::int32_t>(env, N + 1);
    s->x = static_cast<unsigned char*>(mem_env_calloc(env, N + 1, 1));
    s->best = static_cast<unsigned char*>(mem_env_calloc(env, N + 1, 1));
    s->act = static_cast<double*>(mem_env_calloc(env, R + 1, sizeof(double)));
    s->score = static_cast<double*>(mem_env_calloc(env, R + 1, sizeof(double)));
    s->SL = static_cast<double*>(mem_env_calloc(env, R + 1, sizeof(double)));
    s->SG = static_cast<double*>(mem_env_calloc(env, R + 1, sizeof(double)));
    s->nL = static_cast<std::int32_t*>(mem_env_calloc(env, R + 1, sizeof(std::int32_t)));
    s->nG = static_cast<std::int32_t*>(mem_env_calloc(env, R + 1, sizeof(std::int32_t)));
    s->ringL = static_cast<ls_ring*>(mem_env_calloc(env, R + 1, sizeof(ls_ring)));
    s->ringG = static_cast<ls_ring*>(mem_env_calloc(env, R + 1, sizeof(ls_ring)));
    // One slot per row is enough only because list_violated compacts a full list before it
    // appends.
    s->viol = mem_env_alloc_array<std::int32_t>(env, R > 0 ? R : 1);
    s->tabu = static_cast<std::int64_t*>(mem_env_calloc(env, N + 1, sizeof(std::int64_t)));
    // With 80 variables the log holds 10 flips; past that, best is updated by copying every
    // variable.
    s->logcap = N < 33 ? 4 : N / 8;
    s->log = mem_env_alloc_array<std::int32_t>(env, s->logcap);
    s->vmark = static_cast<unsigned char*>(mem_env_calloc(env, N + 1, 1));
    s->rmark = static_cast<unsigned char*>(mem_env_calloc(env, R + 1, 1));
    s->rnd = mem_env_alloc_array<double>(env, kRandom);
    if (!ok(s->rhs) || !ok(s->rsense) || !ok(s->vbeg) || !ok(s->vrow) || !ok(s->vval) || !ok(s->obj) ||
        !ok(s->exp_col) || !ok(s->exp_first) || !ok(s->exp_count) || !ok(s->objvars) || !ok(s->x) || !ok(s->best) ||
        !ok(s->act) || !ok(s->score) || !ok(s->SL) || !ok(s->SG) || !ok(s->nL) || !ok(s->nG) || !ok(s->ringL) ||
        !ok(s->ringG) || !ok(s->viol) || !ok(s->tabu) || !ok(s->log) || !ok(s->vmark) || !ok(s->rmark) ||
        !ok(s->rnd)) {
        heur_ls_free(env, &s);
        return ZLMERR_NO_MEMORY;
    }
    // An index at the buffer's end makes the first draw fill it.
    s->rpos = kRandom;
    for (std::int32_t i = 0; i < m; ++i) s->rhs[i] = d->rhs[i], s->rsense[i] = d->sense[i];
    // The extra rows of the expanded columns, in column order.
    std::int32_t row = m, digit = n;
    // A column with bounds 2..5 and three digits gets x + 2a + 4b + 8c <= 5 and, directly after
    // it, the same sum >= 2. The entries below rely on the G row following its L row.
    for (std::int32_t j = 0; j < n; ++j) {
        if (digits[j] <= 0) continue;
        const double u = std::ceil(d->lb[j] - 1e-10), v = std::floor(d->ub[j] + 1e-10);
        s->exp_col[s->nexp] = j;
        s->exp_first[s->nexp] = digit;
        s->exp_count[s->nexp++] = digits[j];
        digit += digits[j];
        s->rhs[row] = v;
        s->rsense[row++] = 'L';
        if (u != 0) {
            s->rhs[row] = u;
            s->rsense[row++] = 'G';
        }
    }
    // Entries per variable: the column's own, then its extra rows; digits
    // follow all columns.
    std::int64_t p = 0;
    std::int32_t e = 0, erow = m;
    // Appends one variable's entries at p: the column's coefficients times the weight w, then w
    // itself in the column's extra rows. As p only moves forward, variables have to be added in
    // index order.
    auto entries = [&](std::int32_t j, double w, std::int32_t first_extra, bool two) {
        for (std::int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
            s->vrow[p] = d->matind[q];
            s->vval[p++] = d->matval[q] * w;
        }
        if (first_extra >= 0) {
            s->vrow[p] = first_extra;
            s->vval[p++] = w;
            if (two) {
                s->vrow[p] = first_extra + 1;
                s->vval[p++] = w;
            }
        }
    };
    std::int32_t v = 0;
    for (std::int32_t j = 0; j < n; ++j, ++v) {
        s->vbeg[v] = p;
        s->obj[v] = d->obj[j];
        const bool expanded = digits[j] > 0;
        const bool two = expanded && std::ceil(d->lb[j] - 1e-10) != 0;
        entries(j, 1.0, expanded ? erow : -1, two);
        if (expanded) erow += two ? 2 : 1;
    }
    // The digits belong to the same extra rows as their column's own variable, so the row counter
    // starts over and takes the same steps as in the loop above.
    erow = m;
    for (e = 0; e < s->nexp; ++e) {
        const std::int32_t j = s->exp_col[e];
        const bool two = std::ceil(d->lb[j] - 1e-10) != 0;
        for (std::int32_t i = 0; i < s->exp_count[e]; ++i, ++v) {
            // Digits weigh 2, 4, 8 and so on; with the own variable's 1, three digits reach every
            // integer from 0 to 15.
            const double w = std::ldexp(1.0, i + 1);
            s->vbeg[v] = p;
            s->obj[v] = d->obj[j] * w;
            entries(j, w, erow, two);
        }
        erow += two ? 2 : 1;
    }
    s->vbeg[N] = p;
    for (std::int32_t q = 0; q < N; ++q)
        if (s->obj[q] != 0) s->objvars[s->nobjvars++] = q;
    s->work += 4 * static_cast<std::uint64_t>(p) + 2 * static_cast<std::uint64_t>(N);
    *out = s;
    return 0;
}

namespace {

// Scores, rings and the violated list of the current assignment.
int init_scores(heur_ls_state* s, int* unrepairable) {
    *unrepairable = 0;
    // Recomputes everything from x and s->target, so it also clears what an abandoned flip left
    // half updated. *unrepairable becomes -(row + 1) for a row, 1 for the objective, and the
    // return value reports only a lack of memory.
    const std::int32_t R = s->m + s->r;
    s->count = s->top = 0;
    s->total = 0;
    for (std::int32_t i = 0; i < R; ++i) {
        ring_clear(s, &s->ringL[i]);
        ring_clear(s, &s->ringG[i]);
        s->act[i] = s->score[i] = s->SL[i] = s->SG[i] = 0;
        s->nL[i] = s->nG[i] = 0;
    }
    ring_clear(s, &s->ringObj);
    s->work += 12 * static_cast<std::uint64_t>(R) + 8 + (s->first_start ? 0 : 5 * static_cast<std::uint64_t>(R));
    s->first_start = false;
    for (std::int32_t v = 0; v < s->N; ++v) {
        // +1 for a variable at 1, -1 at 0, so sign * a > 0 means that a flip lowers the activity:
        // a 1 with coefficient 3, or a 0 with coefficient -3.
        const double sign = 2.0 * s->x[v] - 1.0;
        for (std::int64_t p = s->vbeg[v]; p < s->vbeg[v + 1]; ++p) {
            const std::int32_t i = s->vrow[p];
            const double a = s->vval[p];
            const char sn = s->rsense[i];
            s->act[i] += s->x[v] * a;
            if (sign * a > 0 && (sn == 'L' || sn == 'E')) {
                s->SL[i] += std::fabs(a);
                ++s->nL[i];
                if (int rc = ring_add(s, &s->ringL[i], v, a); rc != 0) return rc;
            } else if (sign * a < 0 && (sn == 'G' || sn == 'E')) {
                s->SG[i] += std::fabs(a);
                ++s->nG[i];
                if (int rc = ring_add(s, &s->ringG[i], v, a); rc != 0) return rc;
            }
        }
        s->work += 5 * static_cast<std::uint64_t>(s->vbeg[v + 1] - s->vbeg[v]) + 2;
    }
    for (std::int32_t i = 0; i < R; ++i) {
        const double R0 = s->act[i] - s->rhs[i];
        const char sn = s->rsense[i];
        s->work += 9;
        // Without a candidate on the needed side every entry already stands at its best value, so
        // no assignment can satisfy this row and searching would be pointless.
        if (((sn == 'L' || sn == 'E') && R0 > s->tol && s->nL[i] == 0) ||
            ((sn == 'G' || sn == 'E') && R0 < -s->tol && s->nG[i] == 0)) {
            *unrepairable = -(i + 1);
            return 0;
        }
        s->score[i] = row_score(s, i, s->act[i]);
        if (s->score[i] > 0) {
            s->viol[s->top++] = i;
            ++s->count;
            s->total += s->score[i];
        }
    }
    s->objval = s->constant;
    s->Sobj = 0;
    s->nobj = 0;
    for (std::int32_t k = 0; k < s->nobjvars; ++k) {
        const std::int32_t v = s->objvars[k];
        const double c = s->obj[v];
        s->work += 3;
        if (s->x[v] != 0) s->objval += c;
        // Candidates are the variables whose flip improves the objective: when minimising, those
        // at 1 with a positive cost or at 0 with a negative one.
        if (s->sense * c * (2.0 * s->x[v] - 1.0) > 0) {
            s->Sobj += std::fabs(c);
            ++s->nobj;
            if (int rc = ring_add(s, &s->ringObj, v, c); rc != 0) return rc;
        }
    }
    const double viol = std::max(0.0, s->sense * (s->objval - s->target));
    const double violation = viol > s->tol ? viol : 0;
    if (violation > 0 && s->nobj == 0) {
        *unrepairable = 1;
        return 0;
    }
    s->objscore = violation > 0 ? violation * s->nobj / std::max(1e-13, s->Sobj) : 0;
    // The objective adds to count and total like a row but gets no place in viol; heur_ls_search
    // offers it as one extra position behind the list.
    if (s->objscore > 0) ++s->count;
    s->total += s->objscore;
    return 0;
}

}  // namespace

// Sets the first assignment and resets all that a round changes. Mode 2 starts from all ones, 3
// from values with digits, 4 from values above 0.5 in the columns' own variables only, and other
// modes from all zeros. Modes 3 and 4 without values report unrepairable.
int heur_ls_start(heur_ls_state* s, int mode, const double* values, double cutoff, int* unrepairable) {
    *unrepairable = 0;
    const std::int32_t N = s->N;
    if (mode == 2) {
        std::memset(s->x, 1, static_cast<std::size_t>(N));
    } else {
        std::memset(s->x, 0, static_cast<std::size_t>(N));
        if ((mode == 3 || mode == 4) && values == nullptr) {
            *unrepairable = 1;
            return 0;
        }
        if (mode == 4) {
            for (std::int32_t j = 0; j < s->n; ++j) s->x[j] = values[j] > 0.5 ? 1 : 0;
        } else if (mode == 3) {
            std::int32_t e = 0;
            for (std::int32_t j = 0; j < s->n; ++j) {
                double h = values[j];
                if (e < s->nexp && s->exp_col[e] == j) {
                    // Takes the largest weight that still fits first. The value 6 with weights 8,
                    // 4, 2 skips 8 and takes 4 and 2, leaving 0 for the own variable; 5 takes 4
                    // and leaves 1.
                    for (std::int32_t i = s->exp_count[e] - 1; i >= 0; --i) {
                        const double w = std::ldexp(1.0, i + 1);
                        const bool one = h >= w;
                        s->x[s->exp_first[e] + i] = one ? 1 : 0;
                        if (one) h -= w;
                    }
                    ++e;
                }
                s->x[j] = h > 0.5 ? 1 : 0;
            }
        }
    }
    std::memcpy(s->best, s->x, static_cast<std::size_t>(N));
    std::memset(s->tabu, 0, sizeof(std::int64_t) * static_cast<std::size_t>(N));
    s->iter = 0;
    s->loglen = 0;
    s->logfull = false;
    s->work += 3 * static_cast<std::uint64_t>(N);
    // The cutoff is in the minimising sense while target is in the problem's own: when maximising,
    // a cutoff of -50 becomes a target of 50.
    s->target = cutoff < kNoTarget ? cutoff * s->sense : s->sense * kNoTarget;
    return init_scores(s, unrepairable);
}

namespace {

// The total score after flipping v.
double flip_score(heur_ls_state* s, std::int32_t v) {
    // Computes the total without changing the rows: only the rows of v and the objective are
    // scored anew, and their old scores are taken out. The formulas must match those in flip, or
    // the search would choose by totals it does not get.
    double total = s->total;
    const double g = s->x[v] != 0 ? -1.0 : 1.0;
    std::int32_t prev = -1000;
    for (std::int64_t p = s->vbeg[v]; p < s->vbeg[v + 1]; ++p) {
        const std::int32_t i = s->vrow[p];
        const double a = s->vval[p];
        s->work += 10 + ((i > prev + 15 || i < prev) ? 10 : 0);
        prev = i;
        const double w = s->act[i] + g * a;
        // When the activity rises, v becomes a candidate for lowering it and stops being one for
        // raising it, hence plus sg for nL and SL but minus sg for nG and SG. In an L row with
        // right side 2 and ones at 1, 2, 2, flipping a 2 moves the score from 3 * 3 / 5 = 1.8 to 1
        // * 2 / 3.
        const double sg = g * a > 0 ? 1.0 : -1.0;
        const char sn = s->rsense[i];
        double part = 0;
        if ((sn == 'L' || sn == 'E') && w - s->rhs[i] > s->tol)
            part = (s->nL[i] + sg) * (w - s->rhs[i]) / std::max(1e-13, s->SL[i] + sg * std::fabs(a));
        if ((sn == 'E' || sn == 'G') && w - s->rhs[i] < -s->tol)
            part += (s->nG[i] - sg) * (s->rhs[i] - w) / std::max(1e-13, s->SG[i] - sg * std::fabs(a));
        total += part - s->score[i];
    }
    const double c = s->obj[v];
    if (c != 0 && s->target * s->sense < kNoTarget) {
        s->work += 6;
        const double mm = s->objval + g * c - s->target;
        const double t = g * c > 0 ? 1.0 : -1.0;
        total -= s->objscore;
        if (s->sense > 0 && mm > 0 && s->nobj + t != 0)
            total += mm * (s->nobj + t) / std::max(1e-13, s->Sobj + t * std::fabs(c));
        else if (s->sense < 0 && mm < 0 && s->nobj != t)
            total += -mm * (s->nobj - t) / std::max(1e-13, s->Sobj - t * std::fabs(c));
    } else if (c != 0) {
        s->work += 2;
    }
    return total;
}

// Flips v; *dead_end -(row + 1) or 1 when a violated row or the target is
// left without a candidate.
int flip(heur_ls_state* s, std::int32_t v, int* dead_end) {
    *dead_end = 0;
    // x changes before anything else because ring_prune reads it. The hook therefore sees the new
    // value of v but the old activities and scores.
    s->x[v] = s->x[v] != 0 ? 0 : 1;
    const double F = s->x[v] != 0 ? 1.0 : -1.0;
    if (s->on_flip != nullptr) s->on_flip(s->on_flip_data, v);
    for (std::int64_t p = s->vbeg[v]; p < s->vbeg[v + 1]; ++p) {
        const std::int32_t i = s->vrow[p];
        const double a = s->vval[p];
        const char sn = s->rsense[i];
        const double old = s->score[i];
        const double w = s->act[i] + F * a;
        const std::int32_t before = s->count;
        double part = 0;
        bool violated = false;
        s->work += 20;
        if (sn == 'L' || sn == 'E') {
            if (F * a > 0) {
                s->SL[i] += std::fabs(a);
                ++s->nL[i];
                if (int rc = ring_add(s, &s->ringL[i], v, a); rc != 0) return rc;
            } else {
                s->SL[i] -= std::fabs(a);
                --s->nL[i];
                // The node of v is not searched for in the ring; it just turns stale. Pruning
                // waits until the ring clearly outgrows its candidates, with nL = 4 at more than 9
                // nodes, which spreads its cost over many flips.
                if (s->ringL[i].count > 1.5 * s->nL[i] + 3) ring_prune(s, &s->ringL[i], 1.0);
            }
            const double Rv = w - s->rhs[i];
            if (Rv > s->tol) {
                violated = true;
                if (s->nL[i] == 0) *dead_end = -(i + 1);
                part = Rv * s->nL[i] / std::max(1e-13, s->SL[i]);
            }
        }
        if (sn == 'G' || sn == 'E') {
            if (F * a < 0) {
                s->SG[i] += std::fabs(a);
                ++s->nG[i];
                if (int rc = ring_add(s, &s->ringG[i], v, a); rc != 0) return rc;
            } else {
                s->SG[i] -= std::fabs(a);
                --s->nG[i];
                if (s->ringG[i].count > 1.5 * s->nG[i] + 3) ring_prune(s, &s->ringG[i], -1.0);
            }
            const double H = w - s->rhs[i];
            if (H < -s->tol) {
                violated = true;
                if (s->nG[i] == 0) *dead_end = -(i + 1);
                part += -H * s->nG[i] / std::max(1e-13, s->SG[i]);
            }
        }
        s->act[i] = w;
        s->score[i] = part;
        s->total += part - old;
        // A positive old score tells that the row was already violated, and so already listed and
        // counted.
        if (violated && !(old > 0)) {
            ++s->count;
            list_violated(s, i);
        } else if (!violated && old > 0) {
            --s->count;
            const std::int32_t slack = sn == 'L' ? 0 : 7;
            // Stale entries are tolerated up to about three times the earlier violation count:
            // with 5 violations an L row triggers the clean-up at 16 entries, other rows at 23.
            if (s->top > 3 * before + slack) compact_violated(s, i);
        }
        // Leaves at once, with the remaining rows, the objective, the tabu mark and the iteration
        // not updated. After a dead end the state has to go through heur_ls_start before it is
        // searched again.
        if (*dead_end != 0) return 0;
    }
    const double c = s->obj[v];
    if (c != 0) {
        s->objval += F * c;
        const double M = std::max(0.0, s->sense * (s->objval - s->target));
        const double old = s->objscore;
        if (F * c * s->sense > 0) {
            s->Sobj += std::fabs(c);
            ++s->nobj;
            if (int rc = ring_add(s, &s->ringObj, v, c); rc != 0) return rc;
            if (!(old > 0) && M > 0) ++s->count;
        } else {
            s->Sobj -= std::fabs(c);
            --s->nobj;
            if (old > 0 && M == 0) --s->count;
            if (s->ringObj.count > 1.5 * s->nobj + 3) ring_prune(s, &s->ringObj, s->sense);
        }
        if (M > 0 && s->nobj == 0) *dead_end = 1;
        s->objscore = M > 0 ? M * s->nobj / std::max(1e-13, s->Sobj) : 0;
        s->total += s->objscore - old;
    }
    const std::int64_t I = s->iter;
    s->iter = I + 1;
    // Without randomness v is blocked for the next 16 iterations, otherwise for 1 to 15, counted
    // from the iteration number already advanced here.
    s->tabu[v] = s->no_random != 0 ? I + 17 : (I + 1) + 1 + static_cast<std::int64_t>(15 * draw(s));
    return 0;
}

// The greedy scan of one ring under threshold T; the running choice lives
// in the caller.
void pick_greedy(heur_ls_state* s, ls_ring* ring, std::int32_t* ties, double* best, double* best_tie, double T,
                 std::int32_t* chosen) {
    // Evaluates the nodes from behind head on and keeps the lowest total in the caller's
    // variables, which carry over from ring to ring. Stale nodes do no harm here, since flip_score
    // gives the true total for any variable.
    if (ring->head == nullptr) return;
    const std::int32_t limit = s->no_random != 0 ? 600 : 300 + static_cast<std::int32_t>(600 * draw(s));
    ls_node* start = ring->head->next;
    ls_node* p = start;
    ls_node* stop_at = nullptr;
    std::int32_t seen = 0;
    for (;;) {
        const std::int32_t v = p->var;
        ++seen;
        s->work += 5;
        const double b = flip_score(s, v);
        // On equal totals the lower value wins, so a flip that brings a variable back to its value
        // in best is preferred.
        const double c = s->x[v] == s->best[v] ? 1.0 : 0.0;
        auto take = [&] {
            *chosen = v;
            *best = b;
            *best_tie = c;
            *ties = 1;
        };
        // A flip that gets below T, the lowest total so far, is taken even if it is tabu.
        if (b - T < -1e-9) {
            take();
        } else if (s->iter >= s->tabu[v]) {
            if (b - *best < -1e-9 || (b - *best < 1e-9 && c - *best_tie < -1e-9)) {
                take();
            } else if (b - *best <= 1e-9 && c - *best_tie <= 1e-9) {
                if (s->no_random != 0) {
                    *chosen = v;
                } else {
                    ++*ties;
                    // The k-th tie replaces the choice with probability 1/k, which leaves all ties
                    // equally likely without storing them. Without randomness the last tie wins.
                    if (static_cast<std::int32_t>(*ties * draw(s)) == 0) *chosen = v;
                }
            }
        }
        // The first new lowest total ends the scan; finding a still better one is not worth
        // evaluating the rest.
        if (*best < T - 1e-9) {
            stop_at = p;
            break;
        }
        p = p->next;
        if (p == start || seen >= limit) break;
    }
    // Moves head to where the scan ended, so the next scan of this ring goes on from there and
    // long rings are covered over several moves.
    ring->head = stop_at != nullptr ? stop_at : p;
}

// Chooses among all non-tabu nodes whatever their score. ties runs on over the picked rows, so
// each such node of every ring has the same chance; the score is computed only for the node
// chosen.
void pick_random(heur_ls_state* s, ls_ring* ring, std::int32_t* ties, double* best, std::int32_t* chosen) {
    if (ring->head == nullptr) return;
    ls_node* p = ring->head;
    for (std::int32_t k = 0; k < ring->count; ++k, p = p->next) {
        s->work += 2;
        if (s->iter < s->tabu[p->var]) continue;
        ++*ties;
        if (s->no_random != 0 || static_cast<std::int32_t>(*ties * draw(s)) == 0) {
            *chosen = p->var;
            *best = flip_score(s, p->var);
        }
    }
}

// Row -1 stands for the objective. An E row is repaired from the side it currently misses: above
// its right side it needs candidates that lower it, otherwise ones that raise it.
ls_ring* ring_of(heur_ls_state* s, std::int32_t row) {
    if (row < 0) return &s->ringObj;
    const char sn = s->rsense[row];
    if (sn == 'L') return &s->ringL[row];
    if (sn == 'G') return &s->ringG[row];
    return s->act[row] > s->rhs[row] ? &s->ringL[row] : &s->ringG[row];
}

}  // namespace

// Runs one round from the state heur_ls_start left. It ends when solved, at a dead end, on
// stagnation or flattening, or on an error or termination status; *best_score is the lowest total
// met, also when the round fails.
int heur_ls_search(heur_ls_state* s, double* best_score, int* solved) {
    *solved = 0;
    zlmenv* env = s->env;
    double bstar = s->total;
    std::int64_t k = 0, last = 0;
    double samples[5];
    std::int32_t nsamples = 0;
    bool stop = false;
    int status = 0;
    int dead = 0;
    while (status == 0) {
        if (bstar <= kDone || s->count == 0) break;
        std::int32_t chosen = -1;
        while (chosen < 0) {
            // The chance of a random step is 4% with one or two violations and sinks towards 1% as
            // they grow; with four it is 2%.
            const bool walk = s->no_random == 0 && draw(s) < 0.01 + (0.04 - 0.01) / std::max(1, s->count - 1);
            std::int32_t p = std::min(s->count, 3);
            if (s->no_random == 0) p = 1 + static_cast<std::int32_t>(std::min(s->count, 3) * draw(s));
            std::int32_t picks[3];
            std::int32_t np = 0;
            bool obj_picked = false;
            for (std::int32_t q = 0; q < p; ++q) {
                std::int32_t pos = 0, tries = 0;
                for (;;) {
                    const bool obj_in = s->objscore > 0 && !obj_picked;
                    // Positions 0..top-1 are listed rows, and position top is the objective while
                    // it is violated and not yet picked.
                    const std::int32_t P = s->top + (obj_in ? 1 : 0);
                    // The number of tries is bounded because the list may hold fewer distinct
                    // violated rows than are asked for.
                    if (P == 0 || tries > P + 3) break;
                    const std::int32_t at = s->no_random == 0 ? static_cast<std::int32_t>(P * draw(s)) : pos % P;
                    ++tries;
                    if (at == s->top) {
                        picks[np++] = -1;
                        obj_picked = true;
                        break;
                    }
                    const std::int32_t row = s->viol[at];
                    if (!(s->score[row] > 0)) {
                        // Stale entries are removed as they are met, with the last entry filling
                        // the hole. pos stays where it is, so that the entry moved in is looked at
                        // next.
                        s->viol[at] = s->viol[--s->top];
                        continue;
                    }
                    bool again = false;
                    for (std::int32_t t = 0; t < np; ++t) again = again || picks[t] == row;
                    if (!again) {
                        picks[np++] = row;
                        break;
                    }
                    ++pos;
                }
            }
            if (s->no_random == 0)
                for (std::int32_t q = 1; q < np; ++q)
                    std::swap(picks[q], picks[static_cast<std::int32_t>((q + 1) * draw(s))]);
            std::int32_t ties = 0;
            double best = 1e20, best_tie = 1e20;
            for (std::int32_t q = 0; q < np; ++q) {
                ls_ring* ring = ring_of(s, picks[q]);
                if (walk) pick_random(s, ring, &ties, &best, &chosen);
                else pick_greedy(s, ring, &ties, &best, &best_tie, bstar, &chosen);
            }
            if (np == 0) {
                // Nothing to pick: the count and the list disagree; give up.
                stop = true;
                break;
            }
            // All candidates were tabu. Advancing the iteration alone lets the marks run out, so
            // this loop comes to an end.
            if (chosen < 0) ++s->iter;
        }
        if (stop) break;
        if (s->loglen < s->logcap) s->log[s->loglen++] = chosen;
        else s->logfull = true;
        if ((status = flip(s, chosen, &dead)) != 0 || dead != 0) break;
        s->work += 3;
        const double S = s->total;
        // Only strict improvements count against stagnation, while the next test also accepts
        // equal totals, so best follows the search across a plateau.
        if (S < bstar - 1e-9) last = k;
        if (S < bstar + 1e-9) {
            if (s->logfull) {
                std::memcpy(s->best, s->x, static_cast<std::size_t>(s->N));
                s->work += static_cast<std::uint64_t>(s->N) / 4;
            } else {
                // A variable logged twice is merely copied twice, as the value comes from x and
                // not from the log.
                for (std::int32_t q = 0; q < s->loglen; ++q) s->best[s->log[q]] = s->x[s->log[q]];
                s->work += 3 * static_cast<std::uint64_t>(s->loglen);
            }
            s->loglen = 0;
            s->logfull = false;
            bstar = S;
            if (bstar <= kDone) break;
        }
        // Work is charged after every move so that the termination check just below sees current
        // time.
        clk_charge(clk_current(env), s->work);
        s->work = 0;
        if (int rc = lim_check_termination(env); rc != 0) {
            status = rc;
            break;
        }
        ++k;
        if (heur_ls_stagnated(k, last)) break;
        if (k % 1024 == 1023) {
            // The small constant keeps the logarithm finite. The first five samples only fill the
            // window, so the earliest flattening test comes at the sixth, when k = 6143.
            const double value = std::log(1e-9 + bstar);
            s->work += 10;
            if (nsamples < 5) {
                samples[nsamples++] = value;
            } else {
                std::memmove(samples, samples + 1, 4 * sizeof(double));
                samples[4] = value;
                if (heur_ls_slowing(samples, bstar)) break;
            }
        }
    }
    // Charges what the exits from the middle of the loop left uncharged.
    clk_charge(clk_current(env), s->work);
    s->work = 0;
    *best_score = bstar;
    if (status == 0 && dead == 0 && bstar <= kDone) *solved = 1;
    return status;
}

// Reads x, not best. That fits a solved round, which stops at the very assignment that reached the
// score. An own variable at 1 with the digits 2 and 4 set gives 7.
void heur_ls_values(const heur_ls_state* s, double* x) {
    for (std::int32_t j = 0; j < s->n; ++j) x[j] = s->x[j];
    for (std::int32_t e = 0; e < s->nexp; ++e)
        for (std::int32_t i = 0; i < s->exp_count[e]; ++i)
            x[s->exp_col[e]] += std::ldexp(1.0, i + 1) * s->x[s->exp_first[e] + i];
}

int heur_ls_flip(heur_ls_state* s, std::int32_t v, int* dead_end) { return flip(s, v, dead_end); }
// The two counts can differ either way: the listed number includes stale rows, the violated one
// includes the objective.
std::int32_t heur_ls_listed(const heur_ls_state* s) { return s->top; }
std::int32_t heur_ls_violated(const heur_ls_state* s) { return s->count; }

void heur_ls_set_flip_hook(heur_ls_state* s, heur_ls_flip_fn fn, void* data) {
    s->on_flip = fn;
    s->on_flip_data = data;
}

std::int32_t heur_ls_extra_rows(const heur_ls_state* s) { return s->r; }
std::int32_t heur_ls_variables(const heur_ls_state* s) { return s->N; }

// Builds the image, then alternates search rounds with attempts to complete a solved assignment.
// Finding nothing, or a problem the search cannot take, returns 0 with *found at 0.
int heur_binary_local_search(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                             callback_context* cbctx, double fraction, mip_node* node, std::int64_t round_arg,
                             int feasibility_only, int no_random, int* found, double* objective, int thread) {
    search_controls* c = ext->controls;
    *found = 0;
    *objective = kNone;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    const int di = param_int(env, kHiddenDigitsInt), dc = param_int(env, kHiddenDigitsCont);
    // With both digit settings at 0 only purely binary problems qualify, which the state's count
    // tells before anything is built.
    if (di == 0 && dc == 0 && (state == nullptr || state->binaries < n)) return 0;
    const std::int64_t rounds = heur_ls_rounds(round_arg);
    if (rounds <= 0 || n == 0) return 0;
    // Every return from here on has to undo this increment, which is why the loop below leaves by
    // break.
    ++c->heur_nesting;
    heur_ls_state* s = nullptr;
    int status = heur_ls_build(env, d, di, dc, no_random, &s);
    if (status != 0 || s == nullptr) {
        --c->heur_nesting;
        return status;
    }
    incumbent_store* store = state != nullptr ? state->incumbents : nullptr;
    int mode = param_int(env, kHiddenStartMode);
    double cutoff = kNoTarget;
    bool run = true;
    if (feasibility_only != 0 || store == nullptr || inc_has_incumbent(store) == 0) {
        // Without an incumbent to improve there is no target, and start mode 0, which otherwise
        // turns the heuristic off, becomes the all-zero start.
        if (mode == 0) mode = 1;
    } else if (fraction == 0 || mode == 0) {
        run = false;
    } else {
        const double I = inc_get_objective(store);
        const double B = state->bounds != nullptr ? mipprog_best_bound(state->bounds) : -kNone;
        cutoff = inc_cutoff_for_value(store, 1, heur_ls_target_value(fraction, I, B));
        // No solution can be better than the best bound, so a more ambitious cutoff is moved back
        // to it. If that leaves the incumbent's own value, there is nothing to gain and the round
        // is dropped.
        if (B > cutoff) cutoff = B + 1e-13;
        if (std::fabs(I - cutoff) < 1e-13) run = false;
    }
    env_array<double> values(env, n);
    if (values.p == nullptr) status = ZLMERR_NO_MEMORY;
    const double* start = nullptr;
    if (status == 0 && run && mode == 3) {
        // If the incumbent's values cannot be had, start stays null; heur_ls_start then reports
        // unrepairable and no round runs.
        if (inc_has_x(store) != 0 && inc_copy_x(env, store, values.p) == 0) start = values.p;
    } else if (status == 0 && run && mode == 4) {
        // Lower bounds as a start: a binary column fixed to 1 at this node begins at 1, a free one
        // at 0.
        if (lp_get_lb(env, node_lp, values.p, 0, n - 1) == 0) start = values.p;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>((d->nrows + s->r) / 8 + s->N / 8));
    int unrepairable = 0;
    if (status == 0 && run) status = heur_ls_start(s, mode, start, cutoff, &unrepairable);
    for (std::int64_t left = rounds - 1; status == 0 && run && unrepairable == 0;) {
        double score = kNone;
        int solved = 0;
        status = heur_ls_search(s, &score, &solved);
        if (status != 0) break;
        if (solved != 0) {
            env_array<double> x(env, n);
            if (x.p == nullptr) {
                status = ZLMERR_NO_MEMORY;
                break;
            }
            heur_ls_values(s, x.p);
            heur_node_save save{};
            // The completion works on the node's own LP, so its state is saved first and put back
            // whenever a save was taken, also when the completion failed.
            status = heur_node_save_take(env, node_lp, &save);
            if (status == 0)
                status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, x.p, 1, 1, nullptr, 0, nullptr,
                                             nullptr, nullptr, found, nullptr, objective, thread);
            if (save.saved != 0)
                status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos,
                                              d->indicators, &save, status);
            heur_node_save_free(env, &save);
            if (status != 0 || *found != 0) break;
        }
        bool restarted = false;
        if (left > 0) {
            // The next round begins from the same assignment and target. Where randomness is
            // allowed the buffer is not rewound, so the moves differ.
            status = heur_ls_start(s, mode, start, cutoff, &unrepairable);
            restarted = status == 0 && unrepairable == 0;
        }
        --left;
        // Another round is worth it only after a near miss, a best score of at most 20. A solved
        // round whose completion found nothing is not repeated.
        if (!restarted || !(score > 1e-9 && score <= 20)) break;
    }
    (void)node;
    heur_ls_free(env, &s);
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo

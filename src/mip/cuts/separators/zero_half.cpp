// Zero-half separation. Each usable LP row is moved to nonnegative
// variables y (integer columns shifted to their nearer finite bound,
// continuous columns and slacks relaxed out by their bounds), scaled to
// integer coefficients and written as s = B - f a y >= 0 with an integer
// B. The mod-2 image keeps the odd columns of each row; bound rows -y <= 0
// let a combination drop odd columns at the price of y. Elimination over
// GF(2), lightest rows first, leaves rows without odd columns; a
// combination whose parity is odd and whose slack stays within 0.8 would
// be cut off by halving, and its source rows are aggregated and handed to
// the rounding generators, which derive the actual cut.
#include "mip/cuts/separators/zero_half.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/cut_mod2.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/value_lattice.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/heap.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Two infinities are in use: a row side counts as absent from magnitude 1e75 on, a column bound
// already from 1e20 on. Sides must go through finite_side and bounds must be compared with
// kBoundInf.
constexpr double kSideInf = 1e75;
constexpr double kBoundInf = 1e20;
constexpr double kZero = 1e-10;
constexpr double kMaxSlack = 0.8;          // combined slack of a useful combination
constexpr double kMaxScaled = 1000.0;      // largest scaled coefficient kept
constexpr std::int32_t kLongColumn = 1000;  // columns with more entries are relaxed out
constexpr int kHiddenLimits = 2135;        // zero-half nonzero limits and generators
constexpr double kMinViolation = 0.005000000000000001;

// The sign matters: build_image gives a mapped column only to classes of 0 and above. The negative
// classes still move the row sides but leave no entry in the image.
enum column_class : signed char { kRelaxed = -3, kAtUpper = -2, kAtLower = -1, kFree = 0, kFromLower = 1, kFromUpper = 2 };

bool finite_side(double v) { return v > -kSideInf && v < kSideInf; }

// The usable rows of the image and the mapped columns.
struct zh_image {
    std::int32_t n = 0;  // usable rows
    std::int32_t m = 0;  // mapped columns
    std::int64_t nnz = 0;
    std::int32_t* src;   // workspace row
    // Negative when the row is read on its lower side, so zh_derive can pass it on unchanged as
    // the aggregation multiplier of the source row.
    double* f;           // multiplier, sign included
    // B - f a y at the LP point; zh_search adds these up as the price of a combination.
    double* slack;
    unsigned char* odd_rhs;
    // Entries of usable row r lie in col and coef from beg[r] up to, not including, beg[r + 1].
    std::int64_t* beg;   // n + 1
    std::int32_t* col;   // mapped column per kept entry
    double* coef;        // scaled coefficient
    // LP value of the shifted column, its distance from the bound it was shifted to; a free column
    // keeps x itself.
    double* y;
    // Distance between the bounds, or at least kBoundInf when one of them is infinite.
    double* range;
    unsigned char* from_zero;  // transformed lower bound 0
};

// Working data of one separation call, all borrowed from sep_zerohalf. zh_derive lowers limit as
// cuts are stored, and the caller reads the final value back for the cut selection.
struct zh_context {
    zlmenv* env;
    mip_solve_state* state;
    cutgen_workspace* ws;
    cut_pool* pool;
    cutgen_row* base;
    cutgen_row* cut;
    std::int64_t limit;
    std::int64_t floor_limit;
    int mask;
    const zh_image* img;
};

// Sums the listed image rows, each times its f, into the base row and lets the generators try for
// a cut. The return value reports errors alone; whether a cut was stored is told by produced.
// has_continuous is set just when an unrounded attempt gave no cut, which is the case where a
// rounded retry can differ.
int zh_derive(zh_context* c, std::int32_t count, const std::int32_t* list, bool rounded, int* produced,
              int* has_continuous) {
    *produced = 0;
    *has_continuous = 0;
    cutgen_workspace* ws = c->ws;
    detclock* ticks = clk_current(c->env);
    // The base row is reused for every combination, so the previous sum has to go first.
    cutgen_row_clear(c->base, ticks);
    for (std::int32_t q = 0; q < count; ++q) {
        const std::int32_t r = list[q];
        if (rounded)
            cutgen_row_add_ws_row_rounded(c->base, ws, c->img->src[r], ticks, c->img->f[r]);
        else
            cutgen_row_add_ws_row(c->base, ws, c->img->src[r], ticks, c->img->f[r]);
    }
    int type = -1;
    double delta = 0.0, score = 0.0;
    const int st = cutgen_run_types_into(c->env, c->state, ws, c->base, 0, ws->xlp, 0.5, kMinViolation, ws->xinc,
                                         ws->lb_glob, ws->ub_glob, ws->redcost, ws->bstat, nullptr, c->mask, c->cut,
                                         &type, &delta, &score);
    if (st != 0) return st;
    // score starts at 0, so a run that reports no score counts as no cut, which is not an error.
    if (score > 0) {
        *produced = 1;
        const std::int64_t nz = cutgen_row_nnz(c->cut);
        int dup = 0, position = -1;
        if (int rc = cutgen_row_add_to_pool(c->env, c->cut, c->pool, kCutZeroHalf, &dup, &position); rc != 0)
            return rc;
        c->limit = zh_shrink_limit(c->limit, c->floor_limit, nz);
        return 0;
    }
    if (!rounded) {
        const std::int32_t* ind = cutgen_row_indices(c->base);
        for (std::int32_t k = 0; k < cutgen_row_nnz(c->base); ++k)
            if (ws->ctype[ind[k]] == 'C') {
                *has_continuous = 1;
                break;
            }
    }
    return 0;
}

// Rebuilds the source rows behind every row the elimination left empty and
// derives a cut from each light odd combination.
int zh_search(zh_context* c, cut_mod2_matrix* sys, const cut_mod2_elim* elim, unsigned char* parity,
              const double* elim_weight, int cap) {
    // Works backwards from the elimination result. The matrix no longer says which original rows
    // were summed into a row, so the contribution lists are rebuilt from the pivots, and each
    // emptied row is then expanded into its sources with a heap.
    zlmenv* env = c->env;
    const zh_image* img = c->img;
    const std::int32_t total = sys->nrows;
    detclock* ticks = clk_current(env);
    env_array<double> key(env, total);
    env_array<std::int32_t> refs(env, total);
    env_array<std::int64_t> cbeg(env, total + 1);
    env_array<std::int32_t> combo(env, total);
    if (key.p == nullptr || refs.p == nullptr || cbeg.p == nullptr || combo.p == nullptr) return ZLMERR_NO_MEMORY;
    // Contributions: row r received every pivot row whose pivot column
    // lists r.
    for (std::int32_t i = 0; i <= total; ++i) cbeg[i] = 0;
    std::int64_t entries = 0;
    for (std::int32_t k = 0; k < elim->count; ++k) {
        const std::int32_t p = elim->order[k];
        // Rows taken later in the elimination get smaller keys: positions 0, 1, 2 give 0, -1, -2.
        // The expansion below depends on this order.
        key[p] = -static_cast<double>(k);
        // A row that was empty at its turn had no pivot column and was added to nothing.
        if (sys->row_end[p] == sys->row_beg[p]) continue;
        const std::int32_t e = sys->row_pool[sys->row_beg[p]];
        // Counts go one place to the right so that the prefix sum turns them into start offsets.
        // Rows with 2, 0 and 1 contributions end with cbeg = 0, 2, 2, 3.
        for (std::int64_t q = sys->col_beg[e]; q < sys->col_end[e]; ++q) ++cbeg[sys->col_pool[q] + 1];
        entries += sys->col_end[e] - sys->col_beg[e];
    }
    for (std::int32_t i = 0; i < total; ++i) cbeg[i + 1] += cbeg[i];
    env_array<std::int32_t> contrib(env, entries);
    // Separate write cursors, because cbeg must keep the list starts for the expansion.
    env_array<std::int64_t> fill(env, total);
    if (contrib.p == nullptr || fill.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < total; ++i) {
        fill[i] = cbeg[i];
        refs[i] = 0;
    }
    for (std::int32_t k = 0; k < elim->count; ++k) {
        const std::int32_t p = elim->order[k];
        if (sys->row_end[p] == sys->row_beg[p]) continue;
        const std::int32_t e = sys->row_pool[sys->row_beg[p]];
        for (std::int64_t q = sys->col_beg[e]; q < sys->col_end[e]; ++q) contrib[fill[sys->col_pool[q]]++] = p;
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(entries) + 3 * static_cast<std::uint64_t>(total));

    int status = 0;
    heap_index* heap = heap_create(env, 16, &status);
    if (heap == nullptr) return status;
    const cutgen_workspace* ws = c->ws;
    for (std::int32_t t = 0; t < total && status == 0; ++t) {
        // The cap counts all live cuts of the pool, including any the caller's pool held before
        // this call.
        if (cpool_live_count(c->pool) >= cap) break;
        if (sys->row_end[t] != sys->row_beg[t]) continue;
        if (int rc = lim_check_termination(env); rc != 0) {
            status = lim_limit_status_for_mip(rc);
            break;
        }
        // Latest popped first: a row's count is settled before it is taken,
        // and an odd count puts it in the combination.
        std::int32_t size = 0;
        // The target is in its own combination once. All counts must be 0 here, which holds
        // because each popped row resets its own.
        refs[t] = 1;
        status = heap_insert_dbl(env, heap, t, key[t]);
        std::uint64_t work = 0;
        while (status == 0 && heap->size > 0) {
            const std::int32_t s = heap->heap[0];
            heap_remove_dbl(heap, s, key[s]);
            // Over GF(2) a row added twice cancels, so a row with an even count is dropped
            // together with its contributions. If t received p1 and p2, and p2 received p1, then
            // p1 is counted twice and the combination is t and p2.
            if ((refs[s] & 1) != 0) {
                combo[size++] = s;
                for (std::int64_t q = cbeg[s]; q < cbeg[s + 1] && status == 0; ++q) {
                    const std::int32_t r = contrib[q];
                    // The row enters the heap when its count leaves 0 and later only has the count
                    // raised, so it is never in the heap twice.
                    if (refs[r]++ == 0) status = heap_insert_dbl(env, heap, r, key[r]);
                }
                work += static_cast<std::uint64_t>(cbeg[s + 1] - cbeg[s]);
            }
            refs[s] = 0;
            work += 4;
        }
        if (status != 0) {
            // Leave the counts at rest for nothing else uses them.
            break;
        }
        // Weight of the combination; the bound row with the least C - y
        // is the one that could flip an even parity.
        double weight = 0.0;
        std::int32_t rows_used = 0, flip = -1;
        for (std::int32_t q = 0; q < size; ++q) {
            const std::int32_t r = combo[q];
            // Indices below n are LP rows and the rest are bound rows, as build_system lays them
            // out. The LP rows are packed to the front of combo in place; rows_used never passes
            // q, so no unread entry is overwritten.
            if (r < img->n) {
                weight += img->slack[r];
                combo[rows_used++] = r;
                continue;
            }
            const std::int32_t k = r - img->n;
            if (img->range[k] >= kBoundInf) weight = kSideInf;
            weight += std::max(0.0, img->y[k]);
            if (flip < 0 || img->range[k] - img->y[k] < img->range[flip] - img->y[flip]) flip = k;
        }
        work += 2 * static_cast<std::uint64_t>(size);
        // Charged before the filters, so that rejected targets also count as work.
        clk_charge(ticks, work);
        // Bound rows alone have no LP row to aggregate, so they cannot give a cut.
        if (rows_used == 0 || weight > kMaxSlack) continue;
        if (parity[t] == 0) {
            // Using the opposite bound of the flip column replaces its y by range - y, which
            // changes the weight by range - 2y. With weight 0.75, y = 0.7 and range 1 the result
            // is 0.35, and the combination is kept.
            if (flip < 0 || elim_weight[t] + img->range[flip] - 2 * img->y[flip] > kMaxSlack) continue;
            parity[t] = 1;
        }
        // Total nonzeros of the source rows, an upper bound on the length of their sum.
        std::int64_t length = 0;
        for (std::int32_t q = 0; q < rows_used; ++q)
            length += ws->row_end[img->src[combo[q]]] - ws->row_beg[img->src[combo[q]]];
        // Skips sums that look too dense before paying for the aggregation: with a limit of 100,
        // the source rows must hold fewer than 500 nonzeros together.
        if (!(static_cast<double>(c->limit) > 0.2 * static_cast<double>(length))) continue;
        int produced = 0, has_continuous = 0;
        status = zh_derive(c, rows_used, combo.p, false, &produced, &has_continuous);
        if (status == 0 && produced == 0 && has_continuous != 0)
            status = zh_derive(c, rows_used, combo.p, true, &produced, &has_continuous);
    }
    heap_free(env, &heap);
    return status;
}

// The row image (classes, mapped columns, usable rows). rows: the rows
// considered; dual NULL without duals.
void build_image(zlmenv* env, const cutgen_workspace* ws, std::int32_t rows, const std::int32_t* col_len,
                 std::int32_t col_len_count, const double* dual, int objective_sense, zh_image* img,
                 signed char* cls, std::int32_t* map) {
    // Two passes: the first classifies the columns and fills y, range and map, the second
    // transforms the rows with them. A row that proves unusable is undone by setting at back to
    // start, so the kept rows stay contiguous.
    detclock* ticks = clk_current(env);
    const std::int32_t ncols = ws->ncols;
    std::int32_t m = 0;
    for (std::int32_t j = 0; j < ncols; ++j) {
        // The order of the tests decides: a fixed column ends as kAtLower, and a long column is
        // relaxed only if it is not at a bound. For bounds 0 and 1, x = 0.3 gives kFromLower with
        // y = 0.3, and x = 0.8 gives kFromUpper with y = 0.2.
        const double x = ws->xlp[j], lb = ws->lb_glob[j], ub = ws->ub_glob[j];
        signed char k;
        if (ws->ctype[j] == 'C')
            k = kRelaxed;
        else if (lb + kZero >= x)
            k = kAtLower;
        else if (x >= ub - kZero)
            k = kAtUpper;
        else if (j < col_len_count && col_len[j] > kLongColumn)
            k = kRelaxed;
        else if (lb <= -kBoundInf && ub >= kBoundInf)
            k = kFree;
        else if (lb > -kBoundInf && (ub >= kBoundInf || (lb + ub) / 2 >= x))
            k = kFromLower;
        else
            k = kFromUpper;
        cls[j] = k;
        map[j] = -1;
        if (k < 0) continue;
        map[j] = m;
        if (k == kFree) {
            img->y[m] = x;
            // A free column has ub of at least kBoundInf, so this marks the range as infinite.
            img->range[m] = ub;
            img->from_zero[m] = 0;
        } else {
            img->y[m] = k == kFromLower ? x - lb : ub - x;
            img->range[m] = ub >= kBoundInf || lb <= -kBoundInf ? kBoundInf : ub - lb;
            img->from_zero[m] = 1;
        }
        ++m;
    }
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(ncols));
    img->m = m;

    const double eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
    std::int32_t n = 0;
    std::int64_t at = 0;
    std::uint64_t work = 0;
    img->beg[0] = 0;
    for (std::int32_t i = 0; i < rows; ++i) {
        const char sense = ws->sense[i];
        // Rows that are neither 'L' nor 'G' start with both sides at the right-hand side; relaxing
        // columns can then pull the two apart.
        double lo = sense == 'L' ? -kSideInf : ws->rhs[i];
        double up = sense == 'G' ? kSideInf : ws->rhs[i];
        const std::int64_t start = at;
        bool abandoned = false;
        for (std::int64_t p = ws->row_beg[i]; p < ws->row_end[i]; ++p) {
            const std::int32_t j = ws->row_ind[p];
            double a = ws->row_val[p];
            // Indices from ncols up have no entry in cls and are treated as relaxed, so the bound
            // arrays must reach past ncols.
            const signed char k = j < ncols ? cls[j] : static_cast<signed char>(kRelaxed);
            const double lb = ws->lb_glob[j], ub = ws->ub_glob[j];
            work += 6;
            switch (k) {
                case kFromLower:
                case kAtLower:
                    if (finite_side(lo)) lo -= a * lb;
                    if (finite_side(up)) up -= a * lb;
                    break;
                case kFromUpper:
                case kAtUpper:
                    if (finite_side(lo)) lo -= a * ub;
                    if (finite_side(up)) up -= a * ub;
                    // With x = ub - y the coefficient changes sign: 3x <= 10 with ub = 2 becomes
                    // -3y <= 4.
                    a = -a;
                    break;
                case kRelaxed: {
                    // a x lies in [a lb, a ub] (a > 0) or [a ub, a lb].
                    const double low = a > 0 ? ub : lb, high = a > 0 ? lb : ub;
                    const bool low_inf = a > 0 ? low >= kBoundInf : low <= -kBoundInf;
                    const bool high_inf = a > 0 ? high <= -kBoundInf : high >= kBoundInf;
                    if (finite_side(lo)) lo = low_inf ? -kSideInf : lo - a * low;
                    if (finite_side(up)) up = high_inf ? kSideInf : up - a * high;
                    break;
                }
                default:
                    break;
            }
            // Once both sides are gone nothing can bring one back, so the rest of the row is
            // skipped.
            if (!finite_side(lo) && !finite_side(up)) {
                abandoned = true;
                break;
            }
            // Columns at a bound have shifted the sides but are not stored: their y is about 0, so
            // leaving them out hardly changes the slack, and their coefficients do not enter the
            // divisor.
            if (k >= 0) {
                img->col[at] = map[j];
                img->coef[at] = a;
                ++at;
            }
        }
        work += 10;
        if (abandoned || at == start) {
            at = start;
            continue;
        }
        const double d = mpre_coef_gcd(at - start, img->coef + start, ticks, kZero);
        // Written as a negated range test so that a NaN divisor is rejected too. Coefficients 0.5
        // and 1.5 give d = 0.5 and f = 2, hence 1 and 3.
        if (!(d >= 0.001 && d <= 1000.0)) {
            at = start;
            continue;
        }
        double f = 1.0 / d;
        double sum = 0.0;
        bool too_big = false;
        for (std::int64_t p = start; p < at; ++p) {
            if (std::fabs(f * img->coef[p]) > kMaxScaled) {
                too_big = true;
                break;
            }
            // The activity is summed unscaled because the side choice below compares it with the
            // unscaled sides.
            sum += img->coef[p] * img->y[img->col[p]];
            work += 3;
        }
        if (too_big) {
            at = start;
            continue;
        }
        bool lower;
        if (finite_side(lo) && finite_side(up))
            lower = zh_takes_lower_side(lo, up, sum, eprhs, dual != nullptr, dual != nullptr ? dual[i] : 0.0,
                                        objective_sense);
        else
            lower = finite_side(lo);
        const double bound = lower ? lo : up;
        // The negative factor turns a y >= lo into a row of the <= form, so one formula serves
        // both sides. With lo = 3 and d = 2, f is -0.5 and B = floor(-1.499) = -2.
        if (lower) f = -f;
        for (std::int64_t p = start; p < at; ++p) img->coef[p] *= f;
        const double B = zh_scaled_rhs(bound, f);
        double s = B - f * sum;
        // Rounding noise around zero would otherwise disturb the order by weight and the slack
        // sums.
        if (std::fabs(s) < kZero) s = 0.0;
        img->src[n] = i;
        img->f[n] = f;
        img->slack[n] = s;
        img->odd_rhs[n] = std::fmod(std::round(std::fabs(B)), 2.0) != 0.0 ? 1 : 0;
        ++n;
        // Set after the increment, so it closes the row just stored and opens the next.
        img->beg[n] = at;
    }
    clk_charge(ticks, work);
    img->n = n;
    img->nnz = at;
}

// The scaled value is an integer only up to rounding, hence the round: 2.9999999 counts as 3. The
// sign does not matter for parity.
bool odd_coefficient(double v) { return std::fmod(std::round(std::fabs(v)), 2.0) != 0.0; }

// The mod-2 system: the usable rows, then one bound row per mapped column.
int build_system(zlmenv* env, const zh_image* img, cut_mod2_matrix** out, unsigned char* parity, double* weight) {
    // Rows 0 to n - 1 are the LP rows and row n + k is the bound row of mapped column k; zh_search
    // relies on this numbering to tell them apart.
    const std::int32_t n = img->n, m = img->m, total = n + m;
    env_array<std::int64_t> row_room(env, total), col_room(env, m);
    if (row_room.p == nullptr || col_room.p == nullptr) return ZLMERR_NO_MEMORY;
    // Each list gets about twice its first length, since elimination adds entries. The 2 here
    // covers the bound row, and every odd entry adds 2 more.
    for (std::int32_t k = 0; k < m; ++k) col_room[k] = 2;
    for (std::int32_t r = 0; r < n; ++r) {
        row_room[r] = 2 * (img->beg[r + 1] - img->beg[r]);
        for (std::int64_t p = img->beg[r]; p < img->beg[r + 1]; ++p)
            if (odd_coefficient(img->coef[p])) col_room[img->col[p]] += 2;
    }
    for (std::int32_t k = 0; k < m; ++k) row_room[n + k] = 2;
    // The pool size equals the sum of the row rooms, 2 nnz for the LP rows and 2 m for the bound
    // rows; the column rooms need no more than that.
    if (int st = cut_mod2_matrix_create(env, total, m, 2 * (img->nnz + m), out); st != 0) return st;
    cut_mod2_matrix* sys = *out;
    cut_mod2_lay_out(sys->row_beg, sys->row_end, total, row_room.p);
    cut_mod2_lay_out(sys->col_beg, sys->col_end, m, col_room.p);
    for (std::int32_t r = 0; r < n; ++r) {
        for (std::int64_t p = img->beg[r]; p < img->beg[r + 1]; ++p)
            if (odd_coefficient(img->coef[p])) cut_mod2_append(sys, r, img->col[p]);
        parity[r] = img->odd_rhs[r];
        weight[r] = img->slack[r];
    }
    for (std::int32_t k = 0; k < m; ++k) {
        cut_mod2_append(sys, n + k, k);
        parity[n + k] = 0;
        // A free column has no lower bound 0 on y, so its bound row gets a weight far above any
        // useful slack.
        weight[n + k] = img->from_zero[k] ? img->y[k] : kBoundInf;
    }
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(img->nnz + m));
    return 0;
}

}  // namespace

// Examples: 2.9995 gives 3, 2.998 gives 2 and -1.5 gives -2.
double zh_scaled_rhs(double bound, double f) { return std::floor(bound * f + 0.001); }

bool zh_takes_lower_side(double lower, double upper, double activity, double eprhs, bool have_dual, double dual,
                         int objective_sense) {
    // When the sides practically coincide the activity cannot tell them apart, so the sign of the
    // dual decides if there is one. Otherwise the side nearer to the activity wins: for 2 and 6
    // with activity 3 the midpoint 4 is larger, so the lower side is taken. A tie goes to the
    // upper side.
    if (eprhs > upper - lower && have_dual) return dual * static_cast<double>(objective_sense) > 0;
    return (lower + upper) / 2 > activity;
}

std::int64_t zh_shrink_limit(std::int64_t limit, std::int64_t floor_limit, std::int64_t c) {
    const double grown = 100.0 + 1.5 * static_cast<double>(c);
    std::int64_t l = limit;
    // With limit 500 and a cut of 40 nonzeros the new limit is 60 + 100 = 160, or 200 if that is
    // the floor. For lengths whose bound would exceed INT_MAX the limit is not lowered.
    if (grown <= static_cast<double>(INT_MAX)) l = std::min(l, static_cast<std::int64_t>(std::floor(1.5 * static_cast<double>(c))) + 100);
    return std::max(floor_limit, l);
}

int sep_zerohalf(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state,
                 cutgen_workspace* workspace, const search_controls* controls, int max_cuts, std::int64_t max_nnz,
                 cut_pool_set* set, cut_pool* pool, int thread, int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    if (max_cuts < 1 || max_nnz < 1) return 0;
    // Nowhere to put cuts: nothing to do.
    if (set == nullptr && pool == nullptr) return 0;
    // The whole method rests on a primal point, so a node LP without x gives no cuts and no error.
    if (node_lp == nullptr || node_lp->solution == nullptr || node_lp->solution->x == nullptr) return 0;
    cutgen_workspace* ws = workspace;
    if (ws == nullptr)
        if (int st = cutgen_ws_create(env, &ws, problem, node_lp, state, 1, 0); st != 0) return st;
    // From here on errors are carried in status instead of returned, so that the frees at the end
    // are reached. A failed setup also makes rows and ncols 0.
    int status = cutgen_setup(env, ws, problem, node_lp, state);
    const bool root = controls == nullptr || controls->node_counter == 0;
    // Away from the root the rows past nmodel_rows are left out.
    const std::int32_t rows = status == 0 ? (root ? ws->nrows : std::min(ws->nrows, ws->nmodel_rows)) : 0;
    // The pool this call fills: the caller's, or one of its own (freed
    // here exactly when made here).
    cut_pool* local = pool;
    cutgen_row* base = nullptr;
    cutgen_row* cut = nullptr;
    cut_mod2_matrix* sys = nullptr;
    cut_mod2_elim* elim = nullptr;
    const std::int32_t ncols = status == 0 ? ws->ncols : 0;
    std::int64_t entries = 0;
    for (std::int32_t i = 0; i < rows; ++i) entries += ws->row_end[i] - ws->row_beg[i];
    env_array<signed char> cls(env, ncols);
    env_array<std::int32_t> map(env, ncols);
    env_array<double> y(env, ncols), range(env, ncols);
    env_array<unsigned char> from_zero(env, ncols);
    env_array<std::int32_t> src(env, rows), col(env, entries);
    env_array<double> f(env, rows), slack(env, rows), coef(env, entries), dual(env, rows);
    env_array<unsigned char> odd(env, rows);
    env_array<std::int64_t> beg(env, rows + 1);
    if (status == 0 && rows > 0) {
        if (cls.p == nullptr || map.p == nullptr || y.p == nullptr || range.p == nullptr || from_zero.p == nullptr ||
            src.p == nullptr || col.p == nullptr || f.p == nullptr || slack.p == nullptr || coef.p == nullptr ||
            dual.p == nullptr || odd.p == nullptr || beg.p == nullptr)
            status = ZLMERR_NO_MEMORY;
        if (status == 0 && local == nullptr)
            status = cpool_create(env, 1000, 10000, kCutDupNone, 0, nullptr, &local);
        if (status == 0 && (cutgen_row_create(env, &base, ws) != 0 || cutgen_row_create(env, &cut, ws) != 0))
            status = ZLMERR_NO_MEMORY;
    }
    bool have_dual = false;
    if (status == 0 && rows > 0 && lp_has_dual_solution(node_lp)) {
        // The node LP may have fewer rows than the workspace. Duals are fetched for the common
        // part and the rest are set to 0.
        const std::int32_t lp_rows = std::min(rows, node_lp->data->nrows);
        if (lp_rows > 0) {
            status = lp_solution_core(env, const_cast<zlmlp*>(node_lp), nullptr, nullptr, nullptr, dual.p, nullptr,
                                      nullptr, 0, lp_rows - 1, 0, -1);
            for (std::int32_t i = lp_rows; i < rows; ++i) dual[i] = 0.0;
            have_dual = status == 0;
        }
    }
    // img.n starts at 0, so if the image is not built the elimination part below is skipped.
    zh_image img;
    img.src = src.p;
    img.f = f.p;
    img.slack = slack.p;
    img.odd_rhs = odd.p;
    img.beg = beg.p;
    img.col = col.p;
    img.coef = coef.p;
    img.y = y.p;
    img.range = range.p;
    img.from_zero = from_zero.p;
    if (status == 0 && rows > 0) {
        const zlmlp* lengths = ws->own_rows ? node_lp : problem;
        const std::int32_t len_count = lengths->data->ncols;
        build_image(env, ws, rows, lengths->data->matcnt, len_count, have_dual ? dual.p : nullptr,
                    problem->data->objsense, &img, cls.p, map.p);
    }
    if (status == 0 && img.n > 0) {
        // Nonzero limits of a cut: L shrinks with the cuts found, never
        // below K.
        const std::int64_t a = static_cast<std::int64_t>(0.1 * static_cast<double>(node_lp->data->ncols));
        std::int64_t L = a + 100, K = a + 100;
        const std::int32_t model_rows = problem->data->nrows;
        if (model_rows > 0) {
            std::int64_t model_nnz = 0;
            for (std::int32_t j = 0; j < problem->data->ncols; ++j) model_nnz += problem->data->matcnt[j];
            const std::int64_t M = std::min<std::int64_t>(10 * model_nnz / model_rows, INT_MAX);
            L = std::max(M, a) + 100;
            K = std::min(M, a) + 100;
        }
        const int hidden = param_int(env, kHiddenLimits);
        // Starting at the floor means that the limit cannot shrink any further.
        if (state != nullptr && state->cuts.zero_half == 0 && hidden < 2) L = K;
        const std::int32_t total = img.n + img.m;
        env_array<unsigned char> parity(env, total);
        env_array<double> weight(env, total);
        if (parity.p == nullptr || weight.p == nullptr) status = ZLMERR_NO_MEMORY;
        if (status == 0) status = build_system(env, &img, &sys, parity.p, weight.p);
        if (status == 0) status = cut_mod2_elim_create(env, total, img.m, &elim);
        if (status == 0) status = cut_mod2_eliminate(env, sys, elim, parity.p, weight.p);
        if (status == 0) {
            int mask = 8;
            if (hidden >= 2) mask = state != nullptr && state->root_cliques != nullptr ? 107 : 106;
            // The initializer is positional and must follow the field order of zh_context.
            zh_context ctx{env, state, ws, local, base, cut, L, K, mask, &img};
            // Up to twice the requested number of cuts is collected, which leaves the selection a
            // choice. The product is formed in 64 bits and clipped to fit an int.
            const int cap = static_cast<int>(std::min<std::int64_t>(2 * static_cast<std::int64_t>(max_cuts), 2100000000));
            status = zh_search(&ctx, sys, elim, parity.p, weight.p, cap);
            L = ctx.limit;
        }
        cut_mod2_elim_free(env, &elim);
        cut_mod2_matrix_free(env, &sys);
        if (status == 0) {
            cut_select_args sa{};
            sa.x = ws->xlp;
            sa.ref = nullptr;
            sa.lb = ws->lb_glob;
            sa.ub = ws->ub_glob;
            sa.rho = kMinViolation;
            sa.sigma = 0.005;
            sa.tau = -kSideInf;
            sa.pi = 0.2;
            sa.d = ws->redcost;
            sa.discard = nullptr;
            sa.ncols = node_lp->data->ncols;
            sa.skip = 0;
            sa.max_cuts = max_cuts;
            sa.first_pass = max_cuts;
            sa.max_nnz = max_nnz;
            // Uses the limit as it stands after the search, not the starting value.
            sa.max_movable = static_cast<int>(std::min<std::int64_t>(L, INT_MAX));
            sa.sign_mode = 1;
            status = cpool_select_cuts(env, local, &sa);
        }
    }
    // Without usable rows local is still NULL unless the caller gave a pool, and the outputs stay
    // 0. A given pool is handed to the set even if this call added nothing to it.
    if (status == 0 && local != nullptr) {
        if (set != nullptr) {
            status = cpool_add_pool(env, set, thread, local, cuts, nonzeros);
        } else {
            *cuts = cpool_live_count(local);
            *nonzeros = cpool_live_nnz(local);
        }
    }
    if (local != pool) cpool_free(env, &local);
    cutgen_row_free(env, &base);
    cutgen_row_free(env, &cut);
    // Only a workspace made by this call is freed; the caller keeps its own.
    if (workspace == nullptr) cutgen_ws_free(env, &ws);
    return status;
}

}  // namespace zelmo

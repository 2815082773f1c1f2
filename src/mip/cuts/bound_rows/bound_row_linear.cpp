// The proofs of pruned nodes kept as linear rows and propagated over a
// node's bounds. A clause keeps only which bounds made the proof fail;
// over general integers (module counts, batch sizes) it names a bound of
// each column with a value just past the node's, so other nodes seldom make
// it unit. The row itself gives every node a bound on each of its columns:
// max activity over the box less a column's own best term leaves what that
// column must make up.
//
// A node differs from the last one its thread propagated in a few bounds,
// so the rows keep their max activities over the last node's bounds, and a
// node moves only the columns whose bounds differ, through each column's
// list of entries. A row is visited when a move can make it tighten
// something: its max activity fell, or a bound it does not use for the max
// activity (one it may have tightened before) was relaxed; and even then
// only while the max activity exceeds the right-hand side by less than the
// row's widest integer term, the least excess at which some bound moves.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Proofs longer than kMaxLength seldom tighten anything. The entries kept
// grow with the matrix: kEntriesPerNonzero times its nonzeros and columns,
// within [kMinEntries, kMaxEntries], so that moving a column costs about
// what that many passes over its matrix column do. A node visits at most
// kVisitsPerNonzero times as many entries, about the work of a bound
// propagation over the model's rows.
constexpr std::int32_t kMaxLength = 300, kMaxRows = 2000;
constexpr std::int64_t kMinEntries = 4000, kMaxEntries = 100000, kEntriesPerNonzero = 5;
constexpr std::int64_t kMinVisits = 2000, kVisitsPerNonzero = 4;
// What the rows save is mostly the relaxations of the nodes they empty.
// Over a window of kWindow propagations they must empty at least one node
// in kPrunedShare, and, once their work passes kCheapShare of the thread's,
// a share of the nodes no smaller than their share of the work; else they
// are dropped and no proof is kept for the next kFirstPause nodes (doubling
// at each such window in a row, up to kLongestPause): where they do next to
// nothing, they soon cost next to nothing.
constexpr std::int32_t kWindow = 1000, kPrunedShare = 200;
constexpr std::int64_t kFirstPause = 8000, kLongestPause = 512000;
constexpr double kCheapShare = 0.02;
// Work units per entry, as measured against the search's other work: one
// moved through the packing, one moved through a list (a cache miss each),
// one visited (two passes over the row and its columns' bounds).
constexpr std::uint64_t kPackedUnits = 4, kListedUnits = 12, kVisitUnits = 8;
constexpr std::int64_t kListedMin = 256;
constexpr double kInf = 1e20, kTiny = 1e-9, kFeas = 1e-6, kIntTol = 1e-6;
// A row with a semi-continuous column never counts its box's activity:
// zero may lie below the lower bound. Its open count starts this high, past
// anything the infinite bounds of its terms take off.
constexpr std::int32_t kSemiOpen = 1 << 29;

bool semi_continuous(const char* ctype, std::int32_t j) {
    return ctype != nullptr && (ctype[j] == 'S' || ctype[j] == 'N');
}

// Only integer columns are tightened: a continuous column's bound is the
// node LP's to find, and chasing it through the rows in steps of a fraction
// of its range costs far more than the LP pays back. (Rows with a
// semi-continuous or semi-integer column are never visited.)
bool tightened(const char* ctype, std::int32_t j) {
    return ctype != nullptr && (ctype[j] == 'B' || ctype[j] == 'I');
}

// What a term's column range lets the term move, for the columns the rows
// tighten.
double term_range(const char* ctype, std::int32_t j, double d, double lb, double ub) {
    if (!tightened(ctype, j)) return 0;
    return lb <= -kInf || ub >= kInf ? kInf : std::fabs(d) * (ub - lb);
}

void queue_row(bound_row_store* s, std::int32_t r) {
    brow_lin_state& w = s->lin_state[r];
    if (w.queued != 0) return;
    w.queued = 1;
    s->lin_queue[(s->lin_queue_head + s->lin_queue_count) % s->lin_row_capacity] = r;
    ++s->lin_queue_count;
}

// Queues r when its max activity exceeds its right-hand side by less than
// its span (the slack allows for the drift of the moved activities).
void queue_if_tight(bound_row_store* s, std::int32_t r) {
    const brow_lin_state& w = s->lin_state[r];
    if (w.open != 0 || w.queued != 0) return;
    if (w.top - w.rhs < w.span + kFeas * (1 + std::fabs(w.top) + std::fabs(w.rhs))) queue_row(s, r);
}

void clear_queue(bound_row_store* s) {
    for (std::int32_t q = 0; q < s->lin_queue_count; ++q)
        s->lin_state[s->lin_queue[(s->lin_queue_head + q) % s->lin_row_capacity]].queued = 0;
    s->lin_queue_head = 0;
    s->lin_queue_count = 0;
}

// Moves the max activity of row r by the entry d of a column whose bounds
// went from [old_lo, old_hi] to [lo, hi], queuing the row when the move can
// make it tighten something.
struct column_move {
    double old_lo, old_hi, lo, hi;
    bool old_lo_inf, old_hi_inf, lo_inf, hi_inf, spans;
};

inline void move_entry(bound_row_store* s, const char* ctype, std::int32_t j, const column_move& m,
                       std::int32_t r, double d) {
    if (r >= s->lin_tracked) return;
    brow_lin_state& w = s->lin_state[r];
    // The bound the max activity uses.
    const bool up = d > 0;
    const double was = up ? m.old_hi : m.old_lo, now = up ? m.hi : m.lo;
    if (was != now) {
        const bool was_inf = up ? m.old_hi_inf : m.old_lo_inf, now_inf = up ? m.hi_inf : m.lo_inf;
        if (!was_inf) w.top -= d * was;
        if (!now_inf) w.top += d * now;
        w.open += (now_inf ? 1 : 0) - (was_inf ? 1 : 0);
    }
    if (m.spans) w.span = std::max(w.span, term_range(ctype, j, d, m.lo, m.hi));
    // Falling max activity or a relaxed other bound; a rising max activity
    // or a tightened other bound only loosens what the row implied for its
    // columns, and that is already in the bounds.
    const bool fell = d * now < d * was;
    const bool relaxed = up ? m.lo < m.old_lo : m.hi > m.old_hi;
    if (fell || relaxed) queue_if_tight(s, r);
}

// Gives column j the bounds [lo, hi] in lin_lb and lin_ub, moving the max
// activities of the tracked rows that hold it and queuing the rows the
// move can make tighten something. Returns the work units taken.
std::uint64_t move_column(bound_row_store* s, const char* ctype, std::int32_t j, double lo, double hi) {
    const column_move m{s->lin_lb[j], s->lin_ub[j], lo, hi, s->lin_lb[j] <= -kInf, s->lin_ub[j] >= kInf,
                        lo <= -kInf, hi >= kInf, tightened(ctype, j)};
    s->lin_lb[j] = lo;
    s->lin_ub[j] = hi;
    std::uint64_t units = 2;
    if (s->lin_csc_rows > 0) {
        const brow_lin_link* e = s->lin_csc;
        const std::int32_t b = s->lin_csc_begin[j], end = s->lin_csc_begin[j + 1];
        for (std::int32_t p = b; p < end; ++p) move_entry(s, ctype, j, m, e[p].row, e[p].coef);
        units += kPackedUnits * static_cast<std::uint64_t>(end - b);
    }
    const brow_lin_link* links = s->lin_links;
    for (std::int32_t p = s->lin_head[j]; p >= 0; p = links[p].next) {
        move_entry(s, ctype, j, m, links[p].row, links[p].coef);
        units += kListedUnits;
    }
    return units;
}

// The max activity, open count and span of row r over lin_lb and lin_ub.
std::uint64_t track_row(bound_row_store* s, const char* ctype, std::int32_t r) {
    double top = 0, span = 0;
    std::int32_t open = 0;
    const std::int64_t b = s->lin_begin[r], e = s->lin_begin[r + 1];
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t j = s->lin_cols[p];
        const double d = s->lin_coefs[p];
        const double x = d > 0 ? s->lin_ub[j] : s->lin_lb[j];
        if (std::fabs(x) >= kInf)
            ++open;
        else
            top += d * x;
        if (semi_continuous(ctype, j)) open = kSemiOpen;
        span = std::max(span, term_range(ctype, j, d, s->lin_lb[j], s->lin_ub[j]));
    }
    brow_lin_state& w = s->lin_state[r];
    w.top = top;
    w.open = open;
    w.span = span;
    return static_cast<std::uint64_t>(e - b);
}

// track_row for a visit, summing in the same walk the rows' rounding
// errors at the box's magnitudes into *slack (each sum in the order of the
// entries, as two walks would give it: only the two chains of additions
// run side by side).
std::uint64_t track_row_slack(bound_row_store* s, const char* ctype, std::int32_t r, double* slack) {
    double top = 0, span = 0, err = 0;
    std::int32_t open = 0;
    const std::int64_t b = s->lin_begin[r], e = s->lin_begin[r + 1];
    const double* const lb = s->lin_lb;
    const double* const ub = s->lin_ub;
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t j = s->lin_cols[p];
        const double d = s->lin_coefs[p];
        const double lo = lb[j], hi = ub[j];
        const double x = d > 0 ? hi : lo;
        if (std::fabs(x) >= kInf)
            ++open;
        else
            top += d * x;
        if (semi_continuous(ctype, j)) open = kSemiOpen;
        span = std::max(span, term_range(ctype, j, d, lo, hi));
        err += s->lin_errors[p] * std::max(std::fabs(lo), std::fabs(hi));
    }
    brow_lin_state& w = s->lin_state[r];
    w.top = top;
    w.open = open;
    w.span = span;
    *slack = err;
    return static_cast<std::uint64_t>(e - b);
}

// Whether x is a whole number (of magnitude below 2^63; larger values and
// NaN say no).
inline bool whole(double x) {
    return std::fabs(x) < 9.2e18 && static_cast<double>(static_cast<std::int64_t>(x)) == x;
}

// Whether a term of a visited row surely leaves the bound it could tighten
// as it is, told without the division: num is what the column must make up
// (need less the rest's max activity), d its entry, bound the bound the
// tightening would move (the lower one for d > 0, else the upper one).
// For d > 0 the new lower bound is ceil(num / d - kIntTol); once num lies
// below d * bound by more than that product's rounding, the quotient is at
// most bound, and for a whole bound the rounded-up value is at most bound,
// no tightening. For d < 0 the same inequality makes the quotient at least
// the upper bound, and the rounded-down value no smaller than it.
inline bool keeps_bound(double num, double d, double bound) {
    const double p = d * bound;
    return num <= p - std::fabs(p) * 1e-12 && whole(bound);
}

// Links the entries of rows [from, lin_rows) into their columns' lists.
void link_rows(bound_row_store* s, std::int32_t from) {
    for (std::int32_t r = from; r < s->lin_rows; ++r)
        for (std::int64_t p = s->lin_begin[r]; p < s->lin_begin[r + 1]; ++p) {
            const std::int32_t j = s->lin_cols[p];
            s->lin_links[p] = brow_lin_link{s->lin_coefs[p], r, s->lin_head[j]};
            s->lin_head[j] = static_cast<std::int32_t>(p);
        }
}

// Packs every row's entries by column and empties the lists. Returns the
// work units taken.
std::uint64_t pack_columns(bound_row_store* s) {
    const std::int32_t n = s->ncols;
    std::int32_t* begin = s->lin_csc_begin;
    std::fill(begin, begin + n + 1, 0);
    const std::int64_t total = s->lin_begin[s->lin_rows];
    for (std::int64_t p = 0; p < total; ++p) ++begin[s->lin_cols[p] + 1];
    for (std::int32_t j = 0; j < n; ++j) begin[j + 1] += begin[j];
    // The list heads serve as fill positions, then go back to empty.
    std::int32_t* at = s->lin_head;
    std::copy(begin, begin + n, at);
    for (std::int32_t r = 0; r < s->lin_rows; ++r)
        for (std::int64_t p = s->lin_begin[r]; p < s->lin_begin[r + 1]; ++p)
            s->lin_csc[at[s->lin_cols[p]]++] = brow_lin_link{s->lin_coefs[p], r, -1};
    std::fill(at, at + n, -1);
    s->lin_csc_rows = s->lin_rows;
    return 3 * static_cast<std::uint64_t>(total) + 3 * static_cast<std::uint64_t>(n);
}

// Drops the first drop rows. The tracked activities move with their rows;
// the queue starts again from the rows still tight.
std::uint64_t drop_rows(bound_row_store* s, std::int32_t drop) {
    const std::int64_t from = s->lin_begin[drop], end = s->lin_begin[s->lin_rows];
    const auto moved = static_cast<std::uint64_t>(end - from);
    std::memmove(s->lin_cols, s->lin_cols + from, moved * sizeof(std::int32_t));
    std::memmove(s->lin_coefs, s->lin_coefs + from, moved * sizeof(double));
    std::memmove(s->lin_errors, s->lin_errors + from, moved * sizeof(double));
    clear_queue(s);
    const std::int32_t kept = s->lin_rows - drop;
    for (std::int32_t r = 0; r < kept; ++r) {
        s->lin_rhs[r] = s->lin_rhs[r + drop];
        s->lin_state[r] = s->lin_state[r + drop];
    }
    for (std::int32_t r = 0; r <= kept; ++r) s->lin_begin[r] = s->lin_begin[r + drop] - from;
    s->lin_rows = kept;
    if (s->lin_tracked >= 0) s->lin_tracked = std::max(0, s->lin_tracked - drop);
    const std::uint64_t units = pack_columns(s);
    for (std::int32_t r = 0; r < s->lin_tracked; ++r) queue_if_tight(s, r);
    return 2 * moved + units + static_cast<std::uint64_t>(kept);
}

int ensure_rows(zlmenv* env, bound_row_store* s) {
    if (s->lin_begin != nullptr) return 0;
    const std::int32_t n = std::max(s->ncols, 1);
    if (!brow_resize(env, &s->lin_rhs, kMaxRows) || !brow_resize(env, &s->lin_state, kMaxRows) ||
        !brow_resize(env, &s->lin_queue, kMaxRows) || !brow_resize(env, &s->lin_head, n) ||
        !brow_resize(env, &s->lin_csc_begin, n + 1) ||
        !brow_resize(env, &s->lin_lb, n) || !brow_resize(env, &s->lin_ub, n) ||
        !brow_resize(env, &s->lin_node_lb, n) || !brow_resize(env, &s->lin_node_ub, n) ||
        !brow_resize(env, &s->lin_begin, kMaxRows + 1)) {
        mem_free_env(env, &s->lin_begin);
        return ZLMERR_NO_MEMORY;
    }
    s->lin_row_capacity = kMaxRows;
    s->lin_begin[0] = 0;
    std::fill(s->lin_head, s->lin_head + n, -1);
    s->lin_tracked = -1;
    if (s->lin_next_pause == 0) s->lin_next_pause = kFirstPause;
    return 0;
}

// Ends a window of propagations: rows that did next to nothing go, and so
// do rows that took a larger share of the thread's work than the share of
// nodes they emptied before their relaxations (each such node saves about
// an average node's work).
void close_window(bound_row_store* s, const detclock* ticks) {
    if (s->lin_window_calls < kWindow) return;
    const std::uint64_t now = ticks != nullptr ? clk_count(ticks) : 0;
    // A counter that went back (another one now current) leaves the share
    // unknown, and the rows are judged by what they emptied alone.
    const double total = now > s->lin_window_start ? static_cast<double>(now - s->lin_window_start) : 0.0;
    const double cost = ticks != nullptr ? static_cast<double>(s->lin_window_units << (ticks->shift & 63)) : 0.0;
    const double cost_share = total > 0 ? cost / total : 0.0;
    const double pruned_share = static_cast<double>(s->lin_window_pruned) / s->lin_window_calls;
    const bool idle = static_cast<std::int64_t>(s->lin_window_pruned) * kPrunedShare < s->lin_window_calls;
    const bool dear = cost_share > kCheapShare && pruned_share < cost_share;
    if (idle || dear) {
        s->lin_pause = s->lin_next_pause;
        s->lin_next_pause = std::min(2 * s->lin_next_pause, kLongestPause);
        drop_rows(s, s->lin_rows);
        s->lin_tracked = -1;
    } else {
        s->lin_next_pause = kFirstPause;
    }
    s->lin_window_calls = 0;
    s->lin_window_pruned = 0;
    s->lin_window_units = 0;
    s->lin_window_start = now;
}

}  // namespace

void brow_store_size_linear(bound_row_store* s, std::int64_t nonzeros, std::int32_t ncols) {
    if (s->lin_entry_limit > 0) return;
    const std::int64_t size = std::max<std::int64_t>(nonzeros, 0) + std::max(ncols, 0);
    s->lin_entry_limit = std::clamp(kEntriesPerNonzero * size, kMinEntries, kMaxEntries);
    s->lin_visit_budget = std::max(kMinVisits, kVisitsPerNonzero * size);
}

int brow_store_add_linear(zlmenv* env, bound_row_store* s, const brow_proof* proof) {
    const std::int32_t k = proof->count;
    const std::int64_t limit = s->lin_entry_limit > 0 ? s->lin_entry_limit : kMaxEntries;
    if (k <= 0 || k > kMaxLength || s->lin_pause > 0) return 0;
    if (int rc = ensure_rows(env, s); rc != 0) return rc;
    std::uint64_t units = 3 * static_cast<std::uint64_t>(k) + 2;
    if (s->lin_rows >= kMaxRows || s->lin_begin[s->lin_rows] + k > limit)
        units += drop_rows(s, s->lin_rows / 2);
    const std::int64_t at = s->lin_begin[s->lin_rows], need = at + k;
    if (need > s->lin_entry_capacity) {
        const std::int64_t next = std::max(need, std::min(limit, 2 * s->lin_entry_capacity + 256));
        if (!brow_resize(env, &s->lin_cols, next) || !brow_resize(env, &s->lin_coefs, next) ||
            !brow_resize(env, &s->lin_errors, next) || !brow_resize(env, &s->lin_links, next) ||
            !brow_resize(env, &s->lin_csc, next))
            return ZLMERR_NO_MEMORY;
        s->lin_entry_capacity = next;
    }
    for (std::int32_t i = 0; i < k; ++i) {
        s->lin_cols[at + i] = proof->columns[i];
        s->lin_coefs[at + i] = proof->coefs[i];
        s->lin_errors[at + i] = proof->errors != nullptr ? proof->errors[i] : 1e-10;
    }
    s->lin_rhs[s->lin_rows] = proof->rhs;
    s->lin_state[s->lin_rows] = brow_lin_state{0, 0, proof->rhs, 0, 0};
    s->lin_begin[++s->lin_rows] = need;
    // Tracked from the next propagation on.
    link_rows(s, s->lin_rows - 1);
    clk_charge_env(env, units);
    return 0;
}

int brow_linear_paused(bound_row_store* s) {
    if (s->lin_pause <= 0) return 0;
    --s->lin_pause;
    return 1;
}

namespace {

// The propagation itself, for a node (node 1) or a side probed (0).
int propagate_linear(zlmenv* env, bound_row_store* s, const char* ctype, const double* lb, const double* ub,
                     std::int64_t budget, detclock* ticks, int node) {
    if (s->lin_rows == 0) return 0;
    if (int rc = ensure_rows(env, s); rc != 0) return rc;
    const std::int32_t n = s->ncols;
    std::uint64_t units = 2 * static_cast<std::uint64_t>(n);
    // The lists are packed once they hold a quarter as many entries as the
    // packing: each entry is packed a few times over its life.
    const std::int64_t packed = s->lin_begin[s->lin_csc_rows], listed = s->lin_begin[s->lin_rows] - packed;
    if (listed > packed / 4 + kListedMin) units += pack_columns(s);
    if (s->lin_tracked < 0) {
        std::copy(lb, lb + n, s->lin_lb);
        std::copy(ub, ub + n, s->lin_ub);
        s->lin_tracked = 0;
    } else {
        for (std::int32_t j = 0; j < n; ++j)
            if (lb[j] != s->lin_lb[j] || ub[j] != s->lin_ub[j]) units += move_column(s, ctype, j, lb[j], ub[j]);
    }
    for (std::int32_t r = s->lin_tracked; r < s->lin_rows; ++r) {
        units += 2 * track_row(s, ctype, r);
        queue_if_tight(s, r);
    }
    s->lin_tracked = s->lin_rows;
    double* const l = s->lin_lb;
    double* const u = s->lin_ub;
    // Without a budget, about five passes over the rows.
    if (budget <= 0) budget = 5 * std::max<std::int64_t>(s->lin_begin[s->lin_rows], 1);
    int infeasible = 0;
    std::int64_t visited = 0;
    while (s->lin_queue_count > 0 && infeasible == 0 && visited < budget) {
        const std::int32_t r = s->lin_queue[s->lin_queue_head];
        s->lin_queue_head = (s->lin_queue_head + 1) % s->lin_row_capacity;
        --s->lin_queue_count;
        // The row stays marked while it is visited: its own tightenings
        // move bounds its max activity does not use.
        const std::int64_t b = s->lin_begin[r], e = s->lin_begin[r + 1];
        visited += e - b;
        units += kVisitUnits * static_cast<std::uint64_t>(e - b);
        // The rows' rounding errors at the box's magnitudes come off the
        // right-hand side.
        double slack = 0;
        track_row_slack(s, ctype, r, &slack);
        brow_lin_state& w = s->lin_state[r];
        if (w.open != 0) {
            w.queued = 0;
            continue;
        }
        const double top = w.top;
        const double need = s->lin_rhs[r] - slack - kTiny * (1 + std::fabs(s->lin_rhs[r]));
        if (top < need - kFeas) infeasible = 1;
        // A tightening moves the bound a term does not use for the max
        // activity, so top holds for the rest of the row.
        for (std::int64_t p = b; p < e && infeasible == 0; ++p) {
            const std::int32_t j = s->lin_cols[p];
            const double d = s->lin_coefs[p];
            if (std::fabs(d) < kTiny || !tightened(ctype, j)) continue;
            if (d > 0) {
                const double num = need - (top - d * u[j]);
                if (keeps_bound(num, d, l[j])) continue;
                const double low = std::ceil(num / d - kIntTol);
                if (low > l[j] + kFeas) {
                    if (low > u[j] + kFeas) infeasible = 1;
                    units += 4 + move_column(s, ctype, j, std::min(low, u[j]), u[j]);
                }
            } else {
                const double num = need - (top - d * l[j]);
                if (keeps_bound(num, d, u[j])) continue;
                const double high = std::floor(num / d + kIntTol);
                if (high < u[j] - kFeas) {
                    if (high < l[j] - kFeas) infeasible = 1;
                    units += 4 + move_column(s, ctype, j, l[j], std::max(high, l[j]));
                }
            }
        }
        s->lin_state[r].queued = 0;
        // A row that found the box empty stays queued for the next node.
        if (infeasible != 0) queue_row(s, r);
    }
    brow_charge(ticks, units);
    s->lin_visited += visited;
    // The window's work starts with its first propagation.
    if (s->lin_window_calls == 0 && ticks != nullptr)
        s->lin_window_start = clk_count(ticks) - (units << (ticks->shift & 63));
    s->lin_window_calls += node;
    s->lin_window_pruned += infeasible;
    s->lin_window_units += units;
    close_window(s, ticks);
    return infeasible;
}

}  // namespace

int brow_propagate_linear(zlmenv* env, bound_row_store* s, const char* ctype, const double* lb, const double* ub,
                          std::int64_t budget, detclock* ticks) {
    return propagate_linear(env, s, ctype, lb, ub, budget, ticks, 1);
}

int brow_probe_linear(zlmenv* env, bound_row_store* s, const char* ctype, const double* lb, const double* ub,
                      std::int64_t budget, detclock* ticks) {
    return propagate_linear(env, s, ctype, lb, ub, budget, ticks, 0);
}

}  // namespace zelmo

// Flow path cuts: a path of flow-balance rows linked by flow columns; the
// flow entering the path along arcs whose switches are off at the LP point
// is bounded by the demand further down the path.
#include <algorithm>
#include <cmath>

#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Column classes.
constexpr int kFree = 0, kFront = 1, kBack = -1, kBackAgain = 2, kFrontAgain = -3, kFrontBack = -2,
              kBackExcluded = 3, kFixed = 5, kNoFlow = 10;
// Row classes and marks.
constexpr int kNodeRow = 0, kOnPath = 9, kNotNode = 10, kNextRow = 11;

// The working state that classify, flowpath_node_gain and flowpath_find share. The arrays live in
// the workspace and outlast one search, and the classes are not made again for the next start row.
// A search must therefore leave its path columns at kFree, its path rows at kNodeRow and every
// cidx at -1.
struct path_view {
    cutgen_workspace* ws;
    const flowpath_matrix* cols;
    const double* x;
    const std::int32_t* sw;
    std::int32_t* cls;     // per column
    std::int32_t* rcls;    // per row
    std::int32_t* cidx;    // candidate index per column, or -1
    std::int32_t* acol;    // front candidates from the start, back list from the end
    std::int32_t* apos;
    double* weight;        // per front candidate
    double* cum;
    std::int32_t* path;
    std::int32_t* next;
    detclock* ticks;
    double orient;  // -1: the equality rows read negated (the others are no node rows)

    std::int64_t row_last(std::int32_t r) const {
        // The slack is not part of the flow row.
        return ws->sense[r] == 'E' ? ws->row_end[r] : ws->row_end[r] - 1;
    }
    // A column without a switch counts as fully open, so the whole demand below it may pass
    // through it.
    double switch_value(std::int32_t j) const { return sw[j] >= 0 ? x[sw[j]] : 1.0; }
    double a(std::int64_t p) const { return orient * ws->row_val[p]; }
    double rhs(std::int32_t r) const { return orient * ws->rhs[r]; }
};

// Depends on the orientation because fewer rows qualify when they are read negated; flowpath_find
// runs it again whenever the orientation changes.
void classify(path_view& v) {
    cutgen_workspace* ws = v.ws;
    const std::int32_t n = ws->ncols;
    for (std::int32_t j = 0; j < n; ++j) {
        // Fixed is tested first, so a binary with equal bounds does not spoil its row: its share
        // moves to the right side, and its coefficient may have any size.
        if (std::fabs(ws->ub_glob[j] - ws->lb_glob[j]) < 1e-10) v.cls[j] = kFixed;
        else if (ws->ctype[j] == 'B' || ws->lb_glob[j] < -1e-10) v.cls[j] = kNoFlow;
        else v.cls[j] = kFree;
        v.cidx[j] = -1;
    }
    for (std::int32_t i = 0; i < ws->nrows; ++i) {
        const char sense = ws->sense[i];
        // With orient 1 the L and E rows can be nodes, with orient -1 the E rows alone. Every
        // unfixed column must then be a flow column with coefficient 1 or -1: for two such columns
        // x1 - x2 <= 5 passes and x1 - 2 x2 <= 5 does not.
        int c = sense == 'G' || sense == 'R' || (v.orient < 0 && sense != 'E') ? kNotNode : kNodeRow;
        for (std::int64_t k = ws->row_beg[i]; k < v.row_last(i) && c == kNodeRow; ++k) {
            const std::int32_t j = ws->row_ind[k];
            const double a = std::fabs(ws->row_val[k]);
            if (v.cls[j] == kNoFlow || (v.cls[j] != kFixed && (a < 0.9999999999 || a > 1.0000000001))) c = kNotNode;
        }
        v.rcls[i] = c;
    }
    clk_charge(v.ticks, static_cast<std::uint64_t>(ws->nnz) + static_cast<std::uint64_t>(n));
}

// Restores the candidate marks that a failed gain computation left.
void unmark(path_view& v, std::int32_t k) {
    // A mark is -2 - q for candidate q, which keeps it apart from -1 (no candidate). The same
    // formula undoes it: candidate 1 becomes -3, and -2 - (-3) is 1 again.
    for (std::int32_t q = 0; q < k; ++q)
        if (v.cidx[v.acol[q]] <= -2) v.cidx[v.acol[q]] = -2 - v.cidx[v.acol[q]];
}

// The gain of extending the path of w rows and k candidates by row r: 1
// when r cannot extend it.
int flowpath_node_gain(path_view& v, std::int32_t r, std::int32_t w, std::int32_t k, double* gain) {
    // Estimates how much the violation changes if r joins the path. Front arcs count with the flow
    // that exceeds switch times demand, back arcs with minus their flow. Nothing but the marks in
    // cidx is written, and they are taken back on every way out, so several rows can be tried in
    // turn.
    cutgen_workspace* ws = v.ws;
    const std::int64_t e = v.row_last(r);
    double o = v.rhs(r);
    for (std::int64_t p = ws->row_beg[r]; p < e; ++p)
        if (v.cls[ws->row_ind[p]] == kFixed) o -= v.x[ws->row_ind[p]] * v.a(p);
    // The demand of the whole path with r at its end: o is r's own right side after the fixed
    // columns have moved there.
    const double t = o + v.cum[w];
    double g = 0.0;
    for (std::int64_t p = ws->row_beg[r]; p < e; ++p) {
        const std::int32_t j = ws->row_ind[p];
        const double a = v.a(p);
        const int c = v.cls[j];
        const double xj = v.x[j];
        if (c == kFixed) continue;
        // The column has already been met in two path rows and cannot link a third.
        if (c < -1 || c > 1) {
            unmark(v, k);
            return 1;
        }
        // A back arc leaves an earlier path row, so it has to enter r, with a positive
        // coefficient. It then becomes internal to the path, and the flow charged for it before is
        // won back.
        if (c == kBack) {
            if (a < -1e-10) {
                unmark(v, k);
                return 1;
            }
            g += xj;
        } else if (c == kFront) {
            if (a > 1e-10) {
                unmark(v, k);
                return 1;
            }
            const std::int32_t q = v.cidx[j];
            if (q >= 0) {
                v.cidx[j] = -2 - q;
                g -= xj - (t - v.cum[v.apos[q]]) * v.weight[q];
            }
            g -= xj;
        } else if (a > 1e-10) {
            // A new arc into r adds its excess over r's demand: with flow 8, switch 0.2 and o = 10
            // that is 8 - 2 = 6. Without an excess it adds nothing.
            const double d = xj - o * v.switch_value(j);
            if (d > 1e-10) g += d;
        } else {
            g -= xj;
        }
    }
    for (std::int32_t q = 0; q < k; ++q) {
        const std::int32_t j = v.acol[q];
        const double xj = v.x[j];
        const double room = t - v.cum[v.apos[q]];
        if (v.cidx[j] <= -2 || xj - v.weight[q] * room <= 1e-10) {
            v.cidx[j] = q;
            g -= xj - v.weight[q] * (room - o);
        } else {
            // A candidate that stays loses what the added demand lets through its switch. With
            // flow 8, switch 0.5, room 10 and o = 4 its excess falls from 8 - 3 = 5 to 8 - 5 = 3,
            // a loss of 0.5 * 4 = 2.
            g -= v.weight[q] * o;
        }
    }
    clk_charge(v.ticks, 3u * static_cast<std::uint64_t>(e - ws->row_beg[r]) + static_cast<std::uint64_t>(k));
    *gain = g;
    return 0;
}

}  // namespace

// Grows a path greedily from start, then trims its arcs, sums the demands again from the far end
// and writes the cut from them. Having no cut is no error: the result is 0 with *nterms at 0, even
// if ind and val were written to. sw must be writable, since its entries serve as markers for a
// while.
int flowpath_find(zlmenv* env, cutgen_workspace* ws, std::int32_t start, double orient, const flowpath_matrix* cols,
                  std::int32_t* sw, double threshold, int max_rows, int min_rows, std::int32_t* nterms,
                  double* rhs_out, std::int32_t* ind, double* val, detclock* ticks) {
    *nterms = 0;
    *rhs_out = 0.0;
    if (ws == nullptr) return 1004;
    const std::int32_t n = ws->ncols, m = ws->nrows;
    if (int st = cutgen_scratch_reserve(env, ws, 0, m + 1, kCutgenScratchPath)) return st;
    ticks = cutgen_counter(ticks);
    path_view v{ws,          cols,          ws->xlp,       sw,           ws->iscr[10], ws->path_i[2], ws->iscr[11],
                ws->iscr[4], ws->iscr[5],   ws->path_d[0], ws->path_d[1], ws->path_i[1], ws->path_i[0], ticks,
                orient < 0.0 ? -1.0 : 1.0};
    // The ready flag remembers the orientation the row classes were made for.
    const int ready = orient < 0.0 ? 2 : 1;
    if (ws->path_ready != ready) {
        classify(v);
        ws->path_ready = ready;
    }
    if (max_rows < 2 || v.rcls[start] == kNotNode) return 0;
    const double tau = std::fabs(threshold);
    const std::int32_t cap = ws->dim;  // front list from 0 up, back list from cap - 1 down
    std::int32_t w = 0, k = 0, nback = 0;
    v.cum[0] = 0.0;
    double u = 0.0;
    // The start row is tested with an empty path, which also gives the first value of the gain u.
    if (flowpath_node_gain(v, start, 0, 0, &u) != 0) return 0;
    const double* x = v.x;
    std::int32_t t = start;
    bool overflow = false;
    for (;;) {
        v.path[w] = t;
        v.rcls[t] = kOnPath;
        const std::int64_t b = ws->row_beg[t], e = v.row_last(t);
        double q = v.rhs(t);
        // Candidates below k_old come from earlier rows and those from k_old on from this row; the
        // filter further down treats them differently.
        const std::int32_t k_old = k;
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t j = ws->row_ind[p];
            const double a = v.a(p);
            const int c = v.cls[j];
            if (c == kFixed) {
                q -= x[j] * a;
            } else if (c == kBack) {
                // The arc now links two path rows. It stays in the back list for the moment and is
                // dropped when the list is trimmed.
                v.cls[j] = kBackAgain;
            } else if (c == kFront) {
                // A front arc that leaves a later path row is no candidate any more. It joins the
                // back list only after the filter below has closed up the front list, which may
                // free the slot it needs.
                v.cls[j] = kFrontAgain;
                v.cidx[j] = -1;
            } else if (k + nback >= cap) {
                // The front and back lists grow towards each other in one array. When they meet,
                // the arc is left out and the whole path is given up after this row, because its
                // lists are incomplete.
                overflow = true;
            } else if (a > 1e-10) {
                v.acol[k] = j;
                v.apos[k] = w;
                v.weight[k] = v.switch_value(j);
                v.cidx[j] = k;
                v.cls[j] = kFront;
                ++k;
            } else {
                ++nback;
                v.acol[cap - nback] = j;
                v.apos[cap - nback] = w;
                v.cls[j] = kBack;
            }
        }
        // A negative demand counts as 0, so cum never falls along the path and cum[w + 1] holds
        // the demand down to and including row w.
        const double s = std::max(0.0, q);
        const double big_u = v.cum[w] + s;
        v.cum[w + 1] = big_u;
        // Old candidates stay while the flow they carry exceeds what the
        // demand down to here allows with their switch; new ones while they
        // exceed this row's demand.
        std::int32_t kept = 0;
        // Compacts the front list in place, which works because kept never passes c. An old arc
        // with flow 8, switch 0.5 and entry at cum 0 stays while the demand is 10 (8 against 5)
        // and goes when it reaches 20 (8 against 10). A dropped arc keeps class kFront with cidx
        // -1.
        for (std::int32_t c = 0; c < k; ++c) {
            const std::int32_t j = v.acol[c];
            bool keep;
            if (c < k_old) keep = v.cidx[j] >= 0 && !(x[j] < (big_u - v.cum[v.apos[c]]) * v.weight[c] + 1e-10);
            else keep = x[j] > v.weight[c] * s + 1e-10;
            if (!keep) {
                if (v.cidx[j] >= 0) v.cidx[j] = -1;
                continue;
            }
            v.acol[kept] = j;
            v.apos[kept] = v.apos[c];
            v.weight[kept] = v.weight[c];
            v.cidx[j] = kept;
            ++kept;
        }
        k = kept;
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t j = ws->row_ind[p];
            if (v.cls[j] != kFrontAgain) continue;
            if (k + nback >= cap) {
                overflow = true;
                continue;
            }
            v.cls[j] = kFrontBack;
            ++nback;
            v.acol[cap - nback] = j;
            v.apos[cap - nback] = w;
        }
        clk_charge(ticks, 4u * static_cast<std::uint64_t>(e - b) + static_cast<std::uint64_t>(k));
        ++w;
        if (overflow || u > tau || w >= max_rows) break;
        // Next rows: reached through back arcs that carry flow.
        std::int32_t nn = 0;
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t j = ws->row_ind[p];
            // A back arc leads on to the rows it enters. The class test skips rows already on the
            // path and rows that cannot be nodes, and kNextRow keeps a row reached by two arcs
            // from being listed twice.
            if (v.cls[j] != kBack || x[j] <= 1e-5) continue;
            for (std::int64_t c = cols->matbeg[j]; c < cols->matbeg[j] + cols->matcnt[j]; ++c) {
                const std::int32_t i = cols->matind[c];
                if (i >= m || orient * cols->matval[c] <= 1e-10 || v.rcls[i] != kNodeRow) continue;
                v.rcls[i] = kNextRow;
                v.next[nn++] = i;
            }
        }
        for (std::int32_t c = 0; c < nn; ++c) v.rcls[v.next[c]] = kNodeRow;
        std::int32_t best = -1;
        double best_gain = 0.0, last_gain = 0.0;
        for (std::int32_t c = 0; c < nn; ++c) {
            double g = 0.0;
            if (flowpath_node_gain(v, v.next[c], w, k, &g) != 0) continue;
            last_gain = g;
            if (g > 0.0 && g > best_gain) {
                best_gain = g;
                best = v.next[c];
            }
        }
        // No next row has a positive gain, so the path ends here.
        if (best < 0) break;
        u += last_gain;
        t = best;
    }
    for (std::int32_t c = 0; c < k; ++c) v.cidx[v.acol[c]] = -1;
    // Puts back the classes of an abandoned path. Without this, later start rows would find its
    // rows and columns still taken, as classify does not run again for the same orientation.
    auto reset_path = [&]() {
        for (std::int32_t l = 0; l < w; ++l) {
            const std::int32_t r = v.path[l];
            for (std::int64_t p = ws->row_beg[r]; p < v.row_last(r); ++p)
                if (v.cls[ws->row_ind[p]] < kFixed) v.cls[ws->row_ind[p]] = kFree;
            v.rcls[r] = kNodeRow;
        }
    };
    if (overflow || w < min_rows) {
        reset_path();
        return 0;
    }

    // Back arcs: those met again leave the list; those carrying more flow
    // than their bound times the switches gathered so far leave the cut and
    // count at their bound in the demand.
    double d = 0.0;
    {
        // pw sums the switch values of the front arcs that enter at row l or before. Both lists
        // are ordered by path position, so one pass merges them. With bound 10 and pw = 0.3, an
        // arc with flow 5 exceeds 3 and leaves the cut.
        double pw = 0.0;
        std::int32_t c = 0;
        std::int32_t src = cap - 1, dst = cap - 1;
        const std::int32_t end = cap - nback;
        for (std::int32_t l = 0; l < w; ++l) {
            while (c < k && v.apos[c] <= l) pw += v.weight[c++];
            for (; src >= end && v.apos[src] == l; --src) {
                const std::int32_t j = v.acol[src];
                if (v.cls[j] >= 0) continue;
                if (ws->ub_glob[j] < 1e20 && x[j] > ws->ub_glob[j] * pw) {
                    v.cls[j] = kBackExcluded;
                    continue;
                }
                v.acol[dst] = j;
                v.apos[dst] = v.apos[src];
                --dst;
                d -= x[j];
            }
        }
        nback = cap - 1 - dst;
    }
    // Demands from the end of the path.
    double acc = 0.0;
    // cum changes its meaning here: cum[l] becomes the demand of rows l to w - 1. An excluded back
    // arc raises the demand of the row it leaves by its bound, for example from 4 to 14 with bound
    // 10.
    for (std::int32_t l = w - 1; l >= 0; --l) {
        const std::int32_t r = v.path[l];
        double f = v.rhs(r);
        for (std::int64_t p = ws->row_beg[r]; p < v.row_last(r); ++p) {
            const std::int32_t j = ws->row_ind[p];
            const double a = v.a(p);
            if (v.cls[j] == kFixed || (v.cls[j] == kBackExcluded && a < -1e-10)) f -= ws->ub_glob[j] * a;
        }
        // The classes are reset only now, because the demand sum just above still had to recognise
        // the excluded arcs.
        for (std::int64_t p = ws->row_beg[r]; p < v.row_last(r); ++p)
            if (v.cls[ws->row_ind[p]] < kFixed) v.cls[ws->row_ind[p]] = kFree;
        v.rcls[r] = kNodeRow;
        acc += std::max(0.0, f);
        v.cum[l] = acc;
    }
    std::int32_t kept = 0;
    for (std::int32_t c = 0; c < k; ++c) {
        // The filter runs again with the final demands: flow 8, switch 0.5 and demand 10 leave an
        // excess of 3. The switch value must be read before weight is overwritten with the demand.
        const double excess = x[v.acol[c]] - v.cum[v.apos[c]] * v.weight[c];
        if (!(excess > 1e-10)) continue;
        v.acol[kept] = v.acol[c];
        v.apos[kept] = v.apos[c];
        v.weight[kept] = v.cum[v.apos[c]];  // now the arc's demand coefficient
        ++kept;
        d += excess;
    }
    // d is the total excess minus the back flow. It is a first test; the violation is measured
    // again on the finished cut, where arcs may share a switch.
    if (d < tau) return 0;

    // The cut: kept arcs +1 with their switch at minus the demand below
    // them (or the demand into the rhs without a switch), back arcs -1.
    // A switch's own entry of sw (-1: binaries have none) marks its place.
    std::int32_t nt = 0;
    double rhs = 0.0;
    for (std::int32_t c = 0; c < kept; ++c) {
        const std::int32_t j = v.acol[c];
        const double coef = v.weight[c];
        ind[nt] = j;
        val[nt++] = 1.0;
        const std::int32_t z = sw[j];
        if (z < 0) {
            rhs += coef;
            continue;
        }
        // Finds the place of z in the cut if an earlier arc has the same switch. Such arcs share
        // one entry with the larger demand: demands 10 and 6 give the coefficient -10.
        std::int32_t at = -1;
        if (sw[z] <= -2) {
            at = -2 - sw[z];
        } else if (sw[z] >= 0) {  // a switch with a switch of its own: no marker to borrow
            for (std::int32_t q = 0; q < nt && at < 0; ++q)
                if (ind[q] == z) at = q;
        }
        if (at >= 0) {
            val[at] = std::min(val[at], -coef);
        } else if (coef > 1e-10) {
            if (sw[z] == -1) sw[z] = -2 - nt;
            ind[nt] = z;
            val[nt++] = -coef;
        }
    }
    for (std::int32_t c = cap - nback; c < cap; ++c) {
        ind[nt] = v.acol[c];
        val[nt++] = -1.0;
    }
    // Gives the borrowed entries of sw back before any return; the next search reads the same
    // array.
    for (std::int32_t c = 0; c < nt; ++c)
        if (sw[ind[c]] <= -2) sw[ind[c]] = -1;
    double viol = -rhs;
    for (std::int32_t c = 0; c < nt; ++c) viol += val[c] * x[ind[c]];
    clk_charge(ticks, 3u * static_cast<std::uint64_t>(nt));
    (void)n;
    // A negative threshold also asks for a violation above tau per term: with -0.1 and 5 terms it
    // must exceed 0.5.
    if (viol <= tau || (threshold < 0.0 && viol <= tau * nt)) return 0;
    *nterms = nt;
    *rhs_out = rhs;
    return 0;
}

int sep_flowpath(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state,
                 cutgen_workspace* workspace, int max_cuts, std::int64_t max_nnz, cut_pool_set* set, int thread,
                 int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    if (max_cuts < 1 || max_nnz < 1 || node_lp->data == nullptr || node_lp->data->nrows == 0 || set == nullptr ||
        node_lp->solution == nullptr || node_lp->solution->x == nullptr)
        return 0;
    cutgen_workspace* ws = workspace;
    // A workspace made here is freed at the end; one that was passed in stays with the caller.
    if (ws == nullptr) {
        if (int st = cutgen_ws_create(env, &ws, problem, node_lp, state, 1, 0)) return st;
    }
    int status = cutgen_setup(env, ws, problem, node_lp, state);
    const std::int32_t n = ws->ncols;
    std::int32_t* sw = nullptr;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    if (status == 0) {
        bool any = false;
        // Without a single column that has a switch, sw stays null and the search below is
        // skipped.
        for (std::int32_t j = 0; j < n && !any; ++j) any = ws->vub_link[j] >= 0;
        if (any) {
            sw = mem_env_alloc_array<std::int32_t>(env, std::max(n, 1));
            ind = mem_env_alloc_array<std::int32_t>(env, 2 * std::max(n, 1));
            val = mem_env_alloc_array<double>(env, 2 * std::max(n, 1));
            if (sw == nullptr || ind == nullptr || val == nullptr) status = 1001;
        }
    }
    if (status == 0 && sw != nullptr) {
        // The search writes markers into the links, so it gets a copy and the workspace's own
        // links stay as they are.
        std::copy(ws->vub_link, ws->vub_link + n, sw);
        const lp_data* d = node_lp->data;
        const flowpath_matrix cols{d->matbeg, d->matcnt, d->matind, d->matval};
        detclock* ticks = clk_current(env);
        // Equality rows serve in both directions: flow balance rows are
        // written with supplies or with demands on the right.
        for (std::int64_t q = 0; q < 2 * static_cast<std::int64_t>(ws->nrows) && status == 0 && *cuts < max_cuts &&
                                 *nonzeros < max_nnz;
             ++q) {
            // With 50 rows, q = 53 is row 3 read negated. One orientation is finished before the
            // other begins, so the classes change hands once and not at every row.
            const std::int32_t r = static_cast<std::int32_t>(q % ws->nrows);
            const double orient = q < ws->nrows ? 1.0 : -1.0;
            std::int32_t nt = 0;
            double rhs = 0.0;
            // Paths of 2 to 10 rows, with a violation above 0.1 per term.
            status = flowpath_find(env, ws, r, orient, &cols, sw, -0.1, 10, 2, &nt, &rhs, ind, val, ticks);
            if (status != 0 || nt == 0) continue;
            int dup = 0, pos = -1, rejected = 0;
            status = cpool_add_cut(env, set, thread, kCutFlowPath, 1, nt, rhs, 1e75, 'L', ind, val, &dup, &pos,
                                   &rejected);
            // Duplicates and cuts the pool rejects use up neither the cut limit nor the nonzero
            // budget.
            if (status == 0 && dup == 0 && rejected == 0) {
                ++*cuts;
                *nonzeros += nt;
            }
        }
    }
    mem_free_env(env, &sw);
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
    if (workspace == nullptr) cutgen_ws_free(env, &ws);
    return status;
}

}  // namespace zelmo

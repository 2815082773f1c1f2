// GUB cover separation: the terms of a knapsack row are grouped by the
// cliques of the clique table (at most one literal of a group is 1), each
// group with a negative weight is rewritten around a reference term that
// stands for the group's slack, a cover picking at most one term per group
// is chosen greedily and lifted group by group, and the cut is mapped back
// to the columns.
#include <algorithm>
#include <cmath>

#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/probing/clique_table.hpp"
#include "runtime/detclock.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// Bounds the row length a call accepts, and with it the stack arrays: a group holds at least one
// term and a cover takes at most one term per group, so neither count passes 500.
constexpr std::int32_t kMaxGubTerms = 500;
// States of a column's mark: kAtRest means not in this row, kUnassigned in the row but without a
// group, and a value of 0 or more is its position in the layout.
constexpr std::int32_t kUnassigned = -1, kAtRest = -2;
constexpr double kIntegral = 1e-6;

// The group order: positions 0 .. n-1 arranged group after group.
struct gub_layout {
    std::int32_t* col;     // iscr[0]
    std::int32_t* sign;    // iscr[1]: +-1 literal sign, +-2 reference (slack)
    // Also borrowed for the signs while a group is sorted, before the cover choice fills it.
    std::int32_t* status;  // iscr[2]: 1 chosen, -1 excluded, 0 open
    std::int32_t* start;   // group starts, groups + 1 entries (on the caller's stack)
    std::int32_t* term_of; // iscr[3]: per column its knapsack term (marked columns only)
    std::int32_t* perm;    // iscr[5]: sort scratch
    std::int32_t* order;   // iscr[6]: group order / chosen order
    std::int32_t* group;   // iscr[7]: group of a chosen term
    double* w;             // dscr[1]
    double* y;             // dscr[2]
    double* coef;          // dscr[3]
    // Holds the weights while a group is sorted, then each group's open mass, then the lifted flag
    // of each group.
    double* key;           // dscr[4]
    double* tmp;           // dscr[5]
    std::int32_t groups = 0;
    std::int32_t n = 0;
};

// Clique lists are read from the parent table where there is one; null passes through for the
// caller to test.
const clique_table* table_of(const clique_table* t) { return t != nullptr && t->parent != nullptr ? t->parent : t; }

// Steps 1 to 4: groups from the cliques; the marks and counters back at
// rest afterwards. b comes back in x space (complements taken out).
void partition(cutgen_workspace* ws, const clique_table* t, std::int32_t n, const std::int32_t* cols,
               const double* w, const std::int32_t* comp, double* b, gub_layout& g, detclock* ticks) {
    // Expects every mark at kAtRest and every clique counter at 0 on entry, and restores both
    // before returning, so a call costs nothing for columns outside the row.
    std::int32_t* mark = ws->iscr[9];
    std::int32_t* count = ws->gub_a;
    std::int32_t* cand = ws->gub_b;
    double* wx = ws->dscr[0];  // per column its weight in x space
    std::uint64_t work = static_cast<std::uint64_t>(n);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = cols[k];
        wx[j] = comp[k] ? -w[k] : w[k];
        // A complemented term w(1 - x) becomes -w x with w moved to the right: 5(1 - x) + 3y <= 6
        // turns into -5x + 3y <= 1.
        if (comp[k]) *b -= w[k];
        mark[j] = kUnassigned;
        g.term_of[j] = k;
    }
    std::int32_t total = 0;
    const bool lists = t->occ_list[0] != nullptr;
    for (std::int32_t k = 0; k < n && lists; ++k) {
        const std::int32_t j = cols[k];
        if (j >= t->columns) continue;
        for (int side = 1; side >= 0; --side)
            for (std::int32_t q = 0; q < t->occ_count[side][j]; ++q) {
                const std::int32_t c = t->occ_list[side][j][q];
                // The first hit on a clique puts it on the candidate list, so each clique is
                // listed once however many of the row's literals it holds.
                if (count[c] == 0) cand[total++] = c;
                ++count[c];
                ++work;
            }
    }
    std::int32_t active = total;
    std::int32_t pos = 0;
    g.groups = 0;
    // Larger than any count, so the first search cannot stop early.
    std::int32_t previous = 2100000000;
    for (;;) {
        std::int32_t best = -1, best_count = 1;
        for (std::int32_t i = 0; i < active;) {
            const std::int32_t c = cand[i];
            ++work;
            if (count[c] < 2) {
                // Swapped behind the active part rather than overwritten: the reset at the end
                // walks the whole list and must still find this clique.
                std::swap(cand[i], cand[active - 1]);
                --active;
                continue;
            }
            if (count[c] > best_count) {
                best = c;
                best_count = count[c];
                // Counts only fall from one round to the next, so no clique can beat the previous
                // maximum and the search may stop once it is met again.
                if (best_count == previous) break;
            }
            ++i;
        }
        if (best < 0) break;
        previous = best_count;
        // Useful: two of its terms may be 1 together as far as the row goes.
        bool useful = false;
        double m = 1e75;
        const std::int32_t* lit = t->literals[best];
        for (std::int32_t q = 0; q < t->sizes[best] && !useful; ++q) {
            const std::int32_t j = clq_column(lit[q]);
            if (j >= ws->dim || mark[j] != kUnassigned) continue;
            const double a = std::fabs(wx[j]);
            // m is the smallest size so far, so when the later of the two smallest terms comes up
            // their sum gets tested and one pass is enough. With b = 10, sizes 6 and 5 are not
            // useful, while 6, 4 and 3 are.
            if (*b + 1e-10 > m + a) useful = true;
            m = std::min(m, a);
        }
        work += static_cast<std::uint64_t>(t->sizes[best]);
        if (!useful) {
            // A zero count drops the clique from the next search. Later decrements can push it
            // below zero, which the final reset also covers.
            count[best] = 0;
            continue;
        }
        g.start[g.groups++] = pos;
        for (std::int32_t q = 0; q < t->sizes[best]; ++q) {
            const std::int32_t j = clq_column(lit[q]);
            // Skips columns outside the row and those an earlier group took, which keeps the
            // groups disjoint. The bound on j comes first because mark has ws->dim entries.
            if (j >= ws->dim || mark[j] != kUnassigned) continue;
            mark[j] = pos;
            g.col[pos] = j;
            g.sign[pos] = lit[q] > 0 ? 1 : -1;
            g.w[pos] = wx[j];
            ++pos;
            // Taking the column lowers the count of every clique it occurs in, so counts keep
            // measuring the terms still free.
            if (j < t->columns)
                for (int side = 1; side >= 0; --side)
                    for (std::int32_t r = 0; r < t->occ_count[side][j]; ++r) --count[t->occ_list[side][j][r]];
        }
    }
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = cols[k];
        // Terms no useful clique took become groups of one with a plain positive literal, whatever
        // the sign of their weight.
        if (mark[j] == kUnassigned) {
            g.start[g.groups++] = pos;
            g.col[pos] = j;
            g.sign[pos] = 1;
            g.w[pos] = wx[j];
            ++pos;
        }
        mark[j] = kAtRest;
    }
    for (std::int32_t i = 0; i < total; ++i) count[cand[i]] = 0;
    g.start[g.groups] = pos;
    g.n = pos;
    clk_charge(ticks, work + static_cast<std::uint64_t>(total));
}

}  // namespace

// Returns 0 with or without a cut, so the caller has to look at out_count, which stays 0 until a
// cut is written; a nonzero status comes from the scratch reservation. The cut is written in the
// columns themselves, with the complements already undone.
int kcover_gub(zlmenv* env, cutgen_workspace* ws, const clique_table* table, std::int32_t n, const std::int32_t* cols,
               const double* w, const std::int32_t* comp, double b, const double* x, double threshold,
               std::int32_t* out_count, double* out_rhs, std::int32_t* out_cols, double* out_coef, double* out_viol) {
    *out_count = 0;
    *out_viol = 0.0;
    const clique_table* t = table_of(table);
    if (t == nullptr || t->count == 0 || n < 2 || n > kMaxGubTerms) return 0;
    if (int st = cutgen_scratch_reserve(env, ws, t->count, 0, kCutgenScratchGub); st != 0) return st;
    // Sets the resting values over the full arrays once per ready flag; after that partition hands
    // them back at rest.
    if (!ws->gub_ready) {
        std::fill(ws->gub_a, ws->gub_a + ws->gub_cap, 0);
        std::fill(ws->iscr[9], ws->iscr[9] + ws->dim, kAtRest);
        ws->gub_ready = 1;
    }
    detclock* ticks = clk_current(env);
    std::int32_t starts[kMaxGubTerms + 1];
    gub_layout g{ws->iscr[0], ws->iscr[1], ws->iscr[2], starts, ws->iscr[3], ws->iscr[5], ws->iscr[6],
                 ws->iscr[7], ws->dscr[1], ws->dscr[2], ws->dscr[3], ws->dscr[4], ws->dscr[5]};
    partition(ws, t, n, cols, w, comp, &b, g, ticks);
    // As many groups as terms means that no clique joined two of them, so there is no group
    // structure to use.
    if (g.groups == g.n) return 0;
    std::uint64_t work = 0;
    // Literal space, reference terms, weight order, point values.
    for (std::int32_t p = 0; p < g.n; ++p)
        if (g.sign[p] == -1) {
            // With the literal z = 1 - x, w x equals w - w z, so w leaves the right side and the
            // weight changes sign.
            b -= g.w[p];
            g.w[p] = -g.w[p];
        }
    for (std::int32_t h = 0; h < g.groups; ++h) {
        const std::int32_t s = g.start[h], e = g.start[h + 1];
        std::int32_t r = s;
        for (std::int32_t p = s + 1; p < e; ++p)
            if (g.w[p] < g.w[r]) r = p;
        const double c = g.w[r];
        // The group's literals plus its slack sum to 1, so taking c off each weight puts -c on the
        // slack and -c on b. The lightest literal drops to weight 0 and its slot is reused for the
        // slack. Weights 3 and -4 with b = 2 become 7 and a slack weight of 4 with b = 6. No
        // weight is negative after this.
        if (c < 0) {
            for (std::int32_t p = s; p < e; ++p) g.w[p] -= c;
            g.w[r] = -c;
            g.sign[r] *= 2;
            b -= c;
        }
        if (e - s > 1) {
            for (std::int32_t p = s; p < e; ++p) {
                g.key[p - s] = g.w[p];
                g.perm[p - s] = p;
            }
            // Decreasing weight puts the heaviest term at the group's start, which the exchange
            // step below relies on.
            sort_dbl_desc_int(e - s, g.key, g.perm, ticks);
            for (std::int32_t p = s; p < e; ++p) {
                g.tmp[p - s] = g.w[g.perm[p - s]];
                g.order[p - s] = g.col[g.perm[p - s]];
                g.status[p - s] = g.sign[g.perm[p - s]];
            }
            for (std::int32_t p = s; p < e; ++p) {
                g.w[p] = g.tmp[p - s];
                g.col[p] = g.order[p - s];
                g.sign[p] = g.status[p - s];
            }
        }
        double sum = 0.0;
        std::int32_t ref = -1;
        for (std::int32_t p = s; p < e; ++p) {
            g.y[p] = g.sign[p] > 0 ? x[g.col[p]] : 1.0 - x[g.col[p]];
            sum += g.y[p];
            if (g.sign[p] == 2 || g.sign[p] == -2) ref = p;
        }
        // The sum includes the reference literal's own value, so this is the slack's value and
        // replaces the literal's.
        if (ref >= 0) g.y[ref] = 1.0 - sum;
        work += 3 * static_cast<std::uint64_t>(e - s);
    }
    bool fractional = false;
    for (std::int32_t p = 0; p < g.n && !fractional; ++p) fractional = g.y[p] > kIntegral && g.y[p] < 1 - kIntegral;
    if (!fractional) return 0;
    // A set of terms is a cover once its weight reaches d, a little above b. The margin is 1e-6
    // and turns relative at b = 1e6, where both forms agree.
    const double d = b < 1e6 ? b + 1e-6 : b + 1e-12 * b;
    // Initial choice, greedy cover, exchanges, minimisation.
    double s = 0.0;
    for (std::int32_t h = 0; h < g.groups; ++h) {
        const std::int32_t a = g.start[h], e = g.start[h + 1];
        std::int32_t chosen = -1;
        for (std::int32_t p = a; p < e && chosen < 0; ++p)
            if (g.y[p] > 1 - kIntegral) chosen = p;
        // From here until the minimisation, a group whose first status is 0 is open; otherwise
        // exactly one of its terms is 1 and the rest are -1. s is the weight of the chosen terms.
        for (std::int32_t p = a; p < e; ++p) g.status[p] = chosen < 0 ? 0 : (p == chosen ? 1 : -1);
        if (chosen >= 0) s += g.w[chosen];
    }
    auto choose = [&](std::int32_t h, std::int32_t p) {
        for (std::int32_t q = g.start[h]; q < g.start[h + 1]; ++q) g.status[q] = q == p ? 1 : -1;
    };
    while (s < d) {
        std::int32_t best = -1, bh = -1;
        for (std::int32_t h = 0; h < g.groups; ++h) {
            // While groups are open, the term with the largest point value is taken and closes its
            // group.
            if (g.status[g.start[h]] != 0) continue;
            for (std::int32_t p = g.start[h]; p < g.start[h + 1]; ++p)
                if (best < 0 || g.y[p] > g.y[best]) best = p, bh = h;
        }
        work += static_cast<std::uint64_t>(g.n);
        if (best >= 0) {
            choose(bh, best);
            s += g.w[best];
            continue;
        }
        std::int32_t that = -1, th = -1;
        for (std::int32_t h = 0; h < g.groups; ++h) {
            // With no group open, a first status of -1 means the chosen term is not the first,
            // heaviest one. The one of these with the smallest point value gives way to its
            // group's first term, so each group is exchanged at most once.
            if (g.status[g.start[h]] != -1) continue;
            for (std::int32_t p = g.start[h]; p < g.start[h + 1]; ++p)
                if (g.status[p] == 1 && (that < 0 || g.y[p] < g.y[that])) that = p, th = h;
        }
        // Every group already gives its heaviest term and the weight is still below d, so no cover
        // exists.
        if (that < 0) return 0;
        choose(th, g.start[th]);
        s += g.w[g.start[th]] - g.w[that];
    }
    for (;;) {
        std::int32_t drop = -1;
        // A term may go when the rest still weighs more than d. With d near 10 and weights 6, 5
        // and 4, the 4 can go and leave 11, but then neither other term can.
        for (std::int32_t p = 0; p < g.n; ++p)
            if (g.status[p] == 1 && s > g.w[p] + d && (drop < 0 || g.y[p] < g.y[drop])) drop = p;
        work += static_cast<std::uint64_t>(g.n);
        if (drop < 0) break;
        g.status[drop] = 0;
        s -= g.w[drop];
    }
    // Lifting group by group, the groups by decreasing open mass.
    std::int32_t k = 0;
    for (std::int32_t p = 0; p < g.n; ++p) {
        // The unlifted cut has coefficient 1 on the k chosen terms and right side k - 1; lifting
        // changes the other coefficients and leaves that right side alone.
        g.coef[p] = g.status[p] == 1 ? 1.0 : 0.0;
        if (g.status[p] == 1) ++k;
    }
    for (std::int32_t h = 0; h < g.groups; ++h) {
        double mass = 0.0;
        for (std::int32_t p = g.start[h]; p < g.start[h + 1]; ++p)
            if (g.status[p] != 1) mass += g.y[p];
        g.key[h] = mass;
        g.order[h] = h;
    }
    // The order matters because a coefficient is computed against the groups lifted before it.
    sort_dbl_desc_int(g.groups, g.key, g.order, ticks);
    // The chosen terms by increasing weight with their groups (perm/group).
    std::int32_t nc = 0;
    for (std::int32_t h = 0; h < g.groups; ++h)
        for (std::int32_t p = g.start[h]; p < g.start[h + 1]; ++p)
            if (g.status[p] == 1) {
                g.tmp[nc] = g.w[p];
                g.perm[nc] = p;
                ++nc;
            }
    sort_dbl_asc_int(nc, g.tmp, g.perm, ticks);
    // perm[i] is a position; its group is found through the starts.
    for (std::int32_t i = 0; i < nc; ++i) {
        const std::int32_t p = g.perm[i];
        std::int32_t lo = 0, hi = g.groups - 1;
        while (lo < hi) {
            // Rounding up is needed: with hi = lo + 1, rounding down would give mid = lo and the
            // search could stall. With starts 0, 3 and 5, position 4 lands in group 1.
            const std::int32_t mid = (lo + hi + 1) / 2;
            if (g.start[mid] <= p) lo = mid; else hi = mid - 1;
        }
        g.group[i] = lo;
    }
    // k <= 500: the two tables fit on the stack.
    double T[kMaxGubTerms + 1], A[kMaxGubTerms + 1];
    // T[j] is the least weight at which lifted groups reach a coefficient sum of j; j * b stands
    // in until a group supplies a real weight.
    for (std::int32_t j = 0; j <= k; ++j) T[j] = j * b;
    // Lifted groups are marked by a negative key.
    for (std::int32_t h = 0; h < g.groups; ++h) g.key[h] = 0.0;
    for (std::int32_t gi = 0; gi < g.groups; ++gi) {
        const std::int32_t h = g.order[gi];
        // Marked before A is built, so that this group's own chosen term is left out: it cannot be
        // 1 together with the term being lifted.
        g.key[h] = -1.0;
        A[0] = 0.0;
        std::int32_t hcount = 0;
        for (std::int32_t i = 0; i < nc; ++i)
            if (g.key[g.group[i]] >= 0) {
                ++hcount;
                // The chosen terms come by increasing weight, so this prefix sum is the least
                // weight of hcount chosen terms from groups not yet lifted.
                A[hcount] = A[hcount - 1] + g.tmp[i];
                if (hcount == k) break;
            }
        for (std::int32_t i = hcount + 1; i <= k; ++i) A[i] = i * b;
        for (std::int32_t p = g.start[h]; p < g.start[h + 1]; ++p) {
            if (g.status[p] == 1) continue;
            // The room left once the term is 1. The coefficient is k - 1 minus the largest
            // left-hand side that the other groups can still reach within it.
            const double q = d - g.w[p];
            std::int32_t v = 1;
            while (v <= k && !(A[v] > q)) ++v;
            std::int32_t m = v - 1;
            if (v > k) {
                g.coef[p] = k - m - 1;
            } else {
                std::int32_t j = 1;
                // m + j - 1 is the best sum found so far. A fit raises it by one; a miss trades
                // one cover term for one more unit from the lifted groups. For a first lifted
                // group without a chosen term, k = 3, cover weights 4, 5 and 6 and b = 12, weight
                // 7 leaves room for one cover term and gets 1, while weight 9 leaves none and gets
                // 2.
                while (m >= 0 && m + j <= k) {
                    if (A[m] + T[j] > q) --m;
                    ++j;
                }
                g.coef[p] = k - m - j;
            }
            work += static_cast<std::uint64_t>(k + 1);
        }
        // Going down in j with the terms inside keeps T[j - alpha] free of this group, so at most
        // one of its terms enters a sum. Swapping the loops would let two combine.
        for (std::int32_t j = k; j >= 0; --j)
            for (std::int32_t p = g.start[h]; p < g.start[h + 1]; ++p) {
                const auto alpha = static_cast<std::int32_t>(g.coef[p]);
                if (alpha > 0 && j - alpha >= 0) T[j] = std::min(T[j], g.w[p] + T[j - alpha]);
            }
        work += static_cast<std::uint64_t>((k + 1) * (g.start[h + 1] - g.start[h]));
    }
    // The left-hand side at the point minus k - 1, taken before the mapping back, which rewrites
    // the coefficients but not the violation.
    double viol = 1.0 - k;
    for (std::int32_t p = 0; p < g.n; ++p) viol += g.coef[p] * g.y[p];
    clk_charge(ticks, work);
    if (viol < std::fabs(threshold)) return 0;
    // Back to the columns: slacks of the reference groups, then literals.
    double rhs = k - 1;
    for (std::int32_t h = 0; h < g.groups; ++h) {
        std::int32_t ref = -1;
        for (std::int32_t p = g.start[h]; p < g.start[h + 1]; ++p)
            if (g.sign[p] == 2 || g.sign[p] == -2) ref = p;
        if (ref < 0) continue;
        const double ar = g.coef[ref];
        // The slack is 1 minus the group's literals, so its coefficient is taken off each of them
        // and off the right side. The reference literal had no coefficient of its own and ends at
        // -ar. With 2 on a literal, 1 on the slack and right side 1, the result is 1 and -1 with
        // right side 0.
        for (std::int32_t p = g.start[h]; p < g.start[h + 1]; ++p) g.coef[p] = p == ref ? -ar : g.coef[p] - ar;
        rhs -= ar;
    }
    std::int32_t out = 0;
    for (std::int32_t p = 0; p < g.n; ++p) {
        double a = g.coef[p];
        // Both negative signs, -1 and -2, stand for 1 - x, so the coefficient flips and its old
        // value leaves the right side.
        if (g.sign[p] < 0) {
            rhs -= a;
            a = -a;
        }
        if (a == 0.0) continue;
        out_cols[out] = g.col[p];
        out_coef[out++] = a;
    }
    *out_count = out;
    *out_rhs = rhs;
    *out_viol = viol;
    return 0;
}

}  // namespace zelmo

// Symmetry fixing on the root model: rows that link the interchangeable
// blocks of a pattern with equal coefficients bound how many blocks can
// leave their lower (or upper) bound at a position. Since the blocks are
// interchangeable, those counts can be fixed on concrete blocks: the blocks
// with the largest root LP values go up, the smallest go down. The fixings
// are written into the solve state's global bounds.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/branch/branch.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "symmetry/sym_group.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
constexpr double kEqualTol = 1e-10;
constexpr double kFloorTol = 1e-6;
constexpr double kNoEstimate = 1e75;
// Factors that move a product of a bound and a coefficient one rounding
// step outward (up) or inward (down), so that the activity bounds kept
// here never claim more than exact arithmetic would.
constexpr double kUp = 1.0 + 0x1p-52;
constexpr double kDown = 1.0 - 3.0 * 0x1p-53;
constexpr int kKindUpper = 1;  // an upper side with a finite minimum activity
constexpr int kKindLower = 2;  // a lower side with a finite maximum activity

bool infinite(double v) { return v >= kInf || v <= -kInf; }

// A term of a lower activity bound, widened downward; of an upper one,
// widened upward.
double widen_down(double t) { return t > 0 ? t * kDown : t * kUp; }
double widen_up(double t) { return t > 0 ? t * kUp : t * kDown; }

struct fixing_run {
    zlmenv* env;
    const lp_data* d;
    double* lb;
    double* ub;
    const double* x;
    pseudocost_table* pc;
    std::int32_t* mark;    // per row: -1 unmarked, block number, or -2 linking
    std::int32_t* kind;    // per row
    std::int32_t* count;   // per row: blocks agreeing with block 0
    unsigned char* seen;   // per row: a coefficient of block 0 remembered
    double* coef;          // per row
    double* minact;
    double* maxact;
    std::int32_t* order;   // blocks of the pattern in their current order
    unsigned char* split;  // split mark before a block's place
    double* key;
    std::uint64_t work;
    std::int64_t fixed;
};

// Moves the activity bounds of the kinded rows of column j for a change of
// its lower (lower = true) or upper bound by delta. The change is shrunk
// by one rounding step so that the bounds stay valid.
void shift_activities(fixing_run& r, std::int32_t j, double delta, bool lower) {
    const lp_data* d = r.d;
    const double moved = delta * kDown;
    for (std::int64_t e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e) {
        const std::int32_t row = d->matind[e];
        if (r.kind[row] == 0) continue;
        const double a = d->matval[e];
        if ((a > 0) == lower) {
            r.minact[row] += a * moved;
        } else {
            r.maxact[row] += a * moved;
        }
    }
    r.work += static_cast<std::uint64_t>(d->matcnt[j]);
}

// Blocks forced when at most q of g may leave their bound; a negative q (a
// row already violated) forces more than g, which the caller reads as a
// contradiction.
std::int32_t forced(std::int32_t g, double q) { return q < 0 ? g + 1 : static_cast<std::int32_t>(g - q); }

struct candidate {
    std::int32_t pos = -1;
    std::int32_t n = 0;
    std::int32_t k = 0;
    std::int32_t below = 0;  // X: blocks at their lower bound in the LP
    std::int32_t above = 0;  // Y: blocks at their upper bound
    double score = 0.0;
};

// Step d for the group of blocks order[first .. first + g - 1]. Returns 1
// when the row counts contradict each other (the caller stops).
int choose(fixing_run& r, const sym_group* grp, std::int32_t pat, std::int32_t first, std::int32_t g,
           candidate* best) {
    const lp_data* d = r.d;
    const std::int32_t len = grp->block_len[pat];
    const std::int32_t* cols = grp->cols + grp->start[pat];
    for (std::int32_t p = 0; p < len; ++p) {
        const std::int32_t c = cols[static_cast<std::int64_t>(r.order[first]) * len + p];
        if (d->ctype[c] == 'C' || infinite(r.lb[c]) || infinite(r.ub[c]) || r.lb[c] == r.ub[c]) continue;
        std::int32_t below = 0, above = 0;
        double u = 1.0, v = 1.0;
        if (r.x != nullptr) {
            u = v = kNoEstimate;
            for (std::int32_t b = first; b < first + g; ++b) {
                const std::int32_t col = cols[static_cast<std::int64_t>(r.order[b]) * len + p];
                const double xv = r.x[col];
                const bool lo = xv < r.lb[col] + kFloorTol, hi = xv > r.ub[col] - kFloorTol;
                below += lo ? 1 : 0;
                above += hi ? 1 : 0;
                if (!lo && !hi && r.pc != nullptr) {
                    u = std::min(u, pc_estimate(r.env, r.pc, col, r.lb[col] - xv));
                    v = std::min(v, pc_estimate(r.env, r.pc, col, r.ub[col] - xv));
                } else if (!lo && !hi) {
                    u = std::min(u, 1.0);
                    v = std::min(v, 1.0);
                }
            }
        }
        for (std::int64_t e = d->matbeg[c], end = e + d->matcnt[c]; e < end; ++e) {
            const std::int32_t row = d->matind[e];
            if (r.kind[row] == 0 || r.count[row] != grp->blocks[pat]) continue;
            const double a = d->matval[e];
            const int kd = r.kind[row];
            std::int32_t n = 0, k = 0;
            double q = 0;
            bool has = false;
            if ((kd & kKindUpper) != 0 && a > 0) {
                q = std::floor((d->rhs[row] - r.minact[row]) / a + kFloorTol);
                has = true;
            } else if ((kd & kKindLower) != 0 && a < 0) {
                q = std::floor((d->rhs[row] - r.maxact[row]) / a + kFloorTol);
                has = true;
            }
            if (has && g > q) n = forced(g, q);
            has = false;
            if ((kd & kKindLower) != 0 && a > 0) {
                q = std::floor((r.maxact[row] - d->rhs[row]) / a + kFloorTol);
                has = true;
            } else if ((kd & kKindUpper) != 0 && a < 0) {
                q = std::floor((r.minact[row] - d->rhs[row]) / a + kFloorTol);
                has = true;
            }
            if (has && g > q) k = forced(g, q);
            if (n > g - k) return 1;
            double t = 0.0;
            if (n > below && u < kNoEstimate) t += (n - below) * u;
            if (k > above && v < kNoEstimate) t += (k - above) * v;
            if (t > best->score || (t == best->score && n + k > best->n + best->k)) {
                best->pos = p;
                best->n = n;
                best->k = k;
                best->below = below;
                best->above = above;
                best->score = t;
            }
        }
        r.work += static_cast<std::uint64_t>(d->matcnt[c]) + static_cast<std::uint64_t>(g);
    }
    return 0;
}

// Step e: fixes the chosen counts on the group's blocks and sets the split
// marks. false when the candidate would not change the LP solution.
bool apply(fixing_run& r, const sym_group* grp, std::int32_t pat, std::int32_t first, std::int32_t g,
           const candidate& best) {
    const std::int32_t more = std::max(best.n - best.below, 0) + std::max(best.k - best.above, 0);
    if (best.pos < 0 || best.n + best.k < 1 || (r.x != nullptr && more < 1)) return false;
    const std::int32_t len = grp->block_len[pat];
    const std::int32_t* cols = grp->cols + grp->start[pat];
    auto col_at = [&](std::int32_t b) { return cols[static_cast<std::int64_t>(r.order[b]) * len + best.pos]; };
    if (r.x != nullptr) {
        for (std::int32_t i = 0; i < g; ++i) r.key[i] = r.x[col_at(first + i)];
        sort_dbl_desc_int(g, r.key, r.order + first, clk_current(r.env));
    }
    for (std::int32_t i = 0; i < best.k; ++i) {
        const std::int32_t c = col_at(first + i);
        if (r.lb[c] == r.ub[c]) continue;
        shift_activities(r, c, r.ub[c] - r.lb[c], true);
        r.lb[c] = r.ub[c];
        ++r.fixed;
    }
    for (std::int32_t i = g - best.n; i < g; ++i) {
        const std::int32_t c = col_at(first + i);
        if (r.lb[c] == r.ub[c]) continue;
        shift_activities(r, c, r.lb[c] - r.ub[c], false);
        r.ub[c] = r.lb[c];
        ++r.fixed;
    }
    for (std::int32_t i = 1; i < g; ++i) {
        const std::int32_t c = col_at(first + i), prev = col_at(first + i - 1);
        if (r.lb[c] != r.lb[prev] || r.ub[c] != r.ub[prev]) r.split[first + i] = 1;
    }
    return true;
}

// Steps a to f for pattern pat. Returns 1 when the routine must stop.
int fix_pattern(fixing_run& r, const sym_group* grp, std::int32_t pat) {
    const lp_data* d = r.d;
    const std::int32_t f = grp->blocks[pat], len = grp->block_len[pat];
    const std::int32_t* cols = grp->cols + grp->start[pat];
    if (f < 2 || len < 1) return 0;
    for (std::int32_t b = 1; b < f; ++b)
        for (std::int32_t p = 0; p < len; ++p) {
            const std::int32_t c0 = cols[p], c = cols[static_cast<std::int64_t>(b) * len + p];
            if (std::fabs(r.lb[c] - r.lb[c0]) > kEqualTol || std::fabs(r.ub[c] - r.ub[c0]) > kEqualTol) return 0;
        }
    // Rows whose coefficients agree over all blocks, position by position.
    for (std::int32_t p = 0; p < len; ++p) {
        const std::int32_t c0 = cols[p];
        for (std::int64_t e = d->matbeg[c0], end = e + d->matcnt[c0]; e < end; ++e) {
            const std::int32_t row = d->matind[e];
            if (r.kind[row] == 0) continue;
            r.count[row] = 1;
            r.coef[row] = d->matval[e];
            r.seen[row] = 1;
        }
        for (std::int32_t b = 1; b < f; ++b) {
            const std::int32_t c = cols[static_cast<std::int64_t>(b) * len + p];
            for (std::int64_t e = d->matbeg[c], end = e + d->matcnt[c]; e < end; ++e) {
                const std::int32_t row = d->matind[e];
                if (r.seen[row] == 0) {
                    r.count[row] = 0;
                } else if (std::fabs(d->matval[e] - r.coef[row]) < kEqualTol) {
                    ++r.count[row];
                }
            }
            r.work += static_cast<std::uint64_t>(d->matcnt[c]);
        }
        for (std::int64_t e = d->matbeg[c0], end = e + d->matcnt[c0]; e < end; ++e) r.seen[d->matind[e]] = 0;
    }
    for (std::int32_t b = 0; b < f; ++b) {
        r.order[b] = b;
        r.split[b] = 0;
    }
    int stop = 0;
    std::int32_t first = 0;
    while (first < f && stop == 0) {
        std::int32_t end = first + 1;
        while (end < f && r.split[end] == 0) ++end;
        const std::int32_t g = end - first;
        candidate best;
        if (g >= 2) stop = choose(r, grp, pat, first, g, &best);
        // A group that received fixings is examined again from its start.
        if (stop == 0 && g >= 2 && apply(r, grp, pat, first, g, best)) continue;
        first = end;
    }
    for (std::int32_t p = 0; p < len; ++p) {
        const std::int32_t c0 = cols[p];
        for (std::int64_t e = d->matbeg[c0], end = e + d->matcnt[c0]; e < end; ++e) r.count[d->matind[e]] = 0;
    }
    return stop;
}

}  // namespace

int sym_root_fixing(zlmenv* env, zlmlp* lp, mip_solve_state* state, const sym_group* group, const double* x) {
    if (group == nullptr || group->npatterns <= 0) return 0;
    if (lp == nullptr || lp->data == nullptr || state == nullptr || state->global_lb == nullptr ||
        state->global_ub == nullptr)
        return 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    if (d->ctype == nullptr || group->n_cols > n) return 0;
    std::int32_t max_blocks = 1;
    for (std::int32_t k = 0; k < group->npatterns; ++k) max_blocks = std::max(max_blocks, group->blocks[k]);
    env_array<std::int32_t> mark(env, m), kind(env, m), count(env, m), order(env, max_blocks);
    env_array<unsigned char> seen(env, m), split(env, max_blocks);
    env_array<double> coef(env, m), minact(env, m), maxact(env, m), key(env, max_blocks);
    env_array<std::int32_t> mininf(env, m), maxinf(env, m);
    if (mark.p == nullptr || kind.p == nullptr || count.p == nullptr || order.p == nullptr || seen.p == nullptr ||
        split.p == nullptr || coef.p == nullptr || minact.p == nullptr || maxact.p == nullptr || key.p == nullptr ||
        mininf.p == nullptr || maxinf.p == nullptr)
        return ZLMERR_NO_MEMORY;
    fixing_run r{env,    d,       state->global_lb, state->global_ub, x,       state->pc_table,
                 mark.p, kind.p,  count.p,          seen.p,           coef.p,  minact.p,
                 maxact.p, order.p, split.p,        key.p,            0,       0};
    std::fill_n(mark.p, m, -1);
    std::fill_n(kind.p, m, 0);
    std::fill_n(count.p, m, 0);
    std::fill_n(seen.p, m, 0);
    // Linking rows: touched by the non-continuous columns of two different
    // blocks among the first two blocks of each pattern.
    for (std::int32_t k = 0; k < group->npatterns; ++k) {
        const std::int32_t len = group->block_len[k];
        const std::int32_t* cols = group->cols + group->start[k];
        for (std::int32_t b = 0; b < std::min(2, group->blocks[k]); ++b) {
            const std::int32_t number = 2 * k + b;
            for (std::int32_t p = 0; p < len; ++p) {
                const std::int32_t c = cols[static_cast<std::int64_t>(b) * len + p];
                if (d->ctype[c] == 'C') continue;
                for (std::int64_t e = d->matbeg[c], end = e + d->matcnt[c]; e < end; ++e) {
                    const std::int32_t row = d->matind[e];
                    if (d->matval[e] == 0.0) continue;
                    if (mark.p[row] == -1) {
                        mark.p[row] = number;
                    } else if (mark.p[row] >= 0 && mark.p[row] != number) {
                        mark.p[row] = -2;
                    }
                }
                r.work += static_cast<std::uint64_t>(d->matcnt[c]);
            }
        }
    }
    std::fill_n(minact.p, m, 0.0);
    std::fill_n(maxact.p, m, 0.0);
    std::fill_n(mininf.p, m, 0);
    std::fill_n(maxinf.p, m, 0);
    for (std::int32_t j = 0; j < n; ++j) {
        const double lo = r.lb[j], hi = r.ub[j];
        for (std::int64_t e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e) {
            const std::int32_t row = d->matind[e];
            if (mark.p[row] != -2) continue;
            const double a = d->matval[e];
            const double for_min = a > 0 ? lo : hi, for_max = a > 0 ? hi : lo;
            if (infinite(for_min)) {
                ++mininf.p[row];
            } else {
                minact.p[row] += widen_down(a * for_min);
            }
            if (infinite(for_max)) {
                ++maxinf.p[row];
            } else {
                maxact.p[row] += widen_up(a * for_max);
            }
        }
    }
    r.work += static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    for (std::int32_t i = 0; i < m; ++i) {
        if (mark.p[i] != -2) continue;
        const char s = d->sense[i];
        int kd = 0;
        if ((s == 'L' || s == 'E') && mininf.p[i] == 0) kd |= kKindUpper;
        if ((s == 'G' || s == 'E') && maxinf.p[i] == 0) kd |= kKindLower;
        kind.p[i] = kd;
    }
    for (std::int32_t k = 0; k < group->npatterns; ++k)
        if (fix_pattern(r, group, k) != 0) break;
    clk_charge_env(env, r.work);
    if (r.fixed > 0 && x != nullptr && lp->copy2 != nullptr)
        return node_set_lp_bounds(env, lp->copy2, m, state->global_lb, state->global_ub, nullptr);
    return 0;
}

}  // namespace zelmo

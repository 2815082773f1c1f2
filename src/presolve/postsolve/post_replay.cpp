// The replay of the postsolve records on original-size vectors: each record
// undoes one reduction, newest first, and fills in the values, the duals and
// the basis statuses of the rows and columns that reduction took away.
//
// Inside the replay every dual and reduced cost is in minimising form: the
// duals and reduced costs of the presolved problem and every cost a record
// keeps are multiplied by the objective factor g on the way in.
#include <cmath>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/postsolve/post_replay_ctx.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamEpOpt = 1014;
constexpr double kTiny = 1e-10;
constexpr double kInf = 1e20;

bool in_reduced(const replay_ctx& c, std::int32_t j) { return c.ps->col_map != nullptr && c.ps->col_map[j] >= 0; }

double orig_lb(const replay_ctx& c, std::int32_t j) { return j < c.nbounds ? c.orig_lb[j] : -kInf; }
double orig_ub(const replay_ctx& c, std::int32_t j) { return j < c.nbounds ? c.orig_ub[j] : kInf; }

// The reduced cost of a removed column from its cost and entries.
double removed_dj(replay_ctx& c, const postsolve_record* r) {
    double d = r->a * c.g;
    for (std::int32_t k = 0; k < r->count; ++k) d -= c.pi[r->ind[k]] * r->val[k];
    c.work += static_cast<std::uint64_t>(r->count);
    return d;
}

// Kinds 1 and 2: the column moved as far as its rows allow. The payload is
// read backwards in row groups: terms, then the group's constant under the
// complemented row, then the row's own entry, which is skipped.
void replay_push(replay_ctx& c, const postsolve_record* r, bool down) {
    const std::int32_t j = r->index;
    double best = down ? r->c : r->b;
    std::int32_t winner = -1;
    double sum = 0.0;
    for (std::int32_t p = r->count - 1; p >= 1; --p) {
        if (r->ind[p] >= 0) {
            sum += c.x[r->ind[p]] * r->val[p];
            continue;
        }
        const std::int32_t row = -1 - r->ind[p];
        const double cand = sum + r->val[p];
        if (c.basis) c.rstat[row] = 1;
        if (down ? cand < best : cand > best) {
            best = cand;
            winner = row;
        }
        sum = 0.0;
        --p;
    }
    c.work += static_cast<std::uint64_t>(r->count);
    c.x[j] = best;
    if (!c.basis) return;
    if (winner < 0) {
        c.cstat[j] = down ? kAtUpper : kAtLower;
    } else {
        c.cstat[j] = kBasic;
        c.rstat[winner] = kAtLower;
    }
}

// Kinds 3, 4 and 5: a removed column at a value.
void replay_removed(replay_ctx& c, const postsolve_record* r, const postsolve_record* newer) {
    const std::int32_t j = r->index;
    const double v = r->kind == kPsFixAtUpper ? r->c : r->b;
    c.x[j] = v;
    if (c.duals) {
        const double d = removed_dj(c, r);
        if (!c.split) {
            c.P[j] += d;
        } else if (r->kind != kPsFixedColumn && d > kTiny && std::fabs(v) <= kTiny &&
                   !(newer != nullptr && newer->kind == kPsQcFixedColumn && newer->index == j)) {
            c.S[j] += d;
        } else {
            c.P[j] += d - c.S[j];
        }
    }
    if (!c.basis) return;
    if (r->kind == kPsFixedColumn) c.cstat[j] = c.P[j] >= -c.tol ? kAtLower : kAtUpper;
    else c.cstat[j] = r->kind == kPsFixAtLower ? kAtLower : kAtUpper;
}

// Kinds 6 and 7: a singleton row turned into a bound of its column.
void replay_singleton_bound(replay_ctx& c, const postsolve_record* r) {
    if (!c.duals) return;
    const bool lower = r->kind == kPsRowSingletonLower;
    const std::int32_t i = r->index;
    const std::int32_t j = r->ind[0];
    const double a = r->val[0];
    if (c.ps->keep_mode != 0 && in_reduced(c, j)) {
        const bool pass = lower ? orig_lb(c, j) <= r->b + kTiny : orig_ub(c, j) >= r->c - kTiny;
        if (!pass) return;
    }
    const double ratio = c.P[j] / a;
    const std::int32_t at = lower ? kAtLower : kAtUpper;
    if (!c.nobasis && c.basis) {
        if (c.cstat[j] == at) {
            c.cstat[j] = kBasic;
            c.rstat[i] = kAtLower;
            c.pi[i] = ratio;
            c.P[j] = 0.0;
        } else {
            c.rstat[i] = kBasic;
        }
    } else {
        // The column's reduced cost points at the bound the row gave: the
        // row carries it.
        const double p = c.P[j];
        if (lower ? p > 0.0 : p < 0.0) {
            c.pi[i] = ratio;
            if (!c.split) c.P[j] = 0.0;
        } else if (p == 0.0) {
            c.pi[i] = 0.0;
        }
    }
    if (c.split) {
        if (lower ? c.P[j] > -kTiny : c.P[j] < kTiny) c.P[j] = 0.0;
    }
}

// Kinds 9 and 10: a row forced at its minimum or maximum activity.
void replay_forcing(replay_ctx& c, const postsolve_record* r, const postsolve_record* newer) {
    if (!c.duals) return;
    const bool at_min = r->kind == kPsForcingRowMin;
    const std::int32_t i = r->index;
    const bool statuses = c.basis && !c.split;
    // In split mode a column whose entry the newer neighbour marks negative
    // is judged by both parts of its reduced cost.
    auto both_parts = [&](std::int32_t k) {
        return c.split && newer != nullptr && k < newer->count && newer->ind != nullptr && newer->ind[k] < 0;
    };
    double y = 0.0;
    std::int32_t win = -1;
    for (std::int32_t k = 0; k < r->count; ++k) {
        const std::int32_t col = r->ind[k];
        const double a = r->val[k];
        const double p = both_parts(k) ? c.P[col] + c.S[col] : c.P[col];
        const bool low_side = at_min ? a > 0.0 : a < 0.0;
        if (statuses) c.cstat[col] = low_side ? kAtLower : kAtUpper;
        const bool cand = low_side ? p < 0.0 : p > 0.0;
        if (!cand) continue;
        const double ratio = p / a;
        if (at_min ? ratio < 0.0 && (win < 0 || ratio < y) : ratio > 0.0 && (win < 0 || ratio > y)) {
            y = ratio;
            win = k;
        }
    }
    c.work += 2 * static_cast<std::uint64_t>(r->count);
    if (win < 0) {
        if (statuses) c.rstat[i] = kBasic;
        return;
    }
    if (statuses) {
        c.rstat[i] = kAtLower;
        c.cstat[r->ind[win]] = kBasic;
    }
    c.pi[i] = y;
    for (std::int32_t k = 0; k < r->count; ++k) {
        const std::int32_t col = r->ind[k];
        const double a = r->val[k];
        if (both_parts(k)) {
            const double q = c.P[col] - a * y + c.S[col];
            if (q < -kTiny) {
                c.P[col] = q;
                c.S[col] = 0.0;
            } else if (q > kTiny) {
                c.S[col] = q;
                if (c.P[col] < kTiny) c.P[col] = 0.0;
            } else if (at_min) {
                c.P[col] = 0.0;
            } else {
                c.S[col] = 0.0;
                if (c.P[col] < kTiny) c.P[col] = 0.0;
            }
        } else {
            c.P[col] -= a * y;
            if (c.split && std::fabs(c.P[col]) <= kTiny) c.P[col] = 0.0;
        }
    }
}

// The value of a column solved from an equality row: positions from first
// on hold the other terms.
double solved_value(replay_ctx& c, const postsolve_record* r, std::int32_t j, std::int32_t first) {
    c.x[j] = 0.0;
    double s = r->val[2];
    for (std::int32_t p = first; p < r->count; ++p) s -= c.x[r->ind[p]] * r->val[p];
    c.work += static_cast<std::uint64_t>(r->count);
    return s / r->val[0];
}

// Kinds 11, 13 and 14: a column solved from an equality row.
void replay_solved_column(replay_ctx& c, const postsolve_record* r) {
    const std::int32_t i = r->index;
    const std::int32_t j = r->ind[0];
    const double a = r->val[0];
    c.x[j] = solved_value(c, r, j, 3);
    if (c.duals) {
        if (r->kind == kPsFreeColumnSingleton) {
            c.pi[i] = r->val[1] / a;
            c.P[j] = 0.0;
            if (c.split) c.S[j] = 0.0;
        } else {
            c.pi[i] += r->val[1] / a;
            (c.split ? c.S[j] : c.P[j]) = r->val[1] - c.pi[i] * a;
        }
    }
    if (!c.basis) return;
    if (r->kind == kPsFreeColumnSingleton) {
        c.cstat[j] = kBasic;
    } else if (c.cstat[j] == -1) {
        const std::int32_t rs = c.rstat[i];
        c.cstat[j] = r->kind == kPsSlackSingletonLower ? rs : 2 - rs;
    }
    c.rstat[i] = kAtLower;
}

// Kinds 15 and 27: a column substituted out through a row.
void replay_aggregated(replay_ctx& c, const postsolve_record* r) {
    const std::int32_t j = r->index;
    const std::int32_t row = r->ind[1];
    const double a = r->val[1];
    const std::int32_t n = r->count;
    const std::int32_t e = r->ind[n + 2];
    double s = r->val[n + 2];
    for (std::int32_t p = n + 3; p < e; ++p) s -= c.x[r->ind[p]] * r->val[p];
    c.x[j] = s / a;
    c.work += static_cast<std::uint64_t>(e > 0 ? e : 0);
    if (c.duals) {
        double t = r->val[0] * c.g;
        for (std::int32_t p = 2; p < n + 2; ++p) t -= c.pi[r->ind[p]] * r->val[p];
        c.pi[row] = t / a;
        (c.split ? c.S[j] : c.P[j]) = 0.0;
    }
    if (!c.basis) return;
    c.rstat[row] = r->kind == kPsAggregatedIneq && c.cstat[j] == kBasic ? kBasic : kAtLower;
    c.cstat[j] = kBasic;
}

// Kinds 16, 17 and 18: a doubleton equation whose removed column's bounds
// went onto the kept column.
void replay_doubleton(replay_ctx& c, const postsolve_record* r) {
    const std::int32_t i = r->index;
    const std::int32_t j = r->ind[0];
    const std::int32_t k = r->ind[1];
    const double aj = r->val[0];
    const double ak = r->val[1];
    c.x[k] = (r->val[2] - aj * c.x[j]) / ak;
    if (!c.duals) return;
    const int kind = r->kind;
    const bool lower_moved = kind == kPsTwoEntryLower;
    const bool upper_moved = kind == kPsTwoEntryUpper;
    // The gate: a kept column whose original bound is tighter than the one
    // moved onto it never rested on the moved bound.
    if (c.ps->keep_mode != 0 && in_reduced(c, j)) {
        const bool test_lower = lower_moved || (kind == kPsTwoEntryBoth &&
                                                (c.basis && !c.nobasis ? c.cstat[j] == kAtLower : !(c.P[j] < 0.0)));
        const bool test_upper = upper_moved || (kind == kPsTwoEntryBoth &&
                                                (c.basis && !c.nobasis ? c.cstat[j] == kAtUpper : c.P[j] < 0.0));
        if (test_lower && !(r->b + kTiny >= orig_lb(c, j))) return;
        if (test_upper && !(r->c - kTiny <= orig_ub(c, j))) return;
    }
    if (c.split) {
        double d;
        if (lower_moved) {
            d = c.P[j] > 0.0 ? c.P[j] : 0.0;
            if (c.P[j] > -kTiny) c.P[j] = 0.0;
        } else if (upper_moved) {
            d = c.P[j] < 0.0 ? c.P[j] : 0.0;
            if (c.P[j] < kTiny) c.P[j] = 0.0;
        } else {
            d = c.P[j];
            c.P[j] = 0.0;
        }
        const double pi_new = c.pi[i] + d / aj;
        const double m = ak * (c.pi[i] - pi_new);
        c.pi[i] = pi_new;
        const std::int32_t tag = r->count > 2 ? r->ind[2] : 0;
        if ((m > kTiny && (tag == -4 || tag == -2)) || (m < -kTiny && (tag == -4 || tag == -3))) c.P[k] += m;
        else c.S[k] += m;
        return;
    }
    const double d = c.P[j];
    if (c.basis && !c.nobasis) {
        const std::int32_t old = c.cstat[j];
        const bool transfer = (lower_moved && old == kAtLower) || (upper_moved && old == kAtUpper) ||
                              (kind == kPsTwoEntryBoth && (old == kAtLower || old == kAtUpper));
        if (!transfer) {
            // The kept column tells nothing: the removed column follows the
            // row, which stays basic.
            if (c.cstat[k] == -1) c.cstat[k] = kBasic, c.rstat[i] = kAtLower;
            return;
        }
        const double pi_new = c.pi[i] + d / aj;
        c.P[k] = (c.pi[i] - pi_new) * ak;
        c.pi[i] = pi_new;
        c.cstat[j] = kBasic;
        c.P[j] = 0.0;
        // The row now carries a dual: its slack leaves the basis.
        c.rstat[i] = kAtLower;
        if (c.duals_feasible && c.P[k] < -c.tol) {
            c.cstat[k] = kAtUpper;
        } else if (c.duals_feasible && c.P[k] > c.tol) {
            c.cstat[k] = kAtLower;
        } else if (old == kAtLower) {
            c.cstat[k] = aj * ak >= 0.0 ? kAtUpper : kAtLower;
        } else {
            c.cstat[k] = aj * ak <= 0.0 ? kAtUpper : kAtLower;
        }
        return;
    }
    const bool transfer = (lower_moved && d >= 0.0) || (upper_moved && d <= 0.0) || (kind == kPsTwoEntryBoth && d != 0.0);
    if (!transfer) return;
    const double pi_new = c.pi[i] + d / aj;
    c.P[k] = (c.pi[i] - pi_new) * ak;
    c.pi[i] = pi_new;
    c.P[j] = 0.0;
}

// Kinds 19 and 21: duplicate columns merged into one.
void replay_duplicate(replay_ctx& c, const postsolve_record* r) {
    const std::int32_t j = r->index;
    const std::int32_t k = r->ind[2];
    const double alpha = r->val[2];
    const double v = c.x[j];
    const std::int32_t old = c.basis ? c.cstat[j] : -1;
    if (r->kind == kPsDuplicateFreeMerge) {
        if (c.basis && !c.nobasis && old == kFreeSuper) {
            c.x[j] = r->val[0];
            c.x[k] = r->val[1];
            c.cstat[j] = r->ind[0];
            c.cstat[k] = r->ind[1];
        } else if ((v >= 0.0 && r->ind[0] == kAtLower) || (v < 0.0 && r->ind[0] == kAtUpper)) {
            c.x[k] = r->val[1];
            c.x[j] = r->val[0] + v;
            if (c.basis) c.cstat[k] = r->ind[1];
        } else {
            c.x[k] = v * alpha + r->val[1];
            c.x[j] = r->val[0];
            if (c.basis) {
                c.cstat[k] = old;
                c.cstat[j] = r->ind[0];
            }
        }
    } else {
        const double s = alpha > 0.0 ? 1.0 : -1.0;
        if ((r->val[1] / alpha + r->val[0]) * s < v * s) {
            c.x[k] = (v - r->val[0]) * alpha;
            c.x[j] = r->val[0];
            if (c.basis) {
                c.cstat[k] = alpha > 0.0 ? old : old == kFreeSuper ? kFreeSuper : 2 - old;
                c.cstat[j] = r->ind[0];
            }
        } else {
            c.x[k] = r->val[1];
            c.x[j] = v - r->val[1] / alpha;
            if (c.basis) c.cstat[k] = r->ind[1];
        }
    }
    if (c.duals) {
        c.P[k] = c.P[j] / alpha;
        if (c.split) c.S[k] = c.S[j] / alpha;
    }
}

// Kind 20: a column that served as the slack of its row.
void replay_slack_column(replay_ctx& c, const postsolve_record* r) {
    const std::int32_t j = r->index;
    const std::int32_t i = r->ind[0];
    const double a = r->val[0];
    // Without slacks (the primal uncrush gives them; other callers may not)
    // the column keeps its value rather than reading through nothing.
    const double t = c.slack != nullptr ? c.slack[i] / a : 0.0;
    auto absorb = [&] {
        c.x[j] = t;
        if (c.slack != nullptr) c.slack[i] = 0.0;
    };
    if (c.duals) c.P[j] = r->a * c.g - c.pi[i] * a;
    if (c.basis && !c.nobasis) {
        const std::int32_t rs = c.rstat[i];
        if (rs == kBasic || rs == kFreeSuper) {
            if (c.P[j] < -c.tol) {
                c.cstat[j] = kAtUpper;
            } else if (c.P[j] > c.tol) {
                c.cstat[j] = kAtLower;
            } else {
                c.cstat[j] = rs;
                c.rstat[i] = kAtLower;
                if (c.slack != nullptr) absorb();
            }
        } else {
            c.cstat[j] = r->b > -kInf ? kAtLower : kAtUpper;
        }
        return;
    }
    if (c.slack != nullptr && ((r->b <= -kInf && t < 0.0) || (r->c >= kInf && t > 0.0))) absorb();
}

// Kind 22: a row dominated by a parallel row.
void replay_parallel_rows(replay_ctx& c, const postsolve_record* r) {
    const std::int32_t i = r->index;
    const std::int32_t i2 = r->ind[2];
    if (c.duals && (c.nobasis || !c.basis || c.rstat[i] != kBasic)) {
        const char sense = static_cast<char>(r->ind[0]);
        if ((sense == 'L' && c.pi[i] > c.tol) || (sense == 'G' && c.pi[i] < -c.tol)) {
            c.pi[i2] = c.pi[i] * r->val[2];
            c.pi[i] = 0.0;
        }
    }
    if (c.basis && !c.nobasis) {
        c.rstat[i2] = c.rstat[i];
        c.rstat[i] = kBasic;
    }
}

int replay_record(replay_ctx& c, const postsolve_record* r, const postsolve_record* newer) {
    presolve_state* ps = c.ps;
    const std::int32_t j = r->index;
    switch (r->kind) {
        case kPsDualFixDown:
        case kPsDualFixUp:
            replay_push(c, r, r->kind == kPsDualFixDown);
            return 0;
        case kPsFixedColumn:
        case kPsFixAtLower:
        case kPsFixAtUpper:
            replay_removed(c, r, newer);
            return 0;
        case kPsRowSingletonLower:
        case kPsRowSingletonUpper:
            replay_singleton_bound(c, r);
            return 0;
        case kPsRowSingletonFixed: {
            const std::int32_t col = r->ind[0];
            const double a = r->val[0];
            c.x[col] = r->a / a;
            if (c.duals) {
                c.pi[j] = c.P[col] / a;
                c.P[col] = 0.0;
            }
            if (c.basis && !c.nobasis) {
                c.cstat[col] = kBasic;
                c.rstat[j] = kAtLower;
            }
            return 0;
        }
        case kPsForcingRowMin:
        case kPsForcingRowMax:
            replay_forcing(c, r, newer);
            return 0;
        case kPsFreeColumnSingleton:
        case kPsSlackSingletonLower:
        case kPsSlackSingletonUpper:
            replay_solved_column(c, r);
            return 0;
        case kPsFixAtZero:
            c.x[j] = 0.0;
            if (c.duals) c.P[j] = removed_dj(c, r);
            if (c.basis && !c.nobasis) c.cstat[j] = kFreeSuper;
            return 0;
        case kPsAggregated:
        case kPsAggregatedIneq:
            replay_aggregated(c, r);
            return 0;
        case kPsTwoEntryLower:
        case kPsTwoEntryBoth:
        case kPsTwoEntryUpper:
            replay_doubleton(c, r);
            return 0;
        case kPsDuplicateFreeMerge:
        case kPsDuplicateSplitMerge:
            replay_duplicate(c, r);
            return 0;
        case kPsSingletonDualBound:
            replay_slack_column(c, r);
            return 0;
        case kPsParallelRows:
            replay_parallel_rows(c, r);
            return 0;
        case kPsQuadraticFix:
            ps->duals_unavailable = 1;
            c.x[j] = r->b;
            if (c.duals) c.P[j] = r->a * c.g;
            if (c.basis && !c.nobasis)
                c.cstat[j] = c.P[j] > 0.0 ? kAtLower : c.P[j] < 0.0 ? kAtUpper : kBasic;
            return 0;
        case kPsQColumn: {
            if (!c.duals) return 0;
            ps->duals_unavailable = 1;
            // The column's Q terms at the point: its diagonal times its
            // fixed value (kept in a), and the entries of the columns still
            // active when it left. A reduced cost without the diagonal made
            // the singleton row that fixed the column take a wrong dual.
            double s = r->a;
            for (std::int32_t k = 0; k < r->count; ++k) s += c.x[r->ind[k]] * r->val[k];
            c.work += static_cast<std::uint64_t>(r->count);
            c.P[j] = c.g * s;
            return 0;
        }
        case kPsRangeColumn:
            if (c.basis && !c.nobasis && c.cstat[j] == kBasic && r->ind[0] >= 0) c.rstat[r->ind[0]] = kBasic;
            return 0;
        case kPsForcingRowQc:
            return 0;
        case kPsRowCombination:
            // r was rewritten as r + m * l: r's dual weighed on l too.
            if (c.duals) c.pi[r->ind[0]] += r->val[0] * c.pi[j];
            return 0;
        default:
            return post_replay_split_kind(c, r, newer);
    }
}

// Columns fixed at a bound without a record: their bound, and their reduced
// cost from the duals.
void fill_fixed_columns(replay_ctx& c) {
    const lp_data* d = c.lp->data;
    const std::int32_t n = std::max(d->ncols_rng, d->ncols);
    const std::int32_t* map = c.ps->col_map;
    const bool scaled = lp_is_scaled(c.lp) != 0;
    for (std::int32_t j = 0; j < n && j < c.ncols; ++j) {
        if (map[j] != kColAtLower && map[j] != kColAtUpper) continue;
        double v = map[j] == kColAtLower ? d->lb[j] : d->ub[j];
        if (scaled) v /= d->colscale[j];
        c.x[j] = v;
        if (!c.duals) continue;
        double dj = j < d->ncols ? d->obj[j] * c.g : 0.0;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t i = d->matind[p];
            dj -= c.pi[i] * (scaled ? d->rowscale[i] : 1.0) * d->matval[p];
        }
        if (scaled) dj *= d->colscale[j];
        c.P[j] = dj;
        c.work += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    c.work += static_cast<std::uint64_t>(n);
}

}  // namespace

// The older primal uncrush: only the records that give a column a value from
// the values already known; the others (doubleton equations and slack
// columns among them) leave x as it is.
void post_replay_primal_only(zlmenv* env, zlmlp* lp, double* x) {
    presolve_state* ps = lp->presolve;
    replay_ctx c{};
    c.env = env;
    c.lp = lp;
    c.ps = ps;
    c.nobasis = true;
    c.x = x;
    c.g = ps->obj_sense;
    c.ncols = ps->orig_cols;
    c.nrows = ps->orig_rows;
    const postsolve_record* newer = nullptr;
    for (const postsolve_record* r = ps->reduction_list; r != nullptr; newer = r, r = r->next) {
        c.work += 3;
        switch (r->kind) {
            case kPsDualFixDown:
            case kPsDualFixUp:
            case kPsFixedColumn:
            case kPsFixAtLower:
            case kPsFixAtUpper:
            case kPsRowSingletonFixed:
            case kPsFreeColumnSingleton:
            case kPsFixAtZero:
            case kPsSlackSingletonLower:
            case kPsSlackSingletonUpper:
            case kPsAggregated:
            case kPsDuplicateFreeMerge:
            case kPsDuplicateSplitMerge:
            case kPsQuadraticFix:
            case kPsQcShift:
            case kPsAggregatedIneq:
                (void)replay_record(c, r, newer);
                break;
            default:
                break;
        }
    }
    clk_charge_env(env, c.work);
}

int presolve_uncrush(zlmenv* env, zlmlp* lp, std::int32_t* rstat, std::int32_t* cstat, double* x,
                     double* slack, double* pi, double* dj, int nobasis, int fill_fixed,
                     int duals_feasible, int split, const double* cone_values,
                     const double* cone_objective, const void*, qc_vector* qc_vectors,
                     double* dj_out) {
    presolve_state* ps = lp->presolve;
    replay_ctx c{};
    c.env = env;
    c.lp = lp;
    c.ps = ps;
    c.basis = cstat != nullptr;
    c.duals = pi != nullptr || cstat != nullptr;
    c.nobasis = nobasis != 0;
    c.split = split != 0;
    c.duals_feasible = duals_feasible != 0;
    c.rstat = rstat;
    c.cstat = cstat;
    c.x = x;
    c.slack = slack;
    c.pi = pi;
    c.g = ps->obj_sense;
    c.tol = env != nullptr ? param_dbl(env, kParamEpOpt) : 1e-6;
    c.ncols = ps->orig_cols;
    c.ncones = (ps->n_qconstr > 0 ? ps->n_qconstr : 0) + (ps->qc_objective_cone != 0 ? 1 : 0);
    c.nrows = ps->orig_rows;
    c.orig_lb = ps->orig_lb;
    c.orig_ub = ps->orig_ub;
    c.nbounds = ps->orig_lb != nullptr && ps->orig_ub != nullptr ? std::max(lp->data->ncols_rng, lp->data->ncols) : 0;
    if (c.nbounds > c.ncols) c.nbounds = c.ncols;
    c.cone_values = cone_values;
    c.cone_objective = cone_objective;
    c.qc_vectors = qc_vectors;
    const std::int64_t n = c.ncols;
    double* fresh = nullptr;
    c.P = dj;
    if (c.split && c.duals) {
        fresh = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
        if (fresh == nullptr) return ZLMERR_NO_MEMORY;
        std::memset(fresh, 0, sizeof(double) * static_cast<std::size_t>(n));
        const bool qc_reduced = ps->reduced_lp != nullptr && lp_has_qconstr_type(ps->reduced_lp);
        if (ps->reduced_lp == nullptr || qc_reduced) {
            c.S = dj;
            c.P = fresh;
        } else {
            c.S = fresh;
        }
    }

    int rc = 0;
    const postsolve_record* newer = nullptr;
    for (const postsolve_record* r = ps->reduction_list; r != nullptr; newer = r, r = r->next) {
        c.work += 3;
        if (r->kind < 1 || (r->kind > kPsKindLast && r->kind != kPsRowCombination)) {
            ps->duals_unavailable = 1;
            continue;
        }
        rc = replay_record(c, r, newer);
        if (rc != 0) break;
    }

    if (rc == 0 && c.duals) {
        if (dj_out != nullptr) {
            for (std::int64_t j = 0; j < n; ++j) {
                dj_out[j] = c.P[j];
                if (c.split) {
                    dj_out[j] += c.S[j];
                    c.P[j] += c.S[j];
                }
            }
        } else if (c.split && c.P != dj) {
            // Without an output for the sum, dj (the secondary part) gets it.
            for (std::int64_t j = 0; j < n; ++j) c.P[j] += c.S[j];
        }
        if (c.P != dj) std::memcpy(dj, c.P, sizeof(double) * static_cast<std::size_t>(n));
        c.work += 2 * static_cast<std::uint64_t>(n);
        if (qc_vectors != nullptr && lp->qconstrs != nullptr) {
            const std::int32_t nq = ps->n_qconstr;
            for (std::int32_t q = 0; q < nq; ++q)
                for (std::int32_t k = 0; k < qc_vectors[q].count; ++k) dj[qc_vectors[q].ind[k]] += qc_vectors[q].val[k];
        }
    }
    if (rc == 0 && fill_fixed != 0) {
        if (!c.duals) c.P = nullptr;
        else c.P = dj;
        fill_fixed_columns(c);
        if (slack != nullptr) rc = qual_slack_from_x(env, lp, x, slack, 0);
    }
    post_replay_free_split(c);
    mem_free_env(env, &fresh);
    clk_charge_env(env, c.work);
    return rc;
}

}  // namespace zelmo

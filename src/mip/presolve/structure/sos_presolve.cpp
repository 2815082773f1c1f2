// The special ordered sets inside the MIP presolve: each set of the
// presolve's copy is settled by the bounds (too many members away from zero
// is infeasible; once the nonzero members are known the others are zero),
// or reduced by the rows that hold several of its members; then the copy is
// compacted and the members' marks renewed.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip.hpp"
#include "mip/presolve/structure/structure_passes.hpp"
#include "presolve/presolve.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Settles each set against the current column bounds and rewrites what is left of it as fixings at
// zero, row removals or binary columns. The pass walks the sets in order, decides a set from its
// forced nonzero members where it can, and otherwise hands it to the reduction call, which looks
// for a partition row and then compares row activities under the set's condition. The type byte
// carries the result: a set marked 'k' needs no more handling, and the compaction drops it. Row
// counts and coefficient slots are allocated once and shared by the reduction calls, so they must
// be neutral between two sets.
constexpr int kParamMessages = 1043;
// A member coefficient slot of a column that is no member of the set.
constexpr double kNoSlot = 1e20;

// Without a ctype array there are no integer columns, so the answer is true for every j.
bool continuous(const presolve_state* ps, std::int32_t j) {
    return ps->ctype == nullptr || ps->ctype[j] == 'C' || ps->ctype[j] == 'c';
}

// Bounded away from zero: the set has to count the member as nonzero.
bool nonzero_forced(const presolve_state* ps, std::int32_t j) {
    // A removed column (negative col_len) is judged by its lb alone and exactly, without a
    // tolerance.
    if (ps->col_len[j] < 0) return ps->lb[j] != 0.0;
    const double tol = continuous(ps, j) ? ps->feas_tol : ps->int_tol;
    // The sign does not matter, but zero has to be out of reach: bounds [1, 4] or [-4, -1] force
    // the member, [-1, 4] do not.
    return ps->lb[j] > tol || ps->ub[j] < -tol;
}

// Compares exactly, since a member is dropped from its set on this answer; with a tolerance, one
// that can still move slightly would escape the set.
bool off_zero(const presolve_state* ps, std::int32_t j) { return ps->lb[j] != 0.0 || ps->ub[j] != 0.0; }

// The scratch of one reduction call, given back neutral on every exit.
struct set_scratch {
    // The order of the fields matters, because the reduction call initialises this struct by
    // position.
    presolve_state* ps;
    const sos_data* s;
    std::int32_t set;
    std::int32_t* row_count;
    std::int32_t* row_list;
    std::int32_t listed = 0;
    double* slot;
    ~set_scratch() {
        // Undoes just the entries this set touched, so the cost follows the size of the set and
        // not the size of the problem.
        for (std::int32_t k = 0; k < listed; ++k) row_count[row_list[k]] = 0;
        for (std::int64_t q = s->begin[set]; q < s->begin[set + 1]; ++q) slot[s->index[q]] = kNoSlot;
    }
};

// The member contribution of an SOS2 span end that lies outside the
// partition row: it can reach its upper bound while its neighbour is at 1.
struct end_term {
    double value;
    int inf;  // +1 unbounded above, -1 below, 0 finite
};
// The neighbour is 1 here because the partition row sums to 1 and no third member may be nonzero.
// With c = 2, an upper bound of 3 and a neighbour coefficient of 1 the value is 2 * 3 + 1 = 7. The
// other extreme, the end at 0, is the neighbour's coefficient alone, which the callers already
// have in their range.
end_term span_end_term(const presolve_state* ps, std::int32_t j, double c, double c_neighbour) {
    if (ps->ub[j] >= kPreInf && c != 0.0) return {0.0, c > 0 ? 1 : -1};
    return {c * ps->ub[j] + c_neighbour, 0};
}

}  // namespace

// Returns 0 for a skipped column as well as for a fixed one, so a caller that counts fixings has
// to test col_len itself first.
int mpre_sos_fix_zero(zlmenv* env, presolve_state* ps, std::int32_t j) {
    // Removed already: its value is recorded, fixing it again would count
    // it twice.
    if (ps->col_len[j] < 0) return 0;
    int rc = pre_fix_column(env, ps, j, 0.0);
    if (rc == 0) rc = pre_fix_column_at_bound(env, ps, j, 2);
    return rc;
}

// Expects row_count all 0 and slot all kNoSlot on entry. A return of 0 covers both "nothing to
// gain" and "reduced"; a set that was turned into binaries is recognised by its type 'k', and
// fixed receives the number of members set to zero.
int mpre_sos_reduce_set(zlmenv* env, presolve_state* ps, std::int32_t s, std::int32_t* row_count,
                        std::int32_t* row_list, double* slot, std::int32_t* fixed) {
    detclock* ticks = pre_counter(env);
    const sos_data* sos = ps->sos_copy;
    *fixed = 0;
    // Declared before the first return, so that its destructor also cleans up after the early
    // exits and the error paths.
    set_scratch scratch{ps, sos, s, row_count, row_list, 0, slot};
    const std::int64_t b = sos->begin[s], e = sos->begin[s + 1];
    const bool sos2 = sos->type[s] == '2';
    std::int64_t h = -1, last = -1;
    std::uint64_t units = 0;
    // Members: the span of those that may be nonzero, and the rows holding
    // them counted.
    for (std::int64_t q = b; q < e; ++q) {
        const std::int32_t j = sos->index[q];
        // Everything below takes a member's range as 0 to ub, with c * ub as its extreme
        // contribution. A nonzero lower bound breaks that, so the set is left as it is.
        if (ps->lb[j] != 0.0) {
            clk_charge(ticks, units);
            return 0;
        }
        // The span runs from the first to the last member with a nonzero upper bound. Members
        // fixed at zero inside it still count, because adjacency in an SOS2 goes by position.
        if (ps->ub[j] != 0.0) {
            if (h < 0) h = q;
            last = q;
        }
        if (ps->col_len[j] <= 0) continue;
        // Zero in place of kNoSlot marks the column as a member; the row loop below tells members
        // from other columns by this.
        slot[j] = 0.0;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
            const std::int32_t i = ps->row_ind[p];
            if (ps->row_len[i] <= 0) continue;
            // A row enters the list at its first member: with three members in row 7 it is listed
            // once and row_count[7] ends at 3.
            if (row_count[i]++ == 0) row_list[scratch.listed++] = i;
        }
        units += 4 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]) + 4;
    }
    clk_charge(ticks, units);
    units = 0;
    const std::int64_t span = h < 0 ? 0 : last - h + 1;
    // Such a set restricts nothing: one member alone is free to be nonzero, and in an SOS2 two
    // adjacent ones may be nonzero together.
    if (span <= 1 || (sos2 && span == 2)) return 0;
    const std::int32_t first_col = sos->index[h], last_col = sos->index[last];

    // The partition row: an equality of unit coefficients and right-hand
    // side 1 over members only.
    std::int32_t K = -1;
    std::int32_t gap_first = 0, gap_last = 0;
    for (std::int32_t k = 0; k < scratch.listed && K < 0; ++k) {
        const std::int32_t i = row_list[k];
        units += 3;
        // A count equal to the row length means that the active entries of the row are all members
        // of the set.
        if (ps->sense[i] != 'E' || row_count[i] != ps->row_len[i] || std::fabs(ps->rhs[i] - 1.0) > 1e-10) continue;
        bool unit = true, has_first = false, has_last = false;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i] && unit; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] <= 0) continue;
            units += 3;
            unit = std::fabs(ps->rw_val[p] - 1.0) <= 1e-13;
            has_first |= j == first_col;
            has_last |= j == last_col;
        }
        if (!unit) continue;
        const std::int32_t members = row_count[i];
        if (!sos2) {
            if (span == members) K = i;
        } else {
            // The partition row of an SOS2 may miss the first member, the last or both. With a
            // span of 6 and 5 members in the row, the first one absent, gf is 1 and gl is 0, and 5
            // + 1 + 0 = 6 accepts the row with gap_first set.
            const std::int32_t gf = has_first ? 0 : 1, gl = has_last ? 0 : 1;
            if (span < members + 3 && span == members + gf + gl) K = i, gap_first = gf, gap_last = gl;
        }
    }
    clk_charge(ticks, units);
    units = 0;

    if (!sos2 && K >= 0) {
        // At most one member nonzero and their sum 1: each member is 0 or 1.
        for (std::int64_t q = h; q <= last; ++q) {
            const std::int32_t j = sos->index[q];
            // Checked for the whole span before anything is changed, so that leaving here does not
            // leave half of the members converted.
            if (ps->col_len[j] >= 0 && ps->ub[j] > 1.0000000001) return 0;
        }
        if (ps->ctype == nullptr) return 0;
        for (std::int64_t q = h; q <= last; ++q) {
            const std::int32_t j = sos->index[q];
            if (ps->col_len[j] < 0) continue;
            units += 2;
            // Has to come before ctype is overwritten: only a column that was continuous until now
            // adds to the integer counts of its rows, and one that was integer already must not be
            // counted twice.
            if (continuous(ps, j) && ps->row_int_cnt != nullptr)
                for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
                    if (ps->row_len[ps->row_ind[p]] > 0) ++ps->row_int_cnt[ps->row_ind[p]];
            ps->ctype[j] = 'B';
            if (int rc = pre_tighten_column_bounds(env, ps, j, K, 1, nullptr, ps->lb[j], ps->ub[j]); rc != 0)
                return rc;
            if (ps->queue_mode != 0) pre_queue_neighbors(ps, j, 1, 0, ticks);
        }
        // The binaries and the partition row now enforce the set: their sum is 1, so exactly one
        // of them is 1.
        ps->sos_copy->type[s] = 'k';
        clk_charge(ticks, units);
        return 0;
    }
    // The SOS2 bounds below need the weights to sum to 1. Without a partition row a pair's
    // contribution could not be limited by its two coefficients.
    if (sos2 && K < 0) return 0;

    // Margin for infeasibility and fixings: a feas_tol of 1e-6 gives 1e-4, so a violation of the
    // order of the tolerance does not trigger either.
    const double g = 100.0 * ps->feas_tol;
    for (std::int32_t k = 0; k < scratch.listed; ++k) {
        const std::int32_t i = row_list[k];
        // With a single member in the row the set adds nothing to what the column's bounds say.
        // The length is tested again because a row can go after it was listed.
        if (i == K || row_count[i] < 2 || ps->row_len[i] <= 0) continue;
        units += 8;
        // Non-members by their bounds, members into their slots.
        double G = 0.0, T = 0.0;
        // G sums the largest and T the smallest activity of the non-members; MG and MT count the
        // infinite terms left out of these sums, so a sum is a valid bound only while its count is
        // 0.
        std::int32_t MG = 0, MT = 0;
        bool huge = false;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i] && !huge; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] <= 0) continue;
            const double a = ps->rw_val[p];
            units += 4;
            // Besides skipping extreme rows, this limit keeps a stored coefficient from being
            // equal to kNoSlot, which would turn a member into a non-member.
            if (std::fabs(a) > 5e19) {
                huge = true;
                break;
            }
            if (slot[j] != kNoSlot) {
                slot[j] = a;
                continue;
            }
            const double l = ps->lb[j], u = ps->ub[j];
            // hi is the bound that makes a * x largest and lo the one that makes it smallest. With
            // a = -2 and bounds [1, 3], hi is 1 and lo is 3, giving terms of -2 and -6 before the
            // scaling.
            const double hi = a > 0 ? u : l, lo = a > 0 ? l : u;
            if (std::fabs(hi) >= kPreInf) ++MG;
            else G += a * (a > 0 ? (hi > 0 ? hi * kPreUp : hi * kPreDown) : (hi > 0 ? hi * kPreDown : hi * kPreUp));
            if (std::fabs(lo) >= kPreInf) ++MT;
            else T += a * (a > 0 ? (lo > 0 ? lo * kPreDown : lo * kPreUp) : (lo > 0 ? lo * kPreUp : lo * kPreDown));
        }
        // Members removed by a fixing read as coefficient 0, so a fixing made for an earlier row
        // needs no update of the slots.
        auto member_c = [&](std::int32_t j) { return ps->col_len[j] < 0 || slot[j] == kNoSlot ? 0.0 : slot[j]; };
        // Slots go back to 0, not to kNoSlot, since the columns remain members. Without this a
        // member absent from the next row would carry over its coefficient from this one.
        auto reset_slots = [&]() {
            for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
                if (slot[ps->rw_col_ind[p]] != kNoSlot) slot[ps->rw_col_ind[p]] = 0.0;
        };
        if (huge) {
            reset_slots();
            continue;
        }
        // The members' contribution under the set's condition.
        double H = 0.0, I = 0.0;
        bool IH = false, II = false;
        // At most one member is nonzero, so the extremes are taken and not summed: coefficients 2
        // and 3 with upper bounds 4 and 5 give I = max(8, 15) = 15, where plain bounds would give
        // 23.
        if (!sos2) {
            for (std::int64_t q = h; q <= last; ++q) {
                const std::int32_t j = sos->index[q];
                if (ps->col_len[j] < 0) continue;
                const double c = member_c(j);
                if (c > 0) {
                    if (ps->ub[j] >= kPreInf) II = true;
                    else I = std::max(I, c * ps->ub[j]);
                } else if (c < 0) {
                    if (ps->ub[j] >= kPreInf) IH = true;
                    else H = std::min(H, c * ps->ub[j]);
                }
            }
        } else {
            // Two adjacent weights that sum to 1 give a value between their two coefficients, so
            // the extremes over the span bound the members' part without using upper bounds.
            for (std::int64_t q = h; q <= last; ++q) {
                const double c = member_c(sos->index[q]);
                I = std::max(I, c);
                H = std::min(H, c);
            }
            auto widen_by_end = [&](std::int64_t qe, std::int64_t qn) {
                const end_term t = span_end_term(ps, sos->index[qe], member_c(sos->index[qe]), member_c(sos->index[qn]));
                if (t.inf > 0) II = true;
                else if (t.inf < 0) IH = true;
                else I = std::max(I, t.value), H = std::min(H, t.value);
            };
            // The indices h + 1 and last - 1 lie inside the span, as an SOS2 that gets here spans
            // at least three members.
            if (gap_first) widen_by_end(h, h + 1);
            if (gap_last) widen_by_end(last, last - 1);
        }
        const double rhs = ps->rhs[i];
        const char sense = ps->sense[i];
        const bool up_finite = MG == 0 && !II, low_finite = MT == 0 && !IH;
        const double up = G + I, low = T + H;
        // The row holds for whatever the set still allows. For an 'L' row with right-hand side 10,
        // G = 4 and I = 5, the activity stays below 9 and the row can go. An equality is kept, as
        // it would need both sides.
        if ((sense == 'L' && up_finite && up < rhs + 1e-10) || (sense == 'G' && low_finite && low > rhs - 1e-10)) {
            // Done before the removal, because it reads the entries of the row that is about to
            // go.
            reset_slots();
            if (int rc = pre_remove_row(env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len,
                                        i, 0, 1);
                rc != 0)
                return rc;
            continue;
        }
        // An equality is tested on both sides, the other senses on the one side they restrict.
        if ((sense != 'G' && low_finite && low > rhs + g) || (sense != 'L' && up_finite && up < rhs - g)) {
            clk_charge(ticks, units);
            return ZLMERR_PRESLV_INF;
        }
        // Members that cannot be the nonzero ones: alone (SOS1) or in any
        // adjacent pair (SOS2) they leave the row unmet.
        const double A = MG > 0 ? -1e75 : rhs - G - g;
        const double B = MT > 0 ? 1e75 : rhs - T + g;
        if (!sos2) {
            for (std::int64_t q = h; q <= last; ++q) {
                const std::int32_t j = sos->index[q];
                if (ps->col_len[j] < 0) continue;
                const double c = member_c(j);
                units += 2;
                // With A near 6, a member with coefficient 2 and upper bound 2.5 reaches only 5
                // and is cut. A zero coefficient passes through both tests: if the row needs a
                // contribution from the set, a member outside the row cannot be the nonzero one.
                const bool cut = (c >= 0 && ps->ub[j] < kPreInf && c * ps->ub[j] < A && sense != 'L') ||
                                 (c <= 0 && c * ps->ub[j] > B && sense != 'G');
                if (!cut) continue;
                if (int rc = mpre_sos_fix_zero(env, ps, j); rc != 0) return rc;
                // A and B stay valid after the fixing, since they come from the non-members and
                // the right-hand side.
                ++*fixed;
            }
        } else {
            const std::int64_t pairs = last - h;
            auto excluded = [&](std::int64_t q) {  // the pair (q, q + 1)
                const double c0 = member_c(sos->index[q]), c1 = member_c(sos->index[q + 1]);
                // With both weights in the partition row the pair contributes between its smaller
                // and its larger coefficient.
                double lo = std::min(c0, c1), hi = std::max(c0, c1);
                bool lo_inf = false, hi_inf = false;
                auto adjust = [&](const end_term& t) {
                    if (t.inf > 0) hi_inf = true;
                    else if (t.inf < 0) lo_inf = true;
                    else lo = std::min(lo, t.value), hi = std::max(hi, t.value);
                };
                // The end is not in the partition row, so its neighbour is at 1 and the end adds
                // on top. For c1 = 3, c0 = 2 and an upper bound of 4 the range is 3 to 3 + 2 * 4 =
                // 11.
                if (q == h && gap_first) {
                    lo = hi = c1;
                    adjust(span_end_term(ps, sos->index[q], c0, c1));
                }
                // The same at the other end, with the roles of the two coefficients exchanged.
                if (q + 1 == last && gap_last) {
                    if (!(q == h && gap_first)) lo = hi = c0;
                    adjust(span_end_term(ps, sos->index[q + 1], c1, c0));
                }
                // The pair is out if even its largest value falls short of A, or its smallest
                // exceeds B; an infinite side cannot exclude it.
                return (sense != 'L' && !hi_inf && hi < A) || (sense != 'G' && !lo_inf && lo > B);
            };
            std::int8_t prev = 1;  // the pair before the first member: excluded
            for (std::int64_t q = h; q <= last; ++q) {
                // Evaluated before member q is fixed, because afterwards member_c would read 0 for
                // it and distort the pair. Beyond the last member there is no pair, which counts
                // as excluded.
                const std::int8_t next = q - h < pairs ? (excluded(q) ? 1 : 0) : 1;
                units += 2;
                const std::int32_t j = sos->index[q];
                // A member belongs to the pair on its left and the one on its right, and is zero
                // only if neither can hold. If (0, 1) is excluded and (1, 2) is not, member 0 is
                // fixed and member 1 stays.
                if (prev && next && ps->col_len[j] >= 0) {
                    if (int rc = mpre_sos_fix_zero(env, ps, j); rc != 0) return rc;
                    ++*fixed;
                }
                prev = next;
            }
        }
        reset_slots();
    }
    clk_charge(ticks, units);
    return 0;
}

// Does nothing without a copy of the sets. An error or a detected infeasibility returns before the
// compaction, so the copy then keeps its old layout, including sets already marked 'k'.
int mpre_sos_presolve(zlmenv* env, zlmlp* lp, presolve_state* ps) {
    sos_data* c = ps->sos_copy;
    if (c == nullptr) return 0;
    detclock* ticks = pre_counter(env);
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    env_array<std::int32_t> row_count(env, m), row_list(env, m), name_mark(env, c->count);
    env_array<double> slot(env, n);
    if (row_count.p == nullptr || row_list.p == nullptr || name_mark.p == nullptr || slot.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::fill(row_count.p, row_count.p + std::max(m, 1), 0);
    // Sets up the neutral state the reduction call expects and restores after itself.
    std::fill(slot.p, slot.p + std::max(n, 1), kNoSlot);
    std::int64_t eliminated = 0, fixed = 0;
    std::uint64_t units = 0;

    for (std::int32_t s = 0; s < c->count; ++s) {
        if (c->type[s] != '1' && c->type[s] != '2') continue;
        const std::int64_t b = c->begin[s], e = c->begin[s + 1];
        const bool sos2 = c->type[s] == '2';
        std::int64_t count = 0, h = -1, l = -1;
        for (std::int64_t q = b; q < e; ++q) {
            const std::int32_t j = c->index[q];
            // The mark is taken from the members here and given back at the end to those of the
            // sets that remain, so a column that leaves its last set loses it.
            if (ps->col_aux != nullptr) ps->col_aux[j] &= ~kAuxSos;
            if (!nonzero_forced(ps, j)) continue;
            ++count;
            // h holds the position of the latest forced member and l that of the one before it.
            l = h;
            h = q;
        }
        units += 5 * static_cast<std::uint64_t>(e - b) + 3;
        // In an SOS2 forced members at positions 3 and 5 give l = 3 and h = 5, which are not
        // adjacent, so no solution exists; positions 3 and 4 would pass.
        if ((!sos2 && count > 1) || (sos2 && count > 2) || (sos2 && count == 2 && h != l + 1)) {
            clk_charge(ticks, units);
            if (pre_messages_on(env, ps))
                chan_print(env, env->channel[kChanResults], "Inconsistency between regular and SOS constraints.\n");
            return ZLMERR_PRESLV_INF;
        }
        if ((!sos2 && count == 1) || (sos2 && count == 2)) {
            // The nonzero members are known: every other member is zero.
            for (std::int64_t q = b; q < e; ++q) {
                const std::int32_t j = c->index[q];
                if (nonzero_forced(ps, j)) {
                    // The nonzero members keep their bounds, but their neighbourhood is queued.
                    if (ps->queue_mode != 0 && ps->col_len[j] >= 0) pre_queue_neighbors(ps, j, 1, 0, ticks);
                    continue;
                }
                if (ps->col_len[j] < 0) continue;
                if (int rc = mpre_sos_fix_zero(env, ps, j); rc != 0) return rc;
                ++fixed;
                units += 2;
            }
            c->type[s] = 'k';
            ++eliminated;
            continue;
        }
        if (sos2 && count == 1) {
            // Only the neighbours of the nonzero member may join it.
            for (std::int64_t q = b; q < e; ++q) {
                const std::int32_t j = c->index[q];
                // With the forced member at position 5, positions 4 to 6 stay open. The set itself
                // remains, because 4 and 6 may still not both be nonzero.
                if (q >= h - 1 && q <= h + 1) continue;
                if (ps->col_len[j] < 0) continue;
                if (int rc = mpre_sos_fix_zero(env, ps, j); rc != 0) return rc;
                ++fixed;
                units += 2;
            }
        }
        std::int32_t k = 0;
        if (int rc = mpre_sos_reduce_set(env, ps, s, row_count.p, row_list.p, slot.p, &k); rc != 0) return rc;
        fixed += k;
        if (c->type[s] == 'k') ++eliminated;
    }

    // Compaction: members at exactly zero leave, sets that restrict nothing
    // go; the map follows every set of the problem to its new place.
    std::int64_t p = 0;
    // p and q are the write positions for members and sets, t the cursor into sos_info. The
    // compaction works in place, which holds because p never passes the member being read and q
    // never passes s.
    std::int32_t q = 0, t = 0;
    for (std::int32_t s = 0; s < c->count; ++s) {
        const std::int64_t b = c->begin[s], e = c->begin[s + 1];
        name_mark[s] = -1;  // deleted unless the set stays
        std::int32_t own = -1;
        while (t < ps->sos_count && ps->sos_info[t] < s) ++t;
        // The entry counts as deleted until the set is kept. If set 1 of three is dropped, entries
        // 0, 1, 2 become 0, -1, 1. The rewritten numbers are below the next s, so the cursor steps
        // over them.
        if (t < ps->sos_count && ps->sos_info[t] == s) own = t, ps->sos_info[t] = -1;
        units += 8;
        if (c->type[s] != '1' && c->type[s] != '2') continue;
        // An empty range, from > to, stands for "drop the set"; a set without members ends up
        // there too.
        std::int64_t from = e, to = b - 1;
        if (c->type[s] == '1') {
            std::int64_t kept = 0;
            for (std::int64_t r = b; r < e; ++r) kept += off_zero(ps, c->index[r]);
            // Fewer than two members that can leave zero satisfy an SOS1 by themselves.
            if (kept >= 2) from = b, to = e - 1;
        } else {
            std::int64_t g = -1, f = -1;
            for (std::int64_t r = b; r < e; ++r)
                if (off_zero(ps, c->index[r])) f = r, g = g < 0 ? r : g;
            // Only the ends of an SOS2 are trimmed. Taking out a zero member between positions 2
            // and 4 would make those two adjacent and allow both to be nonzero.
            if (g >= 0 && f - g + 1 >= 3) from = g, to = f;
        }
        if (from > to) {
            // Sets marked 'k' were counted when they were marked and skipped above, so no set is
            // counted twice.
            ++eliminated;
            continue;
        }
        const std::int64_t start = p;
        for (std::int64_t r = from; r <= to; ++r) {
            const std::int32_t j = c->index[r];
            // An SOS1 has no adjacency to protect, so its zero members can also go from the
            // middle.
            if (c->type[s] == '1' && !off_zero(ps, j)) continue;
            c->index[p] = j;
            c->weight[p] = c->weight[r];
            ++p;
        }
        units += 2 * static_cast<std::uint64_t>(p - start);
        c->type[q] = c->type[s];
        // Overwriting begin[q] is harmless here: q is at most s, and the next set reads from
        // begin[s + 1] on.
        c->begin[q] = start;
        name_mark[s] = 0;
        if (own >= 0) ps->sos_info[own] = q;
        ++q;
    }
    // name_mark is indexed by the old set numbers, with -1 for a set that goes and 0 for one that
    // stays.
    if (c->names != nullptr) names_delete_set(env_allocator(env), c->names, name_mark.p);
    // Closes the last kept set. It waits until the loop is over because begin still held the old
    // limits of the sets to be read.
    c->begin[q] = p;
    c->count = q;
    clk_charge(ticks, units);
    // The free comes after the names and the counts are written, and c is not used past this
    // point.
    if (q == 0) mip_sos_free(env, &ps->sos_copy);
    else if (ps->col_aux != nullptr) mpre_sos_mark_columns(ps, ps->col_aux, ticks);

    if (eliminated > 0 || fixed > 0) {
        if (int rc = pre_check_rows(env, lp); rc != 0) return rc;
    }
    ps->sos_removed += static_cast<std::int32_t>(eliminated);
    if (eliminated > 0 && param_int(env, kParamMessages) != 0)
        chan_print(env, env->channel[kChanResults], "MIP Presolve eliminated %lld redundant SOS constraints.\n",
                   static_cast<long long>(eliminated));
    return 0;
}

}  // namespace zelmo

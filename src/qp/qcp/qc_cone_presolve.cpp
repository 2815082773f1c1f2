// The presolve pass on the cones: from the column bounds, the room each
// cone has left (head's largest square less the least squares of its body
// and its constant). No room proves infeasibility; a cone with one member
// bounds that member; a cone without room pins every member; settled cones
// leave the record.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/presolve.hpp"
#include "presolve/setup_hooks.hpp"
#include "problem/block_alloc.hpp"
#include "qp/qcp/cone_record.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Repeated sweeps turn cones of the form constant plus body squares <= head square into column
// bounds. qcp_presolve_cones measures the open cones and writes a verdict into one mark per cone;
// tighten_column then reads the marks column by column and moves the bounds, and the next sweep
// measures again from the new bounds. The marks are the state shared by the steps: 0 is open, and
// a negative value keeps a cone out of later sums. After the last sweep the settled cones are
// dropped and settle_columns rebuilds the column references and flags, steps that an error return
// skips.
constexpr std::int32_t kOpen = 0;
constexpr std::int32_t kSettled = -1;
constexpr std::int32_t kHandled = -2;
constexpr std::int32_t kNoRoom = -3;
constexpr std::int32_t kSingle = -4;
constexpr int kParamEpInt = 2010;

// The bits of the cone ties in the column flags.
constexpr std::int32_t kTieHead = 0x140;
// The three patterns share bit 0x40, and 0x140 | 0xc0 is 0x1c0, so a column that heads one cone
// and is a nonnegative body member of another ends with the bits of a free body member.
constexpr std::int32_t kTieBodyNonneg = 0xc0;
constexpr std::int32_t kTieBodyFree = 0x1c0;

bool integer_type(const presolve_state* ps, std::int32_t j) {
    if (ps->ctype == nullptr) return false;
    const char t = ps->ctype[j];
    return t == 'B' || t == 'I' || t == 'N';
}

// The dual-only records of the pass carry their cone, and only for a cone
// of several members.
bool records_for(const presolve_state* ps, const qc_presolve_info* info, std::int32_t c) {
    // The count comes from the stored member list, not from the live references a sweep counts, so
    // a cone reduced to one live member still gets its records. The range test on c also covers
    // the read at c + 1.
    if (ps->qcp_duals == 0 || info->member_begin == nullptr || c >= info->member_entries) return false;
    return info->member_begin[c + 1] - info->member_begin[c] > 1;
}

// A head's upper bound within the tolerance below 0 is 0; the activity
// bounds follow the raise.
void raise_head_to_zero(presolve_state* ps, std::int32_t j, double* upper) {
    const double u = ps->ub[j];
    if (u < 0.0) {
        const double d = -u;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
            const std::int32_t i = ps->row_ind[p];
            if (ps->row_len[i] <= 0) continue;
            const double a = ps->mat_val[p];
            // A raised upper bound lifts the row's maximum through a positive coefficient and
            // lowers its minimum through a negative one: from -1e-7 to 0 with a = -2, act_min
            // falls by 2e-7.
            if (a > 0) ps->act_max[i] += a * d;
            else ps->act_min[i] += a * d;
        }
        ps->ub[j] = 0.0;
    }
    // Set even when the state's bound needed no raise, since the caller squares upper[j] next.
    upper[j] = 0.0;
}

struct pass_scratch {
    env_array<double> room;
    env_array<std::int32_t> count, mark;
    pass_scratch(zlmenv* env, std::int64_t n) : room(env, n), count(env, n), mark(env, n) {}
    bool ok() const { return room.p != nullptr && count.p != nullptr && mark.p != nullptr; }
};

// The range tests come first because c indexes both qc_map and mark.
bool cone_open(const presolve_state* ps, const qc_presolve_info* info, const std::int32_t* mark, std::int32_t c) {
    return c >= 0 && c < info->cone_slots && c < info->entry_total && ps->qc_map[c] >= 0 && mark[c] >= 0;
}

// The new bounds of column j from the marks; the column fixed when they
// meet, else narrowed.
int tighten_column(zlmenv* env, presolve_state* ps, qc_presolve_info* info, std::int32_t j, double* lower,
                   double* upper, std::int32_t* mark, std::uint64_t* work) {
    // The local l and u gather the effect of all the column's cones; rounding, the feasibility
    // test and the bound change follow once, after the loop.
    double l = lower[j], u = upper[j];
    bool body_of_open = false;
    const std::int32_t n = qcp_col_refs(info, j);
    for (std::int64_t k = info->col_begin[j]; k < info->col_begin[j] + n; ++k) {
        const std::int32_t ref = info->col_cones[k];
        const std::int32_t c = qcp_ref_index(ref);
        if (c >= info->cone_slots || c >= info->entry_total || ps->qc_map[c] < 0) continue;
        const double g = info->cone_const[c];
        const bool rec = records_for(ps, info, c);
        if (qcp_ref_is_head(ref)) {
            if (mark[c] == kSingle) {
                mark[c] = kHandled;
                // With no live body left the cone reads head >= sqrt(constant): a constant of 9
                // gives a lower bound of 3, a negative one gives 0.
                const double s = std::sqrt(std::max(0.0, g));
                if (s > l) {
                    if (rec)
                        if (int rc = qcp_push_cone_bound_record(env, ps, 34, c, ~j, l, s, 0.0); rc != 0) return rc;
                    l = s;
                }
            } else if (mark[c] == kNoRoom) {
                // The cone holds only with the head at its largest value, so the lower bound moves
                // up to the upper.
                l = std::max(l, u);
            }
        } else if (mark[c] == kSingle) {
            mark[c] = kHandled;
            body_of_open = true;
            // A lone body member satisfies x * x <= -constant: with -4 the range [-5, 10] becomes
            // [-2, 2]. The room test lets a constant slightly above 0 through, and max turns that
            // into w = 0 instead of a root of a negative number.
            const double w = std::sqrt(std::max(0.0, -g));
            if (u > w) {
                // The record kind tells which sides moved: 36 for both, 35 for the upper alone, 34
                // for the lower alone.
                if (-w > l) {
                    if (rec)
                        if (int rc = qcp_push_cone_bound_record(env, ps, 36, c, j, 0.0, -w, w); rc != 0) return rc;
                    l = -w;
                } else if (rec) {
                    if (int rc = qcp_push_cone_bound_record(env, ps, 35, c, j, u, 0.0, w); rc != 0) return rc;
                }
                u = w;
            } else if (-w > l) {
                if (rec)
                    if (int rc = qcp_push_cone_bound_record(env, ps, 34, c, j, l, -w, 0.0); rc != 0) return rc;
                l = -w;
            }
        } else if (mark[c] == kNoRoom) {
            // The member goes to its value of least magnitude.
            if (l >= 0) u = std::min(l, u);
            else if (u <= 0) l = std::max(u, l);
            else {
                // A range such as [-2, 5] contains 0, so both bounds become 0.
                u = std::min(0.0, u);
                l = std::max(0.0, l);
            }
        } else {
            body_of_open = true;
        }
        *work += 3;
    }
    if (integer_type(ps, j)) {
        // The slack keeps a bound that is off by rounding noise from losing an integer: 2.000001
        // rounds up to 2, not 3, while 1.2 still becomes 2.
        const double e = std::max(param_dbl(env, kParamEpInt), 1e-5);
        l = std::ceil(l - e);
        u = std::floor(u + e);
    }
    if (l > u + ps->feas_tol) return ZLMERR_PRESLV_INF;
    // Bounds that cross by no more than feas_tol also land here, since u - l is then negative, and
    // the column is fixed instead of declared infeasible.
    if (u - l < 1e-10) {
        // The value within the state's own bounds, whose activities the
        // fixing takes out of the rows.
        const double v = std::min(std::max(l, ps->lb[j]), std::max(ps->ub[j], ps->lb[j]));
        if (int rc = pre_tighten_column_bounds(env, ps, j, -1, 1, &ps->bound_changes, v, v); rc != 0) return rc;
        ps->lb[j] = ps->ub[j] = v;
        lower[j] = upper[j] = v;
        int rc = 0;
        if (ps->is_mip) rc = pre_fix_column(env, ps, j, v);
        else
            rc = pre_push_removed_column(env, ps, j, kPsFixedColumn, std::max(ps->col_len[j], 0), ps->row_len,
                                         ps->obj[j], v, v, ps->col_beg, ps->col_end, ps->row_ind, ps->mat_val, 0);
        if (rc != 0) return rc;
        return pre_fix_column_at_bound(env, ps, j, 0);
    }
    // Gains of 1e-10 or less are dropped, so they cause no bound change and queue no neighbors.
    if (!(l > lower[j] + 1e-10 || u < upper[j] - 1e-10)) return 0;
    const std::int32_t index = body_of_open ? j : ~j;
    if (ps->qcp_duals != 0) {
        // The record needs the old bound, so it is pushed before pre_tighten_column_bounds runs.
        // The comparison is with the state's bound, which can differ from lower[j].
        if (l > ps->lb[j])
            if (int rc = qcp_push_bound_change(env, ps, 32, index, ps->lb[j], l); rc != 0) return rc;
        if (u < ps->ub[j])
            if (int rc = qcp_push_bound_change(env, ps, 33, index, ps->ub[j], u); rc != 0) return rc;
    }
    // The pass's own bounds may be looser than the state's; max and min keep the state from being
    // widened.
    const double nl = std::max(l, ps->lb[j]), nu = std::min(u, ps->ub[j]);
    if (int rc = pre_tighten_column_bounds(env, ps, j, -1, 1, &ps->bound_changes, nl, nu); rc != 0) return rc;
    lower[j] = std::max(lower[j], l);
    upper[j] = std::min(upper[j], u);
    pre_queue_neighbors(ps, j, 1, 0, pre_counter(env));
    return 0;
}

// The references of the cones that stay, compacted per column, and the
// column flags that tie the columns to them.
void settle_columns(presolve_state* ps, qc_presolve_info* info, const std::int32_t* mark, std::int32_t n,
                    std::uint64_t* work) {
    for (std::int32_t j = 0; j < n; ++j) {
        // Cleared before the test for removed columns, so those lose the flag too.
        if (ps->col_aux != nullptr) ps->col_aux[j] &= ~kAuxQuadCon;
        if (ps->col_len[j] < 0) continue;
        const std::int32_t cnt = qcp_col_refs(info, j);
        std::int32_t kept = 0;
        const std::int64_t b = info->col_begin[j];
        for (std::int32_t k = 0; k < cnt; ++k) {
            const std::int32_t ref = info->col_cones[b + k];
            const std::int32_t c = qcp_ref_index(ref);
            if (!cone_open(ps, info, mark, c)) continue;
            // Compacting in place works because the write position never passes the read position.
            info->col_cones[b + kept++] = ref;
            // The sign is read from ps->lb after all sweeps, so a lower bound raised to 0 by the
            // pass counts as nonnegative.
            if (ps->col_aux != nullptr)
                ps->col_aux[j] |= qcp_ref_is_head(ref) ? kTieHead : ps->lb[j] >= 0 ? kTieBodyNonneg : kTieBodyFree;
        }
        if (cnt > 0) info->col_cone_count[j] = kept;
        *work += static_cast<std::uint64_t>(cnt) + 1;
    }
}

}  // namespace

int qcp_presolve_cones(zlmenv* env, zlmlp* lp, presolve_state* ps, double* lower, double* upper) {
    (void)lp;
    qc_presolve_info* info = ps->qc_info;
    if (info == nullptr || info->inert_total >= info->entry_total || ps->qc_map == nullptr) return 0;
    const double tol = ps->feas_tol;
    // Room below this value counts as none; a feas_tol of 1e-6 gives 1e-8.
    const double tight = 1e4 * tol * tol;
    const std::int32_t slots = std::max(info->cone_slots, 1);
    pass_scratch s(env, slots);
    if (!s.ok()) return ZLMERR_NO_MEMORY;
    double* room = s.room.p;
    std::int32_t* members = s.count.p;
    std::int32_t* mark = s.mark.p;
    std::fill(mark, mark + slots, kOpen);
    const std::int32_t n = std::min(ps->orig_cols, info->columns);
    const std::int32_t list_len = info->cone_list_len;
    std::uint64_t work = 0;
    int rc = 0;
    // A sweep that goes on to another has settled at least one open cone, so list_len sweeps are
    // enough.
    for (std::int32_t sweep = 0; sweep < list_len && rc == 0; ++sweep) {
        for (std::int32_t t = 0; t < list_len; ++t) {
            const std::int32_t c = info->cone_list[t];
            // Rebuilt in every sweep, because bounds move and a column fixed through
            // qc_presolve_fix_in_cones shifts its square into the constant.
            room[c] = -info->cone_const[c];
            members[c] = 0;
        }
        for (std::int32_t j = 0; j < n && rc == 0; ++j) {
            if (ps->col_len[j] < 0) continue;
            const std::int32_t cnt = qcp_col_refs(info, j);
            for (std::int64_t k = info->col_begin[j]; k < info->col_begin[j] + cnt; ++k) {
                const std::int32_t ref = info->col_cones[k];
                const std::int32_t c = qcp_ref_index(ref);
                if (!cone_open(ps, info, mark, c)) continue;
                ++members[c];
                if (qcp_ref_is_head(ref)) {
                    const double u = upper[j];
                    if (u < -tol) {
                        rc = ZLMERR_PRESLV_INF;
                        break;
                    }
                    if (u < 0) raise_head_to_zero(ps, j, upper);
                    room[c] += upper[j] * upper[j];
                } else {
                    const double l = lower[j], u = upper[j];
                    // The least square lies at the bound nearest 0: [2, 5] takes 4, [-5, -3] takes
                    // 9, and a range across 0 takes nothing.
                    if (l >= 0) room[c] -= l * l;
                    else if (u <= 0) room[c] -= u * u;
                }
            }
            work += 3 * static_cast<std::uint64_t>(cnt);
        }
        if (rc != 0) break;
        bool pinned = false;
        for (std::int32_t t = 0; t < list_len; ++t) {
            const std::int32_t c = info->cone_list[t];
            if (mark[c] < 0 || ps->qc_map[c] < 0) continue;
            // Tested before the member count, so a cone without live members is still checked: a
            // constant of 1 leaves room -1 and is infeasible.
            if (room[c] < -tol) {
                rc = ZLMERR_PRESLV_INF;
                break;
            }
            if (members[c] == 0) {
                mark[c] = kSettled;
            } else if (members[c] == 1) {
                mark[c] = kSingle;
                pinned = true;
            } else if (room[c] < tight) {
                mark[c] = kNoRoom;
                pinned = true;
            }
        }
        // Without a new pin no bound has moved, and another sweep would find the same room.
        if (rc != 0 || !pinned) break;
        for (std::int32_t j = 0; j < n && rc == 0; ++j) {
            if (ps->col_len[j] < 0 || qcp_col_refs(info, j) == 0) continue;
            rc = tighten_column(env, ps, info, j, lower, upper, mark, &work);
        }
        for (std::int32_t t = 0; t < list_len; ++t) {
            const std::int32_t c = info->cone_list[t];
            // The cones acted on in this sweep now live on in the column bounds, so later sweeps
            // must not count them.
            if (mark[c] < kSettled) mark[c] = kSettled;
        }
        work += 2 * static_cast<std::uint64_t>(list_len);
    }
    if (rc == ZLMERR_PRESLV_INF) ps->duals_unavailable = 1;
    if (rc != 0) {
        clk_charge(pre_counter(env), work);
        return rc;
    }
    // Settled cones leave the list and the record.
    std::int32_t kept = 0, removed = 0;
    for (std::int32_t t = 0; t < list_len; ++t) {
        const std::int32_t c = info->cone_list[t];
        // A cone already out of the map leaves the list without being counted as removed here.
        if (ps->qc_map[c] < 0) continue;
        if (mark[c] < 0) {
            ps->qc_map[c] = -1;
            // Once inert_total reaches entry_total, the next call returns at its first test.
            ++info->inert_total;
            ++removed;
            continue;
        }
        info->cone_list[kept++] = c;
    }
    info->cone_list_len = kept;
    settle_columns(ps, info, mark, n, &work);
    ps->qc_removed += removed;
    clk_charge(pre_counter(env), work + 2 * static_cast<std::uint64_t>(list_len));
    return 0;
}

}  // namespace zelmo
